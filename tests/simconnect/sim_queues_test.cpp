// Outgoing queues, frame-driven sending and AI creation against the stand-in.

#include "sim_layer_fixture.hpp"

#include <set>
#include <sstream>
#include <thread>

using namespace simtest;

namespace {

constexpr std::uint32_t kLiveRecordId = 0x4CA1B2; // a hex id, above 10000
constexpr std::uint32_t kStaticRecordId = 17;

tzo::CreateRequest createRequest(std::string_view title, std::string callsign, std::uint32_t recordId,
                                 double latitude = 47.46)
{
    tzo::CreateRequest r;
    r.position.Latitude = latitude;
    r.position.Longitude = 8.56;
    r.position.Altitude = 1416.0;
    r.position.Heading = 1.2;
    r.position.OnGround = 1;
    r.callsign = std::move(callsign);
    r.liveryTitle = title;
    r.recordId = recordId;
    return r;
}

std::vector<std::string> namesSince(const std::vector<simstub::Packet>& packets, std::size_t from)
{
    std::vector<std::string> names;
    for (std::size_t i = from; i < packets.size(); ++i)
        names.push_back(packets[i].name);
    return names;
}

} // namespace

class SimQueues : public SimLayer {
protected:
    void SetUp() override
    {
        SimLayer::SetUp();
        simstub::Options options;
        options.refusedTitles = {"Refused Livery"};
        options.recordPackets = m_recordPackets;
        startQuietStub(options);
        if (m_recordPackets) {
            startAndRegister();
        } else {
            // The registration goes before the user's state is asked for, which is waited for below.
            gf_startSimClient();
            ASSERT_TRUE(testsupport::waitFor([&] { return Recorder::get().clears() > 0; }));
        }
        requestUserStateAndWait(); // the user's object id (1) is known from here on
    }
    // The refusals still held for their summary are said in this test's log,
    // not in the next one's.
    void TearDown() override
    {
        gf_stopSimClient();
        gf_resetSimConnection();
        SimLayer::TearDown();
    }

    // Creates one AI aircraft end to end and answers its object id.
    std::uint32_t createAircraft(std::string_view title, const std::string& callsign, std::uint32_t recordId)
    {
        const std::size_t before = m_stub->aiObjects().size();
        gf_queueCreateAircraft(createRequest(title, callsign, recordId));
        frameAndSettle();
        EXPECT_TRUE(testsupport::waitFor([&] { return m_stub->aiObjects().size() == before + 1; }));
        std::uint32_t created = 0;
        EXPECT_TRUE(testsupport::waitFor([&] {
            for (const auto& n : tzo::gf_takeSimNotifications())
                if (n.kind == tzo::NOTIFY_LIVE_CREATED || n.kind == tzo::NOTIFY_STATIC_CREATED)
                    created = n.objectId;
            return created != 0;
        }));
        return created;
    }

    static std::uint32_t lastSent()
    {
        std::uint32_t last = 0;
        EXPECT_EQ(SimConnect_GetLastSentPacketID(simConnectHandle.load(), &last), SIMCONNECT_S_OK);
        return last;
    }
    // The stand-in reads again, everything sent so far.
    void readAll(std::size_t connection)
    {
        m_stub->holdReading(false);
        const std::uint32_t last = lastSent();
        ASSERT_TRUE(standInHandled(connection, last));
    }

    std::string title = "Stand-in Airbus A320 Lufthansa";
    bool m_recordPackets = true;
};

// Frames that find room for some of their packets but not for all: the
// stand-in stops reading, and the connection's queue is filled to a room
// below that of a packet of the frame.
class SimQueuesRoom : public SimQueues {
protected:
    // The stand-in only counts packets: each fill would be kept whole.
    SimQueuesRoom() { m_recordPackets = false; }

    // A frame whose packets wait until the program has handled it.
    void stalledFrame()
    {
        m_stub->stepFrames(1);
        flightRunning.store(false);
        m_stub->sendSystemEvent("Sim", 1);
        ASSERT_TRUE(testsupport::waitFor([] { return flightRunning.load(); }, std::chrono::seconds(60)));
    }
    // The stand-in takes no byte more, so that the room left in the queue
    // stays as the test leaves it.
    void holdReadingNow(std::size_t connection, std::uint32_t filler)
    {
        m_stub->holdReading(true);
        {
            // A read the stand-in began before the hold ends with this.
            std::lock_guard lock(simQueueMutex);
            SimConnect_AIReleaseControl(simConnectHandle.load(), filler, tzo::REQUEST_RELEASE);
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return m_stub->readingHeldAt(connection); }));
    }

    // With the stand-in held: the queue filled with the largest packets,
    // then shift releases (24 bytes each), then packets of last() until one
    // is refused. The room left is below last()'s size, and it moves by 24
    // bytes with each shift, whatever the stream itself took.
    template <typename Last>
    void leaveRoomBelow(std::uint32_t filler, int shift, Last last)
    {
        std::vector<double> positions(600 * 8, 47.5);
        std::lock_guard lock(simQueueMutex);
        const SimConnectHandle h = simConnectHandle.load();
        SimConnectResult rc = SIMCONNECT_S_OK;
        for (int i = 0; i < 4000 && rc == SIMCONNECT_S_OK; ++i)
            rc = SimConnect_SetDataOnSimObject(h, tzo::DEFINITION_AI_POSITION, filler, 0, 600, 64, positions.data());
        ASSERT_EQ(rc, SIMCONNECT_E_OUTOFMEMORY) << "the queue never refused";
        for (int i = 0; i < shift; ++i)
            SimConnect_AIReleaseControl(h, filler, tzo::REQUEST_RELEASE);
        rc = SIMCONNECT_S_OK;
        for (int i = 0; i < 4000 && rc == SIMCONNECT_S_OK; ++i)
            rc = last(h);
        ASSERT_EQ(rc, SIMCONNECT_E_OUTOFMEMORY);
    }
};

