// The connection thread and its registration against the stand-in.

#include "sim_layer_fixture.hpp"

#include <fmt/ranges.h>

#include <functional>
#include <thread>
#include <atomic>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <optional>

using namespace simtest;

namespace {

// "datum|units|type" of every data definition: the stand-in answers by datum
// name and never looks at the units, which the simulator converts to.
std::map<std::uint32_t, std::vector<std::string>> expectedDefinitions()
{
    // The six position datums shared by definitions 402 and 403; each of those copies this list
    // and appends its own datums, so both begin with these six in this order.
    const std::vector<std::string> position = {
        "Plane Latitude|degree|4",       "Plane Longitude|degree|4", "Plane Pitch degrees|radians|4",
        "Plane Bank degrees|radians|4", "Plane Heading degrees true|radians|4", "Plane Altitude|feet|4"};
    // Definition 402 is the six position datums followed by vertical speed and true airspeed,
    // eight entries in all.
    auto aiPosition = position;
    aiPosition.insert(aiPosition.end(), {"Vertical Speed|feet per second|4", "Airspeed True|knots|4"});
    // Definition 403 extends the same six with height above ground, ground speed, the three zulu
    // time fields and light states, twelve entries in all.
    auto userState = position;
    userState.insert(userState.end(), {"Plane Alt Above Ground|feet|4", "Ground Velocity|knots|4",
                                       "ZULU TIME|Seconds|2", "ZULU DAY OF YEAR|Number|2", "ZULU YEAR|Number|2",
                                       "LIGHT STATES|Mask|2"});
    // Keyed by definition id. The map comparison checks both the set of ids and the order within
    // each list, so a missing or reordered datum fails. String datums such as ATC ID have empty
    // units, so their text has two bars in a row.
    return {
        {401, {"SPOILERS HANDLE POSITION|percent|4", "GENERAL ENG THROTTLE LEVER POSITION:1|percent|4",
               "GENERAL ENG THROTTLE LEVER POSITION:2|percent|4"}},
        {402, aiPosition},
        {403, userState},
        {404, {"Plane Alt Above Ground|feet|4", "Ground Altitude|feet|4", "SIM ON GROUND|Bool|2", "ATC ID||6"}},
        {405, {"Static CG to Ground|feet|4", "Static Pitch|radians|4"}},
        {406, {"Light On States|Mask|2"}},
        {407, {"TITLE||11"}},
        {408, {"ATC MODEL||6"}},
        {409, {"SIM ON GROUND|Bool|2"}},
    };
}

} // namespace

// Registration against a quiet stub must raise no protocol error, define exactly the expected
// datums, put sixteen maskable events in group 301 while keeping event 221 mapped outside it, and
// report the connection in both the window and the log.
TEST_F(SimLayer, registrationDefinesTheDataInItsUnitsAndMasksEveryGroupEventButTheEngineStart)
{
    startQuietStub();
    startAndRegister();
    EXPECT_TRUE(m_stub->protocolErrors().empty());
    const auto state = m_stub->clientState();
    std::map<std::uint32_t, std::vector<std::string>> defined;
    // Flattens each received definition into the same "datum|units|type" text the expected table
    // uses, so the two maps compare directly.
    for (const auto& [id, entries] : state.dataDefinitions)
        for (const auto& e : entries)
            defined[id].push_back(fmt::format("{}|{}|{}", e.datumName, e.unitsName, e.datumType));
    EXPECT_EQ(defined, expectedDefinitions());
    // Checks the count first, so the loop below runs over a group of known size.
    ASSERT_EQ(state.groups.at(301).events.size(), 16u);
    for (const auto& [event, maskable] : state.groups.at(301).events) {
        EXPECT_NE(event, 221u) << "ENGINE_AUTO_START is mapped but never in the group";
        EXPECT_TRUE(maskable);
    }
    // Event 221 is still registered as a client event, just not as a member of group 301.
    EXPECT_TRUE(state.clientEvents.contains(221));
    EXPECT_TRUE(Recorder::get().hasWindow("connected true"));
    EXPECT_TRUE(Recorder::get().hasWindow("sim Lockheed Martin Prepar3D v5 (5.3.17.28)"));
    EXPECT_TRUE(logHas("Lockheed Martin Prepar3D v5 (5.3.17.28) connected\n"));
}

