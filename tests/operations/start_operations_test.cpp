// Start of operations end to end: the program as a process in a copy of the
// demo program folder, the simulator stand-in and RealTraffic's TCP and UDP
// sides in the test.

#include "operations_fixture.hpp"
#include "support/xvfb.hpp"
#include "rtstub/traffic_line_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace optest;
using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

const std::vector<std::string> kCallsigns{"AFR181L", "AUA570", "DLH4TR"};

bool anyReplayCallsign(const std::vector<std::string>& callsigns)
{
    return std::any_of(callsigns.begin(), callsigns.end(), [](const std::string& c) {
        return std::find(kCallsigns.begin(), kCallsigns.end(), c) != kCallsigns.end();
    });
}

// A socket held on a port for the length of a test.
struct PortTaken {
    int fd = -1;
    PortTaken(std::uint16_t port, bool udp)
    {
        fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!udp)
            ::listen(fd, 1);
    }
    ~PortTaken() { ::close(fd); }
};

// What the program wrote to its terminal (standard output and error) so far.
std::string lf_terminal(const fs::path& dir)
{
    return testsupport::readFile(dir / "norvane.out");
}

// Whether the terminal says `text` within the time allowed, with the
// terminal as it was when not.
testing::AssertionResult lf_terminalSays(const fs::path& dir, const std::string& text, std::chrono::seconds within)
{
    if (waitFor([&] { return lf_terminal(dir).find(text) != std::string::npos; }, within))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not said: " << text << "\n--- terminal:\n" << lf_terminal(dir);
}

} // namespace

