/*
 * Tests how gf_readApf loads a park airport's stand file. It covers the archived file with a
 * learned file laid over it, fake aircraft, quality, adjacency of stands, refusals with their
 * remedies, and the close that may save what was learned. Tests write fixture or inline files into
 * the fixture's working tree and call read(), which returns an empty string when the load succeeds
 * and a message when it does not. They then inspect the globals the loader fills: parkPositions,
 * parkAirportActive, the shown summary and the log. Within one test, gf_clearParkPositions comes
 * between reads so that each read starts from an empty table.
 */
#include "airport_fixture.hpp"
#include "foundation/exceptions.hpp"

#include <cmath>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

using namespace airporttest;
namespace fs = std::filesystem;

namespace {

// The archived file read() loads by default; the loader looks for the learned file of the same
// publisher and airport at kLearned, as gf_parkAirportLearnedPath confirms.
const fs::path kArchived = "airports/archive/stock/EDDF.xml";
const fs::path kLearned = "airports/learned/stock/EDDF.xml";

// Two stands 100 m apart with the radii given.
std::string pairFile(double r1, double r2)
{
    // One nautical mile is one minute of arc, so 100 m is 100/1852 ≈ 0.054 minutes, or about
    // 0.0009 degrees of latitude; std::to_string keeps six decimals ("50.000900"), which is still
    // about 100 m.
    const double lat2 = 50.0 + 100.0 / 1852.0 / 60.0;
    // The meta block with author, version and date, plus the altitude parameter, is what the
    // loader needs before any stand; refusalsAndErrors shows a missing date refused and a missing
    // altitude thrown.
    return "<meta><info name=\"author\" value=\"a\"/><info name=\"version\" value=\"1\"/><info name=\"date\" "
           "value=\"d\"/></meta><parameters><parameter name=\"altitude\" value=\"12\"/></parameters><parkpositions>"
           "<parkpos id=\"P1\" latitude=\"50.0\" longitude=\"8.0\" radius=\"" +
           std::to_string(r1) + "\"/><parkpos id=\"P2\" latitude=\"" + std::to_string(lat2) +
           "\" longitude=\"8.0\" radius=\"" + std::to_string(r2) + "\"/></parkpositions>";
}

// AirportTest supplies the working tree, the reset globals and helpers such as putFixture,
// standNamed and logLinesWith.
struct LoadTest : AirportTest {
    // The packed quality written by each successful read, compared against tzo::gf_packQuality of
    // the expected pair.
    std::uint64_t quality = 0;

    // An empty return means loaded; anything else is the text the user would see.
    std::string read(const fs::path& path = kArchived) { return gf_readApf(path, quality); }
};

} // namespace

using testsupport::WithoutDescriptors;
using testsupport::WithoutFileRights;

// The archived and learned files merge into one table, and the learned file brings fake aircraft
// with it.
TEST_F(LoadTest, threeLayersWithFakeAircraft)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    putFixture(kLearned.string(), "learned-EDDF.xml"); // switches PARK_FAKE on
    EXPECT_EQ(read(), "");
    // Ids are given 1 to n in table order after the merge, so the sixth stand has id 6.
    ASSERT_EQ(parkPositions.size(), 6u);
    for (std::size_t i = 0; i < parkPositions.size(); ++i)
        EXPECT_EQ(parkPositions[i].id, i + 1);
    const auto* heli = standNamed("H1");
    // The fake option is appended after any real ones, so back() is the one to check.
    ASSERT_FALSE(heli->options.empty());
    EXPECT_EQ(heli->options.back().callsign.substr(0, 4), "FAKE");
    EXPECT_EQ(heli->options.back().type, "EC35");
    const auto* a10 = standNamed("A10");
    EXPECT_EQ(a10->options.size(), 3u) << "1852 m is too big for any typical aircraft";
    EXPECT_TRUE(parkAirportActive.load());
    // The altitude parameter is taken in feet as written and kept in an atomic for other threads.
    EXPECT_DOUBLE_EQ(parkAirportElevationFt.load(), 364.0);
    // The snapshot the window shows: stand count, publisher, handmade flag, the path read and the
    // quality text.
    const auto shown = gf_parkAirportShown();
    EXPECT_EQ(shown.standCount, 6);
    EXPECT_EQ(shown.publisher, "stock");
    EXPECT_FALSE(shown.handmade);
    EXPECT_EQ(shown.airportText, kArchived.string());
    // Computed over the merged stands before the fakes, not the archived file's 55/12.
    EXPECT_EQ(quality, tzo::gf_packQuality({21, 11}));
    // The quality text is the two packed numbers joined by a slash.
    EXPECT_EQ(shown.qualityText, "21/11");
    EXPECT_EQ(gf_parkAirportLearnedPath(), kLearned);
    // Each header line is logged exactly once per read, not once per layer.
    EXPECT_EQ(logLinesWith("Airport file read from \"airports/archive/stock/EDDF.xml\" for Frankfurt Main"), 1);
    EXPECT_EQ(logLinesWith("RT traffic week         : 2650"), 1);
    EXPECT_EQ(logLinesWith("altitude                : 364 ft"), 1);
    // The stand table is also published to readers through gf_standPlaces.
    EXPECT_EQ(gf_standPlaces()->stands.size(), 6u) << "the table is published";
}