TEST_F(SimLayer, withoutSimulatorOneWaitingLineThenConnectsWhenItComes)
{
    gf_startSimClient();
    // Waiting until the thread count is one starts the 2.2-second sleep from a running thread, so
    // about two retries fit inside it.
    ASSERT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 1; }));
    // A few tries go by without a further line.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // The retries post no further status, so the waiting message appears exactly once.
    EXPECT_EQ(Recorder::get().copy(Recorder::get().statuses),
              std::vector<std::string>{"Waiting for Prepar3Dv5 ..."});
    EXPECT_TRUE(logHas("Waiting for Prepar3Dv5 ..."));
    // It keeps trying, once a second, until the simulator is there.
    startQuietStub();
    // The group-priority packet marks registration reaching its last step; four seconds covers the
    // one-second retry plus the connect.
    ASSERT_TRUE(testsupport::waitFor([&] { return !m_stub->packetsNamed("SetNotificationGroupPriority").empty(); },
                                     std::chrono::seconds(4)));
    // One connection only: the earlier failed tries left nothing open at the stub, and the thread
    // does not connect twice.
    EXPECT_EQ(m_stub->connectionCount(), 1u);
}

TEST_F(SimLayer, stopWhileWaitingEndsTheThread)
{
    // Version 6 changes the simulator named in the waiting status, as the check below shows.
    P3D_VERSION.setValue(6);
    gf_startSimClient();
    ASSERT_TRUE(testsupport::waitFor([] { return !Recorder::get().copy(Recorder::get().statuses).empty(); }));
    EXPECT_EQ(Recorder::get().copy(Recorder::get().statuses)[0], "Waiting for Prepar3Dv6 ...");
    // Stop is requested while the thread sits in its retry wait; ten seconds gives it time to
    // notice and leave.
    gf_requestSimClientStop();
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }, std::chrono::seconds(10)));
    // A requested stop is not an exit.
    EXPECT_TRUE(exits().empty());
}

TEST_F(SimLayer, exitingFlagKeepsTheThreadFromOpening)
{
    startQuietStub();
    // With exiting already set, the thread ends without connecting, so the listening stub sees
    // zero connections.
    exiting.store(true);
    gf_startSimClient();
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
    EXPECT_EQ(m_stub->connectionCount(), 0u);
}

TEST_F(SimLayer, stopClosesTheConnectionQuietly)
{
    startQuietStub();
    startAndRegister();
    // The stop is expected to return only after the thread has ended, which the immediate check on
    // the thread count relies on.
    gf_stopSimClient();
    EXPECT_EQ(runningThreads.load(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return m_stub->clientState().closedByClient; }));
    // Nine clears, one per definition 401 to 409, and six system-event unsubscriptions are sent
    // before the close.
    EXPECT_EQ(m_stub->packetsNamed("ClearDataDefinition").size(), 9u);
    EXPECT_EQ(m_stub->packetsNamed("UnsubscribeFromSystemEvent").size(), 6u);
    EXPECT_TRUE(exits().empty());
    // The shared handle is cleared, so nothing later uses the closed connection.
    EXPECT_EQ(simConnectHandle.load(), nullptr);
    EXPECT_TRUE(Recorder::get().hasWindow("connected false"));
}

TEST_F(SimLayer, quitOnlyEndsTheFlightAndTheClosedStreamEndsTheProgram)
{
    startQuietStub();
    startAndRegister();
    // Lets registration traffic finish before the quit arrives.
    settle();
    // A quit only stops the flight: flightRunning drops, no exit is asked for and the thread keeps
    // running.
    m_stub->sendQuit();
    ASSERT_TRUE(testsupport::waitFor([] { return !flightRunning.load(); }));
    EXPECT_TRUE(exits().empty());
    EXPECT_EQ(runningThreads.load(), 1);
    // Only the stream closing ends the program, with SIM_WAS_CLOSED and code 0, after which the
    // thread ends.
    m_stub->closeConnections();
    ASSERT_TRUE(testsupport::waitFor([&] { return !exits().empty(); }));
    EXPECT_EQ(exits()[0], std::make_pair(ExitReason::SIM_WAS_CLOSED, 0));
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
    EXPECT_TRUE(logHas("Flight Simulator no longer connected, Norvane_P3D will stop ..."));
}

