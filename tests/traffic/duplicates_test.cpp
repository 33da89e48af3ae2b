// Which version of an aircraft goes: static duplicates of a live aircraft,
// the contest for a stand, blocked records, the flush, the reserved stand and
// the stand freed at the end of a removal.

#include "static_fixture.hpp"
#include "traffic/duplicates.hpp"
#include "traffic/live_steps.hpp"
#include "traffic/new_aircraft.hpp"
#include "traffic/sim_events.hpp"

using namespace traffictest;
using tzo::AircraftState;

namespace {

// Read by the captureless lambda each test installs as the reserved-stand source. The destructor
// clears it and unhooks the source so no later test sees a reservation.
std::string g_reserved;

struct Duplicates : StaticTest {
    Duplicates()
    {
        // The stands lie 100 apart with 20 each. 20 + 20 = 40 is far under 1.1 x 100 = 110, so, by
        // the spacing rule the collision tests show, neither stand's aircraft bears on the other.
        stands.stand("A1", 0, 0, 20);
        stands.stand("A2", 0, 100, 20);
        stands.install();
    }
    ~Duplicates() override
    {
        gf_setReservedStandSource(nullptr);
        g_reserved.clear();
    }
    bool duplicates(const tzo::LiveAircraft& live, const tzo::AircraftRecord& parked)
    {
        // The stem is the callsign minus its last character, e.g. KLM1235 gives KLM123. The live
        // aircraft's onGround goes along unchanged.
        const std::string stem = live.callsign.substr(0, live.callsign.size() - 1);
        return gf_removeStaticDuplicate(live, stem, live.onGround, parked);
    }
};

} // namespace

TEST_F(Duplicates, aStaticAircraftGoesForItsHexidRegistrationOrCallsignCouple)
{
    LOG.setValue(true);
    tzo::AircraftRecord& s = parkStatic(1, "KLM1234");
    s.secondCallsign = "KLM1235";
    s.registration = "PH-BXA";
    // A copy fixes the record every case is judged against. The variants further down are derived
    // from it.
    const tzo::AircraftRecord parked = s;
    const struct {
        const char* callsign;
        const char* second;
        const char* registration;
        bool duplicate;
    } cases[] = {
        {"KLM1235", "", "", true},  // the couple's second flight lands
        {"KLM1234_", "", "", true}, // a ghost of the first
        {"KLM1234", "", "", true},
        {"AFR12", "KLM1235", "", true},
        {"AFR12", "", "PH-BXA", true},
        {"AFR12", "", "", false}, // empty registrations never match
        {"KLM123", "", "", false},
        {"KLM12345", "", "", false},
    };
    // The cases show a match needs the whole callsign, the coupled second callsign, a ghost
    // underscore, or a shared non-empty registration. KLM123 and KLM12345, one character off
    // either way, do not match.
    for (const auto& c : cases) {
        tzo::LiveAircraft live = parkLive(0, c.callsign);
        // parkLive builds a fully filled record; popping it leaves the live list as it was, so
        // only the copy takes part.
        liveAircraft.pop_back();
        live.secondCallsign = c.second;
        live.registration = c.registration;
        EXPECT_EQ(duplicates(live, parked), c.duplicate) << c.callsign;
    }
    EXPECT_NE(log().find("has coupled callsign"), std::string::npos);
    EXPECT_NE(log().find("has same callsign"), std::string::npos);

    tzo::AircraftRecord noRegistration = parked;
    noRegistration.registration.clear();
    tzo::LiveAircraft live = parkLive(0, "AFR12");
    EXPECT_FALSE(duplicates(live, noRegistration));
    tzo::AircraftRecord notYet = parked;
    // A static record whose creation is still requested is not a duplicate even under the live
    // aircraft's exact callsign.
    notYet.state = AircraftState::CreateRequested;
    live.callsign = "KLM1234";
    EXPECT_FALSE(duplicates(live, notYet));
    tzo::AircraftRecord byHexid = parked;
    byHexid.firstCallsign = byHexid.secondCallsign = byHexid.registration = "";
    byHexid.planFlag = true;
    // With every name cleared, only the plan flag and a hexid check equal to the live record's id
    // can make the match.
    byHexid.hexidCheck = live.recordId;
    EXPECT_TRUE(duplicates(live, byHexid));
}

TEST_F(Duplicates, theContestForAStandFollowsTheGhostRules)
{
    const struct {
        const char* parked;
        const char* newcomer;
        bool approach;
        bool parkedRemoved;
        bool available;
    } cases[] = {
        {"DLH4AB", "DLH4AB", false, true, true},   // same callsign
        {"DLH4AB", "DLH4AB_", false, false, false}, // the newcomer is a ghost
        {"DLH4AB_", "DLH4AB", false, true, true},   // the parked one is a ghost
        {"BAW12", "BAW123", true, false, false},    // no ghost: the approach flag decides
        {"BAW12", "BAW123", false, true, true},
        {"AFR99_", "BAW12", true, true, true},
        {"AFR99", "BAW12_", false, false, false},
        {"AFR99", "BAW12", true, false, false},
        {"AFR99", "BAW12", false, true, true},
    };
    for (const auto& c : cases) {
        liveAircraft.clear();
        tzo::LiveAircraft& p = parkLive(1, c.parked);
        p.standApproach = c.approach;
        // Reset to true before each call, so each row reads only that call's verdict.
        bool available = true;
        // The call answers true whenever the parked aircraft stands on the contested stand. The
        // table shows a ghost, marked by a trailing underscore, always loses. Without a ghost,
        // equal callsigns remove the parked one, and different ones follow standApproach: true
        // keeps the parked aircraft and makes the stand unavailable.
        EXPECT_TRUE(lf_callsignContest(*gf_standById(1), c.newcomer, available, p));
        EXPECT_EQ(p.state == AircraftState::BeingRemoved, c.parkedRemoved) << c.parked << " " << c.newcomer;
        EXPECT_EQ(available, c.available) << c.parked << " " << c.newcomer;
    }
    tzo::LiveAircraft& elsewhere = parkLive(2, "AFR1");
    bool available = true;
    // An aircraft on another stand is no party to the contest, so the call answers false.
    EXPECT_FALSE(lf_callsignContest(*gf_standById(1), "AFR1", available, elsewhere));
}

