#include "foundation/app_hooks.hpp"
#include "foundation/encoding.hpp"
#include "foundation/log.hpp"
#include "foundation/text_file.hpp"
#include "platform/outside_file.hpp"
#include "platform/text.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

std::string utf16Bytes(const std::u16string& text, bool bigEndian, bool mark)
{
    std::string bytes;
    auto put = [&](char16_t unit) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    };
    if (mark)
        put(0xFEFF);
    for (char16_t unit : text)
        put(unit);
    return bytes;
}

std::string g_lastStatus;
std::mutex g_statusMutex;

void captureStatus(std::string_view text, bool)
{
    std::lock_guard lock(g_statusMutex);
    g_lastStatus = text;
}

struct TextFileTest : ::testing::Test {
    TempDir dir{true};
    ~TextFileTest() override { gf_closeLog(); }

    std::vector<std::string> read(const std::string& bytes)
    {
        writeFile("file.txt", bytes);
        std::vector<std::string> lines;
        EXPECT_TRUE(gf_readExtTextFileToStringVector("file.txt", lines));
        return lines;
    }
};

} // namespace

TEST_F(TextFileTest, everyEncodingGivesTheSameLines)
{
    const std::vector<std::string> expected{"[fltsim.0]", "title=Z\xC3\xBCrich \xE6\x97\xA5 \xF0\x9D\x84\x9E", "",
                                            "atc_id=PH-BXA"};
    for (const char* lineEnd : {"\n", "\r\n"}) {
        for (bool finalLineEnd : {true, false}) {
            std::string utf8;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                utf8 += expected[i];
                if (i + 1 < expected.size() || finalLineEnd)
                    utf8 += lineEnd;
            }
            const std::u16string wide = gf_utf8ToUtf16(utf8);
            SCOPED_TRACE(std::string("line end ") + (lineEnd[0] == '\r' ? "CRLF" : "LF") +
                         (finalLineEnd ? ", final line end" : ", no final line end"));
            EXPECT_EQ(read(utf8), expected) << "UTF-8 without mark";
            EXPECT_EQ(read("\xEF\xBB\xBF" + utf8), expected) << "UTF-8 with mark";
            EXPECT_EQ(read(utf16Bytes(wide, false, true)), expected) << "UTF-16 little-endian";
            EXPECT_EQ(read(utf16Bytes(wide, true, true)), expected) << "UTF-16 big-endian";
        }
    }
}

TEST_F(TextFileTest, encodingIsDetectedFromTheMark)
{
    struct Case {
        std::string bytes;
        int code;
    };
    const std::vector<Case> cases{
        {"\xFF\xFE" "a\0", kEncodingUtf16Le},
        {"\xFE\xFF" "\0a", kEncodingUtf16Be},
        {"\xEF\xBB\xBF" "a", kEncodingUtf8Mark},
        {"\xEF\xBB" "a", kEncodingNoMark},
        {"\xEF\xBB", kEncodingNoMark},
        {"", kEncodingNoMark},
    };
    for (const auto& c : cases) {
        writeFile("file.txt", c.bytes);
        EXPECT_EQ(gf_detectEncoding("file.txt"), c.code) << c.bytes.size() << " bytes";
    }
}