// The removal of an object finds room in a frame where the event ahead of it
// found none: the event, kept for room, goes nowhere after the removal.
TEST_F(SimQueuesRoom, nothingKeptForAnObjectTheProgramRemovedGoesToItsId)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::size_t connection = m_stub->connectionCount() - 1;
    // Each fill leaves a room below 36 bytes, which depends on what the
    // stream took; the shift moves it by 24 bytes a fill, so that of three
    // fills in a row that the stream takes alike, one leaves 24 to 35.
    constexpr int kFills = 30;
    int fill = 0;
    bool removedAlone = false;
    for (; fill < kFills && !removedAlone; ++fill) {
        const std::uint32_t x = createAircraft(title, fmt::format("X{:03}", fill), kLiveRecordId + 1 + fill);
        frameAndSettle(); // its freezes
        ASSERT_NO_FATAL_FAILURE(holdReadingNow(connection, a));
        const std::uint32_t firstFill = lastSent() + 1;
        ASSERT_NO_FATAL_FAILURE(leaveRoomBelow(a, fill % 3, [&](SimConnectHandle h) {
            return SimConnect_TransmitClientEvent(h, a, tzo::NAV_LIGHTS_SET, 1, tzo::GROUP_ALL, 0);
        }));
        gf_queueNavLights(x, 1); // 36 bytes: no room
        {
            std::lock_guard lock(simQueueMutex);
            removeQueue.push_back(x); // 24 bytes
        }
        const std::uint32_t before = lastSent();
        ASSERT_NO_FATAL_FAILURE(stalledFrame());
        {
            std::lock_guard lock(simQueueMutex);
            removedAlone = removeQueue.empty();
        }
        if (removedAlone) {
            EXPECT_EQ(lastSent() - before, 3u) << "the last fill and the event refused, the removal sent";
            // The simulator takes some of what waits ahead of the removal, and
            // a frame comes before it reaches the removal: the frame has room.
            const std::uint32_t removal = lastSent();
            m_stub->holdReading(false);
            ASSERT_TRUE(standInHandled(connection, firstFill + 20));
            ASSERT_NO_FATAL_FAILURE(holdReadingNow(connection, a));
            const std::uint32_t ahead = removal - m_stub->handledSendId(connection);
            if (ahead == 0 || ahead >= 0x80000000u) {
                removedAlone = false; // it read on to the removal: no frame came between
            } else {
                ASSERT_NO_FATAL_FAILURE(stalledFrame());
            }
        }
        ASSERT_NO_FATAL_FAILURE(readAll(connection));
        frameAndSettle();
        frameAndSettle();
    }
    ASSERT_TRUE(removedAlone) << "in " << kFills << " fills no frame had room for the removal but not for the event";
    for (const auto& p : m_stub->misdirectedPackets())
        ADD_FAILURE() << p.name << " " << (p.name == "TransmitClientEvent" ? p.u32("eventId") : 0u)
                      << " went to object " << p.u32("objectId") << ", which the program removed (fill " << fill
                      << ")";
    EXPECT_TRUE(m_stub->protocolErrors().empty());
}

// The release that follows the flaps finds no room in the frame where the
// release and the flaps before it went: it goes with a later frame, so the
// flaps stay where they were put.
TEST_F(SimQueuesRoom, aReleaseAfterFlapsRefusedForRoomGoesLater)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::uint32_t x = createAircraft(title, "XXX1", kLiveRecordId + 1);
    const std::size_t connection = m_stub->connectionCount() - 1;
    // Each fill leaves a room below 84 bytes, moved by 24 bytes a fill: of
    // seven fills in a row that the stream takes alike, two leave 60 to 83,
    // room for a release and the flaps, not for the second release.
    constexpr int kFills = 40;
    int fill = 0;
    bool secondRefused = false;
    std::uint32_t releases = 0;
    for (; fill < kFills && !secondRefused; ++fill) {
        frameAndSettle();
        releases = m_stub->object(x)->releases;
        ASSERT_NO_FATAL_FAILURE(holdReadingNow(connection, a));
        const double throttles[6] = {};
        ASSERT_NO_FATAL_FAILURE(leaveRoomBelow(a, fill % 7, [&](SimConnectHandle h) {
            return SimConnect_SetDataOnSimObject(h, tzo::DEFINITION_AI_THROTTLES, a, 0, 2, 24, throttles); // 84 bytes
        }));
        {
            std::lock_guard lock(simQueueMutex);
            eventQueue.push_back(tzo::EventCommand{x, tzo::FLAPS_SET, 8192u + static_cast<std::uint32_t>(fill)});
        }
        const std::uint32_t before = lastSent();
        ASSERT_NO_FATAL_FAILURE(stalledFrame());
        // The last fill refused, then the release and the flaps sent.
        secondRefused = lastSent() - before == 3;
        ASSERT_NO_FATAL_FAILURE(readAll(connection));
        frameAndSettle();
        frameAndSettle();
    }
    ASSERT_TRUE(secondRefused) << "in " << kFills
                               << " fills no frame had room for the flaps but not for the release after them";
    const auto o = m_stub->object(x);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->event("FLAPS_SET"), 8192u + static_cast<std::uint32_t>(fill - 1));
    EXPECT_EQ(o->releases, releases + 2) << "the release after the flaps went later (fill " << fill << ")";
    EXPECT_TRUE(m_stub->protocolErrors().empty());
}

