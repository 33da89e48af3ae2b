/*
 * Tests how one [fltsim.N] section of an aircraft.cfg becomes liveries, and how whole cfg files in
 * several encodings give the same result. SectionTest builds a B738 aircraft folder, feeds
 * sections to lf_procesFltSimSection and reads the shared tables it fills: incompleteSections,
 * invalidAirlineCodes, codeFixLines and scanTitles. Calling lf_clearScanMessages between cases
 * keeps each case's expected messages apart. A title is taken only once, so a later section with
 * the same title gives nothing; the thread test relies on this. CfgFileTest passes whole files
 * through testsupport::scanCfg.
 */
#include "liveries_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

using testsupport::AircraftFolder;
using testsupport::asVector;
using testsupport::LiveriesTest;
using tzo::LiveryData;

namespace fs = std::filesystem;

namespace {

struct SectionTest : LiveriesTest {
    AircraftFolder aircraft{dir / "SimObjects" / "Airplanes" / "B738"};

    SectionTest() { aircraft.folders({"model", "texture", "texture.AAL"}).files({"B738.air"}); }

    // A section with a title, the files it needs and the AAL code, followed by
    // the given lines.
    std::vector<LiveryData> process(const std::vector<std::string>& extra, const std::string& title = "T")
    {
        // The empty "model=" names the folder model itself, while "texture=AAL" names texture.AAL,
        // with the value joined after a dot. Extra lines come after these, so any model, sim or
        // texture line among them is a second one.
        std::vector<std::string> lines = {"[fltsim.0]", "title=" + title, "sim=B738", "model=", "texture=AAL"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return processLines(lines);
    }

    std::vector<LiveryData> processLines(std::vector<std::string> lines)
    {
        // The last argument is the SimObjects folder that values must not leave.
        return lf_procesFltSimSection(1, lines, "B738", aircraft.cfg(), aircraft.path(), dir / "SimObjects");
    }

    std::string incompleteLine(const std::string& what) const
    {
        return aircraft.path().string() + " [fltsim.0] " + what;
    }

    static std::vector<std::string> airlines(const std::vector<LiveryData>& liveries)
    {
        std::vector<std::string> codes;
        for (const auto& livery : liveries)
            codes.push_back(livery.airl);
        return codes;
    }
};

LiveryData livery(std::string airl, std::string title, std::string atcid, bool cargo = false)
{
    return {.airl = std::move(airl), .type = "B738", .title = std::move(title), .atcid = std::move(atcid),
            .priority = 1, .cargo = cargo};
}

} // namespace

TEST_F(SectionTest, parkingCodesGiveOneLiveryEachAndATitleIsTakenOnce)
{
    // Each parking code gives one livery, in code order: AAL comes before UAL although UAL is
    // listed first.
    EXPECT_EQ(process({"atc_id=N1", "atc_parking_types=GATE", "atc_parking_codes=UAL, AAL"}),
              (std::vector<LiveryData>{livery("AAL", "T", "N1"), livery("UAL", "T", "N1")}));

    AircraftFolder other(dir / "SimObjects" / "Airplanes" / "B738 other");
    other.folders({"model", "texture"}).files({".air"});
    std::vector<std::string> lines = {"[fltsim.4]", "title=T", "atc_parking_codes=AAL,UAL"};
    // The second folder has only ".air", which is the file a section without a sim line names. Its
    // title T was taken above, so nothing comes back and the clash is recorded once per parking
    // code, hence two equal lines.
    EXPECT_TRUE(lf_procesFltSimSection(2, lines, "B738", other.cfg(), other.path()).empty());
    const std::string line = other.path().string() + " [fltsim.4] title \"T\" already exists";
    EXPECT_EQ(asVector(tzo::incompleteSections), (std::vector<std::string>{line, line}));
    EXPECT_TRUE(tzo::invalidAirlineCodes.empty());
}

TEST_F(SectionTest, airlineCodesAreCorrectedOrRefused)
{
    tzo::pvtFixes = {"PRV"};
    tzo::govFixes = {"USG"};
    const std::string cfg = aircraft.cfg().string();
    struct Case {
        std::string codes;
        std::vector<std::string> airlines;
        std::vector<std::string> invalid;
        std::vector<std::string> fixes;
    };
    // A repeated code gives one livery, and BOE becomes ZZZ. EMB is listed as invalid while AAL
    // stays, and KLMX is dropped without a word. PRV and USG, from the fix sets, both become PVT
    // with a fix line. Lower case is refused, and an empty code between commas is listed with a
    // blank code. Invalid codes are padded to 13 characters: EMB plus ten spaces, or thirteen
    // spaces for the empty code.
    const std::vector<Case> cases = {
        {"CSC,CSC", {"CSC"}, {}, {}},
        {"BOE", {"ZZZ"}, {}, {}},
        {"EMB,AAL", {"AAL"}, {"EMB          in " + cfg + " [fltsim.0]"}, {}},
        {"KLM, KLMX", {"KLM"}, {}, {}},
        {"PRV", {"PVT"}, {}, {"Fix: PRV found in " + cfg + " changed into PVT"}},
        {"USG", {"PVT"}, {}, {"Fix: USG found in " + cfg + " changed into PVT"}},
        {"aal", {}, {"aal          in " + cfg + " [fltsim.0]"}, {}},
        {"AAL,,UAL", {"AAL", "UAL"}, {"             in " + cfg + " [fltsim.0]"}, {}},
    };
    for (const auto& c : cases) {
        lf_clearScanMessages();
        SCOPED_TRACE("atc_parking_codes=" + c.codes);
        const auto liveries = process({"atc_id=N1", "atc_parking_codes=" + c.codes});
        EXPECT_EQ(airlines(liveries), c.airlines);
        for (const auto& found : liveries)
            EXPECT_EQ(found.atcid, found.airl == "ZZZ" ? "" : "N1");
        EXPECT_EQ(asVector(tzo::invalidAirlineCodes), c.invalid);
        EXPECT_EQ(tzo::codeFixLines, c.fixes);
        EXPECT_TRUE(tzo::incompleteSections.empty());
    }
}

TEST_F(SectionTest, emptyParkingCodesGiveNoLivery)
{
    // A missing key, an empty value, and a key with spaces and a trailing CR are all reported as
    // an empty atc_parking_codes.
    for (const auto& lines : {std::vector<std::string>{"atc_parking_codes="}, std::vector<std::string>{},
                              std::vector<std::string>{"atc_parking_codes =  \r"}}) {
        lf_clearScanMessages();
        EXPECT_TRUE(process(lines).empty());
        EXPECT_EQ(asVector(tzo::incompleteSections),
                  std::vector<std::string>{incompleteLine("empty atc_parking_codes=")});
    }
}

TEST_F(SectionTest, registrationRules)
{
    struct Case {
        std::vector<std::string> lines;
        std::string atcid;
        std::string logLine;
    };
    // Text after ";" is cut and the value trimmed, and 12 characters are accepted. A list of codes
    // gives no registration and no log. A wild card or 13 bytes is refused with a log line; eleven
    // letters plus an escaped two-byte sequence also make 13 bytes. A refused first value does not
    // block a later atc_id, ATC_ID in another case is no repeat, and a commented-out atc_id after
    // an empty line does not count.
    const std::vector<Case> cases = {
        {{"atc_id=N123AB ; old"}, "N123AB", ""},
        {{"atc_id=ABCDEFGHIJKL"}, "ABCDEFGHIJKL", ""},
        {{"atc_id=N1,N2"}, "", ""},
        {{"atc_id=N12*"}, "", "===> T N12* wild cards no longer supported, atc_id skipped "},
        {{"atc_id=ABCDEFGHIJKLM"}, "", "regcode: ABCDEFGHIJKLM, has more than 12 chars or contains UTF16 chars in \"T\"?"},
        {{"atc_id=ABCDEFGHIJK\xc3\x84"}, "", "regcode: ABCDEFGHIJK\xc3\x84, has more than 12 chars"},
        {{"atc_id=N1,,N2"}, "", "empty regcode in T N1,,N2"},
        {{"atc_id=N12*", "atc_id=N5"}, "N5", "wild cards no longer supported"},
        {{"atc_id=N1,N2", "atc_id = N3"}, "N3", ""},
        {{"atc_id=N1", "ATC_ID=N2"}, "N1", ""},
        {{"atc_id=N1", "atc_id_color=0xffffffff"}, "N1", ""},
        {{"atc_id=N1", "", "//atc_id=N2", ""}, "N1", ""},
    };
    for (const auto& c : cases) {
        lf_clearScanMessages();
        SCOPED_TRACE(testing::PrintToString(c.lines));
        std::vector<std::string> lines = {"atc_parking_codes=AAL"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // Only the log text added by this call is compared, so an empty logLine means the call
        // logs nothing at all.
        const auto logged = log().size();
        const auto liveries = process(lines);
        ASSERT_EQ(liveries.size(), 1u);
        EXPECT_EQ(liveries[0].atcid, c.atcid);
        const std::string added = log().substr(logged);
        if (c.logLine.empty()) {
            EXPECT_EQ(added, "");
        } else {
            EXPECT_NE(added.find(c.logLine), std::string::npos) << added;
        }
    }
}

TEST_F(SectionTest, secondRegistrationRejectsTheSectionEvenCommentedOut)
{
    // A second atc_id rejects the section even when it repeats the same code or is commented out
    // with "//", unlike the commented line after an empty line in registrationRules.
    for (const auto& second : {"atc_id=N2", "//atc_id=N2", "atc_id=N1"}) {
        lf_clearScanMessages();
        EXPECT_TRUE(process({"atc_parking_codes=AAL", "atc_id=N1", second, "atc_parking_types=GATE"}).empty()) << second;
        EXPECT_EQ(asVector(tzo::incompleteSections),
                  std::vector<std::string>{aircraft.path().string() + ", [fltsim.0], has more than one atc_id key"});
    }
}

TEST_F(SectionTest, cargoFromParkingTypes)
{
    // A parking type that names cargo in any case, alone or inside a name like RAMP_CARGO, marks
    // the livery as cargo. Spaces around entries do not matter.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"atc_parking_types=GATE_HEAVY , Cargo"}, true},
        {{"atc_parking_types=RAMP_CARGO"}, true},
        {{"atc_parking_types=GATE"}, false},
    };
    for (const auto& [lines, cargo] : cases) {
        lf_clearScanMessages();
        auto all = lines;
        all.push_back("atc_parking_codes=AAL");
        const auto liveries = process(all);
        ASSERT_EQ(liveries.size(), 1u);
        EXPECT_EQ(liveries[0].cargo, cargo) << testing::PrintToString(lines);
    }
}

TEST_F(SectionTest, repeatedKeys)
{
    // A commented-out atc_parking_codes line counts as a repeat. The repeated sim=B738 in that row
    // does not reject by itself, as the case below shows.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rejected = {
        {{"title=Other"}, "has more than one title key"},
        {{"//atc_parking_codes=UAL", "sim=B738"}, "has more than one atc_parking_codes key"},
        {{"atc_parking_types=GATE", "ATC_PARKING_TYPES=RAMP", "atc_parking_types=RAMP"},
         "has more than one atc_parking_types key"},
    };
    for (const auto& [lines, what] : rejected) {
        lf_clearScanMessages();
        auto all = std::vector<std::string>{"atc_parking_codes=AAL"};
        all.insert(all.end(), lines.begin(), lines.end());
        EXPECT_TRUE(process(all).empty()) << what;
        EXPECT_EQ(asVector(tzo::incompleteSections), std::vector<std::string>{incompleteLine(what)});
    }

