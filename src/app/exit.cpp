#include "app/exit.hpp"

#include "app/main_window.hpp"
#include "app/program_exit_services.hpp"
#include "foundation/text_file.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/version.hpp"
#include "traffic/live_traffic.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tzo {

namespace {

using namespace std::chrono_literals;

constexpr int kWaitSteps = 101;

// Orders the claim of an exit against an older exit thread's last decision
// (restart or not): a claim is either wholly before that decision, and then
// seen by it, or wholly after the message was posted.
std::mutex g_exitMutex;
// Guarded by g_exitMutex: a restart's exit runs and has not yet decided
// between restarting and ending; the close or the system error asked for
// meanwhile, which turns it into an end (NOT_YET_SET: none).
bool g_restartUndecided = false;
ExitReason g_endWanted = ExitReason::NOT_YET_SET;

// How long an ending exit waits for the window thread to take the final
// close: one that does not (its display frozen) is left, the program ends.
constexpr auto kWindowAnswerWait = 3s;
std::mutex g_endMutex;
std::function<void(int, EndWithoutWindow)> g_endWithoutWindow;
std::condition_variable g_finalCloseChanged;
enum class FinalCloseBy { nobody, window, exit };
FinalCloseBy g_finalCloseBy = FinalCloseBy::nobody;  // guarded by g_endMutex

std::atomic<int> g_exitCode{0};

std::mutex g_servicesMutex;
std::shared_ptr<ExitServices> g_services;

std::shared_ptr<ExitServices> lf_services()
{
    std::lock_guard lock(g_servicesMutex);
    if (!g_services)
        g_services = std::make_shared<ProgramExitServices>();
    return g_services;
}

bool lf_isRestart(ExitReason reason)
{
    return reason == ExitReason::RESTART || reason == ExitReason::RESTART_IPP;
}

// Scripts and service managers see a failure only in the exit code.
int lf_endingCode(ExitReason reason, bool failed)
{
    if (reason == ExitReason::USER_ERROR)
        return kExitUserError;
    if (failed || reason == ExitReason::SYSTEM_ERROR || lf_isRestart(reason))
        return kExitSystemError;
    return 0;
}

// Runs one step of the exit; whatever it throws is reported and the exit goes
// on, so the program never hangs with `exiting` stuck.
template <typename Step>
void lf_step(bool& failed, Step&& step)
{
    try {
        step();
    } catch (...) {
        failed = true;
        gf_logException("FinalExit");
    }
}

void lf_resetShellState()
{
    secondTick.store(false);
    rtError.store(false);
    userClosed.store(false);
    renewalPending.store(false);
    secondsCounter.store(0);
    blockCallsignPending.store(false);
    navLightsPending.store(false);
    limitLiveCountPending.store(false);
    updateRangePending.store(false);
    flightRunning.store(false);
    userOnGround.store(false);
    userAircraft = {};
}

void lf_exitHere(const char* cause, int seconds, std::uint64_t generation);

} // namespace

void ExitServices::sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void gf_installExitServices(std::shared_ptr<ExitServices> services)
{
    std::lock_guard lock(g_servicesMutex);
    g_services = std::move(services);
}

void gf_installExitHook()
{
    AppHooks hooks = gf_appHooks();
    hooks.requestExit = [](ExitReason reason, int seconds) { gf_beginExit(reason, seconds); };
    gf_installAppHooks(hooks);
}

bool gf_beginExit(ExitReason reason, int seconds, const std::function<void()>& claimed)
{
    std::uint64_t generation = 0;
    bool claimedOnce = false;  // an end asked for during a restart's exit
    {
        std::lock_guard lock(g_exitMutex);
        bool idle = false;
        if (!exiting.compare_exchange_strong(idle, true)) {
            // A close ends the program whatever it does, and so does a system
            // error: a restart under way becomes an end. Any other exit ends
            // it anyway.
            const bool ends = reason == ExitReason::USER_CLOSED_SIM || reason == ExitReason::SYSTEM_ERROR;
            if (!ends || !g_restartUndecided || g_endWanted != ExitReason::NOT_YET_SET)
                return false;
            g_endWanted = reason;
            claimedOnce = true;
        } else {
            exitReason.store(reason);
            g_restartUndecided = lf_isRestart(reason);
            g_endWanted = ExitReason::NOT_YET_SET;
            generation = runGeneration.fetch_add(1) + 1;
        }
    }
    if (claimed)
        claimed();
    if (claimedOnce)
        return true;
    try {
        std::thread(FinalExit, seconds, generation).detach();
    } catch (const std::exception& e) {
        // No thread for the exit (a process limit, no memory for its stack):
        // its steps run here, on the thread that asked, and end the program.
        lf_exitHere(e.what(), seconds, generation);
    }
    return true;
}

