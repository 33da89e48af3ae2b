#include "simconnect/sim_queues.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/log_throttle.hpp"
#include "foundation/time.hpp"
#include "simconnect/connection.hpp"
#include "simconnect/sim_creations.hpp"
#include "simconnect/sim_dispatch.hpp"
#include "simconnect/sim_hooks.hpp"
#include "simconnect/sim_ids.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using tzo::CreateRequest;
using tzo::EventCommand;
using tzo::LightStates;
using tzo::PendingCreation;
using tzo::PositionUpdate;
using tzo::UserAircraftState;
using tzo::kReleaseControlCommand;

std::atomic<SimConnectHandle> simConnectHandle{nullptr};

std::mutex simQueueMutex;
std::vector<PositionUpdate> positionsFilling;
std::vector<PositionUpdate> positionsToSend;
std::vector<EventCommand> eventQueue;
std::vector<CreateRequest> createQueue;
std::vector<std::uint32_t> removeQueue;
std::vector<PendingCreation> pendingCreations;

std::atomic<std::int32_t> simRequestErrorCount{0};
std::atomic<bool> simErrorFlag{false};
std::atomic<std::uint32_t> userObjectId{kUserObjectIdBeforeAnswer};
std::atomic<float> simFrameRate{0.0f};

namespace {

// The dispatch writes the user state while other threads copy it; a copy is
// always one whole answer.
std::mutex g_userStateMutex;
UserAircraftState g_receivedUserState;

void lf_queueEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t value)
{
    eventQueue.push_back(EventCommand{objectId, eventId, value});
}

// A simulator that stops reading while a crowd flies gets its packets
// refused by the dozen every frame. The first refusal of a run is said at
// once with its aircraft; the rest are counted by aircraft, a packet that
// waits and is refused again adding nothing, and said with their aircraft
// when the run is over (a packet of the kind went again) or when a new
// minute begins: through the one log throttle, at most two lines a minute.
class RefusalNotice {
public:
    RefusalNotice(tzo::LogThrottle::Say say, tzo::LogThrottle::Summary summary)
        : m_throttle(kLinesPerPeriod, kPeriod, std::move(say), std::move(summary))
    {
    }

    // firstLine() is the line of a refusal said on its own.
    template <typename FirstLine>
    void refused(const std::string& aircraft, FirstLine&& firstLine)
    {
        std::lock_guard lock(m_mutex);
        if (!m_refusing) {
            m_refusing = true;
            m_firstAircraft = aircraft;
            m_throttle.log(firstLine(), aircraft);
            return;
        }
        if (aircraft != m_firstAircraft)
            m_throttle.hold(aircraft);
        m_throttle.sayHeld(When::PeriodOver);
    }
    // A packet of the kind went: the run of refusals is over.
    void sent()
    {
        std::lock_guard lock(m_mutex);
        if (!m_refusing)
            return;
        m_refusing = false;
        m_firstAircraft.clear();
        m_throttle.sayHeld(When::LineLeft);
    }
    // Every frame: what is held is said once a new minute has begun.
    void tick() { m_throttle.sayHeld(When::PeriodOver); }
    // The connection ends: what is held is said, and the next refusal is new.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_throttle.sayHeld(When::Now);
        m_throttle.reset();
        m_refusing = false;
        m_firstAircraft.clear();
    }

private:
    using When = tzo::LogThrottle::When;
    static constexpr std::chrono::minutes kPeriod{1};
    static constexpr std::size_t kLinesPerPeriod = 2;

    tzo::LogThrottle m_throttle;
    std::mutex m_mutex;
    bool m_refusing = false;
    std::string m_firstAircraft;
};

void lf_sayStatus(std::string_view line)
{
    gf_showStatus(line, true);
}
void lf_sayLine(std::string_view line)
{
    gf_logLine(line);
}
void lf_sayMarked(std::string_view line)
{
    gf_logLineMarked(line);
}

// The commands to AI aircraft (events, releases, spoilers and throttles) say
// their refusals in the status line, as each refusal's was; the others in Log.txt.
RefusalNotice g_refusedEvents{lf_sayStatus, [](std::uint64_t count, std::int64_t seconds, std::string_view aircraft) {
                                  return fmt::format("SimConnect TransmitClientEvent: refused for {} more aircraft "
                                                     "in {} s, sent when the simulator takes them: {}",
                                                     count, seconds, aircraft);
                              }};
RefusalNotice g_refusedCreations{lf_sayLine, [](std::uint64_t count, std::int64_t seconds, std::string_view aircraft) {
                                     return fmt::format("! Simcon call to create ac in sim failed for {} more "
                                                        "aircraft in {} s, the simulator took no more; given up: {}",
                                                        count, seconds, aircraft);
                                 }};
// Said when a removal went, a minute on while none goes, or when the
// connection ends and the queue with it: whether the refused ones went is
// not known here.
RefusalNotice g_refusedRemovals{lf_sayLine, [](std::uint64_t count, std::int64_t seconds, std::string_view aircraft) {
                                    return fmt::format("{}!Simconnect call to remove AI ac from sim failed for {} "
                                                       "more aircraft in {} s, the simulator took no more; sent "
                                                       "when it takes them: {}",
                                                       gf_nowUtcText(), count, seconds, aircraft);
                                }};
