#pragma once
// What a process holds, read from /proc: its threads, its open descriptors,
// its UDP sockets on a port; the tasks of a user; and free loopback ports for
// programs under test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

// A free port on 127.0.0.1 for a program under test to bind later. It comes
// from below the kernel's ephemeral range: a port found by binding port 0 is
// handed out again as the source port of any other test's datagram or
// connection before the program gets to bind it, which on a loaded machine
// ended a run with "Address already in use". Each port is also reserved for
// this process's life by a lock file, so tests running in parallel never pick
// the same one.
inline bool portBinds(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The folder of this user's port locks, opened: one per user, the user id in
// its name. A folder shared by every user belonged to whoever ran the tests
// first, and everyone else could lock no port in it. One that is not this
// user's own (another user made it first, or it is a link) is refused with
// its cause, never used.
inline int portLockFolder()
{
    static const int folder = [] {
        const uid_t user = ::geteuid();
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("norvane-test-ports-" + std::to_string(user));
        const auto refused = [&](const std::string& why) {
            return std::runtime_error("the port-lock folder " + path.string() + " " + why +
                                      ": no port can be reserved for the program under test");
        };
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw refused("cannot be made (" + std::string(std::strerror(errno)) + ")");
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw refused("cannot be opened (" + std::string(std::strerror(errno)) + ")");
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            throw refused("cannot be read (" + std::string(std::strerror(errno)) + ")");
        }
        if (status.st_uid != user) {
            ::close(fd);
            throw refused("belongs to user " + std::to_string(status.st_uid) + ", not to this user (" +
                          std::to_string(user) + "); remove it");
        }
        if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
            ::close(fd);
            throw refused("is open to others and cannot be made private (" + std::string(std::strerror(errno)) +
                          ")");
        }
        return fd;
    }();
    return folder;
}

// Throws with the cause when no port can be had: a program under test given
// port 0 would only fail later for a reason that names none.
inline std::uint16_t freePort(bool udp)
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000; // below 32768, where the ephemeral range starts by default
    const int folder = portLockFolder();
    static int next = static_cast<int>(::getpid()) * 7919 % kCount;
    int unlockable = 0;
    for (int tried = 0; tried < kCount; ++tried) {
        const int port = kFirst + (next++ % kCount);
        const int fd = ::openat(folder, std::to_string(port).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            ++unlockable;
            continue;
        }
        // The lock is held, deliberately, until this test process ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (portBinds(udp ? SOCK_DGRAM : SOCK_STREAM, static_cast<std::uint16_t>(port)))
            return static_cast<std::uint16_t>(port);
        ::close(fd);
    }
    throw std::runtime_error("no free " + std::string(udp ? "UDP" : "TCP") + " port on 127.0.0.1 from " +
                             std::to_string(kFirst) + " to " + std::to_string(kFirst + kCount - 1) + ": " +
                             std::to_string(unlockable) + " could not be locked, the others are locked or bound");
}

// The process's resident memory in kB; -1 when it cannot be read.
inline long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The tasks (threads) of every process whose real user is the one given, as
// the kernel counts them against that user's process limit.
inline long tasksOfUser(uid_t user)
{
    long n = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(it->path() / "status");
        std::string line;
        bool theirs = false;
        long threads = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Uid:", 0) == 0)
                theirs = std::strtol(line.c_str() + 4, nullptr, 10) == static_cast<long>(user);
            else if (line.rfind("Threads:", 0) == 0)
                threads = std::strtol(line.c_str() + 8, nullptr, 10);
        }
        if (theirs)
            n += threads;
    }
    return n;
}

inline int entriesIn(const std::filesystem::path& folder)
{
    std::error_code error;
    int n = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++n;
    return n;
}

inline std::string procFolder(pid_t pid)
{
    return "/proc/" + std::to_string(pid);
}

inline int threadCount(pid_t pid)
{
    return entriesIn(procFolder(pid) + "/task");
}

inline int descriptorCount(pid_t pid)
{
    return entriesIn(procFolder(pid) + "/fd");
}

// The inodes of the sockets among the process's descriptors.
inline std::set<std::string> socketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(procFolder(pid) + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        const std::string target = std::filesystem::read_symlink(it->path(), error).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The process's UDP sockets bound to the port, each as its local address in
// the kernel's hex ("0100007F" is 127.0.0.1, "00000000" any address).
inline std::multiset<std::string> udpSocketsOn(pid_t pid, std::uint16_t port)
{
    const std::set<std::string> inodes = socketInodes(pid);
    std::multiset<std::string> addresses;
    std::ifstream table(procFolder(pid) + "/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const auto colon = local.find(':');
        if (colon == std::string::npos || !inodes.contains(inode))
            continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            addresses.insert(local.substr(0, colon));
    }
    return addresses;
}

// The process's Unix-domain sockets bound to a path inside the folder: a
// listener there and every connection it accepted.
inline int unixSocketsUnder(pid_t pid, const std::filesystem::path& folder)
{
    const std::set<std::string> inodes = socketInodes(pid);
    const std::string prefix = folder.string() + "/";
    std::ifstream table(procFolder(pid) + "/net/unix");
    std::string line;
    std::getline(table, line);
    int n = 0;
    while (std::getline(table, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode;
        std::getline(fields >> std::ws, path);  // a path may hold spaces
        if (inodes.contains(inode) && path.rfind(prefix, 0) == 0)
            ++n;
    }
    return n;
}

} // namespace testsupport
