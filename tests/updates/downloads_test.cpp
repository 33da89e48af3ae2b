/*
 * Tests the download layer: reading version files through lf_get*Version and gf_downloadVersion,
 * gf_downloadToFile writing a target through a temporary file, the size caps and stall limits from
 * gf_downloadTimeouts, and UpdateServerWait, which ends the transfers under a wait once one lags
 * past it. Each test sets a failure mode or rate for one path on the fixture's server. It then
 * checks the answer, the target's content, leftover temporary files, and the log and status lines,
 * whose counts add up over a test.
 */
#include "refdata/downloads.hpp"
#include "refdata/update_check.hpp"
#include "update_fixture.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace testsupport;
using updateserver::Failure;

namespace {

constexpr const char* kPath = "/downloads/dbase/version.json";

struct VersionFileCase {
    const char* what;
    std::string body;
    // A default Version means no version was read.
    tzo::Version expected;
};

// A server that sends its body at some rate, or not at all.
struct RateCase {
    const char* what;
    Failure failure;
    int rate;
    // Whether the download is expected to succeed.
    bool fetched = false;
};

} // namespace

TEST_F(UpdateTest, versionFilesAreReadByTheirFirstLineOrAsOneJsonObject)
{
    // The first line may be a dotted version, with CR stripped, or the body may be one JSON object
    // with all three members. Anything else, including an empty first line, gives no version.
    const VersionFileCase cases[] = {
        {"dotted without line end", "2.10.3", {2, 10, 3}},
        {"CRLF, first line counts", "1.4.0\r\n4.5.6\r\n", {1, 4, 0}},
        {"pretty JSON with CRLF", "{\r\n  \"major\": 3,\r\n  \"minor\": 0,\r\n  \"patch\": 7\r\n}\r\n", {3, 0, 7}},
        {"garbage", "<html>hello</html>\n", {}},
        {"empty first line", "\n1.2.3\n", {}},
        {"JSON missing a member", "{\"major\": 8, \"minor\": 9}", {}},
    };
    for (const auto& c : cases) {
        server->put(kPath, c.body);
        EXPECT_EQ(lf_getServerDbaseVersion(), c.expected) << c.what;
    }
    // Read in memory: the shared file name of the version fetch is never used.
    EXPECT_FALSE(fs::exists(dir / "version.json"));
}

TEST_F(UpdateTest, versionFileFailuresGiveNoVersionAndAMarkedLine)
{
    server->put(kPath, "1.2.3\n");
    const std::pair<const char*, Failure> failures[] = {
        {"404", Failure::NotFound}, {"cut", Failure::Cut}, {"stall in the body", Failure::StallBody},
    };
    for (const auto& [what, failure] : failures) {
        server->clearFailures();
        server->fail(kPath, failure);
        // The log accumulates, so each failure is checked as exactly one line more.
        const int before = logLinesWith("failed");
        EXPECT_EQ(lf_getServerDbaseVersion(), tzo::Version{}) << what;
        EXPECT_EQ(logLinesWith("===> downloading \"" + server->baseUrl() + kPath + "\" failed"), before + 1) << what;
    }
    server->clearFailures();
    EXPECT_EQ(lf_getServerDbaseVersion(), (tzo::Version{1, 2, 3}));
}

TEST_F(UpdateTest, aVersionFileLargerThan64KiBIsRefused)
{
    // One byte of body over 64 KiB is enough to refuse the file, even though its first line is
    // valid.
    server->put(kPath, "1.2.3\n" + std::string(70 * 1024, 'x'));
    EXPECT_EQ(lf_getServerDbaseVersion(), tzo::Version{});
}

TEST_F(UpdateTest, aRedirectIsFollowed)
{
    server->put("/elsewhere/version.json", "4.0.1\n");
    server->fail(kPath, Failure::Redirect, "/elsewhere/version.json");
    EXPECT_EQ(lf_getServerDbaseVersion(), (tzo::Version{4, 0, 1}));
}

TEST_F(UpdateTest, aClosedPortLogsTheLibraryErrorWithTheUrl)
{
    ScopedEnv closed{"NORVANE_UPDATE_URL", "https://127.0.0.1:" + std::to_string(closedPort())};
    EXPECT_EQ(lf_getServerProgramVersion(), tzo::Version{});
    EXPECT_EQ(logLinesWith("version_P3D.json\" download error: Couldn't connect to server"), 1);
}

