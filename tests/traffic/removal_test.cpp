// Removing aircraft: against the simulator stand-in one object leaves per
// 100 ms and the record with the removal notice, while the stand is free at
// once; records that never reached the simulator leave nothing behind. Then
// the live limit, static twins and the report of unmatched aircraft.

#include "airports/stand_builder.hpp"
#include "replay_fixture.hpp"
#include "traffic/removal.hpp"

#include <fmt/format.h>

using namespace traffictest;
using testsupport::waitFor;
using tzo::AircraftState;
using tzo::LiveAircraft;

namespace {

// A live aircraft in the simulator with that object, d nm north of 47 N 8 E.
LiveAircraft& liveAt(std::uint32_t hexid, double northNm, std::uint32_t objectId)
{
    // Latitude is 47 N plus northNm / 60 because one nautical mile is one minute of latitude, so
    // northNm 3 gives 47.05; the same value is written into the record's latitude below.
    LiveAircraft& a = liveAircraft.emplace_back(report(hexid, 100.0, 47.0 + northNm / 60.0),
                                                gf_makeAircraftRecord(report(hexid, 100.0)), 100.0);
    a.recordId = hexid;
    a.latitude = 47.0 + northNm / 60.0;
    a.longitude = 8.0;
    a.objectId = objectId;
    // An object id of 0 marks a record that never reached the simulator, so it starts as New; any
    // other id makes it an aircraft already InSimulator.
    a.state = objectId != 0 ? AircraftState::InSimulator : AircraftState::New;
    a.onGround = true;
    return a;
}

class RemovalInSimulator : public TrafficInSimulator {
protected:
    void SetUp() override
    {
        TrafficInSimulator::SetUp();
        startQuietStub();
        startAndRegister();
        standtest::StandBuilder().stand("A1").occupied().stand("A2").install();
    }

    std::vector<std::uint32_t> createObjects(int count)
    {
        for (int i = 0; i < count; ++i) {
            tzo::CreateRequest r;
            r.position = {47.0, 8.0, 1500.0, 0.0, 0.0, 0.0, 1, 0};
            r.callsign = fmt::format("SWR{}", i);
            r.liveryTitle = "Swiss A320";
            r.recordId = 0x400000u + static_cast<std::uint32_t>(i);
            gf_queueCreateAircraft(r);
        }
        frameAndSettle();
        // A failed wait is not fatal here, so fewer ids can come back; callers check the size
        // before indexing.
        EXPECT_TRUE(waitFor([&] { return m_stub->aiObjects().size() == static_cast<std::size_t>(count); }));
        std::vector<std::uint32_t> ids;
        for (const auto& o : m_stub->aiObjects())
            ids.push_back(o.id);
        return ids;
    }
    std::size_t removals() { return m_stub->packetsNamed("AIRemoveObject").size(); }
    void tick()
    {
        gf_liveTraffic();
        frameAndSettle();
    }
};

TEST_F(RemovalInSimulator, objectsLeaveOnePerHundredMillisecondsAndTheRecordWithTheNotice)
{
    const auto ids = createObjects(3);
    ASSERT_EQ(ids.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        liveAt(0x400001 + i, i, ids[i]);
    // Stand id 1 is A1, which SetUp installed as occupied, so the check below shows that removal
    // freed it at once.
    liveAircraft[0].standId = 1;
    for (LiveAircraft& a : liveAircraft)
        gf_removeAircraft(a);
    EXPECT_FALSE(parkPositions[0].occupied) << "freed before the simulator acted";
    for (const LiveAircraft& a : liveAircraft)
        EXPECT_EQ(a.state, AircraftState::BeingRemoved);

    // seen[k] holds the count after tick k + 1, so seen[9] is the count after tick 10, the first
    // removal slot.
    liveTickCounter.store(1);
    std::vector<std::size_t> seen;
    for (int t = 1; t <= 30; ++t) {
        tick();
        seen.push_back(removals());
    }
    // Slots at ticks 10, 20 and 30.
    EXPECT_EQ(seen[8], 0u);
    EXPECT_EQ(seen[9], 1u);
    EXPECT_EQ(seen[18], 1u);
    EXPECT_EQ(seen[19], 2u);
    EXPECT_EQ(seen[29], 3u);
    for (int t = 0; t < 20 && !liveAircraft.empty(); ++t)
        tick();
    EXPECT_TRUE(liveAircraft.empty()) << "erased with the removal notices";
    EXPECT_TRUE(m_stub->aiObjects().empty());
}

TEST_F(RemovalInSimulator, recordsThatNeverReachedTheSimulatorLeaveNothingStuck)
{
    const auto ids = createObjects(1);
    ASSERT_EQ(ids.size(), 1u);
    // Three records without an object: a New one on stand 2, one whose creation is still queued in
    // idsToCreate, and one whose creation request was already sent.
    LiveAircraft& fresh = liveAt(0x400001, 1, 0);
    fresh.standId = 2;
    // A2 was installed free; marking it occupied makes the release by removal visible.
    parkPositions[1].occupied = true;
    LiveAircraft& queued = liveAt(0x400002, 2, 0);
    queued.state = AircraftState::CreateRequested;
    idsToCreate.push_back(queued.recordId);
    LiveAircraft& sent = liveAt(0x400003, 3, 0);
    sent.state = AircraftState::CreateRequested;
    for (LiveAircraft& a : liveAircraft)
        gf_removeAircraft(a);
    EXPECT_FALSE(parkPositions[1].occupied);
    EXPECT_TRUE(idsToCreate.empty());
    EXPECT_TRUE(removalQueue.empty()) << "nothing aimed at object 0";
    EXPECT_NE(log().find("removing act SWR307"), std::string::npos);

    liveTickCounter.store(1);
    tick();
    // The new and queued records go on the first tick; the sent one must stay until its object
    // turns up.
    ASSERT_EQ(liveAircraft.size(), 1u) << "the new and the queued one are erased";
    EXPECT_EQ(liveAircraft[0].recordId, 0x400003u);
    // The sent one's object shows up: it is removed instead of set up.
    tzo::gf_pushSimNotification({ids[0], 0x400003, 0, tzo::NOTIFY_LIVE_CREATED, 0.0, 0.0});
    for (int t = 0; t < 40 && !liveAircraft.empty(); ++t)
        tick();
    EXPECT_TRUE(liveAircraft.empty());
    const auto packets = m_stub->packetsNamed("AIRemoveObject");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].u32("objectId"), ids[0]);
}

