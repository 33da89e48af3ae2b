/*
 * Tests how registration codes are tied to installed liveries. The in-line atc_id codes come
 * first, then the AIG regcode XML file, then the user's TXT files in name order, each later source
 * replacing codes from earlier ones. RegcodesTest writes those files, runs process on a small
 * catalogue, and reads regcodeLiveries, specialLiveries, the clash file and the offline result
 * file. Matching goes by title, so codes for titles that are not installed are passed over.
 */
#include "liveries/dont_use_titles.hpp"
#include "liveries/regcodes.hpp"
#include "catalogue_fixture.hpp"

using livtest::liv;
using livtest::CatalogueTest;
using testsupport::writeFile;
using namespace tzo;
namespace fs = std::filesystem;

namespace {

struct RegcodesTest : CatalogueTest {
    // The AIG and user files report into the offline result file, while clashes among in-line
    // codes go to a separate errors file.
    const fs::path offlineResult = g_outputInfoFolder / "OfflineRegcodes.txt";
    const fs::path inlineClashes = g_outputErrorsFolder / "InlineRegcodes.txt";

    static std::string titleOf(const std::string& code)
    {
        const auto it = regcodeLiveries.find(code);
        return it == regcodeLiveries.end() ? std::string("<none>") : std::string(it->second);
    }

    static std::vector<std::string> specials()
    {
        return {specialLiveries.begin(), specialLiveries.end()};
    }

    static void writeAig(const std::string& entries)
    {
        writeFile(g_aigRegcodesPath, "<?xml version=\"1.0\"?>\n<AIG-regcodes>" + entries + "</AIG-regcodes>\n");
    }

    static void writeOffline(const std::string& name, const std::string& text)
    {
        writeFile(g_myRegcodesFolder / name, text);
    }

    // The catalogue the registration files are checked against.
    static std::vector<LiveryData> installed()
    {
        // Registration files can match only these four titles.
        return {liv("AAL", "B738", "American 1"), liv("AAL", "B738", "American 2"), liv("BAW", "A320", "Speedbird"),
                liv("DLH", "A320", "Lufthansa")};
    }
};

} // namespace

TEST_F(RegcodesTest, inlineCodesTheFirstOfAClashKeepsItAndTheClashIsWritten)
{
    process({liv("AAL", "B738", "American 1", "N12345"), liv("BAW", "A320", "Speedbird", "N12345"),
             liv("DLH", "A320", "Lufthansa", "D-AIPA")});
    EXPECT_EQ(titleOf("N12345"), "American 1");
    EXPECT_EQ(titleOf("D-AIPA"), "Lufthansa");
    // The first livery to use a code keeps it, and the later one is written with its airline and
    // type. The log counts distinct codes: N12345 and D-AIPA make 2.
    EXPECT_EQ(fileLines(inlineClashes),
              std::vector<std::string>{"[BAW A320] N12345 \"Speedbird\" => in use by \"American 1\""});
    EXPECT_TRUE(logHasLine(std::string(g_logMarker) + "1 in-line regcode clashes, see \"" + inlineClashes.string() +
                           "\""));
    EXPECT_TRUE(logHasLine("2 registration codes"));
    // No registration file: nothing to report.
    EXPECT_FALSE(fs::exists(offlineResult));
}

TEST_F(RegcodesTest, theSameInlineCodeOfOneTitleUnderSeveralAirlinesIsNoClash)
{
    // One title under two airlines with the same code is one livery, so no clash file is written.
    process({liv("AAL", "B738", "Shared", "N1"), liv("BAW", "B738", "Shared", "N1")});
    EXPECT_EQ(titleOf("N1"), "Shared");
    EXPECT_FALSE(fs::exists(inlineClashes));
}

