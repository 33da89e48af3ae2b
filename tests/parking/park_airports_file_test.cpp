/*
 * Tests reading and writing airports/my_park_airports.txt: single lines, whole files with doubles,
 * marks, UTF-16 and odd line ends, missing or unreadable files, writing entries back, a stand
 * noted on another thread, and a reserved stand changed in the file. The park-airport functions
 * work on shared globals, so the fixture clears them before and after each test and installs a
 * three-airport list plus the archived EDDF fixture. Results are checked through those globals,
 * the file's bytes and counts of log lines, which build up across the cases of a test.
 */
#include "airports/airport_fixture.hpp"
#include "airports/airports_list.hpp"
#include "foundation/paths.hpp"
#include "parking/park_airports_file.hpp"
#include "parking/static_parking_services.hpp"
#include "simconnect/sim_user_aircraft.hpp"
#include "traffic/live_traffic.hpp"

#include <optional>
#include <thread>

using namespace airporttest;
namespace fs = std::filesystem;

namespace {

struct ParkAirportsFileTest : AirportTest {
    ParkAirportsFileTest()
    {
        // Entries parsed from lines take their position from this list, which is why lineCases
        // expects latitude 50.03 for EDDF.
        gf_setAirportsListForTests({{"EDDF", "FRA", 50.03, 8.57, 364}, {"EHAM", "AMS", 52.3, 4.76, -11},
                                    {"EGLL", "LHR", 51.47, -0.45, 83}});
        putFixture("airports/archive/stock/EDDF.xml", "archived-EDDF.xml");
        // Clearing at construction means each test starts with no park airports, no position and
        // no reserved stand.
        reset();
    }
    ~ParkAirportsFileTest() override
    {
        // Globals are cleared before the list is restored, so no entry outlives the test.
        reset();
        gf_resetAirportsListForTests();
    }
    // Static so that lineCases can clear the globals between its cases as well.
    static void reset()
    {
        parkAirports.clear();
        parkAirportsLastPosition = {};
        parkAirportsOkay = false;
        userAircraft = {};
        reservedStand.clear();
    }
    std::string file() const { return testsupport::readFile(dir / "airports/my_park_airports.txt"); }
    void writeFile(const std::string& text) { put("airports/my_park_airports.txt", text); }
};

} // namespace

