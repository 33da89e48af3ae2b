// The park airport's learned file written on close, with real files in a
// temporary program folder, and read back by the next load.

#include "airports/airport_fixture.hpp"
#include "app/exit.hpp"
#include "app/exit_state_reset.hpp"
#include "app/main_loop.hpp"
#include "foundation/atomic_file.hpp"
#include "parking/save_airport_file.hpp"

using namespace airporttest;
namespace fs = std::filesystem;

namespace {

// Both paths are relative to the fixture's temporary folder `dir`: the archived file is what the
// tests load, and the learned file is where a close with publisher "stock" writes its save.
const fs::path kArchived = "airports/archive/stock/EDDF.xml";
const fs::path kLearned = "airports/learned/stock/EDDF.xml";

// A learned file marked handmade: stand G1 has one option with two callsigns joined by a colon,
// and G2 has none, so a save that wrote only stands with options would lose it.
const char* kHandmade = R"(<meta><info name="author" value="a"/><info name="version" value="1"/><info name="date" value="d"/></meta>
<parameters><parameter name="airport_name" value="Frankfurt Main"/><parameter name="publisher" value="stock"/>
<parameter name="altitude" value="364"/><parameter name="handmade" value="true"/></parameters>
<parkpositions>
<parkpos id="G1" latitude="50.05" longitude="8.57" heading="90.0" radius="20.0"><opt reg="" airl="KLM" type="A320" day="2" hh="14" cs="KLM1:KLM2"/></parkpos>
<parkpos id="G2" latitude="50.06" longitude="8.57" heading="90.0" radius="20.0"/>
</parkpositions>)";

struct SaveTest : AirportTest {
    // Filled by every load through gf_readApf; the tests never read it.
    std::uint64_t quality = 0;

    // Without the installed save, gf_closeParkAirport writes nothing; the destructor clears the
    // rename replacement one test installs so it cannot reach later tests.
    SaveTest() { gf_installParkingSave(); }
    ~SaveTest() override { gf_setAtomicRenameForTests(nullptr); }

    std::string load(const fs::path& path = kArchived)
    {
        // Clearing first lets a second load in the same test start from an empty table instead of
        // adding to the first load's stands; the tests take empty returned text as success.
        gf_clearParkPositions();
        return gf_readApf(path, quality);
    }
    // Reads the file from disk, so it sees only what the close actually wrote.
    std::string saved(const fs::path& path = kLearned) const { return testsupport::readFile(dir / path); }
    // A KLM A320 option learned during this run.
    static tzo::ParkPosOption learnedOption(const std::string& callsign, std::uint32_t day, int halfHour,
                                            std::uint32_t number)
    {
        tzo::ParkPosOption option;
        option.airline = "KLM";
        option.type = "A320";
        option.callsign = callsign;
        option.day = day;
        option.halfHours = tzo::gf_halfHourBit(halfHour);
        // Fresh marks the option as learned in this run; the withdrawn-option test relies on such
        // an option surviving the save.
        option.fresh = true;
        option.number = number;
        return option;
    }
    // standNamed gives a const stand, so the cast lets a test change a loaded stand in place
    // before the close.
    tzo::ParkPos* stand(const std::string& name) { return const_cast<tzo::ParkPos*>(standNamed(name)); }
};

} // namespace

TEST_F(SaveTest, aRadiusOnlyChangeWritesThatStandAloneAndTheNextLoadReadsIt)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    ASSERT_EQ(load(), "");
    // Radii are held in nautical miles, so 30 m is converted before it is stored; the second load
    // is compared against the same conversion.
    stand("A12")->radius = tzo::gf_metresToNm(30.0);
    stand("A12")->radiusChanged = true;
    // The count of stand updates is what makes the close save; a successful save resets it to 0.
    standUpdateCount.store(1);
    gf_closeParkAirport();
    const std::string text = saved();
    EXPECT_NE(text.find("id=\"A12\""), std::string::npos);
    // A10 comes only from the archive and has no change, so it must not be copied into the learned
    // file.
    EXPECT_EQ(text.find("id=\"A10\""), std::string::npos) << "archive options are not saved";
    EXPECT_EQ(standUpdateCount.load(), 0);
    EXPECT_EQ(logLinesWith("\"airports/learned/stock/EDDF.xml\" saved with 1 update"), 1);
    EXPECT_EQ(logLinesWith("saved with 1 update "), 0) << "no line ends in a blank";

    // Reloading reads the learned file back, so the changed radius must survive the round trip.
    ASSERT_EQ(load(), "");
    EXPECT_NEAR(standNamed("A12")->radius, tzo::gf_metresToNm(30.0), 1e-6);
}

TEST_F(SaveTest, aWithdrawnFreshOptionIsKeptAndTwoUpdatesArePlural)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    ASSERT_EQ(load(), "");
    stand("V5")->options.push_back(learnedOption("KLM77", 4, 20, 0)); // withdrawn by the last plan
    standUpdateCount.store(2);
    // A parameter change adds its own clause to the log line, and the save clears the flag.
    parkAirportChanged.store(true);
    gf_closeParkAirport();
    EXPECT_NE(saved().find("cs=\"KLM77\""), std::string::npos);
    EXPECT_EQ(logLinesWith("saved with 2 updates and one or more parameter changes"), 1);
    EXPECT_FALSE(parkAirportChanged.load());
}