// A certificate authority that did not sign the server's certificate: the connection is refused
// before any request reaches the server.
TEST_F(UpdateTest, anUntrustedCertificateIsNoServer)
{
    TempDir otherCa;
    updateserver::UpdateServer::makeCertificates(otherCa.path());
    ScopedEnv untrusted{"NORVANE_CA_FILE", (otherCa / "ca.pem").string()};
    server->put(kPath, "1.2.3\n");
    EXPECT_EQ(lf_getServerDbaseVersion(), tzo::Version{});
    EXPECT_EQ(server->requestCount(kPath), 0);
}

TEST_F(UpdateTest, aFailedDownloadLeavesTheOldFileAndNoTemporaryFile)
{
    // The old content must survive every failure, since the new file only replaces it once
    // complete.
    writeFile(dir / "target.bin", "old");
    server->put("/file.bin", std::string(4000, 'n'));
    const std::pair<const char*, Failure> failures[] = {
        {"404", Failure::NotFound}, {"cut", Failure::Cut}, {"stall in the body", Failure::StallBody},
    };
    for (const auto& [what, failure] : failures) {
        server->clearFailures();
        server->fail("/file.bin", failure);
        const CurlHandle handle = gf_makeCurlHandle();
        EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true)) << what;
        EXPECT_EQ(readFile(dir / "target.bin"), "old") << what;
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0) << what;
    }
    EXPECT_EQ(logLinesWith("/file.bin\" => \"" + (dir / "target.bin").string() + "\" download error: "), 3);
}

// Each kind of file has the cap that fits it: a reference file's is not the
// archive's.
TEST_F(UpdateTest, aDownloadLargerThanItsCapLeavesTheOldFile)
{
    writeFile(dir / "target.bin", "old");
    server->put("/file.bin", std::string(4000, 'n'));
    // referenceFileMaxBytes caps default downloads, maxBytes caps DownloadCap::Archive. A
    // 4000-byte body fits a cap of 4000 but not 3999.
    DownloadTimeouts capped = gf_downloadTimeouts();
    capped.referenceFileMaxBytes = 3999;
    capped.maxBytes = 4000;
    gf_setDownloadTimeouts(capped);
    const CurlHandle handle = gf_makeCurlHandle();
    EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true));
    EXPECT_EQ(readFile(dir / "target.bin"), "old");
    EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
    EXPECT_EQ(logLinesWith("/file.bin\" => \"" + (dir / "target.bin").string() + "\" download error: "), 1);
    EXPECT_TRUE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true, {},
                                  DownloadCap::Archive));
    capped.referenceFileMaxBytes = 4000;
    capped.maxBytes = 3999;
    gf_setDownloadTimeouts(capped);
    EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true, {},
                                   DownloadCap::Archive));
    EXPECT_TRUE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true));
}

TEST_F(UpdateTest, aRefusedDownloadLeavesTheOldFile)
{
    writeFile(dir / "target.bin", "old");
    server->put("/file.bin", "new");
    const CurlHandle handle = gf_makeCurlHandle();
    // The check receives the downloaded file; answering false keeps the old target and removes the
    // temporary file.
    EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true,
                                   [](const fs::path&) { return false; }));
    EXPECT_EQ(readFile(dir / "target.bin"), "old");
    EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
    EXPECT_TRUE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true));
    EXPECT_EQ(readFile(dir / "target.bin"), "new");
}

TEST_F(UpdateTest, aTargetThatCannotBeCreatedIsLoggedWithoutATransfer)
{
    server->put("/file.bin", "new");
    const CurlHandle handle = gf_makeCurlHandle();
    // The target's folder does not exist, so opening it fails before any request is made.
    const fs::path target = dir / "missing-folder" / "target.bin";
    EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), target, true));
    EXPECT_EQ(logLinesWith("could not open file: " + target.string()), 1);
    EXPECT_EQ(server->requestCount("/file.bin"), 0);
}

