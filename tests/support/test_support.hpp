#pragma once
// Helpers shared by every test executable.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed again at the end.
// With enter=true the process works inside it (the program keeps its files
// relative to the current folder) and returns to the old folder afterwards.
class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
    bool m_entered = false;
};

// Sets an environment variable for the lifetime of the object, restoring the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// Polls until the predicate holds or the timeout passes; answers the last result.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Polls until the predicate holds for as long as `progress` keeps changing,
// giving up only after `stall` without a change: for work that grows with
// what the test queued, which a busy machine does later but does. A program
// (or stand-in) that stops still fails.
bool waitWhileProgressing(const std::function<bool()>& predicate, const std::function<std::uint64_t()>& progress,
                          std::chrono::milliseconds stall = std::chrono::seconds(20));

std::string readFile(const std::filesystem::path& path);
// The lines of a text file (none when it is missing), line ends removed.
std::vector<std::string> readLines(const std::filesystem::path& path);
// How many lines of a text file contain the text.
int countLinesWith(const std::filesystem::path& path, const std::string& text);
void writeFile(const std::filesystem::path& path, const std::string& content);

// A text written with LF line ends as Windows tools save it: LF itself, CR LF,
// CR CR LF (CR LF given CR LF once more), a CR alone, a tab left before each
// CR LF, and UTF-16 little-endian with its mark and CR CR LF. Its readers must
// give the same values from each.
struct SavedText {
    const char* how;
    std::string bytes;
};
std::vector<SavedText> savedAsWindowsToolsSave(const std::string& lfText);

// What may stand where a reader expects a small file: a FIFO that nobody
// writes, a link to the endless /dev/zero, a (sparse) file of 4 GiB.
enum class OddFile { fifo, linkToZero, huge };
inline constexpr OddFile kOddFiles[] = {OddFile::fifo, OddFile::linkToZero, OddFile::huge};
const char* oddFileName(OddFile kind);
// Puts one at the path, replacing what was there.
void makeOddFile(const std::filesystem::path& path, OddFile kind);

// Tests run as root, who reads any file: this thread drops that power for a
// while, as an ordinary user has none, and takes it back after.
class WithoutFileRights {
public:
    WithoutFileRights()
    {
        ::syscall(SYS_capget, &m_header, m_before);
        __user_cap_data_struct data[2] = {m_before[0], m_before[1]};
        data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, data);
    }
    ~WithoutFileRights() { ::syscall(SYS_capset, &m_header, m_before); }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_before[2]{};
};

// No descriptor left for this process (`ulimit -n` met): every open fails
// with "Too many open files" until the guard goes.
class WithoutDescriptors {
public:
    WithoutDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        // Every descriptor below the lowest free one is taken.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowestFree);
        const rlimit few{static_cast<rlim_t>(lowestFree), m_before.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &few);
    }
    ~WithoutDescriptors() { ::setrlimit(RLIMIT_NOFILE, &m_before); }
    WithoutDescriptors(const WithoutDescriptors&) = delete;
    WithoutDescriptors& operator=(const WithoutDescriptors&) = delete;

private:
    rlimit m_before{};
};

} // namespace testsupport