TEST_F(OperationsTest, replayedTracksBecomeMovingAiAircraftInTheSimulator)
{
    prepare();
    connectRealTraffic();
    startReplay(5.0);
    startProgram();

    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    // The steps in their order.
    std::size_t at = 0;
    for (const char* step : {"RealTraffic detected at this PC", "Start of operations", "Flight is running",
                             "User aircraft at 47.4581 8.5555, on the ground", "RealTraffic connected",
                             "QNH Reader connected", "Traffic Reader connected",
                             "Start of operations: main loop started"}) {
        const std::size_t found = logFind(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log();
        at = found;
    }
    EXPECT_FALSE(logHas("No traffic in this region?"));

    // The professional edition gets the simulator time, then the position.
    ASSERT_TRUE(waitFor([&] { return !m_link->times().empty() && !m_link->positions().empty(); }, 20s));
    EXPECT_EQ(m_link->versionQueries(), 1);

    ASSERT_TRUE(waitFor([&] { return anyReplayCallsign(aiCallsigns()); }, 60s)) << log();
    // It moves with its reports (the parked static aircraft stay).
    const auto objects = m_sim->aiObjects();
    const auto first = *std::find_if(objects.begin(), objects.end(), [](const simstub::SimObjectState& o) {
        return anyReplayCallsign({o.atcId});
    });
    ASSERT_TRUE(waitFor(
        [&] {
            const auto now = m_sim->object(first.id);
            return now && (now->var("PLANE LATITUDE") != first.var("PLANE LATITUDE") ||
                           now->var("PLANE LONGITUDE") != first.var("PLANE LONGITUDE"));
        },
        30s))
        << first.atcId;
    EXPECT_TRUE(m_sim->protocolErrors().empty());
}

// How a headless run was started and its terminal went away, and how the run then ends.
enum class Ending {
    hangupSignal,       // SIGHUP alone, standard error on a file that takes every line
    terminalClosed,     // a pseudo-terminal whose master side is closed: SIGHUP, then EIO on every write
    readerGoneSignal,   // "2>&1 | tee", then Ctrl-C: the reader ends, the program gets SIGINT
    readerGoneNoSignal, // "2>&1 | less", then quitting less: EPIPE, no signal; the simulator closes later
    diskFull,           // standard error to a full disk from the start; SIGTERM
    errorClosed,        // started with "2>&-" (a service file, a cron line); SIGTERM
    outputsClosed,      // ">&- 2>&-"; SIGTERM
    allClosed,          // "<&- >&- 2>&-" (a daemonizer); SIGTERM
    interruptInRestart, // Ctrl-C while the exit of a restart (a new flight loaded) runs
    terminateInRestart, // a supervisor's SIGTERM at that moment
    displayGone,        // a window on an X server that is killed (a remote session ending)
    simulatorClosed,    // the simulator quits; standard error on a file that takes every line
    threadLimit,        // run as an ordinary user under a process limit another process of that user then fills; SIGTERM
    frozenDisplay,      // a window on an X server that is stopped (a stalled remote display); SIGTERM
    protocolBreakInRestart,  // the simulator's stream breaks the protocol while the exit of a restart runs
    learnedSaveFails,   // the learned stands cannot be saved at the exit (a file-size limit, as a full disk); SIGTERM
};

// The user the thread-limit row runs the program as: the calling user, who
// may lower its own process limit; root is never held to one, so it runs the
// program as nobody.
constexpr uid_t kNobody = 65534;

uid_t lf_limitedUser()
{
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

// The process limit of the row: room for the program and for what the other
// processes of that user start meanwhile (a whole test run of that user goes
// on beside it), above what that user runs at this moment. The kernel counts
// every task of the user against it, so a fixed number would be full before
// the program started for a user with a desktop or a test run of its own.
rlim_t lf_taskLimit()
{
    const long now = testsupport::tasksOfUser(lf_limitedUser());
    return static_cast<rlim_t>(now + std::max(1000L, now));
}

// In the child: the process limit, then that user's rights.
void lf_runLimited(rlim_t tasks)
{
    const rlimit limit{tasks, tasks};
    ::setrlimit(RLIMIT_NPROC, &limit);
    const uid_t user = lf_limitedUser();
    if (user == ::geteuid())
        return;
    ::setgroups(0, nullptr);
    if (::setgid(user) != 0 || ::setuid(user) != 0)
        ::_exit(126);
    // Cleared by the change of user.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Whether the user can run the file: a folder above it closed to that user
// keeps the kernel from executing it.
bool lf_canRun(uid_t user, const fs::path& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setgroups(0, nullptr);
        if (::setgid(user) != 0 || ::setuid(user) != 0)
            ::_exit(2);
        ::_exit(::access(file.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The main thread's system call, as /proc shows it: -1 when running, else its number.
long lf_mainThreadCall(pid_t pid)
{
    const std::string text =
        testsupport::readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    if (text.empty() || text.rfind("running", 0) == 0)
        return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

// Reads what the program writes to its terminal or pipe, as a terminal
// window or tee does, until the test lets go of it.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~Reader() { goAway(); }
    void goAway()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void run()
    {
        char buffer[4096];
        while (!m_stop.load()) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0 && ::read(m_fd, buffer, sizeof buffer) <= 0)
                std::this_thread::sleep_for(50ms);  // the pty's slave has no writer yet
        }
    }
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class EndingTest : public OperationsTest, public ::testing::WithParamInterface<Ending> {};

// However the program was started (standard streams closed included) and the
// terminal or the display goes away, and a signal in a restart's exit too,
// the run ends through every exit step, once, without restarting: the
// stand learned at the park airport is saved, the flight-plan folder goes,
// the closing line is in the log, the exit code is 0, and a terminal that
// cannot be written any more is noted once in the log.
TEST_P(EndingTest, endsWithItsExitStepsAndTheLearnedStandSaved)
{
    const Ending ending = GetParam();
    const int lowestClosed = ending == Ending::allClosed       ? 0
                             : ending == Ending::outputsClosed ? 1
                             : ending == Ending::errorClosed   ? 2
                                                               : 3;  // none
    prepare();
    connectRealTraffic();
    std::unique_ptr<Reader> reader;
    std::unique_ptr<testsupport::XvfbServer> xvfb;  // its own: it is killed
    std::thread copier;  // the terminal's pipe into a file; ends with the program
    struct Joined {
        std::thread& thread;
        ~Joined()
        {
            if (thread.joinable())
                thread.join();
        }
    } joined{copier};
    // A stopped server would outlive the test: it is woken before it goes.
    struct Woken {
        pid_t pid = -1;
        ~Woken()
        {
            if (pid > 0)
                ::kill(pid, SIGCONT);
        }
    } woken;
    rlim_t tasks = 0;
    if (ending == Ending::displayGone || ending == Ending::frozenDisplay) {
        xvfb = std::make_unique<testsupport::XvfbServer>();
        if (!xvfb->running())
            GTEST_SKIP() << xvfb->why();
        woken.pid = xvfb->pid();
        startProgram(xvfb->display());
    } else if (ending == Ending::threadLimit) {
        fs::path executable = NORVANE_PROGRAM_PATH;
        const uid_t user = lf_limitedUser();
        if (user != ::geteuid()) {
            // The program runs from a copy in the test's folder, which
            // becomes that user's own, the simulator's pipe there too: the
            // build may lie in a home closed to other users.
            fs::create_directories(m_dir.path() / "bin");
            executable = m_dir.path() / "bin" / executable.filename();
            fs::copy_file(NORVANE_PROGRAM_PATH, executable);
            for (const auto& entry : fs::recursive_directory_iterator(m_dir.path()))
                ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
            ASSERT_EQ(::lchown(m_dir.path().c_str(), user, user), 0);
            if (!lf_canRun(user, executable))
                GTEST_SKIP() << "user " << user << " cannot reach " << executable
                             << ": a folder above the test's folder is closed to other users (TMPDIR?)";
        }
        tasks = lf_taskLimit();
        std::vector<std::string> moreEnvironment;
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker needs a thread of its own at the end, which the
        // filled limit never gives: it would end the program with its own code.
        moreEnvironment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
#endif
        startProgramWith([tasks] { lf_runLimited(tasks); }, m_dir.path() / "norvane.out", executable,
                         moreEnvironment);
    } else if (ending == Ending::terminalClosed) {
        int master = -1;
        int slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        // The program leads a session whose controlling terminal is the pty,
        // as in a terminal window or an SSH session.
        startProgramWith(
            [slave] {
                ::setsid();
                ::ioctl(slave, TIOCSCTTY, 0);
                for (int fd = 0; fd < 3; ++fd)
                    ::dup2(slave, fd);
                ::close(slave);
            },
            {});
        ::close(slave);
        reader = std::make_unique<Reader>(master);
    } else if (ending == Ending::readerGoneSignal || ending == Ending::readerGoneNoSignal) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        const int writeEnd = pipeEnds[1];
        startProgramWith(
            [writeEnd] {
                ::dup2(writeEnd, 1);
                ::dup2(writeEnd, 2);
            },
            {});
        ::close(writeEnd);
        reader = std::make_unique<Reader>(pipeEnds[0]);
    } else if (lowestClosed < 3) {
        startProgramWith(
            [lowestClosed] {
                for (int fd = lowestClosed; fd < 3; ++fd)
                    ::close(fd);
            },
            {});
    } else if (ending == Ending::learnedSaveFails) {
        // Its terminal is a pipe, which no file-size limit holds: the test
        // copies it into the file the other rows read.
        const fs::path fifo = m_dir.path() / "terminal.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        copier = std::thread([fifo, to = m_dir.path() / "norvane.out"] {
            const int in = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            std::ofstream out(to, std::ios::binary | std::ios::app);
            char buffer[4096];
            for (ssize_t got; in >= 0 && (got = ::read(in, buffer, sizeof buffer)) > 0;)
                out.write(buffer, got).flush();
            if (in >= 0)
                ::close(in);
        });
        startProgramWith({}, fifo);
    } else {
        startProgramWith({}, ending == Ending::diskFull ? fs::path("/dev/full") : m_dir.path() / "norvane.out");
    }
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    // A closed stream's number holds /dev/null, not a descriptor the program opened later.
    for (int fd = lowestClosed; fd < 3; ++fd) {
        std::error_code error;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(m_norvane->pid()) + "/fd/" + std::to_string(fd), error),
                  "/dev/null")
            << fd;
    }

    // An airliner standing at stand A1 of the park airport learns the stand
    // the moment it is placed there.
    rtstub::RtStub traffic(m_trafficPort, m_qnhPort);
    auto lastReport = std::chrono::steady_clock::time_point{};
    const auto atTheStand = [&] {
        // One report a second, as RealTraffic sends them.
        if (std::chrono::steady_clock::now() - lastReport < 1s)
            return false;
        lastReport = std::chrono::steady_clock::now();
        traffic.sendTraffic(rtstub::TrafficLine::onGround()
                                .set(rtstub::kLatitude, "47.456000")
                                .set(rtstub::kLongitude, "8.562000")
                                .set(rtstub::kGroundSpeed, "0")
                                .set(rtstub::kTrack, "270")
                                .set(rtstub::kTimestamp, rtstub::numberText(rtstub::nowSeconds()))
                                .text());
        const auto callsigns = aiCallsigns();
        return std::find(callsigns.begin(), callsigns.end(), "SWR17K") != callsigns.end();
    };
    ASSERT_TRUE(waitFor(atTheStand, 120s)) << log();
    const fs::path flightPlans = m_dir.path() / "roaming" / "Norvane_P3D" / "orig_dest";
    ASSERT_TRUE(fs::is_directory(flightPlans));

    std::unique_ptr<Process> hog;
    std::chrono::steady_clock::time_point frozenAt;
    std::string closing = "Signal SIGHUP (terminal closed) received, closing Norvane_P3D ...";
    std::string failure;  // the note of the terminal that failed
    switch (ending) {
    case Ending::hangupSignal:
        m_norvane->signal(SIGHUP);
        break;
    case Ending::terminalClosed:
        reader->goAway();
        failure = "Input/output error";
        break;
    case Ending::readerGoneSignal:
        reader->goAway();
        m_norvane->signal(SIGINT);
        closing = "Signal SIGINT (Ctrl-C) received, closing Norvane_P3D ...";
        failure = "Broken pipe";
        break;
    case Ending::readerGoneNoSignal:
        reader->goAway();
        // Lines keep coming: the program runs on until the simulator closes.
        m_sim->sendQuit();
        m_sim->closeConnections();
        closing = "Exiting: SIM WAS CLOSED";
        failure = "Broken pipe";
        break;
    case Ending::diskFull:
        m_norvane->signal(SIGTERM);
        closing = "Signal SIGTERM received, closing Norvane_P3D ...";
        failure = "No space left on device";
        break;
    case Ending::errorClosed:
    case Ending::outputsClosed:
    case Ending::allClosed:
        m_norvane->signal(SIGTERM);
        closing = "Signal SIGTERM received, closing Norvane_P3D ...";
        break;
    case Ending::interruptInRestart:
    case Ending::terminateInRestart:
        m_sim->sendFilenameEvent("FlightLoaded", "Flights\\Other.fxml");
        // The exit's first step alone waits 300 ms: the signal comes well
        // before the restart's countdown.
        ASSERT_TRUE(waitForLog("Exiting: RESTART", 30s)) << log();
        m_norvane->signal(ending == Ending::interruptInRestart ? SIGINT : SIGTERM);
        closing = ending == Ending::interruptInRestart ? "Signal SIGINT (Ctrl-C) received, closing Norvane_P3D ..."
                                                       : "Signal SIGTERM received, closing Norvane_P3D ...";
        break;
    case Ending::displayGone:
        ::kill(xvfb->pid(), SIGKILL);
        closing = "The display " + xvfb->display() + " went away, closing Norvane_P3D ...";
        break;
    case Ending::simulatorClosed:
        m_sim->sendQuit();
        m_sim->closeConnections();
        closing = "Exiting: SIM WAS CLOSED";
        break;
    case Ending::threadLimit: {
        // Another process of the same user takes every task the limit
        // leaves, and goes on taking each one that the user's other
        // processes give back as they end.
        const fs::path said = m_dir.path() / "hog.txt";
        hog = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/python3", "-c",
                                     "import threading, time, sys\n"
                                     "threading.stack_size(65536)\n"
                                     "n = 0\n"
                                     "told = False\n"
                                     "while True:\n"
                                     "    try:\n"
                                     "        threading.Thread(target=time.sleep, args=(3600,), daemon=True).start()\n"
                                     "        n += 1\n"
                                     "    except RuntimeError:\n"
                                     "        if not told:\n"
                                     "            print('full after', n, flush=True)\n"
                                     "            told = True\n"},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, m_dir.path(), said, [tasks] { lf_runLimited(tasks); });
        ASSERT_TRUE(waitFor([&] { return testsupport::readFile(said).find("full after") != std::string::npos; }, 60s))
            << testsupport::readFile(said);
        m_norvane->signal(SIGTERM);
        closing = "Signal SIGTERM received, closing Norvane_P3D ...";
        break;
    }
    case Ending::frozenDisplay: {
        ::kill(xvfb->pid(), SIGSTOP);
        // The window thread goes on drawing until its requests fill the
        // connection: then it waits in Xlib's poll for a server that never reads.
        const bool blocked = waitFor(
            [&] {
                // Traffic goes on meanwhile: the window repaints its counts.
                const long call = lf_mainThreadCall(m_norvane->pid());
#ifdef SYS_poll
                if (call == SYS_poll)
                    return true;
#endif
                return call == SYS_ppoll;
            },
            120s);
        if (!blocked)
            GTEST_SKIP() << "the window thread never waited for the stopped display";
        frozenAt = std::chrono::steady_clock::now();
        m_norvane->signal(SIGTERM);
        closing = "Signal SIGTERM received, closing Norvane_P3D ...";
        break;
    }
    case Ending::learnedSaveFails: {
        // Every file the exit writes is past it (the log too).
        const rlimit limit{1, 1};
        ASSERT_EQ(::prlimit(m_norvane->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
        m_norvane->signal(SIGTERM);
        closing = "Signal SIGTERM received, closing Norvane_P3D ...";
        break;
    }
    case Ending::protocolBreakInRestart:
        m_sim->sendFilenameEvent("FlightLoaded", "Flights\\Other.fxml");
        ASSERT_TRUE(waitForLog("Exiting: RESTART", 30s)) << log();
        // A message size no stream may carry.
        m_sim->sendRaw({2, 0, 0, 0});
        closing = "The simulator's stream broke the protocol (";
        break;
    }
    const int expectedCode = ending == Ending::protocolBreakInRestart ? 1 : 0;
    EXPECT_EQ(m_norvane->exitCode(30s), expectedCode) << log();
    if (ending == Ending::learnedSaveFails) {
        // The failed save is said with the system's cause and its remedy, and
        // the last line names it beside the signal. The log is past the limit
        // too: the terminal says it all.
        const fs::path file = fs::path("airports") / "learned" / "stock" / "LSZH.xml";
        if (copier.joinable())
            copier.join();
        const std::string said = lf_terminal(m_dir.path());
        EXPECT_NE(said.find("saving \"" + file.string() + "\" did not succeed: File too large: it is larger than this "
                            "user's file-size limit: raise the limit (ulimit -f)\n"),
                  std::string::npos)
            << said;
        const auto last = said.rfind('\n', said.size() - 2);
        const std::string lastLine = said.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_TRUE(lastLine.starts_with("Norvane_P3D ended with exit code 0: Signal SIGTERM received; not saved: "))
            << said;
        EXPECT_NE(lastLine.find(file.string()), std::string::npos) << said;
        return;
    }
    if (ending == Ending::frozenDisplay) {
        EXPECT_LT(std::chrono::steady_clock::now() - frozenAt, 10s) << log();
    }
    if (ending == Ending::hangupSignal || ending == Ending::displayGone) {
        EXPECT_NE(lf_terminal(m_dir.path()).find(closing), std::string::npos) << lf_terminal(m_dir.path());
    }
    // Whoever ended it, the terminal's last line says why: the closing line
    // itself, or, after the lines of the exit (the learned stand saved), the
    // end's own line; no line of another form comes after it.
    if (ending == Ending::hangupSignal || ending == Ending::displayGone || ending == Ending::simulatorClosed) {
        const std::string said = lf_terminal(m_dir.path());
        const std::string why = ending == Ending::simulatorClosed ? "the simulator closed its link"
                                : ending == Ending::hangupSignal  ? "Signal SIGHUP (terminal closed) received"
                                                                  : "The display " + xvfb->display() + " went away";
        EXPECT_TRUE(said.ends_with("Norvane_P3D ended with exit code 0: " + why + "\n") ||
                    said.ends_with(why + ", closing Norvane_P3D ...\n"))
            << said;
        EXPECT_EQ(said.find("saved with 1 update "), std::string::npos) << said;
        for (std::size_t at = said.find('\n'); at != std::string::npos && at + 1 < said.size();
             at = said.find('\n', at + 1))
            EXPECT_FALSE(said[at + 1] >= '0' && said[at + 1] <= '9' && said.size() > at + 3 && said[at + 3] == ':')
                << "a line with a time of day in front\n" << said;
    }
    const std::string text = log();
    const auto closed = text.find(closing);
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_EQ(text.find(closing, closed + 1), std::string::npos) << "one closing line\n" << text;
    EXPECT_EQ(testsupport::countLinesWith(m_program / "Log.txt", "main loop started"), 1) << "no restart\n" << text;
    EXPECT_EQ(text.find("Restarting after"), std::string::npos) << text;
    // An end the outside world forced says its cause in one line of its own.
    const std::string forced =
        ending == Ending::threadLimit ? "The exit cannot start its thread (Resource temporarily unavailable): it runs "
                                        "on this one, and Norvane_P3D ends"
        : ending == Ending::frozenDisplay
            ? "The window does not answer (the display " + xvfb->display() + " is frozen?): Norvane_P3D ends without it"
        : ending == Ending::protocolBreakInRestart ? "System error during the restart, ending instead of restarting"
                                                   : "";
    if (!forced.empty()) {
        EXPECT_EQ(testsupport::countLinesWith(m_program / "Log.txt", forced), 1) << text;
    }
    if (ending == Ending::protocolBreakInRestart) {
        EXPECT_EQ(text.find("User closed Norvane_P3D"), std::string::npos) << text;
    } else if (ending != Ending::readerGoneNoSignal && ending != Ending::simulatorClosed) {
        // In a restart's exit the exit may say so before the window does.
        const auto from = text.find("Exiting: RESTART") != std::string::npos ? text.find("Exiting: RESTART") : closed;
        EXPECT_EQ(testsupport::countLinesWith(m_program / "Log.txt", "User closed Norvane_P3D"), 1) << text;
        EXPECT_NE(text.find("User closed Norvane_P3D", from), std::string::npos) << text;
    }
    const std::string note = "===> Standard error cannot be written (" + failure + "): its lines are dropped\n";
    const auto noted = text.find("Standard error ");
    if (failure.empty()) {
        EXPECT_EQ(noted, std::string::npos) << text;
    } else {
        EXPECT_NE(text.find(note), std::string::npos) << text;
        EXPECT_EQ(text.find("Standard error ", noted + 1), std::string::npos) << "noted once\n" << text;
    }
    EXPECT_FALSE(fs::exists(flightPlans));
    const std::string learned = testsupport::readFile(m_program / "airports" / "learned" / "stock" / "LSZH.xml");
    const auto stand = learned.find("<parkpos id=\"A1\"");
    ASSERT_NE(stand, std::string::npos) << learned;
    EXPECT_LT(learned.find("<opt ", stand), learned.find("</parkpos>", stand)) << learned;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(Ending::hangupSignal, Ending::terminalClosed, Ending::readerGoneSignal,
                                           Ending::readerGoneNoSignal, Ending::diskFull, Ending::errorClosed,
                                           Ending::outputsClosed, Ending::allClosed, Ending::interruptInRestart,
                                           Ending::terminateInRestart, Ending::displayGone,
                                           Ending::simulatorClosed, Ending::threadLimit,
                                           Ending::frozenDisplay, Ending::protocolBreakInRestart,
                                           Ending::learnedSaveFails),
                         [](const auto& info) {
                             switch (info.param) {
                             case Ending::hangupSignal: return std::string("hangupSignal");
                             case Ending::terminalClosed: return std::string("terminalClosed");
                             case Ending::readerGoneSignal: return std::string("readerGoneSignal");
                             case Ending::readerGoneNoSignal: return std::string("readerGoneNoSignal");
                             case Ending::diskFull: return std::string("diskFull");
                             case Ending::errorClosed: return std::string("errorClosed");
                             case Ending::outputsClosed: return std::string("outputsClosed");
                             case Ending::allClosed: return std::string("allClosed");
                             case Ending::interruptInRestart: return std::string("interruptInRestart");
                             case Ending::terminateInRestart: return std::string("terminateInRestart");
                             case Ending::displayGone: return std::string("displayGone");
                             case Ending::simulatorClosed: return std::string("simulatorClosed");
                             case Ending::threadLimit: return std::string("threadLimit");
                             case Ending::frozenDisplay: return std::string("frozenDisplay");
                             case Ending::protocolBreakInRestart: return std::string("protocolBreakInRestart");
                             case Ending::learnedSaveFails: return std::string("learnedSaveFails");
                             }
                             return std::string();
                         });