TEST_F(TextFileTest, twoByteLookalikeOfTheUtf8MarkKeepsItsThirdByte)
{
    // EF BB 41 is not a mark; no byte of the text may be lost.
    EXPECT_EQ(read("\xEF\xBB" "ABC\n"), (std::vector<std::string>{"\xEF\xBB" "ABC"}));
    std::vector<std::string> lines;
    ASSERT_TRUE(gf_readEncodedLines(kEncodingUtf8Mark, "file.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"\xEF\xBB" "ABC"}));
}

// However a Windows tool saved the file, its values read as from plain LF:
// CR CR LF (a CR LF file given CR LF once more) and a CR alone end a line,
// a tab, CR or form feed left at a line's end is no part of the value (a tab
// alone stays for the reader's trim), and a control
// byte inside a value refuses that line for reading only: the writer's
// reading keeps it, and the refusal is said once for the file.
TEST_F(TextFileTest, everyLineEndAndEncodingGivesTheValuesOfPlainLf)
{
    gf_installAppHooks(AppHooks{.showStatus = captureStatus});
    // A damaged UTF-16 character (a pair cut in two, an odd last byte)
    // costs that character alone: the lines after it are read.
    const auto damaged = [](std::u16string before, char16_t unit, const std::u16string& after, bool bigEndian) {
        before += unit;
        return utf16Bytes(before + after, bigEndian, true);
    };
    const struct {
        const char* what;
        std::string text;       // lines joined with its line ends
        bool utf16 = false;
        std::string said;       // the status line, empty: none
        std::string bytes;      // the file, when not made of the text
        std::vector<std::string> values{"LSGG", "LSZH", "", "EDDF"};
    } rows[] = {
        {"LF", "LSGG\nLSZH\n\nEDDF\n"},
        {"CR LF", "LSGG\r\nLSZH\r\n\r\nEDDF\r\n"},
        {"CR CR LF", "LSGG\r\r\nLSZH\r\r\n\r\r\nEDDF\r\r\n"},
        {"CR alone", "LSGG\rLSZH\r\rEDDF\r"},
        {"a tab, a blank or a form feed before the line end", "LSGG\t\r\r\nLSZH \r\n\nEDDF\f\n"},
        {"UTF-16 with mark, CR CR LF", "LSGG\r\r\nLSZH\r\r\n\r\r\nEDDF", true},
        {"UTF-16 with mark, CR alone", "LSGG\rLSZH\r\rEDDF\r", true},
        {"form feed inside a value", "LSGG\r\r\nLS\fZH\r\r\n\r\r\nEDDF\r\r\n", false,
         "ff.txt: line 2 refused: its value holds a control byte"},
        {"escape inside a value, UTF-16", "LSGG\r\nLS\x1bZH\r\n\r\nEDDF\r\n", true,
         "esc.txt: line 2 refused: its value holds a control byte"},
        {"lone high surrogate, UTF-16 LE", "", false,
         "high.txt: line 2 holds an invalid UTF-16 code unit, read as U+FFFD",
         damaged(u"LSGG\r\r\nLS", 0xD800, u"ZH\r\r\n\r\r\nEDDF\r\r\n", false),
         {"LSGG", "LS\xEF\xBF\xBDZH", "", "EDDF"}},
        {"lone low surrogate, UTF-16 BE", "", false,
         "low.txt: line 4 holds an invalid UTF-16 code unit, read as U+FFFD (and 1 more alike)",
         damaged(u"LSGG\rLSZH\r\r", 0xDC00, std::u16string(u"EDDF\r") + char16_t(0xDBFF), true),
         {"LSGG", "LSZH", "", "\xEF\xBF\xBD" "EDDF", "\xEF\xBF\xBD"}},
        {"odd last byte, UTF-16 LE", "", false, "odd.txt: line 4 holds an invalid UTF-16 code unit, read as U+FFFD",
         utf16Bytes(u"LSGG\nLSZH\n\nEDDF", false, true) + "X", {"LSGG", "LSZH", "", "EDDF\xEF\xBF\xBD"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = row.said.empty() ? "file.txt" : row.said.substr(0, row.said.find(':'));
        writeFile(name, !row.bytes.empty() ? row.bytes
                        : row.utf16         ? utf16Bytes(gf_utf8ToUtf16(row.text), false, true)
                                            : row.text);
        {
            std::lock_guard lock(g_statusMutex);
            g_lastStatus.clear();
        }
        for (int reading = 0; reading < 2; ++reading) {
            std::vector<std::string> lines;
            std::size_t refused = 9;
            ASSERT_TRUE(gf_readExtTextFileToStringVector(name, lines, &refused));
            const bool bad = row.said.find("refused") != std::string::npos;
            // The values as readers take them: trimmed (a form feed is not in the trim set).
            std::vector<std::string> values;
            for (const auto& line : lines)
                values.emplace_back(gf_trim(line));
            std::vector<std::string> expected = row.values;
            if (bad)
                expected[1].clear();
            EXPECT_EQ(values, expected);
            EXPECT_EQ(refused, bad ? 1u : 0u);
            std::lock_guard lock(g_statusMutex);
            // Said at the first reading, not again at the next.
            EXPECT_EQ(g_lastStatus, reading == 0 ? row.said : "");
            g_lastStatus.clear();
        }
        std::vector<std::string> written;
        ASSERT_TRUE(gf_readUserTextLines(name, written));
        ASSERT_EQ(written.size(), row.values.size());
        EXPECT_EQ(gf_trim(written[1]), row.what == std::string("form feed inside a value")   ? "LS\fZH"
                                       : row.what == std::string("escape inside a value, UTF-16") ? "LS\x1bZH"
                                                                                                  : row.values[1]);
    }
    gf_installAppHooks(AppHooks{});
}

// A file in UTF-16 with its mark loads as XML whatever encoding its reader
// expects (airport files are read as UTF-8), and a document that is written
// back keeps a refused value as the user wrote it.
TEST_F(TextFileTest, xmlWithAUtf16MarkLoadsAndAKeptValueIsWrittenBackAsItWas)
{
    const std::string xml = "<parameters>\r\r\n<parameter name=\"LATERAL_RANGE\" value=\"6\f0\"/>\r\r\n"
                            "<parameter name=\"B\" value=\"X";
    const std::string rest = "Y\"/><parameter name=\"A\" value=\"Z\xC3\xBCrich\"/></parameters>\r\r\n";
    // A lone surrogate costs that character alone, as in every text file.
    std::u16string wide = gf_utf8ToUtf16(xml);
    wide += char16_t(0xDBFF);
    writeFile("file.xml", utf16Bytes(wide + gf_utf8ToUtf16(rest), false, true));
    pugi::xml_document doc;
    ASSERT_TRUE(gf_loadXmlFile(doc, "file.xml", pugi::parse_default, pugi::encoding_utf8));
    EXPECT_STREQ(doc.child("parameters").last_child().attribute("value").value(), "Z\xC3\xBCrich");
    EXPECT_STREQ(doc.child("parameters").find_child_by_attribute("name", "B").attribute("value").value(),
                 "X\xEF\xBF\xBDY");
    EXPECT_FALSE(doc.child("parameters").first_child().attribute("value"));

    std::string cause;
    ASSERT_TRUE(gf_loadXmlFileKeepingValues(doc, "file.xml", cause));
    EXPECT_STREQ(doc.child("parameters").first_child().attribute("value").value(), "6\f0");
    writeFile("file.xml", gf_xmlText(doc));
    ASSERT_TRUE(gf_loadXmlFileKeepingValues(doc, "file.xml", cause));
    EXPECT_STREQ(doc.child("parameters").first_child().attribute("value").value(), "6\f0");
}

TEST_F(TextFileTest, missingFileIsLoggedWithItsSystemErrorCode)
{
    gf_openLog();
    std::vector<std::string> lines;
    EXPECT_FALSE(gf_readExtTextFileToStringVector("missing.cfg", lines));
    EXPECT_EQ(gf_detectEncoding(dir.path()), kEncodingCannotOpen) << "a folder is no text file";
    gf_closeLog();
    EXPECT_NE(readFile("Log.txt").find("cannot open file missing.cfg for character encoding, err: 2\n"),
              std::string::npos);
    EXPECT_FALSE(gf_readEncodedLines(kEncodingNoMark, "missing.cfg", lines));
}

TEST_F(TextFileTest, whatIsNoSmallRegularFileIsRefusedWithOneLine)
{
    for (const auto kind : testsupport::kOddFiles) {
        SCOPED_TRACE(testsupport::oddFileName(kind));
        testsupport::makeOddFile("aircraft.cfg", kind);
        testsupport::makeOddFile("odd.xml", kind);
        gf_openLog();
        std::vector<std::string> lines;
        EXPECT_FALSE(gf_readExtTextFileToStringVector("aircraft.cfg", lines));
        EXPECT_TRUE(lines.empty());
        pugi::xml_document doc;
        const bool huge = kind == testsupport::OddFile::huge;
        // 4 GiB is above the XML limit too.
        EXPECT_EQ(gf_loadXmlFile(doc, "odd.xml").status, pugi::status_io_error);
        gf_closeLog();
        const std::string refusal = huge ? " is larger than " : " is not a regular file: not read";
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", "aircraft.cfg" + refusal), 1) << readFile("Log.txt");
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", "odd.xml" + refusal), 1) << readFile("Log.txt");
        EXPECT_EQ(testsupport::readLines("Log.txt").size(), 3u) << "the header and one line each";
        fs::remove("Log.txt");
    }
}

// Written to between its size check and its reading (an editor saving, a copy
// under way): read again whole, and refused with a line when it changed again.
TEST_F(TextFileTest, aFileThatChangesWhileReadIsReadAgainOnceThenRefused)
{
    static std::atomic<int> growths{0};
    platform::setOutsideReadHookForTests([](const fs::path& path) {
        if (growths.fetch_sub(1) > 0)
            std::ofstream(path, std::ios::app) << "<!--Key=2-->\n";
    });
    for (const int times : {1, 2}) {
        SCOPED_TRACE(times);
        gf_openLog();
        writeFile("registry.ini", "[Section]\nKey=1\n");
        writeFile("file.xml", "<r k=\"1\"/>\n");
        growths = times;
        std::vector<std::string> lines;
        const bool read = gf_readExtTextFileToStringVector("registry.ini", lines);
        growths = times;
        pugi::xml_document doc;
        const pugi::xml_parse_result loaded = gf_loadXmlFile(doc, "file.xml", pugi::parse_default | pugi::parse_comments);
        gf_closeLog();
        const std::string log = readFile("Log.txt");
        if (times == 1) {
            EXPECT_TRUE(read);
            EXPECT_EQ(lines, (std::vector<std::string>{"[Section]", "Key=1", "<!--Key=2-->"}));
            EXPECT_TRUE(loaded) << loaded.description();
            EXPECT_STREQ(doc.last_child().value(), "Key=2");
            EXPECT_EQ(log.find("changed while"), std::string::npos) << log;
        } else {
            EXPECT_FALSE(read);
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(loaded.status, pugi::status_io_error);
            EXPECT_EQ(testsupport::countLinesWith("Log.txt", "registry.ini changed while it was read, twice: not read"),
                      1) << log;
            EXPECT_EQ(testsupport::countLinesWith("Log.txt", "file.xml changed while it was read, twice: not read"), 1)
                << log;
        }
        fs::remove("Log.txt");
    }
    platform::setOutsideReadHookForTests(nullptr);
}

TEST_F(TextFileTest, writersReplaceTheFileAndLeaveNoTemporaryFile)
{
    writeFile("out.txt", "old content that is longer\n");
    // A file its owner made private stays so.
    fs::permissions("out.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(gf_writeStringToFile("new", "out.txt"));
    EXPECT_EQ(readFile("out.txt"), "new\n");
    EXPECT_EQ(fs::status("out.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(gf_writeLinesToFile({"a", "", "b"}, "lines.txt"));
    EXPECT_EQ(readFile("lines.txt"), "a\n\nb\n");
    EXPECT_FALSE(gf_writeStringToFile("x", "no_such_folder/out.txt"));

    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(TextFileTest, saveXmlLogsTheOutcome)
{
    gf_openLog();
    pugi::xml_document doc;
    doc.append_child("root").append_attribute("a").set_value("\xC3\xBC");
    EXPECT_TRUE(gf_saveXml(doc, "doc.xml"));
    EXPECT_FALSE(gf_saveXml(doc, "no_such_folder/doc.xml"));
    fs::create_directory("taken.xml");
    EXPECT_FALSE(gf_saveXml(doc, "taken.xml"));
    // One this user cannot open may be whole: it is not replaced.
    writeFile("private.xml", "<mine/>");
    fs::permissions("private.xml", fs::perms::none);
    {
        const testsupport::WithoutFileRights asAUser;
        EXPECT_FALSE(gf_saveXml(doc, "private.xml"));
    }
    fs::permissions("private.xml", fs::perms::owner_read);
    EXPECT_EQ(readFile("private.xml"), "<mine/>");
    gf_closeLog();
    EXPECT_NE(readFile("Log.txt").find("could not save to \"private.xml\": Permission denied: this user may not "
                                       "read it (mode 0000): make it readable for this user: chmod u+rw "
                                       "private.xml\n"),
              std::string::npos)
        << readFile("Log.txt");
    EXPECT_NE(readFile("Log.txt").find("could not save to \"no_such_folder/doc.xml\": No such file or directory: its "
                                       "folder " + (fs::current_path() / "no_such_folder").string() +
                                       " does not exist\n"),
              std::string::npos);
    EXPECT_NE(readFile("Log.txt").find("could not save to \"taken.xml\": a folder has its name\n"), std::string::npos);
    pugi::xml_document back;
    ASSERT_TRUE(back.load_file("doc.xml"));
    EXPECT_STREQ(back.child("root").attribute("a").value(), "\xC3\xBC");
}

// A value of a file from outside that holds a control byte (a NUL cuts a path
// short, an escape drives the terminal) is refused where it is read: a line
// becomes empty, an XML attribute or text is taken away, and one line names
// the file and the first key. Tabs and line breaks are text.
TEST_F(TextFileTest, valuesWithAControlByteAreRefusedWithOneLineNamingTheFileAndTheKey)
{
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string bytes;
        bool xml;
        std::string line; // what the log says, empty: nothing
    } cases[] = {
        {"cfg line", "[fltsim.0]\r\ntitle=A\x1b[2J\r\nsim=B738\r\n", false,
         "file.txt: title refused: its value holds a control byte"},
        {"two lines", "lfolder=\x01\nx\x02y\ngood\tline\n", false,
         "file.txt: lfolder refused: its value holds a control byte (and 1 more lines refused alike)"},
        {"xml attribute",
         "<parameters><parameter name=\"SIM_INSTALL_PATH\" value=\"/opt/\x1b]0;x\x07p3d/\"/>"
         "<parameter name=\"lfolder0\" value=\"/opt&#x0;/../x\"/>"
         "<parameter name=\"KEEP\" value=\"a&#10;b\tc\"/></parameters>",
         true,
         "\"file.txt\": value of parameter SIM_INSTALL_PATH refused: it holds a control byte (and 1 more refused "
         "alike)"},
        {"xml text and a character reference",
         "<dbase><model name=\"B738\">\x01</model><note>&#27;[31m</note><ok>line\nbreak</ok></dbase>"s, true,
         "\"file.txt\": text of model B738 refused: it holds a control byte (and 1 more refused alike)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("file.txt", c.bytes);
        gf_openLog();
        std::string kept;
        if (c.xml) {
            pugi::xml_document doc;
            ASSERT_TRUE(gf_loadXmlFile(doc, "file.txt"));
            kept = gf_xmlText(doc);
            if (doc.child("parameters")) {
                EXPECT_FALSE(doc.child("parameters").first_child().attribute("value"));
                // Refused, which its reader tells from missing.
                EXPECT_TRUE(gf_xmlRefused(doc.child("parameters").first_child(), "value"));
                EXPECT_FALSE(gf_xmlRefused(doc.child("parameters").last_child(), "value"));
                EXPECT_FALSE(gf_xmlRefused(doc.child("parameters").last_child(), "other"));
                // A reference to a NUL would have cut the value short unseen.
                EXPECT_FALSE(doc.child("parameters").first_child().next_sibling().attribute("value"));
                // The tab as the XML reader normalises an attribute.
                EXPECT_STREQ(doc.child("parameters").last_child().attribute("value").value(), "a\nb c");
            } else {
                EXPECT_STREQ(doc.child("dbase").child("model").text().get(), "");
                EXPECT_TRUE(gf_xmlRefused(doc.child("dbase").child("model"), ""));
                EXPECT_FALSE(gf_xmlRefused(doc.child("dbase").child("ok"), ""));
                EXPECT_STREQ(doc.child("dbase").child("ok").text().get(), "line\nbreak");
            }
        } else {
            std::vector<std::string> lines;
            ASSERT_TRUE(gf_readExtTextFileToStringVector("file.txt", lines));
            for (const auto& line : lines)
                kept += line + "\n";
            EXPECT_NE(kept.find(c.what == std::string("cfg line") ? "sim=B738" : "good\tline"), std::string::npos);
        }
        gf_closeLog();
        for (const char bad : {'\x01', '\x02', '\x07', '\x1b'})
            EXPECT_EQ(kept.find(bad), std::string::npos) << kept;
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", c.line), 1) << readFile("Log.txt");
        fs::remove("Log.txt");
    }
}
