// Where the client looks for the simulator: SimConnect.cfg in three folders,
// the registered ports, and the order of transports.

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "simconnect/config.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>

using tzo::SimConnectConfig;
using tzo::SimConnectProtocol;
using tzo::SimConnectRegisteredPorts;
using tzo::SimConnectTransport;
using Kind = tzo::SimConnectTransport::Kind;
using platform::IpFamily;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Points the public documents, the user's documents and the registry file into a temporary folder,
// so that no real configuration is read.
class SimConnectCfg : public ::testing::Test {
protected:
    // m_dir must be built before the ScopedEnv members use its path; declaration order fixes that.
    SimConnectCfg()
        : m_dir(true),
          m_public("NORVANE_PUBLIC_DOCUMENTS", (m_dir.path() / "public").string()),
          m_documents("XDG_DOCUMENTS_DIR", (m_dir.path() / "documents").string()),
          m_registry("NORVANE_REGISTRY", (m_dir.path() / "registry.ini").string())
    {
    }
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_public;
    testsupport::ScopedEnv m_documents;
    testsupport::ScopedEnv m_registry;
};

TEST_F(SimConnectCfg, noFileGivesTheDefaults)
{
    SimConnectConfig c;
    // A value left in the struct must be cleared by the load, not kept.
    c.port = "left over";
    ASSERT_TRUE(tzo::gf_loadSimConnectConfig(0, {}, c));
    EXPECT_EQ(c.protocol, SimConnectProtocol::Auto);
    EXPECT_EQ(c.address, "");
    EXPECT_EQ(c.port, "");
    // 41088 is the default; a file can only raise it (see maxReceiveSizeBelowTheDefaultIsIgnored).
    EXPECT_EQ(c.maxReceiveSize, 41088u);
    EXPECT_FALSE(c.disableNagle);
}

TEST_F(SimConnectCfg, filesOfTheThreeFoldersApplyInOrder)
{
    // Public documents: read first.
    writeFile(m_dir.path() / "public" / "SimConnect.cfg",
              "[SimConnect]\nProtocol=IPv4\nAddress=10.0.0.1\nPort=500\nMaxReceiveSize=50000\n");
    // User documents: read second, with a lowercase key name.
    writeFile(m_dir.path() / "documents" / "SimConnect.cfg", "[SimConnect]\naddress=127.0.0.1\nDisableNagle=1\n");
    // Current folder: read last, with a lowercase section and an uppercase key, so matching
    // ignores case.
    writeFile(m_dir.path() / "SimConnect.cfg", "[simconnect]\nPORT=501\nMaxReceiveSize=45000\n");
    SimConnectConfig c;
    ASSERT_TRUE(tzo::gf_loadSimConnectConfig(0, {}, c));
    EXPECT_EQ(c.protocol, SimConnectProtocol::IPv4) << "from the public documents";
    EXPECT_EQ(c.address, "127.0.0.1") << "the user's documents over the public ones";
    EXPECT_EQ(c.port, "501") << "the current folder last";
    // 50000 then 45000: the size only grows, so the later, smaller value loses even though it is
    // above the default.
    EXPECT_EQ(c.maxReceiveSize, 50000u) << "a smaller size later is ignored";
    EXPECT_TRUE(c.disableNagle);
}

