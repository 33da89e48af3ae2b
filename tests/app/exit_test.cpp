/*
 * Checks how the program's exit runs. A request through gf_requestExit or tzo::gf_beginExit starts
 * one exit thread, which calls the installed ExitServices steps and sleeps through them. It then
 * posts one window message: START for a restart, FINAL_CLOSE for an end. RecordingExitServices
 * logs every step name, sleep length and post under one mutex. It can also hold sleeps until
 * release(), throw from a named step, or fire a callback on the first one-second sleep, so tests
 * can send competing requests while an exit is under way. ExitTest resets the shared exit flags,
 * sends status text into g_statuses and exit requests back into gf_beginExit, and on teardown
 * waits for runningThreads to reach zero before it uninstalls anything.
 */
#include "app/exit.hpp"
#include "exit_state_reset.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "support/test_support.hpp"
#include "traffic/live_traffic.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// Records what the exit thread did; waits return at once unless held.
struct RecordingExitServices : tzo::ExitServices {
    // Guards calls, sleepsMs, posts, holdFirstWait and onFirstSecond, which the exit thread writes
    // while the test thread reads them.
    std::mutex mutex;
    std::condition_variable released;
    // While true, each sleepFor blocks on released until release() clears it. Tests set it before
    // the exit starts, so the exit thread is parked in its first sleep while they act.
    bool holdFirstWait = false;
    std::vector<std::string> calls;
    std::vector<long> sleepsMs;
    std::vector<tzo::WindowMessage> posts;
    // Name of the step whose note() throws a runtime_error whose message is that name followed by
    // " failed".
    std::string throwIn;
    // Runs at most once, on the first sleep of exactly one second, so a test can step in after the
    // first countdown status.
    std::function<void()> onFirstSecond;
    // Atomic because mainLoopRunning() reads it from the exit thread without taking the mutex.
    std::atomic<bool> mainLoopStillRuns{false};

    // Records the step before it may throw, so count() also sees the step that failed.
    void note(const std::string& what)
    {
        {
            std::lock_guard lock(mutex);
            calls.push_back(what);
        }
        if (what == throwIn)
            throw std::runtime_error(what + " failed");
    }
    // Counts how often a step name was noted; 0 for a step that never ran.
    int count(const std::string& what)
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), what));
    }
    // Returns a copy taken under the lock, so the caller can compare it while the exit thread
    // keeps posting.
    std::vector<tzo::WindowMessage> postsNow()
    {
        std::lock_guard lock(mutex);
        return posts;
    }
    void release()
    {
        std::lock_guard lock(mutex);
        holdFirstWait = false;
        released.notify_all();
    }

    // Records every requested sleep in milliseconds and waits while holdFirstWait is set. It
    // returns at once otherwise, so an exit runs at test speed.
    void sleepFor(std::chrono::milliseconds duration) override
    {
        std::function<void()> trigger;
        {
            std::unique_lock lock(mutex);
            sleepsMs.push_back(static_cast<long>(duration.count()));
            released.wait(lock, [&] { return !holdFirstWait; });
            // std::exchange empties onFirstSecond under the lock, so later one-second sleeps,
            // including those of a newer exit, find nothing to run.
            if (duration == 1s && onFirstSecond)
                trigger = std::exchange(onFirstSecond, nullptr);
        }
        // The callback runs after the lock is dropped. It starts another exit, whose steps lock
        // this same mutex.
        if (trigger)
            trigger();
    }
    void stopReaders() override { note("stopReaders"); }
    void closeServer() override { note("closeServer"); }
    void requestThreadStops() override { note("threadStops"); }
    void removeFlightPlanFolder() override { note("flightPlanFolder"); }
    void clearBlockedCallsign() override { note("clearBlockedCallsign"); }
    void logMatchingSummary() override { note("matchingSummary"); }
    void logNoMatches() override { note("logNoMatches"); }
    void closeParkAirport() override { note("closeParkAirport"); }
    // Not noted as a call. The exit only asks for the answer, and tests set it through
    // mainLoopStillRuns.
    bool mainLoopRunning() override { return mainLoopStillRuns.load(); }
    void resetTrafficInput() override { note("resetTrafficInput"); }
    void switchScansOff() override { note("scansOff"); }
    void resetRange() override { note("resetRange"); }
    void resetOutsideState() override { note("resetOutside"); }
    void resetTraffic() override { note("resetTraffic"); }
    void resetWindow() override { note("resetWindow"); }
    // Every post reports success, so the exit never sees a failed post.
    bool postToWindow(tzo::WindowMessage message) override
    {
        std::lock_guard lock(mutex);
        posts.push_back(message);
        return true;
    }
};

