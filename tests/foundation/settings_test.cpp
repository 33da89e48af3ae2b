/*
 * Tests the settings store: parameters.xml, a list of name/value parameter elements in the data
 * folder, which gf_readSettings reads into typed setting globals and which setAndSave writes back,
 * either whole or one setting at a time. The fixture gives each test a fresh temporary folder,
 * every stored setting at its default and an open log. Its helpers read the file back as ordered
 * pairs or write one by hand. Tests cover first runs, clamping and spellings on load, refused
 * control bytes, damaged and unreadable files, failing and concurrent saves, and the hold that
 * keeps a start's saves in memory until they are released, dropped or ended.
 */
#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/settings.hpp"
#include "support/settings_reset.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using NameValues = std::vector<std::pair<std::string, std::string>>;

using testsupport::resetStoredSettings;

// Member order matters here: appData points NORVANE_APPDATA at a roaming folder inside dir before
// the constructor body runs gf_initDataFolder, and it is restored before dir goes away.
struct SettingsTest : ::testing::Test {
    TempDir dir{true};
    ScopedEnv appData{"NORVANE_APPDATA", (dir.path() / "roaming").string()};

    // The data folder is created here so saves have somewhere to write, and settings are reset
    // before the log opens, so no test sees values that an earlier one left behind.
    SettingsTest()
    {
        gf_initDataFolder();
        fs::create_directories(g_dataFolder);
        resetStoredSettings();
        gf_openLog();
    }
    // Settings go back to their defaults so that the next test, or another suite sharing these
    // globals, starts from them.
    ~SettingsTest() override
    {
        gf_closeLog();
        resetStoredSettings();
    }

    fs::path file() const { return fs::path(g_parametersPath); }

    // Parses the file as it now stands and lists every parameter under parameters in file order,
    // duplicates included; a failed parse is recorded as a test failure and gives an empty list.
    NameValues fileContent() const
    {
        pugi::xml_document doc;
        const auto result = doc.load_file(file().c_str());
        EXPECT_TRUE(result) << result.description();
        NameValues out;
        for (auto node : doc.child("parameters").children("parameter"))
            out.emplace_back(node.attribute("name").value(), node.attribute("value").value());
        return out;
    }

    // Returns the first value for the name, or the marker "<absent>", so that a missing element
    // can be told apart from one whose value is empty.
    std::string valueInFile(const std::string& name) const
    {
        for (const auto& [n, v] : fileContent())
            if (n == name)
                return v;
        return "<absent>";
    }

    // Writes a parameters.xml by hand, one tab-indented element per entry; names and values go in
    // without escaping, so they must hold no quote, ampersand or angle bracket.
    void writeSettings(const NameValues& entries)
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<parameters>\n";
        for (const auto& [name, value] : entries)
            xml += "\t<parameter name=\"" + name + "\" value=\"" + value + "\" />\n";
        xml += "</parameters>\n";
        writeFile(file(), xml);
    }

    // Flushes first, so that lines the log still buffers are in the file that is read.
    std::string log()
    {
        gf_flushLog();
        return readFile("Log.txt");
    }
};

} // namespace