RefusalNotice g_refusedRequests{lf_sayMarked, [](std::uint64_t count, std::int64_t seconds, std::string_view aircraft) {
                                    return fmt::format("SimConnect requests refused for {} more aircraft in {} s, "
                                                       "the simulator took no more; asked when it takes them: {}",
                                                       count, seconds, aircraft);
                                }};
RefusalNotice g_refusedPlans{lf_sayLine, [](std::uint64_t count, std::int64_t seconds, std::string_view aircraft) {
                                 return fmt::format("SimConnect flight plans refused for {} more aircraft in {} s, "
                                                    "sent when the simulator takes them: {}",
                                                    count, seconds, aircraft);
                             }};

// What the simulator had no room for and goes with a later frame that has
// room, under simQueueMutex (the kept events wait in eventQueue itself).
struct KeptRequest {
    std::uint32_t requestId = 0;
    std::uint32_t definitionId = 0;
    std::uint32_t objectId = 0;
    std::uint32_t period = 0;
};
struct KeptPlan {
    std::uint32_t objectId = 0;
    std::string path;
};
struct KeptGroundData {
    std::uint32_t objectId = 0;
    double data[3] = {};
};
std::vector<KeptRequest> g_keptRequests;
std::vector<KeptPlan> g_keptPlans;
std::vector<KeptGroundData> g_keptGroundData;
// Queued removals whose refusal was said: a later refusal is not a new one.
std::unordered_set<std::uint32_t> g_removalsSaid;
// Whether eventQueue holds kept events, whose older states newer ones replace.
bool g_eventsKept = false;

// The requests the start needs of the user's aircraft, and how far each got.
enum class Asked { no, waiting, refused, answered };
struct StartRequest {
    std::uint32_t requestId = 0;
    std::uint32_t definitionId = 0;
    std::uint32_t period = 0;
    std::string_view failedLine;
    Asked state = Asked::no;
    std::uint32_t sendId = 0; // of the packet that asked; 0 while it waits for room
    bool failureSaid = false;
};
std::mutex g_startRequestsMutex; // taken after simQueueMutex where both are held
std::array<StartRequest, 3> g_startRequests{{
    {tzo::REQUEST_USER_ON_GROUND, tzo::DEFINITION_USER_ON_GROUND, SIMCONNECT_PERIOD_SECOND,
     "SimConnect request ac gnd/air fails"},
    {tzo::REQUEST_USER_TITLE, tzo::DEFINITION_USER_TITLE, SIMCONNECT_PERIOD_ONCE,
     "SimConnect request user ac title fails"},
    {tzo::REQUEST_USER_MODEL, tzo::DEFINITION_USER_MODEL, SIMCONNECT_PERIOD_ONCE,
     "SimConnect reques user ac model fails"},
}};
// The send ids of the last exceptions that named no start request: the
// simulator's refusal may come before the asking thread has noted the packet.
std::array<std::uint32_t, 16> g_unmatchedRefusals{};
std::size_t g_nextUnmatched = 0;

// With g_startRequestsMutex held.
StartRequest* lf_startRequest(std::uint32_t requestId)
{
    for (StartRequest& r : g_startRequests)
        if (r.requestId == requestId)
            return &r;
    return nullptr;
}

// With simQueueMutex held, right after the packet of a start request left.
void lf_noteStartRequestSent(SimConnectHandle handle, std::uint32_t requestId)
{
    std::uint32_t sendId = 0;
    if (SimConnect_GetLastSentPacketID(handle, &sendId) != SIMCONNECT_S_OK || sendId == 0)
        return;
    std::lock_guard lock(g_startRequestsMutex);
    StartRequest* r = lf_startRequest(requestId);
    if (r == nullptr || r->state != Asked::waiting)
        return;
    r->sendId = sendId;
    for (std::uint32_t& refused : g_unmatchedRefusals) {
        if (refused == sendId) {
            refused = 0;
            r->state = Asked::refused;
        }
    }
}

void lf_resetStartRequests()
{
    std::lock_guard lock(g_startRequestsMutex);
    for (StartRequest& r : g_startRequests) {
        r.state = Asked::no;
        r.sendId = 0;
        r.failureSaid = false;
    }
    g_unmatchedRefusals.fill(0);
}

// A stall of the simulator, said once in the status line when it has lasted
// kSimNoTakeLimit: it took nothing of what was sent, or sent nothing at all
// (a simulator stopped outright sends no frame, so nothing is sent to it and
// nothing waits: only its silence shows). The connection thread's (and a
// reset's, after it stopped).
enum class Stall { none, untaken, silent };
std::atomic<Stall> g_stall{Stall::none};
// The stall's line in the band, held there while it lasts.
constexpr std::string_view kStallKey = "stall";
std::chrono::steady_clock::time_point g_stallSince{};
// When the simulator's last message came, in steady-clock ticks; 0 before the
// first of the connection (a link that never answered is the search's to say).
std::atomic<std::chrono::steady_clock::rep> g_heardAt{0};
// Whether the window and the counts were told that the simulator is silent.
std::atomic<bool> g_silentShown{false};

