#pragma once
// Everything the program asks of the simulator goes out on the connection
// thread, in one burst per simulator frame: positions, client events,
// creations and removals wait in queues under simQueueMutex until the frame
// drain sends them. A few requests go out at once, under the same mutex.

#include "simconnect/simconnect.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tzo {

// The eight doubles of data definition 402, then the object they are for.
struct PositionUpdate {
    double latitude = 0.0;      // degrees
    double longitude = 0.0;     // degrees
    double pitch = 0.0;         // radians
    double bank = 0.0;          // radians
    double heading = 0.0;       // true, radians
    double altitude = 0.0;      // feet
    double verticalSpeed = 0.0; // feet per second
    double trueAirspeed = 0.0;  // knots
    std::uint32_t objectId = 0;
};

struct EventCommand {
    std::uint32_t objectId = 0;
    std::uint32_t eventId = 0; // a ClientEventId, or kReleaseControlCommand
    std::uint32_t value = 0;
    // The simulator had no room for it once, which was said: it waits for
    // room, and its later refusals are not new ones.
    bool kept = false;
};
// Not a client event: a release of AI control that waits in the event
// queue, because the simulator had no room for it when it was asked for.
inline constexpr std::uint32_t kReleaseControlCommand = 0;

struct CreateRequest {
    SimConnectInitPosition position;
    std::string callsign;         // the tail number the simulator gets
    std::string_view liveryTitle; // views the livery catalogue's title
    std::uint32_t recordId = 0;   // above 10000 a live aircraft's hex id, else a static aircraft
};

struct PendingCreation {
    std::uint32_t sendId = 0; // packet id of the creation request
    std::uint32_t recordId = 0;
    std::string callsign;
    std::uint32_t requestId = 0; // the creation's own request id (sim_ids.hpp)
    std::uint32_t objectId = 0;  // named by the simulator's answer; 0 until then
    std::uint64_t sentAtSecond = 0; // the simulator's seconds counted when it went out
};

struct LightStates {
    std::uint32_t nav = 0;
    std::uint32_t beacon = 0;
    std::uint32_t landing = 0;
    std::uint32_t taxi = 0;
    std::uint32_t strobes = 0;
    std::uint32_t logo = 0;
    std::uint32_t cabin = 0;
};

// The data of definition 403, in order (96 bytes on the wire).
struct UserAircraftState {
    double latitude = 0.0;         // degrees
    double longitude = 0.0;        // degrees
    double pitch = 0.0;            // radians
    double bank = 0.0;             // radians
    double heading = 0.0;          // true, radians
    double altitude = 0.0;         // feet, never negative
    double altitudeAboveGround = 0.0;
    double groundSpeed = 0.0;      // knots
    std::int64_t zuluTime = 0;     // seconds of the day
    std::int64_t zuluDayOfYear = 0;
    std::int64_t zuluYear = 0;
    std::int64_t lightStates = 0;
};
inline constexpr std::size_t kUserAircraftStateSize = 96;

// Near 0,0 means no position yet: latitude 0..0.0009 and longitude 0..0.05, ends included.
bool gf_isNearZero(double latitude, double longitude);

} // namespace tzo

// The connection, written by the connection thread; null while there is none.
extern std::atomic<SimConnectHandle> simConnectHandle;

// Guards the queues below and serialises every simulator call made outside
// the connection thread.
extern std::mutex simQueueMutex;
extern std::vector<tzo::PositionUpdate> positionsFilling; // the live traffic's current tick
extern std::vector<tzo::PositionUpdate> positionsToSend;  // sent by the next frame
extern std::vector<tzo::EventCommand> eventQueue;
extern std::vector<tzo::CreateRequest> createQueue;
extern std::vector<std::uint32_t> removeQueue;
// Sent and not yet handed to the main loop (sim_creations.hpp); the
// connection thread's alone.
extern std::vector<tzo::PendingCreation> pendingCreations;

extern std::atomic<std::int32_t> simRequestErrorCount;
// From the third failed request on nothing more is sent.
extern std::atomic<bool> simErrorFlag;
// The user aircraft's object id from the last state answer; 2 before it.
// Every object id at or below it is not one of the program's AI objects.
extern std::atomic<std::uint32_t> userObjectId;
inline constexpr std::uint32_t kUserObjectIdBeforeAnswer = 2;
// Stored every 30th frame; 0 until then.
extern std::atomic<float> simFrameRate;

// Queueing, each under simQueueMutex.
void gf_queueCreateAircraft(const tzo::CreateRequest& request);
void gf_queueEngineShutdown(std::uint32_t objectId);
void gf_queueEngineStart(std::uint32_t objectId);
void gf_queueLights(std::uint32_t objectId, const tzo::LightStates& lights);
void gf_queueNavLights(std::uint32_t objectId, std::uint32_t value);
void gf_queueCabinLights(std::uint32_t objectId, std::uint32_t value);
// Sets an AI object's spoilers handle and both throttle levers (percent,
// data definition 401) at once, not queued: a landing aircraft must brake in
// the frame it touches down. Objects that are not the program's own, and
// every object while requests fail, are left alone.
// Refused for room, the latest data of the object waits for the next frame
// with room; callsign names the aircraft in the line that says so.
void gf_setAiGroundData(std::uint32_t objectId, double spoilersPercent, double throttlePercent,
                        std::string_view callsign = {});
