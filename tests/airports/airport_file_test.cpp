/*
 * Tests the reading and writing of airport stand files and the finding of them on disk. A fixed
 * four-stand airport is written in three modes and compared with golden files, whose version and
 * date placeholders are filled in at run time, and is read back to check what survives. Other
 * tests feed stand XML straight to the reader, follow link files in many line ends and encodings,
 * derive learned-file paths from folder and publisher, and pin the quality factor and max-fit
 * setting to worked values. Files are made and checked through the fixture's put, fixture and
 * logLinesWith helpers.
 */
#include "airport_fixture.hpp"
#include "airports/airport_file_paths.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/time.hpp"
#include "foundation/version.hpp"
#include "stand_builder.hpp"

#include <cmath>

using namespace airporttest;
namespace fs = std::filesystem;

namespace {

// The airport the golden files were written from.
tzo::ApfAirport goldenAirport()
{
    // Each stand exercises a different branch of the writer: a stand with a callsign pair, a cargo
    // stand whose option carries a registration and reads back soft, a helipad also marked cargo,
    // and a ramp whose option is withdrawn. The builder takes radii in metres, so 35.9 m is about
    // the 0.0194 nm set below.
    standtest::StandBuilder b;
    b.stand("G1", 0, 0, 35.9).option("KLM", "B738", 2, "14,15,16").callsigns("KLM1", "KLM2");
    b.stand("G2", 100, 0, 20).cargo().option("DLH", "A320", 1, "3", true).registration("DAIBA").callsigns("DLH9");
    b.stand("H1", 200, 0, 10).heli().cargo();
    b.stand("R1", 300, 0, 12).ramp().option("PVT", "C172", 7, "").withdrawn();
    std::vector<tzo::ParkPos> stands = b.build();
    // Heading is in radians and radius in nautical miles, set directly. The change flags and the
    // manual mark are set so the writer's output for them is covered too.
    stands[0].heading = 0.5;
    stands[0].radius = 0.0194;
    stands[1].radiusChanged = true;
    stands[2].cargoChanged = true;
    stands[3].manual = true;
    tzo::ApfAirport a;
    a.code = "EDDF";
    a.airportName = "Frankfurt Main";
    a.bglPath = "C:\\scenery\\EDDF.bgl";
    a.publisher = "unknown";
    a.qfReal = 63;
    a.qfSoft = 0;
    a.altitude = 364;
    a.stands = std::move(stands);
    return a;
}

// Only the first @VERSION@ and the first @DATE@ are replaced, so a golden file that held either
// one twice would never compare equal.
std::string golden(const std::string& name)
{
    std::string text = testsupport::readFile(fixture(name));
    auto replace = [&](const std::string& from, const std::string& to) {
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace("@VERSION@", gf_versionToString(gf_programVersion()));
    replace("@DATE@", lf_currentDateText());
    return text;
}

// EXPECT rather than ASSERT, so a failed load is recorded without ending the test.
std::vector<tzo::ParkPos> readBack(const fs::path& path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(lf_loadApf(doc, path));
    std::vector<tzo::ParkPos> stands;
    lf_readParkPositions(doc, stands, path.string());
    return stands;
}

} // namespace

// Writing without the save flag must match the generated golden file byte for byte.
TEST_F(AirportTest, generatedFileMatchesGoldenAndCarriesNoOptions)
{
    ASSERT_TRUE(gf_writeApf(goldenAirport(), "out.xml", false));
    EXPECT_EQ(testsupport::readFile(dir / "out.xml"), golden("golden-generated.xml"));
}

TEST_F(AirportTest, saveMatchesGoldenWithDeltaEntriesSettingsAndOptions)
{
    // MAX_LIVE is set so the settings written into a save have a known value.
    MAX_LIVE.setValue(120);
    ASSERT_TRUE(gf_writeApf(goldenAirport(), "out.xml", true));
    EXPECT_EQ(testsupport::readFile(dir / "out.xml"), golden("golden-save.xml"));
}

TEST_F(AirportTest, handmadeSaveWritesEveryStandInFullWithQuality)
{
    parkAirportHandmade.store(true);
    ASSERT_TRUE(gf_writeApf(goldenAirport(), "out.xml", true));
    EXPECT_EQ(testsupport::readFile(dir / "out.xml"), golden("golden-handmade.xml"));
}

TEST_F(AirportTest, handmadeSaveReadsBackEqual)
{
    parkAirportHandmade.store(true);
    const tzo::ApfAirport a = goldenAirport();
    ASSERT_TRUE(gf_writeApf(a, "out.xml", true));
    const auto stands = readBack("out.xml");
    ASSERT_EQ(stands.size(), a.stands.size());
    for (std::size_t i = 0; i < stands.size(); ++i) {
        SCOPED_TRACE(stands[i].name);
        EXPECT_EQ(stands[i].name, a.stands[i].name);
        EXPECT_NEAR(stands[i].latitude, a.stands[i].latitude, 1e-6);
        // 0.1 / 1852 nm is a tolerance of a tenth of a metre.
        EXPECT_NEAR(stands[i].radius, a.stands[i].radius, 0.1 / 1852);
        EXPECT_EQ(stands[i].ramp, a.stands[i].ramp);
        EXPECT_EQ(stands[i].heli, a.stands[i].heli);
        // A helipad marked cargo reads back without cargo, so H1 compares false.
        EXPECT_EQ(stands[i].cargo, a.stands[i].cargo && !a.stands[i].heli);
    }
    // The data base's operator replaces the airline; registrations in the
    // data base are written without airline and type.
    ASSERT_EQ(stands[1].options.size(), 1u);
    EXPECT_EQ(stands[1].options[0].airline, "DLH");
    EXPECT_EQ(stands[1].options[0].type, "A320");
    EXPECT_TRUE(stands[1].options[0].soft);
    EXPECT_EQ(stands[0].options[0].callsign, "KLM1");
    EXPECT_EQ(stands[0].options[0].secondCallsign, "KLM2");
    EXPECT_EQ(stands[0].options[0].halfHours, lf_hours2bitset("14,15,16"));
    EXPECT_TRUE(stands[3].options.empty()) << "a withdrawn option is not written";
}

TEST_F(AirportTest, radiusAndHeadingSurviveTheFileEdgeExactly)
{
    tzo::ApfAirport a = goldenAirport();
    a.stands.resize(1);
    // One nautical mile and a quarter turn must appear as 1852.0 metres and 90.0 degrees, and the
    // radius must read back exactly.
    a.stands[0].radius = 1.0;
    a.stands[0].heading = M_PI / 2;
    ASSERT_TRUE(gf_writeApf(a, "out.xml", false));
    const std::string text = testsupport::readFile(dir / "out.xml");
    EXPECT_NE(text.find("heading=\"90.0\" radius=\"1852.0\""), std::string::npos) << text;
    const auto stands = readBack("out.xml");
    EXPECT_EQ(stands[0].radius, 1.0);
}

TEST_F(AirportTest, archivedFileReadsOptionsWithDataBaseCallsignsAndTow)
{
    // Saved by a Windows tool too: UTF-16 with its mark and CR CR LF, the same stands.
    const std::string text = testsupport::readFile(fixture("archived-EDDF.xml"));
    // Every variant from savedAsWindowsToolsSave must read to the same five stands and options;
    // saved.how names the variant in any failure.
    for (const auto& saved : testsupport::savedAsWindowsToolsSave(text)) {
        SCOPED_TRACE(saved.how);
        const auto stands = readBack(put("saved-EDDF.xml", saved.bytes));
        ASSERT_EQ(stands.size(), 5u);
        EXPECT_EQ(stands[0].options.size(), 2u);
        EXPECT_EQ(stands[0].options[1].callsign, "KLM5");
    }
    const auto stands = readBack(fixture("archived-EDDF.xml"));
    ASSERT_EQ(stands.size(), 5u);
    // Checks on the plain file: units are converted back to nautical miles and radians, options
    // are renumbered after the dropped one, and stands 2 to 4 keep their cargo, ramp and heli
    // flags, the helipad without cargo.
    const auto& a10 = stands[0];
    EXPECT_DOUBLE_EQ(a10.radius, 1.0);
    EXPECT_DOUBLE_EQ(a10.heading, M_PI / 2);
    ASSERT_EQ(a10.options.size(), 2u) << "the TOW option is dropped";
    EXPECT_EQ(a10.options[0].airline, "DLH");
    EXPECT_EQ(a10.options[0].registration, "DAIBA");
    EXPECT_EQ(a10.options[0].callsign, "DLH12");
    EXPECT_EQ(a10.options[0].secondCallsign, "DLH13");
    EXPECT_FALSE(a10.options[0].fresh);
    EXPECT_EQ(a10.options[1].number, 2u) << "the option after the dropped one takes its number";
    EXPECT_EQ(a10.options[1].callsign, "KLM5");
    EXPECT_EQ(a10.options[1].secondCallsign, "") << "three parts: only the first";
    EXPECT_TRUE(a10.options[1].soft);
    EXPECT_TRUE(stands[2].cargo);
    EXPECT_TRUE(stands[3].ramp);
    EXPECT_TRUE(stands[4].heli);
    EXPECT_FALSE(stands[4].cargo);
}

TEST_F(AirportTest, callsignsSplitAtOneColonOnly)
{
    struct Case {
        const char* cs;
        const char* first;
        const char* second;
    } cases[] = {{"ABC1:ABC2", "ABC1", "ABC2"}, {"ABC1", "ABC1", ""}, {"A:B:C", "A", ""}, {"", "", ""}, {":X", "", "X"}};
    // A string with more than one colon keeps only its first part, and a leading colon gives an
    // empty first callsign.
    for (const auto& c : cases) {
        const auto [first, second] = lf_splitCallsigns(c.cs);
        EXPECT_EQ(first, c.first) << c.cs;
        EXPECT_EQ(second, c.second) << c.cs;
    }
}

TEST_F(AirportTest, repeatedAndMissingNamesAbortWithError94)
{
    pugi::xml_document doc;
    // Neither parkpos has a name, so the second repeats the first's and the reader throws error
    // 94.
    doc.load_string("<parkpositions><parkpos latitude=\"1\" longitude=\"1\"/><parkpos latitude=\"2\"/></parkpositions>");
    std::vector<tzo::ParkPos> stands;
    try {
        lf_readParkPositions(doc, stands, "t");
        FAIL();
    } catch (const tzo::UserErrorException& e) {
        EXPECT_EQ(e.code(), 94);
        EXPECT_NE(std::string(e.what()).find("Parking position  appears more than once?"), std::string::npos);
    }
    // The stand read before the error is kept.
    EXPECT_EQ(stands.size(), 1u);
}

TEST_F(AirportTest, missingParkpositionsYieldsNothing)
{
    pugi::xml_document doc;
    // A document without a parkpositions element reads as no stands rather than as an error.
    doc.load_string("<parameters/>");
    std::vector<tzo::ParkPos> stands;
    lf_readParkPositions(doc, stands, "t");
    EXPECT_TRUE(stands.empty());
}

TEST_F(AirportTest, unusableStandsAreSkippedWithAMarkedLine)
{
    const auto stands = readBack(fixture("archived-unusable-stands.xml"));
    ASSERT_EQ(stands.size(), 1u);
    EXPECT_EQ(stands[0].name, "OK");
    // Each unusable stand is logged exactly once by name; the pattern ending in " in " keeps one
    // name from matching inside another line.
    for (const char* name : {"NAN", "INF", "LAT", "LON", "NEG"})
        EXPECT_EQ(logLinesWith(std::string("stand ") + name + " in "), 1) << name;
    // A value refused for a control byte is no 0 nor empty one: the stand,
    // or the use of a stand, is left out.
    EXPECT_EQ(logLinesWith("stand REF in "), 1);
    EXPECT_EQ(logLinesWith("has its latitude refused, skipped"), 1);
    ASSERT_EQ(stands[0].options.size(), 1u);
    EXPECT_EQ(stands[0].options[0].callsign, "KLM6");
}

TEST_F(AirportTest, failedRenameLeavesTheOldFileByteForByte)
{
    put("airports/learned/stock/EDDF.xml", "old content");
    // The rename hook fails every rename. It is cleared right after the write so that later tests
    // rename normally.
    gf_setAtomicRenameForTests([](const fs::path&, const fs::path&) { return false; });
    const bool written = gf_writeApf(goldenAirport(), "airports/learned/stock/EDDF.xml", true);
    gf_setAtomicRenameForTests(nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(testsupport::readFile(dir / "airports/learned/stock/EDDF.xml"), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "airports/learned/stock"), fs::directory_iterator{}), 1)
        << "no temporary file is left";
}

