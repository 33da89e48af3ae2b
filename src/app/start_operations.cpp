#include "app/start_operations.hpp"

#include "app/main_loop.hpp"
#include "app/main_window.hpp"
#include "app/status_line.hpp"
#include "app/traffic_range.hpp"
#include "foundation/app_hooks.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/run_state.hpp"
#include "foundation/thread_start.hpp"
#include "foundation/settings.hpp"
#include "foundation/time.hpp"
#include "parking/static_parking_services.hpp"
#include "realtraffic/link_state.hpp"
#include "realtraffic/readers.hpp"
#include "realtraffic/rt_messages.hpp"
#include "realtraffic/rt_server.hpp"
#include "realtraffic/traffic_queue.hpp"
#include "simconnect/sim_client.hpp"
#include "simconnect/sim_ids.hpp"
#include "simconnect/sim_queues.hpp"
#include "simconnect/sim_user_aircraft.hpp"
#include "simconnect/simconnect.hpp"
#include "traffic/live_traffic.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

std::atomic<std::int32_t> simulatorMajorVersion{5};

namespace tzo {

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitStep = 100ms;
// Step 22: at most 150 waits of 100 ms for the first traffic line.
constexpr int kTrafficWaits = 150;
constexpr auto kBindWaitStep = 10ms;

// The run this start of operations belongs to: an exit (and perhaps a new
// start) since then makes it stale.
std::uint64_t g_startedUnder = 0;

bool lf_exitBegun()
{
    return exiting.load() || userClosed.load() || runGeneration.load() != g_startedUnder;
}

// Sleeps in steps of 100 ms; false as soon as an exit has begun, so that a
// close during start-up ends the program promptly.
bool lf_sleepUnlessExit(std::chrono::milliseconds duration)
{
    for (auto slept = 0ms; slept < duration; slept += kWaitStep) {
        if (lf_exitBegun())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kWaitStep, duration - slept));
    }
    return !lf_exitBegun();
}

void lf_repaintWindow()
{
    gf_invalidateMainWindow(ui::Rect{0, 0, kMainWindowWidth, kMainWindowHeight});
}

std::uint16_t lf_portFromEnvironment(const char* name, std::uint16_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    const std::string_view view(text);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value == 0 || value > 65535) {
        gf_logLineMarked(fmt::format("{}={} is no port, {} used", name, view, fallback));
        return fallback;
    }
    return static_cast<std::uint16_t>(value);
}

constexpr const char* kQnhPortVariable = "NORVANE_QNH_PORT";
constexpr const char* kTrafficPortVariable = "NORVANE_TRAFFIC_PORT";

// The one line for a port that cannot be used, UDP or TCP: the port, the
// system's words for why, and what to do about that cause: a limit on open
// files is no port another program holds.
std::string lf_portInUseText(std::string_view protocol, std::string_view port, std::string_view cause,
                             std::string_view setting)
{
    const auto is = [cause](int error) { return cause == std::generic_category().message(error); };
    std::string remedy;
    if (is(EMFILE) || is(ENFILE))
        remedy = "allow more open files (ulimit -n) and start it again";
    else if (is(EACCES) || is(EPERM))
        remedy = fmt::format("this user may not use it: set {} to a port above 1023", setting);
    else if (cause.empty() || is(EADDRINUSE))
        remedy = fmt::format("stop the program that holds it, or set {} to a free port", setting);
    else
        remedy = fmt::format("set {} to another port", setting);
    return fmt::format("{} port {} cannot be used{}{}: {}", protocol, port, cause.empty() ? "" : ": ", cause,
                       remedy);
}

std::string lf_readerErrorText()
{
    const auto failure = gf_firstReaderFailure();
    // Said as the TCP server's: the error line's own "Error" needs no second.
    // Without the system's words the port is not to blame.
    if (!failure || failure->cause.empty())
        return "A RealTraffic reader stopped: Log.txt says why";
    return "A RealTraffic reader cannot start: " + lf_portInUseText("UDP", std::to_string(failure->port), failure->cause,
                                               failure->traffic ? kTrafficPortVariable : kQnhPortVariable);
}

// Starts a detached reader thread, counted before it exists. False (nothing
// started) when an exit has begun.
bool lf_startReader(std::string_view name, void (*body)(std::uint16_t), std::uint16_t port)
{
    if (lf_exitBegun())
        return false;
    try {
        gf_startThread<std::thread>(name, gf_countThreadToStart([body, port] { body(port); })).detach();
    } catch (...) {
        gf_uncountThreadToStart();
        throw;
    }
    return true;
}

