#include "platform/pipe.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(Pipe, localPipeNamesBecomeSocketsInThePipeFolder)
{
    TempDir dir;
    ScopedEnv env("NORVANE_PIPE_DIR", dir.path().string());
    EXPECT_EQ(platform::pipeSocketPath("\\\\.\\pipe\\Lockheed Martin Prepar3D v5\\SimConnect").value(),
              dir.path() / "Lockheed Martin Prepar3D v5_SimConnect");
    EXPECT_EQ(platform::pipeSocketPath("\\\\.\\pipe\\a/b").value(), dir.path() / "a_b");
    for (const char* refused : {"\\\\simpc\\pipe\\SimConnect", "\\\\.\\pipe\\", "\\\\.\\pipe\\..", "pipe\\x", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(platform::pipeSocketPath(refused).has_value());
    }
    const std::string tooLong = "\\\\.\\pipe\\" + std::string(120, 'x');
    EXPECT_FALSE(platform::pipeSocketPath(tooLong).has_value()) << "too long for a socket path";
    // Told apart from a pipe nobody serves, so that it can be reported.
    std::error_code ec;
    EXPECT_FALSE(platform::listenPipe(tooLong, ec).valid());
    EXPECT_EQ(ec, std::errc::filename_too_long);
    EXPECT_FALSE(platform::connectPipe(tooLong, std::chrono::milliseconds(100), ec).valid());
    EXPECT_EQ(ec, std::errc::filename_too_long);
}

TEST(Pipe, clientReachesTheServerAndBytesFlowBothWays)
{
    TempDir dir;
    ScopedEnv env("NORVANE_PIPE_DIR", (dir.path() / "made-here").string());
    std::error_code ec;
    auto listener = platform::listenPipe("\\\\.\\pipe\\Test\\One", ec);
    ASSERT_TRUE(listener.valid()) << ec.message();
    auto client = platform::connectPipe("\\\\.\\pipe\\Test\\One", std::chrono::milliseconds(100), ec);
    ASSERT_TRUE(client.valid()) << ec.message();
    auto server = listener.accept(ec);
    ASSERT_TRUE(server.valid());
    ASSERT_TRUE(client.sendAll("ping", 4, ec));
    char buffer[8] = {};
    ASSERT_EQ(server.receive(buffer, sizeof buffer, ec), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    server.close();
    EXPECT_EQ(client.receive(buffer, sizeof buffer, ec), 0) << "the server's end is seen as the end of the stream";

    auto absent = platform::connectPipe("\\\\.\\pipe\\Nobody", std::chrono::milliseconds(100), ec);
    EXPECT_FALSE(absent.valid());
    // The folder made here is its owner's alone, whatever the umask.
    EXPECT_EQ(fs::status(dir.path() / "made-here").permissions(), fs::perms::owner_all);
}

// A pipe folder that is not the user's own (below /tmp another user can make
// the default one first) is used by neither end: whoever listens there need
// not be the simulator, and the stand-in would hand its socket to them.
TEST(Pipe, aFolderThatIsNotTheUsersOwnIsUsedByNeitherEnd)
{
    struct Row {
        const char* what;
        // Makes the folder, where a socket listens, not the user's own; the
        // cause said, or empty when this row cannot be made here.
        std::function<std::string(const fs::path& folder, const fs::path& dir)> make;
    };
    const Row rows[] = {
        {"another user's",
         [](const fs::path& folder, const fs::path&) -> std::string {
             // Only root can give a folder away.
             if (::geteuid() != 0)
                 return {};
             EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
             return "it belongs to user 65534";
         }},
        {"writable by every user",
         [](const fs::path& folder, const fs::path&) -> std::string {
             fs::permissions(folder, fs::perms::all);
             return "others may write to it (mode 0777)";
         }},
        {"writable by its group",
         [](const fs::path& folder, const fs::path&) -> std::string {
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
             return "others may write to it (mode 0770)";
         }},
        {"a link to a folder",
         [](const fs::path& folder, const fs::path& dir) -> std::string {
             fs::rename(folder, dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", folder);
             return "it is a symbolic link";
         }},
    };
    const std::string name = "\\\\.\\pipe\\Lockheed Martin Prepar3D v5\\SimConnect";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const fs::path folder = dir.path() / "pipes";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
        std::error_code ec;
        auto listening = platform::StreamListener::listenUnix(folder / "Lockheed Martin Prepar3D v5_SimConnect", ec);
        ASSERT_TRUE(listening.valid()) << ec.message();
        const std::string cause = row.make(folder, dir.path());
        if (cause.empty()) {
            std::cout << "skipped: " << row.what << ": only root can give a folder to another user\n";
            continue;
        }
        ScopedEnv env("NORVANE_PIPE_DIR", folder.string());
        EXPECT_EQ(platform::pipeFolderRefusal(name).rfind("the pipe folder " + folder.string() +
                                                              " is not this user's own (" + cause, 0),
                  0u)
            << platform::pipeFolderRefusal(name);
        EXPECT_FALSE(platform::connectPipe(name, std::chrono::milliseconds(100), ec).valid());
        EXPECT_EQ(ec, std::errc::permission_denied);
        EXPECT_FALSE(platform::listenPipe(name, ec).valid());
        EXPECT_EQ(ec, std::errc::permission_denied);
    }
}

TEST(Pipe, serverThatNeverAcceptsIsGivenUpAfterTheBusyWait)
{
    // A hung simulator keeps its pipe but takes no connection: once its queue
    // of waiting connections is full, opening must give up, not block for ever.
    TempDir dir;
    // The user's own whatever the umask: a pipe folder others may write to is not used.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ScopedEnv env("NORVANE_PIPE_DIR", dir.path().string());
    std::error_code ec;
    auto listener = platform::listenPipe("\\\\.\\pipe\\Hung", ec);
    ASSERT_TRUE(listener.valid()) << ec.message();
    std::vector<platform::StreamSocket> waiting;
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (dir.path() / "Hung").string();
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break; // the queue is full
        }
        waiting.emplace_back(fd);
    }
    ASSERT_LT(waiting.size(), 64u) << "the queue of waiting connections never filled";

    std::atomic<bool> done{false};
    platform::StreamSocket result;
    std::thread opener([&] {
        std::error_code openEc;
        result = platform::connectPipe("\\\\.\\pipe\\Hung", std::chrono::milliseconds(100), openEc);
        done = true;
    });
    const bool returned = testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(5));
    if (!returned) {
        // Ending the server frees a blocked opener, so that the test can end.
        listener.close();
    }
    opener.join();
    EXPECT_TRUE(returned) << "opening a pipe whose server takes no connection blocked";
    EXPECT_FALSE(result.valid());
}