TEST_F(ParkAirportsFileTest, lineCases)
{
    // ok is the flag after parsing; an empty code means no entry is expected, and an empty logged
    // means the log is not checked.
    const struct {
        const char* text;
        bool ok;
        const char* code;  // "" when nothing is added
        const char* stand;
        const char* logged;
    } cases[] = {
        {"EDDF", true, "EDDF", "", ""},
        {"EDDF,A10", true, "EDDF", "A10", ""},
        {"  EDDF ,  A10 ", true, "EDDF", "A10", ""},
        {"EDDF,", true, "EDDF", "", ""},
        {"EDDF,A10,x", true, "", "", "===> my_park_airports.txt:EDDF,A10,x wrong syntax, skipped"},
        {"", true, "", "", ""},
        {"XXXX", false, "", "", "airport XXXX is unknown"},
        {"EDDF,Z99", false, "EDDF", "Z99", "EDDF stand Z99 is unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        // Starts true: the cases show the parser lowers it for an unknown airport or stand, but
        // not for wrong syntax or an empty line.
        bool ok = true;
        lf_parseParkAirportLine(ok, c.text);
        EXPECT_EQ(ok, c.ok);
        if (*c.code == '\0') {
            EXPECT_TRUE(parkAirports.empty());
        } else {
            ASSERT_EQ(parkAirports.size(), 1u);
            EXPECT_EQ(parkAirports.front().code, c.code);
            EXPECT_EQ(parkAirports.front().reservedStand, c.stand);
            // The latitude comes from the airports list, not from the line.
            EXPECT_DOUBLE_EQ(parkAirports.front().latitude, 50.03);
        }
        if (*c.logged != '\0') {
            EXPECT_GE(logLinesWith(c.logged), 1);
        }
    }
}

TEST_F(ParkAirportsFileTest, doublesSkippedAndFolderAddsNoDoubles)
{
    // The second EDDF line is a double and is skipped; the first one, with stand A10, is kept.
    writeFile("EDDF,A10\r\nEDDF\nEHAM\n");
    fs::create_directories(dir / "airports/my_thirdparty/EDDF");
    fs::create_directories(dir / "airports/my_thirdparty/EGLL");
    fs::create_directories(dir / "airports/my_thirdparty/QQQQ"); // unknown code: not added
    // The user is about 0.4 degrees from EHAM (52.3, 4.76) and several degrees from EDDF, so EHAM
    // sorts first.
    userAircraft.latitude = 52.0;
    userAircraft.longitude = 4.5;
    EXPECT_TRUE(gf_readMyParkAirports(false));
    // EDDF and EHAM come from the file and EGLL from its folder; the EDDF folder is a double and
    // QQQQ is unknown.
    ASSERT_EQ(parkAirports.size(), 3u);
    EXPECT_EQ(parkAirports.front().code, "EHAM"); // nearest first
    EXPECT_EQ(logLinesWith("===> my_park_airports.txt:EDDF double, skipped"), 1);
    EXPECT_EQ(logLinesWith("2 park airports read from \"my_park_airports.txt\""), 1);
    EXPECT_EQ(logLinesWith("1 park airport added from \"airports/my_thirdparty\""), 1);
    EXPECT_TRUE(parkAirportsOkay);
}

TEST_F(ParkAirportsFileTest, aFileSavedWithAMarkOrAsUtf16IsReadWholeAndWrittenBackAsText)
{
    // Widens each byte after the mark, so this builds valid UTF-16 only for ASCII text.
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text)
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    const std::string lines = "EDDF,A10\r\nEHAM\r\n";
    // A unit that is no character (a lone surrogate, as a pair cut in two
    // leaves it; an odd last byte) between the lines, little-endian.
    const auto damaged = [&](const std::string& unit) {
        // substr(2) drops the second mark so that the tail continues the same stream after the
        // damaged unit.
        const std::string tail = utf16("Y\r\nEHAM\r\n", false).substr(2);
        return utf16("EDDF,A10\r\nX", false) + unit + tail;
    };
    // What the user wrote comes back whole, a refused line too: only order
    // and line ends are the writer's.
    const struct {
        const char* what;
        std::string bytes;
        std::string written;
        // The fourth field is ehamRead: only the escape case sets it false, because that EHAM line
        // is refused.
        bool ehamRead = true;
        bool ok = true; // false: an unknown airport said
    } cases[] = {
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + lines, "EDDF,A12\nEHAM\n"},
        {"UTF-16 little-endian", utf16(lines, false), "EDDF,A12\nEHAM\n"},
        {"UTF-16 big-endian", utf16(lines, true), "EDDF,A12\nEHAM\n"},
        {"CR CR LF", "EDDF,A10\r\r\nEHAM\r\r\n", "EDDF,A12\nEHAM\n"},
        {"CR alone", "EDDF,A10\rEHAM\r", "EDDF,A12\nEHAM\n"},
        {"UTF-16, CR CR LF and a tab", utf16("EDDF,A10\t\r\r\nEHAM\t\r\r\n", false), "EDDF,A12\nEHAM\t\n"},
        {"an escape inside a value", "EDDF,A10\r\r\nEH\x1b" "AM\r\r\n", "EDDF,A12\nEH\x1b" "AM\n", false},
        {"a form feed inside a value", "EDDF,A10\nEH\fAM\n", "EDDF,A12\nEH\fAM\n", false},
        {"UTF-16 with a lone high surrogate", damaged(std::string("\0\xD8", 2)),
         "EDDF,A12\nEHAM\nX\xEF\xBF\xBDY\n", true, false},
        {"UTF-16 with a lone low surrogate", damaged(std::string("\0\xDC", 2)),
         "EDDF,A12\nEHAM\nX\xEF\xBF\xBDY\n", true, false},
        {"UTF-16 with an odd last byte", utf16(lines, false) + "Z", "EDDF,A12\nEHAM\n\xEF\xBF\xBD\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        writeFile(c.bytes);
        EXPECT_EQ(gf_readMyParkAirports(false), c.ok);
        // When the EHAM line is refused, only EDDF remains, so back() is EDDF too.
        ASSERT_EQ(parkAirports.size(), c.ehamRead ? 2u : 1u);
        EXPECT_EQ(parkAirports.front().code, "EDDF");
        EXPECT_EQ(parkAirports.front().reservedStand, "A10");
        EXPECT_EQ(parkAirports.back().code, c.ehamRead ? "EHAM" : "EDDF");

        // A new stand forces the writer to replace the EDDF line rather than keep it.
        parkAirports.front().reservedStand = "A12";
        gf_writeMyParkAirports();
        EXPECT_EQ(file(), c.written);
        // Read again after the write: the same airports.
        EXPECT_EQ(gf_readMyParkAirports(false), c.ok);
        EXPECT_EQ(parkAirports.size(), c.ehamRead ? 2u : 1u);
    }
    // The damaged lines are no airport, said as such at each reading.
    EXPECT_EQ(logLinesWith("airport X\xEF\xBF\xBDY is unknown"), 4);
    EXPECT_EQ(logLinesWith("airport \xEF\xBF\xBD is unknown"), 2);
    EXPECT_EQ(logLinesWith("is unknown"), 6);
    // Once across both surrogate cases and their four readings; likewise the control-byte note
    // below covers two cases and four readings.
    EXPECT_EQ(logLinesWith("my_park_airports.txt: line 2 holds an invalid UTF-16 code unit, read as U+FFFD"), 1);
    // Once for the file, not at each of its readings.
    EXPECT_EQ(logLinesWith("my_park_airports.txt: line 2 refused: its value holds a control byte"), 1);
}