// A simulator that reads more slowly than its frames come: frame after frame
// of positions for 50 aircraft while it reads nothing, then the removal of
// another aircraft. Once it reads again, the removal must not wait behind
// every position of those frames: what it takes first is at most what its
// stream held when it stopped (about 2,000 positions here), not the 30,000
// the frames made (3 MB, within the queue's limit).
TEST_F(SimQueuesRoom, aSimulatorThatReadsSlowlyGetsNoOldPositionsAheadOfARemoval)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::uint32_t b = createAircraft(title, "BBB1", kLiveRecordId + 1);
    frameAndSettle(); // their freezes
    const std::size_t connection = m_stub->connectionCount() - 1;
    const std::uint64_t setsBefore = m_stub->object(b)->dataSets;
    ASSERT_NO_FATAL_FAILURE(holdReadingNow(connection, a));
    constexpr int kFrames = 600;
    constexpr int kAircraft = 50;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kAircraft; ++i)
            positionsFilling.push_back(tzo::PositionUpdate{47.5, 8.5, 0, 0, 1.0, 3000.0 + frame, 0, 250, b});
        gf_handOverPositions();
        ASSERT_NO_FATAL_FAILURE(stalledFrame());
    }
    {
        std::lock_guard lock(simQueueMutex);
        removeQueue.push_back(a);
    }
    ASSERT_NO_FATAL_FAILURE(stalledFrame());
    m_stub->holdReading(false);
    // Read once the removal is in: a few more at the most.
    ASSERT_TRUE(testsupport::waitFor([&] { return !m_stub->object(a); }, std::chrono::seconds(120)));
    EXPECT_LT(m_stub->object(b)->dataSets - setsBefore, 10000u) << "positions the simulator took before the removal";
    ASSERT_NO_FATAL_FAILURE(readAll(connection));
    EXPECT_TRUE(m_stub->misdirectedPackets().empty());
    EXPECT_TRUE(m_stub->protocolErrors().empty());
}

TEST_F(SimQueues, creationEndToEndReleasesFreezesAndNotifies)
{
    const std::size_t start = m_stub->packets().size();
    gf_queueCreateAircraft(createRequest(title, "DLH4AB", kLiveRecordId));
    gf_queueCreateAircraft(createRequest(title, "DLH4AC", kLiveRecordId + 1, 52.0)); // far outside any range
    settle();
    EXPECT_TRUE(m_stub->packetsNamed("AICreateNonATCAircraft").empty()) << "nothing is sent between frames";

    frameAndSettle();
    const auto creates = m_stub->packetsNamed("AICreateNonATCAircraft");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].text("containerTitle"), title);
    EXPECT_EQ(creates[0].text("tailNumber"), "DLH4AB");
    EXPECT_DOUBLE_EQ(creates[0].f64("latitude"), 47.46);
    EXPECT_NE(creates[0].u32("requestId"), creates[1].u32("requestId")) << "each creation its own request";
    ASSERT_EQ(m_stub->aiObjects().size(), 2u);

    // Each object is told by the answer to its own creation request, without
    // a request for the aircraft around the user, wherever it is.
    const auto n = waitForNotifications(2);
    ASSERT_EQ(n.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(n[i].kind, tzo::NOTIFY_LIVE_CREATED);
        EXPECT_EQ(m_stub->object(n[i].objectId)->atcId, n[i].info == kLiveRecordId ? "DLH4AB" : "DLH4AC");
    }
    EXPECT_TRUE(addedObjectIds.empty()) << "the program's own objects are no strangers";
    EXPECT_TRUE(pendingCreations.empty());
    const std::uint32_t objectId = n[0].objectId;

    // Released at once, frozen with the next frame.
    ASSERT_TRUE(testsupport::waitFor([&] { return m_stub->object(objectId)->releases == 1; }));
    frameAndSettle();
    const auto o = *m_stub->object(objectId);
    EXPECT_FALSE(o.aiControlled);
    EXPECT_EQ(o.event("FREEZE_LATITUDE_LONGITUDE_SET"), 1u);
    EXPECT_EQ(o.event("FREEZE_ALTITUDE_SET"), 1u);
    EXPECT_EQ(o.event("FREEZE_ATTITUDE_SET"), 1u);
    EXPECT_TRUE(m_stub->misdirectedPackets().empty());
    EXPECT_GT(m_stub->packets().size(), start);
    EXPECT_TRUE(m_stub->protocolErrors().empty());
}

TEST_F(SimQueues, staticAircraftIsNotifiedAsStatic)
{
    gf_queueCreateAircraft(createRequest(title, "PARK18", 18));
    frameAndSettle();
    const auto n = waitForNotifications(1);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_STATIC_CREATED);
    EXPECT_EQ(n[0].info, 18u);
    EXPECT_EQ(n[0].value2, 0.0);
}

TEST_F(SimQueues, refusedTitleGivesCreationFailedWithTheRecordId)
{
    gf_queueCreateAircraft(createRequest("Refused Livery", "BAW12", kLiveRecordId));
    frameAndSettle();
    const auto n = waitForNotifications(1);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_CREATE_FAILED);
    EXPECT_EQ(n[0].info, kLiveRecordId);
    EXPECT_EQ(n[0].objectId, 0u);
    EXPECT_TRUE(pendingCreations.empty());
    EXPECT_EQ(simRequestErrorCount.load(), 0);
}

TEST_F(SimQueues, textTooLongIsACreationFailureButNoSimulatorError)
{
    gf_queueCreateAircraft(createRequest(title, "ABCDEFGHIJKL", kLiveRecordId)); // 12 characters
    const std::string longTitle(256, 'T');
    gf_queueCreateAircraft(createRequest(longTitle, "OK1", 4711));
    frameAndSettle();
    const auto n = waitForNotifications(2);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_CREATE_FAILED);
    EXPECT_EQ(n[0].info, kLiveRecordId);
    EXPECT_EQ(n[1].info, 4711u);
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    EXPECT_TRUE(pendingCreations.empty());
    EXPECT_TRUE(m_stub->packetsNamed("AICreateNonATCAircraft").empty());
    EXPECT_TRUE(logHas("! Simcon call to create ac in sim failed, hexid:5022130, liv: \"" + title +
                       "\", callsign: ABCDEFGHIJKL"));
}

TEST_F(SimQueues, objectNotCreatedByUsIsLoggedAndLeftAlone)
{
    // Another program's aircraft with the callsign of no creation of ours.
    gf_queueCreateAircraft(createRequest(title, "DLH1", kLiveRecordId));
    frameAndSettle();
    waitForNotifications(1);
    const std::uint32_t ours = m_stub->aiObjects()[0].id;
    const std::uint32_t stranger = ours + 50;
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, stranger).dispatch();
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, tzo::REQUEST_IN_RANGE, stranger, tzo::DEFINITION_IN_RANGE,
                inRangeData(0.0, 400.0, true, "DLH1"))
        .dispatch();
    EXPECT_TRUE(logHas(fmt::format("just created, but not by Norvane_P3D, oid: {}, callsign \"DLH1\" unknown", stranger)));
    EXPECT_TRUE(tzo::gf_takeSimNotifications().empty());
}