TEST_F(RegcodesTest, aigEntryWithTwoSpecialCodes)
{
    // Speedbird gives two codes, each counted as special. Not here is not installed and Lufthansa
    // has an empty reg, so neither adds a code. Both American 2 entries are refused for control
    // bytes, one in a code and one in the special attribute. The log names the first and counts
    // the other. G-EUUA, G-EUUB and N1 make 3 new codes.
    writeAig("<livery title=\"Speedbird\" reg=\"G-EUUA, G-EUUB\" special=\"true\"/>"
             "<livery title=\"Not here\" reg=\"X-1\"/>"
             "<livery title=\"Lufthansa\" reg=\"\"/>"
             "<livery title=\"American 1\" reg=\"N1\"/>"
             // Refused for a control byte: the livery's codes are left out.
             "<livery title=\"American 2\" reg=\"N2, N\f3\"/>"
             "<livery title=\"American 2\" reg=\"N4\" special=\"t\x1b\"/>");
    process(installed());
    EXPECT_EQ(titleOf("G-EUUB"), "Speedbird");
    EXPECT_EQ(titleOf("X-1"), "<none>");
    EXPECT_EQ(titleOf("N2"), "<none>");
    EXPECT_EQ(titleOf("N4"), "<none>");
    EXPECT_EQ(logLinesWith("\"" + g_aigRegcodesPath.string() +
                           "\": reg of livery \"American 2\" refused: it holds a control byte (and 1 more refused "
                           "alike)"),
              1);
    // There is one special entry per code, so the title is listed twice.
    EXPECT_EQ(specials(), (std::vector<std::string>{"Speedbird", "Speedbird"}));
    EXPECT_EQ(fileLines(offlineResult),
              (std::vector<std::string>{
                  "Processing " + g_aigRegcodesPath.string(),
                  g_aigRegcodesPath.string() + ": 3 new regcodes added, 2 regcodes defined as special"}));
    EXPECT_TRUE(logHasLine("Offline regcode files processed, results can be found in \"" + offlineResult.string() +
                           "\""));
    EXPECT_TRUE(logHasLine("2 special liveries"));
}

TEST_F(RegcodesTest, anUnloadableAigFileIsReported)
{
    writeFile(g_aigRegcodesPath, "<AIG-regcodes><livery title=");
    process(installed());
    // A load failure is written into the result file as well, after the processing line.
    EXPECT_EQ(fileLines(offlineResult),
              (std::vector<std::string>{"Processing " + g_aigRegcodesPath.string(),
                                        std::string(g_logMarker) + " Failed to load regcode file " +
                                            g_aigRegcodesPath.string() +
                                            ": Error parsing element attribute at line 1"}));
}

TEST_F(RegcodesTest, offlineLines)
{
    const fs::path file = g_myRegcodesFolder / "mine.txt";
    writeOffline("mine.txt", "American 1;N1\r\n"             // one code: special without "#"
                             "American 2;N2,N3\r\n"          // two codes: not special
                             "Speedbird;G-1,G-2;#\r\n"       // special by "#"
                             "Lufthansa;D-1;x\r\n"           // third field not "#": ignored
                             "Lufthansa;D-2;#;extra\r\n"     // four fields: wrong format
                             "Not installed;Z-1\r\n"         // passed over
                             "Lufthansa;ABCDEFGHIJKLM\r\n"   // 13 bytes: wrong length
                             "Lufthansa;\r\n"                // no code
                             "a title not to use\r\n"        // one field
                             "\r\n");
    // Silent drops leave no line in the result file: a third field that is not "#", a title not
    // installed, and an empty code. N1, N2, N3, G-1 and G-2 make 5 new codes, and American 1 plus
    // Speedbird's two codes make 3 special.
    process(installed());
    EXPECT_EQ(titleOf("N1"), "American 1");
    EXPECT_EQ(titleOf("N3"), "American 2");
    EXPECT_EQ(titleOf("G-2"), "Speedbird");
    EXPECT_EQ(titleOf("D-1"), "<none>");
    EXPECT_EQ(titleOf("Z-1"), "<none>");
    EXPECT_EQ(specials(), (std::vector<std::string>{"American 1", "Speedbird", "Speedbird"}));
    const std::string marker(g_logMarker);
    EXPECT_EQ(fileLines(offlineResult),
              (std::vector<std::string>{
                  "Processing files in " + g_myRegcodesFolder.string(),
                  marker + file.string() + " wrong format: Lufthansa;D-2;#;extra",
                  marker + "wrong regcode length \"ABCDEFGHIJKLM\" in " + file.string(),
                  file.string() + ": 5 new regcodes added, 3 regcodes defined as special"}));
}

