/*
 * Checks the process-wide airports list read from input/airports_p3d.xml. gf_loadAirportsList
 * reads the file and sorts it once, then gf_airportsList and gf_findAirport serve the result, and
 * gf_formatAirport prints one record. A successful or empty load is final, so later calls ignore
 * the file. A missing or damaged file throws a user error and leaves the list unloaded, so a later
 * call can try again. The fixture resets the cached list around each test, since the loaded state
 * would otherwise carry into the next test.
 */
#include "airport_fixture.hpp"
#include "airports/airports_list.hpp"
#include "foundation/exceptions.hpp"

#include <stdexcept>

using namespace airporttest;

namespace {

struct AirportsListTest : AirportTest {
    // Resetting in both the constructor and the destructor stops a list loaded here, or left by an
    // earlier test, from turning the next load into a no-op.
    AirportsListTest() { gf_resetAirportsListForTests(); }
    ~AirportsListTest() override { gf_resetAirportsListForTests(); }

    // Wraps the given airport elements in the <airports> root the loader looks for; an empty body
    // gives a file with a root and no airports.
    void writeList(const std::string& body) { put("input/airports_p3d.xml", "<airports>" + body + "</airports>"); }
};

} // namespace

TEST_F(AirportsListTest, smallListIsSortedAndFound)
{
    // EHAM comes first in the file, yet EDDF must end up at index 0, so the list is sorted by
    // code; the <other/> element between them is ignored rather than counted.
    writeList(R"(<airport code="EHAM" iata="AMS" lat="52.3" lon="4.76" alt="-11"/>)"
              R"(<other/><airport code="EDDF" iata="FRA" lat="50.03" lon="8.57" alt="364"/>)");
    EXPECT_TRUE(gf_loadAirportsList());
    ASSERT_EQ(gf_airportsList().size(), 2u);
    EXPECT_EQ(gf_airportsList()[0].code, "EDDF");
    const auto eham = gf_findAirport("EHAM");
    ASSERT_TRUE(eham.has_value());
    EXPECT_DOUBLE_EQ(eham->latitude, 52.3);
    EXPECT_EQ(eham->altitude, -11.0);
    // A three-letter prefix of EHAM finds nothing: lookup needs the whole code.
    EXPECT_FALSE(gf_findAirport("EHA").has_value());
    EXPECT_EQ(logLinesWith("2 airports read from \"input/airports_p3d.xml\""), 1);
    // A second call does not read the file again.
    put("input/airports_p3d.xml", "broken");
    EXPECT_TRUE(gf_loadAirportsList());
    EXPECT_EQ(gf_airportsList().size(), 2u);
}

TEST_F(AirportsListTest, emptyListCountsAsLoaded)
{
    writeList("");
    // A root without airports makes the load return false, yet the list counts as loaded, as the
    // next call shows.
    EXPECT_FALSE(gf_loadAirportsList());
    EXPECT_EQ(logLinesWith("0 airports read from"), 1);
    put("input/airports_p3d.xml", "broken");
    EXPECT_FALSE(gf_loadAirportsList()); // loaded: not read again, no exception
}

// Missing or damaged, the list ends the start as the user's error: what is
// wrong with it, in the parser's words at its line, and what to do.
TEST_F(AirportsListTest, missingThenPresentLoadsOnce)
{
    const std::string putBack = "put back the airports_p3d.xml that came with Norvane_P3D";
    const std::pair<const char*, std::string> rows[] = {
        {nullptr, "input/airports_p3d.xml not found: " + putBack},
        {"<other/>", "input/airports_p3d.xml not loaded: it has no <airports> element: " + putBack},
        {"<airports>\n<airport code=\"EDDF\" lat=\"50\">\n</airports>",
         "input/airports_p3d.xml not loaded: Start-end tags mismatch at line 3: mend it, or " + putBack},
    };
    // The rows run in order against the same path. The first has null content, so nothing is
    // written and the file is absent. Each failed load leaves the list unloaded, so the next row
    // is read afresh and must throw its own message with code 99.
    for (const auto& [content, said] : rows) {
        if (content)
            put("input/airports_p3d.xml", content);
        try {
            gf_loadAirportsList();
            ADD_FAILURE() << "no error: " << said;
        } catch (const tzo::UserErrorException& e) {
            EXPECT_EQ(e.code(), 99);
            EXPECT_EQ(std::string(e.what()), said);
        }
    }
    // After three refused loads a good file still loads, so a throw never marks the list as
    // loaded.
    writeList(R"(<airport code="EDDF" lat="50" lon="8" alt="1"/>)");
    EXPECT_TRUE(gf_loadAirportsList());
    EXPECT_EQ(gf_airportsList().size(), 1u);
}