TEST_F(SettingsTest, firstRunWritesEveryStoredSettingOnceInListOrder)
{
    // 50 is set first to show that a read without a file takes the defaults rather than keeping
    // what is in memory: MAX_LIVE comes back as 300.
    MAX_LIVE.setValue(50);
    gf_readSettings();

    const NameValues content = fileContent();
    std::vector<std::string> names;
    for (const auto& entry : content)
        names.push_back(entry.first);
    // A first run writes 44 stored settings; empty folder settings such as lfolder0 are not among
    // them.
    EXPECT_EQ(content.size(), 44u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each name once";

    EXPECT_EQ(valueInFile("PROGRAM_VERSION"), "8.8.0");
    EXPECT_EQ(valueInFile("MAX_LIVE"), "300");
    EXPECT_EQ(MAX_LIVE.value(), 300) << "defaults taken";
    EXPECT_EQ(valueInFile("lfolder0"), "<absent>");

    const std::string text = log();
    EXPECT_NE(text.find(g_parametersPath + " not found, default values taken:"), std::string::npos);
    EXPECT_NE(text.find("\nPROGRAM_VERSION=8.8.0\n"), std::string::npos);
    // Nothing was damaged, so nothing is set aside as .bad.
    EXPECT_FALSE(fs::exists(file().string() + ".bad"));
}

TEST_F(SettingsTest, integersAreClampedOnLoad)
{
    struct Case {
        tzo::IntParameter* setting;
        const char* text;
        std::int32_t expected;
    };
    // Each case writes a file holding only that setting and reads it back. Out-of-range numbers
    // and text beyond the 32-bit range land inside the setting's range, so LAST_EPOCH_TIME's
    // 4294967296 gives 2147483647. "abc" and the huge negative both give MAX_LIVE's 6, and " 120"
    // shows that a leading space is accepted.
    const std::vector<Case> cases{
        {&MAX_LIVE, "1000", 300},           {&MAX_LIVE, "abc", 6},
        {&MAX_LIVE, " 120", 120},           {&MAX_LIVE, "99999999999999999999", 300},
        {&MAX_LIVE, "-99999999999999999999", 6}, {&P3D_VERSION, "4", 5},
        {&MAIN_WINDOW_X, "-31000", -30000}, {&LAST_EPOCH_TIME, "4294967296", 2147483647},
        {&CUSTOM_PARKING_PERCENTAGE, "-5", -1}, {&MAX_FIT, "60", 47},
    };
    for (const auto& c : cases) {
        writeSettings({{c.setting->name(), c.text}});
        gf_readSettings();
        EXPECT_EQ(c.setting->value(), c.expected) << c.setting->name() << " \"" << c.text << "\"";
    }
}

TEST_F(SettingsTest, booleanSpellings)
{
    // Unlike integers, a boolean with a leading space is not accepted: " true" reads as false,
    // while yes, True, 1 and Y all read as true.
    const std::vector<std::pair<const char*, bool>> cases{
        {"yes", true}, {"True", true}, {"1", true}, {"Y", true}, {"no", false}, {"", false}, {" true", false},
    };
    for (const auto& [text, expected] : cases) {
        writeSettings({{"AEROWINX", text}, {"RANDOM", text}});
        gf_readSettings();
        EXPECT_EQ(AEROWINX.value(), expected) << '"' << text << '"';
        EXPECT_EQ(RANDOM.value(), expected) << '"' << text << '"';
    }
    writeFile(file(), "<parameters><parameter name=\"RANDOM\"/></parameters>");
    gf_readSettings();
    EXPECT_FALSE(RANDOM.value()) << "an element without value reads as false";
}

TEST_F(SettingsTest, missingSettingsAreAddedAndKnownOnesKept)
{
    // OLD_SETTING is unknown and lfolder2 is a folder setting that is not written by default, so
    // the file ends with 44 + 2 entries: the known set plus these two, kept as found.
    writeSettings({{"MAX_LIVE", "120"}, {"SIM_INSTALL_PATH", "/opt/p3d v5/"}, {"OLD_SETTING", "x"},
                   {"lfolder2", "/liveries"}});
    gf_readSettings();
    EXPECT_EQ(MAX_LIVE.value(), 120);
    EXPECT_EQ(SIM_INSTALL_PATH.value(), "/opt/p3d v5/");
    EXPECT_EQ(lfolder2.value(), "/liveries");
    EXPECT_EQ(valueInFile("MAX_LIVE"), "120");
    EXPECT_EQ(valueInFile("OLD_SETTING"), "x") << "unknown names stay until the version update prunes them";
    EXPECT_EQ(valueInFile("lfolder3"), "<absent>") << "missing folder settings are not written";
    EXPECT_EQ(fileContent().size(), 44u + 2u);
    EXPECT_EQ(PROGRAM_VERSION.value(), "") << "an existing file keeps its version, even none";
    EXPECT_NE(log().find("from \"" + g_parametersPath + "\"\n"), std::string::npos);
}

// A value with a control byte (a form feed typed into LATERAL_RANGE's 60) is
// refused for reading: the setting runs with its default, said once, and the
// file written back keeps what the user wrote, at the start and at a save of
// another setting; a refused folder is no empty one to prune. The file saved
// with CR CR LF or as UTF-16 reads the same.
// A number, a folder and a check box alike: what the value would parse to
// (60, a folder, true) is not taken.
TEST_F(SettingsTest, aValueWithAControlByteTakesItsDefaultAndTheFileKeepsIt)
{
    // Every line ends in CR CR LF. The literal is split after each \x1b so the letter that follows
    // is not read as part of the hex escape.
    const std::string xml = "<?xml version=\"1.0\"?>\r\r\n<parameters>\r\r\n"
                            "<parameter name=\"LATERAL_RANGE\" value=\"6\f0\" />\r\r\n"
                            "<parameter name=\"lfolder2\" value=\"/liv\x1b" "eries\" />\r\r\n"
                            "<parameter name=\"WEEK\" value=\"t\x1b" "rue\" />\r\r\n"
                            "<parameter name=\"MAX_LIVE\" value=\"120\" />\r\r\n</parameters>\r\r\n";
    // UTF-16 little-endian with its byte-order mark, made by following each ASCII byte with a zero
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (const char c : xml) {
        utf16 += c;
        utf16 += '\0';
    }
    for (const std::string& bytes : {xml, utf16}) {
        SCOPED_TRACE(bytes.size() == xml.size() ? "CR CR LF" : "UTF-16 with mark");
        writeFile(file(), bytes);
        // Values other than the defaults are set first, so the checks show that the read put the
        // defaults in rather than keeping these.
        LATERAL_RANGE.setValue(77);
        WEEK.setValue(true);
        gf_readSettings();
        EXPECT_EQ(LATERAL_RANGE.value(), 40) << "the default, not 0 clamped";
        EXPECT_EQ(lfolder2.value(), "");
        EXPECT_FALSE(WEEK.value()) << "the default";
        EXPECT_EQ(MAX_LIVE.value(), 120);
        EXPECT_EQ(valueInFile("LATERAL_RANGE"), "6\f0");
        EXPECT_EQ(valueInFile("lfolder2"), "/liv\x1b" "eries");
        // A save of another setting rewrites the file, and the refused values are carried over
        // byte for byte instead of being replaced by the defaults in use.
        MAX_LIVE.setAndSave(100);
        EXPECT_EQ(valueInFile("LATERAL_RANGE"), "6\f0");
        EXPECT_EQ(valueInFile("lfolder2"), "/liv\x1b" "eries");
        EXPECT_EQ(valueInFile("WEEK"), "t\x1b" "rue");
        EXPECT_EQ(valueInFile("MAX_LIVE"), "100");
    }
    // The loop read the file twice, yet the line is in the log only once. It names one refused
    // setting and counts the other two.
    EXPECT_EQ(testsupport::countLinesWith(
                  "Log.txt", "\"" + g_parametersPath +
                                 "\": WEEK refused: its value holds a control byte, its default false is used "
                                 "(and 2 more refused alike, each at its default); the file keeps what it holds"),
              1)
        << log();

    // One the program writes itself keeps the user's text only until then:
    // its line says when, not that the file keeps it.
    writeFile(file(), "<parameters><parameter name=\"BLOCK_CALLSIGN\" value=\"SWR\f123\" /></parameters>");
    // BLOCK_CALLSIGN is a setting that every close empties, so its refusal line says the user's
    // text stays only until then.
    gf_readSettings();
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "");
    EXPECT_EQ(valueInFile("BLOCK_CALLSIGN"), "SWR\f123");
    EXPECT_EQ(testsupport::countLinesWith("Log.txt", "\"" + g_parametersPath +
                                                         "\": BLOCK_CALLSIGN refused: its value holds a control byte, "
                                                         "its default (empty) is used; it is emptied at the close, as "
                                                         "every close does"),
              1)
        << log();
}