// Where RealTraffic is and whether the Aerowinx mode is on decide the TCP
// server and the readers' bind address; the readers start in every case.
struct Place {
    bool jar;
    bool aerowinx;
    bool server;    // RealTraffic is waited for on the TCP server
    bool loopback;  // the readers bind to 127.0.0.1, else to any address
};

class RealTrafficPlace : public OperationsTest, public ::testing::WithParamInterface<Place> {};

TEST_P(RealTrafficPlace, decidesServerAndBindAddress)
{
    const Place c = GetParam();
    prepare(WorldOptions{c.jar, c.aerowinx, true});
    connectRealTraffic();
    startProgram();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    EXPECT_EQ(m_link->connections(), c.server ? 1 : 0);
    EXPECT_EQ(logHas("Waiting for RealTraffic to connect"), c.server);
    EXPECT_TRUE(logHas("No traffic in this region?"));
    // Headless, the terminal says that nothing comes, as the window's yellow "Traffic" does.
    EXPECT_TRUE(lf_terminalSays(m_dir.path(),
                                fmt::format("Traffic feed: nothing received on UDP port {} for a while: is "
                                            "RealTraffic running and sending to this machine, to that port?\n",
                                            m_trafficPort),
                                60s));
    EXPECT_EQ(udpBoundToLoopback(m_norvane->pid(), m_trafficPort), std::optional<bool>(c.loopback));
    EXPECT_EQ(udpBoundToLoopback(m_norvane->pid(), m_qnhPort), std::optional<bool>(c.loopback));

    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(20s), 0);
    EXPECT_FALSE(logHas("still running")) << log();
    // No TCP link to RealTraffic: only the simulator is said connected, and
    // the close the program made itself ends with its own line.
    const fs::path terminal = m_dir.path() / "norvane.out";
    EXPECT_EQ(testsupport::countLinesWith(terminal, "connected"), 1) << testsupport::readFile(terminal);
    EXPECT_EQ(testsupport::countLinesWith(terminal, "Prepar3D v5 (5.3.17.28) connected"), 1);
    const std::string said = testsupport::readFile(terminal);
    EXPECT_TRUE(said.ends_with("Signal SIGTERM received, closing Norvane_P3D ...\n")) << said;
}

