// The main window's check boxes, buttons and edit fields on a headless
// window: what each saves into "parameters.xml", what it shows, and what it
// asks of the main loop.

#include "main_window_fixture.hpp"
#include "window_state_reset.hpp"

#include "airports/airports_list.hpp"
#include "airports/park_airport_hooks.hpp"
#include "app/commands.hpp"
#include "app/start_up.hpp"
#include "parking/save_airport_file.hpp"
#include "parking/static_parking_driver.hpp"
#include "traffic/removal.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <fmt/format.h>

#include <atomic>
#include <optional>

namespace fs = std::filesystem;
using namespace tzo;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// The fixture runs a headless main window with the settings, the data folder and the log in a
// temporary folder found through the NORVANE_APPDATA variable.
class CommandsTest : public apptest::MainWindowTest {
protected:
    TempDir dir{true};
    ScopedEnv appData{"NORVANE_APPDATA", (dir.path() / "roaming").string()};

    void SetUp() override
    {
        // Settings and window state are reset before the data folder and the log open, so the
        // settings read starts from defaults.
        apptest::resetAllSettings();
        apptest::resetWindowState();
        gf_initDataFolder();
        fs::create_directories(g_dataFolder);
        gf_openLog();
        gf_readSettings();
        // The manual range is taken from LATERAL_RANGE after the settings are read, so turning the
        // automatic range off can return to it.
        manualRange = LATERAL_RANGE.value();
        MainWindowTest::SetUp();
        gf_installCommandHandlers();
        // The headless window's commands go straight to the real command dispatcher.
        procedure.onCommand = [this](int id) { lf_onCommand(window, id); };
        // Every control is enabled so that each click reaches its handler whatever an earlier test
        // left.
        for (const auto& control : window.controls())
            window.setEnabled(control.id, true);
    }
    void TearDown() override
    {
        // Each hook installed in SetUp or by a test is replaced by an empty one, and settings are
        // reset, so nothing reaches the next test.
        MainWindowTest::TearDown();
        gf_installEditCommitHandlers(EditCommitHandlers{});
        gf_installUpdateCheck({});
        gf_installParameterControlHooks(tzo::ParameterControlHooks{});
        gf_installAppHooks(AppHooks{});
        gf_keepInstallPathForThisRun({});
        gf_closeLog();
        apptest::resetAllSettings();
        apptest::resetWindowState();
    }

    // The value the settings file holds for the name, or none when it has no entry.
    static std::optional<std::string> stored(const std::string& name) { return apptest::storedSetting(name); }
    std::string status()
    {
        // The status line is written by the window thread, so it is read under its mutex.
        std::lock_guard lock(mainWindowObject.statusMutex);
        return mainWindowObject.statusText;
    }
    std::string log() const { return readFile(dir.path() / "Log.txt"); }
    void click(const ParameterControl& control)
    {
        window.click(control.controlId());
        // flush runs the queued window messages, so the handler has finished when click returns; a
        // failed ASSERT here ends only this helper, not the test.
        ASSERT_TRUE(window.flush());
    }
    void enter(const ParameterControl& control, std::string_view text)
    {
        window.setText(control.controlId(), text);
        // An edit field commits on Enter, not on every keystroke.
        window.pressEnter(control.controlId());
        ASSERT_TRUE(window.flush());
    }
};

} // namespace