// Sends ALL_LIGHTS_TOGGLE at once; refused for room, it waits in the event
// queue for a frame with room (a toggle lost would leave the lights the
// other way round), said as the queued events' refusals are: once, then with
// their count and the aircraft. The caller names the aircraft: what the
// connection thread knows of its objects is that thread's alone.
void gf_sendAllLightsToggle(std::uint32_t objectId, std::string_view callsign);
// Releases AI control at once, then queues the three freezes. A release the
// simulator has no room for waits in the event queue ahead of them.
void lf_releaseAndFreeze(std::uint32_t objectId);

// A data request sent at once. Refused for room, it is said (once, then with
// the others' count and aircraft), counts as no simulator error and waits
// for a frame with room; any other failure is failedLine, marked, and a
// failed request.
void gf_requestData(std::uint32_t requestId, std::uint32_t definitionId, std::uint32_t objectId,
                    std::uint32_t period, std::string_view failedLine, const std::string& aircraft);
// A flight plan given to an AI object at once, or, refused for room, with a
// later frame that has room; the path is the plan's file without ".pln".
enum class PlanSent { Now, Later, Failed };
PlanSent gf_setFlightPlan(std::uint32_t objectId, const std::string& path, const std::string& aircraft);

// The object is gone: nothing queued for it goes to its id any more, whether
// it waits for room or was not tried yet (the simulator may give the id to
// another object).
void lf_forgetKeptFor(std::uint32_t objectId);

// A simulator that takes nothing the program sends for this long, or that
// sends nothing (no frame, no answer), is said in the status line, and again
// when it takes or sends again: one line for the stall, one for its end.
inline constexpr std::chrono::seconds kSimNoTakeLimit{30};
// Every pass of the connection thread: says when the simulator took nothing,
// or sent nothing, for kSimNoTakeLimit, and when it is back.
void lf_watchSimulator(SimConnectHandle handle);
// The dispatch: a message of the simulator came (a frame, an answer, an event).
void lf_noteSimulatorHeard();
// A new connection: nothing heard on it yet, no stall.
void lf_resetSimulatorWatch();

// The requests the start cannot go on without, about the user's aircraft:
// its on-ground state (REQUEST_USER_ON_GROUND, every second), title and
// model (REQUEST_USER_TITLE, REQUEST_USER_MODEL). Each is asked until it is
// answered, whatever refused it: a failed call, or an exception of the
// simulator naming its packet. Asks the request unless it waits for its
// answer or has it; a failure is said (and counted) once until an answer comes.
void gf_askStartRequest(std::uint32_t requestId);
bool gf_startRequestAnswered(std::uint32_t requestId);
// The dispatch: an answer to one of them came.
void lf_startRequestAnswered(std::uint32_t requestId);
// The dispatch: an exception named sendId. The failed line of the start
// request it refused (which is then asked again), empty when it was none.
std::string_view lf_startRequestRefused(std::uint32_t sendId);

// The end of a live-traffic tick: its positions become the ones to send. When
// the drain is busy and the simulator runs at 50 frames or less, the tick's
// positions are dropped instead of waited for.
void gf_handOverPositions();

// Asks for the user aircraft's state (unless requests are failing) and answers
// the state received last, that is the answer to the previous request.
tzo::UserAircraftState gf_requestUserAircraftState();
// The last state received, without asking again.
tzo::UserAircraftState gf_receivedUserState();
// The title and the model, each asked again until answered (gf_askStartRequest).
void gf_requestUserTitleAndModel();
// Counts a failed request; the third and later show the error and restart.
void gf_simConnectRequestError();
// A data request that failed: the marked line and a failed request, or, when
// only the simulator's slowness refused it, said with the others of its kind
// (once, then with their count and the aircraft concerned) and not counted.
void lf_requestFailed(SimConnectResult rc, std::string_view line, const std::string& aircraft);

// The frame drain and its parts; on the connection thread.
void lf_flushSimQueues();
void lf_createAiAircraft(const tzo::CreateRequest& request);
// False when the simulator reads too slowly to take the removal now: it stays queued.
bool lf_removeAiAircraft(std::uint32_t objectId);

// Start of operations: room for 256 entries in every queue and list; requests
// may be sent again.
void gf_reserveSimContainers();
// A restart: the connection forgotten, every queue and list emptied (the
// notifications too), the counters and the user aircraft's state back to
// their start values; what a connection of before still hands over is
// dropped (lf_linkRun).
void gf_resetSimConnection();

// Internal to the layer: stores an answer to the user state request.
void lf_storeReceivedUserState(const tzo::UserAircraftState& state);