// SimConnect.cfg as Windows tools save it reads as from plain LF; a value with
// an escape is refused alone, said once however often the file is read.
TEST_F(SimConnectCfg, everyLineEndGivesTheSameValuesAndARefusalIsSaidOnce)
{
    // Each variant encodes the same lines with another line ending.
    for (const auto& saved : testsupport::savedAsWindowsToolsSave("[SimConnect]\nProtocol=IPv4\nPort=500\n")) {
        SCOPED_TRACE(saved.how);
        writeFile(m_dir.path() / "SimConnect.cfg", saved.bytes);
        SimConnectConfig c;
        ASSERT_TRUE(tzo::gf_loadSimConnectConfig(0, {}, c));
        EXPECT_EQ(c.protocol, SimConnectProtocol::IPv4);
        EXPECT_EQ(c.port, "500");
    }
    // The literal is split after \x1b because a hex escape would otherwise also take the '1' as a
    // digit. The line ends are \r\r\n.
    writeFile(m_dir.path() / "SimConnect.cfg", "[SimConnect]\r\r\nAddress=10.0.0.\x1b" "1\r\r\nPort=500\r\r\n");
    // Where the user reads: the terminal or the window's band.
    static std::atomic<int> shown{0};
    // Reset because a static keeps its value across runs of the test.
    shown = 0;
    gf_installAppHooks(AppHooks{.showStatus = [](std::string_view text, bool) {
        if (text.find("SimConnect.cfg: Address in [SimConnect] refused: its value holds a control byte") !=
            std::string_view::npos)
            ++shown;
    }});
    // Three loads of the same file must report the refused Address only once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SimConnectConfig c;
        ASSERT_TRUE(tzo::gf_loadSimConnectConfig(0, {}, c));
        // Only the Address is dropped; Port from the same file is still read.
        EXPECT_EQ(c.address, "");
        EXPECT_EQ(c.port, "500");
    }
    // Hooks are restored before the count is checked, so a failing assertion cannot leave them
    // installed.
    gf_installAppHooks(AppHooks{});
    EXPECT_EQ(shown.load(), 1);
}

TEST_F(SimConnectCfg, oneThatIsNoSmallRegularFileIsSkippedWithALine)
{
    writeFile(m_dir.path() / "documents" / "SimConnect.cfg", "[SimConnect]\nPort=502\n");
    // Refusals go to Log.txt, which is opened here and counted after gf_closeLog.
    gf_openLog();
    for (const auto kind : testsupport::kOddFiles) {
        SCOPED_TRACE(testsupport::oddFileName(kind));
        // Replaces the current folder's SimConnect.cfg with each kind of odd file in turn.
        testsupport::makeOddFile("SimConnect.cfg", kind);
        // As at every connection attempt.
        for (int attempt = 0; attempt < 3; ++attempt) {
            SimConnectConfig c;
            ASSERT_TRUE(tzo::gf_loadSimConnectConfig(0, {}, c));
            // The odd file is skipped, but Port from the documents folder still applies.
            EXPECT_EQ(c.port, "502") << "the other files still count";
        }
    }
    gf_closeLog();
    // The first refusal at once, the others held back for the minute.
    EXPECT_EQ(testsupport::countLinesWith("Log.txt", "SimConnect.cfg is not a regular file: not read"), 1)
        << testsupport::readFile("Log.txt");
}

