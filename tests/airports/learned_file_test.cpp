/*
 * Tests lf_readLearned, which merges a learned airport file into stands already read from an
 * archived airport file and applies the settings the learned file carries. The fixture loads the
 * archived EDDF fixture into parkPositions for each test. Each test then writes a learned file
 * under airports/learned/stock and reads it with the archived airport name Frankfurt Main. The
 * cases cover option merging, manual stands, handmade files that replace the archived stands,
 * damaged or oversize files copied or moved aside as EDDF0.xml or EDDF0-2.xml, and the defaults,
 * clamps and overrides of the settings.
 */
#include "airport_fixture.hpp"
#include "foundation/run_state.hpp"
#include "foundation/text_file.hpp"

#include <sys/resource.h>

using namespace airporttest;
namespace fs = std::filesystem;

namespace {

std::string learnedText(const std::string& parameters, const std::string& parkpositions = {})
{
    // A minimal learned file: meta info with author, version and date, the airport_name parameter
    // set to Frankfurt Main, then the given parameters and park positions.
    return "<?xml version=\"1.0\"?>\n<meta><info name=\"author\" value=\"a\"/><info name=\"version\" value=\"8.8.0\"/>"
           "<info name=\"date\" value=\"d\"/></meta>\n<parameters><parameter name=\"airport_name\" "
           "value=\"Frankfurt Main\"/>" +
           parameters + "</parameters>\n<parkpositions>" + parkpositions + "</parkpositions>\n";
}

std::string param(const std::string& name, const std::string& value)
{
    return "<parameter name=\"" + name + "\" value=\"" + value + "\"/>";
}

struct LearnedTest : AirportTest {
    // Both put and dir / learned use this relative path, so it lies in the fixture's directory;
    // the copies made aside are named from it, EDDF0.xml first.
    fs::path learned = "airports/learned/stock/EDDF.xml";

    LearnedTest()
    {
        pugi::xml_document doc;
        // Every test starts from the five archived stands listed in kArchivedNames.
        EXPECT_TRUE(lf_loadApf(doc, fixture("archived-EDDF.xml")));
        lf_readParkPositions(doc, parkPositions, "test");
    }

    void readLearned(const std::string& text)
    {
        put(learned.string(), text);
        // The name passed is the archived airport name, which is compared with the learned file's
        // airport_name parameter.
        lf_readLearned(learned, "Frankfurt Main", parkPositions, parkAirportHandmade);
    }
    void readLearnedFixture(const std::string& name)
    {
        putFixture(learned.string(), name);
        lf_readLearned(learned, "Frankfurt Main", parkPositions, parkAirportHandmade);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& s : parkPositions)
            out.push_back(s.name);
        return out;
    }
};

const std::vector<std::string> kArchivedNames{"A10", "A12", "F1", "V5", "H1"};

} // namespace

