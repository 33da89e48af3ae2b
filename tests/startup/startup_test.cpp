#include "startup_fixture.hpp"

#include "foundation/exceptions.hpp"
#include "foundation/paths.hpp"
#include "foundation/settings.hpp"
#include "liveries/catalogue_file.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace starttest;
using namespace testsupport;
using updateserver::Failure;

namespace {

// The process's largest resident size so far.
long peakMemoryKb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_F(StartUpTest, firstRunFromDocsAloneReachesStartOfOperations)
{
    const std::string today = gf_currentDateStamp();
    ASSERT_EQ(startUp(), 0) << log();

    for (const char* folder : {"output", "output/info", "output/errors", "airports", "airports/learned/stock",
                               "airports/learned/ORBX", "airports/learned/thirdparty", "input/my_regcodes"})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(storedSetting("PROGRAM_VERSION"), std::string(kProgramVersionText));
    EXPECT_EQ(storedSetting("SIM_INSTALL_PATH"), install.string());
    EXPECT_EQ(storedSetting("PROGRAM_INSTALL_PATH"), fs::current_path().string());
    EXPECT_TRUE(fs::exists("input/dbase.xml"));
    EXPECT_EQ(readFile("input/regcodesAIG/AIG-regcodes.xml"), kAigFile);
    EXPECT_EQ(storedSetting("DBASE_VERSION"), "1.0.0");
    EXPECT_EQ(storedSetting("AIG_VERSION"), "1.2.0");
    EXPECT_TRUE(stampedToday(storedSetting("DATA_CHECKED_AT_DATE"), today));
    EXPECT_TRUE(fs::exists("airports/archive/stock/EHAM.xml"));
    EXPECT_EQ(archiveWeek.load(), 2u);

    EXPECT_TRUE(fs::exists(g_liveriesScannedPath));
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "false");
    EXPECT_EQ(logLinesWith("liveries scan automatic starts"), 1);
    // The built image made an airport; the file that is no BGL cost nothing more.
    EXPECT_GT(addonAirportsFound.load(), 0);
    EXPECT_EQ(storedSetting("SCAN_AIRPORTS"), "false");
    EXPECT_TRUE(fs::exists("output/info/AirportsScanLog.txt"));

    EXPECT_EQ(logLinesWith("P3Dv5 detected"), 1);
    EXPECT_EQ(statusesWith("RealTraffic not detected at this PC"), 1);
    EXPECT_FALSE(rtOnThisPc.load());
    EXPECT_EQ(tzo::hardwareThreads.load(), std::max(1u, std::thread::hardware_concurrency()));
    for (const tzo::ParameterControl* c : std::vector<const tzo::ParameterControl*>{&AUTO_RANGE, &COLLISION_USER_AIR, &GUID_CHANGES, &MAX_LIVE,
          &BLOCK_CALLSIGN, &CHECK_VERSION, &SIM_INSTALL_PATH, &SCAN_LIVERIES, &AFG_AUTOMATIC, &MAX_FIT_FL,
          &LATERAL_RANGE, &COLLISION_USER_GND})
        EXPECT_EQ(ControlStates::of(*c), std::optional<bool>(c != &CHECK_VERSION)) << c->controlId();
    for (const tzo::ParameterControl* c :
         std::vector<const tzo::ParameterControl*>{&LEARN_SOFT, &UNBLOCK, &parking_percentage, &FLUSH_STATIC})
        EXPECT_EQ(ControlStates::of(*c), std::optional<bool>(false)) << c->controlId();
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), static_cast<float>(MAX_FIT.value()) * 0.5f + 0.5f);
    EXPECT_EQ(tzo::operationsStarts.load(), 1);
    // The first run has nothing to migrate and no earlier run to count from.
    EXPECT_EQ(logLinesWith("This is a version update"), 0);
    EXPECT_EQ(logLinesWith("since last run"), 0);
}