// With simQueueMutex held: nothing queued for the object goes any more, kept
// for room or not tried yet (it was removed; the simulator may give its id to
// another object, which what waits was never meant for). Whatever is queued
// for the id once it is gone was queued for the object removed: a new object
// on the id is known only from messages after the removal's.
void lf_forgetKept(std::uint32_t objectId)
{
    std::erase_if(g_keptRequests, [&](const KeptRequest& r) { return r.objectId == objectId; });
    std::erase_if(g_keptPlans, [&](const KeptPlan& p) { return p.objectId == objectId; });
    std::erase_if(g_keptGroundData, [&](const KeptGroundData& d) { return d.objectId == objectId; });
    std::erase_if(eventQueue, [&](const EventCommand& e) { return e.objectId == objectId; });
    std::erase_if(positionsToSend, [&](const PositionUpdate& p) { return p.objectId == objectId; });
    g_removalsSaid.erase(objectId);
}

// With simQueueMutex held.
void lf_clearKept()
{
    g_keptRequests.clear();
    g_keptPlans.clear();
    g_keptGroundData.clear();
    g_removalsSaid.clear();
    g_eventsKept = false;
}

// A state (lights, gear, flaps, spoilers, throttle, engines, freezes) that
// waits is replaced by a newer one of the same object; a toggle or a release
// is no state: each one goes.
bool lf_isState(std::uint32_t eventId)
{
    return eventId != tzo::ALL_LIGHTS_TOGGLE && eventId != kReleaseControlCommand;
}

// With simQueueMutex held: of the states of one object and event that wait,
// only the newest goes, in its place; it keeps the older one's said refusal.
void lf_keepLatestStates()
{
    std::unordered_map<std::uint64_t, std::size_t> newest;
    std::vector<bool> replaced(eventQueue.size(), false);
    for (std::size_t i = eventQueue.size(); i-- > 0;) {
        const EventCommand& e = eventQueue[i];
        if (!lf_isState(e.eventId))
            continue;
        const std::uint64_t key = (std::uint64_t{e.objectId} << 32) | e.eventId;
        const auto [it, fresh] = newest.emplace(key, i);
        if (!fresh) {
            replaced[i] = true;
            eventQueue[it->second].kept = eventQueue[it->second].kept || e.kept;
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < eventQueue.size(); ++i)
        if (!replaced[i])
            eventQueue[out++] = eventQueue[i];
    eventQueue.resize(out);
}

constexpr std::string_view kUserAircraft = "the user's aircraft";

// A creation that never left: no answer will come for it.
void lf_giveUpCreation(const CreateRequest& request)
{
    if (request.recordId != 0)
        tzo::gf_pushSimNotification(
            tzo::SimNotification{0, request.recordId, 0, tzo::NOTIFY_CREATION_GIVEN_UP, 0.0, 0.0});
}

} // namespace

namespace tzo {

bool gf_isNearZero(double latitude, double longitude)
{
    return latitude >= 0.0 && latitude <= 0.0009 && longitude >= 0.0 && longitude <= 0.05;
}

} // namespace tzo

void gf_queueCreateAircraft(const CreateRequest& request)
{
    std::lock_guard lock(simQueueMutex);
    createQueue.push_back(request);
}

void gf_sendAllLightsToggle(std::uint32_t objectId, std::string_view callsign)
{
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        rc = SimConnect_TransmitClientEvent(simConnectHandle.load(), objectId, tzo::ALL_LIGHTS_TOGGLE, 0,
                                            tzo::GROUP_ALL, 0);
        if (rc == SIMCONNECT_E_OUTOFMEMORY) {
            eventQueue.push_back(EventCommand{objectId, tzo::ALL_LIGHTS_TOGGLE, 0, true});
            g_eventsKept = true;
        }
    }
    if (rc == SIMCONNECT_S_OK) {
        g_refusedEvents.sent();
        return;
    }
    const std::string aircraft = callsign.empty() ? fmt::format("object {}", objectId) : std::string(callsign);
    g_refusedEvents.refused(aircraft, [&] {
        return rc == SIMCONNECT_E_OUTOFMEMORY
                   ? fmt::format("SimConnect: switching all lights failed, for {}: the simulator takes no more for now; "
                                 "sent when it takes it",
                                 aircraft)
                   : fmt::format("SimConnect: switching all lights failed, for {}", aircraft);
    });
}

void gf_queueEngineShutdown(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    lf_queueEvent(objectId, tzo::ENGINE_AUTO_SHUTDOWN, 0);
}

void gf_queueEngineStart(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    lf_queueEvent(objectId, tzo::ENGINE_AUTO_START, 0);
}

void gf_queueLights(std::uint32_t objectId, const LightStates& lights)
{
    std::lock_guard lock(simQueueMutex);
    lf_queueEvent(objectId, tzo::NAV_LIGHTS_SET, lights.nav);
    lf_queueEvent(objectId, tzo::BEACON_LIGHTS_SET, lights.beacon);
    lf_queueEvent(objectId, tzo::LANDING_LIGHTS_SET, lights.landing);
    lf_queueEvent(objectId, tzo::TAXI_LIGHTS_SET, lights.taxi);
    lf_queueEvent(objectId, tzo::STROBES_SET, lights.strobes);
    lf_queueEvent(objectId, tzo::LOGO_LIGHTS_SET, lights.logo);
    lf_queueEvent(objectId, tzo::CABIN_LIGHTS_SET, lights.cabin);
}