TEST_F(SettingsTest, folderSettingSavedEmptyIsAbsentAfterTheNextRead)
{
    gf_readSettings();
    // A folder setting saved empty stays in the file until the next read, which drops it and logs
    // its removal; afolder0, which has a value, stays.
    lfolder3.setAndSave("/addons/liveries");
    afolder0.setAndSave("/addons/airports");
    lfolder3.setAndSave("");
    gf_readSettings();
    EXPECT_EQ(valueInFile("lfolder3"), "<absent>");
    EXPECT_EQ(valueInFile("afolder0"), "/addons/airports");
    EXPECT_NE(log().find("\nParameter lfolder3 removed\n"), std::string::npos);
}

TEST_F(SettingsTest, singleSavesChangeOnlyTheirSetting)
{
    gf_readSettings();
    const NameValues before = fileContent();
    // setAndSave clamps just as a load does: 1000 becomes MAX_LIVE's maximum of 300, both in
    // memory and in the file.
    MAX_LIVE.setAndSave(1000);
    WEEK.setAndSave(true);
    BLOCK_CALLSIGN.setAndSave("KLM123");
    EXPECT_EQ(MAX_LIVE.value(), 300);

    // Only the three saved entries may differ from the file before, and each stays in its place: a
    // single save keeps the order and every other value.
    NameValues expected = before;
    for (auto& [name, value] : expected) {
        if (name == "MAX_LIVE")
            value = "300";
        if (name == "WEEK")
            value = "true";
        if (name == "BLOCK_CALLSIGN")
            value = "KLM123";
    }
    EXPECT_EQ(fileContent(), expected);
    EXPECT_NE(log().find("\nBLOCK_CALLSIGN=KLM123\n"), std::string::npos);

    // gf_pruneParameters takes the named element out of the file and logs its removal.
    gf_pruneParameters("WEEK");
    EXPECT_EQ(valueInFile("WEEK"), "<absent>");
    EXPECT_NE(log().find("\nParameter WEEK removed\n"), std::string::npos);
}

