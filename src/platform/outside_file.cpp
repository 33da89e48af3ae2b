/*
 * Opens and reads files whose kind and content the program does not control, without blocking and
 * within a byte limit. openOutsideFile opens without waiting and keeps the descriptor only for a
 * regular file within the limit. readOutsideFile reads through lf_readOnce, which grows the
 * caller's room as bytes arrive and compares the file's stat before and after, and reads once more
 * when the file changed. The string overload supplies a room backed by a std::string.
 * outsideFileCause and outsideFileRefusal turn a status into log text, saying nothing for a
 * missing file.
 */
#include "platform/outside_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool OutsideFileStatus::missing() const
{
    // ENOTDIR counts as missing too: "a/b.ini" where a is a plain file is taken as absent, not
    // reported.
    return problem == OutsideFileProblem::cannotOpen && (error == ENOENT || error == ENOTDIR);
}

int openOutsideFile(const std::filesystem::path& path, std::uint64_t maxBytes, OutsideFileStatus& status)
{
    // The limit is recorded so that outsideFileCause can name it in "is larger than".
    status = OutsideFileStatus{};
    status.limit = maxBytes;
    int fd = -1;
    // open is retried when a signal interrupts it; any other failure is returned with errno kept
    // in status.error.
    do {
        // O_NONBLOCK: a FIFO's open would otherwise wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        status.problem = OutsideFileProblem::cannotOpen;
        status.error = errno;
        return -1;
    }
    struct stat entry {};
    // Type and size come from the open descriptor, not the path, so the checks apply to what was
    // actually opened.
    if (::fstat(fd, &entry) != 0) {
        status.problem = OutsideFileProblem::cannotOpen;
        status.error = errno;
    } else if (!S_ISREG(entry.st_mode)) {
        status.problem = OutsideFileProblem::notRegularFile;
    } else {
        status.size = static_cast<std::uint64_t>(entry.st_size);
        if (status.size > maxBytes)
            status.problem = OutsideFileProblem::tooLarge;
    }
    // Every refusal closes the descriptor here, so the caller owns fd only when it is not -1.
    if (!status.ok()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::FILE* openOutsideFileStream(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 OutsideFileStatus& status)
{
    const int fd = openOutsideFile(path, maxBytes, status);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // The descriptor is closed here on failure, since no stream took it.
    if (!file) {
        status.problem = OutsideFileProblem::cannotOpen;
        status.error = errno;
        ::close(fd);
    }
    return file;
}

bool readFromOutsideFile(int fd, char* out, std::uint64_t size, std::uint64_t& got)
{
    got = 0;
    // Short reads are continued until size bytes arrive; a read of 0 ends early at the end of the
    // file, leaving got below size.
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, static_cast<std::size_t>(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::uint64_t>(n);
    }
    return true;
}

namespace {

// Atomic so that a test may set or clear the hook while another thread reads.
std::atomic<OutsideReadHook> readHookForTests{nullptr};

bool lf_sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One pass over the file: to its end or one byte past the limit, into the
// caller's room; status.size bytes read when it is ok. `changed` when what was
// read is not the file as it was before and after the reading.
OutsideFileStatus lf_readOnce(const std::filesystem::path& path, std::uint64_t maxBytes, const OutsideFileRoom& room,
                              bool& changed)
{
    changed = false;
    OutsideFileStatus status;
    const int fd = openOutsideFile(path, maxBytes, status);
    if (fd < 0)
        return status;
    struct stat before {};
    bool read = ::fstat(fd, &before) == 0;
    if (const OutsideReadHook hook = readHookForTests.load())
        hook(path);
    std::uint64_t got = 0;
    try {
        // The size seen and one byte more, so that a file still growing
        // shows at once; then more room as long as it goes on.
        std::uint64_t wanted = std::min(status.size, maxBytes) + 1;
        while (read) {
            // The room is asked for got + wanted bytes keeping the got already read; got starts at
            // 0 on each attempt.
            char* bytes = room(got + wanted, got);
            std::uint64_t more = 0;
            read = readFromOutsideFile(fd, bytes + got, wanted, more);
            got += more;
            // Fewer bytes than asked means the end of the file; got above maxBytes means the extra
            // byte arrived, so the file is over the limit.
            if (more < wanted || got > maxBytes)
                break;
            // Each further step asks for at least as much as is held, and at least 65536: after
            // 101 bytes of a growing file under a 1 MiB limit, 65536 more are asked, capped at one
            // byte past the limit.
            wanted = std::min<std::uint64_t>(std::max<std::uint64_t>(got, 65536), maxBytes + 1 - got);
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure in the room ends the attempt as readFailed with ENOMEM instead of
        // escaping.
        read = false;
        errno = ENOMEM;
    }
    // errno is saved before fstat and close can overwrite it.
    const int error = errno;
    struct stat after {};
    // A failed fstat after the read fails the read, since the change check needs it.
    if (read && ::fstat(fd, &after) != 0)
        read = false;
    ::close(fd);
    if (!read) {
        status.problem = OutsideFileProblem::readFailed;
        status.error = error;
    } else if (got > maxBytes) {
        status.problem = OutsideFileProblem::tooLarge;
        status.size = got;
    } else {
        status.size = got;
        const auto sizeBefore = static_cast<std::uint64_t>(before.st_size);
        // The bytes read and the size after are compared with the size before, and the
        // modification and status-change times before and after.
        changed = got != sizeBefore || static_cast<std::uint64_t>(after.st_size) != sizeBefore ||
                  !lf_sameTime(before.st_mtim, after.st_mtim) || !lf_sameTime(before.st_ctim, after.st_ctim);
    }
    return status;
}

} // namespace

void setOutsideReadHookForTests(OutsideReadHook hook) { readHookForTests.store(hook); }

OutsideFileStatus readOutsideFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                  const OutsideFileRoom& room)
{
    bool changed = false;
    OutsideFileStatus status = lf_readOnce(path, maxBytes, room, changed);
    // One retry only: a second change in a row gives changing, and what the room holds is then not
    // the file.
    if (status.ok() && changed)
        status = lf_readOnce(path, maxBytes, room, changed);
    if (status.ok() && changed)
        status.problem = OutsideFileProblem::changing;
    return status;
}

OutsideFileStatus readOutsideFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& bytes)
{
    bytes.clear();
    // resize keeps the first kept bytes; a std::bad_alloc from it is caught in lf_readOnce.
    const OutsideFileStatus status = readOutsideFile(path, maxBytes, [&bytes](std::uint64_t size, std::uint64_t) {
        bytes.resize(static_cast<std::size_t>(size));
        return bytes.data();
    });
    // The string is cut to the file's size on success and emptied on any refusal, so a failed read
    // leaves no bytes behind.
    bytes.resize(status.ok() ? static_cast<std::size_t>(status.size) : 0);
    return status;
}

std::string outsideFileCause(const OutsideFileStatus& status)
{
    switch (status.problem) {
    case OutsideFileProblem::notRegularFile:
        return "is not a regular file";
    case OutsideFileProblem::tooLarge:
        return "is larger than " + std::to_string(status.limit) + " bytes";
    case OutsideFileProblem::readFailed:
        return std::string("could not be read: ") + std::strerror(status.error);
    case OutsideFileProblem::changing:
        return "changed while it was read, twice";
    case OutsideFileProblem::cannotOpen:
        // A missing file gives an empty cause and so no log line from outsideFileRefusal.
        if (!status.missing())
            return std::string("could not be opened: ") + std::strerror(status.error);
        return {};
    case OutsideFileProblem::none:
        return {};
    }
    return {};
}

std::string outsideFileRefusal(const std::filesystem::path& path, const OutsideFileStatus& status)
{
    const std::string cause = outsideFileCause(status);
    if (cause.empty())
        return {};
    // These problems are found before or instead of taking the bytes: "/x/cfg is larger than
    // 1048576 bytes: not read"; open and read errors already say "could not be".
    const bool notRead = status.problem == OutsideFileProblem::notRegularFile ||
                         status.problem == OutsideFileProblem::tooLarge ||
                         status.problem == OutsideFileProblem::changing;
    return path.string() + " " + cause + (notRead ? ": not read" : "");
}

} // namespace platform