TEST_F(StartUpTest, detectionOfTheFolderTheSimulatorAndRealTraffic)
{
    struct Case {
        const char* what;
        bool docs, v5, v6;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"no docs", false, true, false, install.string(), 41},
        {"v5 and v6, no path", true, true, true, "", 153},
        {"v5 with an empty path", true, true, false, "", 151},
        {"none, no folders", true, false, false, "", 151},
        {"v5 with a path that does not exist", true, true, false, "/nowhere/Prepar3D v5/", 151},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.docs)
            fs::remove_all("docs");
        registryEntries(c.v5, c.v6, c.path);
        SIM_INSTALL_PATH.setValue("");
        if (fs::exists(g_parametersPath))
            fs::remove(g_parametersPath);
        EXPECT_EQ(startUp(), c.code);
        EXPECT_EQ(tzo::operationsStarts.load(), 0);
        // Nothing is saved that would outlive a mended registry.ini.
        EXPECT_TRUE(SIM_INSTALL_PATH.empty()) << SIM_INSTALL_PATH.value();
        EXPECT_EQ(readFile(g_parametersPath).find("SIM_INSTALL_PATH\" value=\"/"), std::string::npos);
        // The window closed on the error leaves the settings as the user has them: none here.
        gf_endSettingsHold(true);
        EXPECT_FALSE(fs::exists(g_parametersPath));
        fs::create_directories("docs");
    }
    EXPECT_EQ(statusesWith("P3D not detected?"), 1);

    // A registry.ini that is no small regular file is one line naming it; the
    // start goes on to its next dead end at once, in little memory.
    const std::string registry = (dir / "registry.ini").string();
    for (const auto kind : testsupport::kOddFiles) {
        SCOPED_TRACE(testsupport::oddFileName(kind));
        testsupport::makeOddFile(registry, kind);
        SIM_INSTALL_PATH.setValue("");
        fs::remove(g_parametersPath);
        const int before = logLinesWith(registry + " is ");
        EXPECT_EQ(startUp(), 151);
        EXPECT_EQ(logLinesWith(registry + " is "), before + 1);
        EXPECT_LT(peakMemoryKb(), 1024 * 1024) << "a megabyte of registry.ini at most";
    }
    fs::remove(registry);

    // RealTraffic is found by its jar in the roaming folder.
    registryEntries(true, false, install.string());
    writeFile(dir / "roaming" / "InsideSystems" / "RealTraffic.jar", "jar");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_TRUE(rtOnThisPc.load());
    EXPECT_EQ(statusesWith("RealTraffic detected at this PC"), 1);
}