// A transfer ends when it stalls or passes its cap, never for being slow: a
// server that sends without end is cut at the file's cap, one that sends a
// file slowly but steadily is waited for however long it takes.
TEST_F(UpdateTest, aTransferEndsOnlyWhenItStallsOrPassesItsCap)
{
    DownloadTimeouts limits = gf_downloadTimeouts();
    limits.lowSpeedTime = std::chrono::seconds(5); // a loaded machine's pause is no stall
    // The cap sits between the 16000-byte body and what the trickle sends. At 2 kB/s the body
    // takes eight seconds, past the 5-second lowSpeedTime, yet it still succeeds.
    limits.referenceFileMaxBytes = 18000;
    gf_setDownloadTimeouts(limits);
    const std::string body(16000, 'n');
    server->put("/file.bin", body);
    const RateCase rows[] = {
        {"without end at 3 kB a second: cut at the cap", Failure::Trickle, 3000, false},
        {"16 kB at 2 kB a second: eight seconds", Failure::Slow, 2000, true},
    };
    for (const RateCase& row : rows) {
        SCOPED_TRACE(row.what);
        server->clearFailures();
        server->failAtRate("/file.bin", row.failure, row.rate);
        const CurlHandle handle = gf_makeCurlHandle();
        EXPECT_EQ(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true), row.fetched);
    }
    // Only the trickle fails, and its error names the cap.
    EXPECT_EQ(logLinesWith("download error: "), 1) << log();
    EXPECT_EQ(logLinesWith("download error: more than 18000 bytes"), 1) << log();
    EXPECT_EQ(readFile(dir / "target.bin"), body);
}

// Under a wait, a transfer that lags is said once with the server and what to
// check; when the wait is over it ends, said in one line, and nothing after
// it under the same wait is tried.
TEST_F(UpdateTest, aWaitForTheServerIsSaidEndsOnceAndLeavesTheRestUntried)
{
    DownloadTimeouts limits = gf_downloadTimeouts();
    // The stall limit is far beyond the 3-second wait, so it is the wait that ends each transfer.
    // A status after 1 s says the wait is happening.
    limits.lowSpeedTime = std::chrono::seconds(30);
    limits.waitSaidAfter = std::chrono::seconds(1);
    gf_setDownloadTimeouts(limits);
    serveVersion("/downloads/aig/version.json", "1.0.0");
    const RateCase rows[] = {{"nothing answered", Failure::Stall, 0},
                             {"one byte a second", Failure::Trickle, 1},
                             {"2 kB a second", Failure::Trickle, 2048}};
    for (const RateCase& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRecorder::clear();
        server->clearFailures();
        server->clearRequests();
        server->failAtRate("/downloads/dbase/version.json", row.failure, row.rate);
        {
            // Inside this scope the lagging dbase fetch gives up the wait. The AIG version and
            // regcodes calls after it then return without asking the server.
            const UpdateServerWait wait(std::chrono::seconds(3), "the start", "the other checks are skipped");
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(lf_getServerDbaseVersion(), tzo::Version{});
            EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
            EXPECT_TRUE(gf_updateServerGaveUp());
            EXPECT_EQ(lf_getServerAigVersion(), tzo::Version{});
            gf_updateAigRegcodes();
        }
        // Leaving the scope clears the give-up, and the test's last line shows the server
        // answering again.
        EXPECT_FALSE(gf_updateServerGaveUp());
        EXPECT_EQ(server->requestCount("/downloads/aig/version.json"), 0);
        EXPECT_EQ(statusesWith("Waiting for the update server " + server->baseUrl() +
                               " (/downloads/dbase/version.json, "),
                  1);
        EXPECT_EQ(statusesWith("Check the network link and any firewall to " + server->baseUrl()), 2);
        EXPECT_EQ(statusesWith("The update server " + server->baseUrl() +
                               " did not send /downloads/dbase/version.json in time ("),
                  1);
        EXPECT_EQ(statusesWith("the other checks are skipped"), 1);
    }
    // Without a wait the same server answers again.
    EXPECT_EQ(lf_getServerAigVersion(), (tzo::Version{1, 0, 0}));
}

