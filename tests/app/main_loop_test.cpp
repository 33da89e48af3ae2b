/*
 * Checks the main loop. Each MainLoop::round() is one tick that calls into a work object. On a
 * tick where secondTick is set while a flight runs, it advances secondsCounter and fires the
 * periodic tasks due at that second. MainLoopTest hands the loop a TickRecorder, which logs every
 * call with the second it fell in, and resets the shared aircraft lists, flags and settings. Tests
 * then drive seconds through second() and read back which tasks ran when, or preset lists and
 * flags to steer one tick. Later tests swap in DrivenClock and SlowTickWork to check run()'s fixed
 * grid of tick deadlines, its catch-up and its exception handling. The last tests check that
 * gf_startMainLoop keeps a single loop thread and respects an exit's stop.
 */
#include "app/main_loop.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/paths.hpp"
#include "foundation/settings.hpp"
#include "traffic/collisions.hpp"
#include "traffic/live_traffic.hpp"
#include "support/test_support.hpp"
#include "tick_recorder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

struct MainLoopTest : ::testing::Test {
    TempDir dir{true};
    // Points NORVANE_APPDATA into the temporary directory, so the data folder set up by
    // gf_initDataFolder and Log.txt land there.
    ScopedEnv appData{"NORVANE_APPDATA", (dir.path() / "roaming").string()};
    TickRecorder work;
    tzo::SteadyTickClock clock;
    // Declared after work and clock, so both members are constructed before the loop that receives
    // them.
    tzo::MainLoop loop{work, clock};

    // The aircraft lists, flags and settings are process-wide and outlive a test, so each one is
    // put back to a known state here.
    MainLoopTest()
    {
        gf_initDataFolder();
        gf_openLog();
        liveAircraft.clear();
        staticAircraft.clear();
        newLiveIds.clear();
        noMatches.clear();
        secondsCounter.store(0);
        flightRunning.store(false);
        secondTick.store(false);
        renewalPending.store(false);
        userOnGround.store(false);
        rtError.store(false);
        AUTO_RANGE.setValue(true);
        INITIAL_LOAD_ONLY.setValue(false);
        COLLISION_USER_AIR.setValue(false);
        COLLISION_USER_GND.setValue(false);
        COLLISION_LIVE_PARKED_GND.setValue(false);
        BLOCK_CALLSIGN.setValue("");
    }
    ~MainLoopTest() override { gf_closeLog(); }

    // One simulator second: the once-a-second answer arrives, the next tick takes it.
    void second()
    {
        secondTick.store(true);
        loop.round();
    }
    void seconds(int n)
    {
        for (int i = 0; i < n; ++i)
            second();
    }
};

// Lists period, 2·period, … up to last; e.g. (5, 20) gives 5, 10, 15, 20, and the list is empty
// when period exceeds last.
std::vector<int> multiplesUpTo(int period, int last)
{
    std::vector<int> out;
    for (int s = period; s <= last; s += period)
        out.push_back(s);
    return out;
}

// Marked InSimulator so the loop treats it as present. Tests change state to make it skipped.
tzo::LiveAircraft live(std::uint32_t id, std::string callsign)
{
    tzo::LiveAircraft a;
    a.recordId = id;
    a.callsign = std::move(callsign);
    a.state = tzo::AircraftState::InSimulator;
    return a;
}

tzo::AircraftRecord parked(std::uint32_t id)
{
    tzo::AircraftRecord a;
    a.recordId = id;
    a.state = tzo::AircraftState::InSimulator;
    return a;
}

} // namespace