TEST_F(RemovalInSimulator, aStaticThatMadePlaceLeavesTheLiveAircraftsStandOccupied)
{
    // The live aircraft is parked on stand 1 with object 200, and the static record shares that
    // stand with object 201.
    LiveAircraft& parked = liveAt(0x400001, 0, 200);
    parked.standId = 1;
    parked.movementPhase = tzo::kPhaseParked;
    tzo::AircraftRecord& old = staticAircraft.emplace_back();
    old.callsign = "SWR9*";
    old.recordId = 12;
    old.objectId = 201;
    old.standId = 1;
    old.state = AircraftState::InSimulator;
    gf_removeAircraft(old);
    EXPECT_TRUE(parkPositions[0].occupied);
    // Only the static's object is queued for removal; the stand stays occupied for the live
    // aircraft parked there.
    EXPECT_EQ(removalQueue, std::deque<std::uint32_t>{201});
}

// With the user at 47 N 8 E, liveAt's northNm is also each aircraft's distance from the user.
struct LiveLimits : TrafficTest {
    LiveLimits()
    {
        userAircraft.latitude = 47.0;
        userAircraft.longitude = 8.0;
    }
    // Tests below change MAX_LIVE, so the destructor puts back its default for the next test.
    ~LiveLimits() override { MAX_LIVE.setValue(MAX_LIVE.defaultValue()); }
    // Record ids of every live aircraft that the call under test put into BeingRemoved.
    static std::vector<std::uint32_t> removed()
    {
        std::vector<std::uint32_t> ids;
        for (const LiveAircraft& a : liveAircraft)
            if (a.state == AircraftState::BeingRemoved)
                ids.push_back(a.recordId);
        return ids;
    }
};

TEST_F(LiveLimits, theDefaultLimitRemovesNothing)
{
    for (std::uint32_t i = 0; i < 5; ++i)
        liveAt(0x400001 + i, i + 1.0, 100 + i);
    gf_limitLiveCount();
    EXPECT_TRUE(removed().empty());
}