INSTANTIATE_TEST_SUITE_P(Places, RealTrafficPlace,
                         ::testing::Values(Place{true, true, false, true}, Place{false, false, false, false}),
                         [](const auto& info) {
                             return std::string(info.param.aerowinx ? "aerowinxOn" : "noRealTrafficJar");
                         });

// RealTraffic's link that never comes: after half a minute the terminal names
// the port the program listens on and what to check, and whether RealTraffic's
// traffic arrives on UDP meanwhile; traffic that starts later is said when it
// comes. The link that comes at last is taken, and its traffic read.
TEST_F(OperationsTest, aRealTrafficLinkThatNeverComesIsSaidWithItsPortAndTheTrafficOnUdp)
{
    using Clock = std::chrono::steady_clock;
    prepare();
    startProgram();
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), "Waiting for RealTraffic to connect to Norvane_P3D ...\n", 60s));
    const auto waitSeen = Clock::now();
    const std::string port = std::to_string(m_tcpPort);
    const std::string stillWaiting =
        "Still waiting for RealTraffic to connect after 30 s: Norvane_P3D listens on TCP port " + port +
        " at 127.0.0.1. Is RealTraffic running? Check that it connects to port " + port + " (PORT_NUMBER in " +
        (m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml").string() +
        ") and that no firewall holds the connection back; nothing has arrived on UDP port " +
        std::to_string(m_trafficPort) + " either\n";
    // Said at 30 s; the rest is for a loaded machine.
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), stillWaiting, 60s));
    EXPECT_LT(Clock::now() - waitSeen, 40s);

    startReplay(4.0);
    EXPECT_TRUE(lf_terminalSays(m_dir.path(),
                                "RealTraffic's traffic arrives on UDP port " + std::to_string(m_trafficPort) +
                                    " while its connection to TCP port " + port +
                                    " has not come: check the port RealTraffic connects to (PORT_NUMBER in ",
                                20s));
    connectRealTraffic();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    EXPECT_EQ(udpBoundToLoopback(m_norvane->pid(), m_trafficPort), std::optional<bool>(true));
    EXPECT_EQ(testsupport::countLinesWith(m_dir.path() / "norvane.out", "Still waiting for RealTraffic"), 1);
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(20s), 0);
}