// With no learned file, fakes stay off even when PARK_FAKE is set, and parking_percentage falls
// back to 30 while CUSTOM_PARKING_PERCENTAGE is zero.
TEST_F(LoadTest, withoutLearnedFileNoFakesAndDefaultPercentage)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    PARK_FAKE.setValue(true);
    parking_percentage.setValue(77);
    EXPECT_EQ(read(), "");
    EXPECT_EQ(parking_percentage.value(), 30);
    EXPECT_EQ(standNamed("H1")->options.size(), 0u);
    // With no merge, the quality is the archived file's own 55/12.
    EXPECT_EQ(quality, tzo::gf_packQuality({55, 12}));
    EXPECT_EQ(logLinesWith("parking_percentage      : 30%"), 1);
    // A nonzero CUSTOM_PARKING_PERCENTAGE replaces the default on the next read.
    CUSTOM_PARKING_PERCENTAGE.setValue(5);
    // The table must be emptied first, or the second read would merge onto the stands already
    // loaded.
    gf_clearParkPositions();
    EXPECT_EQ(read(), "");
    EXPECT_EQ(parking_percentage.value(), 5);
}

// A learned file marked handmade replaces the archived stands, and the log names the learned path
// as the one read.
TEST_F(LoadTest, handmadeFileIsNamedAsTheFileRead)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    putFixture(kLearned.string(), "learned-handmade-false.xml");
    EXPECT_EQ(read(), "");
    EXPECT_TRUE(gf_parkAirportShown().handmade);
    EXPECT_EQ(logLinesWith("A handmade airport file overruled the archived file!"), 1);
    EXPECT_EQ(logLinesWith("Airport file read from \"airports/learned/stock/EDDF.xml\""), 1);
}