// A failure on this machine is said with its own cause and remedy, is what
// the wait keeps (no server is blamed), and no later transfer of the wait
// asks the server again.
TEST_F(UpdateTest, aFailureOnThisMachineIsSaidWithItsRemedyAndEndsTheOtherTransfers)
{
    // 128 KiB, twice the file-size limit the first row sets.
    server->put("/file.bin", std::string(128 * 1024, 'n'));
    serveVersion(kPath, "1.0.0");
    serveVersion("/downloads/aig/version.json", "1.0.0");
    const std::string missingCa = (dir / "no-such-ca.pem").string();
    struct Row {
        const char* what;
        std::function<std::function<void()>()> apply; // answers what undoes it
        bool versionFile;                                // a version fetch, else a download into a file
        std::string cause;
    };
    const Row rows[] = {
        {"a file-size limit",
         [] {
             // The file size is limited to 64 KiB and SIGXFSZ is ignored, so the oversized write
             // fails with an error instead of ending the process. The undo restores both.
             rlimit before{};
             ::getrlimit(RLIMIT_FSIZE, &before);
             const rlimit limit{64 * 1024, before.rlim_max};
             ::setrlimit(RLIMIT_FSIZE, &limit);
             const auto previous = std::signal(SIGXFSZ, SIG_IGN);
             return std::function<void()>([before, previous] {
                 ::setrlimit(RLIMIT_FSIZE, &before);
                 std::signal(SIGXFSZ, previous);
             });
         },
         false, "File too large: it is larger than this user's file-size limit: raise the limit (ulimit -f)"},
        {"too few descriptors",
         [] {
             rlimit before{};
             ::getrlimit(RLIMIT_NOFILE, &before);
             // Not one descriptor more than those open now.
             const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             ::close(next);
             const rlimit limit{static_cast<rlim_t>(next), before.rlim_max};
             ::setrlimit(RLIMIT_NOFILE, &limit);
             return std::function<void()>([before] { ::setrlimit(RLIMIT_NOFILE, &before); });
         },
         true, "Too many open files: allow more open files (ulimit -n)"},
        {"certificates that cannot be read",
         [&] {
             // Shared so that the undo can end the environment override before the wait's scope
             // closes.
             auto env = std::make_shared<ScopedEnv>("NORVANE_CA_FILE", missingCa);
             return std::function<void()>([env]() mutable { env.reset(); });
         },
         true, "the trusted certificates " + missingCa + " cannot be read: No such file or directory: make them "
                                                         "readable for this user"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers' runtime takes descriptors of its own.
        if (std::string_view(row.what) == "too few descriptors")
            continue;
#endif
        server->clearRequests();
        StatusRecorder::clear();
        std::string local;
        std::string serverFailure;
        bool gaveUp = false;
        {
            const UpdateServerWait wait(std::chrono::seconds(20), "the start", "the other checks are skipped");
            // The fault is applied inside the wait, so the failure it causes ends the wait.
            const std::function<void()> undo = row.apply();
            const CurlHandle handle = gf_makeCurlHandle();
            if (row.versionFile) {
                EXPECT_EQ(gf_downloadVersion(handle.get(), gf_updateUrl(kPath)), tzo::Version{});
            } else {
                EXPECT_FALSE(gf_downloadToFile(handle.get(), gf_updateUrl("/file.bin"), dir / "target.bin", true));
            }
            // The limits are undone at once, before the checks that follow need descriptors or
            // file writes.
            undo();
            // A local cause is recorded with its remedy, no server failure is recorded, and the
            // wait still gives up, so the AIG fetch is not tried.
            local = gf_updateLocalFailure();
            serverFailure = gf_updateServerFailure();
            gaveUp = gf_updateServerGaveUp();
            EXPECT_EQ(lf_getServerAigVersion(), tzo::Version{}) << "not tried";
        }
        EXPECT_NE(local.find(row.cause), std::string::npos) << local;
        EXPECT_EQ(serverFailure, "");
        EXPECT_TRUE(gaveUp);
        EXPECT_EQ(server->requestCount("/downloads/aig/version.json"), 0);
        EXPECT_FALSE(fs::exists(dir / "target.bin"));
        EXPECT_EQ(temporaryFilesIn(dir.path()), 0);
        EXPECT_EQ(logLinesWith(row.cause), 1) << log();
    }
}