TEST_F(SettingsTest, aSaveThatFailsAlikeAgainIsSaidOnceUntilOneWorks)
{
    gf_readSettings();
    const fs::path folder = g_dataFolder;
    const fs::path aside = folder.string() + ".aside";
    const std::string said = "saving xml did not work? \"" + g_parametersPath + "\" not saved: No such file or directory";
    const auto saidTimes = [&] {
        gf_flushLog();
        return testsupport::countLinesWith("Log.txt", said);
    };

    // With the data folder moved aside, every save fails with the system's not-found error, and
    // setAndSave returns false.
    fs::rename(folder, aside);
    EXPECT_FALSE(MAX_LIVE.setAndSave(150));
    EXPECT_FALSE(WEEK.setAndSave(true));
    // Two failures with the same text give only one log line.
    EXPECT_EQ(saidTimes(), 1);

    fs::rename(aside, folder);
    // A save that works clears the memory of the failure, so the next failure of the same kind is
    // logged again.
    EXPECT_TRUE(MAX_LIVE.setAndSave(160));
    fs::rename(folder, aside);
    EXPECT_FALSE(MAX_LIVE.setAndSave(170));
    EXPECT_EQ(saidTimes(), 2) << "a save that worked between";
    // The folder is put back, so the fixture's teardown and later tests find it.
    fs::rename(aside, folder);
}

TEST_F(SettingsTest, twoThreadsSavingDifferentSettingsBothLand)
{
    gf_readSettings();
    // Each thread saves its own setting 40 times. Both last values must be in the file, so neither
    // thread's save wrote an older copy over the other's, and the file keeps exactly 44 entries.
    constexpr int kRounds = 40;
    std::thread window([] {
        for (int i = 1; i <= kRounds; ++i)
            MAX_LIVE.setAndSave(100 + i);
    });
    std::thread startup([] {
        for (int i = 1; i <= kRounds; ++i)
            BLOCK_CALLSIGN.setAndSave("CALL" + std::to_string(i));
    });
    window.join();
    startup.join();
    EXPECT_EQ(valueInFile("MAX_LIVE"), std::to_string(100 + kRounds));
    EXPECT_EQ(valueInFile("BLOCK_CALLSIGN"), "CALL" + std::to_string(kRounds));
    EXPECT_EQ(fileContent().size(), 44u);

    // Only parameters.xml may remain in the data folder once the saves are done.
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(g_dataFolder))
        leftovers += entry.path().filename() != "parameters.xml";
    EXPECT_EQ(leftovers, 0) << "no temporary file stays behind";
}

TEST_F(SettingsTest, temporaryFilesOfAnInterruptedSaveAreRemovedAtStart)
{
    // A run that ended in the middle of a save (crash, power cut) leaves its
    // half-written temporary file beside the settings; each such run would add one.
    writeSettings({{"MAX_LIVE", "120"}});
    // The leftover holds half an element; notes.tmp1 and parameters.xml.tmp-copy show that names
    // merely close to its form are kept.
    const fs::path stale = file().string() + ".tmp3fa2c1-0";
    writeFile(stale, "<parameters><parameter name=\"MAX_LIVE\" val");
    const fs::path unrelated = g_dataFolder / "notes.tmp1";
    const fs::path usersCopy = file().string() + ".tmp-copy";
    writeFile(unrelated, "mine");
    writeFile(usersCopy, "mine too");

    gf_readSettings();
    // The settings file itself was read: MAX_LIVE has the 120 it holds.
    EXPECT_EQ(MAX_LIVE.value(), 120);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(unrelated));
    EXPECT_TRUE(fs::exists(usersCopy));
}