// Each box starts unchecked and is clicked on and then off; each click must change the value, the
// check mark and the stored text, and set the status line.
TEST_F(CommandsTest, everyCheckBoxTogglesSavesAndSaysWhy)
{
    const std::string scanLiveries = "Your liveries will be scanned at the next start of Norvane_P3D, recommended "
                                     "after you have add/removed AI aircraft models/liveries";
    const std::string scanAirports = "Your airports will be scanned at the next start of Norvane_P3D, recommended "
                                     "after you have add/removed airports";
    struct Case {
        BoolParameterCheckBox* box;
        std::optional<std::string> whenOn;   // "": the line cleared; none: left as it was
        std::optional<std::string> whenOff;
    };
    // With no value set, the status keeps the "before" text set just ahead of each click.
    const std::optional<std::string> kept;
    const Case cases[] = {
        {&SCAN_LIVERIES, scanLiveries, ""},
        {&SCAN_AIRPORTS, scanAirports, ""},
        {&LIG_AUTOMATIC, "", "The liveries defined by your lfolder parameters will be scanned"},
        {&LIG_PRIORITIZE, "Liveries in lower lfolders that are already available will be skipped", ""},
        {&AFG_AUTOMATIC, "", "The airports defined by your afolder parameters will be scanned"},
        {&SUPPRESS_STUB, "Exclude FSLTL-liveries titles ending with _STUB from scan", ""},
        {&ALWAYS_ON_TOP, "Norvane_P3D's window will remain visible", ""},
        {&AEROWINX, "Note: This mode is for Aerowinx PSX users only, please re-start Norvane_P3D", ""},
        {&GUID_CHANGES, "", "Be aware, no more livery updates: you miss correct data for Learn, LittleNavMap, etc.."},
        {&INITIAL_LOAD_ONLY,
         "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes", ""},
        {&COLLISION_LIVE_PARKED_GND, "",
         "Be aware, no collision avoidance with live aircraft vs parked static on the ground"},
        {&COLLISION_USER_GND, "", "Be aware, no collision avoidance with user aircraft on the ground"},
        {&COLLISION_USER_AIR, "", "Be aware, no collision avoidance with user aircraft in the air"},
        {&LOG, kept, kept},
        {&LIGHT_AIRCRAFT, kept, kept},
        {&HELICOPTERS, kept, kept},
        {&HIGH_PERF_AIRCRAFT, kept, kept},
        {&LEARN_SOFT, kept, kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->name());
        // Setting the box unchecked first gives each case a known start, whatever the defaults
        // are.
        c.box->setChecked(false);
        ASSERT_TRUE(window.flush());
        for (const bool on : {true, false}) {
            gf_showStatus("before");
            click(*c.box);
            EXPECT_EQ(c.box->value(), on);
            EXPECT_EQ(window.isChecked(c.box->controlId()), on);
            EXPECT_EQ(stored(c.box->name()), on ? "true" : "false");
            EXPECT_EQ(status(), (on ? c.whenOn : c.whenOff).value_or("before"));
            // Only this box also changes the window itself.
            if (c.box == &ALWAYS_ON_TOP) {
                EXPECT_EQ(window.isTopmost(), on);
            }
        }
    }
}

// These boxes only raise flags that the main loop serves later, and they tell how long the user
// waits.
TEST_F(CommandsTest, checkBoxFollowUpsRequestWorkOfTheMainLoop)
{
    click(NAV_LIGHTS_WHILE_PARKED);
    EXPECT_TRUE(navLightsPending.load());

    parkAirportActive = true;
    // The wait shown is 45 less the seconds counter: 30 gives 15 seconds and 44 gives 1, in the
    // singular.
    secondsCounter = 30;
    click(WEEK);
    EXPECT_TRUE(parkAirportChanged.load());
    EXPECT_TRUE(renewalPending.load());
    EXPECT_EQ(status(), "Norvane_P3D will respond in 15 seconds ...");
    secondsCounter = 44;
    click(PARK_FAKE);
    EXPECT_EQ(status(), "Norvane_P3D will respond in 1 second ...");
}

// Turning the automatic range on disables the manual field; turning it off goes back to the manual
// 40 nm and shows it.
TEST_F(CommandsTest, automaticRangeOffGoesBackToTheManualRange)
{
    AUTO_RANGE.setChecked(false);
    ASSERT_TRUE(window.flush());
    ASSERT_EQ(LATERAL_RANGE.value(), 40);
    click(AUTO_RANGE);
    EXPECT_TRUE(updateRangePending.load());
    EXPECT_FALSE(window.isEnabled(LATERAL_RANGE.controlId()));
    // The flight has changed the range to 8 nm, so the later 40 proves it was restored.
    gf_setRangeNm(8);  // what the automatic range does in flight

    click(AUTO_RANGE);
    EXPECT_TRUE(window.isEnabled(LATERAL_RANGE.controlId()));
    EXPECT_EQ(LATERAL_RANGE.value(), 40);
    EXPECT_EQ(rangeNm.load(), 40.0);
    // 40 nm × 1852 = 74080 m, kept beside the nautical-mile value.
    EXPECT_EQ(rangeMetres.load(), 40u * 1852u);
    EXPECT_EQ(window.text(LATERAL_RANGE.controlId()), "40");
}

