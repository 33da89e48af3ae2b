/*
 * Holds the commands sent at once to the simulator under simQueueMutex, and what waits when the
 * simulator has no room. A send refused with SIMCONNECT_E_OUTOFMEMORY goes into g_keptGroundData,
 * g_keptRequests, g_keptPlans or, marked kept, into eventQueue, and is reported through one of the
 * five RefusalNotice objects. On a later frame lf_sendKept tries the kept lists again in order,
 * and each kind's first success ends its run of refusals. lf_forgetKept and lf_forgetKeptFor drop
 * whatever waits for a removed object. A failure other than a lack of room is counted by
 * gf_simConnectRequestError, and the third one stops all sending and asks for a restart.
 */
#include "simconnect/sim_queues.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/time.hpp"
#include "simconnect/sim_creations.hpp"
#include "simconnect/sim_ids.hpp"
#include "simconnect/sim_queues_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

using tzo::EventCommand;
using tzo::PositionUpdate;
using tzo::kReleaseControlCommand;

namespace {

// The three sinks the notices write to: the status line for commands to AI aircraft, Log.txt for
// creations, removals and plans, and a marked log line for data requests.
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

} // namespace

// Each summary gets the count of refusals held since the last line, the seconds they span and the
// aircraft list, as given by the log throttle.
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
                                    // Only the removal summary starts with the current UTC time
                                    // text.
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

// Each list is filled only by a send refused for room and is emptied from the front by
// lf_sendKept.
std::vector<KeptRequest> g_keptRequests;
std::vector<KeptPlan> g_keptPlans;
std::vector<KeptGroundData> g_keptGroundData;
std::unordered_set<std::uint32_t> g_removalsSaid;
bool g_eventsKept = false;

// Filters by id alone and leaves g_eventsKept as it was. A caller that can erase the last kept
// event must recompute it, as lf_forgetKeptFor does. Dropping the id from g_removalsSaid makes a
// later refusal on that id a new one.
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
    // Empties only the kept lists and the flag. Kept events in eventQueue stay until that queue
    // itself is cleared.
    g_keptRequests.clear();
    g_keptPlans.clear();
    g_keptGroundData.clear();
    g_removalsSaid.clear();
    g_eventsKept = false;
}

namespace {

// A state (lights, gear, flaps, spoilers, throttle, engines, freezes) that
// waits is replaced by a newer one of the same object; a toggle or a release
// is no state: each one goes.
bool lf_isState(std::uint32_t eventId)
{
    // A toggle flips the current lights and a release is done once, so dropping an older one would
    // change the outcome. A state event only sets a value, so only the newest counts.
    return eventId != tzo::ALL_LIGHTS_TOGGLE && eventId != kReleaseControlCommand;
}

} // namespace

void lf_keepLatestStates()
{
    // Walks from the back so the first entry seen for an object and event is the newest one. The
    // key packs the object id into the high 32 bits and the event id into the low 32. Example: [A
    // lights=1 kept, A toggle, A lights=0] becomes [A toggle, A lights=0 kept]. The older entry is
    // dropped and its kept flag moves to the newer one, so its refusal is not said twice.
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
    // Compacts in place with a stable order, so the surviving events keep their relative sequence.
    std::size_t out = 0;
    for (std::size_t i = 0; i < eventQueue.size(); ++i)
        if (!replaced[i])
            eventQueue[out++] = eventQueue[i];
    eventQueue.resize(out);
}

void gf_sendAllLightsToggle(std::uint32_t objectId, std::string_view callsign)
{
    // Only a refusal for room is queued. Any other failure is said, but the toggle is lost and it
    // is not counted as a request error.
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
    // One success ends the events' run of refusals, so the held aircraft are said with the next
    // line the throttle allows.
    if (rc == SIMCONNECT_S_OK) {
        g_refusedEvents.sent();
        return;
    }
    // Without a callsign the aircraft is named by its object id, for example "object 4711".
    const std::string aircraft = callsign.empty() ? fmt::format("object {}", objectId) : std::string(callsign);
    g_refusedEvents.refused(aircraft, [&] {
        return rc == SIMCONNECT_E_OUTOFMEMORY
                   ? fmt::format("SimConnect: switching all lights failed, for {}: the simulator takes no more for now; "
                                 "sent when it takes it",
                                 aircraft)
                   : fmt::format("SimConnect: switching all lights failed, for {}", aircraft);
    });
}