// One simulated hour compared against the expected seconds of each task. minutesShown counts down
// the minutes to the next 1200-s mark: at 60 s, (1200 − 60)/60 = 19; at 1140 s, 1; at 1200 s, a
// fresh 20.
TEST_F(MainLoopTest, eachPeriodicTaskRunsAtExactlyItsSeconds)
{
    flightRunning.store(true);
    staticAircraft.push_back(parked(1));
    // Something to log, so the write at 1200 s has an entry to empty.
    noMatches = {{"B738", 2}};
    const int last = 3600;
    seconds(last);
    EXPECT_TRUE(noMatches.empty()) << "the unmatched list is emptied once written";

    EXPECT_EQ(work.secondsOf("positionToReader"), multiplesUpTo(5, last));
    EXPECT_EQ(work.secondsOf("timeToRT"), multiplesUpTo(5, last));
    EXPECT_EQ(work.secondsOf("updateRange"), multiplesUpTo(30, last));
    EXPECT_EQ(work.secondsOf("header"), multiplesUpTo(60, last));
    EXPECT_EQ(work.secondsOf("logNoMatches"), multiplesUpTo(1200, last));
    // Every second: a feed that stops is said within a second of its limit.
    EXPECT_EQ(work.secondsOf("readersAlive"), multiplesUpTo(1, last));
    EXPECT_EQ(work.secondsOf("staticTwins"), multiplesUpTo(61, last));
    EXPECT_EQ(work.count("statusClock"), last);
    EXPECT_EQ(work.count("liveTraffic"), last);

    // A renewal is flagged at each 1200-s mark; its first step follows at the
    // next 15-s mark, its second at the one after; the 16-s driver waits between.
    EXPECT_EQ(work.secondsOf("collecting"), (std::vector<int>{1215, 2415}));
    EXPECT_EQ(work.secondsOf("disableControls"), (std::vector<int>{1215, 2415}));
    EXPECT_EQ(work.secondsOf("adjustParking"), (std::vector<int>{1230, 2430}));
    // The 16-s marks minus those falling between a renewal's two steps; e.g. 1216 is left out,
    // 1232 stays.
    std::vector<int> parking;
    for (int s : multiplesUpTo(16, last)) {
        const bool betweenSteps = (s >= 1215 && s < 1230) || (s >= 2415 && s < 2430);
        if (!betweenSteps)
            parking.push_back(s);
    }
    EXPECT_EQ(work.secondsOf("staticParking"), parking);
    EXPECT_TRUE(renewalPending.load()) << "flagged again at 3600";
    ASSERT_EQ(work.minutesShown.size(), 60U);
    EXPECT_EQ(work.minutesShown[0], 19) << "at 60 s";
    EXPECT_EQ(work.minutesShown[18], 1) << "at 1140 s";
    EXPECT_EQ(work.minutesShown[19], 20) << "at 1200 s";
}

// At second 86400 the counter wraps to 0 and the livery cache is emptied. The header still records
// 86400, while the tasks that do not depend on the counter run in that same tick and record second
// 0.
TEST_F(MainLoopTest, dailyResetLetsTheIndependentTasksRunInThatTick)
{
    flightRunning.store(true);
    work.parkActive = false;
    staticAircraft.push_back(parked(1));
    liveLiveryCache.emplace(20001, "Some Title");
    seconds(86399);
    // Only the wrapping tick's calls remain to be checked.
    work.calls.clear();

    second();
    EXPECT_EQ(secondsCounter.load(), 0);
    EXPECT_TRUE(liveLiveryCache.empty());
    for (const char* task : {"matchingSummary", "staticParking", "staticTwins"})
        EXPECT_EQ(work.secondsOf(task), std::vector<int>{0}) << task;
    EXPECT_EQ(work.secondsOf("header"), std::vector<int>{86400});

    second();
    EXPECT_EQ(secondsCounter.load(), 1);
}

// Without a flight, 250 ticks leave the counter at 0 and the second pending. Position, counters
// and reader checks still run every 100 ticks (2 of them), and the intake closes once.
TEST_F(MainLoopTest, counterStandsStillWhileNoFlightRunsButPositionStillGoesOut)
{
    secondTick.store(true);
    for (int i = 0; i < 250; ++i)
        loop.round();
    EXPECT_EQ(secondsCounter.load(), 0);
    EXPECT_TRUE(secondTick.load()) << "the second stays pending while no flight runs";
    EXPECT_EQ(work.count("positionToRT"), 2) << "every 100 ticks";
    EXPECT_EQ(work.count("counters"), 2);
    EXPECT_EQ(work.count("readersAlive"), 2) << "RealTraffic does not pause with the flight";
    EXPECT_EQ(work.count("notifications"), 250);
    EXPECT_EQ(work.count("intakeClosed"), 1);
    EXPECT_EQ(work.count("positionToReader"), 0);

    // The first tick of the resumed flight takes the second that waited, advances the counter to 1
    // and opens the intake.
    flightRunning.store(true);
    loop.round();  // takes the pending second
    EXPECT_EQ(secondsCounter.load(), 1);
    EXPECT_EQ(work.count("intakeOpen"), 1);
    loop.round();  // no second: live traffic only
    EXPECT_EQ(secondsCounter.load(), 1);
    EXPECT_EQ(work.count("liveTraffic"), 2);

    const std::string log = readFile("Log.txt");
    EXPECT_NE(log.find(" Flight not running"), std::string::npos);
    // find and rfind agree only when the text occurs once.
    EXPECT_EQ(log.find("Flight not running"), log.rfind("Flight not running")) << "logged once per stop";
    EXPECT_NE(log.find(" Flight resumed"), std::string::npos);
}

