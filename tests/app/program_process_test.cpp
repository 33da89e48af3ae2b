// The program as real processes: one copy per user and per program folder, a
// copy that ends at once leaves the running one, its log and learned stands
// alone, a lock file another user made is not used, the guard dies with its process,
// every close signal (also one there from the first instruction, or two in a
// row) ends the program through its own exit with its position saved and says
// once that a signal closed it, a file size limit cuts the log but not the
// run, and a headless program at every dead end (outside
// its folder, without a simulator, liveries or data base, with a pipe it
// cannot use or in a folder another user made, a simulator of another name,
// a PORT_NUMBER that is no port) says what it needs, leaves the settings file
// as it was, and ends with the user-error code (a start that breaks at a
// system error with the system-error code); on its way it says where the install path came from
// and that the simulator connected, and a long wait for the simulator says
// where it looks; a simulator stopped outright is said and so is its return,
// and a start request it refuses is asked again.

#include "support/proc_counts.hpp"
#include "support/process.hpp"
#include "support/stand_ins.hpp"
#include "support/test_support.hpp"
#include "support/xvfb.hpp"
#include "update_server/update_server.hpp"
#include "../updates/zip_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// "norvane --headless" (or the argument given, none when empty) in folder, with its data folder there and its runtime
// folder there too unless another is given; the folder is made a program
// folder (one with "docs") unless told not to; standard output and error go
// to `output`, folder/terminal.txt unless given. The update checks go to a
// closed loopback port.
class Program : public testsupport::Process {
public:
    explicit Program(const fs::path& folder, const fs::path& runtime = {}, const fs::path& output = {},
                     bool programFolder = true, const std::vector<std::string>& moreEnvironment = {},
                     const std::string& argument = "--headless", const std::function<void()>& inChild = {})
        : Process(argument.empty() ? std::vector<std::string>{NORVANE_PROGRAM_PATH}
                                   : std::vector<std::string>{NORVANE_PROGRAM_PATH, argument},
                  lf_environment(folder, runtime, moreEnvironment),
                  lf_prepared(folder, programFolder), output.empty() ? folder / "terminal.txt" : output, inChild)
    {
    }

private:
    static std::vector<std::string> lf_environment(const fs::path& folder, const fs::path& runtime,
                                                   const std::vector<std::string>& more)
    {
        std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + (runtime.empty() ? folder : runtime).string(),
                                             "NORVANE_APPDATA=" + (folder / "roaming").string(),
                                             "HOME=" + folder.string(), "PATH=/usr/bin:/bin"};
        // A row's own setting replaces the default of the same name.
        for (const std::string& given : more) {
            const std::string name = given.substr(0, given.find('=') + 1);
            std::erase_if(environment, [&](const std::string& v) { return v.starts_with(name); });
        }
        // The first of two is the one taken: a row's own server replaces the closed port.
        if (std::none_of(more.begin(), more.end(), [](const std::string& v) { return v.starts_with("NORVANE_UPDATE_URL="); }))
            environment.emplace_back("NORVANE_UPDATE_URL=https://127.0.0.1:9");
        environment.insert(environment.end(), more.begin(), more.end());
        return environment;
    }

    static fs::path lf_prepared(const fs::path& folder, bool programFolder)
    {
        if (programFolder)
            fs::create_directories(folder / "docs");
        return folder;
    }
};

// The demo's program folder in `folder`, its simulator and ProgramData inside
// too, and a registry that names the simulator: a program started there gets
// as far as waiting for the simulator.
void lf_demoIn(const fs::path& folder)
{
    const fs::path demo = fs::path(NORVANE_DEMO_PROGRAM).parent_path();
    fs::copy(NORVANE_DEMO_PROGRAM, folder, fs::copy_options::recursive);
    fs::copy(demo / "simulator", folder / "simulator", fs::copy_options::recursive);
    fs::copy(demo / "programdata", folder / "programdata", fs::copy_options::recursive);
    testsupport::writeFile(folder / "roaming" / "registry.ini",
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\nSetupPath=" +
                               (folder / "simulator" / "Prepar3D v5").string() + "/\n");
}

std::string lf_programData(const fs::path& folder)
{
    return "NORVANE_PROGRAMDATA=" + (folder / "programdata").string();
}

// A program folder whose registry.ini is refused: `kind` is what stands
// there instead of a file it may read.
template <typename Setup>
void lf_refusedRegistry(const fs::path& dir, Setup& setup, const std::string& kind)
{
    fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
    const fs::path registry = dir / "roaming" / "registry.ini";
    fs::create_directories(registry.parent_path());
    std::string cause = "is not a regular file: not read: put a regular file in its place";
    if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(registry.c_str(), 0600), 0);
    } else if (kind == "folder") {
        fs::create_directory(registry);
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(registry.string().size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, registry.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        cause = "could not be opened: No such device or address: put a regular file in its place"; // as a socket is opened
    } else if (kind == "zero") {
        fs::create_symlink("/dev/zero", registry);
    } else {
        // The key is there, in a file too large to be read.
        testsupport::writeFile(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                         "SetupPath=/opt/p3d/Prepar3D v5/\n");
        fs::resize_file(registry, 2 * 1024 * 1024);
        // Its remedy is its size's, not another kind of file's.
        cause = "is larger than 1048576 bytes: not read: shorten it below 1048576 bytes: it needs only the "
                "simulator's keys";
    }
    // The log keeps the line as the window has it, the terminal without its action.
    setup.lines = {"Error 151: No P3D install path detected", "\nWithout a window there is no Install Path field, and "
                   "registry.ini was refused: " +
                   registry.string() + " " + cause + ", as ./run.sh --help shows"};
    setup.notOnTerminal.push_back("SetupPath");
}

// An X server stopped for a row's length: a display that takes the
// connection and never answers (a stalled remote display). Woken before it
// is ended, which a stopped server would not see.
struct StoppedDisplay {
    testsupport::XvfbServer server;
    StoppedDisplay()
    {
        if (server.running())
            ::kill(server.pid(), SIGSTOP);
    }
    ~StoppedDisplay()
    {
        if (server.running())
            ::kill(server.pid(), SIGCONT);
    }
};

bool lf_started(const fs::path& log)
{
    // The program waits for the simulator, which never comes: the log stays
    // as it is from here on.
    return fs::exists(log) && readFile(log).find("Waiting for Prepar3Dv5 ...") != std::string::npos;
}

} // namespace

TEST(ProgramProcess, secondCopyEndsAtOnceAndTheGuardDiesWithItsProcess)
{
    const TempDir dir;
    lf_demoIn(dir.path());
    const std::vector<std::string> programData{lf_programData(dir.path())};
    const fs::path log = dir.path() / "Log.txt";
    {
        Program first(dir.path(), {}, {}, true, programData);
        ASSERT_TRUE(waitFor([&] { return lf_started(log); }, std::chrono::seconds(20)));
        const std::string before = readFile(log);

        Program second(dir.path());
        // It ends by itself; the time allowed is for a loaded or sanitized run.
        EXPECT_EQ(second.exitCode(std::chrono::seconds(20)), -1);
        EXPECT_EQ(readFile(log), before) << "the second copy leaves the log alone";
        EXPECT_FALSE(first.exitCode(std::chrono::milliseconds(0))) << "the first runs on";
        first.signal(SIGKILL);
        EXPECT_FALSE(first.exitCode(std::chrono::seconds(5))) << "killed, no exit code";
    }
    Program again(dir.path(), {}, {}, true, programData);
    ASSERT_TRUE(waitFor([&] { return lf_started(log); }, std::chrono::seconds(20))) << "the kernel released the guard";
    EXPECT_FALSE(again.exitCode(std::chrono::milliseconds(0)));
}