// The readers bind on their own threads: the test for a reader that could
// not start looks once both have bound or one has failed. Each reader thread
// ends in one or the other, at once, so the wait has no deadline: the
// settings are written only once both are bound. False when an exit began
// meanwhile.
bool lf_waitForReadersBound()
{
    while (!rtError.load() && (qnhReader.boundPort() == 0 || trafficReader.boundPort() == 0)) {
        if (!lf_sleepUnlessExit(kBindWaitStep))
            return false;
    }
    return true;
}

void lf_reserveContainers()
{
    gf_reserveSimContainers();  // clears simErrorFlag too
    liveAircraft.reserve(512);
    ghostTexts.reserve(64);
}

// Steps 1 to 24; false where it ended early.
bool lf_operations()
{
    if (auto* window = currentWindow.load())
        window->setTopmost(ALWAYS_ON_TOP.value());
    simulatorMajorVersion.store(P3D_VERSION.value());
    lf_reserveContainers();

    realTrafficConnected.store(false);
    mainWindowObject.simConnected.store(false);
    lf_repaintWindow();

    if (lf_exitBegun())
        return false;
    gf_startSimClient();
    if (!lf_requestAircraftOnGround())
        return false;

    gf_readMyParkAirports(false);
    gf_enableControl(RE_READ);
    gf_flushLog();

    try {
        gf_startRealTrafficServer();
    } catch (const UserErrorException&) {
        throw; // a setting to mend: it names the value itself
    } catch (const ServerBindError& e) {
        // A system error with or without a window, as a busy UDP port is.
        gf_showError("RealTraffic's TCP server cannot start: " +
                     lf_portInUseText("TCP", e.port(), e.cause(),
                                      fmt::format("{} in {}", PORT_NUMBER.name(), g_parametersPath)));
        closeServer();
        gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
        return false;
    } catch (const std::exception& e) {
        // Not every set-up step names the port; the user needs it to mend the setting.
        throw std::runtime_error(
            fmt::format("RealTraffic's TCP server cannot start on port {}: {}", PORT_NUMBER.value(), e.what()));
    }
    lf_repaintWindow();
    if (AUTO_RANGE.value()) {
        gf_updateTrafficRange();
        gf_disableControl(LATERAL_RANGE);
    }
    if (lf_exitBegun())
        return false;

    mainWindowObject.operationsNotStarted.store(false);
    lf_repaintWindow();
    gf_flushLog();

    if (AEROWINX.value()) {
        rtConnected.store(false);
    } else {
        gf_connectRealTraffic(kVersionReplyTimeout, gf_trafficReaderPort());
        if (rtConnected.load())
            gf_sendTimeToRealTraffic(simTimeUnix.load());
    }
    if (lf_exitBegun())
        return false;

    // The main loop opens the intake once it runs.
    trafficQueue.setIntakeOpen(false);
    if (!lf_startReader("The QNH reader", gf_qnhReaderThread, gf_qnhReaderPort()))
        return false;
    if (!lf_sleepUnlessExit(2s))
        return false;
    if (!lf_startReader("The traffic reader", gf_trafficReaderThread, gf_trafficReaderPort()))
        return false;
    gf_sendPositionToRealTraffic(userAircraft);

    if (!lf_waitForReadersBound())
        return false;
    if (rtError.load()) {
        // A reader could not bind. The exit ends what runs; nothing more is
        // started, least of all a main loop that no exit would stop.
        // A system error with or without a window, as a busy TCP port is.
        gf_showError(lf_readerErrorText());
        gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
        return false;
    }

    int waits = 0;
    while (trafficReader.timestamp() == 0.0 && waits < kTrafficWaits) {
        if (!lf_sleepUnlessExit(kWaitStep))
            return false;
        ++waits;
    }
    if (trafficReader.timestamp() == 0.0)
        gf_logLine("No traffic in this region?");

    nowDayHour.store(gf_currentDayHour().toU64());
    gf_staticParking(true);
    gf_flushLog();

    if (lf_exitBegun())
        return false;
    gf_logLine("Start of operations: main loop started");
    if (!gf_startMainLoop())
        return false;
    // The start got through: the TCP server and both readers are bound, the
    // simulator answered on its pipe. Only now is what it held written.
    gf_releaseSettingsSaves();
    return true;
}

} // namespace

bool gf_inNearZeroBox(double latitude, double longitude)
{
    return latitude >= 0.0 && latitude <= 0.0009 && longitude >= 0.0 && longitude <= 0.05;
}

std::uint16_t gf_qnhReaderPort()
{
    return lf_portFromEnvironment(kQnhPortVariable, kQnhPort);
}