TEST_F(SimQueues, creationsWithoutAnAnswerAreGivenUpAndTheirLateObjectsRemoved)
{
    // The simulator holds its answer back: after 30 s the creation is given
    // up; the object that then comes for it is removed at once.
    m_stub->holdCreationAnswers(true);
    gf_queueCreateAircraft(createRequest(title, "LATE1", kLiveRecordId));
    frameAndSettle();
    ASSERT_EQ(m_stub->aiObjects().size(), 1u);
    const std::uint32_t late = m_stub->aiObjects()[0].id;
    ASSERT_EQ(pendingCreations.size(), 1u);
    // The simulator's seconds, not the clock's, tell how long it waited.
    requestUserOnGroundEachSecond();
    settle();
    m_stub->answerSeconds(static_cast<int>(tzo::kCreationAnswerTime.count()));
    frameAndSettle();
    EXPECT_EQ(pendingCreations.size(), 1u) << "30 s are not over yet";
    m_stub->answerSeconds(1);
    frameAndSettle();
    const auto n = waitForNotifications(1);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_CREATION_GIVEN_UP);
    EXPECT_EQ(n[0].info, kLiveRecordId);
    EXPECT_TRUE(logHas("creation of LATE1 (record 5022130) not answered in 30 s: given up"));

    m_stub->releaseCreationAnswers();
    settle();
    frameAndSettle();
    EXPECT_FALSE(m_stub->object(late).has_value()) << "no record waits for it";
    EXPECT_TRUE(logHas(fmt::format("answered with object {}, but no aircraft waits for it: removed", late)));
    // The removal's notice comes through the connection's thread: waited for.
    EXPECT_EQ(waitForNotifications(1).size(), 1u) << "its removal only";
}

TEST_F(SimQueues, frameSendsPositionsEventsCreationsRemovalsInThatOrder)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::uint32_t b = createAircraft(title, "BBB2", kLiveRecordId + 1);
    frameAndSettle(); // the freezes
    const std::size_t start = m_stub->packets().size();

    {
        std::lock_guard lock(simQueueMutex);
        removeQueue.push_back(b);
    }
    gf_queueCreateAircraft(createRequest(title, "CCC3", kLiveRecordId + 2));
    gf_queueNavLights(a, 1);
    positionsFilling.push_back(tzo::PositionUpdate{47.5, 8.6, 0.1, 0.2, 0.3, 2000.0, 5.0, 150.0, a});
    gf_handOverPositions();
    settle();
    EXPECT_EQ(m_stub->packets().size(), start) << "nothing goes out between frames";

    frameAndSettle();
    const auto packets = m_stub->packets();
    // The new object's answer brings its release and its data request after the burst.
    const auto names = namesSince(packets, start);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"SetDataOnSimObject", "TransmitClientEvent", "AICreateNonATCAircraft",
                                        "AIRemoveObject"}));
    std::set<std::uint64_t> frames;
    for (std::size_t i = start; i < start + 4; ++i)
        frames.insert(packets[i].frame);
    EXPECT_EQ(frames.size(), 1u) << "one burst in one frame";
    const auto moved = *m_stub->object(a);
    EXPECT_DOUBLE_EQ(moved.var("Plane Latitude"), 47.5);
    EXPECT_DOUBLE_EQ(moved.var("Airspeed True"), 150.0);
    EXPECT_EQ(moved.event("NAV_LIGHTS_SET"), 1u);
    EXPECT_FALSE(m_stub->object(b).has_value());
    EXPECT_TRUE(positionsToSend.empty());
    EXPECT_TRUE(m_stub->misdirectedPackets().empty());
    // The simulator's removal comes back as a notification.
    bool removed = false;
    for (const auto& n : waitForNotifications(1))
        removed = removed || (n.kind == tzo::NOTIFY_REMOVED && n.objectId == b);
    EXPECT_TRUE(removed);
}

TEST_F(SimQueues, busyQueueLockDefersEverythingToTheNextFrame)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    frameAndSettle();
    const std::size_t start = m_stub->packets().size();
    gf_queueLights(a, tzo::LightStates{1, 1, 0, 1, 0, 1, 1});
    {
        std::lock_guard held(simQueueMutex);
        frameAndSettle();
        EXPECT_EQ(m_stub->packets().size(), start);
        EXPECT_EQ(eventQueue.size(), 7u);
    }
    frameAndSettle();
    const auto sent = m_stub->packetsNamed("TransmitClientEvent");
    std::vector<std::uint32_t> order;
    for (const auto& p : sent)
        if (p.frame == m_stub->frameNumber())
            order.push_back(p.u32("eventId"));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{208, 207, 211, 209, 210, 213, 212}));
    for (const auto& p : sent)
        EXPECT_EQ(p.u32("groupId"), 301u);
    const auto o = *m_stub->object(a);
    EXPECT_EQ(o.event("LANDING_LIGHTS_SET"), 0u);
    EXPECT_EQ(o.event("CABIN_LIGHTS_SET"), 1u);
}

TEST_F(SimQueues, flapsAreSetBetweenTwoReleases)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    frameAndSettle();
    const std::size_t start = m_stub->packets().size();
    {
        std::lock_guard lock(simQueueMutex);
        eventQueue.push_back(tzo::EventCommand{a, tzo::FLAPS_SET, 8192});
        eventQueue.push_back(tzo::EventCommand{a, tzo::GEAR_SET, 1});
    }
    frameAndSettle();
    const auto packets = m_stub->packets();
    EXPECT_EQ(namesSince(packets, start), (std::vector<std::string>{"AIReleaseControl", "TransmitClientEvent",
                                                                     "AIReleaseControl", "TransmitClientEvent"}));
    EXPECT_EQ(packets[start].u32("requestId"), 103u);
    EXPECT_EQ(m_stub->object(a)->event("FLAPS_SET"), 8192u);
}