// Every refusal comes back as a sentence naming the file, the cause and a remedy, except a broken
// header, which throws.
TEST_F(LoadTest, refusalsAndErrors)
{
    putFixture("airports/archive/stock/NODATE.xml", "archived-meta-without-date.xml");
    EXPECT_EQ(read("airports/archive/stock/NODATE.xml"),
              "airports/archive/stock/NODATE.xml found but refused to load, copyright problem");
    // A cut-off tag makes the XML parser fail; its message and line number are passed on, followed
    // by the remedy.
    put("bad.xml", "<meta");
    EXPECT_EQ(read("bad.xml"), "bad.xml found, but could not be loaded: Error parsing start element tag at line 1: "
                               "mend or remove it");
    // A file of the archive this user may not read: the system's words and
    // the remedy for them, never an empty cause.
    putFixture("airports/archive/stock/LSZH.xml", "archived-EDDF.xml");
    // The mode is set to none so that opening the file fails with the system's permission error
    // inside the guard below.
    fs::permissions("airports/archive/stock/LSZH.xml", fs::perms::none);
    {
        const WithoutFileRights asAUser;
        // The cause comes from the system's error text, here "Permission denied", followed by a
        // remedy that fits it.
        EXPECT_EQ(read("airports/archive/stock/LSZH.xml"),
                  "airports/archive/stock/LSZH.xml found, but could not be loaded: could not be opened: Permission "
                  "denied: make it readable for this user");
    }
    // An intact file this run has no descriptor for: the limit is to raise,
    // the file never to remove.
    fs::permissions("airports/archive/stock/LSZH.xml", fs::perms::owner_read | fs::perms::owner_write);
    {
        const WithoutDescriptors limited;
        // With no descriptor left the system reports "Too many open files", and the remedy is to
        // raise the limit, not to touch the file.
        EXPECT_EQ(read("airports/archive/stock/LSZH.xml"),
                  "airports/archive/stock/LSZH.xml found, but could not be loaded: could not be opened: Too many "
                  "open files: allow more open files (ulimit -n) and start it again");
    }
    // A header without altitude is not a returned message but a tzo::UserErrorException carrying
    // code 65.
    putFixture("noalt.xml", "archived-without-altitude.xml");
    try {
        read("noalt.xml");
        // FAIL() is reached only if read returns normally, so the test needs the exception.
        FAIL();
    } catch (const tzo::UserErrorException& e) {
        EXPECT_EQ(e.code(), 65);
        EXPECT_NE(std::string(e.what()).find("Parameter altitude not found"), std::string::npos);
    }
    // One refused for a control byte is there, and said so.
    std::string refused = testsupport::readFile(fixture("archived-without-altitude.xml"));
    // The string "<parameters>" is 12 characters long, so the new parameter goes just inside it;
    // the value holds a character reference to a control character.
    refused.insert(refused.find("<parameters>") + 12, "<parameter name=\"altitude\" value=\"3&#27;64\" />");
    put("refusedalt.xml", refused);
    try {
        read("refusedalt.xml");
        FAIL();
    } catch (const tzo::UserErrorException& e) {
        EXPECT_EQ(e.code(), 65);
        EXPECT_NE(std::string(e.what()).find("Parameter altitude refused: it holds a control byte"), std::string::npos)
            << e.what();
    }
    // The header is read before the stands, so after the throws no stand was ever added and the
    // airport stayed inactive.
    EXPECT_TRUE(parkPositions.empty()) << "the header is read before any stand";
    EXPECT_FALSE(parkAirportActive.load());
    // With no airport code set, the read stops at once with its own message.
    parkAirportCode.clear();
    EXPECT_EQ(read(), "No park airport is set");
}

// The stands are 100 m apart: radii of 30 and 25 (55 m together) fall short and leave both lists
// empty, while 70 and 50 (120 m) make each the other's only neighbour.
TEST_F(LoadTest, adjacencyNeedsRadiiAboveDistance)
{
    struct Case {
        double r1, r2;
        bool adjacent;
    } cases[] = {{30, 25, false}, {70, 50, true}};
    for (const auto& c : cases) {
        // Each case starts from an empty table, so ids are 1 and 2 again.
        gf_clearParkPositions();
        put("pair.xml", pairFile(c.r1, c.r2));
        EXPECT_EQ(read("pair.xml"), "");
        // Adjacency lists hold stand ids, not indexes, so stand 1 lists 2 and stand 2 lists 1.
        EXPECT_EQ(parkPositions[0].adjacent == std::vector<std::uint32_t>{2}, c.adjacent) << c.r1;
        EXPECT_EQ(parkPositions[1].adjacent == std::vector<std::uint32_t>{1}, c.adjacent) << c.r1;
    }
}