TEST_F(ParkAirportsFileTest, missingFileIsLoggedAndStillOkay)
{
    // A missing file yields true, so the caller goes on without park airports.
    EXPECT_TRUE(gf_readMyParkAirports(false));
    EXPECT_EQ(logLinesWith("airports/my_park_airports.txt not found"), 1);
}

TEST_F(ParkAirportsFileTest, writeCreatesAppendsAndReplaces)
{
    // Fields are the code, the stand and three zeros.
    parkAirports.push_back({"EHAM", "", 0, 0, 0});
    gf_writeMyParkAirports();
    EXPECT_EQ(file(), "EHAM\n");
    EXPECT_EQ(logLinesWith("my_park_airports.txt created with EHAM"), 1);

    // EHAM is no longer in the list, but its line stays; the new EDDF entry is written before it.
    parkAirports.front() = {"EDDF", "A10", 0, 0, 0};
    gf_writeMyParkAirports();
    EXPECT_EQ(file(), "EDDF,A10\nEHAM\n");
    EXPECT_EQ(logLinesWith("my_park_airports.txt:EDDF,A10 new entry"), 1);

    parkAirports.front().reservedStand = "A12";
    gf_writeMyParkAirports();
    EXPECT_EQ(file(), "EDDF,A12\nEHAM\n");
    EXPECT_EQ(logLinesWith("my_park_airports.txt:EDDF,A12 updated stand"), 1);

    // A line refused for a control byte is no entry of any airport: the
    // user at that airport gets an entry beside it, and the line stays.
    writeFile("EGLL,A\f5\nEHAM\n");
    // The form feed refuses the EGLL line, so only EHAM is read.
    EXPECT_TRUE(gf_readMyParkAirports(false));
    ASSERT_EQ(parkAirports.size(), 1u);
    parkAirports.push_front({"EGLL", "", 0, 0, 0});
    gf_writeMyParkAirports();
    EXPECT_EQ(file(), "EGLL\nEGLL,A\f5\nEHAM\n");
    EXPECT_EQ(logLinesWith("my_park_airports.txt:EGLL new entry"), 1);
    // Still one: the refused line was not taken as EGLL's entry to update.
    EXPECT_EQ(logLinesWith("updated stand"), 1);
    EXPECT_TRUE(gf_readMyParkAirports(false));
    // EGLL from the new line plus EHAM; the refused line is refused again.
    EXPECT_EQ(parkAirports.size(), 2u);
}