TEST_F(SimQueues, nothingEverTargetsTheUsersObject)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    frameAndSettle();
    ASSERT_EQ(userObjectId.load(), 1u);
    for (std::uint32_t id : {0u, 1u}) {
        positionsFilling.push_back(tzo::PositionUpdate{1, 2, 3, 4, 5, 6, 7, 8, id});
        gf_queueNavLights(id, 1);
        gf_queueEngineStart(id);
        std::lock_guard lock(simQueueMutex);
        removeQueue.push_back(id);
    }
    gf_handOverPositions();
    frameAndSettle();
    EXPECT_TRUE(m_stub->misdirectedPackets().empty());
    EXPECT_TRUE(logHas("!Simconnect call to remove AI ac with objectId 1"));
    EXPECT_TRUE(logHas("!Simconnect call to remove AI ac with objectId 0"));
    EXPECT_TRUE(m_stub->object(a).has_value());
}

TEST_F(SimQueues, thirdRequestErrorDiscardsTheQueuesAndRestartsIn10Seconds)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    frameAndSettle();
    gf_simConnectRequestError();
    gf_simConnectRequestError();
    EXPECT_TRUE(exits().empty());
    gf_simConnectRequestError();
    EXPECT_EQ(Recorder::get().copy(Recorder::get().statuses).back(), "SimConnect request error 3, see Log.txt");
    ASSERT_EQ(exits().size(), 1u);
    EXPECT_EQ(exits()[0], std::make_pair(ExitReason::RESTART, 10));
    EXPECT_TRUE(simErrorFlag.load());

    const std::size_t start = m_stub->packets().size();
    gf_queueNavLights(a, 1);
    gf_queueCreateAircraft(createRequest(title, "BBB2", kLiveRecordId + 1));
    positionsFilling.push_back(tzo::PositionUpdate{1, 2, 3, 4, 5, 6, 7, 8, a});
    gf_handOverPositions();
    {
        std::lock_guard lock(simQueueMutex);
        removeQueue.push_back(a);
    }
    gf_requestUserAircraftState(); // not sent either
    frameAndSettle();
    EXPECT_EQ(m_stub->packets().size(), start);
    EXPECT_TRUE(eventQueue.empty());
    EXPECT_TRUE(createQueue.empty());
    EXPECT_TRUE(removeQueue.empty());
    EXPECT_TRUE(positionsToSend.empty());
    EXPECT_TRUE(logHas("SimConnect request error 3, see Log.txt"));
}

// A request whose call fails (here for want of a connection) is counted; one
// the start needs is asked again at its next turn, and answered once the
// simulator is back.
TEST_F(SimQueues, failedRequestsWithoutConnectionAreCountedAndTheStartsAreAskedAgain)
{
    gf_stopSimClient();
    gf_requestUserTitleAndModel();
    EXPECT_EQ(simRequestErrorCount.load(), 2);
    gf_requestUserAircraftState();
    EXPECT_EQ(simRequestErrorCount.load(), 3);
    EXPECT_TRUE(simErrorFlag.load());
    EXPECT_TRUE(logHas("===> SimConnect request user ac title fails"));
    EXPECT_TRUE(logHas("===> SimConnect reques user ac model fails"));
    EXPECT_TRUE(logHas("===> SimConnect request user ac position fails"));
    EXPECT_TRUE(logHas("===> SimConnect request user ac title fails: asked again"));

    gf_reserveSimContainers();
    simRequestErrorCount.store(0);
    const int opened = Recorder::get().clears();
    gf_startSimClient();
    ASSERT_TRUE(testsupport::waitFor([&] { return Recorder::get().clears() > opened; }));
    gf_requestUserTitleAndModel();
    EXPECT_TRUE(testsupport::waitFor([] {
        return gf_startRequestAnswered(tzo::REQUEST_USER_TITLE) && gf_startRequestAnswered(tzo::REQUEST_USER_MODEL);
    })) << "the title and the model asked again";
    EXPECT_EQ(simRequestErrorCount.load(), 0);
}

TEST_F(SimQueues, flightPlanThatCannotLoadIsLogged)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    // The simulator is given a plan's path without ".pln" and adds it.
    const auto plan = dir() / "plan.pln";
    testsupport::writeFile(plan, "<FlightPlan.FlightPlan>\n<FPType>VFR</FPType>\n<DepartureID>LSZH</DepartureID>\n"
                                 "<DestinationID>LSGG</DestinationID>\n</FlightPlan.FlightPlan>\n");
    {
        std::lock_guard lock(simQueueMutex);
        SimConnect_AISetAircraftFlightPlan(simConnectHandle.load(), a, (dir() / "plan").string().c_str(),
                                           tzo::REQUEST_FLIGHT_PLAN);
        SimConnect_AISetAircraftFlightPlan(simConnectHandle.load(), a, (dir() / "missing").string().c_str(),
                                           tzo::REQUEST_FLIGHT_PLAN);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return logHas("===> Simconnect Exception: load flight plan failed"); }));
    EXPECT_EQ(m_stub->object(a)->flightPlan, plan.string());
    EXPECT_EQ(m_stub->object(a)->planDeparture, "LSZH");
    EXPECT_EQ(m_stub->object(a)->planDestination, "LSGG");
}

TEST_F(SimQueues, staticCentreOfGravityArrivesAsKind4)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    {
        std::lock_guard lock(simQueueMutex);
        SimConnect_RequestDataOnSimObject(simConnectHandle.load(), tzo::REQUEST_STATIC_CG, tzo::DEFINITION_STATIC_CG,
                                          a, SIMCONNECT_PERIOD_ONCE, 0, 0, 0, 0);
    }
    const auto n = waitForNotifications(1);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_STATIC_CG);
    EXPECT_EQ(n[0].objectId, a);
    EXPECT_DOUBLE_EQ(n[0].value1, 5.5);
    EXPECT_DOUBLE_EQ(n[0].value2, 0.02);
}