std::uint16_t gf_trafficReaderPort()
{
    return lf_portFromEnvironment(kTrafficPortVariable, kTrafficPort);
}

namespace {

// A wait on the simulator that lasts this long is said once, with what it
// waits for and what to check.
constexpr auto kLongWaitSaidAfter = 30s;

class LongWait {
public:
    explicit LongWait(std::string text) : m_text([text = std::move(text)] { return text; }) {}
    // text() is the line as it is when it is said.
    explicit LongWait(std::function<std::string()> text) : m_text(std::move(text)) {}
    // counting: the wait is this one's (else its clock starts again).
    void tick(bool counting = true)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!counting) {
            m_since = now;
            return;
        }
        if (!m_said && now - m_since >= kLongWaitSaidAfter) {
            m_said = true;
            gf_showStatus(m_text(), true);
        }
    }

private:
    std::function<std::string()> m_text;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    bool m_said = false;
};

// What the start still waits for of the user's aircraft, as the wait's line
// names it; the title and the model once they are asked.
std::string lf_userAircraftWaitText(bool titleAndModelAsked)
{
    std::vector<std::string> missing;
    if (gf_inNearZeroBox(userAircraft.latitude, userAircraft.longitude))
        missing.emplace_back("a position of it (0,0 is none)");
    if (!userOnGroundKnown.load())
        missing.emplace_back("whether it is on the ground");
    if (titleAndModelAsked && !gf_startRequestAnswered(REQUEST_USER_TITLE))
        missing.emplace_back("its title");
    if (titleAndModelAsked && !gf_startRequestAnswered(REQUEST_USER_MODEL))
        missing.emplace_back("its model");
    return fmt::format("Still waiting for the user's aircraft after 30 s: the flight runs, but the simulator has not "
                       "sent {} yet. Check that the flight has loaded in the simulator",
                       fmt::join(missing, ", "));
}

} // namespace

bool lf_requestAircraftOnGround()
{
    // Until the simulator is connected its own wait is said by the connection thread.
    LongWait flight("Still waiting for a flight after 30 s: the simulator is connected, but no flight runs in it. "
                    "Load a flight there (leave its start screen)");
    while (!flightRunning.load()) {
        flight.tick(mainWindowObject.simConnected.load());
        if (!lf_sleepUnlessExit(kWaitStep))
            return false;
    }
    gf_logLine("Flight is running");

    // The start waits for the answers it needs: a request refused for any
    // cause (no room, a failed call, the simulator's exception) is asked
    // again; the user is taken as nowhere, and neither on the ground nor in
    // the air, until the simulator has said.
    bool titleAndModelAsked = false;
    LongWait answers([&] { return lf_userAircraftWaitText(titleAndModelAsked); });
    while (!userOnGroundKnown.load() || gf_inNearZeroBox(userAircraft.latitude, userAircraft.longitude)) {
        answers.tick();
        gf_askStartRequest(REQUEST_USER_ON_GROUND);
        userAircraft = gf_requestUserAircraftState();
        if (!lf_sleepUnlessExit(500ms))
            return false;
    }
    titleAndModelAsked = true;
    while (gf_inNearZeroBox(userAircraft.latitude, userAircraft.longitude) ||
           !gf_startRequestAnswered(REQUEST_USER_TITLE) || !gf_startRequestAnswered(REQUEST_USER_MODEL)) {
        answers.tick();
        gf_requestUserTitleAndModel();
        if (gf_inNearZeroBox(userAircraft.latitude, userAircraft.longitude))
            userAircraft = gf_requestUserAircraftState();
        if (!lf_sleepUnlessExit(200ms))
            return false;
    }
    gf_logLine(fmt::format("User aircraft at {:.4f} {:.4f}, {}", userAircraft.latitude, userAircraft.longitude,
                           userOnGround.load() ? "on the ground" : "in the air"));
    return !userClosed.load();
}

void lf_startOperations()
{
    g_startedUnder = runGeneration.load();
    gf_logLine("Start of operations");
    try {
        lf_operations();
    } catch (const UserErrorException& e) {
        // A setting to mend (PORT_NUMBER): the user's error, shown as such.
        // The settings held are dropped here: a window waits with the error,
        // and its close ends the program with 0. A system error's exit ends
        // it with 1, and the end drops them (gf_endSettingsHold) then.
        closeServer();
        gf_dropHeldSettingsSaves();
        gf_showError(e.what());
        lf_repaintWindow();
        gf_nothingLeftToDo();
    } catch (const std::exception& e) {
        gf_showStatus(e.what(), true);
        closeServer();
        lf_repaintWindow();
        gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
    }
    gf_flushLog();
}

} // namespace tzo
