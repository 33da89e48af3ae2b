/*
 * Tests the registry reader that takes its keys and values from an INI file, named by
 * NORVANE_REGISTRY or else found as registry.ini in the folder NORVANE_APPDATA names. A section
 * header gives a root and a key path, and each entry under it gives a name=value pair. Key and
 * value names are both matched without regard to case. gf_openRegistryKey and
 * gf_readRegistryString report failures as winreg::RegException, reg::getString returns a status
 * code, and the simulator helpers built on them answer false or an empty path. Each test sets the
 * environment through ScopedEnv, and reg::forgetStore makes the next lookup read the store again.
 */
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/registry.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace fs = std::filesystem;
namespace reg = platform::registry;

TEST(Registry, missingStoreAnswersAsMissingKey)
{
    TempDir dir;
    // The store path names a file that does not exist, which must answer like a registry that
    // lacks the key.
    ScopedEnv env("NORVANE_REGISTRY", (dir / "absent.ini").string());
    EXPECT_FALSE(gf_isP3dInstalled(5));
    try {
        gf_openRegistryKey(reg::Root::LocalMachine, "SOFTWARE\\Lockheed Martin\\Prepar3D v5");
        FAIL();
    } catch (const winreg::RegException& e) {
        // 2 is the Windows not-found error code.
        EXPECT_EQ(e.code().value(), 2);
        EXPECT_NE(std::string(e.what()).find("RegOpenKeyExW failed."), std::string::npos);
    }
}

TEST(Registry, keysValuesAndSetupPath)
{
    TempDir dir;
    const auto store = dir / "registry.ini";
    // A form feed an editor left after the path ends its line, as in every text file.
    testsupport::writeFile(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\r\n"
                                  "SetupPath=/opt/p3d5/\f\r\n"
                                  "[hkey_local_machine\\software\\lockheed martin\\prepar3d v4]\n"
                                  "Other=1\n"
                                  "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                  "SimConnect_Port_IPv4=0x1F90\n");
    // Line ends mix CR LF and LF, and the v4 header is all lower case.
    ScopedEnv env("NORVANE_REGISTRY", store.string());

    EXPECT_TRUE(gf_isP3dInstalled(5));
    EXPECT_TRUE(gf_isP3dInstalled(4)) << "key names ignore case";
    EXPECT_FALSE(gf_isP3dInstalled(7)) << "names no key";
    EXPECT_EQ(gf_p3dSetupPath(5), "/opt/p3d5/");
    EXPECT_EQ(gf_p3dSetupPath(4), "") << "missing value";

    // This key exists but has no SetupPath: gf_p3dSetupPath answered empty for it, while the
    // throwing reader below fails.
    const auto key = gf_openRegistryKey(reg::Root::LocalMachine, "SOFTWARE\\Lockheed Martin\\Prepar3D v4");
    try {
        gf_readRegistryString(key, "SetupPath");
        FAIL();
    } catch (const winreg::RegException& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot get size of string value: RegGetValueW failed."),
                  std::string::npos);
    }

    const auto user = gf_openRegistryKey(reg::Root::CurrentUser, "SOFTWARE\\Lockheed Martin\\Prepar3D v5");
    std::string port;
    // getString answers with a status code rather than an exception, and fills port only on
    // success.
    EXPECT_EQ(reg::getString(user, "simconnect_port_ipv4", port), reg::kSuccess) << "value names ignore case";
    EXPECT_EQ(port, "0x1F90");
    EXPECT_EQ(reg::getString(user, "Missing", port), reg::kErrorFileNotFound);

    const auto installed = gf_detectInstalledSimulators();
    // v4 and v5 come from the two HKEY_LOCAL_MACHINE sections; the HKEY_CURRENT_USER section adds
    // nothing, and no section names v6.
    EXPECT_TRUE(installed.v4 && installed.v5 && !installed.v6);
}

TEST(Registry, aStoreThatIsNoSmallRegularFileIsOneLineAndNoKey)
{
    TempDir dir(true);
    const auto store = dir / "registry.ini";
    ScopedEnv env("NORVANE_REGISTRY", store.string());
    // Every odd store is refused with one log line and then answers as an empty registry; anything
    // over 1048576 bytes is too large.
    const std::pair<testsupport::OddFile, const char*> cases[] = {
        {testsupport::OddFile::fifo, "registry.ini is not a regular file: not read"},
        {testsupport::OddFile::linkToZero, "registry.ini is not a regular file: not read"},
        {testsupport::OddFile::huge, "registry.ini is larger than 1048576 bytes: not read"}};
    for (const auto& [kind, line] : cases) {
        SCOPED_TRACE(testsupport::oddFileName(kind));
        testsupport::makeOddFile(store, kind);
        // Drops the store read for the previous case, so that this case's file is read anew.
        reg::forgetStore();
        gf_openLog();
        // Every key of a start: one reading, one line.
        const auto installed = gf_detectInstalledSimulators();
        EXPECT_FALSE(installed.v4 || installed.v5 || installed.v6);
        EXPECT_EQ(gf_p3dSetupPath(5), "");
        gf_closeLog();
        // Several keys are looked up but only one refusal line is logged, because the store is
        // read once and that reading serves every key.
        EXPECT_EQ(testsupport::countLinesWith("Log.txt", line), 1) << testsupport::readFile("Log.txt");
        fs::remove("Log.txt");
    }
}

// A SetupPath with a NUL once made every child of the folder walk the
// program folder again: it is refused as a missing one, said once per
// reading of the file, with the file and the key.
TEST(Registry, aValueWithAControlByteIsRefusedAndSaidOnce)
{
    TempDir dir(true);
    const auto store = dir / "registry.ini";
    ScopedEnv env("NORVANE_REGISTRY", store.string());
    using namespace std::string_literals;
    // The s suffix makes a std::string literal, so the two NUL bytes stay in it; a plain char
    // literal would end at the first NUL.
    testsupport::writeFile(store, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
                                  "SetupPath=.\0\0ZZ./simulator/Prepar3D v5/\n"s);
    reg::forgetStore();
    gf_openLog();
    // The key still counts as present, and only its SetupPath is refused.
    EXPECT_TRUE(gf_isP3dInstalled(5));
    EXPECT_EQ(gf_p3dSetupPath(5), "");
    // The second lookup answers empty too but adds no log line.
    EXPECT_EQ(gf_p3dSetupPath(5), "");
    gf_closeLog();
    const std::string log = testsupport::readFile("Log.txt");
    EXPECT_EQ(testsupport::countLinesWith("Log.txt", store.string() + ": SetupPath in [HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                                                      "Lockheed Martin\\Prepar3D v5] refused: its value holds a control "
                                                      "byte"),
              1)
        << log;
    // The NUL bytes of the refused value never reach the log.
    EXPECT_EQ(log.find('\0'), std::string::npos);
}

TEST(Registry, storeFollowsTheApplicationDataFolder)
{
    TempDir dir;
    // With NORVANE_REGISTRY given as empty, the store falls back to registry.ini in the
    // NORVANE_APPDATA folder.
    ScopedEnv unset("NORVANE_REGISTRY", "");
    ScopedEnv env("NORVANE_APPDATA", dir.path().string());
    EXPECT_EQ(reg::storePath(), dir / "registry.ini");
}