// The user's files are written in whatever editor: a byte-order mark or
// UTF-16 costs neither the first line nor the file.
TEST_F(RegcodesTest, userFilesOfEveryEncodingGiveEveryLine)
{
    const std::string text = "American 1;N1\r\nA title not to use\r\nSpeedbird;G-1\r\n";
    // Each ASCII byte is widened to two, with a byte-order mark in front, which is enough for this
    // text.
    const auto utf16 = [&](bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text)
            bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    std::vector<std::pair<std::string, std::string>> files = {
        {"UTF-8", text}, {"UTF-8 with mark", "\xEF\xBB\xBF" + text}, {"UTF-16 LE", utf16(false)},
        {"UTF-16 BE", utf16(true)}};
    // And as Windows tools save it: CR CR LF, a CR alone, a tab at a line's end.
    for (const auto& saved : testsupport::savedAsWindowsToolsSave("American 1;N1\nA title not to use\nSpeedbird;G-1\n"))
        files.emplace_back(saved.how, saved.bytes);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Emptying the folder and both tables gives each encoding a fresh start. The same file
        // feeds both the title reader and the registration pass.
        fs::remove_all(g_myRegcodesFolder);
        writeOffline("mine.txt", bytes);
        dontUseTitles.clear();
        gf_readDontUseTitleFiles();
        EXPECT_EQ(dontUseTitles, std::vector<std::string>{"A title not to use"});
        regcodeLiveries.clear();
        process(installed());
        EXPECT_EQ(titleOf("N1"), "American 1");
        EXPECT_EQ(titleOf("G-1"), "Speedbird");
    }
}

TEST_F(RegcodesTest, offlineFilesReplaceInlineAndAigCodesInNameOrder)
{
    writeAig("<livery title=\"Speedbird\" reg=\"N1\"/>");
    writeOffline("b.TXT", "Lufthansa;N1,N9\n");
    writeOffline("a.Txt", "American 2;N1,N8\n");
    writeOffline("c.csv", "Speedbird;N1\n");
    fs::create_directories(g_myRegcodesFolder / "sub.txt");
    auto liveries = installed();
    liveries[0].atcid = "N1";
    process(liveries);

    // The in-line N1 of American 1 is replaced by the AIG entry, then by a.Txt and b.TXT in name
    // order regardless of case. c.csv and the folder named sub.txt are not read, and each
    // replacement is written with the old and new title.
    EXPECT_EQ(titleOf("N1"), "Lufthansa");
    const fs::path a = g_myRegcodesFolder / "a.Txt";
    const fs::path b = g_myRegcodesFolder / "b.TXT";
    EXPECT_EQ(fileLines(offlineResult),
              (std::vector<std::string>{
                  "Processing " + g_aigRegcodesPath.string(),
                  "   regcode N1 for \"Speedbird\", instead of for \"American 1\"",
                  g_aigRegcodesPath.string() + ": 0 new regcodes added, 1 regcode replaced",
                  "Processing files in " + g_myRegcodesFolder.string(),
                  "   regcode N1 for \"American 2\", instead of for \"Speedbird\"",
                  a.string() + ": 1 new regcode added, 1 regcode replaced",
                  "   regcode N1 for \"Lufthansa\", instead of for \"American 2\"",
                  b.string() + ": 1 new regcode added, 1 regcode replaced"}));
}

TEST_F(RegcodesTest, aStaleResultFileIsRemovedWhenThereIsNothingToRead)
{
    writeFile(offlineResult, "old\n");
    process(installed());
    // With nothing to read, a result file left from before is removed.
    EXPECT_FALSE(fs::exists(offlineResult));
}

TEST_F(RegcodesTest, aSecondProcessingEntersTheCodesAgainWithoutChange)
{
    writeOffline("mine.txt", "Speedbird;G-1\n");
    process(installed());
    process(installed());
    EXPECT_EQ(titleOf("G-1"), "Speedbird");
    EXPECT_EQ(fileLines(offlineResult).back(),
              (g_myRegcodesFolder / "mine.txt").string() + ": 1 new regcode added, 1 regcode defined as special");
    // A second run reports the code as new again in its last line, and specialLiveries grows by
    // one entry per run.
    EXPECT_EQ(specials().size(), 2u);
}