// RealTraffic on another computer that stops sending (closed there; here its
// stand-in killed) while operations run: each feed's silence is said about
// 30 s after its last datagram, in the log too, whatever the rhythm of the
// program's other checks, and its return when it sends again.
TEST_F(OperationsTest, aFeedThatStopsIsSaidHalfAMinuteAfterItsLastDatagramAndItsReturnToo)
{
    using Clock = std::chrono::steady_clock;
    WorldOptions options;
    options.realTrafficJar = false;  // no TCP link whose loss would say it first
    options.simSecond = 1s;          // the program's seconds are the clock's
    prepare(options);
    const auto feed = [&] {
        return std::make_unique<Process>(
            std::vector<std::string>{std::string(NORVANE_BIN_DIR) + "/tools/rtstub/norvane-rtstub", "--traffic-port",
                                     std::to_string(m_trafficPort), "--qnh-port", std::to_string(m_qnhPort),
                                     "--no-tcp", "--loop", "--speed", "4"},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, m_dir.path(), m_dir.path() / "rtstub.out");
    };
    startProgram();
    auto realTraffic = feed();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 90s)) << log();
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), "Traffic feed: receiving from RealTraffic\n", 60s)) << log();
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), "Weather feed: receiving from RealTraffic\n", 60s));

    const std::string traffic = "Traffic feed: nothing received on UDP port " + std::to_string(m_trafficPort);
    const std::string weather = "Weather feed: nothing received on UDP port " + std::to_string(m_qnhPort);
    ASSERT_EQ(lf_terminal(m_dir.path()).find(traffic), std::string::npos) << lf_terminal(m_dir.path());
    realTraffic->signal(SIGKILL);
    const auto killed = Clock::now();
    // Said 30 s after the last datagram (weather's at most 10 s before the
    // kill); the rest is for a loaded machine. Checked once a minute, it came
    // a minute or more after.
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), traffic, 120s));
    EXPECT_LT(Clock::now() - killed, 45s);
    ASSERT_TRUE(lf_terminalSays(m_dir.path(), weather, 120s));
    EXPECT_LT(Clock::now() - killed, 45s);
    EXPECT_TRUE(logHas(traffic)) << log();

    realTraffic = feed();
    EXPECT_TRUE(lf_terminalSays(m_dir.path(), "Traffic feed: RealTraffic sends again\n", 60s));
    EXPECT_TRUE(lf_terminalSays(m_dir.path(), "Weather feed: RealTraffic sends again\n", 60s));
    EXPECT_EQ(testsupport::countLinesWith(m_dir.path() / "norvane.out", traffic), 1);
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(30s), 0);
}

TEST_F(OperationsTest, withoutAFlightNothingStartsAfterTheSimulatorThread)
{
    prepare(WorldOptions{true, false, false});
    connectRealTraffic();
    startProgram();
    ASSERT_TRUE(waitForLog("Start of operations", 30s)) << log();
    ASSERT_TRUE(waitFor([&] { return m_sim->connectionCount() == 1; }, 10s));
    // A wait that lasts says what it waits for: said at 30 s, the rest is for a loaded machine.
    EXPECT_TRUE(lf_terminalSays(m_dir.path(),
                                "Still waiting for a flight after 30 s: the simulator is connected, but no flight runs "
                                "in it. Load a flight there (leave its start screen)\n",
                                60s));
    EXPECT_FALSE(logHas("Flight is running"));
    EXPECT_EQ(m_link->connections(), 0);

    // A close while it waits ends the program at once, nothing more started.
    const auto closing = std::chrono::steady_clock::now();
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
    const std::string text = log();
    EXPECT_NE(text.find("User closed Norvane_P3D"), std::string::npos) << text;
    for (const char* never : {"Reader connected", "main loop started", "still running", "RealTraffic connected"})
        EXPECT_EQ(text.find(never), std::string::npos) << never;
}

// The simulator reports a position in the near-zero box before it knows one.
TEST_F(OperationsTest, userPositionInTheNearZeroBoxIsWaitedOut)
{
    prepare();
    m_sim->setUserVar("PLANE LATITUDE", 0.0009);
    m_sim->setUserVar("PLANE LONGITUDE", 0.05);
    connectRealTraffic();
    startProgram();
    ASSERT_TRUE(waitForLog("Flight is running", 30s)) << log();
    std::this_thread::sleep_for(2s);  // several answers, all inside the box
    EXPECT_FALSE(logHas("User aircraft at")) << log();

    m_sim->setUserVar("PLANE LATITUDE", 0.00091);
    ASSERT_TRUE(waitForLog("User aircraft at 0.0009 0.0500", 20s)) << log();
    EXPECT_TRUE(waitForLog("Start of operations: main loop started", 40s)) << log();
}

