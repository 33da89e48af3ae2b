/*
 * Turns clicks and Enter presses in the main window into setting changes. Each field's text is
 * read back from the window, parsed, stored and saved, echoed to the field and reported on the
 * status line. Check boxes and buttons arrive through lf_onCommand, which toggles the box and runs
 * its follow-up. Edit fields reach their commit functions through the handlers
 * gf_installCommandHandlers registers, each run inside a UserSettingChange. Work on traffic and
 * parking is only requested by setting atomic pending flags, and the version check runs on a
 * detached thread whose count gf_updateCheckRunning reports.
 */
#include "app/commands.hpp"

#include "airports/airport_services.hpp"
#include "app/main_window.hpp"
#include "app/controls.hpp"
#include "app/start_up.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"
#include "foundation/thread_start.hpp"
#include "foundation/version.hpp"
#include "parking/static_parking_services.hpp"
#include "simconnect/sim_queues.hpp"
#include "traffic/live_traffic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

using namespace tzo;

// Written by lf_autoRange when the automatic range is switched on and read back when it is
// switched off; until the first switch-on it holds 0, and that is the value a switch-off restores.
std::atomic<std::int32_t> manualRange{0};

namespace {

// Byte limits for what lf_fieldText returns: 511 for ordinary fields, 2047 for the install path.
constexpr std::size_t kFieldTextLimit = 511;
constexpr std::size_t kInstallPathLimit = 2047;
// Accepted callsign lengths in bytes, both ends inclusive: 4 to 8.
constexpr std::size_t kCallsignMin = 4;
constexpr std::size_t kCallsignMax = 8;
// Highest MAX_FIT step: procesTbFloat maps step n to n*0.5+0.5 hours, so 0 is 0.5 h and 47 is 24
// h.
constexpr std::int32_t kMaxFitLimit = 47;
// Live aircraft whose movementPhase equals this get their navigation lights set as parked in
// gf_queueParkedNavLights.
constexpr std::uint32_t kParkedPhase = 6;

// --- the edit fields' text ----------------------------------------------------

// The field's text as the window holds it, cut as the Win32 buffer would cut
// it; none without a window.
std::optional<std::string> lf_fieldText(const ParameterControl& control, std::size_t limit)
{
    // A restart clears currentWindow until the window's next message; the
    // field is still the main window's, and reading it as empty would reset
    // the setting to its default.
    const ui::Window* window = currentWindow.load();
    // currentWindow is tried first; the main window is the fallback.
    if (window == nullptr)
        window = mainWindowObject.mainWindow.load();
    if (window == nullptr)
        return std::nullopt;
    std::string text = window->text(control.controlId());
    if (text.size() > limit) {
        // Never cut inside a UTF-8 sequence.
        std::size_t cut = limit;
        // The loop steps back over UTF-8 continuation bytes to the lead byte. Example: with limit
        // 511 and a two-byte character at 510–511, text[511] is a continuation, cut becomes 510,
        // and resize(510) drops the whole character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

enum class IntParse { ok, noDigits, outOfRange };

// A base-10 number at the start of the text: blanks skipped, a sign, digits;
// what follows is ignored (as the C library's conversion does).
IntParse lf_parseLeadingInt(std::string_view text, std::int32_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    // The plus sign is skipped only when a digit follows, so "+" alone or "+-5" fail as noDigits.
    // A leading minus goes to from_chars unchanged.
    if (begin != end && *begin == '+' && end - begin > 1 && std::isdigit(static_cast<unsigned char>(begin[1])))
        ++begin; // from_chars takes no plus sign
    // from_chars stops at the first non-digit: " 12km" gives 12 and ok, "km" gives noDigits, and
    // "99999999999" gives outOfRange.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range)
        return IntParse::outOfRange;
    if (ec != std::errc())
        return IntParse::noDigits;
    (void)ptr;
    return IntParse::ok;
}

enum class FloatParse { ok, noNumber, outOfRange };

FloatParse lf_parseLeadingFloat(std::string_view text, float& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    // After a skipped plus, a minus is refused here; other junk after the plus makes from_chars
    // fail below.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return FloatParse::noNumber;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc::result_out_of_range)
        return FloatParse::outOfRange;
    // "nan" and "inf" are words, not numbers of hours.
    if (ec != std::errc() || !std::isfinite(value))
        return FloatParse::noNumber;
    (void)ptr;
    return FloatParse::ok;
}

// --- check boxes ----------------------------------------------------------------

BoolParameterCheckBox* lf_findCheckBox(int controlId)
{
    // Linear search by control id. A null result sends lf_onCommand on to its button cases.
    for (auto* box : gf_storedSettings().checkBoxes)
        if (box->controlId() == controlId)
            return box;
    return nullptr;
}

// The message is shown or cleared, so turning a box back clears the warning its other state
// showed.
void lf_statusWhen(bool condition, std::string_view text)
{
    if (condition)
        gf_showStatus(text);
    else
        gf_clearStatus();
}

void lf_autoRange(bool on)
{
    // Set in both directions, before the range value changes.
    parkAirportChanged.store(true);
    if (on) {
        // The manual value is remembered before the automatic range takes the field over and the
        // field is disabled.
        manualRange.store(LATERAL_RANGE.value());
        // The range follows the user aircraft, which the main loop owns.
        updateRangePending.store(true);
        gf_disableControl(LATERAL_RANGE);
        return;
    }
    gf_enableControl(LATERAL_RANGE);
    // Switching off restores the remembered value, stores it as the range and rewrites the field.
    LATERAL_RANGE.setValue(manualRange.load());
    gf_storeRange(LATERAL_RANGE.value());
    LATERAL_RANGE.show();
    gf_clearStatus();
}

// Boxes are matched by address against the global parameter objects. LOG and the three
// aircraft-type boxes have no case here, so for them the save in lf_onCommand is all that happens.
void lf_checkBoxFollowUp(ui::Window& window, BoolParameterCheckBox& box, bool on)
{
    const std::string name(kProgramName);
    if (&box == &SCAN_LIVERIES)
        lf_statusWhen(on, fmt::format("Your liveries will be scanned at the next start of {}, recommended after you "
                                      "have add/removed AI aircraft models/liveries",
                                      name));
    else if (&box == &SCAN_AIRPORTS)
        lf_statusWhen(on, fmt::format("Your airports will be scanned at the next start of {}, recommended after you "
                                      "have add/removed airports",
                                      name));
    else if (&box == &LIG_AUTOMATIC)
        lf_statusWhen(!on, "The liveries defined by your lfolder parameters will be scanned");
    else if (&box == &LIG_PRIORITIZE)
        lf_statusWhen(on, "Liveries in lower lfolders that are already available will be skipped");
    else if (&box == &AFG_AUTOMATIC)
        lf_statusWhen(!on, "The airports defined by your afolder parameters will be scanned");
    else if (&box == &SUPPRESS_STUB)
        lf_statusWhen(on, "Exclude FSLTL-liveries titles ending with _STUB from scan");
    else if (&box == &ALWAYS_ON_TOP) {
        lf_statusWhen(on, fmt::format("{}'s window will remain visible", name));
        // The window's z-order changes at once, not at the next start.
        window.setTopmost(on);
    } else if (&box == &AEROWINX)
        lf_statusWhen(on, fmt::format("Note: This mode is for Aerowinx PSX users only, please re-start {}", name));
    else if (&box == &GUID_CHANGES)
        lf_statusWhen(!on, "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc..");
    else if (&box == &LEARN_SOFT) {
        // LEARN_SOFT only flags the park airport while one is active; otherwise nothing follows.
        if (parkAirportActive.load())
            parkAirportChanged.store(true);
    } else if (&box == &NAV_LIGHTS_WHILE_PARKED)
        navLightsPending.store(true);
    else if (&box == &AUTO_RANGE)
        lf_autoRange(on);
    else if (&box == &PARK_SOFT || &box == &PARK_FAKE || &box == &WEEK)
        gf_requestParkingRenewal();
    else if (&box == &INITIAL_LOAD_ONLY) {
        lf_statusWhen(on, "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes");
        if (parkAirportActive.load())
            parkAirportChanged.store(true);
    } else if (&box == &COLLISION_LIVE_PARKED_GND)
        lf_statusWhen(!on, "Be aware, no collision avoidance with live aircraft vs parked static on the ground");
    else if (&box == &COLLISION_USER_GND)
        lf_statusWhen(!on, "Be aware, no collision avoidance with user aircraft on the ground");
    else if (&box == &COLLISION_USER_AIR)
        lf_statusWhen(!on, "Be aware, no collision avoidance with user aircraft in the air");
}

// --- Check version ----------------------------------------------------------------

std::mutex g_updateCheckMutex;
// Guarded by g_updateCheckMutex. lf_updateCheck hands out a copy, so a worker calls its own copy
// outside the lock while gf_installUpdateCheck may replace the stored one.
UpdateCheck g_updateCheck;
// Number of version-check workers started and not yet finished.
std::atomic<int> g_updateChecksRunning{0};

UpdateCheck lf_updateCheck()
{
    std::lock_guard lock(g_updateCheckMutex);
    return g_updateCheck;
}

void lf_runUpdateCheck(UpdateCheck check)
{
    try {
        // An empty check is not called; the default answer stands in and the "not available"
        // branch reports it.
        const UpdateCheckAnswer answer = check ? check() : UpdateCheckAnswer();
        // newer as nullopt means the check failed; an empty string means up to date; any other
        // text names what is out of date.
        const std::optional<std::string>& outdated = answer.newer;
        // No version information at all is a failed check, never "up to date".
        if (!check)
            gf_showStatusToActOn("The update check is not available");
        else if (!outdated && exiting.load())
            return; // the exit ended the check: nothing more is said of it
        else if (!outdated)
            gf_showStatusToActOn(answer.failure.empty() ? std::string("version check failed?")
                                                        : "version check failed: " + answer.failure);
        else if (outdated->empty())
            gf_showStatus(fmt::format("{} is up to date", kProgramName));
        else {
            // The user's own press: written at once, also while a start
            // holds its saves or has ended at an error.
            const UserSettingChange change;
            // Runs under the UserSettingChange declared just above.
            DATA_CHECKED_AT_DATE.setAndSave("");
            gf_showStatus(fmt::format("{}  ( exit {} and restart )", *outdated, kProgramName));
        }
    } catch (...) {
        gf_logException("checkVersion");
    }
    // Decremented after the try/catch, so the count falls also when the check threw.
    g_updateChecksRunning.fetch_sub(1);
}

void lf_checkVersion()
{
    // Once per run: the button stays disabled whatever the answer.
    gf_disableControl(CHECK_VERSION);
    // Counted before the thread exists, so no moment passes with a worker running uncounted.
    g_updateChecksRunning.fetch_add(1);
    try {
        // The check is copied here on the calling thread. Detaching lets the click return at once.
        gf_startThread<std::thread>("The version check", lf_runUpdateCheck, lf_updateCheck()).detach();
    } catch (const std::exception& e) {
        // If the thread cannot start, the count is undone, the error shown and the program asked
        // to exit.
        g_updateChecksRunning.fetch_sub(1);
        gf_showError(e.what());
        gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
    }
}

} // namespace

void gf_installUpdateCheck(UpdateCheck check)
{
    std::lock_guard lock(g_updateCheckMutex);
    // Replaces the stored check; a worker already started keeps the copy it was given.
    g_updateCheck = std::move(check);
}

bool gf_updateCheckRunning()
{
    return g_updateChecksRunning.load() > 0;
}

void lf_onCommand(ui::Window& window, int controlId)
{
    // The guard lives for the whole command, covering every save below.
    const UserSettingChange byTheUser;
    if (auto* box = lf_findCheckBox(controlId)) {
        // The new state is the opposite of what the control now shows. setChecked writes it back
        // into the control before the save.
        const bool on = !window.isChecked(box->controlId());
        box->setChecked(on);
        box->setAndSave();
        lf_checkBoxFollowUp(window, *box, on);
    } else if (controlId == UNBLOCK.controlId()) {
        // With no callsign set, UNBLOCK only reports.
        if (!BLOCK_CALLSIGN.empty())
            lf_unblockCallsign();
        else
            gf_showStatus("Nothing to block or unblock...");
    } else if (controlId == CHECK_VERSION.controlId()) {
        lf_checkVersion();
    } else if (controlId == RE_READ.controlId()) {
        rereadPending.store(true);
        // The pending flag is for the main loop; the button stays disabled after the click.
        gf_disableControl(RE_READ);
    } else if (controlId == FLUSH_STATIC.controlId()) {
        gf_showStatus("All static parked aircraft will be removed ...");
        flushStaticPending.store(true);
        gf_disableControl(FLUSH_STATIC);
    }
    // The controls band is repainted after every command, including ids that matched nothing.
    gf_invalidateMainWindow(kControlsBand);
}

// --- integer fields ------------------------------------------------------------------

void gf_saveParameter(IntParameter& parameter)
{
    // The user's own MAX_LIVE is what parameters.xml keeps; a save that writes
    // every setting asks for it (gf_installParkingSave).
    if (&parameter == &MAX_LIVE)
        savedMaxLive.store(static_cast<std::uint32_t>(parameter.value()));
    // MAX_LIVE's value is recorded in savedMaxLive before the write.
    parameter.save();
}

bool procesTbInt(IntParameterField& field)
{
    // The percentage is never saved, so it lasts for this run only.
    const bool percentage = &field == &parking_percentage;
    // A MAX_LIVE typed at a park airport belongs to that airport: its file
    // keeps it, and parameters.xml keeps the user's own value, which comes
    // back when the airport is left.
    const bool airportOwn = &field == &MAX_LIVE && parkAirportActive.load();
    bool changed = false;
    const auto read = lf_fieldText(field, kFieldTextLimit);
    if (!read)
        return false;
    const std::string& text = *read;
    // An empty field resets: the percentage to 0, other fields to their default, saved unless the
    // value belongs to the park airport.
    if (text.empty()) {
        // The percentage typed here lasts for this run only.
        if (percentage) {
            field.setValue(0);
        } else {
            field.setValue(field.defaultValue());
            if (!airportOwn)
                gf_saveParameter(field);
        }
        changed = true;
    } else {
        std::int32_t number = 0;
        switch (lf_parseLeadingInt(text, number)) {
        case IntParse::noDigits:
            // Text without a number is reported. An out-of-range number is only logged, and the
            // field keeps its old value.
            gf_showStatus(fmt::format("invalid input: {}", text), true);
            break;
        case IntParse::outOfRange:
            gf_logLine(fmt::format("procesTbInt exception {}, h={} ", "stoi", text));
            break;
        case IntParse::ok:
            // A value equal to the current one is no change: nothing is saved and false is
            // returned.
            if (number == field.value()) {
                gf_showStatus(fmt::format("Same {} value {}, no changes made", field.name(), number), true);
            } else {
                field.setValue(number);
                if (!percentage && !airportOwn)
                    gf_saveParameter(field);
                changed = true;
            }
            break;
        }
    }
    if (changed)
        gf_showStatus(fmt::format("The new {} is {}", field.name(), field.value()));
    // Always rewrites the control from the kept value, so rejected text is replaced by the value
    // in force.
    field.show();
    return changed;
}

void lf_commitIntField(IntParameterField& field)
{
    // Kept so that MATCHING_DEPTH only flags when raised: 3 to 5 sets matchingChanged, 5 to 3 does
    // not.
    const std::int32_t before = field.value();
    if (!procesTbInt(field))
        return;
    if (&field == &parking_percentage) {
        gf_requestParkingRenewal();
    } else if (&field == &LATERAL_RANGE) {
        parkAirportChanged.store(true);
        gf_storeRange(field.value());
    } else if (&field == &MAX_LIVE) {
        // Saved as the user's own by procesTbInt, or the airport's.
        if (parkAirportActive.load())
            parkAirportChanged.store(true);
        // The live table belongs to the main loop: it trims it at its next tick.
        limitLiveCountPending.store(true);
    } else if (&field == &MATCHING_DEPTH) {
        if (field.value() > before)
            matchingChanged.store(true);
    }
}

// --- the fit field -----------------------------------------------------------------

bool procesTbFloat(FloatParameterField& field)
{
    bool changed = false;
    const auto read = lf_fieldText(field, kFieldTextLimit);
    if (!read)
        return false;
    const std::string& text = *read;
    // An empty field resets the hours to their default and MAX_FIT to its default clamped to
    // 0..47, and saves MAX_FIT.
    if (text.empty()) {
        field.setValue(field.defaultValue());
        MAX_FIT.setValue(std::clamp(MAX_FIT.defaultValue(), 0, kMaxFitLimit));
        gf_saveParameter(MAX_FIT);
        changed = true;
    } else {
        float number = 0.0f;
        const FloatParse parsed = lf_parseLeadingFloat(text, number);
        // Any parse failure, including nan or inf, is only logged; the field then shows its old
        // value again.
        if (parsed != FloatParse::ok) {
            gf_logLine(fmt::format("procesTbFloat exception {}, h={} ", "stof", text));
        } else if (number == field.value()) {
            gf_showStatus(fmt::format("Same {} value {}, no changes made", field.name(), number),
                          true);
        } else {
            // Further traces: 30 clamps to 24, 48-1 gives step 47, shown as 24.0; 0.2 clamps to
            // 0.5, 1-1 gives step 0, shown as 0.5.
            const float hours = std::clamp(number, 0.5f, 24.0f);
            // Whole half hours: 1.3 becomes 1.5, which MAX_FIT carries as 2.
            const long steps = std::lround(2.0 * hours) - 1;
            MAX_FIT.setValue(static_cast<std::int32_t>(std::clamp<long>(steps, 0, kMaxFitLimit)));
            gf_saveParameter(MAX_FIT);
            // The field is recomputed from MAX_FIT, so it always holds a whole half hour from 0.5
            // to 24.
            field.setValue(static_cast<float>(MAX_FIT.value()) * 0.5f + 0.5f);
            changed = true;
        }
    }
    if (changed)
        gf_showStatus(fmt::format("The new {} is {:.1F}", field.name(), field.value()));
    field.show();
    return changed;
}

void lf_commitFitField(FloatParameterField& field)
{
    // The renewal is requested only when the fit changed.
    if (procesTbFloat(field))
        gf_requestParkingRenewal();
}

void gf_requestParkingRenewal()
{
    // Without an active park airport, nothing is requested.
    if (!parkAirportActive.load())
        return;
    parkAirportChanged.store(true);
    // With INITIAL_LOAD_ONLY, only the airport-changed flag is set; no renewal is queued.
    if (INITIAL_LOAD_ONLY.value()) {
        gf_clearStatus();
        return;
    }
    const int s = secondsCounter.load();
    // Seconds to the next multiple of 15. s=37 gives 45-37=8; s=45 gives 60-45=15, never 0.
    const int n = 15 * (s / 15 + 1) - s;
    gf_showStatus(fmt::format("{} will respond in {} second{} ...", kProgramName, n, n == 1 ? "" : "s"));
    renewalPending.store(true);
}

// --- install path and callsign ----------------------------------------------------------

void lf_readInstallPathField()
{
    gf_clearStatus();
    // Without a window, nothing more happens.
    if (const auto text = lf_fieldText(SIM_INSTALL_PATH, kInstallPathLimit))
        lf_onInstallPathEdit(*text);
}

void lf_onInstallPathEdit(const std::string& text)
{
    gf_clearError();
    gf_clearStatus();
    // An empty field drops the path for this run and clears the saved setting if one was set.
    if (text.empty()) {
        gf_keepInstallPathForThisRun({});
        if (!SIM_INSTALL_PATH.empty())
            SIM_INSTALL_PATH.setAndSave("");
        return;
    }
    // Any failure of the test (no access, a name the system refuses) counts
    // as "not a folder".
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing.
    if (std::filesystem::is_directory(std::filesystem::path(text), error)) {
        // Not saved (the save has said why), the path still serves this run.
        gf_keepInstallPathForThisRun(SIM_INSTALL_PATH.setAndSave(text) ? std::string() : text);
        gf_showStatus("Install path exists, re-start", true);
        SIM_INSTALL_PATH.show();
        // A valid folder ends this run with a restart request.
        gf_requestExit(ExitReason::RESTART_IPP, 3);
        return;
    }
    gf_showStatus(fmt::format("This install path does not exist: {}", text), true);
    SIM_INSTALL_PATH.show();
}

void lf_onCallsignEdit()
{
    gf_clearStatus();
    const auto read = lf_fieldText(BLOCK_CALLSIGN, kFieldTextLimit);
    if (!read)
        return;
    std::string text = *read;
    // Clearing the field unblocks any callsign set.
    if (text.empty()) {
        if (!BLOCK_CALLSIGN.empty())
            lf_unblockCallsign();
        return;
    }
    // Length is counted in bytes before upper-casing: "ab" and "abcdefghi" are refused.
    if (text.size() < kCallsignMin || text.size() > kCallsignMax) {
        gf_showStatus(fmt::format("callsign \"{}\" is not valid", text), true);
        BLOCK_CALLSIGN.show();
        return;
    }
    // Only ASCII letters are upper-cased: "baw12" becomes "BAW12".
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // Compared after upper-casing, so "baw12" matches a stored "BAW12".
    if (text == BLOCK_CALLSIGN.value()) {
        gf_showStatus(fmt::format("This callsign ({}) was already set ...", text), true);
        BLOCK_CALLSIGN.show();
        return;
    }
    BLOCK_CALLSIGN.setAndSave(text);
    BLOCK_CALLSIGN.show();
    gf_enableControl(UNBLOCK);
    gf_showStatus(fmt::format("live aircraft with callsign \"{}\" will be blocked", text), true);
    // The main loop picks up the new callsign through this flag.
    blockCallsignPending.store(true);
}

void lf_unblockCallsign()
{
    // Nothing to undo when no callsign is set.
    if (BLOCK_CALLSIGN.empty())
        return;
    // Copied before clearing, for the status message.
    const std::string former = BLOCK_CALLSIGN.value();
    BLOCK_CALLSIGN.setAndSave("");
    BLOCK_CALLSIGN.show();
    gf_disableControl(UNBLOCK);
    gf_showStatus(fmt::format("no more blocking of live aircraft \"{}\"", former), true);
    blockCallsignPending.store(true);
}

void gf_installCommandHandlers()
{
    // Each lambda creates its UserSettingChange before the commit, so every save in the commit
    // runs while it lives. gf_installEditCommitHandlers stores a copy of the set.
    EditCommitHandlers handlers;
    handlers.intField = [](IntParameterField& field) {
        const UserSettingChange byTheUser;
        lf_commitIntField(field);
    };
    handlers.fitField = [](FloatParameterField& field) {
        const UserSettingChange byTheUser;
        lf_commitFitField(field);
    };
    handlers.callsignField = [] {
        const UserSettingChange byTheUser;
        lf_onCallsignEdit();
    };
    handlers.installPathField = [] {
        const UserSettingChange byTheUser;
        lf_readInstallPathField();
    };
    gf_installEditCommitHandlers(handlers);
}

void gf_queueParkedNavLights()
{
    // The simulator takes 1 for on and 0 for off.
    const std::uint32_t on = NAV_LIGHTS_WHILE_PARKED.value() ? 1 : 0;
    // Static aircraft count only while in the simulator.
    for (const auto& aircraft : staticAircraft)
        if (aircraft.state == AircraftState::InSimulator)
            gf_queueNavLights(aircraft.objectId, on);
    // Live aircraft count only while in the simulator and in the parked phase.
    for (const auto& aircraft : liveAircraft)
        if (aircraft.state == AircraftState::InSimulator && aircraft.movementPhase == kParkedPhase)
            gf_queueNavLights(aircraft.objectId, on);
}