// A second copy for the same user, on the same data folder, or in the same
// program folder (another user's, or one with another data folder) ends at
// once with its own line and leaves the first, its log, its learned stands
// and the settings alone.
TEST(ProgramProcess, aSecondCopyOnTheSameDataFolderSaysWhereTheLockIsAndLeavesTheSettingsAlone)
{
    enum class Held { user, data, folder };
    struct Case {
        const char* what;
        const char* firstRuntime;  // inside the test's folder; "file": a file where the folder should be
        const char* secondRuntime;
        const char* secondFolder;  // its program folder: "" the first's, else one beside it
        const char* secondData;    // its data folder's parent: "" the first's, else its own
        Held held;
    };
    const Case cases[] = {
        {"one runtime folder", "run", "run", "", "", Held::user},
        {"the runtime folder unwritable", "file", "file", "other", "", Held::data},
        {"runtime folders of their own", "run1", "run2", "other", "", Held::data},
        // As a start under sudo, as another user, or with NORVANE_APPDATA
        // set elsewhere sees it: nothing shared but the program folder.
        {"another data folder in the same program folder", "run1", "run2", "", "roaming2", Held::folder},
        {"another data folder, the runtime folder unwritable", "file", "file", "", "roaming2", Held::folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        lf_demoIn(dir.path());
        testsupport::writeFile(dir.path() / "file", "");
        for (const std::string run : {c.firstRuntime, c.secondRuntime})
            if (run != "file")
                fs::create_directories(dir.path() / run);
        // What the first copy learned at its last run stays its own.
        const fs::path learned = dir.path() / "airports" / "learned" / "stock" / "LSZH.xml";
        testsupport::writeFile(learned, "<learned>the first copy's stands</learned>\n");
        Program first(dir.path(), dir.path() / c.firstRuntime, {}, true, {lf_programData(dir.path())});
        const fs::path log = dir.path() / "Log.txt";
        ASSERT_TRUE(waitFor([&] { return lf_started(log); }, std::chrono::seconds(20)));
        const std::string logBefore = readFile(log);
        // A position at a limit is replaced and saved by every copy that starts.
        const fs::path settings = dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml";
        const std::string atALimit = "<parameters><parameter name=\"MAIN_WINDOW_X\" value=\"30000\"/></parameters>\n";
        testsupport::writeFile(settings, atALimit);

        const fs::path secondFolder = *c.secondFolder ? dir.path() / c.secondFolder : dir.path();
        std::vector<std::string> secondEnvironment;
        if (*c.secondFolder)
            secondEnvironment.push_back("NORVANE_APPDATA=" + (dir.path() / "roaming").string());
        if (*c.secondData)
            secondEnvironment.push_back("NORVANE_APPDATA=" + (dir.path() / c.secondData).string());
        Program second(secondFolder, dir.path() / c.secondRuntime, dir.path() / "second.txt", true, secondEnvironment);
        EXPECT_EQ(second.exitCode(std::chrono::seconds(20)), -1);
        const fs::path lock = c.held == Held::data ? dir.path() / "roaming" / "Norvane_P3D.lock"
                                                   : dir.path() / c.firstRuntime /
                                                         ("Norvane_P3D-" + std::to_string(::getuid()) + ".lock");
        EXPECT_EQ(readFile(dir.path() / "second.txt"),
                  c.held == Held::folder
                      ? "Norvane_P3D already runs in the program folder " + fs::canonical(dir.path()).string() +
                            " (whoever started it, with whichever data folder): a second copy there would "
                            "overwrite its log and learned stands; end that one first, or start this one in a "
                            "program folder of its own\n"
                      : "Norvane_P3D already runs for this user (lock file " + lock.string() + ")\n");
        EXPECT_EQ(readFile(settings), atALimit);
        EXPECT_EQ(readFile(log), logBefore) << "the second copy leaves the log alone";
        EXPECT_FALSE(fs::exists(dir.path() / "Log0.txt")) << "nor keeps it as an earlier one";
        if (*c.secondData) {
            EXPECT_FALSE(fs::exists(dir.path() / c.secondData)) << "nor makes its own data folder";
        }
        EXPECT_FALSE(first.exitCode(std::chrono::milliseconds(0))) << "the first runs on";
        // The first ends through its own exit steps, into its own log.
        first.signal(SIGTERM);
        EXPECT_EQ(first.exitCode(std::chrono::seconds(20)), 0);
        EXPECT_EQ(testsupport::countLinesWith(log, "Signal SIGTERM received"), 1) << readFile(log);
        EXPECT_EQ(readFile(learned), "<learned>the first copy's stands</learned>\n");
    }

    // No lock at all: no copy runs.
    const TempDir dir;
    testsupport::writeFile(dir.path() / "file", "");
    testsupport::writeFile(dir.path() / "roaming", "a file where the application-data folder should be");
    Program lone(dir.path(), dir.path() / "file", dir.path() / "lone.txt");
    EXPECT_EQ(lone.exitCode(std::chrono::seconds(20)), 1);
    const std::string loneSaid = readFile(dir.path() / "lone.txt");
    EXPECT_NE(loneSaid.find("Norvane_P3D cannot make sure that it runs only once"), std::string::npos) << loneSaid;
    // Each lock with the system's words for why, and what to do about that.
    EXPECT_NE(loneSaid.find(" (Not a directory) can be locked: move the file that stands where the folder should be"),
              std::string::npos)
        << loneSaid;
    EXPECT_FALSE(fs::exists(dir.path() / "Log.txt"));

    // The data folder replaced by a file: said once, not by every save that fails in it.
    const TempDir taken;
    const fs::path dataFolder = taken.path() / "roaming" / "Norvane_P3D";
    testsupport::writeFile(dataFolder, "a file where the data folder should be");
    Program program(taken.path());
    EXPECT_EQ(program.exitCode(std::chrono::seconds(20)), 1);
    const fs::path log = taken.path() / "Log.txt";
    EXPECT_EQ(testsupport::countLinesWith(log, "The data folder " + dataFolder.string() + " is a file, not a folder"), 1)
        << readFile(log);
    EXPECT_EQ(testsupport::countLinesWith(log, "parameters.xml"), 0) << readFile(log);
}

// A lock file in the runtime folder that is not the user's own (below /tmp
// another user can make it first, and hold it) is not used: the copy starts,
// guarded by the lock beside its data folder, and says so in its log. A link
// in its place is not followed: the file it names is neither made nor locked.
TEST(ProgramProcess, aLockFileAnotherUserMadeIsNotUsedAndTheLockBesideTheDataFolderGuards)
{
    struct Row {
        const char* what;
        uid_t owner;  // the lock file's owner
        std::string cause;
        bool link = false;  // a link to a file not yet made stands there instead
    };
    const Row rows[] = {
        {"another user's", 65534, "not this user's own: it belongs to user 65534"},
        {"the user's own, open to others", ::geteuid(), "not this user's own: others may write to it (mode 0666)"},
        {"a link another user put there", ::geteuid(), "Too many levels of symbolic links", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.owner != ::geteuid() && ::geteuid() != 0) {
            std::cout << "row skipped: " << row.what << ": only root can make a file of another user here\n";
            continue;
        }
        const TempDir dir;
        lf_demoIn(dir.path());
        const fs::path runtime = dir.path() / "run";
        fs::create_directories(runtime);
        // Made first and held, as another user would.
        const fs::path lock = runtime / ("Norvane_P3D-" + std::to_string(::getuid()) + ".lock");
        const fs::path named = dir.path() / "named-by-the-link";
        const int held = row.link ? ::symlink(named.c_str(), lock.c_str())
                                  : ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(held, 0);
        if (!row.link) {
            ::fchmod(held, 0666);
            ASSERT_EQ(::fchown(held, row.owner, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }

        Program program(dir.path(), runtime, {}, true, {lf_programData(dir.path())});
        const fs::path log = dir.path() / "Log.txt";
        EXPECT_TRUE(waitFor([&] { return lf_started(log); }, std::chrono::seconds(20)))
            << readFile(dir.path() / "terminal.txt");
        EXPECT_NE(readFile(log).find("The lock file " + lock.string() + " is not used (" + row.cause),
                  std::string::npos)
            << readFile(log);
        EXPECT_NE(readFile(log).find("): " + (dir.path() / "roaming" / "Norvane_P3D.lock").string() +
                                     " keeps this copy the only one\n"),
                  std::string::npos)
            << readFile(log);
        // The lock it took instead still keeps a second copy out.
        Program second(dir.path() / "other", runtime, dir.path() / "second.txt", true,
                       {"NORVANE_APPDATA=" + (dir.path() / "roaming").string()});
        EXPECT_EQ(second.exitCode(std::chrono::seconds(20)), -1);
        EXPECT_EQ(readFile(dir.path() / "second.txt"), "Norvane_P3D already runs for this user (lock file " +
                                                           (dir.path() / "roaming" / "Norvane_P3D.lock").string() +
                                                           ")\n");
        EXPECT_FALSE(fs::exists(named));
        if (!row.link)
            ::close(held);
    }
}

// The start's own failures, before any window: the file or folder, the
// system's words for the cause, and a remedy for that cause, on the terminal
// (there is no log to read).
TEST(ProgramProcess, theStartsOwnFailuresSayTheFileTheCauseAndTheRemedy)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::function<void()> inChild;
        std::function<std::string(const fs::path&)> line;
    };
    const Case cases[] = {
        {"a read-only program folder",
         [](const fs::path& dir) {
             fs::create_directories(dir / "docs");
             fs::create_directories(dir / "roaming");
             fs::create_directories(dir / "run");
             fs::permissions(dir, fs::perms(0555));
         },
         // Tests run as root, who writes into any folder.
         [] { ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0); },
         [](const fs::path& dir) {
             return "The log cannot be opened: sys error 40: Failed to write file " + (dir / "Log.txt").string() +
                    ": Permission denied: the program folder " + dir.string() +
                    " is read-only for this user: make it writable, or start the program in a writable copy of it\n";
         }},
        {"a folder named Log.txt",
         [](const fs::path& dir) {
             fs::create_directories(dir / "docs");
             fs::create_directories(dir / "Log.txt");
         },
         {},
         [](const fs::path& dir) {
             return "The log cannot be opened: sys error 40: Failed to write file " + (dir / "Log.txt").string() +
                    ": Is a directory: a folder has the log's name: move it away\n";
         }},
        // An earlier log larger than the file-size limit cannot be kept: the
        // folder is writable, the limit is the cause.
        {"a file-size limit below the earlier log",
         [](const fs::path& dir) {
             fs::create_directories(dir / "docs");
             testsupport::writeFile(dir / "Log.txt", std::string(64 * 1024, 'l'));
         },
         [] {
             const rlimit limit{16 * 1024, 16 * 1024};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [](const fs::path&) {
             return std::string("The log cannot be opened: the earlier log Log.txt cannot be kept as Log0.txt: File "
                                "too large: the earlier log is larger than this user's file-size limit: raise the "
                                "limit (ulimit -f)\n");
         }},
        {"too few descriptors", [](const fs::path& dir) { fs::create_directories(dir / "docs"); },
         [] {
             // What the test runner leaves open would count too: the program
             // starts with the three standard streams, as from a shell.
             for (int fd = 3; fd < 1024; ++fd) {
                 const int flags = ::fcntl(fd, F_GETFD);
                 if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
                     ::close(fd);
             }
             const rlimit limit{5, 5};
             ::setrlimit(RLIMIT_NOFILE, &limit);
         },
         [](const fs::path& dir) {
             return "Norvane_P3D cannot make sure that it runs only once: neither " +
                    (dir / "run" / ("Norvane_P3D-" + std::to_string(::getuid()) + ".lock")).string() +
                    " (Too many open files) nor " + (dir / "roaming" / "Norvane_P3D.lock").string() +
                    " (Too many open files) can be locked: allow more open files (ulimit -n) and start it again\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's runtime needs descriptors of its own to start a
        // thread: with five it stops the program before the lock is tried.
        if (std::string_view(c.what) == "too few descriptors")
            continue;
#endif
        const TempDir dir;
        const fs::path folder = dir.path() / "program";
        fs::create_directories(folder / "run");
        c.prepare(folder);
        {
            Program program(folder, folder / "run", dir.path() / "terminal.txt", false, {}, "--headless", c.inChild);
            EXPECT_EQ(program.exitCode(std::chrono::seconds(20)), 1);
        }
        fs::permissions(folder, fs::perms(0755));
        const std::string said = readFile(dir.path() / "terminal.txt");
        EXPECT_NE(said.find(c.line(folder)), std::string::npos) << c.line(folder) << "\n--- terminal:\n" << said;
    }
}

// Asked how to run it, or asked wrongly (a mistyped option would otherwise
// open a window), it says its usage and touches nothing.
TEST(ProgramProcess, helpSaysHowToRunItAndTouchesNothing)
{
    const struct {
        const char* argument;
        int code;
        std::string first;
    } cases[] = {
        {"--help", 0, ""},
        {"-h", 0, ""},
        {"--bogus", 2, "norvane: unknown option --bogus\n"},
        {"--headles", 2, "norvane: unknown option --headles\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const TempDir dir;
        const TempDir output;
        Program program(dir.path(), {}, output.path() / "terminal.txt", false, {}, c.argument);
        EXPECT_EQ(program.exitCode(std::chrono::seconds(20)), c.code);
        const std::string said = readFile(output.path() / "terminal.txt");
        EXPECT_EQ(said.rfind(c.first + "usage: norvane [--headless]\n", 0), 0u) << said;
        EXPECT_NE(said.find("./run.sh --help"), std::string::npos) << said;
        EXPECT_NE(said.find("holding \"docs\" (else it stops with Error 41"), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(dir.path())) << "no Log.txt, no lock, no settings";
    }
}

// Every close signal, whenever it comes, ends the program through its own
// exit: code 0, the position saved, one closing line however many signals.
TEST(ProgramProcess, closeSignalsEndWithZeroAndThePositionSaved)
{
    struct Case {
        const char* what;
        std::vector<int> signals;
        bool atOnce;  // sent at the start, before the log and the window exist
        const char* name;
        int ignored = 0; // started with it ignored (nohup, `&` in a script): only the later SIGTERM closes it
    };
    const Case cases[] = {
        {"SIGTERM once it runs", {SIGTERM}, false, "SIGTERM"},
        {"SIGHUP under nohup, then SIGTERM", {SIGHUP, SIGTERM}, false, "SIGTERM", SIGHUP},
        {"Ctrl-C ignored as a background job, then SIGTERM", {SIGINT, SIGTERM}, false, "SIGTERM", SIGINT},
        {"SIGQUIT ignored from the start, then SIGTERM", {SIGQUIT, SIGTERM}, false, "SIGTERM", SIGQUIT},
        {"SIGTERM ignored from the start still closes", {SIGTERM}, false, "SIGTERM", SIGTERM},
        {"SIGQUIT (Ctrl-\\) once it runs", {SIGQUIT}, false, "SIGQUIT (Ctrl-\\)"},
        {"SIGTERM at once", {SIGTERM}, true, "SIGTERM"},
        // Two of a kind in a row may arrive as one: another kind arrives too,
        // either first.
        {"Ctrl-C and SIGTERM in a row", {SIGINT, SIGTERM}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        fs::create_directories(dir.path() / "roaming" / "Norvane_P3D");
        testsupport::writeFile(dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml",
                               "<?xml version=\"1.0\"?>\n<parameters>\n"
                               "<parameter name=\"MAIN_WINDOW_X\" value=\"123\"/>\n"
                               "<parameter name=\"MAIN_WINDOW_Y\" value=\"45\"/>\n</parameters>\n");
        lf_demoIn(dir.path());
        const fs::path log = dir.path() / "Log.txt";
        // At once: blocked in the child from its fork on and sent before it
        // runs the program, the signal is there at the program's first
        // instruction.
        sigset_t blocked;
        sigset_t before;
        sigemptyset(&blocked);
        for (const int signal : c.signals)
            sigaddset(&blocked, signal);
        if (c.atOnce)
            ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
        Program program(dir.path(), {}, {}, true, {lf_programData(dir.path())}, "--headless",
                        c.ignored ? std::function<void()>([&c] { ::signal(c.ignored, SIG_IGN); })
                                  : std::function<void()>());
        if (c.atOnce) {
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        } else {
            ASSERT_TRUE(waitFor([&] { return lf_started(log); }, std::chrono::seconds(20)));
        }
        for (const int signal : c.signals) {
            program.signal(signal);
            // Taken, it would close the program within moments (then the
            // signal after it can only add nothing).
            if (signal == c.ignored && c.signals.size() > 1) {
                EXPECT_FALSE(waitFor([&] { return readFile(log).find(" received, closing") != std::string::npos; },
                                     std::chrono::seconds(2)))
                    << "an ignored signal does nothing";
            }
        }
        EXPECT_EQ(program.exitCode(std::chrono::seconds(20)), 0);
        const std::string closing = c.name ? std::string("Signal ") + c.name + " received, closing Norvane_P3D ..."
                                           : " received, closing Norvane_P3D ...";
        const std::string terminal = readFile(dir.path() / "terminal.txt");
        EXPECT_NE(terminal.find(closing), std::string::npos) << terminal;
        EXPECT_EQ(terminal.find("Close window button clicked"), std::string::npos) << "there is no window";
        const std::string text = readFile(log);
        const auto shown = text.find(closing);
        ASSERT_NE(shown, std::string::npos) << text;
        EXPECT_EQ(text.find(" received, closing", shown + closing.size()), std::string::npos) << "one closing line\n" << text;
        const auto closed = text.find("User closed Norvane_P3D");
        ASSERT_NE(closed, std::string::npos);
        EXPECT_EQ(text.find("User closed Norvane_P3D", closed + 1), std::string::npos) << text;
        EXPECT_NE(text.find("MAIN_WINDOW_X=123", closed), std::string::npos);
        EXPECT_NE(text.find("MAIN_WINDOW_Y=45", closed), std::string::npos);
        const std::string settings = readFile(dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml");
        EXPECT_NE(settings.find("name=\"MAIN_WINDOW_X\" value=\"123\""), std::string::npos);
    }
}

// A file size limit (`ulimit -f`) is met as a full disk is: the log stops
// there, which standard error says once, and the run goes on to its own end.
TEST(ProgramProcess, aFileSizeLimitCutsTheLogButNotTheRunAndIsSaidOnce)
{
    const TempDir dir;
    fs::copy(NORVANE_DEMO_PROGRAM, dir.path(), fs::copy_options::recursive);
    Program program(dir.path(), {}, {}, true, {}, "--headless", [] {
        const rlimit limit{2048, 2048};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // It ends at the dead end of no simulator, by itself, not by SIGXFSZ.
    EXPECT_EQ(program.exitCode(std::chrono::seconds(60)), 2);
    const std::string terminal = readFile(dir.path() / "terminal.txt");
    const std::string said = "Log.txt cannot be written (File too large): its lines are lost while that lasts\n";
    const auto at = terminal.find(said);
    EXPECT_NE(at, std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("Log.txt cannot be written", at + 1), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("Norvane_P3D has nothing left to do without a window and ends"), std::string::npos)
        << terminal;
    EXPECT_EQ(fs::file_size(dir.path() / "Log.txt"), 2048u);
}

namespace {

// A program started headless in a demo folder of its own and left waiting
// (for the simulator, for the update server): a row of a table whose rows
// run at once, each waiting its half minute.
struct WaitingRun {
    TempDir dir{};
    std::unique_ptr<Program> program{};
    WaitingRun() { lf_demoIn(dir.path()); }
    fs::path path() const { return dir.path(); }
    void start(std::vector<std::string> environment, const std::function<void()>& inChild = {})
    {
        environment.insert(environment.begin(), lf_programData(path()));
        program = std::make_unique<Program>(path(), fs::path{}, fs::path{}, true, environment, "--headless", inChild);
    }
    std::string terminal() const { return readFile(path() / "terminal.txt"); }
    // A simulator stand-in with a flight running at LSZH, and free UDP ports
    // for the readers: the start gets through to its main loop.
    std::vector<std::string> flyingSimulator()
    {
        fs::create_directories(path() / "pipes");
        const std::string pipes = "NORVANE_PIPE_DIR=" + (path() / "pipes").string();
        simulator = std::make_unique<testsupport::Process>(
            std::vector<std::string>{NORVANE_SIMSTUB_PATH, "--lszh-flight", "--quiet"}, std::vector<std::string>{pipes},
            path(), path() / "simstub.txt");
        return {pipes, "NORVANE_QNH_PORT=" + std::to_string(testsupport::freePort(true)),
                "NORVANE_TRAFFIC_PORT=" + std::to_string(testsupport::freePort(true))};
    }
    std::unique_ptr<testsupport::Process> simulator{};
    // Closed as a supervisor closes it: SIGTERM, and exit code 0.
    void close() const
    {
        program->signal(SIGTERM);
        EXPECT_EQ(program->exitCode(std::chrono::seconds(20)), 0);
    }
};

// A loopback port whose packets go nowhere, as behind a firewall that drops
// them: its accept queue (of none) is full with one connection, so the
// system drops every further connection's first packet. Closed with the object.
class DroppingPort {
public:
    DroppingPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~DroppingPort()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_port = 0;
};

} // namespace

// The start's saves wait for operations: once the start gets through to its
// main loop, the settings file is written (a damaged one set aside first),
// and a file that cannot be written is said once, however many saves fail
// alike.
TEST(ProgramProcess, theSettingsHeldByTheStartAreWrittenWhenOperationsStart)
{
    struct Row {
        const char* what;
        std::string handWritten;  // parameters.xml before the start; empty: none
        std::function<void(const fs::path&)> prepare{};
        std::function<void()> inChild{};
        std::string said{};      // the line the terminal and the log show (a prefix of it)
        bool written = true;     // parameters.xml holds the start's settings afterwards
        WaitingRun run{};
    };
    const std::string slip = "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"PORT_NUMBER\" "
                             "value=\"54747\">\n<parameter name=\"MAX_LIVE\" value=\"77\"/>\n</parameters>\n";
    Row rows[] = {
        {"a parameters.xml with an XML slip", slip, {}, {}, " cannot be read (Start-end tags mismatch at line 5): kept as "},
        // Settings of their own beyond the limit make every save of the file
        // too large, while the log and the terminal stay below it. The signal
        // as a shell leaves it: only the program's own ignoring keeps the first
        // save too large from ending it.
        {"a file size limit",
         "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"USER_NOTE\" value=\"" +
             std::string(80 * 1024, 'n') + "\"/>\n</parameters>\n",
         {},
         [] {
             std::signal(SIGXFSZ, SIG_DFL);
             const rlimit limit{64 * 1024, 64 * 1024};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "\" not saved: File too large: it is larger than this user's file-size limit: raise the limit (ulimit -f)\n",
         false},
        // Tests run as root, who writes into any folder: the program is
        // started without that power, as an ordinary user is.
        {"a read-only data folder", "",
         [](const fs::path& data) {
             fs::create_directories(data);
             fs::permissions(data, fs::perms(0555));
         },
         [] { ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0); },
         "\" not saved: Permission denied: the folder {data} is read-only for this user: make it writable for this "
         "user\n",
         false},
        // The data folder cannot be made: its parent belongs to another user.
        // The cause is that permission, not the missing folder.
        {"a data folder that cannot be made", "",
         [](const fs::path& data) {
             fs::remove_all(data);
             fs::permissions(data.parent_path(), fs::perms(0555));
         },
         [] { ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0); },
         "\" not saved: Permission denied: its folder {data} does not exist and cannot be made in {parent}: make "
         "that folder writable for this user\n",
         false},
    };
    for (Row& row : rows) {
        const fs::path data = row.run.path() / "roaming" / "Norvane_P3D";
        if (!row.handWritten.empty())
            testsupport::writeFile(data / "parameters.xml", row.handWritten);
        if (row.prepare)
            row.prepare(data);
        row.run.start(row.run.flyingSimulator(), row.inChild);
    }
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path settings = row.run.path() / "roaming" / "Norvane_P3D" / "parameters.xml";
        const fs::path log = row.run.path() / "Log.txt";
        std::string said = row.said;
        for (const auto& [name, value] : {std::pair<std::string, fs::path>{"{data}", settings.parent_path()},
                                          {"{parent}", settings.parent_path().parent_path()}})
            if (const auto at = said.find(name); at != std::string::npos)
                said.replace(at, name.size(), value.string());
        // Written (or failed) once the main loop runs: the binds come first.
        ASSERT_TRUE(waitFor(
            [&] {
                return readFile(log).find(row.written ? "\"" + settings.string() + "\" saved\n"
                                                      : settings.string() + said) != std::string::npos;
            },
            std::chrono::seconds(120)))
            << row.run.terminal();
        EXPECT_NE(readFile(log).find("Start of operations: main loop started"), std::string::npos) << readFile(log);
        const std::string terminal = row.run.terminal();
        EXPECT_NE(terminal.find("to be saved as SIM_INSTALL_PATH in " + settings.string() +
                                " once the start gets through\n"),
                  std::string::npos)
            << terminal;
        if (!said.empty()) {
            EXPECT_NE(terminal.find(settings.string() + said), std::string::npos) << terminal;
            EXPECT_NE(readFile(log).find(settings.string() + said), std::string::npos);
        }
        const std::string written = fs::exists(settings) ? readFile(settings) : std::string();
        EXPECT_EQ(written.find("name=\"SIM_INSTALL_PATH\"") != std::string::npos, row.written) << written;
        if (row.handWritten == slip) {
            EXPECT_EQ(readFile(settings.string() + ".bad"), slip);
        }
        row.run.close();
        if (!row.written) {
            EXPECT_EQ(testsupport::countLinesWith(row.run.path() / "terminal.txt", "\" not saved: "), 1)
                << row.run.terminal();
        }
    }
}

// A wait for a simulator that never comes says, after a while, where the
// program looks and what to check, also when something there takes the
// connection and never answers (over the pipe, or over TCP, where the link
// test gives it up every few seconds); a close then ends with its own line.
TEST(ProgramProcess, aLongWaitForTheSimulatorSaysWhereItLooks)
{
    using namespace std::chrono_literals;
    struct Row {
        const char* what;
        const char* standIn; // "": none; else how the mute stand-in listens
        WaitingRun run{};
        std::unique_ptr<testsupport::Process> stub{};
        std::string said{};
    };
    Row rows[] = {{"nothing there", ""}, {"a mute peer on the pipe", "pipe"}, {"a mute peer on TCP", "tcp"}};
    for (Row& row : rows) {
        const fs::path dir = row.run.path();
        const fs::path pipes = dir / "pipes";
        fs::create_directories(pipes);
        // The user's own whatever the umask: a pipe folder others may write to is not used.
        fs::permissions(pipes, fs::perms::owner_all);
        const std::string pipe = pipes.string() + "/Lockheed Martin Prepar3D v5_SimConnect";
        const std::string search = "tried the pipe " + pipe + " (the default: none of ";
        const std::string pipeEnvironment = "NORVANE_PIPE_DIR=" + pipes.string();
        row.said = "Still waiting for Prepar3Dv5 after 30 s: " + search;
        if (std::string_view(row.standIn) == "pipe") {
            row.stub = std::make_unique<testsupport::Process>(
                std::vector<std::string>{NORVANE_SIMSTUB_PATH, "--mute", "--quiet"},
                std::vector<std::string>{pipeEnvironment}, dir, dir / "simstub.txt");
            row.said = "Still waiting for Prepar3Dv5 after 30 s: the pipe " + pipe +
                       " accepted the connection but has not answered (a simulator that is still loading answers "
                       "later; anything else there is no simulator); " + search;
        } else if (std::string_view(row.standIn) == "tcp") {
            const std::string port = std::to_string(testsupport::freePort(false));
            // The simulator's registered port: tried after the pipe.
            std::ofstream(dir / "roaming" / "registry.ini", std::ios::app)
                << "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\nSimConnect_Port_IPv4=" << port << "\n";
            row.stub = std::make_unique<testsupport::Process>(
                std::vector<std::string>{NORVANE_SIMSTUB_PATH, "--mute", "--quiet", "--no-pipe", "--ipv4", port},
                std::vector<std::string>{}, dir, dir / "simstub.txt");
            row.said = "Still waiting for Prepar3Dv5 after 30 s: TCP 127.0.0.1 port " + port +
                       " accepted the connection but has not answered";
        }
        row.run.start({pipeEnvironment});
    }
    // Said at 30 s; the rest is for a loaded or sanitized run.
    waitFor(
        [&] {
            return std::all_of(std::begin(rows), std::end(rows),
                               [&](const Row& row) { return row.run.terminal().find(row.said) != std::string::npos; });
        },
        90s);
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string terminal = row.run.terminal();
        EXPECT_NE(terminal.find(row.said), std::string::npos) << row.said << "\n--- terminal:\n" << terminal;
        EXPECT_NE(terminal.find(". Is the simulator running? Check SimConnect.cfg and the pipe folder " +
                                (row.run.path() / "pipes").string()),
                  std::string::npos)
            << terminal;
        EXPECT_EQ(testsupport::countLinesWith(row.run.path() / "terminal.txt", "Still waiting for Prepar3Dv5"), 1)
            << terminal;
        EXPECT_NE(readFile(row.run.path() / "Log.txt").find(row.said), std::string::npos);
        EXPECT_EQ(terminal.find("no longer connected"), std::string::npos) << "no simulator ended: none came";
        row.run.close();
        EXPECT_TRUE(row.run.terminal().ends_with("Signal SIGTERM received, closing Norvane_P3D ...\n"))
            << row.run.terminal();
        if (row.stub)
            row.stub->signal(SIGTERM);
    }
}

// A simulator that falters once the program runs against it: stopped
// outright (SIGSTOP, as a hung simulator or one held by a dialog) for 35 s,
// its silence is said at 30 s, in the counts too, and its return; one that
// refuses the start's on-ground request once, or its requests for the user
// aircraft's title and model, has them asked again and the start waits for
// the answers; the session runs with its park airport and static aircraft.
TEST(ProgramProcess, aSimulatorThatStopsOrRefusesTheStartsRequestIsSaidAndWaitedFor)
{
    using namespace std::chrono_literals;
    struct Row {
        const char* what;
        std::vector<std::string> standInOptions;
        WaitingRun run{};
        std::unique_ptr<testsupport::Process> stub{};
    };
    Row rows[] = {{"a simulator stopped for 35 s", {}},
                  {"the on-ground request refused once", {"--refuse-request", "108"}},
                  {"the title and model requests refused once",
                   {"--refuse-request", "106", "--refuse-request", "107"}}};
    for (Row& row : rows) {
        const fs::path dir = row.run.path();
        fs::create_directories(dir / "pipes");
        fs::permissions(dir / "pipes", fs::perms::owner_all);
        const std::string pipes = "NORVANE_PIPE_DIR=" + (dir / "pipes").string();
        std::vector<std::string> stubArguments{NORVANE_SIMSTUB_PATH, "--lszh-flight", "--quiet", "--report-s", "1"};
        stubArguments.insert(stubArguments.end(), row.standInOptions.begin(), row.standInOptions.end());
        row.stub = std::make_unique<testsupport::Process>(stubArguments, std::vector<std::string>{pipes}, dir,
                                                          dir / "simstub.txt");
        row.run.start({pipes, "NORVANE_QNH_PORT=" + std::to_string(testsupport::freePort(true)),
                       "NORVANE_TRAFFIC_PORT=" + std::to_string(testsupport::freePort(true))});
    }
    // Parked static aircraft: "*" ends their callsigns in the stand-in's
    // report, and the program's counts have them.
    const auto parked = [](const Row& row) {
        const std::string terminal = row.run.terminal();
        const std::string counts = "Aircraft in the simulator: ";
        unsigned parkedStatic = 0;
        for (auto at = terminal.find(counts); at != std::string::npos; at = terminal.find(counts, at + 1))
            std::sscanf(terminal.c_str() + at + counts.size(), "%*u live, %*u parked live, %u parked static",
                        &parkedStatic);
        return parkedStatic > 0 && readFile(row.run.path() / "simstub.txt").find("* 47.") != std::string::npos;
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path log = row.run.path() / "Log.txt";
        // The start waits 15 s for traffic that never comes; the rest is for a loaded or sanitized run.
        EXPECT_TRUE(waitFor([&] { return parked(row); }, 180s))
            << row.run.terminal() << "\n--- Log.txt:\n" << readFile(log);
        EXPECT_NE(readFile(log).find("User aircraft on the ground at LSZH"), std::string::npos) << readFile(log);
        EXPECT_NE(readFile(log).find("The park airport is "), std::string::npos) << readFile(log);
    }

    Row& refused = rows[1];
    const std::string refusal =
        "SimConnect request ac gnd/air fails: the simulator refused it (SIMCON EXCEP 1); asked again";
    EXPECT_NE(readFile(refused.run.path() / "Log.txt").find(refusal), std::string::npos)
        << readFile(refused.run.path() / "Log.txt");
    EXPECT_EQ(readFile(refused.run.path() / "Log.txt").find("in the air"), std::string::npos);

    // The start goes on only once it knows the user aircraft's title and
    // model, the refused requests asked again.
    const std::string untitledLog = readFile(rows[2].run.path() / "Log.txt");
    const auto located = untitledLog.find("User aircraft at ");
    EXPECT_NE(located, std::string::npos) << untitledLog;
    for (const char* known : {"SimConnect: User aircraft title: ", "SimConnect: User aircraft model"})
        EXPECT_LT(untitledLog.find(known), located) << known << "\n--- Log.txt:\n" << untitledLog;

    Row& stopped = rows[0];
    const std::string silent = "The simulator has sent Norvane_P3D nothing for 30 s, no frame and no answer: is it "
                               "paused in a dialog, loading, or hung?";
    const std::string counts = " parked static, as the simulator last answered: it is silent";
    const std::string back = "The simulator sends to Norvane_P3D again, after ";
    const auto stoppedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(stopped.stub->pid(), SIGSTOP), 0);
    // Woken however the test ends: a stopped stand-in would never end.
    struct Woken {
        pid_t pid;
        ~Woken() { ::kill(pid, SIGCONT); }
    } woken{stopped.stub->pid()};
    // Said at 30 s: the stand-in goes on right after 35 s, whatever was said.
    const bool said = waitFor([&] { return stopped.run.terminal().find(silent) != std::string::npos; },
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  stoppedAt + 35s - std::chrono::steady_clock::now()));
    const auto saidAfter = std::chrono::steady_clock::now() - stoppedAt;
    EXPECT_TRUE(said) << "not said within 35 s of the stop\n" << stopped.run.terminal();
    // Not before its 30 s: the stand-in sent frames until it was stopped.
    EXPECT_GE(saidAfter, 29s);
    // The counts follow the line at the window's next report.
    EXPECT_TRUE(waitFor([&] { return stopped.run.terminal().find(counts) != std::string::npos; }, 10s))
        << stopped.run.terminal();
    EXPECT_EQ(stopped.run.terminal().find(" 0" + counts), std::string::npos) << "the static aircraft it had";
    EXPECT_EQ(stopped.run.terminal().find(back), std::string::npos) << "not back while stopped";
    std::this_thread::sleep_until(stoppedAt + 35s);
    ASSERT_EQ(::kill(stopped.stub->pid(), SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] { return stopped.run.terminal().find(back) != std::string::npos; }, 60s))
        << stopped.run.terminal();
    const fs::path terminal = stopped.run.path() / "terminal.txt";
    EXPECT_EQ(testsupport::countLinesWith(terminal, silent), 1) << stopped.run.terminal();
    EXPECT_EQ(testsupport::countLinesWith(terminal, back), 1) << stopped.run.terminal();
    EXPECT_EQ(testsupport::countLinesWith(stopped.run.path() / "Log.txt", silent), 1);
    EXPECT_EQ(testsupport::countLinesWith(stopped.run.path() / "Log.txt", back), 1);
    EXPECT_EQ(stopped.run.terminal().find("no longer connected"), std::string::npos) << stopped.run.terminal();

    for (Row& row : rows) {
        row.run.close();
        row.stub->signal(SIGTERM);
    }
}

// With a window the band says what the terminal says without one: a wait
// for the simulator that lasts, a folder that cannot be made, settings that
// cannot be saved (also in the last line, once the window is gone) and a
// feed that stays silent (in Log.txt too), each for as long as it lasts and
// together; a line that passes, as RealTraffic's connect, until the next one;
// a line to act on (an update server's 500, a value refused in
// parameters.xml, said before the window opens) shows, and for 10 s at least.
TEST(ProgramProcess, withAWindowTheBandSaysWhatTheTerminalSaysWithout)
{
    using namespace std::chrono_literals;
    testsupport::XvfbServer& xvfb = testsupport::sharedXvfb();
    if (!xvfb.running())
        GTEST_SKIP() << xvfb.why();
    struct Row {
        const char* what;
        std::function<void(Row&)> prepare{};
        std::function<void()> inChild{};
        std::string band{};      // in a text the band was painted with
        std::string notSaved{};  // in the last line, after "not saved: "
        bool inLog = false;      // the band's line is in Log.txt too
        bool simulator = false;  // a simulator stand-in answers on the pipe
        std::string alsoBand{};  // in the same text as `band`
        bool held = false;       // `band` stays in the band's texts for 10 s at least
        WaitingRun run{};
        std::unique_ptr<testsupport::Process> stub{};
        std::unique_ptr<rtstub::TcpLink> realTraffic{};
        std::unique_ptr<updateserver::UpdateServer> server{};
        std::optional<std::chrono::steady_clock::time_point> seen{}, gone{};
    };
    Row rows[] = {
        {"no simulator", {}, {}, "Still waiting for Prepar3Dv5 after 30 s: tried the pipe "},
        {"a folder that cannot be made",
         [](Row& row) {
             fs::remove_all(row.run.path() / "airports" / "learned");
             testsupport::writeFile(row.run.path() / "airports" / "learned", "");
         },
         {}, "folder airports/learned cannot be made (airports/learned is a file, not a folder)",
         "airports/learned/thirdparty"},
        // Run without the power to write into any folder, as a user is.
        {"settings that cannot be saved",
         [](Row& row) {
             const fs::path data = row.run.path() / "roaming" / "Norvane_P3D";
             fs::create_directories(data);
             fs::permissions(data, fs::perms(0555));
             row.notSaved = (data / "parameters.xml").string();
             row.band = row.notSaved + "\" not saved: Permission denied";
             // The start's settings are written once its operations run;
             // RealTraffic never sends: both conditions last, a line each.
             row.simulator = true;
             row.alsoBand = "Traffic feed: nothing received on UDP port ";
         },
         [] { ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0); }},
        {"no RealTraffic", {}, {}, "Traffic feed: nothing received on UDP port ", {}, true, true},
        // Found on this machine and connected: the start starts its readers
        // with the line in the band.
        {"RealTraffic that connects",
         [](Row& row) {
             const fs::path roaming = row.run.path() / "roaming";
             testsupport::writeFile(roaming / "InsideSystems" / "RealTraffic.jar", "");
             const std::uint16_t port = testsupport::freePort(false);
             testsupport::writeFile(roaming / "Norvane_P3D" / "parameters.xml",
                                    "<parameters><parameter name=\"PORT_NUMBER\" value=\"" + std::to_string(port) +
                                        "\"/></parameters>\n");
             row.realTraffic = testsupport::startProfessionalLink(port);
         },
         {}, "RealTraffic connected", {}, true, true},
        {"the update server answers 500",
         [](Row& row) {
             fs::create_directories(row.run.path() / "server");
             row.server = std::make_unique<updateserver::UpdateServer>(row.run.path() / "server");
             for (const char* path : {"/downloads/aig/version.json", "/downloads/dbase/version.json",
                                      "/downloads/release/version_P3D.json", "/downloads/archive/p3d/version.json"})
                 row.server->fail(path, updateserver::Failure::ServerError);
             row.band = "The update server " + row.server->baseUrl() + " gave no usable answer (";
         },
         {}, "", {}, false, false, "", true},
        {"a value refused in parameters.xml, read before the window opens",
         [](Row& row) {
             testsupport::writeFile(row.run.path() / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"MAX_LIVE\" "
                                    "value=\"1\x1b" "20\"/>\n</parameters>\n");
         },
         {}, "parameters.xml\": MAX_LIVE refused: its value holds a control byte, its default ", {}, false, false, "",
         true},
    };
    for (Row& row : rows) {
        const fs::path pipes = row.run.path() / "pipes";
        fs::create_directories(pipes);
        fs::permissions(pipes, fs::perms::owner_all);
        const std::string pipeEnvironment = "NORVANE_PIPE_DIR=" + pipes.string();
        if (row.prepare)
            row.prepare(row);
        if (row.simulator)
            row.stub = std::make_unique<testsupport::Process>(std::vector<std::string>{NORVANE_SIMSTUB_PATH, "--quiet", "--lszh-flight"},
                                                              std::vector<std::string>{pipeEnvironment},
                                                              row.run.path(), row.run.path() / "simstub.txt");
        // Ports of its own: the rows run side by side.
        std::vector<std::string> environment{lf_programData(row.run.path()), pipeEnvironment,
                                             "DISPLAY=" + xvfb.display(),
                                             "NORVANE_BAND_TEXTS=" + (row.run.path() / "band.txt").string(),
                                             "NORVANE_QNH_PORT=" + std::to_string(testsupport::freePort(true)),
                                             "NORVANE_TRAFFIC_PORT=" + std::to_string(testsupport::freePort(true))};
        if (row.server) {
            environment.push_back("NORVANE_CA_FILE=" + row.server->caFile().string());
            environment.push_back("NORVANE_UPDATE_URL=" + row.server->baseUrl());
        }
        row.run.program =
            std::make_unique<Program>(row.run.path(), fs::path{}, fs::path{}, true, environment, "", row.inChild);
    }
    // The wait and the silence are said at 30 s; the rest is for a loaded or
    // sanitized run. A held line is watched as the band's texts come: when it
    // was first painted, and when a text without it followed.
    auto painted = [](Row& row) {
        const std::vector<std::string> texts = testsupport::readLines(row.run.path() / "band.txt");
        bool found = false;
        for (const std::string& text : texts) {
            const bool has = text.find(row.band) != std::string::npos;
            if (has && !row.seen)
                row.seen = std::chrono::steady_clock::now();
            if (found && !has && !row.gone)
                row.gone = std::chrono::steady_clock::now();
            found = found || (has && text.find(row.alsoBand) != std::string::npos);
        }
        return found;
    };
    waitFor([&] { return std::count_if(std::begin(rows), std::end(rows), painted) == std::ssize(rows); }, 90s);
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(painted(row)) << row.band << " " << row.alsoBand << "\n--- band:\n"
                                  << readFile(row.run.path() / "band.txt") << "\n--- terminal:\n"
                                  << row.run.terminal() << "\n--- Log.txt:\n"
                                  << readFile(row.run.path() / "Log.txt");
        if (row.held && row.seen && row.gone) {
            // Watched every few milliseconds: a second for a loaded machine.
            EXPECT_GE(*row.gone - *row.seen, 9s) << readFile(row.run.path() / "band.txt");
        }
        if (row.inLog) {
            EXPECT_NE(readFile(row.run.path() / "Log.txt").find(row.band), std::string::npos);
        }
        row.run.close();
        const std::string terminal = row.run.terminal();
        if (!row.notSaved.empty()) {
            EXPECT_NE(terminal.find("Norvane_P3D ended with exit code 0: "), std::string::npos) << terminal;
            const std::size_t said = terminal.rfind("; not saved: ");
            EXPECT_NE(said, std::string::npos) << terminal;
            EXPECT_NE(said == std::string::npos ? said : terminal.find(row.notSaved, said), std::string::npos)
                << terminal;
        }
        // The band's lines are the terminal's lines of a program without a window: no log marker.
        EXPECT_EQ(readFile(row.run.path() / "band.txt").find("===>"), std::string::npos);
        if (row.stub)
            row.stub->signal(SIGTERM);
    }
}