    // Misspelled keys neither count nor repeat; a second model, sim or texture
    // line is passed over.
    lf_clearScanMessages();
    // Misspelled keys add nothing, so there is no registration and no cargo. The second sim and
    // texture lines, which point at missing files, are never checked.
    const auto liveries = process({"atc_parking_codes=AAL", "atc_parking_code=UAL", "atc_parking_type=CARGO",
                                   "atcid=N9", "sim=missing", "texture=missing",
                                   "atc_parking_types=GATE"});
    EXPECT_EQ(liveries, std::vector<LiveryData>{livery("AAL", "T", "")});
    // The first model line wins: model.big now exists, and the later model=missing is not checked.
    aircraft.folders({"model.big"});
    EXPECT_EQ(processLines({"[fltsim.1]", "title=T2", "model=big", "model=missing", "sim=B738", "texture=AAL",
                            "atc_parking_codes=AAL"}),
              std::vector<LiveryData>{livery("AAL", "T2", "")});
    EXPECT_TRUE(tzo::incompleteSections.empty());
}

TEST_F(SectionTest, everyMissingFolderOrFileIsNamed)
{
    // Near misses that must not count: model.abc, texture.XYZ.old, B739.txt as no .air file, and
    // model.file as a file rather than a folder.
    aircraft.folders({"model.abc", "texture.XYZ.old"}).files({"B739.txt", "model.file"});
    const fs::path folder = aircraft.path();
    struct Case {
        std::vector<std::string> lines;
        std::string missing;
    };
    // The case's lines come before the default sim and texture, so they are the ones checked. Only
    // the first missing name is reported, so with both missing only model.nothere appears.
    // "../B738/texture.AAL" lands after "texture." and names a folder texture..;
    // air/../../B738/B739 ends at B739.air in the aircraft folder itself.
    const std::vector<Case> cases = {
        {{"model=big"}, "model.big"},
        {{"model=file"}, "model.file"},
        {{"model=abc", "texture=XYZ"}, "texture.XYZ"},
        {{"model=nothere", "texture=nothere"}, "model.nothere"},
        {{"sim=B739"}, "B739.air"},
        {{"texture=../B738/texture.AAL"}, "texture.../B738/texture.AAL"},
        {{"texture=AAL/../AAL"}, "texture.AAL/../AAL"},
        {{"sim=..\\B738"}, "..\\B738.air"},
        {{"sim=air/../../B738/B739"}, "air/../../B738/B739.air"},
        // Longer than any file name may be: it names nothing and costs only the section.
        {{"model=" + std::string(300, 'm')}, "model." + std::string(300, 'm')},
    };
    for (const auto& c : cases) {
        lf_clearScanMessages();
        std::vector<std::string> lines = {"[fltsim.0]", "title=T"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.insert(lines.end(), {"sim=B738", "texture=AAL", "atc_parking_codes=AAL"});
        EXPECT_TRUE(processLines(lines).empty()) << c.missing;
        EXPECT_EQ(asVector(tzo::incompleteSections),
                  std::vector<std::string>{(folder / c.missing).string() + " [fltsim.0] does not exist"});
    }

    // Without a sim line the flight-model file is named ".air".
    lf_clearScanMessages();
    // Without a sim line the value is empty, so the file looked for is ".air".
    EXPECT_TRUE(processLines({"[fltsim.0]", "title=T", "texture=AAL", "atc_parking_codes=AAL"}).empty());
    EXPECT_EQ(asVector(tzo::incompleteSections),
              std::vector<std::string>{(folder / ".air").string() + " [fltsim.0] does not exist"});
}

// Values are paths relative to the aircraft's folder, as the simulator reads
// them on Windows: subfolders and ".." with either separator, as long as the
// path stays below the SimObjects folder.
TEST_F(SectionTest, valuesAreRelativePathsBelowTheSimObjectsFolder)
{
    aircraft.folders({"air", "texture.AAL/N123"}).files({"air/B738.air"});
    AircraftFolder shared(dir / "SimObjects" / "Airplanes" / "Shared");
    shared.folders({"Texture.Common"}).files({"Shared.AIR"});
    // AIR\b738 finds air/B738.air despite case and backslash, and ..\Shared\Shared reaches
    // Shared.AIR beside the aircraft. x\..\..\Shared/texture.common passes through texture.x,
    // which does not exist, then climbs to Airplanes and into Shared's Texture.Common.
    // ./air/../B738 and AAL/N123/.. come back to B738.air and texture.AAL.
    const std::vector<std::vector<std::string>> taken = {
        {"sim=air/B738", "texture=AAL"},
        {"sim=AIR\\b738", "texture=AAL\\N123"},
        {"sim=..\\Shared\\Shared", "texture=x\\..\\..\\Shared/texture.common"},
        {"sim=./air/../B738", "texture=AAL/N123/.."},
    };
    int n = 0;
    for (const auto& lines : taken) {
        lf_clearScanMessages();
        // Each row gets a fresh title, since a title already taken would give nothing.
        const std::string title = fmt::format("T{}", ++n);
        std::vector<std::string> section = {"[fltsim.0]", "title=" + title, "model=", "atc_parking_codes=AAL"};
        section.insert(section.end(), lines.begin(), lines.end());
        EXPECT_EQ(processLines(section), std::vector<LiveryData>{livery("AAL", title, "")}) << lines[0];
        EXPECT_TRUE(tzo::incompleteSections.empty()) << asVector(tzo::incompleteSections).front();
    }

    // Leaving the SimObjects folder is refused with its own line, whether or
    // not something is there.
    const fs::path folder = aircraft.path();
    // From Airplanes/B738, three ".." reach the folder above SimObjects. Absolute paths of either
    // form, and a path climbing out through air, are refused the same way.
    for (const std::string sim : {"../../../B738", "..\\..\\..\\..\\etc\\B738", "/tmp/B738", "C:\\P3D\\B738",
                                  "air/../../../../x"}) {
        lf_clearScanMessages();
        EXPECT_TRUE(processLines({"[fltsim.0]", "title=T", "sim=" + sim, "texture=AAL", "atc_parking_codes=AAL"})
                        .empty());
        EXPECT_EQ(asVector(tzo::incompleteSections),
                  std::vector<std::string>{(folder / (sim + ".air")).string() +
                                           " [fltsim.0] leaves the SimObjects folder " +
                                           (dir / "SimObjects").string()});
    }
}

TEST_F(SectionTest, namesAreFoundWithoutRegardToCase)
{
    // Names on disk differ in case from the section's values and are still found.
    aircraft.folders({"Model.Big", "TEXTURE.klm"}).files({"b738x.AIR"});
    const auto liveries = processLines({"[fltsim.0]", "title=T", "model=big", "texture=KLM", "sim=B738X",
                                        "atc_parking_codes=KLM"});
    EXPECT_EQ(liveries, std::vector<LiveryData>{livery("KLM", "T", "")});
    EXPECT_TRUE(tzo::incompleteSections.empty());
}

TEST_F(SectionTest, titleMissingOrNotToUse)
{
    // Without a title the section is incomplete. A title on dontUseTitles gives nothing and is
    // neither reported nor entered in scanTitles.
    EXPECT_TRUE(processLines({"[fltsim.0]", "sim=B738", "texture=AAL", "atc_parking_codes=AAL"}).empty());
    EXPECT_EQ(asVector(tzo::incompleteSections), std::vector<std::string>{incompleteLine("misses title")});

    lf_clearScanMessages();
    tzo::dontUseTitles = {"Other", "T"};
    EXPECT_TRUE(process({"atc_parking_codes=AAL"}).empty());
    EXPECT_TRUE(tzo::incompleteSections.empty());
    EXPECT_TRUE(tzo::scanTitles.empty());
}

TEST_F(SectionTest, threadsTakeEachTitleOnce)
{
    constexpr int kThreads = 8;
    constexpr int kTitles = 50;
    std::vector<std::vector<LiveryData>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTitles; ++i) {
                // Each thread starts at another title so that they overlap in flight.
                const auto title = fmt::format("Title {}", (i + t * 7) % kTitles);
                auto liveries = process({"atc_parking_codes=AAL,UAL"}, title);
                found[static_cast<std::size_t>(t)].insert(found[static_cast<std::size_t>(t)].end(), liveries.begin(),
                                                          liveries.end());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<std::string> titles;
    for (const auto& liveries : found)
        for (const auto& one : liveries)
            titles.push_back(one.title + " " + one.airl);
    std::sort(titles.begin(), titles.end());
    // Each of the 50 titles is won by one thread, giving 100 liveries without duplicates. Each of
    // the 7 losing threads records two lines per title: 2 × 50 × 7 = 700.
    ASSERT_EQ(titles.size(), 2u * kTitles);
    EXPECT_EQ(std::adjacent_find(titles.begin(), titles.end()), titles.end());
    EXPECT_EQ(tzo::scanTitles.size(), static_cast<std::size_t>(kTitles));
    EXPECT_EQ(tzo::incompleteSections.size(), 2u * kTitles * (kThreads - 1));
}

// Whole files through the checks and their sections, as a scan task hands them over.
struct CfgFileTest : LiveriesTest {
    AircraftFolder aircraft{dir / "SimObjects" / "Airplanes" / "B738"};
    CfgFileTest() { aircraft.folders({"model", "texture.AAL", "texture.EDW", "texture.BAW"}).files({"B737-800.air"}); }
};

TEST_F(CfgFileTest, realisticFileGivesItsLiveriesInEveryEncoding)
{
    // The Condor title keeps its quotes and the "; repainted" after a tab, so a title is not cut
    // at ";" the way atc_id is.
    const std::vector<LiveryData> expected = {
        livery("AAL", "Boeing 737-800 American Airlines N901AN", "N901AN"),
        livery("EDW", "\"Boeing 737-800 Condor Flugdienst K\xc3\xb6ln\"\t; repainted", "HB-JOA", true),
        livery("BAW", "Boeing 737-800 British Airways G-XLEA", "G-XLEA"),
    };
    const std::string utf8 = testsupport::readFile(testsupport::kLiveryFixtures / "realistic.cfg");
    const std::string utf16le = testsupport::readFile(testsupport::kLiveryFixtures / "realistic_utf16le.cfg");
    std::string utf16be = utf16le;
    // Swapping every byte pair turns the little-endian file into a big-endian one.
    for (std::size_t i = 0; i + 1 < utf16be.size(); i += 2)
        std::swap(utf16be[i], utf16be[i + 1]);
    // A comment on line 1 whose character was cut in two (a lone surrogate,
    // little-endian): that character alone is lost, no livery.
    const auto commentFirst = [&](const std::string& unit) {
        // Keeps the first two bytes, then inserts a first line "; x" with the given code unit and
        // CR LF in little-endian order, followed by the rest of the file.
        return utf16le.substr(0, 2) + std::string(";\0 \0x\0", 6) + unit + std::string("\r\0\n\0", 4) +
               utf16le.substr(2);
    };
    // Built little-endian with a low surrogate, then swapped as a whole into a big-endian file
    // with the same lone unit.
    std::string swappedComment = commentFirst(std::string("\0\xDC", 2));
    for (std::size_t i = 0; i + 1 < swappedComment.size(); i += 2)
        std::swap(swappedComment[i], swappedComment[i + 1]);

    for (const auto& [name, text] : {std::pair<std::string, std::string>{"UTF-8", utf8},
                                     {"UTF-8 with mark", "\xef\xbb\xbf" + utf8},
                                     {"UTF-16 LE", utf16le}, {"UTF-16 BE", utf16be},
                                     {"UTF-16 LE, lone high surrogate on line 1", commentFirst(std::string("\0\xD8", 2))},
                                     {"UTF-16 BE, lone low surrogate on line 1", swappedComment},
                                     {"UTF-16 LE, odd last byte", utf16le + "X"}}) {
        lf_clearScanMessages();
        aircraft.cfgText(text);
        // Every variant, including an odd trailing byte, must give the same three liveries and
        // leave all three error lists empty.
        EXPECT_EQ(testsupport::scanCfg(aircraft.cfg()), expected) << name;
        EXPECT_TRUE(tzo::incompleteSections.empty() && tzo::invalidAirlineCodes.empty() &&
                    tzo::invalidCfgFiles.empty()) << name;
    }
}

TEST_F(CfgFileTest, latin1TitleKeepsItsBytes)
{
    aircraft.folders({"texture.1"}).files({"A321.air"}).cfgFixture("latin1_title.cfg");
    const auto liveries = testsupport::scanCfg(aircraft.cfg());
    ASSERT_EQ(liveries.size(), 1u);
    // The Latin-1 bytes of the title are kept as they are, not converted to UTF-8.
    EXPECT_EQ(liveries[0].title, "Airbus A321 Condor Flugdienst \xc4 \xe9t\xe9");
    EXPECT_EQ(liveries[0].type, "A321");
}

TEST_F(CfgFileTest, misspelledKeysAndEmptyCodes)
{
    aircraft.folders({"texture.CSC"}).cfgFixture("misspelled_keys.cfg");
    const auto liveries = testsupport::scanCfg(aircraft.cfg());
    EXPECT_EQ(liveries, std::vector<LiveryData>{livery("CSC", "Boeing 737-800 Sichuan Airlines", "")});
    // The only message is the empty atc_parking_codes of [fltsim.1]; the misspelled keys add
    // nothing to the lists.
    EXPECT_EQ(asVector(tzo::incompleteSections),
              std::vector<std::string>{aircraft.path().string() + " [fltsim.1] empty atc_parking_codes="});
}