// Kept global because the showStatus hook is a lambda without captures.
std::mutex g_statusMutex;
std::vector<std::string> g_statuses;

struct ExitTest : ::testing::Test {
    TempDir dir{true};
    std::shared_ptr<RecordingExitServices> services = std::make_shared<RecordingExitServices>();

    // Clears exiting, userClosed and exitReason so each test starts with no exit claimed. The
    // requestExit hook forwards to gf_beginExit, so gf_requestExit in a test reaches the exit
    // under test.
    ExitTest()
    {
        gf_openLog();
        exiting.store(false);
        userClosed.store(false);
        exitReason.store(ExitReason::NOT_YET_SET);
        {
            std::lock_guard lock(g_statusMutex);
            g_statuses.clear();
        }
        AppHooks hooks;
        hooks.showStatus = [](std::string_view text, bool) {
            std::lock_guard lock(g_statusMutex);
            g_statuses.emplace_back(text);
        };
        hooks.requestExit = [](ExitReason reason, int seconds) { tzo::gf_beginExit(reason, seconds); };
        gf_installAppHooks(hooks);
        tzo::gf_installExitServices(services);
    }
    // Releases first so a held exit thread can finish. It then waits for runningThreads to reach
    // zero, so no exit thread still uses the services or hooks it uninstalls.
    ~ExitTest() override
    {
        services->release();
        waitFor([] { return runningThreads.load() == 0; });
        tzo::gf_installExitServices(nullptr);
        gf_installAppHooks(AppHooks{});
        gf_closeLog();
        apptest::resetExitState();
    }

    // Also requires runningThreads == 0, so the step counts asserted afterwards come from a
    // finished sequence.
    bool waitForPosts(std::size_t n)
    {
        return waitFor([&] { return services->postsNow().size() >= n && runningThreads.load() == 0; });
    }
    static std::vector<std::string> statuses()
    {
        std::lock_guard lock(g_statusMutex);
        return g_statuses;
    }
};

} // namespace

// Two threads spin on go and call gf_beginExit together; exactly one may win. The held first sleep
// keeps that exit running while a further request is ignored.
TEST_F(ExitTest, twoRequestsAtOnceStartOneExitThread)
{
    // Keeps the exit in progress so the later gf_requestExit arrives during it.
    services->holdFirstWait = true;
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    auto request = [&] {
        // Busy-waits so both threads reach gf_beginExit as close together as possible.
        while (!go.load()) {
        }
        if (tzo::gf_beginExit(ExitReason::USER_CLOSED_SIM, 0))
            ++started;
    };
    std::thread a(request);
    std::thread b(request);
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(started.load(), 1);
    gf_requestExit(ExitReason::SIM_WAS_CLOSED, 0);  // also ignored while the exit runs

    services->release();
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE});
    EXPECT_EQ(services->count("stopReaders"), 1);
    EXPECT_TRUE(userClosed.load());
    EXPECT_NE(readFile("Log.txt").find("Exiting: USER CLOSED SIM"), std::string::npos);
    EXPECT_NE(readFile("Log.txt").find("User closed Norvane_P3D"), std::string::npos);

    // The program is ending: no further exit begins.
    EXPECT_TRUE(exiting.load());
    EXPECT_FALSE(tzo::gf_beginExit(ExitReason::SYSTEM_ERROR, 0));
}