TEST_F(LearnedTest, learnedFileMergesOptionsChangesAndManualStands)
{
    readLearnedFixture("learned-EDDF.xml");
    EXPECT_FALSE(parkAirportHandmade.load());
    // A10 keeps its archived options, marked not fresh, and gains the learned SWR option as its
    // third, marked fresh.
    const auto* a10 = standNamed("A10");
    ASSERT_EQ(a10->options.size(), 3u) << "DAIBA in half-hour 15 matches the archived option";
    EXPECT_EQ(a10->options[2].airline, "SWR");
    EXPECT_EQ(a10->options[2].number, 3u);
    EXPECT_TRUE(a10->options[2].fresh);
    EXPECT_FALSE(a10->options[0].fresh);
    const auto* a12 = standNamed("A12");
    // The learned 30 m replaces the archived radius, and each changed value sets its own Changed
    // flag.
    EXPECT_DOUBLE_EQ(a12->radius, 30.0 * tzo::kNmPerMetre);
    EXPECT_TRUE(a12->radiusChanged);
    EXPECT_TRUE(a12->cargo);
    EXPECT_TRUE(a12->cargoChanged);
    // M1 is a stand created by hand in the learned file; its 45-degree heading is stored in
    // radians, and its option is fresh.
    const auto* m1 = standNamed("M1");
    ASSERT_NE(m1, nullptr);
    EXPECT_TRUE(m1->manual);
    EXPECT_TRUE(m1->ramp);
    EXPECT_DOUBLE_EQ(m1->heading, 45.0 * tzo::kRadiansPerDegree);
    ASSERT_EQ(m1->options.size(), 1u);
    EXPECT_TRUE(m1->options[0].fresh);
    // Five archived stands plus M1. The manual A10, which repeats an archived name, is refused
    // with a line, as are M2 and M3, which lack attributes. The learned entry for the unknown Z9
    // is logged and dropped.
    EXPECT_EQ(parkPositions.size(), 6u);
    EXPECT_EQ(logLinesWith("manually created standid A10 already exists in"), 1);
    EXPECT_EQ(logLinesWith("manually created standid M2 misses correct attributes"), 1);
    EXPECT_EQ(logLinesWith("manually created standid M3 misses correct attributes"), 1);
    EXPECT_EQ(logLinesWith("learned stand Z9 in airports/learned/stock/EDDF.xml not found?"), 1);
    // The settings the file carries.
    EXPECT_EQ(LATERAL_RANGE.value(), 25);
    EXPECT_TRUE(PARK_FAKE.value());
    EXPECT_EQ(parking_percentage.value(), 45);
    EXPECT_EQ(MAX_FIT.value(), 20);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), 10.5f);
    EXPECT_EQ(MAX_LIVE.value(), 120);
    EXPECT_FALSE(LEARN_SOFT.value());
    EXPECT_EQ(logLinesWith("Read from learned airport file: \"airports/learned/stock/EDDF.xml\""), 1);
}

TEST_F(LearnedTest, optionsAppendOnceAndOnlyWithoutACommonHalfHour)
{
    // The same option appears twice in one file and the whole file is read twice, yet it must be
    // added only once.
    const std::string opt = "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"2\" hh=\"5,6\"/>";
    const std::string text = learnedText("", "<parkpos id=\"A12\">" + opt + opt +
                                                 "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"2\" hh=\"7\"/>"
                                                 "<opt reg=\"\" airl=\"SWR\" type=\"A320\" day=\"2\" hh=\"6\" soft=\"1\"/>"
                                                 "</parkpos>");
    readLearned(text);
    readLearned(text);
    const auto* a12 = standNamed("A12");
    // Three options: 5,6 first; then 7, which shares no half-hour with it; then the soft one, kept
    // although it shares half-hour 6 with the first.
    ASSERT_EQ(a12->options.size(), 3u);
    EXPECT_EQ(a12->options[0].halfHours, lf_hours2bitset("5,6"));
    EXPECT_EQ(a12->options[1].halfHours, lf_hours2bitset("7"));
    EXPECT_TRUE(a12->options[2].soft) << "a soft option never matches a real one";
    EXPECT_EQ(a12->options[2].number, 3u);
}

TEST_F(LearnedTest, unusableRadiusChangeIsSkipped)
{
    // Zero, negative, NaN and infinite radii are each refused with a log line, and each leaves the
    // archived 25 m radius unchanged.
    for (const char* radius : {"0", "-5", "nan", "inf"}) {
        readLearned(learnedText("", std::string("<parkpos id=\"A12\" radius_change=\"true\" radius=\"") + radius +
                                        "\"/>"));
        EXPECT_FALSE(standNamed("A12")->radiusChanged) << radius;
        EXPECT_DOUBLE_EQ(standNamed("A12")->radius, 25.0 * tzo::kNmPerMetre) << radius;
    }
    EXPECT_EQ(logLinesWith("radius_change of stand A12 in airports/learned/stock/EDDF.xml"), 4);
}

