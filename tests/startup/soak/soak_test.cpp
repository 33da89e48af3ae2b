// Hours of program time in minutes: the program as a process in a copy of the
// demo program folder, a crowd of a few hundred aircraft from the RealTraffic
// stand-in, the simulator stand-in's seconds made short, a stop of the flight
// and a restart on the way. After the first hour the program's resident
// memory, threads and descriptors and the stand-in's AI objects stay flat,
// and no AI object outlives its aircraft.
//
// How fast program time may run: the per-second work follows the
// simulator's seconds and keeps up with one every few ticks, and the
// program's clock follows the time stamps of the feed; but the live traffic
// works in real ticks. It takes two reports per 10-ms tick, makes a sample
// due 30 real seconds after it arrived and creates one aircraft per 500 ms.
// At 30 times real speed three hundred aircraft reporting every second
// overflow the traffic queue (tens of thousands of reports dropped a
// minute), so the crowd reports each aircraft only every 30 program seconds:
// the feed then stays within what the program takes, which the test checks.
//
// NORVANE_SOAK_HOURS (default and least 2) makes the run longer; run the test
// program itself then, as ctest stops it after its time-out.
// NORVANE_SOAK_SPEED (default 30) is how many program seconds pass in one real
// second.

#include "operations_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

using namespace optest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::residentKb;

namespace {

constexpr std::size_t kCrowd = 300;
// Callsign numbers start again after this many loops of the crowd; each
// generation is long gone by then.
constexpr std::size_t kGenerations = 20;
// Real seconds after its last report within which a lost aircraft leaves the
// simulator: its samples are due 30 s after they arrive, a flying one is
// extrapolated for 64 s, the removals go out one per 100 ms, and at a high
// speed an aircraft trails its reports further.
constexpr double kLostAfterSeconds = 180;

double envNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : fallback;
}

struct Sample {
    double hour = 0;
    long rssKb = 0;
    int threads = 0;
    int descriptors = 0;
    std::size_t live = 0;    // AI objects of the crowd
    std::size_t statics = 0; // static aircraft ("*" callsigns)
    double oldestLost = 0;   // real seconds since the oldest airborne one's reports ended
};

bool isStatic(const std::string& callsign)
{
    return !callsign.empty() && callsign.back() == '*';
}

class SoakTest : public OperationsTest {
protected:
    ~SoakTest() override
    {
        stopCrowd();
        // The program's log stays beside the test, failed or not.
        std::error_code error;
        fs::copy_file(m_program / "Log.txt", "soak-Log.txt", fs::copy_options::overwrite_existing, error);
    }

    // The crowd, loop after loop, each loop a new generation of aircraft,
    // its time stamps running on at the speed of the feed, so that the
    // program's clock does too.
    void startCrowd(double speed, double reportSeconds)
    {
        m_crowd = std::thread([this, speed, reportSeconds] {
            std::vector<rtstub::ReplayTrack> recorded;
            for (const auto& file : rtstub::defaultReplayFiles())
                recorded.push_back(rtstub::loadReplayTrack(file));
            rtstub::RtStub stub(m_trafficPort, m_qnhPort);
            // Feed time runs at the speed from the first line on, whatever
            // befalls a loop.
            const double feedStart = rtstub::nowSeconds();
            const auto realStart = Clock::now();
            std::size_t loop = 0;
            while (!m_stopCrowd.load()) {
                auto tracks = rtstub::crowdTracks(recorded, kCrowd, 0.02, loop % kGenerations);
                for (auto& track : tracks)
                    rtstub::thinReports(track, reportSeconds);
                {
                    std::lock_guard lock(m_mutex);
                    for (const auto& track : tracks)
                        m_generationOf[track.samples.front().callsign] = loop;
                }
                const double now = feedStart + std::chrono::duration<double>(Clock::now() - realStart).count() * speed;
                try {
                    stub.sendQnh(1020);
                    rtstub::replay(stub, rtstub::replayLines(tracks, now), speed, m_stopCrowd);
                } catch (const std::exception&) {
                    // Nobody listens while the program restarts: this
                    // generation starts again a little later.
                    std::this_thread::sleep_for(100ms);
                    continue;
                }
                std::lock_guard lock(m_mutex);
                m_loopEnded[loop++] = Clock::now();
            }
        });
    }

    void stopCrowd()
    {
        m_stopCrowd = true;
        if (m_crowd.joinable())
            m_crowd.join();
    }

    // Real seconds since the callsign's loop ended; 0 while it runs.
    double lostFor(const std::string& callsign, Clock::time_point now)
    {
        std::lock_guard lock(m_mutex);
        const auto generation = m_generationOf.find(callsign);
        if (generation == m_generationOf.end())
            return 0;
        const auto ended = m_loopEnded.find(generation->second);
        return ended == m_loopEnded.end() ? 0 : std::chrono::duration<double>(now - ended->second).count();
    }