TEST_F(AirportTest, headerReaders)
{
    // The archived fixture holds five stands and the stock publisher. A missing file gives zero,
    // an empty publisher and no quality.
    putFixture("airports/archive/stock/EDDF.xml", "archived-EDDF.xml");
    EXPECT_EQ(gf_readNumParkpos("airports/archive/stock/EDDF.xml"), 5);
    EXPECT_EQ(gf_readPublisher("airports/archive/stock/EDDF.xml"), "stock");
    EXPECT_TRUE(gf_stockApfHasQuality("EDDF"));
    EXPECT_EQ(gf_readNumParkpos("missing.xml"), 0);
    EXPECT_EQ(gf_readPublisher("missing.xml"), "");
    EXPECT_FALSE(gf_stockApfHasQuality("EDDM"));
}

// ---- finding files

TEST_F(AirportTest, findingFollowsLinksOnlyToExistingFiles)
{
    // With only archive copies, the stock one is found. A link file in my_ORBX then wins, even
    // with backslashes, a trailing blank and CR LF. A real file in my_thirdparty then wins over
    // both.
    put("airports/archive/stock/EDDF.xml", "s");
    put("airports/archive/ORBX/EDDF.xml", "o");
    EXPECT_EQ(gf_findApfFile("EDDF"), fs::path("airports/archive/stock/EDDF.xml"));
    put("airports/my_ORBX/EDDF.txt", "airports\\archive\\ORBX\\EDDF.xml \r\nsecond line\r\n");
    EXPECT_EQ(gf_findApfFile("EDDF"), fs::path("airports/archive/ORBX/EDDF.xml"));
    put("airports/my_thirdparty/EDDF.txt", "airports/archive/thirdparty/EDDF.xml\n");
    EXPECT_EQ(gf_findApfFile("EDDF"), fs::path("airports/archive/ORBX/EDDF.xml")) << "a dangling link is passed over";
    put("airports/my_thirdparty/EDDF.xml", "t");
    EXPECT_EQ(gf_findApfFile("EDDF"), fs::path("airports/my_thirdparty/EDDF.xml"));
    EXPECT_TRUE(gf_apfExists("EDDF"));
}