TEST_F(SimQueues, standInRecordsPacketsAimedAtTheUserOrAtNothing)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    {
        std::lock_guard lock(simQueueMutex);
        const SimConnectHandle h = simConnectHandle.load();
        SimConnect_TransmitClientEvent(h, SIMCONNECT_OBJECT_ID_USER, tzo::NAV_LIGHTS_SET, 1, tzo::GROUP_ALL, 0);
        SimConnect_AIRemoveObject(h, 1, tzo::REQUEST_REMOVE);
        SimConnect_AIReleaseControl(h, 999, tzo::REQUEST_RELEASE);
        SimConnect_TransmitClientEvent(h, a, tzo::NAV_LIGHTS_SET, 1, tzo::GROUP_ALL, 0);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return m_stub->misdirectedPackets().size() == 3; }));
    const auto p = m_stub->misdirectedPackets();
    EXPECT_EQ(p[0].name, "TransmitClientEvent");
    EXPECT_EQ(p[1].name, "AIRemoveObject");
    EXPECT_EQ(p[2].name, "AIReleaseControl");
    EXPECT_TRUE(m_stub->object(a).has_value());
    EXPECT_EQ(m_stub->user().events.size(), 0u) << "the user's aircraft is left as it was";
}

// A simulator that stops reading while a crowd flies: the connection's
// queue fills to its bound and refuses the packets of the next frames. No
// packet is lost: the refused creation is given up at once (its record may
// ask again); the refused removal, lights, toggles, the release and freezes
// of an object named meanwhile, a flight plan and a data request wait and go
// once the simulator reads again, of the lights only the newest state. No
// refusal counts as a simulator error, and each kind is said once, then with
// its count of aircraft, a packet refused again on the next frames adding
// nothing.
TEST_F(SimQueues, aSimulatorThatStopsReadingHasTheRefusedCreationGivenUpAndEverythingElseSentLater)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::uint32_t b = createAircraft(title, "BBB2", kLiveRecordId + 1);
    const std::uint32_t c = createAircraft(title, "DDD4", kLiveRecordId + 3);
    // Its object comes while the queue is full.
    m_stub->holdCreationAnswers(true);
    gf_queueCreateAircraft(createRequest(title, "EEE5", kLiveRecordId + 4));
    frameAndSettle();
    ASSERT_EQ(m_stub->heldCreationObjects().size(), 1u);
    const std::uint32_t e = m_stub->heldCreationObjects()[0];
    tzo::gf_takeSimNotifications();
    const std::size_t connection = m_stub->connectionCount() - 1;
    const auto plan = dir() / "plan";
    testsupport::writeFile(dir() / "plan.pln", "<FlightPlan.FlightPlan>\n<FPType>IFR</FPType>\n<DepartureID>EDDF"
                                               "</DepartureID>\n<DestinationID>LSZH</DestinationID>\n"
                                               "</FlightPlan.FlightPlan>\n");
    const std::size_t packetsBefore = m_stub->packets().size();

    m_stub->holdReading(true);
    ASSERT_NO_FATAL_FAILURE(fillSendQueue(a));
    m_stub->holdCreationAnswers(false);
    m_stub->releaseCreationAnswers();
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& n : tzo::gf_takeSimNotifications())
            if (n.objectId == e)
                return true;
        return false;
    })) << "the object is named while the queue is full";
    gf_queueLights(a, tzo::LightStates{1, 1, 1, 1, 1, 1, 1});
    gf_queueNavLights(b, 1);
    gf_sendAllLightsToggle(a, "AAA1");
    gf_sendAllLightsToggle(b, "BBB2");
    // A pair of toggles is no state: merged into one, it would leave AAA1's lights toggled.
    gf_sendAllLightsToggle(a, "AAA1");
    gf_setAiGroundData(a, 40.0, 15.0, "AAA1");
    EXPECT_EQ(gf_setFlightPlan(a, plan.string(), "AAA1"), PlanSent::Later);
    gf_requestData(tzo::REQUEST_STATIC_CG, tzo::DEFINITION_STATIC_CG, a, SIMCONNECT_PERIOD_ONCE,
                   "SimConnect request StaticCG fails", "AAA1");
    // What the start asks of the user's aircraft, and waits for.
    ASSERT_FALSE(userOnGroundKnown.load());
    gf_requestData(tzo::REQUEST_USER_ON_GROUND, tzo::DEFINITION_USER_ON_GROUND, SIMCONNECT_OBJECT_ID_USER,
                   SIMCONNECT_PERIOD_SECOND, "SimConnect request ac gnd/air fails", "the user's aircraft");
    gf_requestUserTitleAndModel();
    gf_queueCreateAircraft(createRequest(title, "CCC3", kLiveRecordId + 2));
    {
        std::lock_guard lock(simQueueMutex);
        removeQueue.push_back(b);
        removeQueue.push_back(c);
    }
    // The stand-in still sends frames; what the program sends waits.
    const auto stalledFrame = [&] {
        m_stub->stepFrames(1);
        flightRunning.store(false);
        m_stub->sendSystemEvent("Sim", 1);
        ASSERT_TRUE(testsupport::waitFor([] { return flightRunning.load(); }, std::chrono::seconds(60)));
    };
    ASSERT_NO_FATAL_FAILURE(stalledFrame());
    // Newer lights replace those that wait.
    gf_queueLights(a, tzo::LightStates{0, 1, 0, 1, 0, 1, 0});
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_NO_FATAL_FAILURE(stalledFrame());
    gf_requestUserAircraftState();
    gf_requestUserAircraftState();
    const auto n = tzo::gf_takeSimNotifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_CREATION_GIVEN_UP);
    EXPECT_EQ(n[0].info, kLiveRecordId + 2);
    EXPECT_TRUE(pendingCreations.empty()) << "nothing waits for an answer";
    {
        std::lock_guard lock(simQueueMutex);
        EXPECT_EQ(removeQueue, (std::vector<std::uint32_t>{b, c})) << "the removals wait for room, in their order";
    }
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    EXPECT_TRUE(exits().empty());
    const auto count = [this](const std::string& text) {
        const std::string all = log();
        std::size_t found = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("! Simcon call to create ac in sim failed, hexid:5022132, liv: \"" + title +
                    "\", callsign: CCC3: the simulator takes no more for now; given up"),
              1u);
    EXPECT_EQ(count("!Simconnect call to remove AI ac from sim failed"), 1u) << "three frames, one line";
    EXPECT_EQ(count(fmt::format("failed, id {}? (BBB2): the simulator takes no more for now; sent again later", b)),
              1u);
    // The release of the object named meanwhile came first, then the
    // toggles, the freezes and the lights of three frames: one line.
    EXPECT_EQ(count("SimConnect AIReleaseControl fails, for EEE5: the simulator takes no more for now"), 1u);
    EXPECT_EQ(count("SimConnect TransmitClientEvent"), 0u);
    EXPECT_EQ(count("SimConnect gf_allLightsToggle"), 0u);
    EXPECT_EQ(count("AAA1 creating a flight plan failed: the simulator takes no more for now"), 1u);
    // The named object's data request was the first; the StaticCG's and the user's are held behind it.
    EXPECT_EQ(count("SimConnect request new ac data fails, for EEE5: the simulator takes no more for now"), 1u);
    EXPECT_EQ(count("SimConnect request StaticCG fails"), 0u);
    EXPECT_EQ(count("SimConnect request user ac position fails"), 0u);

    // The simulator reads again: the queue empties, and everything that
    // waited goes, in the first frame with room.
    ASSERT_NO_FATAL_FAILURE(readAll(connection));
    frameAndSettle();
    EXPECT_FALSE(m_stub->object(b).has_value()) << "the removal went later";
    EXPECT_FALSE(m_stub->object(c).has_value());
    {
        std::lock_guard lock(simQueueMutex);
        EXPECT_TRUE(removeQueue.empty());
        EXPECT_TRUE(eventQueue.empty());
    }
    const auto named = *m_stub->object(e);
    EXPECT_FALSE(named.aiControlled) << "released from the simulator's AI";
    for (const char* freeze : {"FREEZE_LATITUDE_LONGITUDE_SET", "FREEZE_ALTITUDE_SET", "FREEZE_ATTITUDE_SET"})
        EXPECT_EQ(named.event(freeze), 1u) << freeze;
    const auto lit = *m_stub->object(a);
    EXPECT_EQ(lit.event("NAV_LIGHTS_SET"), 0u);
    EXPECT_EQ(lit.event("BEACON_LIGHTS_SET"), 1u);
    EXPECT_EQ(lit.event("LANDING_LIGHTS_SET"), 0u);
    EXPECT_EQ(lit.event("CABIN_LIGHTS_SET"), 0u);
    EXPECT_EQ(lit.flightPlan, plan.string() + ".pln") << "the refused plan went later";
    const auto packets = m_stub->packets();
    std::size_t lightEvents = 0;
    std::size_t toggles = 0;
    std::size_t cgRequests = 0;
    std::size_t groundData = 0;
    for (std::size_t i = packetsBefore; i < packets.size(); ++i) {
        const auto& p = packets[i];
        if (p.name == "TransmitClientEvent" && p.u32("objectId") == a) {
            lightEvents += p.u32("eventId") >= tzo::BEACON_LIGHTS_SET && p.u32("eventId") <= tzo::LOGO_LIGHTS_SET;
            toggles += p.u32("eventId") == tzo::ALL_LIGHTS_TOGGLE;
        }
        cgRequests += p.name == "RequestDataOnSimObject" && p.u32("requestId") == tzo::REQUEST_STATIC_CG;
        groundData += p.name == "SetDataOnSimObject" && p.u32("objectId") == a &&
                      p.u32("defineId") == tzo::DEFINITION_AI_THROTTLES;
    }
    EXPECT_EQ(lightEvents, 7u) << "only the newest lights of each kind went";
    EXPECT_EQ(toggles, 2u) << "each refused toggle went: AAA1's lights are as they were";
    EXPECT_EQ(groundData, 1u) << "the refused spoilers and throttles went later";
    EXPECT_EQ(cgRequests, 1u) << "the refused request was asked again";
    m_stub->answerSeconds(1);
    settle();
    EXPECT_TRUE(userOnGroundKnown.load()) << "the start's on-ground request was asked again";
    EXPECT_TRUE(Recorder::get().hasWindow("title " + m_stub->user().title)) << "so were the title and the model";
    bool cg = false;
    for (const auto& note : waitForNotifications(3))
        cg = cg || (note.kind == tzo::NOTIFY_STATIC_CG && note.objectId == a);
    EXPECT_TRUE(cg);
    // The removals' count names removals, not frames: one more, DDD4's.
    EXPECT_EQ(count("!Simconnect call to remove AI ac from sim failed for 1 more aircraft in "), 1u);
    EXPECT_TRUE(logHas("the simulator took no more; sent when it takes them: DDD4"));
    // Of the commands, the release's aircraft was named; the others, AAA1 and BBB2, counted.
    EXPECT_TRUE(logHas("SimConnect TransmitClientEvent: refused for 2 more aircraft in "));
    EXPECT_TRUE(logHas(" s, sent when the simulator takes them: AAA1, BBB2"));
    EXPECT_TRUE(logHas("SimConnect requests refused for 2 more aircraft in "));
    EXPECT_TRUE(logHas(" s, the simulator took no more; asked when it takes them: AAA1, the user's aircraft"));
    for (const auto& p : m_stub->packetsNamed("AICreateNonATCAircraft"))
        EXPECT_NE(p.text("tailNumber"), "CCC3") << "the refused creation never left";

    // Its record asks again, and gets its aircraft.
    createAircraft(title, "CCC3", kLiveRecordId + 2);
    EXPECT_EQ(m_stub->aiObjects().size(), 3u);
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    EXPECT_TRUE(m_stub->protocolErrors().empty());

    // A second stall within the minute: each kind has said its two lines,
    // so the refusals are held, counted by aircraft, until the connection
    // ends and says them.
    const std::size_t eventLines = count("SimConnect TransmitClientEvent") + count("SimConnect AIReleaseControl");
    EXPECT_EQ(eventLines, 2u);
    m_stub->holdReading(true);
    ASSERT_NO_FATAL_FAILURE(fillSendQueue(a));
    gf_queueNavLights(a, 1);
    gf_queueNavLights(e, 1);
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_NO_FATAL_FAILURE(stalledFrame());
    gf_sendAllLightsToggle(a, "AAA1");
    EXPECT_EQ(count("SimConnect TransmitClientEvent") + count("SimConnect AIReleaseControl") +
                  count("SimConnect gf_allLightsToggle"),
              eventLines)
        << "at most two lines a minute";
    gf_stopSimClient();
    gf_resetSimConnection();
    // CCC3's freezes were the first refused, then AAA1's and EEE5's lights.
    EXPECT_TRUE(logHas("SimConnect TransmitClientEvent: refused for 3 more aircraft in "))
        << "the held count is said";
    EXPECT_TRUE(logHas(" s, sent when the simulator takes them: CCC3, AAA1, EEE5"));
    m_stub->holdReading(false);
}