void gf_queueNavLights(std::uint32_t objectId, std::uint32_t value)
{
    std::lock_guard lock(simQueueMutex);
    lf_queueEvent(objectId, tzo::NAV_LIGHTS_SET, value);
}

void gf_queueCabinLights(std::uint32_t objectId, std::uint32_t value)
{
    std::lock_guard lock(simQueueMutex);
    lf_queueEvent(objectId, tzo::CABIN_LIGHTS_SET, value);
}

void gf_setAiGroundData(std::uint32_t objectId, double spoilersPercent, double throttlePercent,
                        std::string_view callsign)
{
    if (objectId <= userObjectId.load() || simErrorFlag.load())
        return;
    const double data[3] = {spoilersPercent, throttlePercent, throttlePercent};
    {
        std::lock_guard lock(simQueueMutex);
        const SimConnectHandle handle = simConnectHandle.load();
        if (handle == nullptr)
            return;
        // Data kept for the object is older than this: this replaces it.
        std::erase_if(g_keptGroundData, [&](const KeptGroundData& d) { return d.objectId == objectId; });
        if (SimConnect_SetDataOnSimObject(handle, tzo::DEFINITION_AI_THROTTLES, objectId, 0, 0, sizeof data, data) !=
            SIMCONNECT_E_OUTOFMEMORY)
            return;
        g_keptGroundData.push_back(KeptGroundData{objectId, {data[0], data[1], data[2]}});
    }
    const std::string aircraft = callsign.empty() ? fmt::format("object {}", objectId) : std::string(callsign);
    g_refusedEvents.refused(aircraft, [&] {
        return fmt::format("SimConnect spoilers and throttles of {}: the simulator takes no more for now; sent "
                           "when it takes them",
                           aircraft);
    });
}

void lf_releaseAndFreeze(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    // Without the release the simulator's AI flies the object between our
    // position sets for its whole life: a refused one waits for room.
    if (SimConnect_AIReleaseControl(simConnectHandle.load(), objectId, tzo::REQUEST_RELEASE) ==
        SIMCONNECT_E_OUTOFMEMORY) {
        eventQueue.push_back(EventCommand{objectId, kReleaseControlCommand, 0, true});
        g_eventsKept = true;
        const std::string aircraft = lf_aircraftOfObject(objectId);
        g_refusedEvents.refused(aircraft, [&] {
            return fmt::format("SimConnect AIReleaseControl fails, for {}: the simulator takes no more for now; sent "
                               "when it takes it",
                               aircraft);
        });
    }
    lf_queueEvent(objectId, tzo::FREEZE_LATITUDE_LONGITUDE_SET, 1);
    lf_queueEvent(objectId, tzo::FREEZE_ALTITUDE_SET, 1);
    lf_queueEvent(objectId, tzo::FREEZE_ATTITUDE_SET, 1);
}

void gf_handOverPositions()
{
    std::unique_lock lock(simQueueMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A slow simulator is still taking the previous burst: this tick's
        // positions are not worth a stall of the main loop.
        if (simFrameRate.load() <= 50.0f) {
            positionsFilling.clear();
            return;
        }
        lock.lock();
    }
    std::swap(positionsFilling, positionsToSend);
    positionsFilling.clear();
}

UserAircraftState gf_requestUserAircraftState()
{
    if (!simErrorFlag.load()) {
        SimConnectResult rc;
        {
            std::lock_guard lock(simQueueMutex);
            rc = SimConnect_RequestDataOnSimObject(simConnectHandle.load(), tzo::REQUEST_USER_STATE,
                                                   tzo::DEFINITION_USER_STATE, SIMCONNECT_OBJECT_ID_USER,
                                                   SIMCONNECT_PERIOD_ONCE, 0, 0, 0, 0);
        }
        if (rc != SIMCONNECT_S_OK)
            lf_requestFailed(rc, "SimConnect request user ac position fails", std::string(kUserAircraft));
        else
            g_refusedRequests.sent();
    }
    return gf_receivedUserState();
}

UserAircraftState gf_receivedUserState()
{
    std::lock_guard lock(g_userStateMutex);
    return g_receivedUserState;
}

void lf_storeReceivedUserState(const UserAircraftState& state)
{
    std::lock_guard lock(g_userStateMutex);
    g_receivedUserState = state;
}

void gf_requestUserTitleAndModel()
{
    // The wingspan and the category come from the answers.
    gf_askStartRequest(tzo::REQUEST_USER_TITLE);
    gf_askStartRequest(tzo::REQUEST_USER_MODEL);
}

