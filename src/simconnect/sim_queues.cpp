#include "simconnect/sim_queues.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/time.hpp"
#include "simconnect/connection.hpp"
#include "simconnect/sim_creations.hpp"
#include "simconnect/sim_dispatch.hpp"
#include "simconnect/sim_ids.hpp"
#include "simconnect/sim_queues_internal.hpp"

#include <fmt/format.h>

#include <algorithm>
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

void lf_queueEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t value)
{
    eventQueue.push_back(EventCommand{objectId, eventId, value});
}

namespace {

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
    // Positions go only to a simulator that took every burst before: one
    // that reads more slowly than its frames come would otherwise find the
    // queue grow by a frame's positions at each frame, up to its limit, and
    // every creation, removal and answer behind them come seconds late,
    // aircraft frozen meanwhile. The next tick's positions replace these:
    // only the newest position of an object is worth sending.
    const bool previousTaken = tzo::gf_simConnectWaitingBytes(handle).value_or(0) == 0;
    // Every packet of the frame is its own flush as ever; they leave together.
    const tzo::SimConnectWriteBurst burst(handle);

    // A position the simulator has no room for is replaced by the next
    // tick's likewise.
    for (const PositionUpdate& p : positionsToSend) {
        if (p.objectId <= user || !previousTaken)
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
    // Nothing a connection of before says counts from here on: what its
    // thread may still hand over is dropped.
    const auto link = lf_beginLinkReset();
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

