/*
 * Tests gf_updateArchive against the fixture's local update server: which pairs of stored and
 * served versions make it download, which zip entries it writes and where, what a failed, capped
 * or slow archive leaves behind, and which entry names it refuses. ArchiveTest's constructor
 * registers one publisher group and serves the two documentation files. Its destructor resets the
 * archive limits and the publisher groups so later tests start from defaults. Each test serves a
 * version file and a zip built by makeZip, calls gf_updateArchive, then checks its answer,
 * ARCHIVE_VERSION, the server's request counts, and the status and log lines.
 */
#include "airports/airport_services.hpp"
#include "airports/archive.hpp"
#include "refdata/dbase.hpp"
#include "refdata/publishers.hpp"
#include "foundation/run_state.hpp"
#include "update_fixture.hpp"
#include "zip_builder.hpp"

#include <future>

namespace fs = std::filesystem;
using namespace testsupport;
using updateserver::Failure;

namespace {

// The archive's version file and zip on the test server; the tests count requests for kArchive to
// tell whether a download happened.
constexpr const char* kVersion = "/downloads/archive/p3d/version.json";
constexpr const char* kArchive = "/downloads/archive/p3d/archive.zip";

// A minimal airport file; every extracted copy is expected to read back as this text plus one
// trailing newline.
const std::string eham = "<meta/>\n<parameters/>\n<parkpositions/>";

} // namespace

struct ArchiveTest : UpdateTest {
    ArchiveTest()
    {
        // With this group, archive/thirdparty/SomePublisher is a known publisher and
        // archive/thirdparty/Nobody is not. The patterns must be recompiled after each change to
        // the groups.
        g_publisherGroups = {{"SomePublisher", "SomePublisher"}};
        gf_compilePublisherPatterns();
        // The documentation files that a successful update also fetches; the failure test expects
        // docs/P3D_archive.txt to stay absent.
        server->put("/downloads/docs/P3D_archive.txt", "text doc\n");
        server->put("/downloads/docs/P3D_archive.csv", "a;b\n");
    }
    ~ArchiveTest() override
    {
        // Empty limits undo whatever caps a test set, as the cap test does.
        gf_setArchiveLimits({});
        g_publisherGroups.clear();
        gf_compilePublisherPatterns();
    }

    // Publishes the version file and a zip of the given entries under the fixed archive paths.
    void serveArchive(const std::string& version, const std::vector<ZipItem>& items)
    {
        serveVersion(kVersion, version);
        server->put(kArchive, makeZip(items));
    }

    // The three folders that make an installed archive count as present; removing ORBX makes an
    // equal version due again.
    static void makeArchiveFolders()
    {
        for (const char* f : {"stock", "ORBX", "thirdparty"})
            fs::create_directories(fs::path("airports") / "archive" / f);
    }
};

TEST_F(ArchiveTest, theUpdateRulesOfTheArchiveVersion)
{
    struct Case {
        const char* what;
        std::string stored;
        std::string server;
        bool deleteOrbx;
        bool due;
    };
    // Each case gives the stored version, the served version, whether ORBX is removed first, and
    // whether an update is due. Equal versions with the folders present are not due, but a missing
    // ORBX folder makes them due. A served 1.0.0 under a stored 2.3.0 is due, while 1.5.0 is not.
    // Major version 0 is due even when equal.
    const Case cases[] = {
        {"never installed", "", "2.3.0", false, true},
        {"equal, folders present", "2.3.0", "2.3.0", false, false},
        {"equal, ORBX deleted", "2.3.0", "2.3.0", true, true},
        {"back to 1.0.0", "2.3.0", "1.0.0", false, true},
        {"1.5.0 is no way back", "2.3.0", "1.5.0", false, false},
        {"major 0 every start", "0.1.0", "0.1.0", false, true},
    };
    for (const auto& c : cases) {
        // Folders are recreated each time so only the ORBX case lacks one.
        makeArchiveFolders();
        if (c.deleteOrbx)
            fs::remove_all(fs::path("airports") / "archive" / "ORBX");
        ARCHIVE_VERSION.setValue(c.stored);
        serveArchive(c.server, {{"archive/stock/EHAM.xml", eham}});
        // Requests and statuses are cleared so each case's checks see only its own call.
        server->clearRequests();
        StatusRecorder::clear();
        // A due update answers true, fetches the zip once, stores the served version and says
        // something. A case that is not due does none of these and keeps the stored version.
        EXPECT_EQ(gf_updateArchive(), c.due) << c.what;
        EXPECT_EQ(server->requestCount(kArchive), c.due ? 1 : 0) << c.what;
        EXPECT_EQ(ARCHIVE_VERSION.value(), c.due ? c.server : c.stored) << c.what;
        EXPECT_EQ(StatusRecorder::all().empty(), !c.due) << c.what;
    }
}

