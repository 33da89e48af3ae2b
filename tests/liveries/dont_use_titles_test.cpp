/*
 * Checks how titles not to use are gathered from the AIG regcode XML file and from the text files
 * in the user's regcode folder, and how lower priorities of one airline and model are pruned from
 * the scanned liveries. Each test writes its inputs at the fixture's global paths and runs one
 * reading or pruning function. It then compares dontUseTitles, scannedLiveries or
 * skippedOnPriority and counts matching log lines.
 */
#include "liveries/dont_use_titles.hpp"
#include "catalogue_fixture.hpp"

using livtest::liv;
using livtest::CatalogueTest;
using testsupport::writeFile;
using namespace tzo;
namespace fs = std::filesystem;

namespace {

using DontUseTitlesTest = CatalogueTest;
using Texts = std::vector<std::string>;

} // namespace

TEST_F(DontUseTitlesTest, aigEntriesWithoutCodesAreTitlesNotToUse)
{
    // Both Broken livery entries name a title not to use: one has an empty reg and one has none.
    // The second is logged as not unique instead of being added again, and the entry without a
    // title adds nothing.
    writeFile(g_aigRegcodesPath, "<AIG-regcodes>"
                                 "<livery title=\"Broken livery\" reg=\"\"/>"
                                 "<livery title=\"Broken livery\"/>"
                                 "<livery title=\"Fine livery\" reg=\"N1\"/>"
                                 "<livery reg=\"\"/>"
                                 // Refused for its control byte: no missing reg.
                                 "<livery title=\"Refused codes\" reg=\"N\f2\"/>"
                                 "</AIG-regcodes>");
    lf_readDontUseTitles();
    EXPECT_EQ(dontUseTitles, Texts{"Broken livery"});
    const std::string path = g_aigRegcodesPath.string();
    EXPECT_EQ(logLinesWith("don't use title \"Broken livery\" not unique in file " + path), 1);
    EXPECT_TRUE(logHasLine("1 don't use title read from files in " + path));
    EXPECT_EQ(logLinesWith("\"" + path + "\": reg of livery \"Refused codes\" refused: it holds a control byte"), 1);
}

TEST_F(DontUseTitlesTest, anUnloadableAigFileCountsNothing)
{
    writeFile(g_aigRegcodesPath, "not xml <");
    // A title put in before the read shows that a file which fails to load leaves the list as it
    // was and counts zero.
    dontUseTitles.push_back("from before");
    lf_readDontUseTitles();
    const std::string path = g_aigRegcodesPath.string();
    EXPECT_TRUE(logHasLine(std::string(g_logMarker) + "Failed to load regcode file " + path +
                           ": Could not determine tag type at line 1"));
    EXPECT_TRUE(logHasLine("0 don't use titles read from files in " + path));
    EXPECT_EQ(dontUseTitles, Texts{"from before"});
}

TEST_F(DontUseTitlesTest, singleFieldsOfMoreThanEightBytesInTxtFiles)
{
    const fs::path file = g_myRegcodesFolder / "user.TXT";
    // Only a line of one field longer than eight bytes counts. Lines holding a ";" are
    // registration lines, and a repeat of either kind is logged as not unique.
    writeFile(file, "12345678\r\n"          // 8 bytes: ignored
                    "123456789\r\n"         // 9 bytes: a title not to use
                    "  Old livery  \r\n"    // trimmed
                    "Old livery\r\n"        // repeated
                    "Old livery;N1\r\n"     // a registration line for the same title
                    "Other;N2\r\n"
                    "Other;N3\r\n"          // a registration line repeated
                    "\r\n");
    // Only TXT files are read, with the extension in any case, so this file is passed over.
    writeFile(g_myRegcodesFolder / "notes.md", "Ignored title of a file that is no TXT\n");
    gf_readDontUseTitleFiles();
    EXPECT_EQ(dontUseTitles, (Texts{"123456789", "Old livery"}));
    const std::string marker(g_logMarker);
    EXPECT_TRUE(logHasLine(marker + "don't use title \"Old livery\" not unique in file " + file.string()));
    EXPECT_TRUE(logHasLine(marker + "title \"Old livery\" not unique in file " + file.string()));
    EXPECT_TRUE(logHasLine(marker + "title \"Other\" not unique in file " + file.string()));
    // The count of 2 is of distinct titles added: 123456789 and Old livery.
    EXPECT_TRUE(logHasLine("2 don't use titles read from files in " + g_myRegcodesFolder.string()));
}

TEST_F(DontUseTitlesTest, eachFileHasItsOwnTitleSet)
{
    writeFile(g_myRegcodesFolder / "a.txt", "Same title here\n");
    writeFile(g_myRegcodesFolder / "b.txt", "Same title here\n");
    gf_readDontUseTitleFiles();
    // Uniqueness is checked per file, so a title in two files is added twice and nothing is
    // logged.
    EXPECT_EQ(dontUseTitles, (Texts{"Same title here", "Same title here"}));
    EXPECT_EQ(logLinesWith("not unique"), 0);
}

TEST_F(DontUseTitlesTest, lowerPrioritiesOfAnAirlineAndModelArePruned)
{
    // Equal priorities of one airline and model are all kept (AAL B738 of 1, BAW A320 of 4).
    scannedLiveries = {liv("AAL", "B738", "aal 2", "", 2), liv("AAL", "B738", "aal 1", "", 1),
                       liv("BAW", "B738", "baw 2", "", 2), liv("AAL", "B738", "aal 1b", "", 1),
                       liv("AAL", "B738", "aal 3", "", 3), liv("BAW", "A320", "a", "", 4),
                       liv("BAW", "A320", "b", "", 4)};
    lf_reportDuplicateLiveries();
    Texts kept;
    for (const auto& l : scannedLiveries)
        kept.push_back(l.title);
    // The lowest priority number of each airline and model wins. AAL B738 keeps both entries of 1
    // and drops those of 2 and 3, BAW B738 keeps its lone 2, and BAW A320 keeps both of 4.
    // Survivors stay in their first order.
    EXPECT_EQ(kept, (Texts{"aal 1", "baw 2", "aal 1b", "a", "b"}));
    EXPECT_EQ(skippedOnPriority, (std::list<std::string>{"AAL B738 \"aal 2\"", "AAL B738 \"aal 3\""}));
}