    Sample sample(double hour)
    {
        Sample s;
        s.hour = hour;
        s.rssKb = residentKb(m_norvane->pid());
        s.threads = threadCount(m_norvane->pid());
        s.descriptors = descriptorCount(m_norvane->pid());
        const auto now = Clock::now();
        for (const auto& o : m_sim->aiObjects()) {
            ++(isStatic(o.atcId) ? s.statics : s.live);
            if (!isStatic(o.atcId) && o.var("SIM ON GROUND") == 0.0)
                s.oldestLost = std::max(s.oldestLost, lostFor(o.atcId, now));
        }
        return s;
    }

    // AI objects the program no longer steers although they are no static
    // aircraft: no position arrived since the last look.
    // Live objects the program sent no position since the last sample,
    // while it sent another object at least kSteeredSends: a program that a
    // loaded machine held up for the whole interval steered none, which is
    // no fault of one aircraft.
    std::vector<std::string> unsteered()
    {
        constexpr std::uint64_t kSteeredSends = 10;
        std::map<std::uint32_t, std::uint64_t> now;
        std::vector<std::string> found;
        std::uint64_t most = 0;
        for (const auto& o : m_sim->aiObjects()) {
            now[o.id] = o.dataSets;
            const auto before = m_dataSets.find(o.id);
            if (isStatic(o.atcId) || before == m_dataSets.end())
                continue;
            most = std::max(most, o.dataSets - before->second);
            if (before->second == o.dataSets)
                found.push_back(fmt::format("{} (id {})", o.atcId, o.id));
        }
        m_dataSets = std::move(now);
        if (most < kSteeredSends)
            found.clear();
        return found;
    }

    // Crowd aircraft lost long ago that are still in the simulator, unless
    // they are on the ground: an aircraft parked at its stand stays when
    // its reports end, as one whose transponder went quiet does.
    std::vector<std::string> outlived()
    {
        const auto now = Clock::now();
        std::vector<std::string> found;
        for (const auto& o : m_sim->aiObjects())
            if (!isStatic(o.atcId) && lostFor(o.atcId, now) > kLostAfterSeconds && o.var("SIM ON GROUND") == 0.0)
                found.push_back(o.atcId);
        return found;
    }

    std::atomic<bool> m_stopCrowd{false};
    std::thread m_crowd;
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_generationOf;
    std::map<std::size_t, Clock::time_point> m_loopEnded;
    std::map<std::uint32_t, std::uint64_t> m_dataSets;
};

std::string describe(const std::vector<Sample>& samples)
{
    std::string text;
    for (const auto& s : samples)
        text += fmt::format("{:5.2f} h: {} kB, {} threads, {} descriptors, {} live and {} static AI objects, "
                            "lost for {:.0f} s\n",
                            s.hour, s.rssKb, s.threads, s.descriptors, s.live, s.statics, s.oldestLost);
    return text;
}

} // namespace