TEST_F(CommandsTest, integerFieldsParseClampAndSave)
{
    // An integer field reads a leading number, clamps it to the field's range, saves it and shows
    // it; text it cannot read changes nothing.
    struct Case {
        IntParameterField* field;
        const char* typed;
        std::optional<std::int32_t> value;  // none: refused, nothing changes
        const char* status;
    };
    // 50 is clamped to 30; " 12abc" reads 12; "abc" and a 20-digit number are refused; 18000
    // equals the current value; empty text sets 20.
    const Case cases[] = {
        {&AIRPORT_RANGE, "50", 30, "The new AIRPORT_RANGE is 30"},
        {&LATERAL_RANGE, " 12abc", 12, "The new LATERAL_RANGE is 12"},
        {&AIRPORT_HEIGHT, "abc", std::nullopt, "invalid input: abc"},
        {&AIRPORT_HEIGHT, "12345678901234567890", std::nullopt, ""},
        {&AIRPORT_HEIGHT, "18000", std::nullopt, "Same AIRPORT_HEIGHT value 18000, no changes made"},
        {&AIRPORT_RANGE, "", 20, "The new AIRPORT_RANGE is 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field->name()) + " <- " + c.typed);
        // The status line is cleared, so a case that says nothing leaves it empty.
        apptest::resetStatusLine();
        const std::int32_t before = c.field->value();
        const auto storedBefore = stored(c.field->name());
        enter(*c.field, c.typed);
        EXPECT_EQ(status(), c.status);
        const std::int32_t expected = c.value.value_or(before);
        EXPECT_EQ(c.field->value(), expected);
        // The field is rewritten with the value in force, so a clamped or refused entry never
        // stays on screen.
        EXPECT_EQ(window.text(c.field->controlId()), std::to_string(expected)) << "the field shows the stored value";
        if (c.value)
            EXPECT_EQ(stored(c.field->name()), std::to_string(*c.value));
        else
            EXPECT_EQ(stored(c.field->name()), storedBefore);
    }
    // The overflowing number is logged with the text as typed.
    EXPECT_NE(log().find("procesTbInt exception stoi, h=12345678901234567890 "), std::string::npos);
    EXPECT_NE(log().find("invalid input: abc"), std::string::npos);
    // A new lateral range takes effect at once, without waiting for the main loop.
    EXPECT_EQ(rangeNm.load(), 12.0) << "a new LATERAL_RANGE is the range at once";
}

// An empty percentage sets 0 for this run but leaves the settings file as it was.
TEST_F(CommandsTest, emptyParkingPercentageIsZeroForThisRunOnly)
{
    const std::string file = readFile(g_parametersPath);
    enter(parking_percentage, "");
    EXPECT_EQ(parking_percentage.value(), 0);
    EXPECT_EQ(status(), "The new parking_percentage is 0");
    EXPECT_EQ(readFile(g_parametersPath), file);
}

// The default is a value like any other: every place that sets MAX_LIVE
// shows it in its field, typed or from a park airport's learned file, also
// after the main loop's trim that a typed value asks for.
TEST_F(CommandsTest, maxLiveShowsItsValueWhereverItIsSetTheDefaultToo)
{
    const auto shown = [this] { return window.text(MAX_LIVE.controlId()); };
    enter(MAX_LIVE, "100");
    EXPECT_EQ(shown(), "100");
    // The typed value is also kept as the user's own, for when a park airport's value is left.
    EXPECT_EQ(savedMaxLive.load(), 100u);
    EXPECT_TRUE(limitLiveCountPending.load());
    // gf_limitLiveCount is what the next tick runs for the request; it must not rewrite the field.
    gf_limitLiveCount(); // as the next tick serves the request
    EXPECT_EQ(shown(), "100");
    enter(MAX_LIVE, "300");
    EXPECT_EQ(stored("MAX_LIVE"), "300");
    EXPECT_EQ(shown(), "300");
    gf_limitLiveCount();
    // 300, typed at its default, is still stored and shown like any other value.
    EXPECT_EQ(shown(), "300") << "typed at its default";

    enter(MAX_LIVE, "120");
    // From here, settings typed at the park airport go to its learned file.
    gf_installParkingSave();
    const std::string meta = "<meta><info name=\"author\" value=\"Norvane_P3D\"/><info name=\"version\" "
                             "value=\"8.8.0\"/><info name=\"date\" value=\"Dec  1, 2026\"/></meta>";
    const struct {
        const char* what;
        const char* value;  // the learned file's MAX_LIVE, none when null
        const char* inForce;
    } visits[] = {
        {"a learned file with MAX_LIVE at its default", "300", "300"},
        {"a learned file without MAX_LIVE", nullptr, "300"},
        {"a learned file with a MAX_LIVE of its own", "40", "40"},
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.what);
        apptest::writeParkAirportWithItsOwnMaxLive(300);
        // The learned file's MAX_LIVE, or no entry at all, decides the value in force during the
        // visit.
        const std::string setting =
            visit.value ? fmt::format("<parameter name=\"MAX_LIVE\" value=\"{}\"/>", visit.value) : "";
        testsupport::writeFile("airports/learned/stock/LIRF.xml",
                               meta + "<parameters>" + setting + "</parameters><parkpositions/>");
        ASSERT_TRUE(lf_setParkAirport("LIRF"));
        ASSERT_EQ(lf_loadParkAirport(), "");
        EXPECT_EQ(std::to_string(MAX_LIVE.value()), visit.inForce);
        EXPECT_EQ(shown(), visit.inForce);
        gf_limitLiveCount();
        EXPECT_EQ(shown(), std::to_string(MAX_LIVE.value()));
        // Leaving puts back the user's 120, whatever value the airport had.
        lf_removeParkedAndLeave();
        EXPECT_EQ(MAX_LIVE.value(), 120);
        EXPECT_EQ(shown(), "120") << "the user's own value is back, and shown";
    }

    // This test installed these hooks and lists itself, so it removes them; TearDown does not.
    gf_installStoredTextHook(nullptr);
    gf_installParkAirportHooks({});
    gf_resetAirportsListForTests();
    gf_resetStaticParking();
}