// RESTART_IPP with 3 seconds gives three one-second sleeps, each after a status counting 3, 2,
// then "1 second" in the singular. It ends with a START post and a run state cleared so a new exit
// can begin.
TEST_F(ExitTest, restartCountsDownSecondBySecondAndStartsAgain)
{
    // Preset values that the restart must leave cleared, checked at the end.
    secondsCounter.store(77);
    rtError.store(true);
    liveLiveryCache.emplace(20001, "Title");
    gf_requestExit(ExitReason::RESTART_IPP, 3);
    ASSERT_TRUE(waitForPosts(1));

    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::START});
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Restarting after 3 seconds", "Restarting after 2 seconds",
                                                   "Restarting after 1 second"}));
    EXPECT_EQ(std::count(services->sleepsMs.begin(), services->sleepsMs.end(), 1000L), 3);
    EXPECT_NE(readFile("Log.txt").find("Restarting after 3 seconds"), std::string::npos);
    EXPECT_EQ(services->count("scansOff"), 0) << "reason 3 keeps the scan settings";
    EXPECT_EQ(services->count("clearBlockedCallsign"), 0) << "only when the program ends";
    EXPECT_EQ(services->count("resetTraffic"), 1);
    EXPECT_EQ(services->count("resetWindow"), 1);

    EXPECT_FALSE(exiting.load()) << "a new exit may begin";
    EXPECT_EQ(exitReason.load(), ExitReason::NOT_YET_SET);
    EXPECT_EQ(secondsCounter.load(), 0);
    EXPECT_FALSE(rtError.load());
    EXPECT_TRUE(liveLiveryCache.empty());
}

// With 0 seconds there is no countdown, only the single "Prepare for a restart ..." status.
TEST_F(ExitTest, restartWithZeroSecondsStartsAtOnce)
{
    gf_requestExit(ExitReason::RESTART, 0);
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::START});
    EXPECT_EQ(statuses(), std::vector<std::string>{"Prepare for a restart ..."});
    EXPECT_EQ(services->count("scansOff"), 1) << "reason 2 switches the scans off";
}

// The 30 passed in does not give a countdown. The first two sleeps are 300 ms and 5000 ms, and the
// end-only steps run instead of the traffic reset.
TEST_F(ExitTest, systemErrorWaitsFiveSecondsMoreAndEnds)
{
    gf_requestExit(ExitReason::SYSTEM_ERROR, 30);
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE});
    EXPECT_EQ((std::vector<long>(services->sleepsMs.begin(), services->sleepsMs.begin() + 2)),
              (std::vector<long>{300, 5000}));
    EXPECT_EQ(services->count("clearBlockedCallsign"), 1);
    EXPECT_EQ(services->count("logNoMatches"), 1);
    EXPECT_EQ(services->count("resetTraffic"), 0);
}

// Each end reason paired with its expected exit code. Only SYSTEM_ERROR adds the 5000 ms sleep.
TEST_F(ExitTest, anEndTellsByItsExitCodeWhetherSomethingFailed)
{
    struct Case {
        ExitReason reason;
        int code;
    };
    for (const Case c : {Case{ExitReason::USER_CLOSED_SIM, 0}, Case{ExitReason::SIM_WAS_CLOSED, 0},
                         Case{ExitReason::SYSTEM_ERROR, tzo::kExitSystemError},
                         Case{ExitReason::USER_ERROR, tzo::kExitUserError}}) {
        SCOPED_TRACE(gf_exitReasonText(c.reason));
        // The previous case left exiting set, which would make the next request be refused.
        apptest::resetExitState();
        {
            std::lock_guard lock(services->mutex);
            services->posts.clear();
            services->sleepsMs.clear();
        }
        gf_requestExit(c.reason, 0);
        ASSERT_TRUE(waitForPosts(1));
        EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE});
        EXPECT_EQ(tzo::gf_exitCode(), c.code);
        EXPECT_EQ(std::count(services->sleepsMs.begin(), services->sleepsMs.end(), 5000L),
                  c.reason == ExitReason::SYSTEM_ERROR ? 1 : 0);
    }
}