TEST_F(LearnedTest, handmadeEvenWhenFalseReplacesTheArchivedStands)
{
    // A handmade parameter, even with the value false, makes the file's stands B1 and B2 replace
    // the archived ones and sets parkAirportHandmade.
    readLearnedFixture("learned-handmade-false.xml");
    EXPECT_TRUE(parkAirportHandmade.load());
    EXPECT_EQ(names(), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_FALSE(standNamed("B1")->options[0].fresh) << "read as an archived file";
    EXPECT_EQ(logLinesWith("handmade"), 1);

    // A value refused for a control byte still names the parameter.
    std::string text = testsupport::readFile(fixture("learned-handmade-false.xml"));
    const std::string value = "name=\"handmade\" value=\"false\"";
    // The value is replaced with one holding an escape byte, and the file must still count as
    // handmade, just as with false.
    text.replace(text.find(value), value.size(), "name=\"handmade\" value=\"f&#27;\"");
    // Clearing the stands and the flag makes the second read start from nothing.
    parkPositions.clear();
    parkAirportHandmade.store(false);
    readLearned(text);
    EXPECT_TRUE(parkAirportHandmade.load());
    EXPECT_EQ(names(), (std::vector<std::string>{"B1", "B2"}));
}

TEST_F(LearnedTest, handmadeWithRepeatedStandKeepsArchivedStandsAndACopy)
{
    // A handmade file naming B1 twice is not used: the archived stands stay, the flag stays false,
    // and the file is copied byte for byte to EDDF0.xml.
    readLearnedFixture("learned-handmade-repeated-stand.xml");
    EXPECT_FALSE(parkAirportHandmade.load());
    EXPECT_EQ(names(), kArchivedNames);
    EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF0.xml"),
              testsupport::readFile(fixture("learned-handmade-repeated-stand.xml")));
    EXPECT_EQ(logLinesWith(" not read: 94: Parking position B1 appears more than once?"), 1);
    EXPECT_FALSE(learnedSaveForbidden.load());
}

TEST_F(LearnedTest, damagedFilesAreCopiedAsideAndArchivedStandsStay)
{
    struct Case {
        const char* fixtureName;
        const char* logText;
        const char* why;  // what the one line said where the user looks names as the cause
    } cases[] = {{"learned-not-well-formed.xml", "found, but could not be loaded, saved as *.0.xml: ", "mismatch"},
                 {"learned-meta-without-date.xml", "meta data incorrect?", "its meta data is incomplete"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixtureName);
        // Removing earlier copies makes each case's copy land at EDDF0.xml.
        fs::remove_all(dir / "airports/learned");
        readLearnedFixture(c.fixtureName);
        EXPECT_EQ(names(), kArchivedNames);
        // A file refused as a whole applies none of its settings.
        EXPECT_EQ(LATERAL_RANGE.value(), LATERAL_RANGE.defaultValue()) << "no setting applied";
        EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF0.xml"),
                  testsupport::readFile(fixture(c.fixtureName)));
        // The damaged file itself stays unchanged at its path, next to its copy.
        EXPECT_EQ(testsupport::readFile(dir / learned), testsupport::readFile(fixture(c.fixtureName)));
        EXPECT_GE(logLinesWith(c.logText), 1);
        EXPECT_GE(logLinesWith("kept as \"airports/learned/stock/EDDF0.xml\""), 1);
        // One line names the file, the cause and where the copy went.
        const std::string log = testsupport::readFile(dir / "Log.txt");
        // rfind takes the last such line, which is the one from this case.
        const std::size_t at = log.rfind("learned file \"airports/learned/stock/EDDF.xml\" cannot be used (");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("): kept as \"airports/learned/stock/EDDF0.xml\", the archived stands serve"))
            << line;
    }
}

TEST_F(LearnedTest, anIdenticalCopyIsReusedAndADifferentOneKept)
{
    readLearnedFixture("learned-not-well-formed.xml");
    // Reading the same damaged content again finds an identical EDDF0.xml and makes no second
    // copy.
    readLearnedFixture("learned-not-well-formed.xml");
    EXPECT_FALSE(fs::exists(dir / "airports/learned/stock/EDDF0-2.xml"));
    // Different damaged content leaves EDDF0.xml as it is and goes to EDDF0-2.xml.
    readLearned("<broken");
    EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF0.xml"),
              testsupport::readFile(fixture("learned-not-well-formed.xml")));
    EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF0-2.xml"), "<broken");
    EXPECT_FALSE(learnedSaveForbidden.load());
}