// The user's MAX_LIVE through the real exit and its restarts, with the
// airport's value still in force: exit_settings_test.cpp.
TEST_F(CommandsTest, parkingSettingsTypedAtTheParkAirportStayInItsFileAndTheUsersMaxLiveComesBackOnLeaving)
{
    // The airport's own value is 50 and the user's is 120; at the airport, 50 is in force.
    apptest::writeParkAirportWithItsOwnMaxLive(50);
    testsupport::writeFile(g_parametersPath, "<parameters><parameter name=\"MAX_LIVE\" value=\"120\"/></parameters>");
    lf_loadParameters(); // as the start-up reads the user's settings
    gf_installParkingSave();
    ASSERT_TRUE(lf_setParkAirport("LIRF"));
    ASSERT_EQ(lf_loadParkAirport(), "");
    ASSERT_EQ(MAX_LIVE.value(), 50);

    // Typed while at the airport, both values go into the airport's learned file, not into the
    // user's settings.
    enter(parking_percentage, "80");
    enter(MAX_LIVE, "40");
    // A save that finds no settings file writes all of them from memory.
    fs::remove(g_parametersPath);
    enter(MATCHING_DEPTH, "2");
    EXPECT_EQ(stored("MAX_LIVE"), "120") << "the airport's value stays with the airport";
    lf_removeParkedAndLeave();
    // Leaving writes the learned file with the values typed there.
    const std::string learned = readFile("airports/learned/stock/LIRF.xml");
    EXPECT_NE(learned.find("name=\"parking_percentage\" value=\"80\""), std::string::npos);
    EXPECT_NE(learned.find("name=\"MAX_LIVE\" value=\"40\""), std::string::npos);
    EXPECT_EQ(MAX_LIVE.value(), 120);
    EXPECT_EQ(stored("MAX_LIVE"), "120") << "the airport's value stays with the airport";

    // The next visit: the airport's value is still the airport's, the
    // user's still the user's.
    ASSERT_TRUE(lf_setParkAirport("LIRF"));
    ASSERT_EQ(lf_loadParkAirport(), "");
    // On the next visit the learned file's 40 is in force, and leaving again gives back 120.
    EXPECT_EQ(MAX_LIVE.value(), 40);
    lf_removeParkedAndLeave();
    EXPECT_EQ(MAX_LIVE.value(), 120);
    EXPECT_EQ(stored("MAX_LIVE"), "120");

    gf_installStoredTextHook(nullptr);
    gf_installParkAirportHooks({});
    gf_resetAirportsListForTests();
    gf_resetStaticParking();
}