// What the wait for the simulator says after a while: where it looks, after
// which files, and what to check.
TEST_F(SimConnectCfg, theSearchTextNamesEveryPlaceTriedAndWhatSaysSo)
{
    // The pipe folder is under the temporary folder, and it is removed or made per case below.
    const testsupport::ScopedEnv pipes("NORVANE_PIPE_DIR", (m_dir.path() / "pipes").string());
    const std::string cfg = "/SimConnect.cfg";
    // The current folder appears in the text in canonical form, unlike the other paths.
    const std::string folder = fs::canonical(m_dir.path()).string();
    const std::string documents = (m_dir.path() / "documents").string() + cfg;
    // The two other places that do not exist in most cases below.
    const std::string others = "none of " + (m_dir.path() / "public").string() + cfg + " and " + folder + cfg +
                               " exists";
    // The default pipe is a socket named after the simulator inside the pipe folder.
    const std::string defaultPipe =
        "tried the pipe " + (m_dir.path() / "pipes").string() + "/Lockheed Martin Prepar3D v5_SimConnect";
    const std::string pipeCheck = " Is the simulator running? Check SimConnect.cfg";
    const std::string pipeFolder =
        " and the pipe folder " + (m_dir.path() / "pipes").string() + " (NORVANE_PIPE_DIR names it)";
    struct Case {
        const char* what;
        const char* documentsFile;  // none when null
        std::string said;
        bool folder = false;  // a folder named SimConnect.cfg in place of the file
        bool pipesOpenToAll = false;  // the pipe folder writable by every user
    };
    const Case cases[] = {
        // Neither a folder nor a file that says nothing is the source of the
        // default; the folder's refusal is in the same line.
        {"a folder in the file's place", nullptr,
         defaultPipe + " (the default: " + documents + " is not a regular file, not read; " + others + ")." +
             pipeCheck + " (a SimConnect.cfg that is no readable regular file is ignored: mend it or remove it)" +
             pipeFolder,
         true},
        {"an empty file", "",
         defaultPipe + " (the default: " + documents + " gives no [SimConnect] value; " + others + ")." + pipeCheck +
             pipeFolder},
        {"no file: the default pipe", nullptr,
         "tried the pipe " + (m_dir.path() / "pipes").string() +
             "/Lockheed Martin Prepar3D v5_SimConnect (the default: none of " + (m_dir.path() / "public").string() +
             cfg + ", " + (m_dir.path() / "documents").string() + cfg + " and " + folder + cfg +
             " exists). Is the simulator running? Check SimConnect.cfg and the pipe folder " +
             (m_dir.path() / "pipes").string() + " (NORVANE_PIPE_DIR names it)"},
        // A pipe folder any user could have put a socket in is not used: said where the wait says where it looks.
        {"a pipe folder others may write to", nullptr,
         defaultPipe + " (the default: " + others.substr(0, others.find(" and ")) + ", " + documents + " and " + folder +
             cfg + " exists)." + pipeCheck + pipeFolder +
             ", which is not used: it is not this user's own (others may write to it (mode 0777))",
         false, true},
        {"a file that names another machine", "[SimConnect]\nProtocol=IPv4\nAddress=192.0.2.7\nPort=700\n",
         "tried TCP 192.0.2.7 port 700 (as " + (m_dir.path() / "documents").string() + cfg +
             " says). Is the simulator running? Check SimConnect.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all, because the first case leaves a folder here instead of a file.
        std::filesystem::remove_all(m_dir.path() / "documents" / "SimConnect.cfg");
        if (c.documentsFile)
            writeFile(m_dir.path() / "documents" / "SimConnect.cfg", c.documentsFile);
        if (c.folder)
            std::filesystem::create_directories(m_dir.path() / "documents" / "SimConnect.cfg");
        // Without a folder the pipe folder is not checked for its mode; only the case that needs
        // it creates one.
        std::filesystem::remove_all(m_dir.path() / "pipes");
        if (c.pipesOpenToAll) {
            std::filesystem::create_directories(m_dir.path() / "pipes");
            // perms::all is mode 0777, writable by every user.
            std::filesystem::permissions(m_dir.path() / "pipes", std::filesystem::perms::all);
        }
        // The whole text is compared, so any change in wording or order fails.
        EXPECT_EQ(tzo::gf_simConnectSearchText(0), c.said);
    }
}

TEST_F(SimConnectCfg, maxReceiveSizeBelowTheDefaultIsIgnored)
{
    // One below the default, no number, a negative, and empty all leave 41088.
    for (const char* value : {"8192", "41087", "abc", "-1", ""}) {
        SCOPED_TRACE(value);
        writeFile(m_dir.path() / "SimConnect.cfg", std::string("[SimConnect]\nMaxReceiveSize=") + value + "\n");
        SimConnectConfig c;
        tzo::gf_loadSimConnectConfig(0, {}, c);
        EXPECT_EQ(c.maxReceiveSize, 41088u);
    }
    // One above the default is taken.
    writeFile(m_dir.path() / "SimConnect.cfg", "[SimConnect]\nMaxReceiveSize=41089\n");
    SimConnectConfig c;
    tzo::gf_loadSimConnectConfig(0, {}, c);
    EXPECT_EQ(c.maxReceiveSize, 41089u);
}

TEST_F(SimConnectCfg, registeredPortReplacesTheFilesPortOfItsFamily)
{
    // The registry as an ini file: section is the key path, and the entries are the two ports.
    writeFile(m_dir.path() / "registry.ini",
              "[HKEY_CURRENT_USER\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\n"
              "SimConnect_Port_IPv4=52000\nSimConnect_Port_IPv6=52001\n");
    const SimConnectRegisteredPorts ports = tzo::gf_simConnectRegisteredPorts();
    EXPECT_EQ(ports.ipv4, "52000");
    EXPECT_EQ(ports.ipv6, "52001");

    struct Case {
        std::string text;
        std::string port;
    };
    // The registered port of the protocol's family replaces the file's port. A pipe name is not a
    // port and is kept. With no port in the file, nothing is filled in.
    for (const Case& c : {Case{"Protocol=IPv4\nPort=500\n", "52000"}, Case{"Protocol=IPv6\nPort=500\n", "52001"},
                          Case{"Protocol=Pipe\nPort=MyPipe\n", "MyPipe"},
                          Case{"Protocol=IPv4\n", ""} /* no port set: nothing to replace */}) {
        SCOPED_TRACE(c.text);
        writeFile(m_dir.path() / "SimConnect.cfg", "[SimConnect]\n" + c.text);
        SimConnectConfig config;
        tzo::gf_loadSimConnectConfig(0, ports, config);
        EXPECT_EQ(config.port, c.port);
    }
    // Without a registered port the file's port stays.
    writeFile(m_dir.path() / "SimConnect.cfg", "[SimConnect]\nProtocol=IPv4\nPort=500\n");
    SimConnectConfig config;
    tzo::gf_loadSimConnectConfig(0, {}, config);
    EXPECT_EQ(config.port, "500");
}

TEST_F(SimConnectCfg, nonZeroIndexNeedsItsSection)
{
    // Index 2 reads only [SimConnect.2]; [SimConnect] is not used for it.
    writeFile(m_dir.path() / "documents" / "SimConnect.cfg", "[SimConnect]\nPort=1\n[SimConnect.2]\nPort=2\n");
    SimConnectConfig c;
    EXPECT_TRUE(tzo::gf_loadSimConnectConfig(2, {}, c));
    EXPECT_EQ(c.port, "2");
    // No [SimConnect.3] anywhere, so the load fails.
    EXPECT_FALSE(tzo::gf_loadSimConnectConfig(3, {}, c));
    EXPECT_EQ(tzo::gf_simConnectSectionName(0), "SimConnect");
    EXPECT_EQ(tzo::gf_simConnectSectionName(3), "SimConnect.3");
}

TEST_F(SimConnectCfg, longValuesAreCutAt1023Characters)
{
    // A 2000-character address is kept as its first 1023 characters.
    writeFile(m_dir.path() / "SimConnect.cfg", "[SimConnect]\nAddress=" + std::string(2000, 'a') + "\n");
    SimConnectConfig c;
    tzo::gf_loadSimConnectConfig(0, {}, c);
    EXPECT_EQ(c.address.size(), 1023u);
}

SimConnectTransport pipe(std::string name)
{
    // A pipe has no family of its own; V4 only fills the field so that == matches the plan's
    // entries.
    return {Kind::Pipe, IpFamily::V4, std::move(name), {}};
}
SimConnectTransport tcp(IpFamily family, std::string address, std::string port)
{
    return {Kind::Tcp, family, std::move(address), std::move(port)};
}
// The local default pipe in Windows pipe-path form; the plan speaks in these names.
const std::string kDefaultPipe = "\\\\.\\pipe\\Lockheed Martin Prepar3D v5\\SimConnect";

TEST(SimConnectTransportPlan, followsTheOrderOfEachProtocol)
{
    // Registered IPv4 and IPv6 ports.
    const SimConnectRegisteredPorts both{"52000", "52001"};
    struct Case {
        std::string name;
        SimConnectConfig config;
        SimConnectRegisteredPorts ports;
        bool ipv6;
        std::vector<SimConnectTransport> plan;
    };
    auto cfg = [](SimConnectProtocol p, std::string address, std::string port) {
        SimConnectConfig c;
        c.protocol = p;
        c.address = std::move(address);
        c.port = std::move(port);
        return c;
    };
    // Auto tries the configured or default pipe, then IPv6 and IPv4 loopback on their registered
    // ports, then the default pipe again. A port or an IPv6 loopback that is missing drops its
    // step. Another machine, or an explicit non-loopback TCP address, gets only its own step.
    // Without a port there is nothing at all.
    const std::vector<Case> cases = {
        {"auto: pipe, IPv6, IPv4, pipe again", {}, both, true,
         {pipe(kDefaultPipe), tcp(IpFamily::V6, "::1", "52001"), tcp(IpFamily::V4, "127.0.0.1", "52000"),
          pipe(kDefaultPipe)}},
        {"auto without registered ports: only the pipe", {}, {}, true, {pipe(kDefaultPipe), pipe(kDefaultPipe)}},
        {"auto with only an IPv4 port", {}, {"52000", ""}, true,
         {pipe(kDefaultPipe), tcp(IpFamily::V4, "127.0.0.1", "52000"), pipe(kDefaultPipe)}},
        {"auto without IPv6 loopback", {}, both, false,
         {pipe(kDefaultPipe), tcp(IpFamily::V4, "127.0.0.1", "52000"), pipe(kDefaultPipe)}},
        {"auto with a named pipe", cfg(SimConnectProtocol::Auto, ".", "Other"), both, true,
         {pipe("\\\\.\\pipe\\Other"), tcp(IpFamily::V6, "::1", "52001"), tcp(IpFamily::V4, "127.0.0.1", "52000"),
          pipe(kDefaultPipe)}},
        {"auto on another machine: its pipe only", cfg(SimConnectProtocol::Auto, "simpc", ""), both, true,
         {pipe("\\\\simpc\\pipe\\Lockheed Martin Prepar3D v5\\SimConnect")}},
        {"IPv6 loopback falls back to IPv4 and the pipe", cfg(SimConnectProtocol::IPv6, "::1", "600"), both, true,
         {tcp(IpFamily::V6, "::1", "600"), tcp(IpFamily::V4, "127.0.0.1", "52000"), pipe(kDefaultPipe)}},
        {"IPv6 elsewhere: no fallback", cfg(SimConnectProtocol::IPv6, "fd00::5", "600"), both, true,
         {tcp(IpFamily::V6, "fd00::5", "600")}},
        {"IPv6 without a port is not tried", cfg(SimConnectProtocol::IPv6, "::1", ""), both, true,
         {tcp(IpFamily::V4, "127.0.0.1", "52000"), pipe(kDefaultPipe)}},
        {"IPv4 loopback falls back to the default pipe", cfg(SimConnectProtocol::IPv4, "127.0.0.1", "700"), both, true,
         {tcp(IpFamily::V4, "127.0.0.1", "700"), pipe(kDefaultPipe)}},
        {"IPv4 elsewhere: no fallback", cfg(SimConnectProtocol::IPv4, "192.0.2.7", "700"), both, true,
         {tcp(IpFamily::V4, "192.0.2.7", "700")}},
        {"IPv4 elsewhere without a port: nothing", cfg(SimConnectProtocol::IPv4, "192.0.2.7", ""), both, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument says whether IPv6 loopback is available.
        const auto plan = tzo::gf_simConnectTransportPlan(c.config, c.ports, c.ipv6);
        ASSERT_EQ(plan.size(), c.plan.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // Step by step, so a failure names the first differing transport.
            EXPECT_TRUE(plan[i] == c.plan[i]) << "step " << i << ": " << plan[i].address << " " << plan[i].port;
        }
    }
}

} // namespace
