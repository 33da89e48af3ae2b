/*
 * Tests the program update check against the local update server. A version file equal to the
 * running build fetches nothing more and shows no status. A missing version file only leaves a log
 * line. A newer version is announced on the status line and in the log, with the package's
 * address, and still only the version file is requested.
 */
#include "foundation/exceptions.hpp"
#include "refdata/program_update.hpp"
#include "update_fixture.hpp"

namespace fs = std::filesystem;
using namespace testsupport;
using updateserver::Failure;

namespace {

constexpr const char* kVersion = "/downloads/release/version_P3D.json";
constexpr const char* kPackage = "/downloads/release/setup_Norvane_P3D_v8.9.0.zip";

} // namespace

struct ProgramUpdateTest : UpdateTest {
    // The user error 99 text, or empty when gf_updateProgram returned normally.
    std::string runUpdate()
    {
        try {
            gf_updateProgram(dir.path());
        }
        catch (const tzo::UserErrorException& e) {
            // A user error with another code fails the test, but its text is still returned to the
            // caller.
            EXPECT_EQ(e.code(), 99);
            return e.what();
        }
        return {};
    }
};

TEST_F(ProgramUpdateTest, anEqualVersionAsksOnlyForTheVersionFile)
{
    serveVersion(kVersion, "8.8.0");
    EXPECT_EQ(runUpdate(), "");
    // The fixture clears the request list before each test, so this single entry shows that the
    // package was never asked for.
    EXPECT_EQ(server->requests(), std::vector<std::string>{kVersion});
    EXPECT_TRUE(StatusRecorder::all().empty());

    // The second half of the test runs without a version file: the update still returns normally,
    // and the log line is its only trace.
    server->remove(kVersion);
    EXPECT_EQ(runUpdate(), "");
    EXPECT_EQ(logLinesWith("===> Program Version file not found?"), 1);
}

TEST_F(ProgramUpdateTest, aNewerVersionIsSaidWithWhereToGetItAndTheStartGoesOn)
{
    serveVersion(kVersion, "8.9.0");
    server->put(kPackage, "package");
    EXPECT_EQ(runUpdate(), "");
    const std::string said = "New version 8.9.0 of Norvane_P3D available: get it from " + server->baseUrl() + kPackage +
                             " (this build has no installer for it and goes on with 8.8.0)";
    EXPECT_EQ(statusesWith(said), 1);
    EXPECT_EQ(logLinesWith(said), 1);
    // Nothing is fetched but the version file: the package is the user's to take.
    EXPECT_EQ(server->requests(), std::vector<std::string>{kVersion});
    // The program folder holds no package afterwards, so a download cannot have happened behind
    // the server's request list.
    EXPECT_FALSE(fs::exists(dir / "setup_Norvane_P3D_v8.9.0.zip"));
}