// 2 sets the depth without asking for new matches; 3 after 2 does.
TEST_F(CommandsTest, onlyADeeperMatchingAsksForNewMatches)
{
    enter(MATCHING_DEPTH, "2");
    EXPECT_EQ(MATCHING_DEPTH.value(), 2);
    EXPECT_FALSE(matchingChanged.load());
    enter(MATCHING_DEPTH, "3");
    EXPECT_TRUE(matchingChanged.load());
}

// The fit is kept in hours snapped to half hours; its stored value is the number of half hours
// less one.
TEST_F(CommandsTest, fitSnapsToHalfHoursAndRefusesWords)
{
    enter(MAX_FIT_FL, "1.3");
    EXPECT_EQ(MAX_FIT_FL.value(), 24.0f) << "without a park airport Enter does nothing";

    parkAirportActive = true;
    enter(MAX_FIT_FL, "1.3");
    // 1.3 h snaps to 1.5 h, which is 3 half hours, stored as "2"; the field shows 1.5.
    EXPECT_EQ(MAX_FIT_FL.value(), 1.5f);
    EXPECT_EQ(stored("MAX_FIT"), "2");
    EXPECT_EQ(window.text(MAX_FIT_FL.controlId()), "1.5");
    EXPECT_EQ(status(), "Norvane_P3D will respond in 15 seconds ...") << "the renewal follows the new fit";
    EXPECT_TRUE(renewalPending.load());

    // Words that a float parse could read, or that fail to parse, are refused: the value, the
    // stored text and the field keep 1.5.
    for (const char* word : {"nan", "inf", "x1"}) {
        SCOPED_TRACE(word);
        enter(MAX_FIT_FL, word);
        EXPECT_EQ(MAX_FIT_FL.value(), 1.5f);
        EXPECT_EQ(stored("MAX_FIT"), "2");
        EXPECT_EQ(window.text(MAX_FIT_FL.controlId()), "1.5");
    }
    EXPECT_NE(log().find("procesTbFloat exception stof, h=nan "), std::string::npos);

    // Empty text sets 24 h, which is 48 half hours, stored as "47".
    enter(MAX_FIT_FL, "");
    EXPECT_EQ(MAX_FIT_FL.value(), 24.0f);
    EXPECT_EQ(stored("MAX_FIT"), "47");
}