// Larger than the reader takes: moved aside, never read for a copy, while the
// archived stands serve; the line names its new name and why.
TEST_F(LearnedTest, aFileAboveTheCapIsMovedAsideUnreadAndTheArchivedStandsServe)
{
    const std::uintmax_t size = kMaxXmlFileBytes + 1;
    // An existing EDDF0.xml with other content forces the move to EDDF0-2.xml.
    put("airports/learned/stock/EDDF0.xml", "an earlier copy");
    put(learned.string(), "");
    fs::resize_file(dir / learned, size); // sparse: takes no disk
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    lf_readLearned(learned, "Frankfurt Main", parkPositions, parkAirportHandmade);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts kilobytes, so the peak may grow by less than 32 MiB, far below the file's
    // size of more than 256 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kB more at the peak";
    EXPECT_EQ(names(), kArchivedNames);
    EXPECT_EQ(fs::file_size(dir / "airports/learned/stock/EDDF0-2.xml"), size);
    // The file is moved, not copied: it is gone from its path, and its full size sits under the
    // new name.
    EXPECT_FALSE(fs::exists(dir / learned));
    EXPECT_FALSE(learnedSaveForbidden.load());
    EXPECT_EQ(logLinesWith("airports/learned/stock/EDDF.xml found, but could not be loaded (is larger than 268435456 "
                           "bytes), moved aside to \"airports/learned/stock/EDDF0-2.xml\""),
              1);
    EXPECT_EQ(logLinesWith("saved as"), 0);
    EXPECT_EQ(logLinesWith("Error reading from file/stream"), 0);
}

TEST_F(LearnedTest, missingSettingsResetMaxLiveAndPercentageOnly)
{
    MAX_LIVE.setValue(50);
    parking_percentage.setValue(70);
    PARK_FAKE.setValue(true);
    MAX_FIT.setValue(10);
    readLearned(learnedText(""));
    // The missing MAX_LIVE and parking_percentage fall back to 300 and 30, while PARK_FAKE and
    // MAX_FIT keep the values set before the read.
    EXPECT_EQ(MAX_LIVE.value(), 300);
    EXPECT_EQ(parking_percentage.value(), 30);
    EXPECT_TRUE(PARK_FAKE.value());
    EXPECT_EQ(MAX_FIT.value(), 10);

    // A value refused for a control byte is as a missing one, not false.
    readLearned(learnedText(param("PARK_FAKE", "y&#27;") + param("MAX_LIVE", "5&#27;0")));
    EXPECT_TRUE(PARK_FAKE.value());
    EXPECT_EQ(MAX_LIVE.value(), 300);
}

TEST_F(LearnedTest, everySwitchIsTakenFromTheFile)
{
    // yes, true and T each count as true.
    readLearned(learnedText(param("LEARN_SOFT", "false") + param("PARK_FAKE", "yes") + param("WEEK", "true") +
                            param("PARK_SOFT", "false") + param("INITIAL_LOAD_ONLY", "T")));
    EXPECT_FALSE(LEARN_SOFT.value());
    EXPECT_TRUE(PARK_FAKE.value());
    EXPECT_TRUE(WEEK.value());
    EXPECT_FALSE(PARK_SOFT.value());
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value());
    // The applied settings are logged with each name padded to a fixed column.
    EXPECT_EQ(logLinesWith("PARK_FAKE               : true"), 1);
}

