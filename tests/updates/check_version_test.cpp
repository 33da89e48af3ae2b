/*
 * Tests gf_runUpdateCheck, the check that fetches the four version files from the fixture's
 * server. It answers either newer, a text naming the newer items, or nullopt with a failure text
 * when a file gives no usable answer.
 */
#include "refdata/update_check.hpp"
#include "update_fixture.hpp"

#include <future>

using namespace testsupport;
using updateserver::Failure;

namespace {

// Publishes the program, dbase, archive and AIG version files in one call.
void serveAll(const std::string& program, const std::string& dbase, const std::string& archive, const std::string& aig)
{
    UpdateTest::serveVersion("/downloads/release/version_P3D.json", program);
    UpdateTest::serveVersion("/downloads/dbase/version.json", dbase);
    UpdateTest::serveVersion("/downloads/archive/p3d/version.json", archive);
    UpdateTest::serveVersion("/downloads/aig/version.json", aig);
}

} // namespace

TEST_F(UpdateTest, theButtonsCheckNamesWhatIsNewer)
{
    // Stored versions to compare with. The cases place the program's own version at 8.8.0: 8.8.0
    // is not named, 8.9.0 is.
    DBASE_VERSION.setValue("1.0.0");
    ARCHIVE_VERSION.setValue("2.3.0");
    AIG_VERSION.setValue("1.1.0");
    struct Case {
        std::string program, dbase, archive, aig;
        std::string expected;
    };
    // One newer item gives the singular text, several give the plural with the names in a fixed
    // order. No newer item, or unknown 0.0.0 versions, gives an empty string, which is an answer
    // rather than nullopt.
    const Case cases[] = {
        {"8.8.0", "1.0.1", "2.3.0", "1.1.0", "==> New version for: dbase.xml"},
        {"8.9.0", "2.0.0", "2.10.0", "1.1.1",
         "==> New versions for: Norvane_P3D, dbase.xml, archive, AIG-regcodes.xml"},
        {"8.7.9", "0.9.0", "2.2.9", "1.0.0", ""},
        {"8.8.0", "1.0.0", "0.0.0", "0.0.0", ""}, // some versions unknown: still an answer
    };
    for (const auto& c : cases) {
        serveAll(c.program, c.dbase, c.archive, c.aig);
        EXPECT_EQ(gf_runUpdateCheck().newer, std::optional<std::string>(c.expected));
    }
}

TEST_F(UpdateTest, noVersionInformationIsACheckThatFailed)
{
    // No version file there: the server and the HTTP error name the cause.
    const UpdateCheckAnswer missing = gf_runUpdateCheck();
    EXPECT_EQ(missing.newer, std::nullopt);
    EXPECT_EQ(missing.failure, "the update server " + server->baseUrl() + " gave no usable answer "
                               "(/downloads/aig/version.json: HTTP response code said error (HTTP status 404))");
    EXPECT_EQ(logLinesWith("===> version check failed: " + missing.failure), 1);

    // The server down altogether reads the same, never as "up to date".
    const std::string down = "https://127.0.0.1:" + std::to_string(closedPort());
    // The update URL is pointed at a port with no listener for the rest of the test.
    const ScopedEnv downUrl{"NORVANE_UPDATE_URL", down};
    const UpdateCheckAnswer refused = gf_runUpdateCheck();
    EXPECT_EQ(refused.newer, std::nullopt);
    EXPECT_EQ(refused.failure, "the update server " + down + " gave no usable answer "
                               "(/downloads/aig/version.json: Couldn't connect to server)");
    EXPECT_EQ(logLinesWith("===> version check failed: "), 2);
}

TEST_F(UpdateTest, aStalledServerEndsTheCheckWithinTheTimeouts)
{
    // All four files exist, but each stalls, so only the timeout can end the check.
    serveAll("8.9.0", "1.0.0", "1.0.0", "1.0.0");
    for (const char* path : {"/downloads/release/version_P3D.json", "/downloads/dbase/version.json",
                             "/downloads/archive/p3d/version.json", "/downloads/aig/version.json"})
        server->fail(path, Failure::Stall);
    auto check = std::async(std::launch::async, [] { return gf_runUpdateCheck(); });
    // The check runs on another thread so a hang fails the test after 30 s instead of blocking it.
    ASSERT_EQ(check.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(check.get().newer, std::nullopt);
    // The first version file that timed out ends the check's wait, said once:
    // the others are not asked for.
    EXPECT_EQ(server->requests(), std::vector<std::string>{"/downloads/release/version_P3D.json"});
    EXPECT_EQ(statusesWith("did not send /downloads/release/version_P3D.json in time ("), 1);
    EXPECT_EQ(statusesWith("the other version files of this check are not asked for"), 1);
}