TEST_F(StartUpTest, manualScansNeedTheirFoldersOutsideTheStockScenery)
{
    ASSERT_EQ(startUp(), 0) << log();
    struct Case {
        const char* what;
        bool liveries;
        std::string afolder;
        int code;
    };
    const Case cases[] = {
        {"manual livery scan without lfolder", true, "", 48},
        {"manual airport scan without afolder", false, "", 49},
        {"afolder inside the stock scenery", false, (install / "Scenery" / "World").string(), 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the user sets them in the window after the error.
        const UserSettingChange byTheUser;
        LIG_AUTOMATIC.setAndSave(false);
        SCAN_LIVERIES.setAndSave(c.liveries);
        AFG_AUTOMATIC.setAndSave(false);
        SCAN_AIRPORTS.setAndSave(!c.liveries);
        afolder0.setAndSave(c.afolder);
        EXPECT_EQ(startUp(), c.code);
    }
    EXPECT_EQ(tzo::operationsStarts.load(), 1);
}

TEST_F(StartUpTest, anAirportScanThatFindsNothingSaysSoInTheLogToo)
{
    writeFile(dir / "pd" / "Lockheed Martin" / "Prepar3D v5" / "scenery.cfg", "[General]\nTitle=Nothing added\n");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(statusesWith("Warning: Scan has not found any add-on airports"), 1);
    EXPECT_EQ(logLinesWith("Warning: Scan has not found any add-on airports"), 1);
}

TEST_F(StartUpTest, restartsWithReasonsTwoAndThreeInOneProcess)
{
    ASSERT_EQ(startUp(), 0) << log();
    ASSERT_EQ(server->requestCount("/downloads/dbase/dbase.xml"), 1);
    const int scans = logLinesWith("airports scan automatic starts");
    // The scans are asked for again: reason 2 switches them off.
    SCAN_LIVERIES.setAndSave(true);
    SCAN_AIRPORTS.setAndSave(true);

    gf_requestExit(ExitReason::RESTART, 0);
    ASSERT_TRUE(waitFor([] { return tzo::operationsStarts.load() == 2 && idle(); }, 30s)) << log();
    EXPECT_EQ(logLinesWith("++++++++++++++++++++++++ liveries scan starts"), 1) << "catalogue read back";
    EXPECT_EQ(logLinesWith("airports scan automatic starts"), scans);

    // A typed install path: reason 3 keeps the scans as they are.
    SCAN_AIRPORTS.setAndSave(true);
    gf_requestExit(ExitReason::RESTART_IPP, 0);
    ASSERT_TRUE(waitFor([] { return tzo::operationsStarts.load() == 3 && idle(); }, 30s)) << log();
    EXPECT_EQ(logLinesWith("airports scan automatic starts"), scans + 1);

    // Same day: no data file fetched again, the data base read once.
    EXPECT_EQ(server->requestCount("/downloads/dbase/dbase.xml"), 1);
    EXPECT_EQ(server->requestCount("/downloads/aig/AIG-regcodes.xml"), 1);
    EXPECT_EQ(server->requestCount("/downloads/archive/p3d/archive.zip"), 1);
    EXPECT_EQ(server->requestCount("/downloads/release/version_P3D.json"), 1);
    EXPECT_EQ(logLinesWith("fixes.xml\" read"), 1) << "read once per process";
    EXPECT_EQ(exitServices->finalCloses.load(), 0);
    EXPECT_EQ(logLinesWith("since last run"), 2);
}

TEST_F(StartUpTest, aTypedPathAfterDetectionFailedStartsOperations)
{
    registryEntries(true, true);
    ASSERT_EQ(startUp(), 153);
    {
        const UserSettingChange typed;
        SIM_INSTALL_PATH.setAndSave(install.string());
    }
    gf_requestExit(ExitReason::RESTART_IPP, 0);
    ASSERT_TRUE(waitFor([] { return tzo::operationsStarts.load() == 1 && idle(); }, 30s)) << log();
    EXPECT_EQ(logLinesWith("P3Dv5 detected"), 0);
}

TEST_F(StartUpTest, migrationFromAnOlderVersion)
{
    const std::int64_t now = std::time(nullptr);
    writeFile(g_parametersPath,
              "<parameters><parameter name=\"PROGRAM_VERSION\" value=\"8.7.9\"/>"
              "<parameter name=\"SECONDS_DELAY\" value=\"5\"/><parameter name=\"MAX_FIT_WEEK\" value=\"1\"/>"
              "<parameter name=\"MAX_FIT\" value=\"99999\"/><parameter name=\"DATA_CHECKED_AT_DATE\" value=\"" +
                  gf_currentDateStamp() + "\"/><parameter name=\"LAST_EPOCH_TIME\" value=\"" + std::to_string(now - 100) +
                  "\"/><parameter name=\"SIM_INSTALL_PATH\" value=\"" + install.string() + "\"/></parameters>");
    // A folder of the old installer's name is the user's own: the update neither trips on it nor touches it.
    const fs::path leftover = fs::path("install_new_version.exe") / "notes.txt";
    writeFile(leftover, "kept");

    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("This is a version update from 8.7.9 -> 8.8.0"), 1);
    EXPECT_EQ(storedSetting("PROGRAM_VERSION"), "8.8.0");
    EXPECT_FALSE(storedSetting("SECONDS_DELAY").has_value());
    EXPECT_FALSE(storedSetting("MAX_FIT_WEEK").has_value());
    EXPECT_EQ(storedSetting("MAX_FIT"), std::to_string(MAX_FIT.max()));
    EXPECT_EQ(readFile(leftover), "kept");
    EXPECT_EQ(server->requestCount("/downloads/release/version_P3D.json"), 1) << "the daily check ran";
    EXPECT_EQ(logLinesWith("since last run"), 0);
    // The next start counts from this one.
    const auto stored = storedSetting("LAST_EPOCH_TIME");
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(std::stoll(*stored), now);
}