TEST_F(MainLoopTest, intakeReopensOnTheFirstTickOfAResumedFlightBeforeItsTraffic)
{
    loop.round(); // not running: the intake closes
    flightRunning.store(true);
    loop.round(); // no second arrived yet
    std::vector<std::string> order;
    for (const auto& call : work.calls)
        if (call.second == "intakeOpen" || call.second == "liveTraffic")
            order.push_back(call.second);
    EXPECT_EQ(order, (std::vector<std::string>{"intakeOpen", "liveTraffic"}));
}

// One new id is handled per second. Ids at the front with no aircraft are dropped on the way:
// 20000 is dropped, 20001 is coupled and checked for duplicates, and 20002 waits for the next
// second.
TEST_F(MainLoopTest, newLiveIdOfAircraftThatLeftIsDropped)
{
    flightRunning.store(true);
    liveAircraft.push_back(live(20001, "SWR12A"));
    liveAircraft[0].onGround = true;
    staticAircraft = {parked(5), parked(6), parked(7)};
    newLiveIds = {20000, 20001, 20002};
    // The recorder calls static 6 a duplicate. The search removes it and stops there, so static 7
    // is never checked.
    work.duplicateOfStatic = 6;

    second();
    EXPECT_EQ(newLiveIds, (std::deque<std::uint32_t>{20002}));
    const std::vector<std::pair<int, std::string>> expected{
        {1, "coupled 20001"}, {1, "duplicate? 20001 SWR12 5"}, {1, "duplicate? 20001 SWR12 6"}, {1, "remove 6"}};
    std::vector<std::pair<int, std::string>> followUp;
    for (const auto& call : work.calls)
        if (call.second.starts_with("coupled") || call.second.starts_with("duplicate") ||
            call.second.starts_with("remove"))
            followUp.push_back(call);
    EXPECT_EQ(followUp, expected);
    EXPECT_NE(liveAircraft[0].couplesSearched, 0u);

    second();
    EXPECT_TRUE(newLiveIds.empty()) << "an id with no aircraft does not block the list";
}

// airVictim and parkedVictim make the recorder report a removal, after which that check stops. The
// air check never reaches 20003, and 20001's parked check stops at static 7. The parked check runs
// again only when something changes, here a static aircraft gaining an objectId.
TEST_F(MainLoopTest, collisionChecksStopAtTheFirstRemoval)
{
    flightRunning.store(true);
    COLLISION_USER_AIR.setValue(true);
    COLLISION_LIVE_PARKED_GND.setValue(true);
    work.airVictim = 20002;
    work.parkedVictim = 7;
    liveAircraft = {live(20001, "A"), live(20002, "B"), live(20003, "C")};
    for (auto& a : liveAircraft) {
        a.onGround = true;
        a.movementPhase = 2;
        a.latitude = 47.0;
    }
    liveAircraft[1].movementPhase = 3;               // not taxiing
    liveAircraft[2].excludedFromParkedCheck = true;  // excluded
    staticAircraft = {parked(7), parked(8)};
    for (auto& s : staticAircraft)
        s.stand.latitude = 47.0;  // where they can be touched

    second();
    EXPECT_EQ(work.count("userCollisionAir 20001"), 1);
    EXPECT_EQ(work.count("userCollisionAir 20002"), 1);
    EXPECT_EQ(work.count("userCollisionAir 20003"), 0);
    EXPECT_EQ(work.count("parkedCollision 20001 7"), 1);
    EXPECT_EQ(work.count("parkedCollision 20001 8"), 0);
    EXPECT_EQ(work.count("parkedCollision 20002 7") + work.count("parkedCollision 20003 7"), 0);

    second();  // nobody moved: no new parked check
    EXPECT_EQ(work.count("parkedCollision 20001 7"), 1);
    staticAircraft.push_back(parked(9));
    staticAircraft.back().objectId = 300;
    staticAircraft.back().stand.latitude = 47.0;
    second();  // a static aircraft came into the simulator: everybody once more
    EXPECT_EQ(work.count("parkedCollision 20001 7"), 2);
    second();
    EXPECT_EQ(work.count("parkedCollision 20001 7"), 2);

    userOnGround.store(true);
    COLLISION_USER_GND.setValue(true);
    second();
    EXPECT_EQ(work.count("userCollisionGround"), 1);
    EXPECT_EQ(work.count("userCollisionAir 20001"), 4);
}

