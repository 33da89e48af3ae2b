// Driven ticks against the simulator and RealTraffic stand-ins: the pace of
// removals and creations, the periodic requests, the user's position sent
// to RealTraffic and the traffic that then arrives; a new aircraft's data
// request that a simulator which stopped reading has no room for.

#include "realtraffic/link_state.hpp"
#include "realtraffic/reader_fixture.hpp"
#include "realtraffic/rt_messages.hpp"
#include "realtraffic/rt_server.hpp"
#include "rtstub/rtstub.hpp"
#include "rtstub/tcp_link.hpp"
#include "replay_fixture.hpp"
#include "foundation/paths.hpp"
#include "traffic/flight_plans.hpp"
#include "traffic/sim_events.hpp"

#include <numbers>

using namespace traffictest;
using testsupport::waitFor;

namespace {

tzo::CreateRequest createRequest(std::uint32_t recordId, std::string callsign)
{
    tzo::CreateRequest r;
    r.position = {47.46, 8.55, 1416.0, 0.0, 0.0, 0.0, 1, 0};
    r.callsign = std::move(callsign);
    r.liveryTitle = "Airbus A320 Stand-in";
    r.recordId = recordId;
    return r;
}

int g_planSteps = 0;

} // namespace

class LiveTrafficWithStandIns : public TrafficInSimulator {
protected:
    void SetUp() override
    {
        TrafficInSimulator::SetUp();
        g_planSteps = 0;
        tzo::gf_liveStepHooks().realiseParkingPlan = [] {
            ++g_planSteps;
            staticParkingPlan.pop_back();
        };
        startQuietStub();
        startAndRegister();
        requestUserStateAndWait();
    }
    // Packets of that name (and request id, when given) recorded so far.
    std::size_t count(std::string_view name, std::uint32_t requestId = 0)
    {
        std::size_t n = 0;
        for (const auto& p : m_stub->packetsNamed(name))
            n += requestId == 0 || p.u32("requestId") == requestId;
        return n;
    }

    static void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            gf_liveTraffic();
    }
};

TEST_F(LiveTrafficWithStandIns, oneRemovalPerTenTicksAndLiveCreationsBeforeStaticOnes)
{
    removalQueue = {201, 202, 203};
    liveCreateQueue = {createRequest(0x400001, "SWR1"), createRequest(0x400002, "SWR2")};
    staticCreateQueue = {createRequest(17, "EDW5*")};
    staticParkingPlan.resize(3);
    liveTickCounter.store(1);

    // Per tick: "r" a removal, a record id a creation, "p" a plan step.
    std::vector<std::string> released;
    for (int i = 0; i < 150; ++i) {
        const std::uint32_t tick = liveTickCounter.load();
        const std::size_t removals = removeQueue.size();
        const std::size_t creations = createQueue.size();
        const int plan = g_planSteps;
        gf_liveTraffic();
        if (removeQueue.size() > removals)
            released.push_back(fmt::format("{} r", tick));
        if (createQueue.size() > creations)
            released.push_back(fmt::format("{} {}", tick, createQueue.back().recordId));
        if (g_planSteps > plan)
            released.push_back(fmt::format("{} p", tick));
    }
    EXPECT_EQ(released, (std::vector<std::string>{"10 r", "20 r", "30 r", "50 4194305", "100 4194306", "150 17",
                                                  "150 p"}));
    frameAndSettle();
    EXPECT_EQ(count("AIRemoveObject"), 3u);
    EXPECT_EQ(count("AICreateNonATCAircraft"), 3u);
}

TEST_F(LiveTrafficWithStandIns, aircraftAroundTheUserAreAskedForEverySecondAndFiveTimesAsOftenWhileOneLands)
{
    liveTickCounter.store(1);
    // Landing, request error, then the requests of 100 ticks: around the user, user state.
    for (const auto& [landing, error, around, user] :
         {std::tuple{false, false, 1u, 1u}, {true, false, 5u, 1u}, {false, true, 0u, 0u}}) {
        // A flaring aircraft between two objects: not moved, but it flares.
        liveAircraft.clear();
        if (landing) {
            tzo::LiveAircraft& a = liveAircraft.emplace_back();
            a.state = tzo::AircraftState::LiveryChange;
            a.landing = true;
            a.flareStage = 1;
        }
        simErrorFlag.store(error);
        const std::size_t aroundBefore = count("RequestDataOnSimObjectType", tzo::REQUEST_IN_RANGE);
        const std::size_t userBefore = count("RequestDataOnSimObject", tzo::REQUEST_USER_STATE);
        ticks(100);
        settle();
        EXPECT_EQ(count("RequestDataOnSimObjectType", tzo::REQUEST_IN_RANGE) - aroundBefore, around);
        EXPECT_EQ(count("RequestDataOnSimObject", tzo::REQUEST_USER_STATE) - userBefore, user);
    }
}