// A link whose path holds a NUL would lead, cut short, to another file.
TEST_F(AirportTest, aLinkWithAControlByteIsRefused)
{
    using namespace std::string_literals;
    put("airports/archive/stock/EDDF.xml", "s");
    put("airports/archive/ORBX/EDDF.xml", "o");
    // The s literal keeps the NUL inside the string; a plain literal would end at the NUL.
    put("airports/my_ORBX/EDDF.txt", "airports/archive/ORBX/EDDF.xml\0.bak\n"s);
    EXPECT_EQ(gf_findApfFile("EDDF"), fs::path("airports/archive/stock/EDDF.xml"));
    EXPECT_EQ(logLinesWith("airports/my_ORBX/EDDF.txt: link passed over: its path refused: it holds a control byte"), 1);
}

// A link file edited by hand reads as every text file does, however the
// editor saved it; one that is passed over is said, once, naming it.
TEST_F(AirportTest, aLinkFileReadsAsEveryTextFile)
{
    // Widens each byte to two with a zero byte after the byte-order mark, so it serves ASCII text
    // only; bigEndian puts the zero byte first.
    const auto utf16 = [](const std::string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text)
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    const struct {
        const char* code;
        const char* what;
        std::string text; // {} stands for the linked file's path
        bool utf16 = false;
        bool bigEndian = false;
        std::string said; // after the link file's path; empty: followed
    } rows[] = {
        {"KAAA", "LF", "{}\nsecond line\n"},
        {"KAAB", "CR LF", "{}\r\nsecond line\r\n"},
        {"KAAC", "CR CR LF", "{}\r\r\nsecond line\r\r\n"},
        {"KAAD", "CR alone", "{}\rsecond line\r"},
        {"KAAE", "UTF-8 mark", "\xEF\xBB\xBF{}\r\n"},
        {"KAAF", "UTF-16 LE", "{}\r\nsecond line\r\n", true},
        {"KAAG", "UTF-16 BE", "{}\r\n", true, true},
        {"KAAH", "trailing blanks, a tab and a form feed", " {} \t\f\r\n"},
        {"KAAI", "no final line end", "{}"},
        {"KAAJ", "mixed, UTF-16", "{}\t\r\r\nsecond\rthird\n", true},
        {"KAAK", "UTF-16 with a control byte", "{}\x1b\r\n", true, false,
         ": link passed over: its path refused: it holds a control byte"},
        {"KAAL", "empty first line", "\r\n{}\r\n", false, false, ": link passed over: its first line names no file"},
        {"KAAM", "dangling", "airports/archive/ORBX/none.xml\r\n", false, false,
         ": link passed over: airports/archive/ORBX/none.xml does not exist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string code = row.code;
        put("airports/archive/stock/" + code + ".xml", "s");
        put("airports/archive/ORBX/" + code + ".xml", "o");
        std::string text = row.text;
        // The placeholder becomes the linked path written with backslashes.
        if (const auto at = text.find("{}"); at != std::string::npos)
            text.replace(at, 2, "airports\\archive\\ORBX\\" + code + ".xml");
        const std::string link = "airports/my_ORBX/" + code + ".txt";
        put(link, row.utf16 ? utf16(text, row.bigEndian) : text);
        // Each lookup is done twice, so the log counts below prove a passed-over link is said
        // once, not once per lookup; a refused link falls back to the stock copy.
        for (int look = 0; look < 2; ++look) {
            EXPECT_EQ(gf_findApfFile(code),
                      fs::path("airports/archive/" + std::string(row.said.empty() ? "ORBX/" : "stock/") + code + ".xml"));
        }
        EXPECT_EQ(logLinesWith(link + ": link passed over"), row.said.empty() ? 0 : 1);
        if (!row.said.empty())
            EXPECT_EQ(logLinesWith(link + row.said), 1);
    }
}

TEST_F(AirportTest, linksAndNamesMatchInAnyLetterCase)
{
    put("airports/archive/ORBX/YBBN.XML", "o");
    put("airports/my_orbx/ybbn.TXT", "Airports/Archive/orbx/ybbn.xml\n");
    EXPECT_EQ(gf_findApfFile("YBBN"), fs::path("airports/archive/ORBX/YBBN.XML"));
    EXPECT_TRUE(gf_apfExists("YBBN"));
}

TEST_F(AirportTest, apfExistsAgreesWithFindingOnDanglingLinks)
{
    // KSEA's target does not exist, and KJFK's link file starts with an empty line.
    put("airports/my_ORBX/KSEA.txt", "airports/archive/ORBX/KSEA.xml\n");
    put("airports/my_thirdparty/KJFK.txt", "\n");
    // KBOS's target is a folder, not a regular file.
    fs::create_directories(dir / "airports/archive/ORBX/KBOS.xml");
    put("airports/my_ORBX/KBOS.txt", "airports/archive/ORBX/KBOS.xml\n");
    // A link file larger than any is no link, whatever its first line says.
    put("airports/archive/ORBX/KLAX.xml", "o");
    put("airports/my_ORBX/KLAX.txt", "airports/archive/ORBX/KLAX.xml\n");
    // Resizing to 1 MiB, 1,048,576 bytes, pads with zero bytes and leaves the first line intact,
    // yet exceeds the 65,536-byte limit the log line names.
    fs::resize_file(dir / "airports/my_ORBX/KLAX.txt", 1 << 20);
    for (const char* code : {"KSEA", "KJFK", "KBOS", "KLAX"}) {
        // Finding and the existence check must both reject all four.
        EXPECT_TRUE(gf_findApfFile(code).empty()) << code;
        EXPECT_FALSE(gf_apfExists(code)) << code;
    }
    // Each passed over is said once, with why.
    EXPECT_EQ(logLinesWith("airports/my_ORBX/KSEA.txt: link passed over: airports/archive/ORBX/KSEA.xml does not exist"),
              1);
    EXPECT_EQ(logLinesWith("airports/my_thirdparty/KJFK.txt: link passed over: its first line names no file"), 1);
    EXPECT_EQ(logLinesWith("airports/my_ORBX/KBOS.txt: link passed over: airports/archive/ORBX/KBOS.xml is no "
                           "regular file"),
              1);
    EXPECT_EQ(logLinesWith("airports/my_ORBX/KLAX.txt: link passed over: it is larger than 65536 bytes"), 1);
}

TEST_F(AirportTest, learnedPathsPerFolder)
{
    // The publisher parameter of a my_thirdparty file picks its learned subfolder under
    // thirdparty.
    put("airports/my_thirdparty/EGLL.xml",
        "<meta/><parameters><parameter name=\"publisher\" value=\"Aerosoft\"/></parameters>");
    struct Case {
        fs::path apf;
        fs::path learned;
    } cases[] = {
        {"airports/archive/stock/EDDF.xml", "airports/learned/stock/EDDF.xml"},
        {"airports/archive/ORBX/YBBN.xml", "airports/learned/ORBX/YBBN.xml"},
        {"airports/my_ORBX/YSSY.xml", "airports/learned/ORBX/YSSY.xml"},
        {"airports/my_thirdparty/EGLL.xml", "airports/learned/thirdparty/Aerosoft/EGLL.xml"},
    };
    // Archive and my_ folders map into learned/ under the same publisher folder, while
    // my_thirdparty adds the publisher read from the file.
    for (const auto& c : cases)
        EXPECT_EQ(lf_learnedPathFor(c.apf), c.learned) << c.apf;
}

TEST_F(AirportTest, archiveInTheProgramFolderPathDoesNotDecide)
{
    testsupport::TempDir outer;
    // The program folder's own path holds an archive component. The working folder is switched
    // there and restored, and the result must still come from my_ORBX below it.
    const fs::path program = outer.path() / "archive" / "prog";
    fs::create_directories(program / "airports/my_ORBX");
    const fs::path before = fs::current_path();
    fs::current_path(program);
    const fs::path learned = lf_learnedPathFor(program / "airports/my_ORBX/YSSY.xml");
    fs::current_path(before);
    EXPECT_EQ(learned, fs::path("airports/learned/ORBX/YSSY.xml"));
}

TEST_F(AirportTest, publishersUnfitAsFolderNamesBecomeUnknown)
{
    // A slash, a backslash, a drive colon, the parent folder, an empty name and an XML character
    // reference for a control byte must each be refused as a folder name.
    for (const char* publisher : {"../x", "a\\b", "", "a/b", "c:", "..", "bell&#7;"}) {
        put("airports/my_thirdparty/EGLL.xml", std::string("<parameters><parameter name=\"publisher\" value=\"") +
                                                   publisher + "\"/></parameters>");
        EXPECT_EQ(lf_learnedPathFor("airports/my_thirdparty/EGLL.xml"),
                  fs::path("airports/learned/thirdparty/unknown/EGLL.xml"))
            << publisher;
    }
    // At least six log lines for seven publishers, so not every refusal has to be logged.
    EXPECT_GE(logLinesWith("is no folder name"), 6);
}

TEST_F(AirportTest, fileOutsideTheTreeGetsItsPublishersFolderNeverItself)
{
    put("elsewhere/EDDF.xml", "<parameters><parameter name=\"publisher\" value=\"ORBX\"/></parameters>");
    // A file outside airports/ takes its learned folder from its publisher. A file already in
    // learned/ never maps onto itself and goes to thirdparty/unknown.
    EXPECT_EQ(lf_learnedPathFor("elsewhere/EDDF.xml"), fs::path("airports/learned/ORBX/EDDF.xml"));
    put("airports/learned/stock/EDDF.xml", "<parameters><parameter name=\"publisher\" value=\"stock\"/></parameters>");
    EXPECT_EQ(lf_learnedPathFor("airports/learned/stock/EDDF.xml"),
              fs::path("airports/learned/thirdparty/unknown/EDDF.xml"));
}

// ---- quality factor

TEST_F(AirportTest, qualityFactorWorkedExample)
{
    standtest::StandBuilder b;
    // The builder's radius is in metres, so 0.02 × 1852 is 0.02 nm.
    b.stand("A", 0, 0, 0.02 * 1852).option("DLH", "A320", 3, "1,2,3,4");
    EXPECT_EQ(gf_computeQualityFactor(b.build()), (tzo::QualityPair{63, 0}));
    // An empty stand list gives -1 for both parts.
    EXPECT_EQ(gf_computeQualityFactor(std::vector<tzo::ParkPos>{}), (tzo::QualityPair{-1, -1}));
}

TEST_F(AirportTest, qualityFactorWeightsAndCaps)
{
    // Big stands weigh more; many options and half-hours are capped.
    standtest::StandBuilder b;
    b.stand("small", 0, 0, 5 * 1852);
    b.stand("mid", 100, 0, 9 * 1852).option("DLH", "A320", 1, tzo::kAllHalfHours);
    // 300 soft options on one stand, numbered 1 to 7 in turn and each over every half-hour, push
    // past both caps.
    for (std::uint32_t i = 0; i < 300; ++i)
        b.option("DLH", "A320", 1 + i % 7, tzo::kAllHalfHours, true);
    b.stand("large", 200, 0, 12 * 1852).option("DLH", "A320", 9, "1");
    const auto q = gf_computeQualityFactor(b.build());
    // real: (1.5 x (10000+20+100+96) + 1.0 x (10000+20+0+2)) / 2.8 x 0.00625
    EXPECT_EQ(q.real, static_cast<int>(std::round((1.5 * 10216 + 10022) / (0.30000001192092896 + 2.5) * 0.00625)));
    // soft: 300 options count as 200 and 14,400 half-hours as 600:
    // 1.5 x (10000 + 4000 + 700 + 1200) / 2.8 x 0.00625
    EXPECT_EQ(q.soft, 53);
}

TEST_F(AirportTest, qualityFactorTextForms)
{
    // A soft part of 0 is left out, the real part is right-aligned in two columns, and -1 for both
    // gives two blanks.
    EXPECT_EQ(gf_formatQualityFactor({7, -1}), " 7/-1");
    EXPECT_EQ(gf_formatQualityFactor({63, 0}), "63");
    EXPECT_EQ(gf_formatQualityFactor({-1, -1}), "  ");
}

TEST_F(AirportTest, maxFitIsClampedAndShownInHours)
{
    // 60 half-hours clamp to 47, and the hours shown are (half-hours + 1) / 2: 47 gives 24.0 and 0
    // gives 0.5.
    lf_setMaxFit(60);
    EXPECT_EQ(MAX_FIT.value(), 47);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), 24.0f);
    lf_setMaxFit(0);
    EXPECT_FLOAT_EQ(MAX_FIT_FL.value(), 0.5f);
    // The explanatory log line appears once across both calls.
    EXPECT_EQ(logLinesWith("(max number of half hours, is 24 hrs decimal)"), 1);
}
