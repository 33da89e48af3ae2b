#include "platform/folders.hpp"
#include "platform/ini_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using platform::IniFile;
using testsupport::ScopedEnv;

TEST(IniFile, readsSectionsAndKeysWithoutRegardToCase)
{
    IniFile ini;
    ini.parse("\xEF\xBB\xBF; comment\r\n"
              "[SimConnect]\r\n"
              "Protocol = Pipe \r\n"
              "Address=\"::1\"\r\n"
              "orphan line\r\n"
              "[SimConnect.1]\n"
              "Port=500\n"
              "[simconnect]\n"
              "MaxReceiveSize=8192\n"
              "[broken\n"
              "Lost=1\n");
    ASSERT_EQ(ini.sections().size(), 2u) << "a repeated section merges, a broken header is skipped";
    EXPECT_EQ(ini.value("SIMCONNECT", "protocol").value(), "Pipe");
    EXPECT_EQ(ini.value("simconnect", "address").value(), "::1");
    EXPECT_EQ(ini.value("SimConnect", "MaxReceiveSize").value(), "8192");
    EXPECT_FALSE(ini.value("SimConnect.2", "Port").has_value());
    // Lines of a broken header stay with the section before it, as Windows does not see a new one.
    EXPECT_EQ(ini.value("SimConnect", "Lost").value(), "1");
    const auto* first = ini.findSection("simconnect");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->entries.at(2).key, "orphan line");
    EXPECT_EQ(first->entries.at(2).value, "");
}

// A NUL cuts a path short and an escape drives the terminal: an entry with
// any control byte but the tab is refused, as if the file did not have it,
// and the line about it names the file and the key.
TEST(IniFile, anEntryWithAControlByteIsRefusedAndNamed)
{
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string text;
        bool taken;
        std::string line;
    } cases[] = {
        {"NUL", "[K]\nSetupPath=.\0\0ZZ./simulator/Prepar3D v5/\n"s, false,
         "r.ini: SetupPath in [K] refused: its value holds a control byte"},
        {"escape", "[K]\nSetupPath=/opt/\x1b[2Jp3d/\n", false,
         "r.ini: SetupPath in [K] refused: its value holds a control byte"},
        {"form feed", "[K]\r\r\nSetupPath=/opt/\fp3d/\r\r\n", false,
         "r.ini: SetupPath in [K] refused: its value holds a control byte"},
        {"DEL", "[K]\nSetupPath=/opt/\x7fp3d/\n", false,
         "r.ini: SetupPath in [K] refused: its value holds a control byte"},
        {"in the key", "[K]\nSetup\x01Path=/opt/p3d/\nSetupPath=\x02\n", false,
         "r.ini: Setup?Path in [K] refused: its value holds a control byte (and 1 more refused alike)"},
        {"in the section", "[K\0]\nSetupPath=/opt/p3d/\n"s, false,
         "r.ini: section [K?] refused: its name holds a control byte"},
        {"a tab and a CRLF", "[K]\r\nSetupPath=/opt/p\t3d/\r\n", true, ""},
        // Left at a line's end by an editor, as every text file reader takes it.
        {"form feed at the end", "[K]\r\nSetupPath=/opt/p3d/\f\r\n", true, ""},
        {"form feed alone at the end", "[K]\nSetupPath=/opt/p3d/\f", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini;
        ini.parse(c.text);
        EXPECT_EQ(ini.value("K", "SetupPath").has_value(), c.taken);
        if (c.taken)
            EXPECT_EQ(ini.value("K", "SetupPath"), c.text.find('\t') != std::string::npos ? "/opt/p\t3d/" : "/opt/p3d/");
        EXPECT_EQ(ini.refusedLine("r.ini"), c.line);
    }
}