TEST_F(ArchiveTest, anUpdateExtractsTheAirportFilesAndTheDocuments)
{
    // Of these entries, the test expects three written: EHAM.xml and the two thirdparty files. The
    // folder entry, the upper-case .XML and the .txt are not counted as airport files.
    serveArchive("2.3.0", {{"archive/", ""},
                           {"archive/stock/EHAM.xml", eham},
                           {"archive/stock/EHAM.XML", "upper case: not an airport file"},
                           {"archive/stock/readme.txt", "not an airport file"},
                           {"archive/thirdparty/SomePublisher/EDDF.xml", eham},
                           {"archive/thirdparty/Nobody/LFPG.xml", eham}});
    EXPECT_TRUE(gf_updateArchive());
    EXPECT_EQ(readFile("airports/archive/stock/EHAM.xml"), eham + "\n");
    // An entry under an unknown publisher is still written; it only adds the "not found" log line
    // checked below.
    EXPECT_EQ(readFile("airports/archive/thirdparty/Nobody/LFPG.xml"), eham + "\n");
    EXPECT_FALSE(fs::exists("airports/archive/stock/readme.txt"));
    EXPECT_EQ(logLinesWith("===> pub archive/thirdparty/Nobody/LFPG.xml not found"), 1);
    EXPECT_EQ(statusesWith("archive.zip extracted 3 files"), 1);
    EXPECT_EQ(gf_listArchiveAirports(), 3);
    EXPECT_EQ(statusesWith("Archive has been updated to version 2.3.0"), 1);
    // The downloaded zip is a temporary file, gone once the update is done.
    EXPECT_FALSE(fs::exists("archive.zip"));
    EXPECT_EQ(readFile("docs/P3D_archive.csv"), "a;b\n");
    EXPECT_FALSE(gf_archiveFoldersMissing());
}

TEST_F(ArchiveTest, sixHundredFilesShowTheExtractionStatusTwice)
{
    std::vector<ZipItem> items;
    // 600 small entries, so the progress status comes twice, one of them at 300 files.
    for (int i = 0; i < 600; ++i)
        items.push_back({"archive/stock/A" + std::to_string(i) + ".xml", eham});
    serveArchive("2.3.0", items);
    EXPECT_TRUE(gf_updateArchive());
    EXPECT_EQ(statusesWith("Extracting archive.zip ...  300 files"), 1);
    EXPECT_EQ(statusesWith("Extracting "), 2);
    // Progress lines go to the status only, never to the log.
    EXPECT_EQ(logLinesWith("Extracting "), 0);
}

TEST_F(ArchiveTest, entryNamesThatLeaveTheArchiveFolderAreRefused)
{
    fs::create_directories("airports");
    // A user's file beside the archive folder that a hostile entry name would overwrite.
    writeFile("airports/learned/stock/LSZH.xml", "what the user's flights taught");
    // The names themselves are a table below; here, that nothing lands outside.
    serveArchive("2.3.0", {{"../x.xml", "outside"},
                           {"/abs.xml", "absolute"},
                           {"archive/../../y.xml", "outside"},
                           {"learned/stock/LSZH.xml", eham},
                           {"archive/stock/EHAM.xml", eham}});
    EXPECT_TRUE(gf_updateArchive());
    // Four entries are refused: the three escaping names and learned/stock/LSZH.xml, which stays
    // inside airports but outside airports/archive.
    EXPECT_EQ(logLinesWith("would be written outside airports/archive"), 4);
    EXPECT_EQ(readFile("airports/learned/stock/LSZH.xml"), "what the user's flights taught");
    EXPECT_FALSE(fs::exists("/abs.xml"));
    // Every regular file under the test directory must lie in one of the folders the program
    // writes, or be the log.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const auto relative = fs::relative(entry.path(), dir.path()).string();
        if (!entry.is_regular_file())
            continue;
        EXPECT_TRUE(relative.rfind("airports/", 0) == 0 || relative.rfind("docs/", 0) == 0 ||
                    relative.rfind("roaming/", 0) == 0 || relative == "Log.txt")
            << relative;
    }
}