TEST_F(SettingsTest, damagedFileIsKeptAsBadAndReplacedByEverySetting)
{
    // Cut short, nested deeper than a settings file ever is (written back as
    // it is, its indentation would grow with the square of the depth), and
    // larger than any settings file needs.
    const std::string setting = "<parameter name=\"MAX_LIVE\" value=\"120\"/>";
    std::string deep = "<parameters>" + setting;
    // 3000 nested elements, far past the 16 levels the reader accepts.
    for (int i = 0; i < 3000; ++i)
        deep += "<a>";
    for (int i = 0; i < 3000; ++i)
        deep += "</a>";
    deep += "</parameters>";
    // 2 << 20 gives 2097152 bytes of comment, twice the 1048576-byte limit.
    const std::string huge = "<parameters>" + setting + "<!--" + std::string(2 << 20, 'x') + "--></parameters>";
    // The slip a user makes editing it: one "/" forgotten.
    const std::string slip = "<?xml version=\"1.0\"?>\n<parameters>\n<parameter name=\"PORT_NUMBER\" "
                             "value=\"54747\">\n<parameter name=\"MAX_LIVE\" value=\"77\"/>\n</parameters>\n";
    const std::pair<std::string, std::string> cases[] = {
        {"<parameters>" + setting.substr(0, 30), "(Error parsing element attribute at line 1)"},
        {deep, "(it is nested deeper than 16 levels, which no settings file is)"},
        {huge, "(it is larger than 1048576 bytes, which no settings file is)"},
        {slip, "(Start-end tags mismatch at line 5)"},
    };
    // The line is the error line: the band a window shows it in.
    static std::vector<std::string> errors;
    // showError collects each error and logs it as a marked line; errors is static so the
    // capture-free lambda can reach it.
    AppHooks hooks;
    hooks.showError = [](std::string_view text) {
        errors.emplace_back(text);
        gf_logLineMarked(text);
    };
    gf_installAppHooks(hooks);
    for (const auto& [damaged, cause] : cases) {
        SCOPED_TRACE(damaged.substr(0, 60));
        writeFile(file(), damaged);
        // The log's length before this read, so the searches below see only this case's lines.
        const std::size_t from = log().size();
        errors.clear();
        gf_readSettings();
        // Each damaged file raises exactly one error through the hook.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(g_parametersPath + " cannot be read " + cause + ": kept as ")) << errors[0];
        // One line where the user looks: the file, the cause, where it went.
        EXPECT_NE(log().find(g_parametersPath + " cannot be read " + cause + ": kept as " + g_parametersPath +
                                 ".bad, default values taken; for your settings, mend parameters.xml.bad and put "
                                 "it in its place while Norvane_P3D is not running\n",
                             from),
                  std::string::npos)
            << log().substr(from);
        // The damaged file is kept byte for byte as .bad, and a full set of 44 settings with their
        // defaults is written in its place.
        EXPECT_EQ(readFile(file().string() + ".bad"), damaged);
        EXPECT_EQ(fileContent().size(), 44u);
        EXPECT_EQ(MAX_LIVE.value(), 300);
        EXPECT_NE(log().find(g_parametersPath + " cannot be read, default values taken:", from), std::string::npos);
        EXPECT_EQ(log().find(" not found", from), std::string::npos) << "the file is there";
    }

    // Damaged again while the program runs: one save writes the whole set
    // with the values in use, never a file of one setting.
    MAX_LIVE.setAndSave(150);
    lfolder1.setAndSave("/liveries");
    const std::string other = "not xml at all";
    writeFile(file(), other);
    // This save finds the file damaged: it sets the file aside as .bad and writes every setting in
    // use, not only WEEK, and that shows as a second error.
    WEEK.setAndSave(true);
    EXPECT_EQ(readFile(file().string() + ".bad"), other);
    // lfolder1 now has a value, so the set written has 45 entries: the 44 plus this folder
    // setting.
    EXPECT_EQ(fileContent().size(), 45u);
    EXPECT_EQ(valueInFile("MAX_LIVE"), "150");
    EXPECT_EQ(valueInFile("lfolder1"), "/liveries");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("kept as " + g_parametersPath + ".bad, the settings in use written anew"),
              std::string::npos)
        << errors[1];
    // The hooks are emptied so that later tests never call this test's lambda.
    gf_installAppHooks(AppHooks{});
}