void gf_askStartRequest(std::uint32_t requestId)
{
    StartRequest asked;
    {
        std::lock_guard lock(g_startRequestsMutex);
        StartRequest* r = lf_startRequest(requestId);
        if (r == nullptr || r->state == Asked::waiting || r->state == Asked::answered)
            return;
        r->state = Asked::waiting;
        r->sendId = 0;
        asked = *r;
    }
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        const SimConnectHandle handle = simConnectHandle.load();
        rc = SimConnect_RequestDataOnSimObject(handle, asked.requestId, asked.definitionId, SIMCONNECT_OBJECT_ID_USER,
                                               asked.period, 0, 0, 0, 0);
        if (rc == SIMCONNECT_E_OUTOFMEMORY)
            g_keptRequests.push_back(KeptRequest{asked.requestId, asked.definitionId, SIMCONNECT_OBJECT_ID_USER,
                                                 asked.period});
        else if (rc == SIMCONNECT_S_OK)
            lf_noteStartRequestSent(handle, asked.requestId);
    }
    if (rc == SIMCONNECT_S_OK) {
        g_refusedRequests.sent();
        return;
    }
    if (rc == SIMCONNECT_E_OUTOFMEMORY) {
        // It waits for room: asked when the simulator takes it.
        g_refusedRequests.refused(std::string(kUserAircraft), [&] {
            return fmt::format("{}, for {}: the simulator takes no more for now; asked again when it takes it",
                               asked.failedLine, kUserAircraft);
        });
        return;
    }
    bool say = false;
    {
        std::lock_guard lock(g_startRequestsMutex);
        StartRequest* r = lf_startRequest(requestId);
        if (r->state == Asked::waiting)
            r->state = Asked::refused;
        say = !std::exchange(r->failureSaid, true);
    }
    // Said and counted once; the start asks again until the answer comes.
    if (say)
        lf_requestFailed(rc, fmt::format("{}: asked again", asked.failedLine), std::string(kUserAircraft));
}

bool gf_startRequestAnswered(std::uint32_t requestId)
{
    std::lock_guard lock(g_startRequestsMutex);
    const StartRequest* r = lf_startRequest(requestId);
    return r != nullptr && r->state == Asked::answered;
}

void lf_startRequestAnswered(std::uint32_t requestId)
{
    std::lock_guard lock(g_startRequestsMutex);
    if (StartRequest* r = lf_startRequest(requestId)) {
        r->state = Asked::answered;
        r->failureSaid = false;
    }
}

std::string_view lf_startRequestRefused(std::uint32_t sendId)
{
    if (sendId == 0)
        return {};
    std::lock_guard lock(g_startRequestsMutex);
    for (StartRequest& r : g_startRequests) {
        if (r.sendId != sendId)
            continue;
        if (r.state != Asked::waiting)
            return {};
        r.state = Asked::refused;
        return r.failedLine;
    }
    g_unmatchedRefusals[g_nextUnmatched] = sendId;
    g_nextUnmatched = (g_nextUnmatched + 1) % g_unmatchedRefusals.size();
    return {};
}

void gf_requestData(std::uint32_t requestId, std::uint32_t definitionId, std::uint32_t objectId,
                    std::uint32_t period, std::string_view failedLine, const std::string& aircraft)
{
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        rc = SimConnect_RequestDataOnSimObject(simConnectHandle.load(), requestId, definitionId, objectId, period, 0,
                                               0, 0, 0);
        if (rc == SIMCONNECT_E_OUTOFMEMORY)
            g_keptRequests.push_back(KeptRequest{requestId, definitionId, objectId, period});
    }
    if (rc == SIMCONNECT_S_OK) {
        g_refusedRequests.sent();
        return;
    }
    if (rc != SIMCONNECT_E_OUTOFMEMORY) {
        lf_requestFailed(rc, failedLine, aircraft);
        return;
    }
    g_refusedRequests.refused(aircraft, [&] {
        return fmt::format("{}, for {}: the simulator takes no more for now; asked again when it takes it",
                           failedLine, aircraft);
    });
}

PlanSent gf_setFlightPlan(std::uint32_t objectId, const std::string& path, const std::string& aircraft)
{
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        rc = SimConnect_AISetAircraftFlightPlan(simConnectHandle.load(), objectId, path.c_str(),
                                                tzo::REQUEST_FLIGHT_PLAN);
        if (rc == SIMCONNECT_E_OUTOFMEMORY)
            g_keptPlans.push_back(KeptPlan{objectId, path});
    }
    if (rc == SIMCONNECT_S_OK) {
        g_refusedPlans.sent();
        return PlanSent::Now;
    }
    if (rc != SIMCONNECT_E_OUTOFMEMORY)
        return PlanSent::Failed;
    g_refusedPlans.refused(aircraft, [&] {
        return fmt::format("{} creating a flight plan failed: the simulator takes no more for now; sent when it "
                           "takes it",
                           aircraft);
    });
    return PlanSent::Later;
}

void lf_requestFailed(SimConnectResult rc, std::string_view line, const std::string& aircraft)
{
    if (rc != SIMCONNECT_E_OUTOFMEMORY) {
        gf_logLineMarked(line);
        gf_simConnectRequestError();
        return;
    }
    // Nothing reached the simulator, which is only slow: the answer waited
    // for stays the one before, and there is no simulator error to count.
    g_refusedRequests.refused(aircraft, [&] {
        return fmt::format("{}, for {}: the simulator takes no more for now", line, aircraft);
    });
}

void gf_simConnectRequestError()
{
    const std::int32_t count = simRequestErrorCount.fetch_add(1) + 1;
    if (count < 3)
        return;
    gf_showStatus(fmt::format("SimConnect request error {}, see Log.txt", count), true);
    simErrorFlag.store(true);
    gf_requestExit(ExitReason::RESTART, 10);
}