// A RESTART whose first step throws still runs the later steps. It is then treated as an end:
// FINAL_CLOSE, kExitSystemError, the end-only steps, and the exception text logged.
TEST_F(ExitTest, aStepThatThrowsStillEndsTheProgram)
{
    services->throwIn = "stopReaders";
    gf_requestExit(ExitReason::RESTART, 3);
    ASSERT_TRUE(waitForPosts(1));
    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE})
        << "no restart from a state not known to be clean";
    EXPECT_EQ(tzo::gf_exitCode(), tzo::kExitSystemError);
    EXPECT_EQ(services->count("closeServer"), 1) << "later steps still ran";
    EXPECT_EQ(services->count("closeParkAirport"), 1);
    for (const char* endStep : {"clearBlockedCallsign", "matchingSummary", "logNoMatches"})
        EXPECT_EQ(services->count(endStep), 1) << endStep << ": a restart given up is an end";
    const std::string log = readFile("Log.txt");
    EXPECT_NE(log.find("FinalExit"), std::string::npos);
    EXPECT_NE(log.find("stopReaders failed"), std::string::npos);
}

// stuckThread keeps runningThreads at 1 while the exit waits. After 101 sleeps of 100 ms the exit
// gives up the restart and ends. A stuck main loop also keeps its own tables, the unmatched log
// and the park airport.
TEST_F(ExitTest, threadStillRunningAfterTheWaitEndsInsteadOfRestarting)
{
    // A stuck reader leaves the main loop's tables to the exit; a main loop
    // that still runs keeps them, stand table and all.
    for (const bool mainLoopStuck : {false, true}) {
        SCOPED_TRACE(mainLoopStuck ? "the main loop" : "a reader");
        // Cleared without the lock: no exit thread is left, since the previous pass waited until
        // only stuckThread was counted.
        services->calls.clear();
        services->sleepsMs.clear();
        services->posts.clear();
        services->mainLoopStillRuns = mainLoopStuck;
        apptest::resetExitState();
        {
            // Counted in runningThreads while in scope, which is why the wait below looks for a
            // count of 1 rather than 0.
            const RunningThreadCount stuckThread;
            liveLiveryCache.emplace(20001, "Title");
            gf_requestExit(ExitReason::RESTART, 3);
            ASSERT_TRUE(waitFor([&] { return !services->postsNow().empty() && runningThreads.load() == 1; }));
        }
        EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE});
        EXPECT_EQ(std::count(services->sleepsMs.begin(), services->sleepsMs.end(), 100L), 101);
        EXPECT_EQ(tzo::gf_exitCode(), tzo::kExitSystemError) << "the restart could not be made";
        EXPECT_EQ(services->count("resetTraffic"), 0);
        EXPECT_EQ(services->count("clearBlockedCallsign"), 1) << "a restart given up is an end";
        EXPECT_EQ(services->count("matchingSummary"), 1);
        EXPECT_EQ(services->count("logNoMatches"), mainLoopStuck ? 0 : 1);
        EXPECT_EQ(liveLiveryCache.empty(), !mainLoopStuck);
        EXPECT_EQ(services->count("closeParkAirport"), mainLoopStuck ? 0 : 1);
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", "park airport not closed: the main loop still runs"),
                  mainLoopStuck ? 1 : 0);
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", "1 thread still running, ending instead of restarting"),
                  mainLoopStuck ? 2 : 1);
        // With a stuck main loop the exit left the cache filled, so it is emptied for the next
        // pass.
        liveLiveryCache.clear();
    }
}