namespace {

// A seeded crowd of taxiing live aircraft among static ones around a centre.
struct CrowdCase {
    // The seed makes the crowd repeatable: the same seed gives the same positions and rolls.
    std::uint32_t seed;
    int live;
    int parked;
    double latitude;
    double longitude;
    double latitudeSpread; // degrees each way
    double longitudeSpread;
    // Least number the reference check must remove, so that aircraft really touch in the crowd.
    std::size_t fewestRemoved;
};

double wrapped(double longitude)
{
    // Folds a longitude back into range once; e.g. 180.0005 becomes −179.9995.
    return longitude > 180.0 ? longitude - 360.0 : longitude < -180.0 ? longitude + 360.0 : longitude;
}

// Places statics and live aircraft at random around the centre. One static in 20 is still
// CreateRequested. A die roll of 0 puts a live aircraft in the air; other rolls set its phase and
// the towed, take-off and pushback flags, so many are skipped by the check.
void fillCrowd(const CrowdCase& c)
{
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<double> north(-c.latitudeSpread, c.latitudeSpread);
    std::uniform_real_distribution<double> east(-c.longitudeSpread, c.longitudeSpread);
    std::uniform_real_distribution<double> halfSpanMetres(5.0, 35.0);
    std::uniform_int_distribution<int> die(0, 19);
    liveAircraft.clear();
    staticAircraft.clear();
    for (int i = 0; i < c.parked; ++i) {
        tzo::AircraftRecord s = parked(static_cast<std::uint32_t>(i + 1));
        s.objectId = static_cast<std::uint32_t>(5000 + i);
        s.stand.latitude = std::clamp(c.latitude + north(random), -90.0, 90.0);
        s.stand.longitude = wrapped(c.longitude + east(random));
        // A half span of 5 to 35 m, divided by 1852 to give nautical miles.
        s.radius = halfSpanMetres(random) / 1852.0;
        if (die(random) == 0)
            s.state = tzo::AircraftState::CreateRequested;
        staticAircraft.push_back(s);
    }
    for (int i = 0; i < c.live; ++i) {
        tzo::LiveAircraft a = live(static_cast<std::uint32_t>(20000 + i), "L" + std::to_string(i));
        a.objectId = static_cast<std::uint32_t>(100 + i);
        a.latitude = std::clamp(c.latitude + north(random), -90.0, 90.0);
        a.longitude = wrapped(c.longitude + east(random));
        a.radius = halfSpanMetres(random) / 1852.0;
        const int roll = die(random);
        a.onGround = roll != 0;
        a.movementPhase = roll % 2 == 0 ? tzo::kPhaseGround : roll == 3 ? tzo::kPhaseFlight : tzo::kPhaseToStand;
        a.towed = roll == 5;
        a.takeOffRun = roll == 7;
        a.excludedAsPushback = roll == 9;
        liveAircraft.push_back(a);
    }
}

// The check as it was: every taxiing live aircraft against every static one in order.
std::vector<std::uint32_t> removedByEveryPair()
{
    // Skips aircraft in the air, outside the two phases, excluded, or not in the simulator. Each
    // remaining one is tried against the statics in list order until the first removal.
    for (tzo::LiveAircraft& a : liveAircraft) {
        if (!a.onGround || (a.movementPhase != 2 && a.movementPhase != 5) || a.excludedAsPushback ||
            a.excludedFromParkedCheck || a.state != tzo::AircraftState::InSimulator)
            continue;
        for (tzo::AircraftRecord& s : staticAircraft)
            if (gf_avoidCollisionWithLive(a, s))
                break;
    }
    return {removalQueue.begin(), removalQueue.end()};
}

// Routes the loop's parked check to the same gf_avoidCollisionWithLive the reference uses, so both
// decide with the same rule.
struct RealParkedCheck : TickRecorder {
    bool avoidCollisionWithLive(const tzo::LiveAircraft& live, tzo::AircraftRecord& parked) override
    {
        return gf_avoidCollisionWithLive(live, parked);
    }
};

} // namespace