namespace {

// With simQueueMutex held, in the frame's burst: the events in order, up to
// the first the simulator has no room for; it and those behind it wait for
// a frame with room, each refusal said once with its aircraft.
void lf_sendEvents(SimConnectHandle handle, std::uint32_t user)
{
    if (g_eventsKept)
        lf_keepLatestStates();
    std::size_t done = 0;
    for (; done < eventQueue.size(); ++done) {
        EventCommand& e = eventQueue[done];
        // Like positions and removals: the user's aircraft and objects that
        // are not the program's own are never commanded.
        if (e.objectId <= user)
            continue;
        if (e.eventId == kReleaseControlCommand) {
            if (SimConnect_AIReleaseControl(handle, e.objectId, tzo::REQUEST_RELEASE) == SIMCONNECT_E_OUTOFMEMORY)
                break;
            continue;
        }
        const bool flaps = e.eventId == tzo::FLAPS_SET;
        // The AI pilot would take the flaps straight back; released around
        // the event they stay where they are put.
        if (flaps && SimConnect_AIReleaseControl(handle, e.objectId, tzo::REQUEST_RELEASE) == SIMCONNECT_E_OUTOFMEMORY)
            break;
        const SimConnectResult rc =
            SimConnect_TransmitClientEvent(handle, e.objectId, e.eventId, e.value, tzo::GROUP_ALL, 0);
        if (rc == SIMCONNECT_E_OUTOFMEMORY)
            break;
        if (rc != SIMCONNECT_S_OK) {
            // Not for room: the connection broke, and the restart that follows takes the objects.
            const std::string aircraft = lf_aircraftOfObject(e.objectId);
            g_refusedEvents.refused(aircraft, [&] {
                return fmt::format("SimConnect TransmitClientEvent: {} fails, for {}",
                                   tzo::gf_clientEventName(static_cast<tzo::ClientEventId>(e.eventId)), aircraft);
            });
            continue;
        }
        g_refusedEvents.sent();
        if (flaps && SimConnect_AIReleaseControl(handle, e.objectId, tzo::REQUEST_RELEASE) == SIMCONNECT_E_OUTOFMEMORY) {
            // The flaps went; the release after them waits in their place.
            e = EventCommand{e.objectId, kReleaseControlCommand, 0, false};
            break;
        }
    }
    for (std::size_t i = done; i < eventQueue.size(); ++i) {
        EventCommand& e = eventQueue[i];
        if (e.kept || e.objectId <= user)
            continue;
        e.kept = true;
        const std::string aircraft = lf_aircraftOfObject(e.objectId);
        g_refusedEvents.refused(aircraft, [&] {
            return e.eventId == kReleaseControlCommand
                       ? fmt::format("SimConnect AIReleaseControl fails, for {}: the simulator takes no more for now; "
                                     "sent when it takes it",
                                     aircraft)
                       : fmt::format("SimConnect TransmitClientEvent: {} fails, for {}: the simulator takes no more "
                                     "for now; sent when it takes it",
                                     tzo::gf_clientEventName(static_cast<tzo::ClientEventId>(e.eventId)), aircraft);
        });
    }
    eventQueue.erase(eventQueue.begin(), eventQueue.begin() + static_cast<std::ptrdiff_t>(done));
    g_eventsKept = !eventQueue.empty();
}

// With simQueueMutex held: what waits for room, in its order, up to the
// first refusal. Their refusals were said when they were first refused.
void lf_sendKept(SimConnectHandle handle)
{
    std::size_t done = 0;
    for (; done < g_keptGroundData.size(); ++done) {
        const KeptGroundData& d = g_keptGroundData[done];
        if (SimConnect_SetDataOnSimObject(handle, tzo::DEFINITION_AI_THROTTLES, d.objectId, 0, 0, sizeof d.data,
                                          d.data) == SIMCONNECT_E_OUTOFMEMORY)
            break;
    }
    g_keptGroundData.erase(g_keptGroundData.begin(), g_keptGroundData.begin() + static_cast<std::ptrdiff_t>(done));
    if (done != 0)
        g_refusedEvents.sent();

    done = 0;
    for (; done < g_keptRequests.size(); ++done) {
        const KeptRequest& r = g_keptRequests[done];
        if (SimConnect_RequestDataOnSimObject(handle, r.requestId, r.definitionId, r.objectId, r.period, 0, 0, 0, 0) ==
            SIMCONNECT_E_OUTOFMEMORY)
            break;
        lf_noteStartRequestSent(handle, r.requestId);
    }
    g_keptRequests.erase(g_keptRequests.begin(), g_keptRequests.begin() + static_cast<std::ptrdiff_t>(done));
    if (done != 0)
        g_refusedRequests.sent();

    done = 0;
    for (; done < g_keptPlans.size(); ++done) {
        const KeptPlan& p = g_keptPlans[done];
        if (SimConnect_AISetAircraftFlightPlan(handle, p.objectId, p.path.c_str(), tzo::REQUEST_FLIGHT_PLAN) ==
            SIMCONNECT_E_OUTOFMEMORY)
            break;
    }
    g_keptPlans.erase(g_keptPlans.begin(), g_keptPlans.begin() + static_cast<std::ptrdiff_t>(done));
    if (done != 0)
        g_refusedPlans.sent();
}

} // namespace