// The user's files as Windows tools save them: the park airports list,
// aircraft.cfg and simobjects.cfg with CR CR LF (one aircraft.cfg with a CR
// alone), registry.ini in UTF-16 with its mark. The run reaches operations
// with every livery the files hold, and at its end the park airports list
// still names every airport the user wrote.
TEST_F(OperationsTest, filesSavedByWindowsToolsLoseNoLineAndNoAirport)
{
    prepare();
    const auto rewritten = [](const fs::path& file, std::string_view end) {
        std::string text;
        for (const char c : testsupport::readFile(file)) {
            if (c == '\n')
                text += end;
            else
                text += c;
        }
        testsupport::writeFile(file, text);
    };
    std::size_t sections = 0;
    const fs::path airplanes = m_dir.path() / "simulator" / "Prepar3D v5" / "SimObjects" / "Airplanes";
    for (const auto& entry : fs::recursive_directory_iterator(airplanes)) {
        if (entry.path().filename() != "aircraft.cfg")
            continue;
        const std::string text = testsupport::readFile(entry.path());
        for (std::size_t at = text.find("[fltsim."); at != std::string::npos; at = text.find("[fltsim.", at + 1))
            ++sections;
        rewritten(entry.path(), entry.path().parent_path().filename() == "Demo A321" ? "\r" : "\r\r\n");
    }
    ASSERT_GT(sections, 0u);
    rewritten(m_dir.path() / "programdata" / "Lockheed Martin" / "Prepar3D v5" / "simobjects.cfg", "\r\r\n");
    // Notepad's "Unicode": UTF-16 little-endian with its mark (the demo's files are ASCII).
    const auto inUtf16 = [](const fs::path& file) {
        std::string bytes = "\xFF\xFE";
        for (const char c : testsupport::readFile(file)) {
            if (c == '\n')
                bytes += std::string("\r\0\n\0", 4);
            else
                bytes += std::string{c, '\0'};
        }
        testsupport::writeFile(file, bytes);
    };
    inUtf16(m_dir.path() / "registry.ini");
    inUtf16(m_program / "airports" / "archive" / "stock" / "LSZH.xml");
    const fs::path parkAirports = m_program / "airports" / "my_park_airports.txt";
    testsupport::writeFile(parkAirports, "LSGG\r\r\nLSZH\r\r\n");
    // The user stands at A6: the list is written back with that stand.
    m_sim->setUserVar("PLANE LATITUDE", 47.458);
    m_sim->setUserVar("PLANE LONGITUDE", 8.562);

    connectRealTraffic();
    startProgram();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    EXPECT_TRUE(logHas(fmt::format("{} liveries in ", sections))) << log();
    EXPECT_TRUE(logHas("2 park airports read from \"my_park_airports.txt\"")) << log();
    EXPECT_FALSE(logHas("refused")) << log();
    // The park airport taken from its UTF-16 file, and the list written back
    // with the user's stand.
    EXPECT_TRUE(waitFor([&] { return testsupport::readFile(parkAirports).find("LSZH,A6") != std::string::npos; }, 60s))
        << testsupport::readFile(parkAirports) << log();
    EXPECT_FALSE(logHas("could not be loaded")) << log();
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(60s), 0);
    const std::vector<std::string> lines = testsupport::readLines(parkAirports);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LSGG"), 1) << testsupport::readFile(parkAirports);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LSZH,A6"), 1) << testsupport::readFile(parkAirports);
}

// A port another program holds: the start fails, the log names the port and
// the cause, the terminal shows the error and the exit code tells a failure.
// The settings file the line sends the user to stays as it was written.
// The terminal gets the last word, with a window or without: why the program
// ended.
// A port held elsewhere, or (fileLimit) a free one this run has no
// descriptor for: `ulimit -n` met when the traffic reader makes its socket.
enum class TakenPort { tcp, qnh, traffic, qnhWithWindow, fileLimit };

// The second lowest descriptor number the process has free: with that as its
// limit, it may open one descriptor more, and no second.
rlim_t lf_oneDescriptorLeft(pid_t pid)
{
    std::set<int> used;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::stoi(entry.path().filename().string()));
    int freeSeen = 0;
    for (int fd = 0;; ++fd)
        if (!used.contains(fd) && ++freeSeen == 2)
            return static_cast<rlim_t>(fd);
}

class PortTakenTest : public OperationsTest, public ::testing::WithParamInterface<TakenPort> {};