// A file that cannot be read at all (no right to it, another user's, no
// descriptor left, a folder in its place) may be whole: it is never set aside
// nor written over, neither by the start nor by a change later in the run.
// The start runs on the defaults, and the cause and what to do are said once
// where the user reads, as not saved; a change holds in memory.
TEST_F(SettingsTest, aFileThatCannotBeReadIsLeftAsItIsForTheRun)
{
    const std::string byHand = "<?xml version=\"1.0\"?>\n<parameters>\n"
                               "  <parameter name=\"MAX_LIVE\" value=\"120\"/>\n</parameters>\n";
    enum class Kind { noRights, otherUser, noDescriptor, folder };
    const struct {
        const char* what;
        Kind kind;
        std::string cause;
        std::string remedy;
    } cases[] = {
        {"no right to read it", Kind::noRights, "Permission denied: this user may not read it (mode 0000)",
         "make it readable for this user: chmod u+rw " + g_parametersPath},
        {"another user's", Kind::otherUser, "Permission denied: it belongs to user 65534 (nobody)",
         "give it back to this user: chown root " + g_parametersPath},
        {"no descriptor left", Kind::noDescriptor, "Too many open files", "allow more open files (ulimit -n)"},
        {"a folder in its place", Kind::folder, "a folder has its name", "move the folder away"},
    };
    // Keeps only notSaved lines keyed by the settings path; it is static so the capture-free
    // lambda can reach it.
    static std::vector<std::string> said;
    AppHooks hooks;
    hooks.sayLasting = [](LastingLine kind, std::string_view key, std::string_view text) {
        if (kind == LastingLine::notSaved && key == g_parametersPath)
            said.emplace_back(text);
    };
    gf_installAppHooks(hooks);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can hand a file to another user, so that case is skipped for any other user.
        if (c.kind == Kind::otherUser && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.what << ": only root gives a file to another user\n";
            continue;
        }
        // remove_all, because the folder case leaves a folder where the file was.
        fs::remove_all(file());
        fs::remove(file().string() + ".bad");
        resetStoredSettings();
        said.clear();
        if (c.kind == Kind::folder) {
            fs::create_directories(file() / "inside");
        } else {
            writeFile(file(), byHand);
            fs::permissions(file(), c.kind == Kind::otherUser ? fs::perms::owner_read | fs::perms::owner_write
                                                              : fs::perms::none);
            if (c.kind == Kind::otherUser)
                ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
            // For the descriptor case the file is made readable again, so only the descriptor
            // limit below stands in the way of reading it.
            if (c.kind == Kind::noDescriptor)
                fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
        }
        // Checks that the file or folder is as the case made it; the rights are given back first
        // so the file can be read.
        const auto asItWas = [&] {
            if (c.kind == Kind::folder)
                return fs::is_directory(file() / "inside");
            // Read back as its user, or as root can.
            if (c.kind != Kind::otherUser)
                fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
            return readFile(file()) == byHand;
        };
        const std::size_t from = log().size();
        {
            // The guards hold only within this block: the start's read, the held save and the
            // user's change all meet the file while it cannot be read.
            std::optional<testsupport::WithoutFileRights> asAUser;
            std::optional<testsupport::WithoutDescriptors> limited;
            if (c.kind == Kind::noRights || c.kind == Kind::otherUser)
                asAUser.emplace();
            if (c.kind == Kind::noDescriptor)
                limited.emplace();
            gf_holdSettingsSaves();
            gf_readSettings();
            EXPECT_EQ(MAX_LIVE.value(), 300) << "the default";
            MAX_LIVE.setAndSave(150);
            {
                // A change by the user is saved at once even under the hold, and here it fails:
                // setAndSave returns false.
                const UserSettingChange byTheUser;
                EXPECT_FALSE(WEEK.setAndSave(true));
            }
            gf_releaseSettingsSaves();
        }
        EXPECT_TRUE(WEEK.value()) << "the change holds in memory";
        // Readable again later in the run: nothing is written to it all the
        // same, and a restart keeps what the user changed.
        LATERAL_RANGE.setAndSave(99);
        // A second read in the same run does not take values from the file: WEEK and LATERAL_RANGE
        // keep what was set in memory.
        gf_readSettings();
        EXPECT_TRUE(WEEK.value());
        EXPECT_EQ(LATERAL_RANGE.value(), 99);
        // Ending the hold with true would write held saves, yet the file must stay as it was and
        // no .bad may appear.
        gf_endSettingsHold(true);
        EXPECT_TRUE(asItWas());
        EXPECT_FALSE(fs::exists(file().string() + ".bad"));
        // sayLasting reports the file under notSaved exactly once over the whole case, the start
        // and every later save included.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], g_parametersPath + " cannot be read (" + c.cause +
                               "): it is left as it is and no setting is saved to it in this run; settings not read "
                               "from it have their defaults; " +
                               c.remedy + ", then start Norvane_P3D again");
        EXPECT_NE(log().find(g_parametersPath + " cannot be read, default values taken:", from), std::string::npos);
        // No save of the file is logged after the case began.
        EXPECT_EQ(log().find("\" saved", from), std::string::npos) << log().substr(from);
    }
    gf_installAppHooks(AppHooks{});
}