TEST_F(SaveTest, anExitWithAReaderStuckPastItsWaitStillSavesTheLastStandUpdate)
{
    // The exit's own decision and the real save; its waits take no time.
    struct Exit : tzo::ExitServices {
        std::atomic<int> posts{0};
        // Exit waits return at once, so the stuck reader's wait runs out without slowing the test.
        void sleepFor(std::chrono::milliseconds) override {}
        void closeParkAirport() override { gf_closeParkAirport(); }
        bool mainLoopRunning() override { return tzo::gf_mainLoopRunning(); }
        bool postToWindow(tzo::WindowMessage) override
        {
            ++posts;
            return true;
        }
    };
    putFixture(kArchived.string(), "archived-EDDF.xml");
    ASSERT_EQ(load(), "");
    stand("V5")->options.push_back(learnedOption("KLM88", 2, 30, 1));
    standUpdateCount.store(1);

    const auto services = std::make_shared<Exit>();
    tzo::gf_installExitServices(services);
    const AppHooks before = gf_appHooks();
    tzo::gf_installExitHook();
    {
        // For this scope the exit sees a thread still running; once it ends, runningThreads falls
        // back to 0.
        const RunningThreadCount stuckReader;
        gf_requestExit(ExitReason::USER_CLOSED_SIM, 0);
        // The exit posts one window message, and the close it performs must already have saved the
        // option.
        EXPECT_TRUE(testsupport::waitFor([&] { return services->posts.load() == 1; }));
    }
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
    tzo::gf_installExitServices(nullptr);
    // Hooks and exit state are restored before the file is checked, so a failed check does not
    // leave them installed for later tests.
    gf_installAppHooks(before);
    apptest::resetExitState();
    EXPECT_NE(saved().find("cs=\"KLM88\""), std::string::npos);
}

TEST_F(SaveTest, aHandmadeFileIsWrittenWholeWithAQualityPair)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    put(kLearned.string(), kHandmade);
    ASSERT_EQ(load(), "");
    ASSERT_TRUE(parkAirportHandmade.load());
    standUpdateCount.store(1);
    gf_closeParkAirport();
    const std::string text = saved();
    EXPECT_NE(text.find("id=\"G2\""), std::string::npos) << "a stand without options stays";
    EXPECT_NE(text.find("cs=\"KLM1:KLM2\""), std::string::npos);
    EXPECT_NE(text.find("name=\"handmade\""), std::string::npos);
    // A handmade file must not be written back with a zero quality value.
    EXPECT_EQ(text.find("name=\"Qf_real\" value=\"0\""), std::string::npos);
    EXPECT_EQ(logLinesWith(" handmade \"airports/learned/stock/EDDF.xml\" saved with 1 update"), 1);
    EXPECT_EQ(logLinesWith("saved with 1 update "), 0) << "no line ends in a blank";

    ASSERT_EQ(load(), "");
    // G2 has no options and is kept anyway, so both stands read back.
    EXPECT_EQ(parkPositions.size(), 2u);
    EXPECT_EQ(standNamed("G1")->options.size(), 1u);
}

TEST_F(SaveTest, aPublisherStockInOtherCaseGoesToItsThirdpartyFolder)
{
    std::string file = testsupport::readFile(fixture("archived-EDDF.xml"));
    // 13 is the length of value="stock", so only the publisher's case changes.
    file.replace(file.find("value=\"stock\""), 13, "value=\"Stock\"");
    put("airports/my_thirdparty/EDDF.xml", file);
    ASSERT_EQ(load("airports/my_thirdparty/EDDF.xml"), "");
    stand("F1")->cargoChanged = true;
    standUpdateCount.store(1);
    gf_closeParkAirport();
    // A publisher that differs from "stock" only in case is not treated as stock: it is saved
    // under thirdparty, keeping its own spelling.
    EXPECT_TRUE(fs::exists(dir / "airports/learned/thirdparty/Stock/EDDF.xml"));
}

TEST_F(SaveTest, aFailedRenameKeepsTheOldFileAndTheCount)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    put(kLearned.string(), kHandmade);
    const std::string before = saved();
    ASSERT_EQ(load(), "");
    standUpdateCount.store(3);
    // Every rename fails, so the temporary file never replaces the learned one.
    gf_setAtomicRenameForTests([](const fs::path&, const fs::path&) { return false; });
    gf_closeParkAirport();
    EXPECT_EQ(saved(), before);
    // A failed save keeps the count, so the updates still count as unsaved.
    EXPECT_EQ(standUpdateCount.load(), 3);
    EXPECT_EQ(logLinesWith("saving \"airports/learned/stock/EDDF.xml\" did not succeed"), 1);
}

TEST_F(SaveTest, aFolderThatCannotBeMadeIsAFailedSave)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    ASSERT_EQ(load(), "");
    // A plain file where the learned folder belongs makes creating the save's folders fail.
    put("airports/learned", "a file where the folder should be");
    stand("A12")->manual = true;
    standUpdateCount.store(1);
    gf_closeParkAirport();
    EXPECT_EQ(standUpdateCount.load(), 1);
    EXPECT_EQ(logLinesWith("did not succeed"), 1);
}