TEST_F(LiveTrafficWithStandIns, theUsersPositionGoesToRealTrafficAndTrafficAroundItArrives)
{
    exiting = false;
    rtOnThisPc = true;
    tzo::createServer("0");
    rtstub::TcpOptions options;
    options.port = tzo::serverPort();
    rtstub::TcpLink link(options);
    link.start();
    gf_connectRealTraffic();
    ASSERT_TRUE(realTrafficConnected.load());

    m_stub->setUserVar("Plane Latitude", rtstub::kZurichLatitude);
    m_stub->setUserVar("Plane Longitude", rtstub::kZurichLongitude);
    m_stub->setUserVar("Plane Altitude", rtstub::kZurichElevationFt);
    requestUserStateAndWait();

    // The first second takes the simulator's answer; nothing is sent from
    // a user aircraft not yet known.
    liveTickCounter.store(100);
    ticks(1);
    EXPECT_NEAR(userAircraft.latitude, rtstub::kZurichLatitude, 1e-9);
    ticks(100);
    ASSERT_TRUE(waitFor([&] { return link.positions().size() == 1; }));
    EXPECT_NEAR(link.positions()[0].latitude * 180.0 / std::numbers::pi, rtstub::kZurichLatitude, 1e-4);

    // What the main loop does every 5 s, then traffic near and far.
    trafficReader.setUserPosition(userAircraft.latitude, userAircraft.longitude);
    gf_storeRange(40.0);
    gf_setFlightRunning(true);
    testsupport::RunningReader reader(trafficReader, true);
    ASSERT_TRUE(reader.started);
    rtstub::RtStub rt(reader.port(), 0);
    rt.sendTrafficLine(rtstub::TrafficLine::airborne().set(rtstub::kHexid, "4508001").set(rtstub::kLatitude, "40.0"));
    rt.sendTrafficLine(rtstub::TrafficLine::airborne());
    ASSERT_TRUE(waitFor([] { return trafficQueue.size() == 1; }));
    ticks(1);
    ASSERT_EQ(liveAircraft.size(), 1u);
    EXPECT_EQ(liveAircraft[0].callsign, "SWR17K");

    reader.stop();
    link.stop();
    tzo::closeServer();
}

// Nothing reached the simulator, which is only slow: no simulator error is
// counted towards a restart, the refusal names the aircraft, and the
// centre-of-gravity request and the flight plan go once the simulator reads
// again, so that the aircraft stands on its wheels and shows its route.
TEST_F(LiveTrafficWithStandIns, aCentreOfGravityRequestAndAFlightPlanTheSimulatorHasNoRoomForGoLater)
{
    const std::filesystem::path savedDataFolder = g_dataFolder;
    g_dataFolder = dir() / "data";
    ASSERT_TRUE(gf_createFlightPlanFolder());
    const std::uint32_t other = m_stub->addOwnTrafficObject(47.5, 8.5, 3000.0);
    const std::uint32_t object = m_stub->addOwnTrafficObject(47.46, 8.55, 1416.0);
    ASSERT_TRUE(m_stub->setObjectVar(object, "STATIC CG TO GROUND", 4.5));
    tzo::LiveAircraft& a = liveAircraft.emplace_back();
    a.recordId = 0x400001;
    a.callsign = "SWR305";
    a.departure = "LSZH";
    a.destination = "EGLL";
    a.state = tzo::AircraftState::CreateRequested;
    m_stub->holdReading(true);
    ASSERT_NO_FATAL_FAILURE(fillSendQueue(other));
    tzo::gf_pushSimNotification(tzo::SimNotification{object, a.recordId, 0, tzo::NOTIFY_LIVE_CREATED, 0.0, 0.0});
    gf_processSimNotifications();
    EXPECT_EQ(liveAircraft[0].objectId, object);
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    EXPECT_TRUE(logHas("SimConnect request StaticCG fails, for SWR305: the simulator takes no more for now"));
    EXPECT_TRUE(logHas("SWR305 creating a flight plan failed: the simulator takes no more for now"));
    for (const auto& status : simtest::Recorder::get().copy(simtest::Recorder::get().statuses))
        EXPECT_EQ(status.find("flight plan"), std::string::npos) << "no status line for each aircraft";
    EXPECT_TRUE(liveAircraft[0].flightPlanSet);

    m_stub->holdReading(false);
    std::uint32_t last = 0;
    ASSERT_EQ(SimConnect_GetLastSentPacketID(simConnectHandle.load(), &last), SIMCONNECT_S_OK);
    const std::size_t connection = m_stub->connectionCount() - 1;
    ASSERT_TRUE(standInHandled(connection, last));
    frameAndSettle();
    settle();
    gf_processSimNotifications();
    EXPECT_EQ(count("RequestDataOnSimObject", tzo::REQUEST_STATIC_CG), 1u) << "asked again";
    EXPECT_DOUBLE_EQ(liveAircraft[0].staticCgHeight, 4.5);
    EXPECT_EQ(m_stub->object(object)->planDestination, "EGLL") << "the plan went later";
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    g_dataFolder = savedDataFolder;
}