// For five seeded crowds, the loop's parked check must queue exactly the removals the all-pairs
// reference queues, in the same order.
TEST_F(MainLoopTest, theParkedCheckRemovesTheSameAircraftAsEveryPairInASeededCrowd)
{
    const std::vector<CrowdCase> crowds = {
        {1, 2000, 500, 47.45, 8.56, 0.012, 0.018, 100}, // a busy airport: often several in reach
        {2, 300, 120, 47.45, 8.56, 0.004, 0.006, 50},   // a packed apron
        {3, 300, 200, 89.99, 0.0, 0.003, 2.5, 50},      // near the pole the meridians meet
        {4, 200, 200, 0.0, 180.0, 0.0008, 0.0008, 50},  // across the date line
        {5, 50, 400, -33.9, 151.2, 0.3, 0.3, 0},        // spread wide: hardly anybody near
    };
    const bool logged = LOG.value();
    LOG.setValue(false);
    flightRunning.store(true);
    COLLISION_LIVE_PARKED_GND.setValue(true);
    for (const CrowdCase& c : crowds) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        fillCrowd(c);
        // Copies taken before the reference run, which may change aircraft state, so both runs
        // start alike.
        const auto liveBefore = liveAircraft;
        const auto staticBefore = staticAircraft;
        removalQueue.clear();
        const std::vector<std::uint32_t> expected = removedByEveryPair();
        EXPECT_GE(expected.size(), c.fewestRemoved) << "a crowd in which aircraft touch";

        liveAircraft = liveBefore;
        staticAircraft = staticBefore;
        removalQueue.clear();
        RealParkedCheck realWork;
        tzo::SteadyTickClock steady;
        tzo::MainLoop crowdLoop(realWork, steady);
        // One pending second, so the single round runs the parked check.
        secondTick.store(true);
        crowdLoop.round();
        EXPECT_EQ(std::vector<std::uint32_t>(removalQueue.begin(), removalQueue.end()), expected);
    }
    removalQueue.clear();
    LOG.setValue(logged);
}

// 20001 is only CreateRequested, so the first aircraft in the simulator with the blocked callsign,
// 20002, is removed. 20003 stays, and the pending flag is cleared.
TEST_F(MainLoopTest, blockedCallsignRemovesTheFirstAircraftInTheSimulator)
{
    flightRunning.store(true);
    liveAircraft = {live(20001, "SWR1"), live(20002, "SWR1"), live(20003, "SWR1")};
    liveAircraft[0].state = tzo::AircraftState::CreateRequested;
    BLOCK_CALLSIGN.setValue("SWR1");
    blockCallsignPending.store(true);
    second();
    EXPECT_EQ(work.count("remove 20002"), 1);
    EXPECT_EQ(work.count("remove 20001") + work.count("remove 20003"), 0);
    EXPECT_FALSE(blockCallsignPending.load());
}

// While controls are busy the reread waits and stays pending. Once free, it runs at second 15, not
// at 11, the first free second.
TEST_F(MainLoopTest, rereadWaitsWhileControlsAreBusy)
{
    flightRunning.store(true);
    rereadPending.store(true);
    work.busy = true;
    seconds(10);
    EXPECT_EQ(work.count("checkReservedStand"), 0);
    EXPECT_TRUE(rereadPending.load());
    work.busy = false;
    seconds(5);
    EXPECT_EQ(work.secondsOf("checkReservedStand"), std::vector<int>{15});
    EXPECT_EQ(work.count("rereadEnabled"), 1);
    EXPECT_FALSE(rereadPending.load());
}