// The start's saves wait in memory for operations: a start that ends at an
// error (or is closed after one) leaves the file as the user has it, bytes
// and all; one that gets through, or is closed on its way, writes them. What
// the user changes in the window meanwhile is written at once.
TEST_F(SettingsTest, theStartsSavesWaitForOperations)
{
    const std::string byHand = "<?xml version=\"1.0\"?>\n<!-- my port -->\n<parameters>\n"
                               "  <parameter name=\"PORT_NUMBER\" value=\"54747\"/>\n</parameters>\n";
    const std::string slip = "<parameters>\n<parameter name=\"PORT_NUMBER\" value=\"54747\">\n</parameters>\n";
    enum class End { error, errorThenClosed, operations, closed };
    const struct {
        const char* what;
        std::string before;  // empty: no file
        End end;
        bool written;
    } cases[] = {
        {"no file, an error", "", End::error, false},
        {"by hand, an error", byHand, End::error, false},
        {"damaged, an error", slip, End::error, false},
        {"by hand, an error, then a close", byHand, End::errorThenClosed, false},
        {"no file, operations", "", End::operations, true},
        {"by hand, operations", byHand, End::operations, true},
        {"damaged, operations", slip, End::operations, true},
        {"by hand, closed during the start", byHand, End::closed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file());
        fs::remove(file().string() + ".bad");
        resetStoredSettings();
        if (!c.before.empty())
            writeFile(file(), c.before);
        // The file's bytes, or empty when there is no file, matching how before stands for no
        // file.
        const auto bytes = [&] { return fs::exists(file()) ? readFile(file()) : std::string(); };
        // Under the hold, the start's read and MAX_LIVE's save write nothing, not even a .bad for
        // the damaged file.
        gf_holdSettingsSaves();
        gf_readSettings();
        MAX_LIVE.setAndSave(150);
        EXPECT_EQ(bytes(), c.before) << "the start writes nothing yet";
        EXPECT_FALSE(fs::exists(file().string() + ".bad"));
        {
            // Inside UserSettingChange a save is written at once despite the hold, and it keeps a
            // hand-written PORT_NUMBER.
            const UserSettingChange byTheUser;
            WEEK.setAndSave(true);
        }
        EXPECT_EQ(valueInFile("WEEK"), "true") << "the user's change is written at once";
        if (c.before == byHand) {
            EXPECT_EQ(valueInFile("PORT_NUMBER"), "54747");
        }
        // The file as it is after the user's change: the cases that write nothing must leave
        // exactly this.
        const std::string afterUser = bytes();
        switch (c.end) {
        case End::error:
            // Dropping discards the held saves, and the hold still catches later ones, so neither
            // ending, with false or with true, writes them.
            gf_dropHeldSettingsSaves();
            LATERAL_RANGE.setAndSave(99);  // the exit's saves go with the rest
            gf_endSettingsHold(false);
            break;
        case End::errorThenClosed:
            gf_dropHeldSettingsSaves();
            MAIN_WINDOW_X.setAndSave(300);  // where the closed window was
            gf_endSettingsHold(true);
            break;
        case End::operations:
            // Releasing writes the held saves and ends the hold, as the LATERAL_RANGE check below
            // shows.
            gf_releaseSettingsSaves();
            break;
        case End::closed:
            // Ending with true while saves are still held writes them, as a close during the start
            // does.
            gf_endSettingsHold(true);
            break;
        }
        if (!c.written) {
            EXPECT_EQ(bytes(), afterUser);
            continue;
        }
        EXPECT_EQ(fileContent().size(), 44u);
        EXPECT_EQ(valueInFile("MAX_LIVE"), "150");
        EXPECT_EQ(valueInFile("WEEK"), "true");
        // Without a hand-written file the port has its default, 10747.
        EXPECT_EQ(valueInFile("PORT_NUMBER"), c.before == byHand ? "54747" : "10747");
        if (c.before == slip) {
            EXPECT_EQ(readFile(file().string() + ".bad"), slip);
        }
        LATERAL_RANGE.setAndSave(99);
        EXPECT_EQ(valueInFile("LATERAL_RANGE"), "99") << "the hold has ended";
    }
}