// An update server that says nothing, trickles, or cannot be reached holds
// the start about half a minute in all: the wait is said with the server and
// what to check, the checks after the one that timed out are skipped in one
// line, and operations start (the simulator is waited for). A start against a
// closed port, at the same time, measures what the rest of the start costs
// on this machine now. A missing data base, which the start cannot go on
// without, is fetched after that wait however slowly it comes, its progress
// said: operations follow, never Error 60.
TEST(ProgramProcess, aSilentOrTricklingUpdateServerHoldsTheStartHalfAMinuteAndSaysSo)
{
    using updateserver::Failure;
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> versionFiles{"/downloads/aig/version.json", "/downloads/dbase/version.json",
                                                "/downloads/release/version_P3D.json",
                                                "/downloads/archive/p3d/version.json"};
    struct Row {
        const char* what;
        std::function<void(updateserver::UpdateServer&)> fail; // null: no server, the closed port
        bool dropping = false;
        bool dbaseMissing = false; // input/dbase.xml is on the server only
        WaitingRun run{};
        std::unique_ptr<updateserver::UpdateServer> server{};
        std::unique_ptr<DroppingPort> droppingPort{};
        std::string serverUrl{};
        Clock::time_point started{};
        std::optional<Clock::duration> waitSaid{}, operations{};
    };
    const auto everyVersionFile = [&](Failure failure, int rate) {
        return [&versionFiles, failure, rate](updateserver::UpdateServer& server) {
            for (const std::string& path : versionFiles) {
                server.put(path, "9.0.0\n");
                server.failAtRate(path, failure, rate);
            }
        };
    };
    Row rows[] = {
        {"the closed port", nullptr},
        {"nothing answered", everyVersionFile(Failure::Stall, 0)},
        {"one byte a second", everyVersionFile(Failure::Trickle, 1)},
        {"2 kB a second without end", everyVersionFile(Failure::Trickle, 2048)},
        {"a megabyte announced, sent at 2 kB a second",
         [](updateserver::UpdateServer& server) {
             server.put("/downloads/aig/version.json", "1.0.0\n");
             server.put("/downloads/aig/AIG-regcodes.xml", std::string(1024 * 1024, ' '));
             server.failAtRate("/downloads/aig/AIG-regcodes.xml", Failure::Slow, 2048);
         }},
        {"packets dropped", nullptr, true},
        {"a missing dbase.xml of 240 kB at 6 kB a second after the megabyte of regcodes",
         [](updateserver::UpdateServer& server) {
             server.put("/downloads/aig/version.json", "1.0.0\n");
             server.put("/downloads/aig/AIG-regcodes.xml", std::string(1024 * 1024, ' '));
             server.failAtRate("/downloads/aig/AIG-regcodes.xml", Failure::Slow, 2048);
             server.put("/downloads/dbase/version.json", "1.0.0\n");
             server.failAtRate("/downloads/dbase/dbase.xml", Failure::Slow, 6000);
         },
         false, true},
    };
    for (Row& row : rows) {
        const fs::path dir = row.run.path();
        if (row.fail) {
            fs::create_directories(dir / "server");
            row.server = std::make_unique<updateserver::UpdateServer>(dir / "server");
            row.fail(*row.server);
            row.serverUrl = row.server->baseUrl();
            if (row.dbaseMissing) {
                const fs::path dbase = dir / "input" / "dbase.xml";
                row.server->put("/downloads/dbase/dbase.xml", readFile(dbase) + std::string(240 * 1024, '\n'));
                fs::remove(dbase);
            }
        } else if (row.dropping) {
            row.droppingPort = std::make_unique<DroppingPort>();
            row.serverUrl = "https://127.0.0.1:" + std::to_string(row.droppingPort->port());
        }
    }
    // All at once: the rows take half a minute each.
    for (Row& row : rows) {
        std::vector<std::string> environment;
        if (row.server)
            environment.push_back("NORVANE_CA_FILE=" + row.server->caFile().string());
        if (!row.serverUrl.empty())
            environment.push_back("NORVANE_UPDATE_URL=" + row.serverUrl);
        row.started = Clock::now();
        row.run.start(environment);
    }
    waitFor(
        [&] {
            bool all = true;
            for (Row& row : rows) {
                const std::string terminal = row.run.terminal();
                if (!row.waitSaid && terminal.find("Waiting for the update server ") != std::string::npos)
                    row.waitSaid = Clock::now() - row.started;
                if (!row.operations && terminal.find("Waiting for Prepar3Dv5 ...") != std::string::npos)
                    row.operations = Clock::now() - row.started;
                all = all && row.operations;
            }
            return all;
        },
        180s);
    ASSERT_TRUE(rows[0].operations) << rows[0].run.terminal();
    for (Row& row : rows) {
        if (!row.dbaseMissing)
            continue;
        SCOPED_TRACE(row.what);
        const std::string terminal = row.run.terminal();
        EXPECT_TRUE(row.operations) << terminal;
        EXPECT_EQ(terminal.find("Error 60"), std::string::npos) << terminal;
        EXPECT_NE(terminal.find("did not send /downloads/aig/AIG-regcodes.xml in time ("), std::string::npos)
            << terminal;
        EXPECT_NE(terminal.find("Downloading /downloads/dbase/dbase.xml from the update server " + row.serverUrl +
                                ": "),
                  std::string::npos)
            << terminal;
        const std::uintmax_t size = fs::file_size(fs::path(NORVANE_DEMO_PROGRAM) / "input" / "dbase.xml") + 240 * 1024;
        EXPECT_NE(terminal.find(" of " + std::to_string(size) + " in "), std::string::npos) << terminal;
        EXPECT_NE(terminal.find("the start needs dbase.xml and waits while bytes arrive: nothing arriving for 30 s ends the transfer"), std::string::npos)
            << terminal;
        EXPECT_EQ(fs::file_size(row.run.path() / "input" / "dbase.xml"), size);
    }
    // The time allowed: the half minute of the wait, and the rest of the start
    // as the closed port's start took it, with room for a loaded machine.
    const Clock::duration rest = std::max<Clock::duration>(10s, 2 * *rows[0].operations);
    for (Row& row : rows) {
        if ((!row.fail && !row.dropping) || row.dbaseMissing)
            continue;
        SCOPED_TRACE(row.what);
        const std::string terminal = row.run.terminal();
        ASSERT_TRUE(row.operations) << terminal;
        EXPECT_LE(*row.operations, 30s + rest) << terminal;
        ASSERT_TRUE(row.waitSaid) << terminal;
        EXPECT_LE(*row.waitSaid, 30s) << terminal;
        EXPECT_NE(terminal.find("Check the network link and any firewall to " + row.serverUrl +
                                " (NORVANE_UPDATE_URL names the server)"),
                  std::string::npos)
            << terminal;
        EXPECT_EQ(testsupport::countLinesWith(row.run.path() / "terminal.txt", "in time ("), 1) << terminal;
        EXPECT_NE(terminal.find("the other update checks of this start are skipped (a missing or damaged dbase.xml "
                                "is still fetched), the next start checks again"),
                  std::string::npos)
            << terminal;
        EXPECT_NE(readFile(row.run.path() / "Log.txt").find("Waiting for the update server " + row.serverUrl),
                  std::string::npos);
    }
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.run.close();
    }
}