TEST(SinceLastRun, textsByTheSecond)
{
    const std::pair<std::int64_t, std::optional<std::string>> cases[] = {
        {1, "1 second since last run"},
        {0, "0 seconds since last run"},
        {-5, "-5 second since last run"},
        {61, "1 minute and 1 second since last run"},
        {120, "2 minutes and 0 seconds since last run"},
        {524159LL * 60 + 59, "524159 minutes and 59 seconds since last run"},
        {524160LL * 60, std::nullopt},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(tzo::lf_sinceLastRunText(seconds), text) << seconds;
}

TEST_F(StartUpTest, damagedFilesAtStart)
{
    writeFile(g_parametersPath, "<parameters><parameter name=");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_TRUE(fs::exists(g_parametersPath + ".bad"));
    EXPECT_EQ(storedSetting("PROGRAM_VERSION"), "8.8.0");

    // The catalogue is gone while the scan is off: scanned again.
    fs::remove(g_liveriesScannedPath);
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(statusesWith("is gone, rescan liveries"), 1);
    EXPECT_TRUE(fs::exists(g_liveriesScannedPath));
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "false");

    // A damaged one is as good as gone: scanned again, with a line saying so.
    writeFile(g_liveriesScannedPath, "<meta/><liveries><liv airl=\"AAL\"");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(statusesWith("is damaged, rescan liveries"), 1);
    EXPECT_EQ(logLinesWith("===> 51: File"), 0) << "the file is there, only damaged";
    EXPECT_EQ(tzo::gf_catalogueUnusable(g_liveriesScannedPath), "");
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "false");

    // A catalogue that cannot be saved (a folder in its place) leaves the scan
    // on, so that the next start scans again.
    fs::remove(g_liveriesScannedPath);
    fs::create_directory(g_liveriesScannedPath);
    SCAN_LIVERIES.setAndSave(true);
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("liveries not kept in " + g_liveriesScannedPath.string() + ": the next start scans again"), 1);
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "true");
    fs::remove(g_liveriesScannedPath);
    const int scans = logLinesWith("liveries scan automatic starts");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("liveries scan automatic starts"), scans + 1);
    EXPECT_TRUE(fs::is_regular_file(g_liveriesScannedPath));
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "false");

    // A park airport of the user survives the next airport scan; the scan's own files do not.
    writeFile("airports/my_thirdparty/EDDF/EDDF.xml", "user's park airport");
    writeFile("airports/my_thirdparty/ZZZZ.xml", "left by an earlier scan");
    SCAN_AIRPORTS.setAndSave(true);
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_TRUE(fs::exists("airports/my_thirdparty/EDDF/EDDF.xml"));
    EXPECT_FALSE(fs::exists("airports/my_thirdparty/ZZZZ.xml"));

    // A damaged data base checked today is fetched again, its damage said once.
    writeFile("input/dbase.xml", "<dbase><broken");
    tzo::dbaseRead = false;
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("dbase.xml\" not read because of"), 1);

    // A damaged data base with the server down ends the start-up with its user error.
    tzo::dbaseRead = false;
    writeFile("input/dbase.xml", "<dbase><broken");
    DATA_CHECKED_AT_DATE.setAndSave("");
    const ScopedEnv down{"NORVANE_UPDATE_URL", "https://127.0.0.1:" + std::to_string(closedPort())};
    EXPECT_EQ(startUp(), 60);

    // A damaged airports list ends the start-up as the user's error, as the
    // other damaged input files do.
    gf_resetAirportsListForTests();
    tzo::dbaseRead = true;
    writeFile("input/airports_p3d.xml", "broken");
    EXPECT_EQ(startUp(), 99);
    EXPECT_EQ(tzo::operationsStarts.load(), 7);
}

TEST_F(StartUpTest, closingDuringAStalledDownloadStartsNothing)
{
    server->fail("/downloads/dbase/version.json", Failure::Stall);
    tzo::lf_startStartUp();
    ASSERT_TRUE(waitFor([] { return server->requestCount("/downloads/dbase/version.json") == 1; }, 10s));
    gf_requestExit(ExitReason::USER_CLOSED_SIM, 0);
    ASSERT_TRUE(waitFor([] { return runningThreads.load() == 0; }, 30s));
    EXPECT_EQ(exitServices->finalCloses.load(), 1);
    EXPECT_EQ(tzo::operationsStarts.load(), 0);
    EXPECT_EQ(server->requestCount("/downloads/dbase/dbase.xml"), 0) << "no further download after the close";
    EXPECT_EQ(logLinesWith("thread still running"), 0) << "the start-up ended within the exit's wait";
}