// What waits for an object the simulator then removes by itself is forgotten
// with it: nothing queued goes to its id, which the simulator may hand to
// another object, whether a frame found no room for it (kept) or no frame
// tried it yet.
class SimQueuesRemovedBySimulator : public SimQueues, public ::testing::WithParamInterface<bool> {};

TEST_P(SimQueuesRemovedBySimulator, nothingQueuedForAnObjectTheSimulatorRemovedGoesToItsId)
{
    const bool frameBetween = GetParam();
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::uint32_t b = createAircraft(title, "BBB2", kLiveRecordId + 1);
    frameAndSettle(); // its freezes
    const std::size_t connection = m_stub->connectionCount() - 1;
    const auto plan = dir() / "plan";
    testsupport::writeFile(dir() / "plan.pln", "<FlightPlan.FlightPlan>\n</FlightPlan.FlightPlan>\n");
    m_stub->holdReading(true);
    ASSERT_NO_FATAL_FAILURE(fillSendQueue(a));
    gf_sendAllLightsToggle(b, "BBB2");
    gf_queueNavLights(b, 1);
    gf_setAiGroundData(b, 40.0, 15.0, "BBB2");
    EXPECT_EQ(gf_setFlightPlan(b, plan.string(), "BBB2"), PlanSent::Later);
    gf_requestData(tzo::REQUEST_STATIC_CG, tzo::DEFINITION_STATIC_CG, b, SIMCONNECT_PERIOD_ONCE,
                   "SimConnect request StaticCG fails", "BBB2");
    gf_queueEngineShutdown(b);
    positionsFilling.push_back(tzo::PositionUpdate{47.5, 8.5, 0.0, 0.0, 0.0, 1500.0, 0.0, 140.0, b});
    gf_handOverPositions();
    if (frameBetween) {
        // A frame that finds no room: the lights are kept too.
        m_stub->stepFrames(1);
        flightRunning.store(false);
        m_stub->sendSystemEvent("Sim", 1);
        ASSERT_TRUE(testsupport::waitFor([] { return flightRunning.load(); }, std::chrono::seconds(60)));
    }
    ASSERT_TRUE(m_stub->removeObjectByItself(b));
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& n : tzo::gf_takeSimNotifications())
            if (n.kind == tzo::NOTIFY_REMOVED && n.objectId == b)
                return true;
        return false;
    }));
    ASSERT_NO_FATAL_FAILURE(readAll(connection));
    frameAndSettle();
    frameAndSettle();
    for (const auto& p : m_stub->misdirectedPackets())
        ADD_FAILURE() << p.name << " " << (p.name == "TransmitClientEvent" ? p.u32("eventId") : 0u)
                      << " went to object " << p.u32("objectId") << ", which the simulator removed";
    EXPECT_TRUE(m_stub->protocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(, SimQueuesRemovedBySimulator, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "keptByAFrame" : "notTriedYet";
                         });