// A failed archive keeps the stored version, so that the next start fetches
// it again; what it did write is new, and asks for the add-on airport scan.
// A folder of the archive that cannot be made is said and skips the
// unpacking: nothing throws.
TEST_F(ArchiveTest, aFailedArchiveKeepsTheStoredVersionAndRescansWhatItWrote)
{
    // A stored 2.0.0 under a served 2.3.0 makes every case due.
    ARCHIVE_VERSION.setValue("2.0.0");
    serveVersion(kVersion, "2.3.0");
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::vector<std::string> written{}; // the archive's other files, written all the same
        bool rescan = false;                 // what gf_updateArchive answers
        std::function<void()> after{};
    };
    // withDamagedContent corrupts the entry holding this marker, so EDDF.xml fails while EHAM.xml
    // is still written.
    const std::string marker = "DAMAGED-ENTRY-MARKER";
    const Case cases[] = {
        {"no zip", [&] { server->put(kArchive, "<html>not a zip</html>"); }},
        {"cut download", [&] { server->put(kArchive, makeZip({{"archive/stock/EHAM.xml", eham}})); server->fail(kArchive, Failure::Cut); }},
        {"damaged entry", [&] {
             server->put(kArchive, withDamagedContent(makeZip({{"archive/stock/EHAM.xml", eham},
                                                               {"archive/stock/EDDF.xml", marker + eham}}, true), marker));
         }, {"airports/archive/stock/EHAM.xml"}, true},
        {"entry longer than its directory says", [&] {
             // The sizes grow by 2^32 - 10: 10 bytes fewer are claimed.
             server->put(kArchive, withLongerClaimedSizes(makeZip({{"archive/stock/EHAM.xml", eham}}), 0u - 10u));
         }},
        {"entry that cannot be written", [&] {
             fs::create_directories("airports/archive/stock/LFPG.xml"); // a folder where the file belongs
             server->put(kArchive, makeZip({{"archive/stock/EHAM.xml", eham}, {"archive/stock/LFPG.xml", eham},
                                            {"archive/stock/LSZH.xml", eham}}));
         }, {"airports/archive/stock/EHAM.xml", "airports/archive/stock/LSZH.xml"}, true},
        {"the archive folder a file", [&] {
             // The archive folder is replaced by a plain file so it cannot be created; the case's
             // after step restores the folders for the last update below.
             fs::remove_all("airports/archive");
             writeFile("airports/archive", "a file where the folder belongs");
             server->put(kArchive, makeZip({{"archive/stock/EHAM.xml", eham}}));
         }, {}, false, [] {
             fs::remove("airports/archive");
             makeArchiveFolders();
         }},
    };
    for (const auto& c : cases) {
        server->clearFailures();
        // The expected files are removed first, so reading them back proves this case rewrote
        // them.
        for (const auto& file : c.written)
            fs::remove(file);
        c.serve();
        // The expected status names the count of written files. Statuses add up across cases, so
        // the check compares against the count taken before this call.
        const std::string extracted = "archive.zip extracted " + std::to_string(c.written.size()) + " files";
        const int extractedBefore = statusesWith(extracted);
        // It starts opposite to the expected answer, so a throw, which skips the assignment, still
        // fails the next check.
        bool rescan = !c.rescan;
        EXPECT_NO_THROW(rescan = gf_updateArchive()) << c.what;
        EXPECT_EQ(rescan, c.rescan) << c.what << "\n" << log();
        for (const auto& file : c.written)
            EXPECT_EQ(readFile(file), eham + "\n") << c.what << ": " << file;
        if (!c.written.empty()) {
            EXPECT_EQ(statusesWith(extracted), extractedBefore + 1) << c.what << ": the files written, no more";
        }
        // Each failure must be logged with its own cause; a generic "Write error" must never
        // appear.
        EXPECT_EQ(logLinesWith("Write error"), 0) << c.what << ": a cause of its own, not the sink's refusal";
        // No failing case stores 2.3.0, so the next start fetches it again.
        EXPECT_EQ(ARCHIVE_VERSION.value(), "2.0.0") << c.what;
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0) << c.what;
        EXPECT_FALSE(fs::exists("archive.zip")) << c.what;
        if (c.after)
            c.after();
    }
    EXPECT_EQ(logLinesWith("===> folder airports/archive cannot be made (airports/archive is a file, not a folder): "
                           "archive version 2.3.0 not unpacked"),
              1);
    // Three of the cases end with this line for files not written; the others fail before any file
    // is stored.
    EXPECT_EQ(logLinesWith("archive version 2.3.0 not stored: some files were not written"), 3);
    // A failed archive does not fetch the documentation.
    EXPECT_FALSE(fs::exists("docs/P3D_archive.txt"));
    EXPECT_EQ(logLinesWith("EHAM.xml failed: the entry's content is not of the size the archive's directory states"), 1);
    EXPECT_EQ(logLinesWith("LFPG.xml failed"), 1);
    EXPECT_EQ(logLinesWith("writing airports/archive/stock/LFPG.xml failed: a folder has its name"), 1);
    // With the failures cleared and the blocking folder gone, a good archive is installed and its
    // version stored.
    server->clearFailures();
    fs::remove_all("airports/archive/stock/LFPG.xml");
    server->put(kArchive, makeZip({{"archive/stock/EHAM.xml", eham}}));
    EXPECT_TRUE(gf_updateArchive());
    EXPECT_EQ(ARCHIVE_VERSION.value(), "2.3.0");
}

