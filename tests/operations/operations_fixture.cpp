#include "operations_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace optest {

using namespace std::chrono_literals;

// An empty answer gives nullopt rather than false, so a caller can tell a port without a socket
// from one bound to any address; when there are several, only the first address decides.
std::optional<bool> udpBoundToLoopback(pid_t pid, std::uint16_t port)
{
    const auto addresses = testsupport::udpSocketsOn(pid, port);
    if (addresses.empty())
        return std::nullopt;
    return *addresses.begin() == "0100007F";
}

// Members are built in declaration order, m_dir first, so m_program and the pipe folder can take
// its path.
OperationsTest::OperationsTest()
    : m_dir(false), m_program(m_dir.path() / "program"), m_pipes("NORVANE_PIPE_DIR", (m_dir.path() / "pipes").string())
{
}

OperationsTest::~OperationsTest()
{
    if (m_norvane) {
        m_norvane->signal(SIGTERM);
        m_norvane->exitCode(10s);
        m_norvane.reset();
    }
    stopReplay();
    // Set before the join, so the announcer's loop ends within one 50 ms sleep.
    m_stopFlight = true;
    if (m_flightAnnouncer.joinable())
        m_flightAnnouncer.join();
    if (m_link)
        m_link->stop();
    if (m_sim)
        m_sim->stop();
}

// Meant once per test: it copies the demo folders into the test's own folder.
void OperationsTest::prepare(const WorldOptions& options)
{
    m_options = options;
    const fs::path demo = fs::path(NORVANE_SOURCE_DIR) / "demo";
    for (const char* part : {"program", "simulator", "programdata", "registry.ini"})
        fs::copy(demo / part, m_dir.path() / part, fs::copy_options::recursive);
    for (const char* folder : {"roaming/Norvane_P3D", "runtime", "pipes", "public", "documents"})
        fs::create_directories(m_dir.path() / folder);
    // The user's own whatever the umask: a pipe folder others may write to is not used.
    for (const char* folder : {"runtime", "pipes"})
        fs::permissions(m_dir.path() / folder, fs::perms::owner_all);
    if (options.realTrafficJar) {
        // Only the file's presence is made; it stays empty.
        fs::create_directories(m_dir.path() / "roaming" / "InsideSystems");
        testsupport::writeFile(m_dir.path() / "roaming" / "InsideSystems" / "RealTraffic.jar", "");
    }
    testsupport::writeFile(m_dir.path() / "roaming" / "Norvane_P3D" / "parameters.xml",
                           fmt::format("<?xml version=\"1.0\"?>\n<parameters>\n"
                                       "<parameter name=\"PORT_NUMBER\" value=\"{}\"/>\n"
                                       "<parameter name=\"AEROWINX\" value=\"{}\"/>\n</parameters>\n",
                                       m_tcpPort, options.aerowinx ? "true" : "false"));

    m_sim = std::make_unique<simstub::SimStub>([&] {
        simstub::Options o;
        o.frameInterval = 20ms;
        o.secondInterval = options.simSecond;
        o.keepHistory = options.keepSimHistory;
        if (!options.simulatorName.empty()) {
            o.applicationName = options.simulatorName;
            o.versionMajor = options.simulatorMajor;
        }
        o.recordPackets = false;
        return o;
    }());
    std::string error;
    ASSERT_TRUE(m_sim->start(error)) << error;
    if (options.runningFlight) {
        // Repeated every 50 ms so that a connection made later, as after a restart, is told too;
        // m_toldRunning records the connections already told.
        m_flightAnnouncer = std::thread([this] {
            while (!m_stopFlight.load()) {
                announceFlight();
                std::this_thread::sleep_for(50ms);
            }
        });
    }
}

void OperationsTest::announceFlight()
{
    simstub::announceRunningFlight(*m_sim, m_toldRunning);
}

void OperationsTest::connectRealTraffic()
{
    m_link = testsupport::startProfessionalLink(m_tcpPort);
}