TEST_F(StartUpTest, aPathTypedDuringTheStartUpLeavesAtMostOneRun)
{
    ASSERT_EQ(startUp(), 0) << log();
    struct Case {
        const char* what;
        std::chrono::seconds stall;
        int runs;
        int finalCloses;
    };
    // The exit waits about 4 s here for the threads (the program 10 s). A
    // start-up that ends within the wait gives way to the restart. The exit
    // ends a download at once: a stall longer than the wait holds it no
    // longer than a short one.
    const Case cases[] = {{"a stall shorter than the wait", 1s, 1, 0}, {"a stall longer than the wait", 7s, 1, 0}};
    int versionRequests = server->requestCount("/downloads/dbase/version.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tzo::operationsStarts = 0;
        exitServices->finalCloses = 0;
        DownloadTimeouts slow;
        slow.connect = 2s;
        slow.lowSpeedTime = c.stall;
        gf_setDownloadTimeouts(slow);
        server->fail("/downloads/dbase/version.json", Failure::Stall);
        DATA_CHECKED_AT_DATE.setAndSave("");
        tzo::lf_startStartUp();
        ASSERT_TRUE(waitFor([&] { return server->requestCount("/downloads/dbase/version.json") > versionRequests; }, 10s));
        server->clearFailures();
        gf_requestExit(ExitReason::RESTART_IPP, 0);
        ASSERT_TRUE(waitFor([&] { return runningThreads.load() == 0 && tzo::operationsStarts.load() + exitServices->finalCloses.load() > 0; }, 30s)) << log();
        ASSERT_TRUE(waitFor([] { return runningThreads.load() == 0; }, 30s));
        EXPECT_EQ(tzo::operationsStarts.load(), c.runs);
        EXPECT_EQ(exitServices->finalCloses.load(), c.finalCloses);
        versionRequests = server->requestCount("/downloads/dbase/version.json");
        exiting = false;
        userClosed = false;
    }
}

TEST_F(StartUpTest, aSecondScanThatFindsNothingIsNoSuccessAndKeepsTheScanOn)
{
    ASSERT_EQ(startUp(), 0) << log();
    ASSERT_EQ(logLinesWith("Airports scan successful"), 1);
    ASSERT_EQ(storedSetting("SCAN_AIRPORTS"), "false");

    // The add-on airport is uninstalled; the user asks for a scan again.
    fs::remove_all(addonScenery);
    SCAN_AIRPORTS.setAndSave(true);
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("airports scan automatic starts"), 2);
    EXPECT_EQ(logLinesWith("Airports scan successful"), 1);
    EXPECT_EQ(statusesWith("Warning: Scan has not found any add-on airports"), 1);
    EXPECT_EQ(storedSetting("SCAN_AIRPORTS"), "true");
}

TEST_F(StartUpTest, whatACrashLeftIsRepairedAtTheNextStart)
{
    ASSERT_EQ(startUp(), 0) << log();
    ASSERT_EQ(storedSetting("DBASE_VERSION"), "1.0.0");
    // The next process: its data base damaged with the server's version
    // stored, and the temporary files of writes cut short beside their targets.
    tzo::dbaseRead = false;
    const std::string good = readFile("input/dbase.xml");
    writeFile("input/dbase.xml", good.substr(0, good.size() / 2));
    const fs::path leftovers[] = {"archive.zip.tmp1f2e-3", "input/dbase.xml.tmpab12-0",
                                  "airports/learned/stock/EHAM.xml.tmp9-12", "output/LiveriesScanned.xml.tmpc-4"};
    for (const fs::path& leftover : leftovers)
        writeFile(leftover, "cut short");
    writeFile("airports/notes.tmp", "the user's own");

    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(server->requestCount("/downloads/dbase/dbase.xml"), 2);
    EXPECT_EQ(readFile("input/dbase.xml"), good);
    EXPECT_EQ(tzo::operationsStarts.load(), 2);
    for (const fs::path& leftover : leftovers)
        EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_TRUE(fs::exists("airports/notes.tmp"));
}