// A close during a download is as prompt as at any other moment: the
// transfer ends at once, nothing of it is said after the closing line, and no
// part of the data base is put in place.
TEST(ProgramProcess, aCloseDuringASlowNeededDownloadEndsAtOnceAndSaysNothingMoreOfIt)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    WaitingRun run;
    const fs::path dir = run.path();
    fs::create_directories(dir / "server");
    updateserver::UpdateServer server(dir / "server");
    const fs::path dbase = dir / "input" / "dbase.xml";
    server.put("/downloads/dbase/version.json", "1.0.0\n");
    // Eighty seconds at 3 kB a second.
    server.put("/downloads/dbase/dbase.xml", readFile(dbase) + std::string(240 * 1024, '\n'));
    server.failAtRate("/downloads/dbase/dbase.xml", updateserver::Failure::Slow, 3000);
    fs::remove(dbase);
    run.start({"NORVANE_CA_FILE=" + server.caFile().string(), "NORVANE_UPDATE_URL=" + server.baseUrl()});
    ASSERT_TRUE(waitFor(
        [&] {
            return run.terminal().find("Downloading /downloads/dbase/dbase.xml from the update server ") !=
                   std::string::npos;
        },
        60s))
        << run.terminal();
    const Clock::time_point signalled = Clock::now();
    run.program->signal(SIGTERM);
    EXPECT_EQ(run.program->exitCode(20s), 0);
    EXPECT_LE(Clock::now() - signalled, 2s);
    for (const fs::path& file : {dir / "terminal.txt", dir / "Log.txt"}) {
        SCOPED_TRACE(file.string());
        const std::string said = readFile(file);
        const std::size_t closing = said.find("Signal SIGTERM received, closing Norvane_P3D ...");
        ASSERT_NE(closing, std::string::npos) << said;
        for (const char* words : {"dbase", "ownload", "update server"})
            EXPECT_EQ(said.find(words, closing), std::string::npos) << words << "\n" << said;
    }
    EXPECT_FALSE(fs::exists(dbase));
    for (const auto& entry : fs::directory_iterator(dir / "input"))
        EXPECT_EQ(entry.path().filename().string().find("dbase.xml"), std::string::npos) << entry.path();
}