// registry.ini as Windows tools save it: CR LF, CR CR LF, a CR alone, a tab
// or form feed at a line's end, Notepad's "Unicode" (UTF-16 with its mark,
// either byte order): the same keys and values as from plain LF. A damaged
// UTF-16 character (a pair cut in two, an odd last byte) reads as U+FFFD,
// the lines after it are read, and the file's line says where.
TEST(IniFile, everyLineEndAndUtf16GiveTheValuesOfPlainLf)
{
    const std::u16string wide = u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\P3D]\r\nSetupPath=/opt/Z\u00FCrich p3d/\r\n"
                                u"Other=\U0001D11E\r\nMark=\uFFFD\r\n";
    const auto utf16 = [](const std::u16string& text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char hi = static_cast<char>(unit >> 8);
            const char lo = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        return bytes;
    };
    // The replacement character written as a unit that is none.
    const auto damaged = [&](char16_t unit) {
        std::u16string text = wide;
        text[text.find(u'\uFFFD')] = unit;
        return text;
    };
    const std::string lines[] = {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\P3D]", "SetupPath=/opt/Z\xC3\xBCrich p3d/",
                                 "Other=\xF0\x9D\x84\x9E", "Mark=\xEF\xBF\xBD"};
    const auto joined = [&](std::string_view end) {
        std::string text;
        for (const auto& line : lines)
            text += line + std::string(end);
        return text;
    };
    const std::string damagedLine = "registry.ini: line 4 holds an invalid UTF-16 code unit, read as U+FFFD";
    const struct {
        const char* what;
        std::string bytes;
        std::string said;
    } rows[] = {
        {"LF", joined("\n")},
        {"CR LF", joined("\r\n")},
        {"CR CR LF", joined("\r\r\n")},
        {"CR alone", joined("\r")},
        {"trailing tab", joined("\t\r\n")},
        {"trailing form feed", joined("\f\r\n")},
        {"trailing form feed and tab, no final line end", joined("\f\t\n").substr(0, joined("\f\t\n").size() - 1)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + joined("\r\n")},
        {"UTF-16 LE with mark", utf16(wide, false)},
        {"UTF-16 BE with mark", utf16(wide, true)},
        {"UTF-16 LE, lone high surrogate", utf16(damaged(0xD800), false), damagedLine},
        {"UTF-16 BE, lone low surrogate", utf16(damaged(0xDC00), true), damagedLine},
        {"UTF-16 LE, odd last byte", utf16(wide.substr(0, wide.find(u'\uFFFD')), false) + "X", damagedLine},
    };
    testsupport::TempDir dir(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testsupport::writeFile("registry.ini", row.bytes);
        IniFile ini;
        ASSERT_TRUE(ini.load("registry.ini"));
        EXPECT_EQ(ini.value("hkey_local_machine\\software\\p3d", "SetupPath").value_or("(none)"),
                  "/opt/Z\xC3\xBCrich p3d/");
        EXPECT_EQ(ini.value("HKEY_LOCAL_MACHINE\\SOFTWARE\\P3D", "Other").value_or("(none)"), "\xF0\x9D\x84\x9E");
        EXPECT_EQ(ini.value("HKEY_LOCAL_MACHINE\\SOFTWARE\\P3D", "Mark").value_or("(none)"), "\xEF\xBF\xBD");
        EXPECT_EQ(ini.refusedLine("registry.ini"), row.said);
    }
}

TEST(IniFile, missingFileLoadsNothing)
{
    IniFile ini;
    EXPECT_FALSE(ini.load("/nonexistent/folder/file.ini"));
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_TRUE(ini.loadStatus().missing());
    EXPECT_EQ(platform::outsideFileRefusal("/nonexistent/folder/file.ini", ini.loadStatus()), "");
}

TEST(IniFile, whatIsNoSmallRegularFileIsRefusedUnread)
{
    testsupport::TempDir dir;
    const auto path = dir / "SimConnect.cfg";
    using Problem = platform::OutsideFileProblem;
    const std::pair<testsupport::OddFile, Problem> cases[] = {{testsupport::OddFile::fifo, Problem::notRegularFile},
                                                              {testsupport::OddFile::linkToZero, Problem::notRegularFile},
                                                              {testsupport::OddFile::huge, Problem::tooLarge}};
    for (const auto& [kind, problem] : cases) {
        SCOPED_TRACE(testsupport::oddFileName(kind));
        testsupport::makeOddFile(path, kind);
        IniFile ini;
        EXPECT_FALSE(ini.load(path));
        EXPECT_EQ(ini.loadStatus().problem, problem);
        EXPECT_TRUE(ini.sections().empty());
        const std::string line = platform::outsideFileRefusal(path, ini.loadStatus());
        EXPECT_EQ(line.find(path.string()), 0u) << line;
    }
}

TEST(Folders, environmentMovesEveryFolder)
{
    {
        ScopedEnv a("NORVANE_APPDATA", "");
        ScopedEnv x("XDG_CONFIG_HOME", "");
        ScopedEnv h("HOME", "/home/someone");
        EXPECT_EQ(platform::roamingAppDataFolder(), "/home/someone/.config");
    }
    {
        ScopedEnv p("NORVANE_PUBLIC_DOCUMENTS", "");
        EXPECT_TRUE(platform::publicDocumentsFolder().empty());
        ScopedEnv d("XDG_DOCUMENTS_DIR", "/docs");
        EXPECT_EQ(platform::userDocumentsFolder(), "/docs");
    }
}