// A matching change empties the unmatched list at the next 30-s mark and logs how many entries
// were dropped. With nothing listed, the flag is still cleared but nothing is logged.
TEST_F(MainLoopTest, matchingChangeClearsNoMatchesAtTheNextHalfMinute)
{
    flightRunning.store(true);
    matchingChanged.store(true);
    noMatches = {{"B738", 2}, {"A320", 1}};
    seconds(30);
    EXPECT_TRUE(noMatches.empty());
    EXPECT_FALSE(matchingChanged.load());
    EXPECT_EQ(work.secondsOf("logNoMatches"), std::vector<int>{30});
    EXPECT_NE(readFile("Log.txt").find("2 No-matches cleared because of matching parameter change"),
              std::string::npos);

    matchingChanged.store(true);
    seconds(30);
    EXPECT_FALSE(matchingChanged.load()) << "cleared without a log line when there is nothing";
    EXPECT_EQ(work.count("logNoMatches"), 1);
}

// Window requests need no pending second or running flight. Each is served by the next round and
// then cleared.
TEST_F(MainLoopTest, windowRequestsAreServedByTheNextTick)
{
    navLightsPending.store(true);
    limitLiveCountPending.store(true);
    updateRangePending.store(true);
    loop.round();
    EXPECT_EQ(work.count("navLights"), 1);
    EXPECT_EQ(work.count("limitLiveCount"), 1);
    EXPECT_EQ(work.count("updateRange"), 1);
    loop.round();
    EXPECT_EQ(work.count("navLights"), 1);
}

namespace {

// A clock that moves only when the loop sleeps or a tick says it took time.
struct DrivenClock : tzo::TickClock {
    Clock::time_point current{};
    std::vector<long> sleptUntilMs;

    Clock::time_point now() override { return current; }
    void sleepUntil(Clock::time_point deadline) override
    {
        sleptUntilMs.push_back(
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - start()).count()));
        current = deadline;
    }
    static Clock::time_point start() { return Clock::time_point{}; }
};

// Uses the per-tick processSimNotifications call to count ticks. On chosen ticks it adds 25 ms,
// sets a pending second, throws, or asks run() to stop.
struct SlowTickWork : TickRecorder {
    DrivenClock* clock = nullptr;
    std::stop_source* stop = nullptr;
    int ticks = 0;
    int ticksToRun = 6;
    int slowTick = 2;
    int secondDuringTick = 0;
    int throwingTick = 0;

    void processSimNotifications() override
    {
        ++ticks;
        if (ticks == slowTick)
            clock->current += std::chrono::milliseconds(25);
        if (ticks == secondDuringTick)
            secondTick.store(true);
        if (ticks == throwingTick)
            throw tzo::UserErrorException(99, "broken tick");
        if (ticks == ticksToRun)
            stop->request_stop();
    }
};

} // namespace

TEST_F(MainLoopTest, ticksKeepAFixedGridAndCatchUpAfterASlowTick)
{
    DrivenClock driven;
    std::stop_source stop;
    SlowTickWork slow;
    slow.clock = &driven;
    slow.stop = &stop;
    tzo::MainLoop driver(slow, driven);
    driver.run(stop.get_token());
    // Tick 2 took 25 ms: no sleep after it or after tick 3 (still behind), then
    // the grid of 10 ms goes on where it was.
    EXPECT_EQ(driven.sleptUntilMs, (std::vector<long>{10, 40, 50, 60}));
    // run() returns with no thread left counted.
    EXPECT_EQ(runningThreads.load(), 0);
}

TEST_F(MainLoopTest, pendingSecondRestartsTheGridFromNow)
{
    DrivenClock driven;
    std::stop_source stop;
    SlowTickWork slow;
    slow.clock = &driven;
    slow.stop = &stop;
    slow.slowTick = 2;
    slow.ticksToRun = 4;
    slow.secondDuringTick = 2;
    driven.current += std::chrono::milliseconds(3);  // the grid starts off the round numbers
    tzo::MainLoop driver(slow, driven);
    driver.run(stop.get_token());
    // Tick 2 took 25 ms and a second arrived meanwhile: the next deadline is
    // now + 10 ms (48), not the old grid's 33, and the new grid holds after.
    EXPECT_EQ(driven.sleptUntilMs, (std::vector<long>{13, 48, 58}));
}