TEST_F(Duplicates, blockedRecordsAreErasedWhileNewAndRemovedInTheSimulator)
{
    parkLive(0, "BLK1");
    parkLive(0, "BLK2");
    liveAircraft[0].state = AircraftState::New;
    // A new record with no simulator object is only flagged for erasing. BLK2, left in the
    // simulator, must be removed there instead.
    liveAircraft[0].objectId = 0;
    for (tzo::LiveAircraft& a : liveAircraft)
        lf_removeBlocked(a.recordId, a);
    EXPECT_TRUE(liveAircraft[0].erase);
    EXPECT_EQ(liveAircraft[1].state, AircraftState::BeingRemoved);
    EXPECT_NE(log().find("will be removed from buffer while blocked"), std::string::npos);
    EXPECT_NE(log().find("removed from simulator immediately while blocked"), std::string::npos);
}

TEST_F(Duplicates, theFlushRemovesQueuesWithdrawsAndMarksCreationsInFlight)
{
    // Indices 0 to 5 are referred to below. Records 1 and 5 have queued requests; records 2 and 4
    // count as already handed to the simulator because nothing is queued for them.
    parkStatic(1, "KLM1");                                      // in the simulator
    parkStatic(2, "KLM2", AircraftState::CreateRequested);      // still queued
    parkStatic(2, "KLM3", AircraftState::CreateRequested);      // handed to the simulator
    parkStatic(1, "KLM4", AircraftState::BeingRemoved);
    tzo::CreateRequest queued;
    queued.callsign = "KLM2*";
    queued.recordId = staticAircraft[1].recordId;
    staticCreateQueue.push_back(queued);
    // Two of one callsign, the first handed to the simulator, the second
    // still queued: withdrawing the second does not leave the first in place.
    parkStatic(1, "KLM5", AircraftState::CreateRequested);
    parkStatic(2, "KLM5", AircraftState::CreateRequested);
    queued.callsign = "KLM5*";
    queued.recordId = staticAircraft[5].recordId;
    staticCreateQueue.push_back(queued);

    gf_removeAllStatic();
    // Six records less the two whose queued requests were withdrawn leaves four. KLM5 on stand 1
    // survives, marked to make place once its object appears.
    ASSERT_EQ(staticAircraft.size(), 4u);
    const auto fifth = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                    [](const auto& a) { return a.callsign == "KLM5*"; });
    ASSERT_NE(fifth, staticAircraft.end());
    EXPECT_EQ(fifth->standId, 1u);
    EXPECT_TRUE(fifth->makesPlace);
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_EQ(staticAircraft[0].state, AircraftState::BeingRemoved);
    // One removal is queued, matching KLM1, the one record fully in the simulator; KLM4 was
    // already leaving.
    EXPECT_EQ(removalQueue.size(), 1u);
    const auto third = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                    [](const auto& a) { return a.callsign == "KLM3*"; });
    ASSERT_NE(third, staticAircraft.end());
    EXPECT_TRUE(third->makesPlace);
}

TEST_F(Duplicates, theReservedStandLosesOneAircraftPerCall)
{
    gf_setReservedStandSource([] { return g_reserved; });
    g_reserved = "A1";
    parkStatic(1, "KLM1");
    parkLive(1, "SWR1");
    // Each call takes one aircraft off the reserved stand, the static one first. A reserved name
    // that matches no stand leaves the live aircraft elsewhere alone.
    gf_clearReservedStand();
    EXPECT_EQ(staticAircraft[0].state, AircraftState::BeingRemoved);
    EXPECT_EQ(liveAircraft[0].state, AircraftState::InSimulator);
    gf_clearReservedStand();
    EXPECT_EQ(liveAircraft[0].state, AircraftState::BeingRemoved);
    g_reserved = "NOSUCH";
    parkLive(2, "SWR2");
    gf_clearReservedStand();
    EXPECT_EQ(liveAircraft[1].state, AircraftState::InSimulator);
}

TEST_F(Duplicates, aRemovedObjectFreesItsStand)
{
    tzo::LiveAircraft& live = parkLive(1, "SWR1");
    const std::uint32_t objectId = live.objectId;
    // Set by hand so that clearing it is observable.
    gf_standById(1)->occupied = true;
    lf_onAiObjectRemoved(objectId);
    EXPECT_TRUE(liveAircraft.empty());
    EXPECT_FALSE(gf_standById(1)->occupied);

    // A static aircraft that made place for a live one leaves the stand to it.
    const std::uint32_t staticObject = parkStatic(2, "KLM2").objectId;
    staticAircraft[0].state = AircraftState::BeingRemoved;
    parkLive(2, "SWR2");
    gf_standById(2)->occupied = true;
    lf_onAiObjectRemoved(staticObject);
    EXPECT_TRUE(staticAircraft.empty());
    // The stand stays occupied because the live SWR2 still holds it after the static object it
    // replaced is gone.
    EXPECT_TRUE(gf_standById(2)->occupied);
}