TEST_P(PortTakenTest, endsWithTheSystemErrorCodeAndTheLogNamesPortAndCause)
{
    const bool withWindow = GetParam() == TakenPort::qnhWithWindow;
    testsupport::XvfbServer& xvfb = testsupport::sharedXvfb();
    if (withWindow && !xvfb.running())
        GTEST_SKIP() << xvfb.why();
    const bool fileLimit = GetParam() == TakenPort::fileLimit;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The row counts the program's descriptors to leave it exactly one; the
    // sanitizers' runtime opens descriptors of its own at moments of its own.
    if (fileLimit)
        GTEST_SKIP() << "the sanitizers take descriptors of their own: the program's last one cannot be counted";
#endif
    prepare();
    const fs::path settings = m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml";
    const std::string handWritten = fmt::format("<?xml version=\"1.0\"?>\n<!-- my port, see the README -->\n"
                                                "<parameters>\n  <parameter name=\"PORT_NUMBER\" value=\"{}\"/>\n"
                                                "</parameters>\n",
                                                m_tcpPort);
    testsupport::writeFile(settings, handWritten);
    const TakenPort which = withWindow ? TakenPort::qnh : fileLimit ? TakenPort::traffic : GetParam();
    const std::uint16_t port = which == TakenPort::tcp ? m_tcpPort : which == TakenPort::qnh ? m_qnhPort : m_trafficPort;
    std::optional<PortTaken> taken;
    if (!fileLimit)
        taken.emplace(port, which != TakenPort::tcp);
    if (which != TakenPort::tcp && !fileLimit)
        connectRealTraffic();
    startProgram(withWindow ? xvfb.display() : std::string());
    if (fileLimit) {
        // While it waits for RealTraffic's link it watches the traffic port;
        // the link takes the one descriptor left, the watch's goes to the
        // weather reader, and the traffic reader's socket finds none.
        ASSERT_TRUE(lf_terminalSays(m_dir.path(), "Waiting for RealTraffic to connect to Norvane_P3D ...\n", 60s));
        ASSERT_TRUE(waitFor([&] { return udpBoundToLoopback(m_norvane->pid(), m_trafficPort).has_value(); }, 30s));
        rlimit limit{};
        ASSERT_EQ(::prlimit(m_norvane->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
        limit.rlim_cur = lf_oneDescriptorLeft(m_norvane->pid());
        ASSERT_EQ(::prlimit(m_norvane->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
        connectRealTraffic();
    }

    // A supervisor's SIGTERM while the exit runs changes nothing: the program
    // ends anyway, with its own code, and no line says that the signal closed it.
    ASSERT_TRUE(waitForLog("Exiting: SYSTEM ERROR", 90s)) << log();
    m_norvane->signal(SIGTERM);
    const std::optional<int> code = m_norvane->exitCode(90s);
    const std::string text = log();
    EXPECT_EQ(code, 1) << text;
    EXPECT_EQ(testsupport::readFile(settings), handWritten);
    EXPECT_FALSE(fs::exists(settings.string() + ".bad"));
    // The log has every line that asks for it, the error band up or not: a
    // line here would be a signal taken.
    EXPECT_EQ(text.find(" received, closing"), std::string::npos) << text;

    // One line for UDP and TCP alike: the port, the system's words for the
    // cause (no Windows number) and what to do.
    const std::string setting = which == TakenPort::tcp   ? "PORT_NUMBER in " + (m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml").string()
                                : which == TakenPort::qnh ? std::string("NORVANE_QNH_PORT")
                                                          : std::string("NORVANE_TRAFFIC_PORT");
    // The remedy fits the cause: a limit is no port another program holds.
    const std::string cause =
        fileLimit ? "Too many open files: allow more open files (ulimit -n) and start it again"
                  : "Address already in use: stop the program that holds it, or set " + setting + " to a free port";
    const std::string lineText = std::string("Error ") +
                                 (which == TakenPort::tcp ? "RealTraffic's TCP server cannot start: TCP"
                                                          : "A RealTraffic reader cannot start: UDP") +
                                 " port " + std::to_string(port) + " cannot be used: " + cause + "\n";
    EXPECT_NE(text.find(lineText), std::string::npos) << lineText << "\n--- log:\n" << text;
    EXPECT_EQ(text.find("10048"), std::string::npos) << text;
    EXPECT_NE(text.find("Exiting: SYSTEM ERROR"), std::string::npos) << text;
    EXPECT_EQ(text.find("main loop started"), std::string::npos);
    EXPECT_EQ(text.find("still running"), std::string::npos) << text;
    if (which == TakenPort::tcp)
        EXPECT_EQ(text.find("Reader connected"), std::string::npos);
    else {
        EXPECT_EQ(text.find("Error A RealTraffic reader stopped"), std::string::npos) << text;
        EXPECT_NE(text.find("has stopped with an error: "), std::string::npos) << "the log keeps it\n" << text;
    }
    // Headless, the same line reaches the terminal, once, and nothing says
    // that the feed on the port works; with a window or without, the last
    // line says why it ended.
    const fs::path output = m_dir.path() / "norvane.out";
    const std::string terminal = testsupport::readFile(output);
    EXPECT_EQ(terminal.find(" received, closing"), std::string::npos) << terminal;
    if (!withWindow) {
        EXPECT_NE(terminal.find(lineText), std::string::npos) << terminal;
        EXPECT_EQ(testsupport::countLinesWith(output, "Error "), 1) << terminal;
        EXPECT_EQ(testsupport::countLinesWith(output, "has stopped with an error"), 0) << terminal;
        EXPECT_EQ(testsupport::countLinesWith(output, "cannot be used"), 2) << "the error line and the last line\n"
                                                                            << terminal;
        if (which != TakenPort::tcp) {
            EXPECT_EQ(terminal.find(which == TakenPort::qnh ? "Weather feed: open" : "Traffic feed: open"),
                      std::string::npos)
                << terminal;
        }
    }
    // With a window the libraries' leak reports of a sanitized run may follow.
    const std::string last = "Norvane_P3D ended with exit code 1: " + lineText.substr(6);
    EXPECT_TRUE(withWindow ? terminal.find(last) != std::string::npos : terminal.ends_with(last)) << terminal;
}

INSTANTIATE_TEST_SUITE_P(Ports, PortTakenTest,
                         ::testing::Values(TakenPort::tcp, TakenPort::qnh, TakenPort::traffic, TakenPort::qnhWithWindow,
                                           TakenPort::fileLimit),
                         [](const auto& info) {
                             return std::string(info.param == TakenPort::tcp           ? "tcp"
                                                : info.param == TakenPort::qnh         ? "qnh"
                                                : info.param == TakenPort::traffic     ? "traffic"
                                                : info.param == TakenPort::fileLimit   ? "fileLimit"
                                                                                       : "qnhWithWindow");
                         });

// A user error at the start of operations, or before it, with a window: the
// window stays up with the error until the user closes it, and that close
// writes nothing to the settings file either, not even the install path the
// start had found.
enum class StartError { portNumberNoPort, otherSimulator, damagedAirportsList };

class StartErrorWindowTest : public OperationsTest, public ::testing::WithParamInterface<StartError> {};

TEST_P(StartErrorWindowTest, leavesTheSettingsAsWrittenWhenTheWindowIsClosed)
{
    testsupport::XvfbServer& xvfb = testsupport::sharedXvfb();
    if (!xvfb.running())
        GTEST_SKIP() << xvfb.why();
    const bool portNumber = GetParam() == StartError::portNumberNoPort;
    const bool airportsList = GetParam() == StartError::damagedAirportsList;
    WorldOptions world;
    if (GetParam() == StartError::otherSimulator) {
        world.simulatorName = "Lockheed Martin Prepar3D v4";
        world.simulatorMajor = 4;
    }
    prepare(world);
    if (airportsList)
        testsupport::writeFile(m_program / "input" / "airports_p3d.xml", "<airports>\n<airport>\n</airports>\n");
    const fs::path settings = m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml";
    const std::string handWritten = fmt::format("<?xml version=\"1.0\"?>\n<!-- my port, see the README -->\n"
                                                "<parameters>\n  <parameter name=\"PORT_NUMBER\" value=\"{}\"/>\n"
                                                "</parameters>\n",
                                                portNumber ? std::string("abc") : std::to_string(m_tcpPort));
    testsupport::writeFile(settings, handWritten);
    startProgram(xvfb.display());
    ASSERT_TRUE(waitForLog(portNumber     ? "Error 44: PORT_NUMBER \"abc\" is no port"
                           : airportsList ? "Error input/airports_p3d.xml not loaded: "
                                          : "Error 78: wrong P3D version",
                           90s))
        << log();
    m_norvane->signal(SIGTERM);
    EXPECT_TRUE(m_norvane->exitCode(60s).has_value()) << log();
    EXPECT_EQ(testsupport::readFile(settings), handWritten) << log();
    EXPECT_FALSE(fs::exists(settings.string() + ".bad"));
}

INSTANTIATE_TEST_SUITE_P(Errors, StartErrorWindowTest,
                         ::testing::Values(StartError::portNumberNoPort, StartError::otherSimulator,
                                           StartError::damagedAirportsList),
                         [](const auto& info) {
                             return std::string(info.param == StartError::portNumberNoPort ? "portNumberNoPort"
                                                : info.param == StartError::otherSimulator ? "otherSimulator"
                                                                                           : "damagedAirportsList");
                         });

TEST_F(OperationsTest, teleportRestartsOperationsWithoutLeaks)
{
    prepare();
    connectRealTraffic();
    startReplay(5.0);
    startProgram();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();
    ASSERT_TRUE(waitFor([&] { return anyReplayCallsign(aiCallsigns()); }, 60s)) << log();
    const int threads = threadCount(m_norvane->pid());
    const int descriptors = descriptorCount(m_norvane->pid());

    const auto teleportAt = std::chrono::steady_clock::now();
    m_sim->sendSystemEvent("PositionChanged", 0);
    ASSERT_TRUE(waitForLog("Exiting: RESTART", 10s)) << log();
    ASSERT_TRUE(waitFor([&] { return m_link->exits() == 1; }, 10s));
    // The countdown, then everything anew.
    ASSERT_TRUE(waitFor(
        [&] {
            const std::string text = log();
            const auto restart = text.find("Exiting: RESTART");
            return text.find("Start of operations: main loop started", restart) != std::string::npos;
        },
        90s))
        << log();
    EXPECT_TRUE(waitFor([&] { return m_link->connections() == 2; }, 10s));
    EXPECT_EQ(m_sim->connectionCount(), 2u);
    // Created anew: the stand-in keeps the objects of the first connection.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto objects = m_sim->aiObjects();
            return std::any_of(objects.begin(), objects.end(), [&](const simstub::SimObjectState& o) {
                return o.createdAt > teleportAt && anyReplayCallsign({o.atcId});
            });
        },
        60s))
        << log();
    // One simulator thread, one main loop, one reader per port: the same
    // threads and descriptors as before.
    // A leak stays; a descriptor or thread of the moment does not, so the
    // counts are waited for, never read once.
    EXPECT_TRUE(waitFor([&] { return threadCount(m_norvane->pid()) <= threads; }, 10s))
        << threadCount(m_norvane->pid()) << " threads, " << threads << " before";
    EXPECT_TRUE(waitFor([&] { return descriptorCount(m_norvane->pid()) <= descriptors + 1; }, 10s))
        << descriptorCount(m_norvane->pid()) << " descriptors, " << descriptors << " before";
}

// The settings file as the user has it after a run to operations and a
// close: one the program cannot open (another user's with mode 0600, as a
// start under sudo leaves it; or the program out of descriptors when the exit
// saves) is left byte for byte, never kept as .bad, and the terminal says the
// cause and what to do, and its last line names it as not saved; one written
// by hand keeps its comments and its declaration, LF, CR CR LF or UTF-16.
enum class SettingsFile { otherUser, fileLimit, commentsLf, commentsCrCrLf, commentsUtf16 };

class SettingsFileTest : public OperationsTest, public ::testing::WithParamInterface<SettingsFile> {};

TEST_P(SettingsFileTest, isLeftAsTheUserHasItWithEveryComment)
{
    const SettingsFile kind = GetParam();
    const bool unreadable = kind == SettingsFile::otherUser || kind == SettingsFile::fileLimit;
    if (kind == SettingsFile::otherUser && ::geteuid() != 0)
        GTEST_SKIP() << "giving parameters.xml to another user needs root";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (kind == SettingsFile::fileLimit)
        GTEST_SKIP() << "the sanitizers take descriptors of their own: none can be left to the program";
#endif
    prepare(WorldOptions{false});  // no TCP server: the default port would do
    const fs::path settings = m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml";
    const auto byHand = [](std::string_view encoding, std::string_view end) {
        return fmt::format("<?xml version=\"1.0\" encoding=\"{}\"?>{}<!-- my own settings -->{}<parameters>{}"
                           "  <!-- the traffic I like -->{}  <parameter name=\"MAX_LIVE\" value=\"120\"/>{}"
                           "</parameters>{}",
                           encoding, end, end, end, end, end, end);
    };
    std::string bytes = byHand("UTF-8", kind == SettingsFile::commentsCrCrLf ? "\r\r\n" : "\n");
    if (kind == SettingsFile::commentsUtf16) {
        bytes = "\xFF\xFE";
        for (const char c : byHand("UTF-16", "\r\n"))
            bytes += std::string{c, '\0'};
    }
    testsupport::writeFile(settings, bytes);
    if (kind == SettingsFile::otherUser) {
        ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
        // Root reads any file: the program runs without that power, as a user.
        startProgramWith(
            [] {
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            },
            m_dir.path() / "norvane.out");
    } else {
        startProgram();
    }
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 90s)) << log();
    // What the start learned is written once it gets through: from then on
    // the file is as the user has it.
    if (kind != SettingsFile::otherUser) {
        ASSERT_TRUE(waitForLog("\"" + settings.string() + "\" saved", 30s)) << log();
        if (kind == SettingsFile::fileLimit)
            bytes = testsupport::readFile(settings);
    }
    if (kind == SettingsFile::fileLimit) {
        // The exit's saves find no descriptor, whatever the exit closes
        // before them: none above the standard streams.
        rlimit limit{};
        ASSERT_EQ(::prlimit(m_norvane->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
        limit.rlim_cur = 3;
        ASSERT_EQ(::prlimit(m_norvane->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    }
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(60s), 0) << log();
    const std::string written = testsupport::readFile(settings);
    EXPECT_FALSE(fs::exists(settings.string() + ".bad"));
    const std::string said = lf_terminal(m_dir.path());
    if (unreadable) {
        EXPECT_EQ(written, bytes);
        const std::string line =
            settings.string() + " cannot be read (" +
            (kind == SettingsFile::otherUser ? "Permission denied: it belongs to user 65534 (nobody)"
                                             : "Too many open files") +
            "): it is left as it is and no setting is saved to it in this run; settings not read from it have their "
            "defaults; " +
            (kind == SettingsFile::otherUser ? "give it back to this user: chown root " + settings.string()
                                             : std::string("allow more open files (ulimit -n)")) +
            ", then start Norvane_P3D again\n";
        EXPECT_EQ(testsupport::countLinesWith(m_dir.path() / "norvane.out", line.substr(0, line.size() - 1)), 1)
            << line << "--- terminal:\n" << said << "--- log:\n" << log();
        const auto last = said.rfind('\n', said.size() - 2);
        const std::string lastLine = said.substr(last == std::string::npos ? 0 : last + 1);
        EXPECT_TRUE(lastLine.starts_with("Norvane_P3D ended with exit code 0: Signal SIGTERM received; not saved: "))
            << said;
        EXPECT_NE(lastLine.find(settings.string()), std::string::npos) << said;
        return;
    }
    EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << written;
    const auto mine = written.find("<!-- my own settings -->");
    const auto root = written.find("<parameters>");
    const auto traffic = written.find("<!-- the traffic I like -->");
    const auto maxLive = written.find("<parameter name=\"MAX_LIVE\" value=\"120\"");
    EXPECT_LT(mine, root) << written;
    EXPECT_LT(root, traffic) << written;
    EXPECT_LT(traffic, maxLive) << written;
    EXPECT_NE(maxLive, std::string::npos) << written;
    EXPECT_NE(written.find("<parameter name=\"PROGRAM_VERSION\""), std::string::npos) << "the run's saves too\n"
                                                                                      << written;
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileTest,
                         ::testing::Values(SettingsFile::otherUser, SettingsFile::fileLimit, SettingsFile::commentsLf,
                                           SettingsFile::commentsCrCrLf, SettingsFile::commentsUtf16),
                         [](const auto& info) {
                             switch (info.param) {
                             case SettingsFile::otherUser: return std::string("otherUser");
                             case SettingsFile::fileLimit: return std::string("fileLimit");
                             case SettingsFile::commentsLf: return std::string("commentsLf");
                             case SettingsFile::commentsCrCrLf: return std::string("commentsCrCrLf");
                             case SettingsFile::commentsUtf16: return std::string("commentsUtf16");
                             }
                             return std::string();
                         });