// What a simulator sends that the log must not take as it comes: each row
// gives one line; a stream that breaks the protocol ends the program as a
// system error (exit code 1), never as the simulator closing (exit code 0).
TEST_F(SimLayer, hostileStreamsGiveOneLineEachAndABrokenStreamIsASystemError)
{
    // Encodes a 32-bit value in little-endian byte order, as the raw header fields are written.
    const auto word = [](std::uint32_t v) {
        return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)};
    };
    auto cut = word(100);  // size 100, version 5, id 8: 20 of its 100 bytes
    // Every value here is below 256, so each word is its low byte followed by three zero bytes.
    for (std::uint32_t v : {5u, 8u, 0u, 0u})
        cut.insert(cut.end(), {std::uint8_t(v), 0, 0, 0});
    // One hostile case: a trace label, the application name the stub announces, what to send after
    // registration, the text expected exactly once, and the exit expected, if any.
    struct Row {
        const char* what;
        std::string name;
        std::function<void(simstub::SimStub&)> send;
        std::string line;  // once in the log, or on the error line when an exit follows
        std::optional<ExitReason> exit;
    };
    const Row rows[] = {
        {"a line feed in the name", "Lockheed Martin Prepar3D v5\nForged line", [](simstub::SimStub&) {},
         "Lockheed Martin Prepar3D v5 Forged line (5.3.17.28) connected", std::nullopt},
        {"too many objects, again and again", "Lockheed Martin Prepar3D v5",
         [](simstub::SimStub& stub) {
             // Three hundred repeats of exception 11 must still yield a single log line.
             for (int i = 0; i < 300; ++i)
                 stub.sendException(11, 0, 0);
         },
         "SimConnect: too many objects (max 1000)", std::nullopt},
        {"a size of 2", "Lockheed Martin Prepar3D v5", [&](simstub::SimStub& stub) { stub.sendRaw(word(2)); },
         "a size no message has: size 2, 4 bytes of it received", ExitReason::SYSTEM_ERROR},
        {"a size no message may have", "Lockheed Martin Prepar3D v5",
         [&](simstub::SimStub& stub) { stub.sendRaw(word(0x7FFFFFF0u)); },
         "a message larger than a message may be: size 2147483632", ExitReason::SYSTEM_ERROR},
        {"a message cut by the close", "Lockheed Martin Prepar3D v5",
         [&](simstub::SimStub& stub) {
             // Sending and then closing ends the stream 20 bytes into a message that declared 100.
             stub.sendRaw(cut);
             stub.closeConnections();
         },
         "the stream ended inside a message: size 100, id 8, 20 bytes of it received", ExitReason::SYSTEM_ERROR},
        {"the simulator closing", "Lockheed Martin Prepar3D v5",
         [](simstub::SimStub& stub) { stub.closeConnections(); },
         "Flight Simulator no longer connected, Norvane_P3D will stop ...", ExitReason::SIM_WAS_CLOSED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh stub, layer and log, so the line count below belongs to
        // that row alone.
        m_stub.reset();
        resetLayer();
        gf_openLog(dir() / "Log.txt");
        simstub::Options options;
        options.applicationName = row.name;
        startQuietStub(options);
        startAndRegister();
        row.send(*m_stub);
        // Rows with an exit expect exactly one, with code 0, and then the thread ending; the
        // others settle and expect no exit.
        if (row.exit) {
            ASSERT_TRUE(testsupport::waitFor([&] { return !exits().empty(); }));
            EXPECT_EQ(exits(), (std::vector<std::pair<ExitReason, int>>{{*row.exit, 0}}));
            EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
        } else {
            settle();
            EXPECT_TRUE(exits().empty());
        }
        // The log and the error lines are searched together, because a line that precedes an exit
        // may appear only among the errors.
        const std::string text = log() + fmt::format("{}", fmt::join(Recorder::get().copy(Recorder::get().errors), "\n"));
        std::size_t count = 0;
        // Counts every occurrence by restarting the search one character past each hit; exactly
        // one is expected.
        for (auto at = text.find(row.line); at != std::string::npos; at = text.find(row.line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << text;
        // A line starting with the forged text would mean the line feed in the name reached the
        // log unchanged; the expected line shows it turned into a space.
        EXPECT_EQ(text.find("\nForged line"), std::string::npos) << text;
        // A broken stream must not be reported as the simulator closing.
        if (row.exit == ExitReason::SYSTEM_ERROR) {
            EXPECT_FALSE(logHas("no longer connected")) << "a broken stream is not the simulator closing";
        }
    }
}

TEST_F(SimLayer, abruptDropOverTcpEndsTheProgram)
{
    simstub::Options options;
    options.listenPipe = false;
    options.listenIpv4 = true;
    auto& stub = startQuietStub(options);
    // The client reads SimConnect.cfg under documents to pick IPv4, loopback and the stub's port
    // instead of a pipe.
    testsupport::writeFile(dir() / "documents" / "SimConnect.cfg",
                           fmt::format("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort={}\n", stub.ipv4Port()));
    startAndRegister();
    // An abrupt TCP drop still counts as the simulator closing, code 0, and the flight stops.
    stub.dropConnections();
    ASSERT_TRUE(testsupport::waitFor([&] { return !exits().empty(); }));
    EXPECT_EQ(exits()[0], std::make_pair(ExitReason::SIM_WAS_CLOSED, 0));
    EXPECT_FALSE(flightRunning.load());
}

// A TCP peer that takes the connection and never says a word is no
// simulator: the link test gives it up after a few seconds and the wait goes
// on, trying again, with no exit and no line that a simulator went away.
TEST_F(SimLayer, aTcpPeerThatNeverAnswersIsWaitedPastNotTakenForAClosedSimulator)
{
    // Binding a zeroed address with port 0 gets a free loopback port from the kernel; this peer
    // accepts connections but never writes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    testsupport::writeFile(dir() / "documents" / "SimConnect.cfg",
                           fmt::format("[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort={}\n",
                                       ntohs(address.sin_port)));
    std::atomic<int> accepted{0};
    std::vector<int> peers;
    // Each accepted socket is kept open, so the client meets a silent link rather than a refusal;
    // the loop ends when accept fails after the shutdown below.
    std::thread acceptor([&] {
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0)
                return;
            peers.push_back(peer);
            accepted.fetch_add(1);
        }
    });
    gf_startSimClient();
    // A second accept proves the client gave up the silent link and tried again; thirty seconds
    // allows for the link-test timeout plus a retry.
    EXPECT_TRUE(testsupport::waitFor([&] { return accepted.load() >= 2; }, std::chrono::seconds(30)))
        << "the wait goes on after the link test";
    EXPECT_TRUE(exits().empty());
    EXPECT_EQ(runningThreads.load(), 1);
    EXPECT_FALSE(logHas("no longer connected"));
    // The client stops first; shutting the listener then unblocks accept, and peers is read only
    // after the join, once the acceptor no longer touches it.
    gf_stopSimClient();
    ::shutdown(listener, SHUT_RDWR);
    acceptor.join();
    for (const int peer : peers)
        ::close(peer);
    ::close(listener);
}