TEST_F(SoakTest, hoursOfCrowdTrafficWithRestartsStayFlat)
{
    const double hours = std::max(2.0, envNumber("NORVANE_SOAK_HOURS", 2.0));
    const double speed = envNumber("NORVANE_SOAK_SPEED", 30.0);
    prepare([&] {
        WorldOptions o;
        o.simSecond = std::chrono::milliseconds(static_cast<int>(1000.0 / speed));
        o.keepSimHistory = false;
        return o;
    }());
    // The user on the ground at Zürich, where the crowd flies.
    m_sim->setUserVar("PLANE LATITUDE", 47.4581);
    m_sim->setUserVar("PLANE LONGITUDE", 8.5555);
    m_sim->setUserVar("PLANE ALTITUDE", 1416.0);
    m_sim->setUserVar("GROUND ALTITUDE", 1416.0);
    m_sim->setUserVar("SIM ON GROUND", 1.0);
    connectRealTraffic();
    startCrowd(speed, kCrowd * speed / 300.0);
    startProgram();
    ASSERT_TRUE(waitForLog("Start of operations: main loop started", 60s)) << log();

    const std::uint64_t firstSecond = m_sim->secondsAnswered();
    const auto programHours = [&] { return static_cast<double>(m_sim->secondsAnswered() - firstSecond) / 3600.0; };
    // A sample every three program minutes; a stop of the flight for some
    // minutes in the first hour; a restart early in the second hour and
    // every two hours after it.
    const auto every = std::chrono::duration<double>(180.0 / speed);
    std::vector<Sample> samples;
    std::map<std::string, double> faults; // what, first seen at program hour
    bool stopped = false;
    bool resumed = false;
    int restarts = 0;
    double nextRestart = 1.2;
    bool settledAfterRestart = true;
    std::size_t restartLog = 0;
    while (programHours() < hours) {
        std::this_thread::sleep_for(every);
        const double hour = programHours();
        if (!stopped && hour >= 0.5) {
            stopped = true;
            m_sim->sendSystemEvent("Sim", 0);
            ASSERT_TRUE(waitForLog("Flight not running")) << log();
        }
        if (stopped && !resumed && hour >= 0.6) {
            resumed = true;
            m_sim->sendSystemEvent("Sim", 1);
            ASSERT_TRUE(waitForLog("Flight resumed")) << log();
            m_dataSets.clear();
        }
        if (settledAfterRestart && hour >= nextRestart) {
            ++restarts;
            nextRestart += 2.0;
            settledAfterRestart = false;
            restartLog = log().size();
            // The simulator says the user's aircraft was moved: a restart
            // with its countdown.
            m_sim->sendSystemEvent("PositionChanged", 0);
        }
        if (!settledAfterRestart) {
            if (logFind("Start of operations: main loop started", restartLog) == std::string::npos)
                continue;
            settledAfterRestart = true;
            m_dataSets.clear();
            continue;
        }
        if (stopped && !resumed)
            continue;
        samples.push_back(sample(hour));
        // Each object once, at the first sample that found it.
        for (const auto& name : unsteered())
            faults.emplace(name + " no longer steered", hour);
        for (const auto& name : outlived())
            faults.emplace(name + " outlived its aircraft", hour);
    }
    ASSERT_TRUE(restarts > 0 && settledAfterRestart) << log();
    EXPECT_EQ(m_norvane->exitCode(0ms), std::nullopt) << "the program ended";
    for (const auto& [what, hour] : faults)
        ADD_FAILURE() << fmt::format("{:.2f} h: {}", hour, what);

    // The end of the first hour against everything after it. A value counts
    // as grown only when it stays above its limit for kHeld samples in a row
    // (nine program minutes): a descriptor open for a moment or a burst of
    // traffic on a busy machine is no leak, while a leak stays.
    constexpr std::size_t kHeld = 3;
    const auto firstHourEnd = std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.hour >= 1.0; });
    ASSERT_NE(firstHourEnd, samples.end());
    ASSERT_GT(samples.end() - firstHourEnd, 10) << describe(samples);
    ASSERT_GE(firstHourEnd - samples.begin(), static_cast<std::ptrdiff_t>(kHeld)) << describe(samples);
    // The lowest of the last samples of the first hour.
    const auto base = [&](auto member) {
        auto lowest = (*firstHourEnd).*member;
        for (auto it = firstHourEnd - (kHeld - 1); it != firstHourEnd; ++it)
            lowest = std::min(lowest, (*it).*member);
        return lowest;
    };
    // AI objects come and go at the pace of the creation slots; from the
    // second half of the first hour on their number is what it will be.
    std::size_t liveMost = 0;
    for (auto it = samples.begin(); it != firstHourEnd; ++it)
        if (it->hour >= 0.5)
            liveMost = std::max(liveMost, it->live);
    EXPECT_GT(firstHourEnd->live, 20u) << "the crowd reached the simulator\n" << describe(samples);
    EXPECT_GT(samples.back().live, 0u) << "traffic flows again after the restart\n" << describe(samples);
    std::vector<std::string> growth;
    const auto held = [&](const char* what, auto member, auto limitAt) {
        std::size_t run = 0;
        for (auto it = firstHourEnd; it != samples.end(); ++it) {
            run = (*it).*member > limitAt(*it) ? run + 1 : 0;
            if (run == kHeld) {
                growth.push_back(fmt::format("{} from {:.2f} h on: {}, at most {}", what, (it - (kHeld - 1))->hour,
                                             (*it).*member, limitAt(*it)));
                return;
            }
        }
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory back for a while, so
    // resident memory says nothing here; its leak check at the program's
    // exit (below) speaks for memory instead.
#elif defined(__SANITIZE_THREAD__)
    // The thread sanitizer keeps several bytes of shadow for every byte the
    // program touches, so a crowd still growing at the end of the first hour
    // looks like a leak: resident memory says nothing here; the other builds
    // check it.
#else
    // The allocator settles for hours (a few hundred kB an hour was seen), a
    // leak of a few MB an hour shows within the second hour.
    const long rssBase = base(&Sample::rssKb);
    held("kB resident", &Sample::rssKb,
         [&](const Sample& s) { return rssBase + 1024L + static_cast<long>(512.0 * (s.hour - 1.0)); });
#endif
    const int threadBase = base(&Sample::threads);
    const int descriptorBase = base(&Sample::descriptors);
    held("threads", &Sample::threads, [&](const Sample&) { return threadBase; });
    held("descriptors", &Sample::descriptors, [&](const Sample&) { return descriptorBase; });
    held("live AI objects", &Sample::live, [&](const Sample&) { return liveMost + liveMost / 4 + 10; });
    EXPECT_TRUE(growth.empty()) << fmt::format("{}", fmt::join(growth, "\n")) << "\n" << describe(samples);
    std::cout << describe(samples);
    EXPECT_FALSE(logHas("traffic queue full")) << "the feed outran the program";

    // A user's close ends it with 0; a sanitized program fails its exit when
    // its leak check finds memory nothing points to or it saw a race.
    m_norvane->signal(SIGTERM);
    EXPECT_EQ(m_norvane->exitCode(60s), 0) << testsupport::readFile(m_dir.path() / "norvane.out");
}