// A simulator that takes nothing for 30 s while its frames still come is said
// once, with what to check, and once when it takes again.
TEST_F(SimQueues, aSimulatorThatTakesNothingFor30SecondsIsSaidOnceAndSoIsItsRecovery)
{
    const std::uint32_t a = createAircraft(title, "AAA1", kLiveRecordId);
    const std::string stalled = "The simulator has taken nothing of what Norvane_P3D sent for 30 s";
    const std::string again = "The simulator takes what Norvane_P3D sends again, after ";
    const auto heldAt = std::chrono::steady_clock::now();
    m_stub->holdReading(true);
    ASSERT_NO_FATAL_FAILURE(fillSendQueue(a));
    // The stall's line is held where the user reads while it lasts, its end
    // is a status line: both are in the log once each.
    const auto said = [this](const std::string& text) {
        std::size_t n = 0;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            n += line.find(text) != std::string::npos;
        return n;
    };
    // Its frames go on: it is not silent, it only reads nothing.
    const auto framing = [&](const std::string& text) {
        m_stub->stepFrames(1);
        return said(text) == 1;
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return framing(stalled); }, std::chrono::seconds(180)));
    // Not before 30 s: the last bytes it took came, at the earliest, a moment before it stopped reading.
    EXPECT_GE(std::chrono::steady_clock::now() - heldAt, kSimNoTakeLimit - std::chrono::seconds(1));
    EXPECT_TRUE(logHas(stalled + ": is it paused in a dialog, loading, or hung?"));
    EXPECT_EQ(said(again), 0u);
    m_stub->holdReading(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return framing(again); }, std::chrono::seconds(120)));
    settle();
    EXPECT_EQ(said(stalled), 1u);
    EXPECT_EQ(said(again), 1u);
}