bool lf_restartCountdown(ExitServices& services, int seconds, std::uint64_t generation)
{
    if (seconds < 1)
        return true;
    gf_logLine(fmt::format("Restarting after {} seconds\n", seconds));
    for (int i = 0; i < seconds; ++i) {
        if (exiting.load() || userClosed.load() || runGeneration.load() != generation)
            return false;
        const int left = seconds - i;
        gf_showStatus(fmt::format("Restarting after {} second{}", left, left == 1 ? "" : "s"), false);
        services.sleepFor(1s);
    }
    return true;
}

namespace {

// The end a close or a system error asked for during this restart's exit
// (NOT_YET_SET: none). Once the exit has decided to end the program, a later
// request would change nothing: it is refused.
ExitReason lf_endWanted(bool endDecided)
{
    std::lock_guard lock(g_exitMutex);
    if (endDecided)
        g_restartUndecided = false;
    return g_endWanted;
}

// Lets a new exit begin (it ends the countdown), unless an end came first.
bool lf_releaseForCountdown()
{
    std::lock_guard lock(g_exitMutex);
    g_restartUndecided = false;
    if (g_endWanted != ExitReason::NOT_YET_SET)
        return false;
    exiting.store(false);
    return true;
}

// After the final close was posted: a window thread that does not take it
// (blocked on a frozen display) is left, and the program ends here.
void lf_awaitFinalClose(int code)
{
    // An exit that ran on the window thread itself is taken after it returns.
    if (const ui::Window* window = mainWindowObject.mainWindow.load(); window && window->isWindowThread())
        return;
    std::function<void(int, EndWithoutWindow)> end;
    {
        std::unique_lock lock(g_endMutex);
        if (!g_endWithoutWindow)
            return;
        if (g_finalCloseChanged.wait_for(lock, kWindowAnswerWait,
                                         [] { return g_finalCloseBy == FinalCloseBy::window; }))
            return;
        g_finalCloseBy = FinalCloseBy::exit;
        end = g_endWithoutWindow;
    }
    end(code, EndWithoutWindow::windowSilent);
}

// The exit could not come to the final close (no memory for its services or
// for the window's message): the program ends here, never left without one.
void lf_endAfterFailedExit()
{
    std::function<void(int, EndWithoutWindow)> end;
    {
        std::lock_guard lock(g_endMutex);
        if (!g_endWithoutWindow || g_finalCloseBy == FinalCloseBy::window)
            return;
        g_finalCloseBy = FinalCloseBy::exit;
        end = g_endWithoutWindow;
    }
    end(kExitSystemError, EndWithoutWindow::exitFailed);
}

// here: on the thread that asked for the exit, none could be started for it.
void lf_finalExit(ExitServices* services, int seconds, std::uint64_t generation, bool here)
{
    ExitReason reason = exitReason.load();
    // Without a thread of its own the exit cannot restart: a new start needs
    // threads as well.
    const bool restartWanted = lf_isRestart(reason) && !here;
    // The counts of this thread: the exit's own, and the asker's when it runs here.
    const int ownCounts = std::max(1, t_countsHeld);
    bool failed = false;
    bool endSaid = false;
    const auto endedBy = [&](ExitReason wanted) {
        if (std::exchange(endSaid, true))
            return;
        reason = wanted;
        exitReason.store(reason);
        lf_step(failed, [&] {
            if (wanted == ExitReason::USER_CLOSED_SIM) {
                gf_logLine(fmt::format("User closed {}", kProgramName));
                userClosed.store(true);
            } else {
                gf_logLineMarked("System error during the restart, ending instead of restarting");
            }
        });
    };

    lf_step(failed, [&] {
        gf_logLine(fmt::format("Exiting: {}", gf_exitReasonText(reason)));
        if (reason == ExitReason::RESTART)
            gf_showStatus("Prepare for a restart ...", true);
    });
    lf_step(failed, [&] { services->sleepFor(300ms); });
    lf_step(failed, [&] { services->stopReaders(); });
    lf_step(failed, [&] { services->closeServer(); });
    if (reason == ExitReason::SYSTEM_ERROR)
        lf_step(failed, [&] { services->sleepFor(5s); });
    if (reason == ExitReason::USER_CLOSED_SIM)
        endedBy(reason);
    else if (const ExitReason wanted = lf_endWanted(false); wanted != ExitReason::NOT_YET_SET)
        endedBy(wanted);
    lf_step(failed, [&] { services->requestThreadStops(); });
    lf_step(failed, [&] { services->removeFlightPlanFolder(); });

    lf_step(failed, [&] {
        for (int i = 0; i < kWaitSteps && runningThreads.load() > ownCounts; ++i)
            services->sleepFor(100ms);
    });
    const int othersRunning = runningThreads.load() - ownCounts;
    // The traffic tables and the stand table belong to the main loop: they
    // are touched once it has ended, whatever other threads still do, and
    // never while it may still be running. Closing saves the stand table.
    const bool mainLoopEnded = !services->mainLoopRunning();
    if (mainLoopEnded) {
        lf_step(failed, [&] { liveLiveryCache.clear(); });
        lf_step(failed, [&] { services->closeParkAirport(); });
    } else {
        lf_step(failed, [&] { gf_logLineMarked("park airport not closed: the main loop still runs"); });
    }

    // A restart needs a quiet process: an old start-up thread or main loop
    // that goes on beside a new start would start operations twice. And after
    // a failed step the state is not known to be clean.
    bool restart = restartWanted && !endSaid;
    if (restart && othersRunning > 0) {
        restart = false;
        lf_step(failed, [&] {
            gf_logLineMarked(fmt::format("{} thread{} still running, ending instead of restarting", othersRunning,
                                         othersRunning == 1 ? "" : "s"));
        });
    } else if (restart && failed) {
        restart = false;
        lf_step(failed, [&] { gf_logLineMarked("Exit step failed, ending instead of restarting"); });
    }

    if (restart && lf_endWanted(false) != ExitReason::NOT_YET_SET)
        restart = false;
    if (!restart)
        if (const ExitReason wanted = lf_endWanted(true); wanted != ExitReason::NOT_YET_SET)
            endedBy(wanted);

    bool countdownDone = true;
    if (restart) {
        lf_step(failed, [&] {
            gf_clearError();
            gf_clearStatus();
            services->resetTrafficInput();
        });
        if (reason == ExitReason::RESTART)
            lf_step(failed, [&] { services->switchScansOff(); });
        lf_step(failed, [&] {
            lf_resetShellState();
            services->resetRange();
            services->resetOutsideState();
        });
        lf_step(failed, [&] { services->resetTraffic(); });
        lf_step(failed, [&] { services->resetWindow(); });
        exitReason.store(ExitReason::NOT_YET_SET);
        if (failed) {
            restart = false;
            lf_step(failed, [&] { gf_logLineMarked("Restart reset failed, ending instead of restarting"); });
        } else if (!lf_releaseForCountdown()) {
            restart = false;
        } else {
            lf_step(failed, [&] { countdownDone = lf_restartCountdown(*services, seconds, generation); });
        }
        if (!restart)
            if (const ExitReason wanted = lf_endWanted(true); wanted != ExitReason::NOT_YET_SET)
                endedBy(wanted);
    }
    // What an end saves and reports runs on every way to an end, a restart
    // given up included, and only here, after the wait: it reads what the
    // main loop writes. The main loop's own tables only once it has ended.
    if (!restart) {
        lf_step(failed, [&] { services->clearBlockedCallsign(); });
        lf_step(failed, [&] { services->logMatchingSummary(); });
        if (mainLoopEnded) {
            lf_step(failed, [&] { services->logNoMatches(); });
            lf_step(failed, [&] { ghostTexts.clear(); });
        }
    }

    gf_flushLog();
    int code = 0;
    {
        std::lock_guard lock(g_exitMutex);
        if (runGeneration.load() != generation)
            return;  // a newer exit has begun: it owns `exiting` and the last word
        if (restart && countdownDone && !failed) {
            if (!services->postToWindow(WindowMessage::START))
                gf_logLineMarked("No main window to restart in");
            return;
        }
        // The program ends: `exiting` stays set, so nothing starts another exit
        // while the window closes.
        exiting.store(true);
        code = lf_endingCode(reason, failed);
        g_exitCode.store(code);
        if (!services->postToWindow(WindowMessage::FINAL_CLOSE)) {
            gf_logLineMarked("No main window to close");
            return;
        }
    }
    lf_awaitFinalClose(code);
}

void lf_runFinalExit(int seconds, std::uint64_t generation, bool here)
{
    const RunningThreadCount counted;
    try {
        const std::shared_ptr<ExitServices> services = lf_services();
        lf_finalExit(services.get(), seconds, generation, here);
        return;
    } catch (...) {
        // Only the window message itself (or no memory for the services) can
        // get here.
        gf_logException("FinalExit");
    }
    lf_endAfterFailedExit();
}

void lf_exitHere(const char* cause, int seconds, std::uint64_t generation)
{
    try {
        gf_logProgressLine(fmt::format("The exit cannot start its thread ({}): it runs on this one, and {} ends",
                                       cause, kProgramName));
    } catch (...) {
        // No memory for the line: the exit itself matters more.
    }
    lf_runFinalExit(seconds, generation, true);
}

} // namespace

int gf_exitCode()
{
    return g_exitCode.load();
}

void FinalExit(int seconds, std::uint64_t generation)
{
    lf_runFinalExit(seconds, generation, false);
}

void gf_installEndWithoutWindow(std::function<void(int code, EndWithoutWindow why)> end)
{
    std::lock_guard lock(g_endMutex);
    g_endWithoutWindow = std::move(end);
}

bool gf_takeFinalClose()
{
    std::lock_guard lock(g_endMutex);
    if (g_finalCloseBy == FinalCloseBy::exit)
        return false;
    g_finalCloseBy = FinalCloseBy::window;
    g_finalCloseChanged.notify_all();
    return true;
}

void gf_resetFinalCloseForTests()
{
    std::lock_guard lock(g_endMutex);
    g_finalCloseBy = FinalCloseBy::nobody;
    g_endWithoutWindow = nullptr;
}

} // namespace tzo