TEST_F(SimLayer, droppedPipeWhileExitingAsksForNoSecondExit)
{
    startQuietStub();
    startAndRegister();
    // With exiting set before the drop, the thread ends without asking for another exit.
    exiting.store(true);
    m_stub->dropConnections();
    EXPECT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0; }));
    EXPECT_TRUE(exits().empty());
}

// Each of the three events asks for a restart in 30 seconds; waiting on the exit count lets each
// be handled before the next is sent.
TEST_F(SimLayer, positionChangedFlightLoadedAndNewFileRestartIn30Seconds)
{
    startQuietStub();
    startAndRegister();
    m_stub->sendSystemEvent("PositionChanged", 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return exits().size() == 1; }));
    m_stub->sendSystemEvent("FlightLoaded", 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return exits().size() == 2; }));
    // A flight load carrying a file name is logged as a new file, apart from the plain
    // flight-loaded line.
    m_stub->sendFilenameEvent("FlightLoaded", "C:\\flights\\other.fxml");
    ASSERT_TRUE(testsupport::waitFor([&] { return exits().size() == 3; }));
    for (const auto& e : exits())
        EXPECT_EQ(e, std::make_pair(ExitReason::RESTART, 30));
    EXPECT_TRUE(logHas("===> User ac position changed"));
    EXPECT_TRUE(logHas("===> Flight loaded"));
    EXPECT_TRUE(logHas("===> New file loaded"));
}

TEST_F(SimLayer, simEventDrivesFlightRunningAndItsIndicator)
{
    startQuietStub();
    startAndRegister();
    // Sim 1 and then 0 set and clear flightRunning, and the window receives both states.
    m_stub->sendSystemEvent("Sim", 1);
    ASSERT_TRUE(testsupport::waitFor([] { return flightRunning.load(); }));
    m_stub->sendSystemEvent("Sim", 0);
    ASSERT_TRUE(testsupport::waitFor([] { return !flightRunning.load(); }));
    EXPECT_TRUE(Recorder::get().hasWindow("running true"));
    EXPECT_TRUE(Recorder::get().hasWindow("running false"));
}

TEST_F(SimLayer, wrongVersionIsRefusedAndTheConnectionClosedWithoutExit)
{
    simstub::Options options;
    options.applicationName = "Lockheed Martin Prepar3D v6";
    options.versionMajor = 6;
    startQuietStub(options);
    gf_startSimClient();
    ASSERT_TRUE(testsupport::waitFor([] { return runningThreads.load() == 0 && !Recorder::get().copy(Recorder::get().errors).empty(); }));
    EXPECT_EQ(Recorder::get().copy(Recorder::get().errors)[0],
              "78: wrong P3D version \"Lockheed Martin Prepar3D v6 (6.3.17.28)\" connects ... ?");
    EXPECT_TRUE(Recorder::get().hasWindow("install path enabled"));
    EXPECT_TRUE(exits().empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return m_stub->clientState().closedByClient; }));
}