TEST_F(CommandsTest, callsignIsBlockedInCapitalsAndUnblocked)
{
    // Two or nine characters are refused and the field is cleared, with no request to the main
    // loop.
    for (const char* wrong : {"AB", "ABCDEFGHI"}) {
        enter(BLOCK_CALLSIGN, wrong);
        EXPECT_EQ(status(), fmt::format("callsign \"{}\" is not valid", wrong));
        EXPECT_EQ(window.text(BLOCK_CALLSIGN.controlId()), "");
    }
    EXPECT_FALSE(blockCallsignPending.load());
    window.setEnabled(UNBLOCK.controlId(), false);

    // A valid callsign is stored and shown in capitals, enables Unblock and raises a request.
    enter(BLOCK_CALLSIGN, "klm123");
    EXPECT_EQ(stored("BLOCK_CALLSIGN"), "KLM123");
    EXPECT_EQ(window.text(BLOCK_CALLSIGN.controlId()), "KLM123");
    EXPECT_EQ(status(), "live aircraft with callsign \"KLM123\" will be blocked");
    EXPECT_TRUE(window.isEnabled(UNBLOCK.controlId()));
    // exchange clears the flag, so the load after the unblock click proves that click set it anew.
    EXPECT_TRUE(blockCallsignPending.exchange(false));

    click(UNBLOCK);
    EXPECT_EQ(stored("BLOCK_CALLSIGN"), "");
    EXPECT_EQ(status(), "no more blocking of live aircraft \"KLM123\"");
    // The unblock empties the stored callsign and disables its button.
    EXPECT_FALSE(window.isEnabled(UNBLOCK.controlId()));
    EXPECT_TRUE(blockCallsignPending.load());

    window.setEnabled(UNBLOCK.controlId(), true);
    // With no callsign stored, Unblock has nothing to do and says so.
    click(UNBLOCK);
    EXPECT_EQ(status(), "Nothing to block or unblock...");
}

// A path that is a file is refused and not saved; an existing folder is saved, clears the error
// line and asks to restart in 3 seconds.
TEST_F(CommandsTest, existingInstallPathRestartsAFileIsRefused)
{
    const fs::path file = dir.path() / "a_file";
    testsupport::writeFile(file, "x");
    enter(SIM_INSTALL_PATH, file.string());
    EXPECT_EQ(status(), "This install path does not exist: " + file.string());
    EXPECT_EQ(stored("SIM_INSTALL_PATH"), "");
    EXPECT_TRUE(apptest::exitRequests().empty());

    gf_showError("no simulator");
    const fs::path folder = dir.path() / "P3D v5";
    fs::create_directories(folder);
    enter(SIM_INSTALL_PATH, folder.string());
    EXPECT_EQ(stored("SIM_INSTALL_PATH"), folder.string());
    EXPECT_EQ(status(), "Install path exists, re-start");
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        EXPECT_EQ(mainWindowObject.errorText, "") << "a new path clears the error line";
    }
    const auto exits = apptest::exitRequests();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].reason, ExitReason::RESTART_IPP);
    EXPECT_EQ(exits[0].seconds, 3);

    // A path the settings file refuses still serves the restart, which reads
    // the file again; nothing says it was saved.
    const fs::path other = dir.path() / "P3D v6";
    fs::create_directories(other);
    const fs::path aside = g_dataFolder.string() + ".aside";
    // With the data folder moved away the save fails, yet the restart is still asked for and the
    // status reads the same.
    fs::rename(g_dataFolder, aside);
    enter(SIM_INSTALL_PATH, other.string());
    EXPECT_EQ(status(), "Install path exists, re-start");
    EXPECT_EQ(apptest::exitRequests().size(), 2u);
    // Reading the settings back still gives the new path.
    lf_loadParameters();
    EXPECT_EQ(SIM_INSTALL_PATH.value(), other.string());
    // The failed save is logged once.
    EXPECT_EQ(testsupport::countLinesWith(dir.path() / "Log.txt", "saving xml did not work?"), 1) << log();
    fs::rename(aside, g_dataFolder);
    enter(SIM_INSTALL_PATH, folder.string());
    lf_loadParameters();
    // Once the folder is back, entering the first path saves it again, and reading the file gives
    // it back.
    EXPECT_EQ(SIM_INSTALL_PATH.value(), folder.string()) << "a saved path is the file's again";
}