void lf_flushSimQueues()
{
    std::unique_lock lock(simQueueMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return; // the queues wait for the next frame; the dispatch never waits
    if (simErrorFlag.load()) {
        positionsToSend.clear();
        eventQueue.clear();
        createQueue.clear();
        removeQueue.clear();
        lf_clearKept();
        return;
    }
    const SimConnectHandle handle = simConnectHandle.load();
    const std::uint32_t user = userObjectId.load();
    g_refusedEvents.tick();
    g_refusedCreations.tick();
    g_refusedRemovals.tick();
    g_refusedRequests.tick();
    g_refusedPlans.tick();
    // Every packet of the frame is its own flush as ever; they leave together.
    const tzo::SimConnectWriteBurst burst(handle);

    // A position the simulator has no room for is replaced by the next
    // tick's: only the newest position of an object is worth sending.
    for (const PositionUpdate& p : positionsToSend) {
        if (p.objectId <= user)
            continue;
        const double data[8] = {p.latitude, p.longitude, p.pitch,         p.bank,
                                p.heading,  p.altitude,  p.verticalSpeed, p.trueAirspeed};
        SimConnect_SetDataOnSimObject(handle, tzo::DEFINITION_AI_POSITION, p.objectId, 0, 0, sizeof data, data);
    }
    positionsToSend.clear();

    lf_sendEvents(handle, user);
    lf_sendKept(handle);

    for (const CreateRequest& c : createQueue)
        lf_createAiAircraft(c);
    createQueue.clear();

    // A removal that could not go now goes with a later frame, and those
    // behind it with it, in their order: where one removal found no room,
    // the next, of the same size, finds none either.
    std::size_t gone = 0;
    while (gone < removeQueue.size() && lf_removeAiAircraft(removeQueue[gone]))
        ++gone;
    // Those behind a refused one were refused with it: each said once.
    for (std::size_t i = gone + 1; i < removeQueue.size(); ++i) {
        const std::uint32_t objectId = removeQueue[i];
        if (objectId <= user || !g_removalsSaid.insert(objectId).second)
            continue;
        const std::string aircraft = lf_aircraftOfObject(objectId);
        g_refusedRemovals.refused(aircraft, [&] {
            return fmt::format("{}!Simconnect call to remove AI ac from sim failed, id {}? ({}): the simulator "
                               "takes no more for now; sent again later",
                               gf_nowUtcText(), objectId, aircraft);
        });
    }
    removeQueue.erase(removeQueue.begin(), removeQueue.begin() + static_cast<std::ptrdiff_t>(gone));
}

void lf_createAiAircraft(const CreateRequest& request)
{
    const std::string title(request.liveryTitle);
    const SimConnectHandle handle = simConnectHandle.load();
    const std::uint32_t requestId = lf_nextCreationRequestId();
    const SimConnectResult rc = SimConnect_AICreateNonATCAircraft(handle, title.c_str(), request.callsign.c_str(),
                                                                  request.position, requestId);
    if (rc == SIMCONNECT_E_OUTOFMEMORY) {
        // The simulator reads too slowly to take it: nothing left, so no
        // answer will come and it is no simulator error. The record may ask
        // again.
        g_refusedCreations.refused(request.callsign, [&] {
            return fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: \"{}\", callsign: {}: the "
                               "simulator takes no more for now; given up",
                               request.recordId, title, request.callsign);
        });
        lf_giveUpCreation(request);
        return;
    }
    if (rc != SIMCONNECT_S_OK) {
        gf_logLine(fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: \"{}\", callsign: {}",
                               request.recordId, title, request.callsign));
        if (rc == SIMCONNECT_E_TEXT_TOO_LONG) {
            // Our own texts did not fit: nothing reached the simulator, so it
            // is no simulator error, and no answer will ever come. The main
            // loop must hear of it or the aircraft waits for ever.
            if (request.recordId != 0)
                tzo::gf_pushSimNotification(
                    tzo::SimNotification{0, request.recordId, 0, tzo::NOTIFY_CREATE_FAILED, 0.0, 0.0});
        } else {
            // Nothing left on this connection either; the restart that the
            // errors bring takes the record's object away in any case.
            lf_giveUpCreation(request);
            gf_simConnectRequestError();
        }
        return;
    }
    g_refusedCreations.sent();
    std::uint32_t sendId = 0;
    if (SimConnect_GetLastSentPacketID(handle, &sendId) != SIMCONNECT_S_OK) {
        gf_logLineMarked("GetLastSentPacketID");
        sendId = 0;
    }
    pendingCreations.push_back(
        PendingCreation{sendId, request.recordId, request.callsign, requestId, 0, lf_simSecondsCounted()});
}