TEST_F(LearnedTest, customPercentageWinsOverTheFile)
{
    CUSTOM_PARKING_PERCENTAGE.setValue(12);
    readLearned(learnedText(param("parking_percentage", "80")));
    // A CUSTOM_PARKING_PERCENTAGE of 12 or of 0 wins over the file's value, and the override is
    // logged; -1 lets the file's 80 through.
    EXPECT_EQ(parking_percentage.value(), 12);
    EXPECT_EQ(logLinesWith("parking percentage overruled by CUSTOM_PARKING_PERCENTAGE"), 1);
    CUSTOM_PARKING_PERCENTAGE.setValue(0);
    readLearned(learnedText(param("parking_percentage", "80")));
    EXPECT_EQ(parking_percentage.value(), 0) << "0 is a percentage, not off";
    CUSTOM_PARKING_PERCENTAGE.setValue(-1);
    readLearned(learnedText(param("parking_percentage", "80")));
    EXPECT_EQ(parking_percentage.value(), 80);
}

TEST_F(LearnedTest, maxFitFromTheOlderNameAndLimits)
{
    readLearned(learnedText(param("MAX_FIT_WEEK", "60")));
    // MAX_FIT_WEEK 60, given alone, yields MAX_FIT 47 and MAX_FIT_FL 24.0.
    EXPECT_EQ(MAX_FIT.value(), 47);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), 24.0f);
    // With both names present MAX_FIT wins: 0 stays 0, and MAX_FIT_FL becomes 0.5.
    readLearned(learnedText(param("MAX_FIT", "0") + param("MAX_FIT_WEEK", "30")));
    EXPECT_EQ(MAX_FIT.value(), 0);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), 0.5f);
}

TEST_F(LearnedTest, rangesBeyondTheLimitsAreClamped)
{
    readLearned(learnedText(param("LATERAL_RANGE", "500")));
    // 500 is clamped to 100 and 0 to 2 nautical miles; rangeMetres follows at 1852 m per mile, so
    // 3704 for 2.
    EXPECT_EQ(LATERAL_RANGE.value(), 100);
    EXPECT_DOUBLE_EQ(rangeNm.load(), 100.0);
    readLearned(learnedText(param("LATERAL_RANGE", "0")));
    EXPECT_EQ(LATERAL_RANGE.value(), 2);
    EXPECT_EQ(rangeMetres.load(), 2u * 1852u);
}

TEST_F(LearnedTest, autoRangeOnUpdatesAndOffGivesTheRememberedRangeBack)
{
    // Off before anything was remembered: the setting's own value, never 0.
    readLearned(learnedText(param("AUTO_RANGE", "false")));
    EXPECT_EQ(LATERAL_RANGE.value(), 40);
    EXPECT_DOUBLE_EQ(rangeNm.load(), 40.0);
    readLearned(learnedText(param("LATERAL_RANGE", "30") + param("AUTO_RANGE", "true")));
    // Turning AUTO_RANGE on with LATERAL_RANGE 30 asks for one range update.
    EXPECT_EQ(recorded.rangeUpdates, 1);
    // The range becomes 8, so the next read must give LATERAL_RANGE its remembered 30 back rather
    // than 8.
    gf_setRangeNm(8); // as the automatic range would
    readLearned(learnedText(param("AUTO_RANGE", "false")));
    EXPECT_FALSE(AUTO_RANGE.value());
    EXPECT_EQ(LATERAL_RANGE.value(), 30);
}

TEST_F(LearnedTest, differentAirportNameWarnsAndStillMerges)
{
    readLearned("<meta><info name=\"author\" value=\"a\"/><info name=\"version\" value=\"1\"/><info name=\"date\" "
                "value=\"d\"/></meta><parkpositions><parkpos id=\"A12\"><opt reg=\"\" airl=\"X\" type=\"Y\" "
                "day=\"1\" hh=\"1\"/></parkpos></parkpositions>");
    // A file without parameters has an empty airport name, which differs from Frankfurt Main: the
    // warning is logged, and the A12 option is still merged.
    EXPECT_EQ(logLinesWith("Warning: learned file airport name: \"\" differs from archived file airport name: "
                           "\"Frankfurt Main\""),
              1);
    EXPECT_EQ(standNamed("A12")->options.size(), 1u);
}