std::vector<std::string> OperationsTest::programEnvironment() const
{
    const fs::path root = m_dir.path();
    // A bare PATH and every folder and port under this test's folder, so runs side by side share
    // nothing.
    return {
        "PATH=/usr/bin:/bin",
        "HOME=" + root.string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "NORVANE_APPDATA=" + (root / "roaming").string(),
        "NORVANE_PROGRAMDATA=" + (root / "programdata").string(),
        "NORVANE_REGISTRY=" + (root / "registry.ini").string(),
        "NORVANE_PIPE_DIR=" + (root / "pipes").string(),
        "NORVANE_PUBLIC_DOCUMENTS=" + (root / "public").string(),
        "XDG_DOCUMENTS_DIR=" + (root / "documents").string(),
        "NORVANE_QNH_PORT=" + std::to_string(m_qnhPort),
        "NORVANE_TRAFFIC_PORT=" + std::to_string(m_trafficPort),
        // A closed loopback port: every update check is refused at once.
        "NORVANE_UPDATE_URL=https://127.0.0.1:9",
    };
}

void OperationsTest::startProgram(const std::string& display)
{
    std::vector<std::string> env = programEnvironment();
    std::vector<std::string> argv{NORVANE_PROGRAM_PATH};
    // A display drops --headless and sets DISPLAY instead.
    if (display.empty())
        argv.emplace_back("--headless");
    else
        env.push_back("DISPLAY=" + display);
    m_norvane = std::make_unique<Process>(argv, env, m_program, m_dir.path() / "norvane.out");
}

void OperationsTest::startProgramWith(const std::function<void()>& inChild, const fs::path& output,
                                      const fs::path& executable, const std::vector<std::string>& moreEnvironment)
{
    std::vector<std::string> env = programEnvironment();
    env.insert(env.end(), moreEnvironment.begin(), moreEnvironment.end());
    // Always headless; an empty executable means the built program.
    m_norvane = std::make_unique<Process>(
        std::vector<std::string>{executable.empty() ? NORVANE_PROGRAM_PATH : executable.string(), "--headless"}, env,
        m_program, output, inChild);
}

void OperationsTest::startThroughRunScript()
{
    std::vector<std::string> env = programEnvironment();
    env.push_back(std::string("NORVANE_BIN_DIR=") + NORVANE_BIN_DIR);
    // The files the environment names, relative to where the user stands
    // too: run.sh starts the program in another folder.
    const std::string here = m_dir.path().string() + "/";
    // Paths under the test's folder lose that prefix and become relative:
    // "NORVANE_REGISTRY=/t/x/registry.ini" with here "/t/x/" becomes
    // "NORVANE_REGISTRY=registry.ini". The script is then started from the test's folder.
    for (std::string& entry : env)
        for (const char* name : {"NORVANE_REGISTRY=", "NORVANE_PROGRAMDATA="})
            if (entry.starts_with(std::string(name) + here))
                entry = name + entry.substr(std::string(name).size() + here.size());
    // Called from elsewhere with the folder relative to there, as a user would.
    m_norvane = std::make_unique<Process>(
        std::vector<std::string>{"/bin/bash", std::string(NORVANE_SOURCE_DIR) + "/run.sh", "program", "--headless"},
        env, m_dir.path(), m_dir.path() / "norvane.out");
}

std::string OperationsTest::log() const
{
    // Read in full on every call, so each check and each poll of waitForLog sees the latest lines.
    return testsupport::readFile(m_program / "Log.txt");
}

bool OperationsTest::logHas(const std::string& text) const
{
    return log().find(text) != std::string::npos;
}

bool OperationsTest::waitForLog(const std::string& text, std::chrono::milliseconds timeout)
{
    return testsupport::waitFor([&] { return logHas(text); }, timeout);
}

std::size_t OperationsTest::logFind(const std::string& text, std::size_t from) const
{
    // Passing the position of the last step found lets a caller check that lines appear in order.
    return log().find(text, from);
}

void OperationsTest::startReplay(double speed)
{
    // Call at most once: assigning to a std::thread that is still joinable ends the process.
    m_replay = std::thread(
        [this, speed] { testsupport::replayRecordedTracksUntil(m_trafficPort, m_qnhPort, speed, m_stopReplay); });
}

void OperationsTest::stopReplay()
{
    // Without a replay started, this only sets the flag.
    m_stopReplay = true;
    if (m_replay.joinable())
        m_replay.join();
}

std::vector<std::string> OperationsTest::aiCallsigns() const
{
    std::vector<std::string> callsigns;
    for (const auto& o : m_sim->aiObjects())
        callsigns.push_back(o.atcId);
    std::sort(callsigns.begin(), callsigns.end());
    return callsigns;
}

} // namespace optest