TEST_F(LoadTest, adjacentStandsAreListedInTableOrderWhateverTheirLatitudes)
{
    // North, south, middle, 50 m apart: all touch; the one far away none.
    const double m = 1.0 / 1852.0 / 60.0;
    // {:.7f} keeps seven decimals, about 1 cm of latitude, so the 50 m and 100 m steps survive the
    // text; F at 50.1 degrees lies about 11 km north.
    const std::string text = fmt::format(
        "<meta><info name=\"author\" value=\"a\"/><info name=\"version\" value=\"1\"/><info name=\"date\" "
        "value=\"d\"/></meta><parameters><parameter name=\"altitude\" value=\"12\"/></parameters><parkpositions>"
        "<parkpos id=\"N\" latitude=\"{:.7f}\" longitude=\"8.0\" radius=\"70\"/>"
        "<parkpos id=\"S\" latitude=\"50.0\" longitude=\"8.0\" radius=\"70\"/>"
        "<parkpos id=\"M\" latitude=\"{:.7f}\" longitude=\"8.0\" radius=\"70\"/>"
        "<parkpos id=\"F\" latitude=\"50.1\" longitude=\"8.0\" radius=\"70\"/></parkpositions>",
        50.0 + 100 * m, 50.0 + 50 * m);
    put("four.xml", text);
    ASSERT_EQ(read("four.xml"), "");
    // N (id 1) touches S (2) and M (3); each list is sorted by id, even though M lies between N
    // and S.
    EXPECT_EQ(parkPositions[0].adjacent, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(parkPositions[1].adjacent, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(parkPositions[2].adjacent, (std::vector<std::uint32_t>{1, 2}));
    // 70 m radii never bridge the 11 km to F.
    EXPECT_TRUE(parkPositions[3].adjacent.empty());
}

TEST_F(LoadTest, emptyFileReportsNoStands)
{
    put("empty.xml", "<meta><info name=\"author\" value=\"a\"/><info name=\"version\" value=\"1\"/><info "
                     "name=\"date\" value=\"d\"/></meta><parameters><parameter name=\"altitude\" value=\"1\"/>"
                     "</parameters>");
    // A file with a valid header but no parkpositions element loads nothing and says so, instead
    // of returning an empty success.
    EXPECT_EQ(read("empty.xml"), "no stands found");
}

TEST_F(LoadTest, gateCheckIsExact)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    // The gate check matches the airport code and the stand name exactly, case included, so "a12"
    // and another airport both fail.
    EXPECT_TRUE(gf_readApfForGateCheck("EDDF", "A12"));
    EXPECT_FALSE(gf_readApfForGateCheck("EDDF", "a12"));
    EXPECT_FALSE(gf_readApfForGateCheck("EDDM", "A12"));
    // The check only looks into the file; it leaves the global table empty.
    EXPECT_TRUE(parkPositions.empty());
}

// The close saves only when the airport is active and something changed; a failed save keeps the
// change count.
TEST_F(LoadTest, closeSavesOnlyWhenActiveAndChanged)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    // Before any read the airport is inactive, so the close neither saves nor fails.
    gf_closeParkAirport();
    EXPECT_EQ(recorded.saves, 0) << "inactive";
    read();
    gf_closeParkAirport();
    EXPECT_EQ(recorded.saves, 0) << "nothing changed";
    // Every close deactivates the airport and empties the shown path, saved or not.
    EXPECT_FALSE(parkAirportActive.load());
    EXPECT_EQ(gf_parkAirportShown().airportText, "");

    gf_clearParkPositions();
    read();
    // A nonzero update count marks changed stands, which makes the close attempt a save.
    standUpdateCount.store(2);
    recorded.saveResult = false;
    gf_closeParkAirport();
    EXPECT_EQ(recorded.saves, 1);
    // The count is cleared only after a successful save, so the next close tries again.
    EXPECT_EQ(standUpdateCount.load(), 2) << "a failed save keeps the count for the next close";

    gf_clearParkPositions();
    read();
    recorded.saveResult = true;
    // The flag alone asks for a save; the count of 2 kept from the failed save is cleared by this
    // successful one.
    parkAirportChanged.store(true);
    gf_closeParkAirport();
    EXPECT_EQ(recorded.saves, 2);
    EXPECT_EQ(standUpdateCount.load(), 0);
}

