#include "simconnect/sim_queues.hpp"

#include "foundation/app_hooks.hpp"
#include "simconnect/connection.hpp"
#include "simconnect/sim_hooks.hpp"

#include <fmt/format.h>

#include <chrono>

namespace {

// A stall of the simulator, said once in the status line when it has lasted
// kSimNoTakeLimit: it took nothing of what was sent, or sent nothing at all
// (a simulator stopped outright sends no frame, so nothing is sent to it and
// nothing waits: only its silence shows). The connection thread's (and a
// reset's, after it stopped).
enum class Stall { none, untaken, silent };
std::atomic<Stall> g_stall{Stall::none};
// The stall's line in the band, held there while it lasts.
constexpr std::string_view kStallKey = "stall";
std::chrono::steady_clock::time_point g_stallSince{};
// When the simulator's last message came, in steady-clock ticks; 0 before the
// first of the connection (a link that never answered is the search's to say).
std::atomic<std::chrono::steady_clock::rep> g_heardAt{0};
// Whether the window and the counts were told that the simulator is silent.
std::atomic<bool> g_silentShown{false};

void lf_showSilent(bool silent)
{
    if (g_silentShown.exchange(silent) == silent)
        return;
    if (const SimLayerHooks hooks = gf_simLayerHooks(); hooks.simulatorSilent)
        hooks.simulatorSilent(silent);
}

} // namespace

void lf_noteSimulatorHeard()
{
    g_heardAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void lf_resetSimulatorWatch()
{
    g_heardAt.store(0);
    g_stall.store(Stall::none);
    gf_endLasting(LastingLine::simulatorWait, kStallKey);
    lf_showSilent(false);
}

void lf_watchSimulator(SimConnectHandle handle)
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto untaken = tzo::gf_simConnectUntakenFor(handle).value_or(Clock::duration::zero());
    const Clock::rep heard = g_heardAt.load();
    const auto silentFor = heard == 0 ? Clock::duration::zero() : now - Clock::time_point(Clock::duration(heard));
    const bool silent = silentFor >= kSimNoTakeLimit;
    const bool stalled = silent || untaken >= kSimNoTakeLimit;
    const Stall stall = g_stall.load();
    if (stall == Stall::none && stalled) {
        // One line for the stall, whichever kind shows first.
        g_stall.store(silent ? Stall::silent : Stall::untaken);
        g_stallSince = now - (silent ? silentFor : untaken);
        // It holds the program up while it lasts: the band keeps it until the
        // simulator is back.
        if (silent)
            gf_sayLasting(LastingLine::simulatorWait, kStallKey,
                          fmt::format("The simulator has sent {} nothing for {} s, no frame and no answer: is it "
                                      "paused in a dialog, loading, or hung?",
                                      "Norvane_P3D", kSimNoTakeLimit.count()));
        else
            gf_sayLasting(LastingLine::simulatorWait, kStallKey,
                          fmt::format("The simulator has taken nothing of what {} sent for {} s: is it paused in a "
                                      "dialog, loading, or hung? What it was sent waits for it",
                                      "Norvane_P3D", kSimNoTakeLimit.count()));
    } else if (stall != Stall::none && !stalled) {
        g_stall.store(Stall::none);
        gf_endLasting(LastingLine::simulatorWait, kStallKey);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - g_stallSince).count();
        if (stall == Stall::silent)
            gf_showStatus(fmt::format("The simulator sends to {} again, after {} s", "Norvane_P3D", seconds), true);
        else
            gf_showStatus(fmt::format("The simulator takes what {} sends again, after {} s", "Norvane_P3D", seconds),
                          true);
    }
    // The counts it gave are as it last answered while it is silent, whatever
    // the line said.
    lf_showSilent(silent);
}