TEST_F(SettingsTest, saveOntoMissingFileWritesEverySetting)
{
    gf_readSettings();
    // The file vanishes after the read; the next save writes the full set, and since nothing was
    // damaged there is no .bad.
    fs::remove(file());
    SIM_INSTALL_PATH.setAndSave("/opt/p3d v6/");
    EXPECT_EQ(fileContent().size(), 44u);
    EXPECT_FALSE(fs::exists(file().string() + ".bad"));

    // XML of another shape counts as damaged.
    writeFile(file(), "<settings><parameter name=\"MAX_LIVE\" value=\"120\"/></settings>");
    gf_readSettings();
    EXPECT_TRUE(fs::exists(file().string() + ".bad"));
    EXPECT_EQ(MAX_LIVE.value(), 300);
}

TEST_F(SettingsTest, controlsLearnTheirValuesThroughTheHooks)
{
    // Static so the capture-free hook lambdas can reach them, and reset here because statics keep
    // their values between runs of the test.
    static int intFields = 0;
    static bool aerowinxChecked = false;
    intFields = 0;
    aerowinxChecked = false;
    tzo::ParameterControlHooks hooks;
    // Records the checked state of the box with control id 32775, which the test expects to follow
    // AEROWINX.
    hooks.setChecked = [](tzo::BoolParameterCheckBox& box) {
        if (box.controlId() == 32775)
            aerowinxChecked = box.value();
    };
    hooks.showIntField = [](tzo::IntParameterField&) { ++intFields; };
    gf_installParameterControlHooks(hooks);
    writeSettings({{"AEROWINX", "1"}});
    gf_readSettings();
    // The hooks are removed before the checks, so no later read calls these lambdas.
    gf_installParameterControlHooks({});
    // One read shows an int field through the hook 6 times.
    EXPECT_EQ(intFields, 6);
    EXPECT_TRUE(aerowinxChecked);
}

TEST(SettingsTable, notStoredSettingsHaveTheirLimits)
{
    // MAX_FIT_FL is not stored in the file, yet setValue still keeps it within 0.5 to 24.
    MAX_FIT_FL.setValue(0.1f);
    EXPECT_EQ(MAX_FIT_FL.value(), 0.5f);
    MAX_FIT_FL.setValue(30.0f);
    EXPECT_EQ(MAX_FIT_FL.value(), 24.0f);
}

TEST(ParameterElements, valuesAreReadFromTheParametersElement)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<meta><info name=\"author\" value=\"x\"/></meta>"
                                "<parameters>"
                                "<parameter name=\"altitude\" value=\"12.5\"/>"
                                "<parameter name=\"num_parkpos\" value=\"99999999999\"/>"
                                "<parameter name=\"handmade\" value=\"yes\"/>"
                                "<parameter name=\"no'value\"/>"
                                "</parameters>"));
    // 12.5 reads as the int 12, and a number beyond the 32-bit range as its maximum, 2147483647.
    EXPECT_EQ(gf_getIntParameterFromDoc(doc, "altitude"), 12);
    EXPECT_EQ(gf_getIntParameterFromDoc(doc, "num_parkpos"), 2147483647);
    EXPECT_EQ(gf_getBoolParameterFromDoc(doc, "handmade"), true);
    // A parameter without a value gives no string, even though its node is found, and read as a
    // bool it gives false.
    EXPECT_EQ(gf_getStringParameterFromDoc(doc, "no'value"), std::nullopt);
    EXPECT_TRUE(gf_findParameterNode(doc, "no'value"));
    EXPECT_EQ(gf_getBoolParameterFromDoc(doc, "no'value"), false);
    EXPECT_EQ(gf_getStringParameterFromDoc(doc, "author"), std::nullopt) << "meta items are no parameters";
    EXPECT_EQ(gf_getIntParameterFromDoc(doc, "missing"), std::nullopt);
}

TEST(MetaInfo, writtenHeaderPassesTheCheck)
{
    TempDir dir{true};
    gf_openLog();
    pugi::xml_document doc;
    // After a write and a check, the date setting holds 12 characters.
    ASSERT_TRUE(gf_writeMetaInfo(doc));
    EXPECT_TRUE(gf_checkMetaInfo(doc));
    EXPECT_EQ(date.value().size(), 12u) << date.value();

    // Without the date info the check fails, empties the date setting and logs a marked line.
    doc.child("meta").remove_child(doc.child("meta").find_child_by_attribute("info", "name", "date"));
    EXPECT_FALSE(gf_checkMetaInfo(doc));
    EXPECT_EQ(date.value(), "");
    gf_closeLog();
    EXPECT_NE(readFile("Log.txt").find("===> meta data incorrect?\n"), std::string::npos);
}