// The thrown UserErrorException reaches the logException hook with the name mainLoop, and run()
// keeps ticking to the eighth tick.
TEST_F(MainLoopTest, exceptionInATickIsReportedAndTheLoopGoesOn)
{
    std::vector<std::string> reported;
    // Static because the hook lambda captures nothing but must reach this test's vector.
    static std::vector<std::string>* sink = nullptr;
    sink = &reported;
    AppHooks hooks;
    hooks.logException = [](std::string_view name) {
        try {
            // Rethrows the exception being handled, so the hook can read its what().
            throw;
        } catch (const std::exception& e) {
            sink->push_back(std::string(name) + ": " + e.what());
        }
    };
    gf_installAppHooks(hooks);

    DrivenClock driven;
    std::stop_source stop;
    SlowTickWork slow;
    slow.clock = &driven;
    slow.stop = &stop;
    slow.slowTick = 0;
    slow.throwingTick = 3;
    slow.ticksToRun = 8;
    tzo::MainLoop driver(slow, driven);
    driver.run(stop.get_token());
    gf_installAppHooks(AppHooks{});

    EXPECT_EQ(slow.ticks, 8) << "the loop went on after the failing tick";
    ASSERT_EQ(reported.size(), 1U);
    EXPECT_EQ(reported[0], "mainLoop: broken tick");
}

// A flush removes all static aircraft once and sets INITIAL_LOAD_ONLY only in memory, as the
// missing parameters file shows.
TEST_F(MainLoopTest, flushStaticRemovesParkedAircraftAndHoldsBackTheNextLoad)
{
    flightRunning.store(true);
    flushStaticPending.store(true);
    second();
    EXPECT_EQ(work.count("removeAllStatic"), 1);
    EXPECT_FALSE(flushStaticPending.load());
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value());
    EXPECT_FALSE(std::filesystem::exists(g_parametersPath)) << "not written to the settings file";
    // The setting is process-wide, so it is restored for later tests.
    INITIAL_LOAD_ONLY.setValue(false);
}

// With the reader error set, nothing happens for 29 seconds. At the 30th the error line is shown,
// then an exit is requested with 0 seconds.
TEST_F(MainLoopTest, readerErrorShowsTheErrorLineAndRequestsAnExit)
{
    static std::vector<std::string> events;
    events.clear();
    AppHooks hooks;
    hooks.showError = [](std::string_view text) { events.emplace_back(text); };
    hooks.requestExit = [](ExitReason reason, int seconds) {
        events.push_back(fmt::format("exit {} {}", static_cast<int>(reason), seconds));
    };
    gf_installAppHooks(hooks);
    flightRunning.store(true);
    rtError.store(true);
    seconds(29);
    EXPECT_TRUE(events.empty());
    second();
    gf_installAppHooks(AppHooks{});
    EXPECT_EQ(events, (std::vector<std::string>{"1001: a RealTraffic reader stopped: Log.txt says why", "exit 5 0"}));
}

// gf_startMainLoop runs the loop in one counted thread. A second call ends the first before
// starting its own, and gf_requestMainLoopStop ends it.
TEST_F(MainLoopTest, programMainLoopRunsAsOneThreadUntilAskedToStop)
{
    tzo::gf_startMainLoop();
    ASSERT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 1; }));
    ASSERT_TRUE(testsupport::waitFor([] { return readFile("Log.txt").find("Flight not running") != std::string::npos; }));

    // A second start replaces the first: never two main loops side by side.
    tzo::gf_startMainLoop();
    EXPECT_LE(runningThreads.load(), 1) << "the first has ended before the second starts";
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 1; }));

    tzo::gf_requestMainLoopStop();
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
}

TEST_F(MainLoopTest, noMainLoopStartsOnceAnExitHasClaimedTheStop)
{
    // The exit has claimed `exiting` and asked for the stops; a start of
    // operations that comes late must not leave a loop the exit never stopped.
    exiting.store(true);
    tzo::gf_requestMainLoopStop();
    tzo::gf_startMainLoop();
    // Waits up to 300 ms for any thread to appear; none should.
    const bool started = testsupport::waitFor([] { return runningThreads.load() > 0; }, std::chrono::milliseconds(300));

    // Stops anything that did start and clears exiting, so later tests can begin exits.
    tzo::gf_requestMainLoopStop();
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
    exiting.store(false);
    EXPECT_FALSE(started) << "a main loop ran after the exit's stop request";
}