TEST_F(ArchiveTest, anArchiveOverACapIsRefusedWholeOnceNotAtEveryStart)
{
    struct Case {
        const char* what;
        ArchiveLimits limits;
    };
    // The archive below: three airport files of 1000 bytes.
    const Case cases[] = {
        {"files", {2, 1u << 20, 1u << 20}},
        {"bytes", {100, 2999, 1u << 20}},
        {"one entry", {100, 1u << 20, 999}},
    };
    const std::string big(1000, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("airports");
        // Reset each case, so the update is due and nothing from the last case is on disk.
        ARCHIVE_VERSION.setValue("2.0.0");
        gf_setArchiveLimits(c.limits);
        serveArchive("2.3.0", {{"archive/stock/EHAM.xml", big}, {"archive/stock/EDDF.xml", big},
                               {"archive/stock/LSZH.xml", big}});
        server->clearRequests();
        const int refusals = logLinesWith("===> archive version 2.3.0 refused: ");
        // Over a cap, nothing is extracted and the answer is false. The served version is still
        // stored, so the next call does not download again: one zip request in all.
        EXPECT_FALSE(gf_updateArchive());
        EXPECT_EQ(logLinesWith("===> archive version 2.3.0 refused: "), refusals + 1);
        EXPECT_FALSE(fs::exists("airports/archive/stock/EHAM.xml")) << "refused whole";
        EXPECT_FALSE(fs::exists("archive.zip"));
        EXPECT_EQ(ARCHIVE_VERSION.value(), "2.3.0") << "stored as tried";
        EXPECT_FALSE(gf_updateArchive()) << "the next start";
        EXPECT_EQ(server->requestCount(kArchive), 1);
    }
}