void gf_setAiGroundData(std::uint32_t objectId, double spoilersPercent, double throttlePercent,
                        std::string_view callsign)
{
    // Ids at or below userObjectId are skipped, so before the first state answer ids 0 to 2 are
    // never touched. A null handle returns without keeping anything.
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
        // The array holds the spoilers and then the throttle twice, once for each lever. Only a
        // refusal for room is kept and said.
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

// Shares g_refusedEvents with the toggles and ground data, so all commands to AI aircraft form one
// run of refusals.
void lf_releaseAndFreeze(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    // Without the release the simulator's AI flies the object between our
    // position sets for its whole life: a refused one waits for room.
    if (SimConnect_AIReleaseControl(simConnectHandle.load(), objectId, tzo::REQUEST_RELEASE) ==
        SIMCONNECT_E_OUTOFMEMORY) {
        // Pushed before the freezes below, so a kept release still reaches the simulator ahead of
        // them in eventQueue.
        eventQueue.push_back(EventCommand{objectId, kReleaseControlCommand, 0, true});
        g_eventsKept = true;
        const std::string aircraft = lf_aircraftOfObject(objectId);
        g_refusedEvents.refused(aircraft, [&] {
            return fmt::format("SimConnect AIReleaseControl fails, for {}: the simulator takes no more for now; sent "
                               "when it takes it",
                               aircraft);
        });
    }
    // The freezes are queued under the lock already held, whether the release went now or waits.
    lf_queueEvent(objectId, tzo::FREEZE_LATITUDE_LONGITUDE_SET, 1);
    lf_queueEvent(objectId, tzo::FREEZE_ALTITUDE_SET, 1);
    lf_queueEvent(objectId, tzo::FREEZE_ATTITUDE_SET, 1);
}

void gf_requestData(std::uint32_t requestId, std::uint32_t definitionId, std::uint32_t objectId,
                    std::uint32_t period, std::string_view failedLine, const std::string& aircraft)
{
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        // Three outcomes: sent, which ends the run; kept for room, said and not counted; or any
        // other failure, which lf_requestFailed logs as failedLine and counts.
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

// A Failed result is not said here, so reporting it is left to the caller.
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

// With OUTOFMEMORY it says the refusal but keeps nothing. Only gf_requestData and lf_sendKept
// retry a request.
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
    // fetch_add returns the old value, so count is this failure's own number. Failures 1 and 2
    // return quietly; failure 3 shows "request error 3", sets simErrorFlag, which stops every
    // later send here, and requests a restart.
    const std::int32_t count = simRequestErrorCount.fetch_add(1) + 1;
    if (count < 3)
        return;
    gf_showStatus(fmt::format("SimConnect request error {}, see Log.txt", count), true);
    simErrorFlag.store(true);
    gf_requestExit(ExitReason::RESTART, 10);
}

void lf_sendKept(SimConnectHandle handle)
{
    // Ground data goes first, then requests, then plans. Each list stops at its own first refusal,
    // but the next list is still tried. An entry that fails for another reason counts as done and
    // is dropped. Only the entries that went are erased, from the front, so the rest keep their
    // order.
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
        // A data request replayed here may be a start request, so its bookkeeping is updated just
        // as for a fresh send.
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

// Takes the lock itself. The flag is recomputed because the erase may have removed the only kept
// events.
void lf_forgetKeptFor(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    lf_forgetKept(objectId);
    g_eventsKept = std::any_of(eventQueue.begin(), eventQueue.end(), [](const EventCommand& e) { return e.kept; });
}