// Codes reach the log, the window and file names: one with a control byte
// refuses its airport like a bad position.
TEST_F(AirportsListTest, badPositionsAndCodesAreSkippedWithAMarkedLine)
{
    writeList(R"(<airport code="AAAA" lat="x" lon="8" alt="1"/><airport code="BBBB" lon="8" alt="1"/>)"
              R"(<airport code="CCCC" lat="nan" lon="8" alt="1"/><airport code="DDDD" lat="1" lon="inf" alt="1"/>)"
              R"(<airport code="EEEE" lat="1" lon="2" alt="1e999"/><airport code="FFFF" lat="1" lon="2" alt="3"/>)"
              R"(<airport code="G&#27;GG" lat="1" lon="2" alt="3"/><airport code="HHHH" iata="&#1;" lat="1" lon="2" alt="3"/>)");
    EXPECT_TRUE(gf_loadAirportsList());
    ASSERT_EQ(gf_airportsList().size(), 1u);
    EXPECT_EQ(gf_airportsList()[0].code, "FFFF");
    // Five lines start with ===> airport, one for each position problem in AAAA to EEEE: a
    // non-number, a missing attribute, nan, inf, and an altitude of 1e999 that overflows a double.
    // The control-byte refusals put the file name first, so they fall outside this count.
    EXPECT_EQ(logLinesWith("===> airport \""), 5);
    // The first code with a control byte gets its own line, with that byte shown as ?; HHHH, whose
    // control byte is only in its IATA code, is folded into the count line below.
    EXPECT_EQ(logLinesWith("===> input/airports_p3d.xml: airport \"G?GG\" refused: its code holds a control byte"), 1);
    EXPECT_EQ(logLinesWith("===> input/airports_p3d.xml: 1 more airports refused alike"), 1);
}

TEST_F(AirportsListTest, equalCodesKeepFileOrderAndTheFirstIsFound)
{
    writeList(R"(<airport code="ZZZZ" lat="9" lon="9" alt="9"/><airport code="EDDF" iata="A" lat="1" lon="1" alt="1"/>)"
              R"(<airport code="EDDF" iata="B" lat="2" lon="2" alt="2"/><airport code="EDDF" iata="C" lat="3" lon="3" alt="3"/>)");
    EXPECT_TRUE(gf_loadAirportsList());
    const auto& list = gf_airportsList();
    ASSERT_EQ(list.size(), 4u);
    // The three EDDF records keep their file order A, B, C after sorting, so the sort is stable,
    // and ZZZZ moves to the end.
    EXPECT_EQ(list[0].iataCode + list[1].iataCode + list[2].iataCode, "ABC");
    // Among equal codes, lookup returns the first in file order.
    EXPECT_EQ(gf_findAirport("EDDF")->iataCode, "A");
}

TEST(AirportsListFormat, textForms)
{
    const struct {
        const char* code;
        const char* iata;
        const char* text;
    } cases[] = {{"EHAM", "AMS", "EHAM (AMS)"}, {"EHAM", "", "EHAM"}, {"", "AMS", "? (AMS)"}, {"", "", "?"}};
    for (const auto& c : cases) {
        tzo::AirportRecord record;
        record.code = c.code;
        record.iataCode = c.iata;
        EXPECT_EQ(gf_formatAirport(record), c.text);
    }
}