TEST_F(LiveLimits, fiftyOfFiftyThreeRemovesTheThreeFarthest)
{
    MAX_LIVE.setValue(50);
    for (std::uint32_t i = 0; i < 53; ++i)
        liveAt(0x400001 + i, (i * 7 % 53) + 1.0, 100 + i); // shuffled distances 1..53 nm
    gf_limitLiveCount();
    std::vector<double> distances;
    for (const LiveAircraft& a : liveAircraft)
        if (a.state == AircraftState::BeingRemoved)
            distances.push_back(std::round((a.latitude - 47.0) * 60.0));
    std::sort(distances.begin(), distances.end());
    EXPECT_EQ(distances, (std::vector<double>{51.0, 52.0, 53.0}));
}

TEST_F(LiveLimits, lessThanATenthOfAMileFartherIsNoNewCandidate)
{
    // The two aircraft are 20.00 and 20.05 nm away, only 0.05 nm apart.
    liveAt(0x400001, 20.00, 100);
    liveAt(0x400002, 20.05, 101);
    // Starting from -1.0, the aircraft at 20.00 nm is the one marked, and false is returned; the
    // one 0.05 nm farther does not replace it.
    EXPECT_FALSE(gf_farthestTest(-1.0));
    EXPECT_EQ(removed(), std::vector<std::uint32_t>{0x400001});
    EXPECT_TRUE(gf_farthestTest(20.05)) << "nothing beyond it";
}

TEST_F(LiveLimits, staticTwinsGoOnePerGroundedLiveAircraft)
{
    liveAt(0x400001, 1, 100).callsign = "SWR1";
    LiveAircraft& byRegistration = liveAt(0x400002, 2, 101);
    byRegistration.callsign = "EDW2";
    byRegistration.registration = "HB-JXA";
    LiveAircraft& flying = liveAt(0x400003, 3, 102);
    flying.callsign = "SWR3";
    flying.onGround = false;
    LiveAircraft& creating = liveAt(0x400004, 4, 103);
    creating.callsign = "SWR4";
    creating.state = AircraftState::CreateRequested;
    struct Twin {
        const char* callsign;
        const char* registration;
        AircraftState state;
        bool goes;
    };
    // Per row: a twin still CreateRequested stays; only one SWR1* goes for the one live SWR1;
    // XYZ1* goes by registration HB-JXA; the twins of the flying SWR3 and the still-creating SWR4
    // stay.
    const std::vector<Twin> twins = {
        {"SWR1*", "", AircraftState::CreateRequested, false}, {"SWR1*", "", AircraftState::InSimulator, true},
        {"SWR1*", "", AircraftState::InSimulator, false},     {"XYZ1*", "HB-JXA", AircraftState::InSimulator, true},
        {"SWR3*", "", AircraftState::InSimulator, false},     {"SWR4*", "", AircraftState::InSimulator, false},
    };
    for (std::size_t i = 0; i < twins.size(); ++i) {
        tzo::AircraftRecord& s = staticAircraft.emplace_back();
        s.callsign = twins[i].callsign;
        s.registration = twins[i].registration;
        s.state = twins[i].state;
        // Distinct object ids 300 + i keep each twin apart from the live objects 100..103.
        s.objectId = 300 + static_cast<std::uint32_t>(i);
    }
    gf_removeStaticTwins();
    for (std::size_t i = 0; i < twins.size(); ++i)
        EXPECT_EQ(staticAircraft[i].state == AircraftState::BeingRemoved, twins[i].goes) << i;
}

TEST_F(LiveLimits, unmatchedAircraftAreLoggedInOrderAndNothingWhenThereAreNone)
{
    // With noMatches empty, no "No match" header is logged.
    gf_logNoMatches();
    EXPECT_EQ(log().find("No match"), std::string::npos);
    noMatches["SWR B744"] = 2;
    noMatches["AUA A320 OE-LBA"] = 1;
    gf_logNoMatches();
    // The expected text lists the names sorted, one per line, without their counts, and ends with
    // a blank line.
    EXPECT_NE(log().find("\nNo match found for: \nAUA A320 OE-LBA\nSWR B744\n\n"), std::string::npos) << log();
}

} // namespace