// A close sent from inside the RESTART_IPP countdown takes over. Only the first status appears,
// each of the two exit threads stops the readers once, one FINAL_CLOSE is posted, and exiting
// stays set.
TEST_F(ExitTest, newerExitDuringTheCountdownTakesOver)
{
    services->onFirstSecond = [] { gf_requestExit(ExitReason::USER_CLOSED_SIM, 0); };
    gf_requestExit(ExitReason::RESTART_IPP, 3);
    ASSERT_TRUE(waitFor([&] { return !services->postsNow().empty() && runningThreads.load() == 0; }));
    EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE})
        << "the older thread neither restarts nor posts";
    EXPECT_EQ(statuses(), std::vector<std::string>{"Restarting after 3 seconds"});
    EXPECT_EQ(services->count("stopReaders"), 2);
    EXPECT_TRUE(exiting.load());
}

// A close or a system error while a restart's exit runs turns the restart
// into an end: every step once, the end's steps too, exit code 0 for the
// close and 1 for the error; a close once the program ends anyway is
// refused, and so is any other request.
TEST_F(ExitTest, aCloseOrASystemErrorDuringARestartsExitEndsTheProgramInstead)
{
    // Runs all six pairs. When SYSTEM_ERROR is already running, the program is ending anyway, so
    // the asker is refused and the exit code stays kExitSystemError.
    for (const ExitReason asker : {ExitReason::USER_CLOSED_SIM, ExitReason::SYSTEM_ERROR})
    for (const ExitReason running : {ExitReason::RESTART, ExitReason::RESTART_IPP, ExitReason::SYSTEM_ERROR}) {
        SCOPED_TRACE(std::string(gf_exitReasonText(running)) + " then " + gf_exitReasonText(asker));
        apptest::resetExitState();
        {
            std::lock_guard lock(services->mutex);
            services->calls.clear();
            services->posts.clear();
            services->sleepsMs.clear();
            // Makes the running exit wait in its first sleep, so the requests below arrive while
            // it runs.
            services->holdFirstWait = true;
        }
        gf_requestExit(running, 3);
        // A recorded sleep shows the exit thread has reached its held wait.
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(services->mutex);
            return !services->sleepsMs.empty();
        }));
        // SIM_WAS_CLOSED is refused in all six combinations.
        EXPECT_FALSE(tzo::gf_beginExit(ExitReason::SIM_WAS_CLOSED, 0));
        const bool restart = running != ExitReason::SYSTEM_ERROR;
        EXPECT_EQ(tzo::gf_beginExit(asker, 0), restart);
        EXPECT_FALSE(tzo::gf_beginExit(asker, 0)) << "a second request adds nothing";
        EXPECT_FALSE(tzo::gf_beginExit(ExitReason::USER_CLOSED_SIM, 0)) << "the first end stays";
        services->release();
        ASSERT_TRUE(waitForPosts(1));
        EXPECT_EQ(services->postsNow(), std::vector<tzo::WindowMessage>{tzo::WindowMessage::FINAL_CLOSE});
        const bool closed = restart && asker == ExitReason::USER_CLOSED_SIM;
        EXPECT_EQ(tzo::gf_exitCode(), closed ? 0 : tzo::kExitSystemError);
        EXPECT_EQ(services->count("stopReaders"), 1);
        EXPECT_EQ(services->count("resetTraffic"), 0);
        for (const char* endStep : {"clearBlockedCallsign", "matchingSummary", "logNoMatches"})
            EXPECT_EQ(services->count(endStep), 1) << endStep;
        EXPECT_EQ(userClosed.load(), closed);
        EXPECT_TRUE(exiting.load());
        EXPECT_FALSE(tzo::gf_beginExit(ExitReason::USER_CLOSED_SIM, 0)) << "the program is ending";
    }
    // Two lines each, one per restart reason: a request is accepted only while a restart runs.
    EXPECT_EQ(testsupport::countLinesWith("Log.txt", "User closed Norvane_P3D"), 2);
    EXPECT_EQ(testsupport::countLinesWith("Log.txt", "System error during the restart, ending instead of restarting"), 2);
}