TEST_F(LoadTest, damagedLearnedFileCopyOutlivesASavingClose)
{
    putFixture(kArchived.string(), "archived-EDDF.xml");
    putFixture(kLearned.string(), "learned-not-well-formed.xml");
    tzo::ParkAirportHooks hooks = gf_parkAirportHooks();
    // The save hook is replaced by one that really writes the learned file, so the copy set aside
    // before saving can be seen on disk.
    hooks.saveAirportFile = [] {
        ++recorded.saves;
        tzo::ApfAirport a;
        a.stands = parkPositions;
        return gf_writeApf(a, gf_parkAirportLearnedPath(), true);
    };
    gf_installParkAirportHooks(hooks);
    EXPECT_EQ(read(), "");
    // The damaged learned file does not stop the load: the archived stands serve.
    EXPECT_EQ(parkPositions.size(), 5u);
    standUpdateCount.store(1);
    gf_closeParkAirport();
    EXPECT_EQ(recorded.saves, 1);
    // Before the save overwrote it, the damaged file was copied byte for byte to EDDF0.xml beside
    // it.
    EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF0.xml"),
              testsupport::readFile(fixture("learned-not-well-formed.xml")));
    EXPECT_NE(testsupport::readFile(dir / kLearned), testsupport::readFile(fixture("learned-not-well-formed.xml")));
}

// A damaged learned file that cannot be kept aside, and one this user cannot
// open at all (which may be whole), are never saved over. The one that cannot
// be opened is neither copied nor moved: its cause and what to do are said
// once, as not saved.
TEST_F(LoadTest, noCopyMeansNoSave)
{
    // Pass one blocks every copy name with a folder; pass two makes the learned file unreadable to
    // this user.
    for (const bool unopenable : {false, true}) {
        SCOPED_TRACE(unopenable ? "this user may not open it" : "no copy can be made");
        // Each pass starts without a learned folder, so the previous pass's folders and files
        // cannot interfere.
        fs::remove_all(dir / "airports/learned");
        recorded.saves = 0;
        putFixture(kArchived.string(), "archived-EDDF.xml");
        putFixture(kLearned.string(), unopenable ? "learned-EDDF.xml" : "learned-not-well-formed.xml");
        // Kept in an optional so the rights can be given back with reset() before the files are
        // inspected.
        std::optional<WithoutFileRights> asAUser;
        if (unopenable) {
            fs::permissions(dir / kLearned, fs::perms::none);
            asAUser.emplace();
        } else {
            // A folder in the copy's place and in every later one's: no copy can be made.
            fs::create_directories(dir / "airports/learned/stock/EDDF0.xml");
            // Folders EDDF0-2.xml through EDDF0-99.xml, 98 in all, take the remaining copy names.
            for (int n = 2; n < 100; ++n)
                fs::create_directories(dir / ("airports/learned/stock/EDDF0-" + std::to_string(n) + ".xml"));
        }
        EXPECT_EQ(read(), "");
        // The loader decides during the read that no save may follow; the log is printed if it did
        // not.
        EXPECT_TRUE(learnedSaveForbidden.load()) << log();
        // A count of 3 would normally make the close save.
        standUpdateCount.store(3);
        gf_closeParkAirport();
        // The rights come back before any file is read below.
        asAUser.reset();
        EXPECT_EQ(recorded.saves, 0);
        EXPECT_EQ(logLinesWith("not saved: its learned file could not be kept aside"), 1);
        if (unopenable) {
            EXPECT_EQ(logLinesWith(kLearned.string() + " cannot be read (Permission denied: this user may not read "
                                                       "it (mode 0000)): the archived stands serve, and what is "
                                                       "learned here is not saved; make it readable for this user: "
                                                       "chmod u+rw " + kLearned.string()),
                      1)
                << log();
            // An unopenable file is left where it is: no copy is made.
            EXPECT_FALSE(fs::exists(dir / "airports/learned/stock/EDDF0.xml"));
            fs::permissions(dir / kLearned, fs::perms::owner_read | fs::perms::owner_write);
            // After the mode is restored, the learned file is unchanged from its fixture.
            EXPECT_EQ(testsupport::readFile(dir / kLearned), testsupport::readFile(fixture("learned-EDDF.xml")));
        }
    }
}