// A folder in the file's place, or a file this user may not open, cannot be
// read as lines: it is no missing file, and it is not written; the cause and
// what to do are said once, however often it is read.
TEST_F(ParkAirportsFileTest, unreadableFileIsLeftByteForByte)
{
    const fs::path path = dir / "airports/my_park_airports.txt";
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "this user may not open it");
        // Held only in the permission case, and reset right after the write so the checks below
        // run normally.
        std::optional<testsupport::WithoutFileRights> asAUser;
        if (folder) {
            fs::create_directories(path);
        } else {
            fs::remove(path);
            writeFile("EHAM\n");
            fs::permissions(path, fs::perms::none);
            asAUser.emplace();
        }
        // Read twice so that the count of 1 below shows the message is not repeated.
        gf_readMyParkAirports(false);
        gf_readMyParkAirports(false);
        // Gives the writer an entry, so the test shows it still leaves the file alone.
        parkAirports.assign({{"EDDF", "A10", 0, 0, 0}});
        gf_writeMyParkAirports();
        asAUser.reset();
        const std::string said =
            folder ? "cannot be read (a folder has its name): its park airports are not used, and it is not written; "
                     "move the folder away"
                   : "cannot be read (Permission denied: this user may not read it (mode 0000)): its park airports "
                     "are not used, and it is not written; make it readable for this user: chmod u+rw "
                     "airports/my_park_airports.txt";
        EXPECT_EQ(logLinesWith("airports/my_park_airports.txt " + said), 1) << log();
        EXPECT_EQ(logLinesWith("my_park_airports.txt not found"), 0);
        if (folder) {
            EXPECT_TRUE(fs::is_directory(path));
            fs::remove(path);
        } else {
            // Owner read is restored so that file() can confirm the bytes are unchanged.
            fs::permissions(path, fs::perms::owner_read);
            EXPECT_EQ(file(), "EHAM\n");
        }
    }
    // One per loop pass, folder and permissions.
    EXPECT_EQ(logLinesWith("===> my_park_airports.txt cannot be read"), 2);
}

TEST_F(ParkAirportsFileTest, standReportedOnAnotherThreadReachesTheFile)
{
    writeFile("EGLL\n");
    // EDDF is in the list but not in the file, so applying the stand must add a new line.
    parkAirports.push_back({"EDDF", "", 0, 0, 0});
    parkAirportCode.set("EDDF");
    // The stand is only noted on the other thread; the file is written by the apply call on this
    // thread.
    std::thread connection([] { gf_rememberParkStand("A12"); });
    connection.join();
    gf_applyRememberedParkStand();
    EXPECT_EQ(file(), "EDDF,A12\nEGLL\n");
    // The note was used up, so a second apply adds nothing and the count stays at 1.
    gf_applyRememberedParkStand(); // nothing noted any more
    EXPECT_EQ(logLinesWith("new entry"), 1);
}

TEST_F(ParkAirportsFileTest, reReadTakesOverAChangedReservedStand)
{
    writeFile("EDDF,A12\n");
    std::uint64_t quality = 0;
    ASSERT_EQ(gf_readApf("airports/archive/stock/EDDF.xml", quality), "");
    // Differs from the file's A12, so the check has a change to take over.
    reservedStand.set("A10");
    // Set only for the duration of the check and cleared right after it.
    userOnGroundKnown.store(true);
    std::string message;
    EXPECT_TRUE(gf_checkReservedStand(true, message));
    userOnGroundKnown.store(false);
    EXPECT_EQ(message, "reserved stand changed from \"A10\" to \"A12\"");
    EXPECT_EQ(reservedStand.get(), "A12");
    ASSERT_NE(standNamed("A12"), nullptr);
    // The newly reserved stand is marked to be kept free.
    EXPECT_TRUE(standNamed("A12")->keptFree);
    message.clear();
    // A second check finds file and reservation equal and reports them okay.
    EXPECT_TRUE(gf_checkReservedStand(true, message));
    EXPECT_EQ(message, "park airports and stands are okay");
}
