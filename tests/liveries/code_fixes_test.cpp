#include "liveries_fixture.hpp"

#include "foundation/exceptions.hpp"
#include "foundation/paths.hpp"

using testsupport::LiveriesTest;

namespace {

struct CodeFixesTest : LiveriesTest {
    void writeFixes(const std::string& body)
    {
        testsupport::writeFile(dir / "input" / "fixes.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body);
    }
};

} // namespace

TEST_F(CodeFixesTest, everyEntryIsCheckedAsItIsRead)
{
    writeFixes(R"(<fixes>
  <fix wrong="B73H" correct="B738"/>
  <fix wrong="B73H" correct="A321"/>
  <fix wrong="A32X" correct="A32X"/>
  <fix wrong="B7X"/>
  <fix wrong="B73G" correct="B7&#27;38"/>
  <other wrong="E19" correct="E190"/>
</fixes>
<PVT_fixes>
  <fix wrong="PRV"/>
  <fix wrong="AAL"/>
  <fix/>
  <fix wrong="PRV"/>
  <fix wrong="P&#27;V"/>
</PVT_fixes>
<GOV_fixes>
  <fix wrong="USG"/>
  <fix wrong="KLM"/>
  <fix wrong="GV"/>
</GOV_fixes>
)");
    EXPECT_TRUE(gf_readFixesXml());
    EXPECT_EQ(tzo::codeFixes, (std::unordered_map<std::string, std::string>{{"B73H", "B738"}}));
    EXPECT_EQ(tzo::pvtFixes, (std::set<std::string>{"", "PRV"}));
    // The refused codes are no empty ones: only the missing one adds "".
    EXPECT_EQ(tzo::govFixes, std::set<std::string>{"USG"});

    for (const char* line : {"===> wrong part of fix: B73H, already exists, skipped",
                             "===> wrong fix A32X->A32X, the latter is not a valid model",
                             "===> wrong fix B7X->, the latter is not a valid model",
                             "===> PVT fix AAL is an ICAO airline code? ", "===> wrong: PRV, already exists, skipped",
                             "===> GOV fix KLM is an ICAO airline code? ", "\"input/fixes.xml\" read"})
        EXPECT_EQ(logLinesWith(line), 1) << line;
    EXPECT_EQ(logLinesWith("E19"), 0);
    EXPECT_EQ(logLinesWith("wrong fix B73G"), 0) << "refused, not missing";
}

TEST_F(CodeFixesTest, readingAgainKeepsTheTablesAndLogsEachEntry)
{
    writeFixes(R"(<fixes><fix wrong="B73H" correct="B738"/></fixes><GOV_fixes><fix wrong="USG"/></GOV_fixes>)");
    EXPECT_FALSE(gf_readFixesXml());
    EXPECT_FALSE(gf_readFixesXml());
    EXPECT_EQ(tzo::codeFixes.size(), 1u);
    EXPECT_EQ(tzo::govFixes.size(), 1u);
    EXPECT_EQ(logLinesWith("wrong part of fix: B73H, already exists, skipped"), 1);
    EXPECT_EQ(logLinesWith("wrong: USG, already exists, skipped"), 1);
}

TEST_F(CodeFixesTest, fileWithoutSectionsLeavesTheTablesEmpty)
{
    writeFixes("<fix_list><fix wrong=\"B73H\" correct=\"B738\"/></fix_list>");
    EXPECT_FALSE(gf_readFixesXml());
    EXPECT_TRUE(tzo::codeFixes.empty());
    EXPECT_TRUE(tzo::pvtFixes.empty());
    EXPECT_TRUE(tzo::govFixes.empty());
}

// A missing file is said as missing; one that is there says what is wrong
// with it in the parser's words, at its line, and what to do.
TEST_F(CodeFixesTest, missingOrDamagedFileIsUserError3)
{
    struct Row {
        const char* content;  // nullptr: no file
        std::string said;
    };
    const Row rows[] = {
        {nullptr, "3: input/fixes.xml (or sections of it) not found?"},
        {"<fixes>\n<fix wrong=\"B73H\" correct=\"B738\">\n</fixes>",
         "3: input/fixes.xml not read: Start-end tags mismatch at line 4: mend it, or put back the fixes.xml that "
         "came with Norvane_P3D"},
        {"", "3: input/fixes.xml not read: No document element found at line 2: mend it, or put back the fixes.xml "
             "that came with Norvane_P3D"},
    };
    for (const Row& row : rows) {
        if (row.content)
            writeFixes(row.content);
        try {
            gf_readFixesXml();
            ADD_FAILURE() << "no exception: " << row.said;
        } catch (const tzo::UserErrorException& e) {
            EXPECT_EQ(e.code(), 3);
            EXPECT_EQ(std::string(e.what()), row.said);
        }
    }
}