// A steady archive is never thrown away, however slow: it goes on after the
// start's wait without holding the start and is installed once whole; an exit
// ends it at once, says nothing more of it and keeps what arrived, which the
// next start asks for no more (or fetches whole where the server refuses
// ranges). Nothing partial is ever unpacked.
TEST_F(ArchiveTest, aSlowArchiveIsNeverThrownAwayAndAnExitKeepsWhatArrived)
{
    using namespace std::chrono_literals;
    // About a megabyte that does not shrink: stored, of letters in no order.
    const std::vector<ZipItem> items = testsupport::incompressibleAirportFiles(96 * 1024, 12345);
    // The first file's content, to compare with what ends up on disk.
    const std::string firstFile = items.front().content;
    // The partial download is kept under this name between starts.
    const fs::path part = "archive-9.0.0.zip.part";
    struct Row {
        const char* what;
        int rate;
        bool exitDuring;
        bool ranges;
    };
    // Each row has a transfer rate, whether an exit comes mid-transfer, and whether the server
    // honours range requests. About a megabyte at 16 kB/s takes around a minute, far past the
    // 2-second start wait.
    const Row rows[] = {
        {"16 kB/s: installed in the same session after the start went on", 16 * 1024, false, true},
        {"an exit during it, resumed with a range request", 24 * 1024, true, true},
        {"an exit during it, whole again where the server refuses ranges", 24 * 1024, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all("airports");
        ARCHIVE_VERSION.setValue("");
        server->clearFailures();
        server->clearRequests();
        StatusRecorder::clear();
        serveVersion(kVersion, "9.0.0");
        server->put(kArchive, makeZip(items, true));
        server->failAtRate(kArchive, Failure::Slow, row.rate);
        if (!row.ranges)
            server->refuseRanges(kArchive);
        DownloadTimeouts limits = gf_downloadTimeouts();
        limits.startWait = 2s;
        limits.waitSaidAfter = 1s;
        gf_setDownloadTimeouts(limits);
        // Without an exit, the call returns false while the download goes on in the background,
        // and nothing is unpacked yet.
        if (!row.exitDuring) {
            {
                // The start's wait is scoped; the download must outlive it.
                const UpdateServerWait wait(limits.startWait, "the start", "the rest is skipped");
                EXPECT_FALSE(gf_updateArchive());
            }
            EXPECT_EQ(statusesWith("Archive files version 9.0.0 are still arriving from the update server " +
                                   server->baseUrl()),
                      1);
            EXPECT_EQ(statusesWith("no archive is installed yet"), 2) << "the download's line and the start's";
            EXPECT_EQ(statusesWith(" in time ("), 0);
            EXPECT_FALSE(fs::exists("airports/archive/stock/A0.xml")) << "nothing before it is whole";
            // The background download stores the version once the archive is whole and installed;
            // up to 240 s is allowed for the slow rate.
            EXPECT_TRUE(waitFor([] { return ARCHIVE_VERSION.value() == "9.0.0"; }, 240s)) << log();
            EXPECT_TRUE(gf_waitForArchiveDownload(30s));
            EXPECT_EQ(server->requestCount(kArchive), 1);
        } else {
            // The update runs on its own thread so the test can set exiting while it transfers.
            auto pending = std::async(std::launch::async, [] { return gf_updateArchive(); });
            EXPECT_TRUE(waitFor(
                [&] {
                    std::error_code ec;
                    // It waits until at least 48 KiB are in the part file, so some bytes are kept
                    // when the exit comes.
                    return fs::exists(part, ec) && fs::file_size(part, ec) >= 48 * 1024;
                },
                60s));
            // Status and log counts from before the exit, to prove nothing more is said after it.
            const std::size_t said = StatusRecorder::all().size();
            const int logged = logLinesWith("");
            exiting = true;
            // The rest would take half a minute more.
            EXPECT_EQ(pending.wait_for(10s), std::future_status::ready);
            EXPECT_FALSE(pending.get());
            EXPECT_TRUE(gf_waitForArchiveDownload(10s));
            EXPECT_EQ(StatusRecorder::all().size(), said) << "nothing said after the exit";
            EXPECT_EQ(logLinesWith(""), logged) << log();
            exiting = false;
            std::error_code ec;
            // The size kept after the exit must be the offset of the next start's range request.
            const std::uintmax_t kept = fs::file_size(part, ec);
            EXPECT_GE(kept, 48u * 1024u);
            EXPECT_FALSE(fs::exists("airports/archive/stock/A0.xml"));
            EXPECT_FALSE(fs::exists("archive.zip"));
            EXPECT_EQ(ARCHIVE_VERSION.value(), "");
            // The next start.
            server->clearFailures();
            if (!row.ranges)
                server->refuseRanges(kArchive);
            EXPECT_TRUE(gf_updateArchive()) << log();
            // The range header is asked for in both rows. Where ranges are refused, the server
            // sends the whole file and one log line says so.
            EXPECT_EQ(server->ranges(kArchive), std::vector<std::string>{"bytes=" + std::to_string(kept) + "-"});
            EXPECT_EQ(logLinesWith("the update server sent the whole file again"), row.ranges ? 0 : 1);
            EXPECT_EQ(statusesWith("Downloading archive files version 9.0.0 (resumed after the " +
                                   std::to_string(kept) + " bytes kept) ..."),
                      1);
        }
        EXPECT_EQ(readFile("airports/archive/stock/A0.xml"), firstFile + "\n");
        // The archive holds ten airport files.
        EXPECT_EQ(gf_listArchiveAirports(), 10);
        EXPECT_EQ(statusesWith("Archive has been updated to version 9.0.0"), 1);
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists("archive-9.0.0.zip"));
        EXPECT_FALSE(fs::exists("archive.zip"));
    }
}

TEST_F(ArchiveTest, noServerVersionIsOneLogLine)
{
    // Nothing is served, so there is no version: one log line, no status, and the zip is never
    // requested.
    EXPECT_FALSE(gf_updateArchive());
    EXPECT_EQ(logLinesWith("===> No archive version info found at the NRVX server?"), 1);
    EXPECT_TRUE(StatusRecorder::all().empty());
    EXPECT_EQ(server->requestCount(kArchive), 0);
}

TEST(ArchiveEntryNames, onlyNamesThatStayInsideTheFolderAreSafe)
{
    // Names with a dot segment or ".." inside a name part are accepted. Empty names, absolute
    // paths, names escaping upward, backslash separators, a drive prefix and a trailing ".." are
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {"archive/stock/EHAM.xml", true}, {"a/./b.xml", true},   {"a..b/c.xml", true},
        {"", false},                      {"/abs.xml", false},   {"archive/../../x.xml", false},
        {"..\\x.xml", false},              {"C:x.xml", false},    {"a/..", false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(gf_isSafeEntryName(name), safe) << name;
}