// Each button disables itself when clicked, so a second click cannot ask for the same work twice.
TEST_F(CommandsTest, rereadAndFlushStaticAreRequestedOnce)
{
    click(RE_READ);
    EXPECT_TRUE(rereadPending.load());
    EXPECT_FALSE(window.isEnabled(RE_READ.controlId()));
    click(FLUSH_STATIC);
    EXPECT_TRUE(flushStaticPending.load());
    EXPECT_FALSE(window.isEnabled(FLUSH_STATIC.controlId()));
    EXPECT_EQ(status(), "All static parked aircraft will be removed ...");
}

TEST_F(CommandsTest, slowVersionCheckLeavesTheWindowPainting)
{
    std::atomic<bool> release{false};
    // The check is held on a worker until released, so the click must return and leave the window
    // thread painting.
    gf_installUpdateCheck([&]() -> std::optional<std::string> {
        waitFor([&] { return release.load(); }, std::chrono::seconds(20));
        return std::string();
    });
    click(CHECK_VERSION);
    EXPECT_FALSE(window.isEnabled(CHECK_VERSION.controlId()));
    EXPECT_TRUE(gf_updateCheckRunning());
    const auto painted = window.paintCount();
    window.invalidate(kStatusBand);
    // A repaint of the status band while the check waits shows the window thread is free.
    EXPECT_TRUE(waitFor([&] { return window.paintCount() > painted; })) << "the window thread is not blocked";
    release = true;
    ASSERT_TRUE(waitFor([&] { return !gf_updateCheckRunning(); }));
    EXPECT_EQ(status(), "Norvane_P3D is up to date");

    // A new-data answer clears the stored date of the last data check and asks for a restart.
    DATA_CHECKED_AT_DATE.setAndSave("2026-12-09");
    gf_installUpdateCheck([] { return std::optional<std::string>("A new dbase.xml is available"); });
    window.setEnabled(CHECK_VERSION.controlId(), true);
    click(CHECK_VERSION);
    ASSERT_TRUE(waitFor([&] { return !gf_updateCheckRunning(); }));
    EXPECT_EQ(status(), "A new dbase.xml is available  ( exit Norvane_P3D and restart )");
    EXPECT_EQ(stored("DATA_CHECKED_AT_DATE"), "");

    // A check that learned nothing at all failed; it is not "up to date".
    gf_installUpdateCheck([] { return std::optional<std::string>(); });
    window.setEnabled(CHECK_VERSION.controlId(), true);
    click(CHECK_VERSION);
    ASSERT_TRUE(waitFor([&] { return !gf_updateCheckRunning(); }));
    EXPECT_EQ(status(), "version check failed?");
    // Said with the server and the cause where the check knows them.
    gf_installUpdateCheck([] {
        // When the check gives a cause, it is appended to the failure text.
        return UpdateCheckAnswer(std::nullopt, "the update server https://127.0.0.1:9 gave no usable answer "
                                               "(/downloads/aig/version.json: Couldn't connect to server)");
    });
    window.setEnabled(CHECK_VERSION.controlId(), true);
    click(CHECK_VERSION);
    ASSERT_TRUE(waitFor([&] { return !gf_updateCheckRunning(); }));
    EXPECT_EQ(status(), "version check failed: the update server https://127.0.0.1:9 gave no usable answer "
                        "(/downloads/aig/version.json: Couldn't connect to server)");

    // After a start that ended at an error the press is still the user's
    // own: its save reaches the file.
    DATA_CHECKED_AT_DATE.setAndSave("2026-12-09");
    // Holding and then dropping the saves stands for a start that ended at an error; the click's
    // own save must still reach the file.
    gf_holdSettingsSaves();
    gf_dropHeldSettingsSaves();
    gf_installUpdateCheck([] { return std::optional<std::string>("A new dbase.xml is available"); });
    window.setEnabled(CHECK_VERSION.controlId(), true);
    click(CHECK_VERSION);
    ASSERT_TRUE(waitFor([&] { return !gf_updateCheckRunning(); }));
    EXPECT_EQ(stored("DATA_CHECKED_AT_DATE"), "");
    // Ends the hold left open by this test.
    gf_endSettingsHold(false);
}