// The one slow test: an optional download slower than the fair rate ends
// with the start's wait, the real one of 25 s, and the start goes on.
TEST_F(StartUpTest, aDownloadAt100BytesASecondFailsAndTheStartUpGoesOn)
{
    ASSERT_EQ(startUp(), 0) << log();
    serveVersion("/downloads/dbase/version.json", "1.1.0");
    server->put("/downloads/dbase/dbase.xml", std::string(20000, ' ') + DbaseFile::minimal().text());
    server->fail("/downloads/dbase/dbase.xml", Failure::Slow);
    DATA_CHECKED_AT_DATE.setAndSave("");
    gf_setDownloadTimeouts(DownloadTimeouts{});

    tzo::lf_startStartUp();
    // Without the limit the body alone would take more than 200 s.
    EXPECT_TRUE(waitFor([] { return tzo::operationsStarts.load() == 2; }, 60s)) << log();
    EXPECT_EQ(logLinesWith("dbase.xml\" => \"input/dbase.xml\" download error: "), 1);
    EXPECT_EQ(logLinesWith("downloading input/dbase.xml failed?"), 1);
    EXPECT_EQ(storedSetting("DBASE_VERSION"), "1.0.0");
}

// A data base the start cannot go on without is fetched however slowly it
// comes, also after a slow optional download used up the start's wait: its
// progress is said, and operations follow. One that stalls is cut as soon as
// the low-speed limit says so, one that comes without end at its cap; both
// said with their cause before the data base's error.
TEST_F(StartUpTest, aNeededDataBaseArrivesHoweverSlowlyAndACutOneIsSaid)
{
    ASSERT_EQ(startUp(), 0) << log();
    const std::string dbaseUrl = "/downloads/dbase/dbase.xml";
    const std::string good = readFile("input/dbase.xml");
    struct Row {
        const char* what;
        Failure failure;
        int rate;
        bool slowRegcodes; // AIG-regcodes.xml missing too, sent slower than the wait allows
        bool dailyCheck;   // not yet checked today: the damage is found by the update itself
        int code;          // what the start ends with
        std::string said;  // the line that tells why
        // 30 kB: five seconds at 6 kB a second, well past the start's wait.
        std::size_t size = 30000;
    };
    const Row rows[] = {
        {"slow", Failure::Slow, 6000, false, true, 0,
         "the start needs dbase.xml and waits while bytes arrive: nothing arriving for "},
        {"slow after a slow regcodes download", Failure::Slow, 6000, true, false, 0,
         "the start needs dbase.xml and waits while bytes arrive: nothing arriving for "},
        {"stall", Failure::Stall, 0, false, false, 60, "The update server " + server->baseUrl() +
                                                          " did not send " + dbaseUrl + " (0 bytes came in "},
        {"trickle", Failure::Trickle, 8000, false, true, 60,
         ": more than 24000 bytes). Check the network link and any firewall to " + server->baseUrl()},
        // Bytes however few are no stall: nothing at all for the low-speed time is.
        {"500 bytes a second", Failure::Slow, 500, false, false, 0,
         "the start needs dbase.xml and waits while bytes arrive: nothing arriving for 5 s ends the transfer",
         std::max<std::size_t>(6000, good.size() + 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string slowDbase = good + std::string(std::max(row.size, good.size()) - good.size(), '\n');
        DownloadTimeouts limits = gf_downloadTimeouts();
        limits.lowSpeedTime = std::chrono::seconds(row.failure == Failure::Stall ? 1 : 5);
        limits.startWait = 2s;
        limits.waitSaidAfter = 1s;
        limits.progressEvery = 1s;
        limits.referenceFileMaxBytes = row.failure == Failure::Trickle ? 24000 : 64000;
        gf_setDownloadTimeouts(limits);
        server->clearFailures();
        server->clearRequests();
        StatusRecorder::clear();
        server->put(dbaseUrl, slowDbase);
        server->failAtRate(dbaseUrl, row.failure, row.rate);
        fs::remove("input/dbase.xml");
        tzo::dbaseRead = false;
        if (row.slowRegcodes) {
            fs::remove("input/regcodesAIG/AIG-regcodes.xml");
            server->put("/downloads/aig/AIG-regcodes.xml", kAigFile + std::string(40000, '\n'));
            server->failAtRate("/downloads/aig/AIG-regcodes.xml", Failure::Slow, 4000);
        }
        DATA_CHECKED_AT_DATE.setAndSave(row.dailyCheck ? "" : gf_currentDateStamp());
        const int operations = tzo::operationsStarts.load();

        EXPECT_EQ(startUp(), row.code) << log();
        EXPECT_EQ(server->requestCount(dbaseUrl), 1);
        if (row.code == 0) {
            EXPECT_GE(statusesWith(row.said), 1) << log();
        } else {
            EXPECT_EQ(statusesWith(row.said), 1) << log();
        }
        EXPECT_GE(statusesWith("Downloading " + dbaseUrl + " from the update server " + server->baseUrl() + ": "),
                  row.failure == Failure::Stall ? 0 : 1)
            << log();
        // The checks after the needed download keep what was left of the wait.
        EXPECT_EQ(statusesWith(" in time ("), row.slowRegcodes ? 1 : 0) << log();
        if (row.code == 0) {
            EXPECT_EQ(readFile("input/dbase.xml"), slowDbase);
            EXPECT_EQ(tzo::operationsStarts.load(), operations + 1);
        }
        if (row.slowRegcodes) {
            EXPECT_EQ(statusesWith("did not send /downloads/aig/AIG-regcodes.xml in time ("), 1);
            server->put("/downloads/aig/AIG-regcodes.xml", kAigFile);
        }
    }
}

// What the update server and the archive folder bring never holds the start:
// an archive written in part asks for the add-on airport scan and keeps its
// old version, a newer program version is said once a day with where it is,
// and an archive folder that is a file is said and skipped. Operations start
// each time.
TEST_F(StartUpTest, updatesInAnyStateLeadToOperations)
{
    ASSERT_EQ(startUp(), 0) << log();
    const int scans = logLinesWith("airports scan automatic starts");

    // One file of the new archive cannot be written (a folder has its name).
    serveVersion("/downloads/archive/p3d/version.json", "2.4.0");
    server->put("/downloads/archive/p3d/archive.zip",
                makeZip({{"archive/stock/EHAM.xml", kArchivedAirport}, {"archive/stock/LFPG.xml", kArchivedAirport}}));
    fs::create_directories("airports/archive/stock/LFPG.xml");
    DATA_CHECKED_AT_DATE.setAndSave("");
    ASSERT_EQ(startUp(), 0) << log();
    EXPECT_EQ(logLinesWith("airports scan automatic starts"), scans + 1) << "what was written is scanned against";
    EXPECT_EQ(storedSetting("ARCHIVE_VERSION"), "2.3.0") << "the next start fetches it again";
    EXPECT_EQ(storedSetting("SCAN_AIRPORTS"), "false");
    EXPECT_EQ(tzo::operationsStarts.load(), 2);
    fs::remove_all("airports/archive/stock/LFPG.xml");
    serveVersion("/downloads/archive/p3d/version.json", "2.3.0");

    // A newer program: said with the address of its package, once a day.
    serveVersion("/downloads/release/version_P3D.json", "8.9.0");
    DATA_CHECKED_AT_DATE.setAndSave("");
    const int checks = server->requestCount("/downloads/release/version_P3D.json");
    const std::string today = gf_currentDateStamp();
    ASSERT_EQ(startUp(), 0) << log();
    ASSERT_EQ(startUp(), 0) << log();
    const std::string said = "New version 8.9.0 of Norvane_P3D available: get it from " + server->baseUrl() +
                             "/downloads/release/setup_Norvane_P3D_v8.9.0.zip (this build has no installer for it "
                             "and goes on with 8.8.0)";
    EXPECT_EQ(statusesWith(said), 1);
    EXPECT_EQ(server->requestCount("/downloads/release/version_P3D.json"), checks + 1);
    EXPECT_TRUE(stampedToday(storedSetting("DATA_CHECKED_AT_DATE"), today));
    EXPECT_EQ(tzo::operationsStarts.load(), 4);
    serveVersion("/downloads/release/version_P3D.json", std::string(kProgramVersionText));

    // Files where the start wants folders (the archive's first): each said
    // once, the start goes on.
    struct Folder {
        const char* made;
        const char* file;
        const char* then;
    };
    const auto startGoesOnPast = [&](int operations, std::initializer_list<Folder> folders) {
        for (const Folder& f : folders) {
            fs::remove_all(f.file);
            writeFile(f.file, "a file where the folder belongs");
        }
        int code = -1;
        EXPECT_NO_THROW(code = startUp()) << log();
        EXPECT_EQ(code, 0);
        for (const Folder& f : folders)
            EXPECT_EQ(logLinesWith(std::string("===> folder ") + f.made + " cannot be made (" + f.file +
                                   " is a file, not a folder)" + f.then),
                      1)
                << log();
        EXPECT_EQ(tzo::operationsStarts.load(), operations);
    };
    DATA_CHECKED_AT_DATE.setAndSave("");
    startGoesOnPast(5, {{"airports/archive", "airports/archive", ": archive version 2.3.0 not unpacked"}});
    SCAN_LIVERIES.setAndSave(true);
    SCAN_AIRPORTS.setAndSave(true);
    startGoesOnPast(6, {{"airports/learned/stock", "airports/learned", ": what belongs there is not written"},
                        {"input/my_regcodes", "input/my_regcodes", ""},
                        {"airports/my_ORBX", "airports/my_ORBX",
                         ": the add-on airport scan is skipped, SCAN_AIRPORTS stays on"}});
    EXPECT_EQ(storedSetting("SCAN_AIRPORTS"), "true");
    EXPECT_EQ(storedSetting("SCAN_LIVERIES"), "false");
}

// An update server without a usable answer, for every daily check: one line
// names the server and the cause, the day stays unchecked, and the next start
// against a working server asks every daily check again.
TEST_F(StartUpTest, anUpdateServerWithoutAUsableAnswerIsSaidOnceAndTheNextStartChecksAgain)
{
    struct Row {
        const char* what;
        std::optional<Failure> failure;  // none: a closed port
        std::string cause;
    };
    const Row rows[] = {
        {"a closed port", std::nullopt, "Couldn't connect to server"},
        {"500", Failure::ServerError, "HTTP response code said error (HTTP status 500)"},
        {"404", Failure::NotFound, "HTTP response code said error (HTTP status 404)"},
        {"an HTML page", Failure::HtmlPage, "not a version file"},
    };
    const std::vector<std::string> dailyChecks{"/downloads/release/version_P3D.json", "/downloads/dbase/version.json",
                                               "/downloads/aig/version.json", "/downloads/archive/p3d/version.json"};
    // The data base and the other files in place first: the start gets through without the server.
    ASSERT_EQ(startUp(), 0) << log();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRecorder::clear();
        DATA_CHECKED_AT_DATE.setAndSave("");
        std::string serverUrl = server->baseUrl();
        {
            std::optional<ScopedEnv> closed;
            if (row.failure) {
                for (const std::string& path : dailyChecks)
                    server->fail(path, *row.failure);
            } else {
                serverUrl = "https://127.0.0.1:" + std::to_string(closedPort());
                closed.emplace("NORVANE_UPDATE_URL", serverUrl);
            }
            ASSERT_EQ(startUp(), 0) << log();
        }
        server->clearFailures();
        EXPECT_EQ(statusesWith("The update server " + serverUrl + " gave no usable answer (/downloads/"), 1) << log();
        EXPECT_EQ(statusesWith(": " + row.cause + "): the next start checks again"), 1) << log();
        EXPECT_EQ(storedSetting("DATA_CHECKED_AT_DATE"), "");

        std::map<std::string, int> asked;
        for (const std::string& path : dailyChecks)
            asked[path] = server->requestCount(path);
        const std::string today = gf_currentDateStamp();
        ASSERT_EQ(startUp(), 0) << log();
        for (const std::string& path : dailyChecks)
            EXPECT_GT(server->requestCount(path), asked[path]) << path;
        EXPECT_TRUE(stampedToday(storedSetting("DATA_CHECKED_AT_DATE"), today));
        EXPECT_EQ(statusesWith("gave no usable answer"), 1) << "an answered start says nothing of it";
    }
}