bool lf_removeAiAircraft(std::uint32_t objectId)
{
    if (objectId <= userObjectId.load()) {
        gf_logLine(fmt::format("{}!Simconnect call to remove AI ac with objectId {}", gf_nowUtcText(), objectId));
        return true;
    }
    const SimConnectResult rc = SimConnect_AIRemoveObject(simConnectHandle.load(), objectId, tzo::REQUEST_REMOVE);
    if (rc == SIMCONNECT_E_OUTOFMEMORY) {
        // The simulator reads too slowly to take it: it waits for room,
        // and a removal refused again is no new refusal.
        if (!g_removalsSaid.insert(objectId).second)
            return false;
        const std::string aircraft = lf_aircraftOfObject(objectId);
        g_refusedRemovals.refused(aircraft, [&] {
            return fmt::format("{}!Simconnect call to remove AI ac from sim failed, id {}? ({}): the simulator "
                               "takes no more for now; sent again later",
                               gf_nowUtcText(), objectId, aircraft);
        });
        return false;
    }
    g_removalsSaid.erase(objectId);
    if (rc != SIMCONNECT_S_OK) {
        gf_logLine(
            fmt::format("{}!Simconnect call to remove AI ac from sim failed, id {}?", gf_nowUtcText(), objectId));
        gf_simConnectRequestError();
        return true;
    }
    lf_forgetKept(objectId);
    g_refusedRemovals.sent();
    return true;
}

void gf_reserveSimContainers()
{
    {
        std::lock_guard lock(simQueueMutex);
        positionsFilling.reserve(256);
        positionsToSend.reserve(256);
        createQueue.reserve(256);
        removeQueue.reserve(256);
        pendingCreations.reserve(256);
    }
    lf_reserveAddedObjects(256);
    simErrorFlag.store(false);
}

void gf_resetSimConnection()
{
    {
        std::lock_guard lock(simQueueMutex);
        pendingCreations.clear();
        simConnectHandle.store(nullptr);
        positionsFilling.clear();
        positionsToSend.clear();
        createQueue.clear();
        removeQueue.clear();
        eventQueue.clear();
        lf_clearKept();
    }
    g_refusedEvents.finish();
    g_refusedCreations.finish();
    g_refusedRemovals.finish();
    g_refusedRequests.finish();
    g_refusedPlans.finish();
    lf_resetSimulatorWatch();
    lf_resetStartRequests();
    userObjectId.store(kUserObjectIdBeforeAnswer);
    simRequestErrorCount.store(0);
    simFrameRate.store(0.0f);
    lf_storeReceivedUserState(UserAircraftState{});
    lf_resetDispatchState();
    lf_resetCreations();
    // What was not taken yet names objects of the old connection, which the
    // simulator removed with it.
    tzo::gf_clearSimNotifications();
}

void lf_forgetKeptFor(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    lf_forgetKept(objectId);
    g_eventsKept = std::any_of(eventQueue.begin(), eventQueue.end(), [](const EventCommand& e) { return e.kept; });
}

namespace {

void lf_showSilent(bool silent)
{
    if (g_silentShown.exchange(silent) == silent)
        return;
    if (const SimLayerHooks hooks = gf_simLayerHooks(); hooks.simulatorSilent)
        hooks.simulatorSilent(silent);
}

} // namespace

void lf_noteSimulatorHeard()
{
    g_heardAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void lf_resetSimulatorWatch()
{
    g_heardAt.store(0);
    g_stall.store(Stall::none);
    gf_endLasting(LastingLine::simulatorWait, kStallKey);
    lf_showSilent(false);
}

void lf_watchSimulator(SimConnectHandle handle)
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    const auto untaken = tzo::gf_simConnectUntakenFor(handle).value_or(Clock::duration::zero());
    const Clock::rep heard = g_heardAt.load();
    const auto silentFor = heard == 0 ? Clock::duration::zero() : now - Clock::time_point(Clock::duration(heard));
    const bool silent = silentFor >= kSimNoTakeLimit;
    const bool stalled = silent || untaken >= kSimNoTakeLimit;
    const Stall stall = g_stall.load();
    if (stall == Stall::none && stalled) {
        // One line for the stall, whichever kind shows first.
        g_stall.store(silent ? Stall::silent : Stall::untaken);
        g_stallSince = now - (silent ? silentFor : untaken);
        // It holds the program up while it lasts: the band keeps it until the
        // simulator is back.
        if (silent)
            gf_sayLasting(LastingLine::simulatorWait, kStallKey,
                          fmt::format("The simulator has sent {} nothing for {} s, no frame and no answer: is it "
                                      "paused in a dialog, loading, or hung?",
                                      "Norvane_P3D", kSimNoTakeLimit.count()));
        else
            gf_sayLasting(LastingLine::simulatorWait, kStallKey,
                          fmt::format("The simulator has taken nothing of what {} sent for {} s: is it paused in a "
                                      "dialog, loading, or hung? What it was sent waits for it",
                                      "Norvane_P3D", kSimNoTakeLimit.count()));
    } else if (stall != Stall::none && !stalled) {
        g_stall.store(Stall::none);
        gf_endLasting(LastingLine::simulatorWait, kStallKey);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - g_stallSince).count();
        if (stall == Stall::silent)
            gf_showStatus(fmt::format("The simulator sends to {} again, after {} s", "Norvane_P3D", seconds), true);
        else
            gf_showStatus(fmt::format("The simulator takes what {} sends again, after {} s", "Norvane_P3D", seconds),
                          true);
    }
    // The counts it gave are as it last answered while it is silent, whatever
    // the line said.
    lf_showSilent(silent);
}