// The airport archive on a slow link: the start goes on after its wait while
// the archive still arrives; a kill during it keeps what arrived, installs
// nothing of it, and the next start asks for the rest only.
TEST(ProgramProcess, aSlowArchiveKilledHalfWayIsResumedAtTheNextStart)
{
    using namespace std::chrono_literals;
    const std::string archive = "/downloads/archive/p3d/archive.zip";
    const std::vector<testsupport::ZipItem> items = testsupport::incompressibleAirportFiles(90 * 1024, 4711);
    WaitingRun run;
    const fs::path dir = run.path();
    fs::create_directories(dir / "server");
    updateserver::UpdateServer server(dir / "server");
    server.put("/downloads/archive/p3d/version.json", "9.0.0\n");
    server.put(archive, testsupport::makeZip(items, true));
    server.failAtRate(archive, updateserver::Failure::Slow, 16 * 1024);
    const std::vector<std::string> environment{"NORVANE_CA_FILE=" + server.caFile().string(),
                                               "NORVANE_UPDATE_URL=" + server.baseUrl()};
    const fs::path part = dir / "archive-9.0.0.zip.part";
    run.start(environment);
    ASSERT_TRUE(waitFor([&] { return run.terminal().find("Waiting for Prepar3Dv5 ...") != std::string::npos; }, 120s))
        << run.terminal();
    EXPECT_NE(run.terminal().find("Archive files version 9.0.0 are still arriving from the update server " +
                                  server.baseUrl()),
              std::string::npos)
        << run.terminal();
    EXPECT_NE(run.terminal().find("no archive is installed yet"), std::string::npos) << run.terminal();
    run.program->signal(SIGKILL);
    run.program->exitCode(20s);
    std::error_code ec;
    const std::uintmax_t kept = fs::file_size(part, ec);
    EXPECT_GT(kept, 100u * 1024u);
    EXPECT_FALSE(fs::exists(dir / "airports" / "archive" / "stock" / "A0.xml"));
    EXPECT_FALSE(fs::exists(dir / "archive.zip"));

    server.clearFailures();
    server.clearRequests();
    run.start(environment);
    EXPECT_TRUE(waitFor(
        [&] { return run.terminal().find("Archive has been updated to version 9.0.0") != std::string::npos; }, 120s))
        << run.terminal();
    EXPECT_EQ(server.ranges(archive), std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
    EXPECT_EQ(readFile(dir / "airports" / "archive" / "stock" / "A9.xml"), items.back().content + "\n");
    EXPECT_FALSE(fs::exists(part));
    run.close();
}

// Too little address space (`ulimit -v`) fails thread starts and
// allocations wherever they come: each is said, and the program ends with 1
// through its exit steps, or runs; never by an abort.
TEST(ProgramProcess, anAddressSpaceLimitNeverEndsTheProgramByAnAbort)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any of these limits leaves";
#endif
    int limited = 0;
    for (const rlim_t megabytes : {40, 50, 60, 70, 80, 100, 150}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const TempDir dir;
        lf_demoIn(dir.path());
        Program program(dir.path(), {}, {}, true, {lf_programData(dir.path())}, "--headless", [megabytes] {
            const rlimit limit{megabytes << 20, megabytes << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        const fs::path log = dir.path() / "Log.txt";
        std::optional<int> code;
        ASSERT_TRUE(waitFor(
            [&] {
                code = program.exitCode(std::chrono::milliseconds(0));
                return code.has_value() || lf_started(log);
            },
            std::chrono::seconds(60)));
        if (!code) {
            program.signal(SIGTERM);
            code = program.exitCode(std::chrono::seconds(30));
        }
        const std::string terminal = readFile(dir.path() / "terminal.txt");
        ASSERT_TRUE(code.has_value()) << "ended by a signal\n" << terminal;
        EXPECT_EQ(terminal.find("terminate called"), std::string::npos) << terminal;
        if (*code == 0)
            continue;
        ++limited;
        EXPECT_EQ(*code, 1) << terminal;
        // Said: the part without its thread, the error that ended it, or
        // that no memory was left even for that.
        const bool noMemory = terminal.find("An error could not be reported (no memory?): the program ends\n") !=
                              std::string::npos;
        EXPECT_TRUE(noMemory || terminal.find("cannot start its thread") != std::string::npos ||
                    terminal.find("Norvane_P3D ended with exit code 1: ") != std::string::npos)
            << terminal;
        if (fs::exists(log) && !noMemory) {
            EXPECT_NE(readFile(log).find("Exiting: SYSTEM ERROR"), std::string::npos) << readFile(log);
        }
    }
    EXPECT_GT(limited, 0) << "no limit was low enough to fail the program anywhere";
}

TEST(ProgramProcess, headlessEndsAtEveryDeadEndWithTheUserErrorCodeAndTheLinesThatSayWhatToDo)
{
    // What a row sets up in its folder: the program's further environment,
    // the stand-ins it runs against, and the lines the terminal and the log
    // must show.
    struct Setup {
        std::vector<std::string> environment;
        std::vector<std::unique_ptr<testsupport::Process>> standIns;
        std::vector<std::string> lines;
        // Never on the terminal: the window's own words are not, nor a
        // remedy that does not fit the cause.
        std::vector<std::string> notOnTerminal{"press Enter", "check Liveries automatic",
                                               "Making changes to airport parking parameters"};
        bool programFolder = true;
        std::string argument = "--headless";
        std::vector<std::string> absent{}; // what neither the terminal nor the log may say
        std::vector<std::string> once{};   // what one line of each says, and no other
        std::function<void()> inChild{};
        std::unique_ptr<StoppedDisplay> stoppedDisplay{};
        std::string skipped{};  // why the row cannot run here
        int code = 2;  // a system error's 1 where the start breaks on what it cannot go without
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&, Setup&)> prepare;
    };
    const auto registryText = [](const fs::path& dir) { return "registry.ini (" + (dir / "roaming" / "registry.ini").string() + ")"; };
    const auto settingsPath = [](const fs::path& dir) {
        return (dir / "roaming" / "Norvane_P3D" / "parameters.xml").string();
    };
    // The install path read from the demo's registry.ini, up to what became of it.
    const auto installPathRead = [&](const fs::path& dir) {
        return "Simulator install path " + (dir / "simulator" / "Prepar3D v5").string() + "/ read from " +
               registryText(dir) + ", ";
    };
    const auto toBeSaved = [&](const fs::path& dir) {
        return "to be saved as SIM_INSTALL_PATH in " + settingsPath(dir) + " once the start gets through\n";
    };
    // Settings written by hand, comment and all, stay as they are.
    const auto handWritten = [&](const fs::path& dir, std::string_view port) {
        testsupport::writeFile(settingsPath(dir), "<?xml version=\"1.0\"?>\n<!-- my port, see the README -->\n"
                                                  "<parameters>\n  <parameter name=\"PORT_NUMBER\" value=\"" +
                                                      std::string(port) + "\"/>\n</parameters>\n");
    };
    // The simulator stand-in, started with `arguments`, on the row's pipe folder.
    const auto simulatorStandIn = [](const fs::path& dir, Setup& setup, std::vector<std::string> arguments) {
        fs::create_directories(dir / "pipes");
        fs::permissions(dir / "pipes", fs::perms::owner_all);
        const std::string pipes = "NORVANE_PIPE_DIR=" + (dir / "pipes").string();
        setup.environment = {lf_programData(dir), pipes};
        arguments.insert(arguments.begin(), NORVANE_SIMSTUB_PATH);
        setup.standIns.push_back(std::make_unique<testsupport::Process>(arguments, std::vector<std::string>{pipes},
                                                                        dir, dir / "simstub.txt"));
    };
    const auto addOnsNotFound = [](const fs::path& dir) {
        return (dir / "roaming" / "Lockheed Martin" / "Prepar3D v5" / "add-ons.cfg").string() +
               " was not found (check NORVANE_APPDATA); and no lfolder setting names one\n";
    };
    // The update servers of the rows that need one, alive until the end.
    std::vector<std::unique_ptr<updateserver::UpdateServer>> servers;
    const Case cases[] = {
        {"outside its folder, with settings written by hand",
         [](const fs::path& dir, Setup& setup) {
             setup.programFolder = false;
             // Left as it is, comment and all: the run is not the program's.
             testsupport::writeFile(dir / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<!-- my port, see the README -->\n<parameters>\n"
                                    "  <parameter name=\"PORT_NUMBER\" value=\"54747\"/>\n</parameters>\n");
             setup.lines = {"Error 41: Norvane_P3D must be run from the Norvane_P3D folder!\n"
                            "Start it in its program folder, the one with the folder \"docs\" in it (" +
                            fs::canonical(dir).string() + " has no \"docs\")\n"};
         }},
        {"no simulator",
         [](const fs::path& dir, Setup& setup) {
             fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
             setup.lines = {
                 "Error 151: No P3D install path detected",
                 "\nWithout a window there is no Install Path field: write the simulator's key and its SetupPath, "
                 "e.g. [HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5] and SetupPath=/mnt/p3d/Prepar3D "
                 "v5/, in registry.ini (" +
                 (dir / "roaming" / "registry.ini").string() +
                 ", or the file NORVANE_REGISTRY names), as ./run.sh --help shows\n"};
             // Headless, not even the log speaks of a field to type into.
             setup.absent = {"Install Path above", "press Enter"};
         }},
        {"a pipe path too long for a socket",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             handWritten(dir, "54747");
             const fs::path pipes = dir / std::string(110, 'p');
             setup.environment = {lf_programData(dir), "NORVANE_PIPE_DIR=" + pipes.string()};
             setup.lines = {"pipe path too long: " + pipes.string() + "/"};
         }},
        // Without XDG_RUNTIME_DIR the pipe folder is a name below /tmp that
        // another user can make first and listen in: never taken for the
        // simulator's.
        {"a pipe folder another user made, with a stand-in listening there",
         [](const fs::path& dir, Setup& setup) {
             if (::geteuid() != 0) {
                 setup.skipped = "a pipe folder of another user: only root can make one here";
                 return;
             }
             lf_demoIn(dir);
             const fs::path pipes = dir / "pipes";
             fs::create_directories(pipes);
             fs::permissions(pipes, fs::perms::owner_all);
             const std::string pipeEnvironment = "NORVANE_PIPE_DIR=" + pipes.string();
             setup.standIns.push_back(std::make_unique<testsupport::Process>(
                 std::vector<std::string>{NORVANE_SIMSTUB_PATH, "--quiet"}, std::vector<std::string>{pipeEnvironment},
                 dir, dir / "simstub.txt"));
             // It listens; then the folder is another user's.
             ASSERT_TRUE(waitFor([&] { return fs::exists(pipes / "Lockheed Martin Prepar3D v5_SimConnect"); },
                                 std::chrono::seconds(20)))
                 << readFile(dir / "simstub.txt");
             ASSERT_EQ(::chown(pipes.c_str(), 65534, 65534), 0);
             setup.environment = {lf_programData(dir), pipeEnvironment};
             setup.lines = {"The pipe folder " + pipes.string() + " is not this user's own (it belongs to user 65534",
                            "): Norvane_P3D does not use it; set NORVANE_PIPE_DIR to a folder of yours\n"};
             setup.absent = {" connected\n"};
         }},
        // RealTraffic on this machine: its TCP server's port is read once
        // the simulator has a flight running.
        {"a PORT_NUMBER that is no port",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             handWritten(dir, "abc");
             testsupport::writeFile(dir / "roaming" / "InsideSystems" / "RealTraffic.jar", "");
             simulatorStandIn(dir, setup, {"--lszh-flight", "--quiet"});
             setup.lines = {"Error 44: PORT_NUMBER \"abc\" is no port: it must be a whole number from 1 to 65535 "
                            "(in " + settingsPath(dir) + ")\n"};
         }},
        // Settings written by hand, comment and all, stay as they are.
        {"no liveries: the simulator's ProgramData folder not known",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             handWritten(dir, "54747");
             setup.lines = {installPathRead(dir) + toBeSaved(dir),
                            "No SimObjects folder was searched: simobjects.cfg was not read; " +
                                addOnsNotFound(dir),
                            "simobjects.cfg not read: the simulator's ProgramData folder is not known: set "
                            "NORVANE_PROGRAMDATA\n",
                            "Error 53: no liveries found\n"};
         }},
        // A ProgramData folder named wrongly: its simobjects.cfg is said not
        // found, not taken for a list that names nothing.
        {"a mistyped NORVANE_PROGRAMDATA",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             setup.environment = {"NORVANE_PROGRAMDATA=" + (dir / "programdat").string()};
             setup.lines = {"No SimObjects folder was searched: " +
                                (dir / "programdat" / "Lockheed Martin" / "Prepar3D v5" / "simobjects.cfg").string() +
                                " was not found (check NORVANE_PROGRAMDATA); " +
                                addOnsNotFound(dir),
                            "Error 53: no liveries found\n"};
             setup.absent = {"none is named by", "names none"};
         }},
        // The list's one Path refused for an escape in it: the count of 0 says
        // so, not that the list names none; saved with CR CR LF as a Windows
        // tool may leave it.
        {"a simobjects.cfg whose Path holds a control byte",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             const fs::path list = dir / "programdata" / "Lockheed Martin" / "Prepar3D v5" / "simobjects.cfg";
             testsupport::writeFile(list, "[Entry.0]\r\r\nTitle=Airplanes\r\r\nPath=SimObjects\\Air\x1b" "planes\r\r\n"
                                          "Required=False\r\r\nActive=True\r\r\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {list.string() + ": Path refused: its value holds a control byte\n",
                            "No SimObjects folder was searched: " + list.string() +
                                " names none that can be read: 1 of its lines was refused for a control byte; " +
                                addOnsNotFound(dir),
                            "Error 53: no liveries found\n"};
             setup.absent = {"names none;"};
             setup.once = {"Path refused"};
         }},
        // A relative NORVANE_REGISTRY is taken from the folder the program
        // started in, and named in full; one that names no file says so.
        {"a relative NORVANE_REGISTRY",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             setup.environment = {"NORVANE_REGISTRY=roaming/registry.ini"};
             setup.lines = {installPathRead(dir) + toBeSaved(dir),
                            "Error 53: no liveries found\n"};
         }},
        {"a relative NORVANE_REGISTRY that names no file",
         [&](const fs::path& dir, Setup& setup) {
             fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
             setup.environment = {"NORVANE_REGISTRY=registry.ini"};
             setup.lines = {"Error 151: No P3D install path detected",
                            "\n" + (dir / "registry.ini").string() +
                                " (named by NORVANE_REGISTRY) was not found: name an existing file there, with its "
                                "full path or from the folder Norvane_P3D is started in\n"};
         }},
        // One forgotten "/" in the file the README asks the user to edit: one
        // error line names the file, the cause and where the old file went.
        {"a parameters.xml with an XML slip",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"PORT_NUMBER\" "
                                    "value=\"54747\">\n<parameter name=\"MAX_LIVE\" value=\"77\"/>\n</parameters>\n");
             setup.lines = {"Error " + settingsPath(dir) + " cannot be read (Start-end tags mismatch at line 5): "
                            "default values taken; it stays as it is until a start gets through, then it is kept "
                            "as " + settingsPath(dir) + ".bad: for your settings, mend it while Norvane_P3D is not "
                            "running\n"};
             setup.once = {"cannot be read ("};
         }},
        {"a saved install path that does not exist",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"SIM_INSTALL_PATH\" "
                                    "value=\"/nowhere/Prepar3D v5/\"/>\n</parameters>\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Simulator install path /nowhere/Prepar3D v5/ from SIM_INSTALL_PATH in " +
                                settingsPath(dir) + "\n",
                            "It does not exist. Without a window there is no Install Path field: edit "
                            "SIM_INSTALL_PATH in " +
                                settingsPath(dir) + ", or remove SIM_INSTALL_PATH there to take the path from " +
                                registryText(dir) + " again\n",
                            "No liveries in the SimObjects folder searched: /nowhere/Prepar3D v5/SimObjects/Airplanes "
                            "(it does not exist)\n"};
         }},
        // Named in full, whatever folder the program runs in.
        {"a relative saved install path that does not exist",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"SIM_INSTALL_PATH\" "
                                    "value=\"../nowhere/Prepar3D v5/\"/>\n</parameters>\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"No liveries in the SimObjects folder searched: " +
                            (fs::canonical(dir).parent_path() / "nowhere" / "Prepar3D v5" / "SimObjects" / "Airplanes")
                                .string() +
                            " (it does not exist)\n"};
         }},
        {"a SetupPath in registry.ini that does not exist",
         [&](const fs::path& dir, Setup& setup) {
             fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
             testsupport::writeFile(dir / "roaming" / "registry.ini",
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                    "SetupPath=/nowhere/Prepar3D v5/\n");
             setup.lines = {"Error 151: No P3D install path detected",
                            "\nSetupPath /nowhere/Prepar3D v5/ in " +
                            registryText(dir) +
                            " does not exist: mend it there (nothing was saved, the next start reads it again)\n"};
         }},
        // A relative one is taken from the program folder: the line says where that is.
        {"a relative SetupPath in registry.ini that does not exist",
         [&](const fs::path& dir, Setup& setup) {
             fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
             testsupport::writeFile(dir / "roaming" / "registry.ini",
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                    "SetupPath=../nowhere/Prepar3D v5/\n");
             setup.lines = {"\nSetupPath ../nowhere/Prepar3D v5/ (" +
                            (fs::canonical(dir).parent_path() / "nowhere" / "Prepar3D v5").string() + "/) in " +
                            registryText(dir) + " does not exist: mend it there"};
         }},
        // A registry.ini refused for its kind or size is what to mend, not a
        // missing key.
        {"registry.ini a FIFO", [](const fs::path& dir, Setup& setup) { lf_refusedRegistry(dir, setup, "fifo"); }},
        {"registry.ini a folder", [](const fs::path& dir, Setup& setup) { lf_refusedRegistry(dir, setup, "folder"); }},
        {"registry.ini a socket", [](const fs::path& dir, Setup& setup) { lf_refusedRegistry(dir, setup, "socket"); }},
        {"registry.ini a link to /dev/zero",
         [](const fs::path& dir, Setup& setup) { lf_refusedRegistry(dir, setup, "zero"); }},
        {"registry.ini over 1 MiB", [](const fs::path& dir, Setup& setup) { lf_refusedRegistry(dir, setup, "large"); }},
        // A NUL in a value once cut every path below it back to the program
        // folder, which the livery walk then went round for good; an escape
        // drove the terminal. Both are refused where the file is read, with
        // the file and the key, and never reach the terminal or the log.
        {"a NUL in registry.ini's SetupPath",
         [](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             const fs::path registry = dir / "roaming" / "registry.ini";
             using namespace std::string_literals;
             testsupport::writeFile(registry, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                              "SetupPath=.\0\0ZZ./simulator/Prepar3D v5/\n"s);
             setup.environment = {lf_programData(dir)};
             setup.lines = {registry.string() + ": SetupPath in [HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\"
                                                "Prepar3D v5] refused: its value holds a control byte\n",
                            "Error 151: No P3D install path detected"};
             setup.absent = {std::string(1, '\0'), "saved as SIM_INSTALL_PATH"};
         }},
        {"an escape in the saved install path",
         [&](const fs::path& dir, Setup& setup) {
             fs::copy(NORVANE_DEMO_PROGRAM, dir, fs::copy_options::recursive);
             testsupport::writeFile(dir / "roaming" / "Norvane_P3D" / "parameters.xml",
                                    "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"SIM_INSTALL_PATH\" "
                                    "value=\"\x1b[2J\x1b]0;owned\x07/opt/Prepar3D v5/\"/>\n</parameters>\n");
             setup.lines = {"\"" + settingsPath(dir) +
                                "\": SIM_INSTALL_PATH refused: its value holds a control byte, its default (empty) is "
                                "used; the file keeps what it holds\n",
                            "Error 151: No P3D install path detected"};
             setup.absent = {"\x1b", "\x07"};
         }},
        {"dbase.xml a folder",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             fs::remove(dir / "input" / "dbase.xml");
             fs::create_directory(dir / "input" / "dbase.xml");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Error 60: \"input/dbase.xml\" not read: it is not a regular file\n"};
             setup.notOnTerminal.push_back("Error reading from file/stream");
         }},
        {"dbase.xml over its limit",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             fs::resize_file(dir / "input" / "dbase.xml", 257ull * 1024 * 1024); // sparse: no disk taken
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Error 60: \"input/dbase.xml\" not read: it is larger than 268435456 bytes\n"};
             setup.notOnTerminal.push_back("Error reading from file/stream");
         }},
        // A damaged input file that is there says what is wrong with it, in
        // the parser's words at its line, and ends as the user's error.
        {"a damaged fixes.xml",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "input" / "fixes.xml",
                                    "<?xml version=\"1.0\"?>\n<fixes>\n<fix wrong=\"B73H\" correct=\"B738\">\n"
                                    "</fixes>\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Error 3: input/fixes.xml not read: Start-end tags mismatch at line 4: mend it, or put "
                            "back the fixes.xml that came with Norvane_P3D\n"};
             setup.absent = {"not found?"};
         }},
        {"a damaged airports_p3d.xml",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "input" / "airports_p3d.xml",
                                    "<?xml version=\"1.0\"?>\n<airports>\n<airport code=\"LSZH\" lat=\"47.46\">\n"
                                    "</airports>\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Error input/airports_p3d.xml not loaded: Start-end tags mismatch at line 4: mend it, or "
                            "put back the airports_p3d.xml that came with Norvane_P3D\n"};
         }},
        {"a damaged dbase.xml",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             testsupport::writeFile(dir / "input" / "dbase.xml",
                                    "<?xml version=\"1.0\"?>\n<dbase>\n<aircrafts>\n</dbase>\n");
             setup.environment = {lf_programData(dir)};
             setup.lines = {"Error 60: \"input/dbase.xml\" not read because of Start-end tags mismatch at line 4\n"};
         }},
        {"a display that cannot be opened",
         [](const fs::path&, Setup& setup) {
             setup.programFolder = false;
             setup.argument.clear();  // a window is wanted
             setup.environment = {"DISPLAY=:" + std::to_string(60000 + ::getpid() % 5000)};
             setup.lines = {"cannot be opened: Norvane_P3D runs without a window\n",
                            "Error 41: Norvane_P3D must be run from the Norvane_P3D folder!\n"};
         }},
        {"a display that does not answer",
         [](const fs::path&, Setup& setup) {
             setup.programFolder = false;
             setup.argument.clear();
             setup.stoppedDisplay = std::make_unique<StoppedDisplay>();
             if (!setup.stoppedDisplay->server.running()) {
                 setup.skipped = setup.stoppedDisplay->server.why();
                 return;
             }
             const std::string display = setup.stoppedDisplay->server.display();
             setup.environment = {"DISPLAY=" + display};
             setup.lines = {"The display " + display + " does not answer within 5 s: Norvane_P3D runs without a window\n",
                            "Error 41: Norvane_P3D must be run from the Norvane_P3D folder!\n"};
         }},
        {"no data base and no update server",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             fs::remove(dir / "input" / "dbase.xml");
             setup.environment = {lf_programData(dir)};
             setup.lines = {(dir / "input" / "dbase.xml").string() +
                                " is missing or damaged and the update server https://127.0.0.1:9 sent none "
                                "(/downloads/dbase/version.json: Couldn't connect to server): let "
                                "Norvane_P3D reach the server (NORVANE_UPDATE_URL names it), or copy a dbase.xml "
                                "there\n",
                            "Error 60: \"input/dbase.xml\" not read because of "};
         }},
        // A start that breaks at a system error, not at one of the user's:
        // what it learned on the way (the install path) is not written, and
        // the settings written by hand stay as they are, comment and all.
        // A simulator whose stream breaks the protocol ends the start at a
        // system error: what the start learned stays unwritten there too.
        {"a simulator stream that breaks the protocol: a system error",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             handWritten(dir, "54747");
             const fs::path pipes = dir / "pipes";
             fs::create_directories(pipes);
             fs::permissions(pipes, fs::perms::owner_all);
             const fs::path socket = pipes / "Lockheed Martin Prepar3D v5_SimConnect";
             // Its first message says a size no message has.
             const std::string broken = "import socket, struct, sys, time\n"
                                        "s = socket.socket(socket.AF_UNIX)\n"
                                        "s.bind(sys.argv[1]); s.listen(1)\n"
                                        "c, _ = s.accept(); c.recv(4096)\n"
                                        "c.sendall(struct.pack('<I', 2) + bytes(12)); time.sleep(60)\n";
             setup.standIns.push_back(std::make_unique<testsupport::Process>(
                 std::vector<std::string>{"/usr/bin/python3", "-c", broken, socket.string()},
                 std::vector<std::string>{}, dir, dir / "broken.txt"));
             ASSERT_TRUE(waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(20)))
                 << readFile(dir / "broken.txt");
             setup.environment = {lf_programData(dir), "NORVANE_PIPE_DIR=" + pipes.string()};
             setup.code = 1;
             setup.lines = {installPathRead(dir) + toBeSaved(dir), "The simulator's stream broke the protocol ("};
         }},
        {"a simulator of another name",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             simulatorStandIn(dir, setup, {"--name", "Lockheed Martin Prepar3D v4", "--version", "4.5"});
             setup.lines = {"Lockheed Martin Prepar3D v4 (4.5.17.28) connected\n",
                            "Without a window there is no Install Path field: edit SIM_INSTALL_PATH in " +
                                settingsPath(dir),
                            "Error 78: wrong P3D version \"Lockheed Martin Prepar3D v4 (4.5.17.28)\" connects ... ?\n"};
         }},
        // A failure on this machine during the download is the cause the
        // start ends with, with its remedy: never another file's answer, and
        // the server is not asked again for nothing.
        {"no data base, and a file-size limit it passes",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             const fs::path dbase = dir / "input" / "dbase.xml";
             auto& server = *servers.emplace_back(std::make_unique<updateserver::UpdateServer>(dir / "server"));
             server.put("/downloads/dbase/version.json", "1.0.0\n");
             server.put("/downloads/dbase/dbase.xml", readFile(dbase) + std::string(256 * 1024, '\n'));
             fs::remove(dbase);
             setup.environment = {lf_programData(dir), "NORVANE_UPDATE_URL=" + server.baseUrl(),
                                  "NORVANE_CA_FILE=" + server.caFile().string()};
             setup.inChild = [] {
                 const rlimit limit{128 * 1024, 128 * 1024};
                 ::setrlimit(RLIMIT_FSIZE, &limit);
             };
             setup.lines = {dbase.string() + " is missing or damaged, and no copy could be fetched for a cause on "
                                             "this machine: writing input/dbase.xml failed: File too large: it is "
                                             "larger than this user's file-size limit: raise the limit (ulimit -f)\n",
                            "Error 60: \"input/dbase.xml\" not read because of "};
             setup.absent = {"sent none", "let Norvane_P3D reach the server"};
         }},
        {"no data base, and a file where the AIG-regcodes folder belongs",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             const fs::path dbase = dir / "input" / "dbase.xml";
             auto& server = *servers.emplace_back(std::make_unique<updateserver::UpdateServer>(dir / "server"));
             server.put("/downloads/aig/version.json", "1.0.0\n");
             server.put("/downloads/dbase/version.json", "1.0.0\n");
             server.put("/downloads/dbase/dbase.xml", readFile(dbase));
             fs::remove(dbase);
             fs::remove_all(dir / "input" / "regcodesAIG");
             testsupport::writeFile(dir / "input" / "regcodesAIG", "a file");
             setup.environment = {lf_programData(dir), "NORVANE_UPDATE_URL=" + server.baseUrl(),
                                  "NORVANE_CA_FILE=" + server.caFile().string()};
             setup.lines = {dbase.string() + " is missing or damaged, and no copy could be fetched for a cause on "
                                             "this machine: the folder input/regcodesAIG cannot be made, as said "
                                             "above\n",
                            "Error 60: \"input/dbase.xml\" not read because of "};
             setup.absent = {"sent none", "Downloading dbase.xml"};
         }},
        {"no data base, and certificates that cannot be read",
         [&](const fs::path& dir, Setup& setup) {
             lf_demoIn(dir);
             const fs::path dbase = dir / "input" / "dbase.xml";
             auto& server = *servers.emplace_back(std::make_unique<updateserver::UpdateServer>(dir / "server"));
             server.put("/downloads/dbase/version.json", "1.0.0\n");
             server.put("/downloads/dbase/dbase.xml", readFile(dbase));
             fs::remove(dbase);
             const std::string ca = (dir / "no-such-ca.pem").string();
             setup.environment = {lf_programData(dir), "NORVANE_UPDATE_URL=" + server.baseUrl(),
                                  "NORVANE_CA_FILE=" + ca};
             setup.lines = {dbase.string() + " is missing or damaged, and no copy could be fetched for a cause on "
                                             "this machine: the trusted certificates " + ca +
                                " cannot be read: No such file or directory: make them readable for this user",
                            "Error 60: \"input/dbase.xml\" not read because of "};
             setup.absent = {"sent none", "No dbase version info found"};
         }},
    };
    // Every file and folder below the folder, with the files' bytes.
    const auto tree = [](const fs::path& folder) {
        std::map<std::string, std::string> found;
        if (fs::exists(folder))
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                found[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(folder)";
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        Setup setup;
        c.prepare(dir.path(), setup);
        if (!setup.skipped.empty()) {
            std::cout << "row skipped: " << setup.skipped << "\n";
            continue;
        }
        const bool roamingBefore = fs::exists(dir.path() / "roaming");
        const auto settingsBefore = tree(dir.path() / "roaming");
        const fs::path settings = settingsPath(dir.path());
        const std::optional<std::string> handWrittenBefore =
            fs::exists(settings) ? std::optional<std::string>(readFile(settings)) : std::nullopt;
        Program program(dir.path(), {}, dir.path() / "terminal.txt", setup.programFolder, setup.environment,
                        setup.argument, setup.inChild);
        // It ends by itself within seconds; the time allowed is for a loaded or sanitized run.
        EXPECT_EQ(program.exitCode(std::chrono::seconds(60)), setup.code);
        const std::string terminal = readFile(dir.path() / "terminal.txt");
        const std::string log = setup.programFolder ? readFile(dir.path() / "Log.txt") : std::string();
        for (const std::string& words : setup.notOnTerminal)
            EXPECT_EQ(terminal.find(words), std::string::npos) << words << "\n--- terminal:\n" << terminal;
        for (const std::string& line : setup.lines) {
            EXPECT_NE(terminal.find(line), std::string::npos) << line << "\n--- terminal:\n" << terminal;
            if (setup.programFolder) {
                EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
            }
        }
        for (const std::string& text : setup.absent) {
            EXPECT_EQ(terminal.find(text), std::string::npos) << text << "\n--- terminal:\n" << terminal;
            EXPECT_EQ(log.find(text), std::string::npos) << text << "\n--- log:\n" << log;
        }
        for (const std::string& text : setup.once) {
            EXPECT_EQ(testsupport::countLinesWith(dir.path() / "terminal.txt", text), 1) << text << "\n--- terminal:\n"
                                                                                           << terminal;
            EXPECT_EQ(testsupport::countLinesWith(dir.path() / "Log.txt", text), 1) << text << "\n--- log:\n" << log;
        }
        if (setup.code == 2) {
            EXPECT_NE(terminal.find("Norvane_P3D has nothing left to do without a window and ends: mend what the "
                                    "lines above say, then start it again\n"),
                      std::string::npos)
                << terminal;
        } else {
            EXPECT_NE(terminal.find("Norvane_P3D ended with exit code " + std::to_string(setup.code) + ": "),
                      std::string::npos)
                << terminal;
        }
        if (setup.programFolder) {
            EXPECT_NE(log.find(setup.code == 2 ? "Exiting: USER ERROR" : "Exiting: SYSTEM ERROR"), std::string::npos)
                << log;
            // An error, before operations or during their start, writes no
            // settings file and rewrites none.
            EXPECT_EQ(fs::exists(settings) ? std::optional<std::string>(readFile(settings)) : std::nullopt,
                      handWrittenBefore);
            EXPECT_FALSE(fs::exists(settings.string() + ".bad"));
            continue;
        }
        // The wrong folder keeps nothing of the start: no Log.txt, and at a
        // second start no Log0.txt; the settings and the data folder are as
        // they were, no settings file or lock made there. What is there is the
        // test's own: the terminal's file, the settings it wrote and the
        // runtime folder's lock.
        Program again(dir.path(), {}, dir.path() / "terminal.txt", false, setup.environment, setup.argument);
        EXPECT_EQ(again.exitCode(std::chrono::seconds(60)), 2);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            left.insert(entry.path().filename().string());
        std::set<std::string> expected{"Norvane_P3D-" + std::to_string(::getuid()) + ".lock", "terminal.txt"};
        if (roamingBefore)
            expected.insert("roaming");
        EXPECT_EQ(left, expected);
        EXPECT_EQ(tree(dir.path() / "roaming"), settingsBefore);
    }
}