TEST_F(SimLayer, onceASecondAnswersComeFasterThanRealTime)
{
    simstub::Options options;
    // A 1 ms interval makes the stub's once-a-second answers come a thousand times faster.
    options.secondInterval = std::chrono::milliseconds(1);
    startStub(options);
    startAndRegister();
    requestUserStateAndWait();
    requestUserOnGroundEachSecond();
    // Ten minutes of program seconds, each taken once as the main loop takes it.
    int seconds = 0;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            bool expected = true;
            // Takes the tick only when it is set and clears it in the same step, as the main loop
            // does, so each counted second is a separate tick; 600 must come within 30 seconds.
            if (secondTick.compare_exchange_strong(expected, false))
                ++seconds;
            return seconds >= 600;
        },
        std::chrono::seconds(30)));
    // The repeated on-ground answers mark the user ground state as known and on the ground.
    EXPECT_TRUE(userOnGroundKnown.load());
    EXPECT_TRUE(userOnGround.load());
}

TEST_F(SimLayer, userStateTitleAndModelArriveThroughTheRequests)
{
    // The table holds 17.9 metres converted to nautical miles (1852 m each); the half span
    // returned below is this entry unchanged, about 0.00967 nm, and it is logged back as 17.9
    // meter.
    g_wingspans["B738"] = 17.9 / 1852.0;
    g_largestHalfSpanNm = 40.0 / 1852.0;
    startQuietStub();
    startAndRegister();
    m_stub->setUserVar("Plane Latitude", 51.47);
    m_stub->setUserVar("Plane Longitude", -0.45);
    // A negative altitude must reach the received state as 0, as the check below states.
    m_stub->setUserVar("Plane Altitude", -20.0);
    requestUserStateAndWait();
    const auto s = gf_receivedUserState();
    EXPECT_DOUBLE_EQ(s.latitude, 51.47);
    EXPECT_DOUBLE_EQ(s.longitude, -0.45);
    EXPECT_EQ(s.altitude, 0.0) << "a negative altitude is stored as 0";
    EXPECT_EQ(s.zuluYear, 2026);
    EXPECT_EQ(userObjectId.load(), 1u);

    // The title answer is handled first, then the model, whose log line is the last step awaited
    // below.
    gf_requestUserTitleAndModel();
    // The model's log line is the handler's last step.
    ASSERT_TRUE(testsupport::waitFor([&] { return logHas("SimConnect: User aircraft model: "); }));
    EXPECT_EQ(gf_userTitle(), "Stand-in Boeing 737-800");
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), 17.9 / 1852.0);
    EXPECT_TRUE(logHas("          SimConnect: User aircraft title: Stand-in Boeing 737-800"));
    EXPECT_TRUE(logHas("          SimConnect: User aircraft model: B738, half wing span: 17.9 meter, category: Light"));
}

TEST_F(SimLayer, teleportBeyondTenMilesRestarts)
{
    startQuietStub();
    startAndRegister();
    // The request reaching the stand-in is not the answer being handled: wait
    // for the answer's position before judging.
    auto answerAt = [&](double latitude) {
        m_stub->setUserVar("Plane Latitude", latitude);
        requestUserStateAndWait();
        // The request reaching the stub is not yet the answer being handled, so this waits until
        // the handled state carries the new latitude.
        ASSERT_TRUE(testsupport::waitFor([&] { return gf_receivedUserState().latitude == latitude; }));
    };
    m_stub->setUserVar("Plane Longitude", 8.0);
    answerAt(47.0);
    // 9.9 arcminutes of latitude is about 9.9 nautical miles, under the ten-mile limit, so no exit
    // follows.
    answerAt(47.0 + 9.9 / 60.0);
    EXPECT_TRUE(exits().empty());
    // The next step moves 10.1 nautical miles further north, past the limit, giving one restart in
    // 30 seconds and a Teleport line.
    answerAt(47.0 + 9.9 / 60.0 + 10.1 / 60.0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !exits().empty(); }));
    ASSERT_EQ(exits().size(), 1u);
    EXPECT_EQ(exits()[0], std::make_pair(ExitReason::RESTART, 30));
    EXPECT_TRUE(logHas("Teleport"));
}
