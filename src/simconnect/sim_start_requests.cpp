/*
 * Tracks the three requests about the user's aircraft that the start needs, and holds the last
 * user-aircraft state the dispatch stored. Asking moves an entry from no or refused to waiting and
 * sends it under simQueueMutex; the send id of that packet is then noted, so that a simulator
 * exception carrying the same id can be matched back to its entry. A refusal whose id matches no
 * entry is parked in a small ring, because it may arrive before the asking thread has noted the
 * id; the noting step checks the ring. An answer marks the entry done until a reset returns every
 * entry to no for a new connection.
 */
#include "simconnect/sim_queues.hpp"

#include "foundation/log.hpp"
#include "simconnect/sim_ids.hpp"
#include "simconnect/sim_queues_internal.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

using tzo::UserAircraftState;

namespace {

// The dispatch writes the user state while other threads copy it; a copy is
// always one whole answer.
std::mutex g_userStateMutex;
// Default-constructed until lf_storeReceivedUserState first runs; gf_requestUserAircraftState
// returns it as it stands then.
UserAircraftState g_receivedUserState;

// The requests the start needs of the user's aircraft, and how far each got.
enum class Asked { no, waiting, refused, answered };
struct StartRequest {
    std::uint32_t requestId = 0;
    std::uint32_t definitionId = 0;
    // SIMCONNECT_PERIOD_SECOND for the ground state, ONCE for title and model; a request kept for
    // lack of room is stored with the same period.
    std::uint32_t period = 0;
    // Points at a string literal in the table below, so copies of the entry can hold it past the
    // lock.
    std::string_view failedLine;
    Asked state = Asked::no;
    std::uint32_t sendId = 0; // of the packet that asked; 0 while it waits for room
    // Makes repeated refusals of one request log once; cleared by an answer or a reset.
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
// Next ring slot to overwrite; once 16 unmatched ids are parked, each new one replaces the oldest.
std::size_t g_nextUnmatched = 0;

// With g_startRequestsMutex held.
StartRequest* lf_startRequest(std::uint32_t requestId)
{
    // Linear search over the three entries; null for an id not in the table.
    for (StartRequest& r : g_startRequests)
        if (r.requestId == requestId)
            return &r;
    return nullptr;
}

constexpr std::string_view kUserAircraft = "the user's aircraft";

} // namespace

// Runs with simQueueMutex held, right after a successful send, so the last sent packet id is the
// one that asked. If a refusal for that id was parked earlier, the entry goes straight to refused
// and the parked slot is cleared.
void lf_noteStartRequestSent(SimConnectHandle handle, std::uint32_t requestId)
{
    std::uint32_t sendId = 0;
    // A send id of 0 is never stored: 0 marks an entry still waiting for room.
    if (SimConnect_GetLastSentPacketID(handle, &sendId) != SIMCONNECT_S_OK || sendId == 0)
        return;
    std::lock_guard lock(g_startRequestsMutex);
    StartRequest* r = lf_startRequest(requestId);
    // Only a waiting entry takes the id; an answer or refusal already recorded is left as it is.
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
    // g_nextUnmatched is left where it is; with every slot zero its position no longer matters.
    g_unmatchedRefusals.fill(0);
}

// Asks once for the full user state unless the connection is in error, then returns the last
// stored answer, not the one just asked for: that answer comes later through the dispatch.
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

// Skips an entry already waiting or answered, so the start may call this repeatedly and only a
// first try or a refused request is sent.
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
        // Copied so the send runs without g_startRequestsMutex held; lf_noteStartRequestSent takes
        // it again inside simQueueMutex, which keeps the lock order.
        asked = *r;
    }
    SimConnectResult rc;
    {
        std::lock_guard lock(simQueueMutex);
        const SimConnectHandle handle = simConnectHandle.load();
        rc = SimConnect_RequestDataOnSimObject(handle, asked.requestId, asked.definitionId, SIMCONNECT_OBJECT_ID_USER,
                                               asked.period, 0, 0, 0, 0);
        // No room: the request is kept to be resent, and the entry stays waiting with send id 0.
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
        // Only a waiting entry becomes refused; an answer that came meanwhile stays answered.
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

// Matches a simulator exception's send id to a waiting entry and returns its failure line, or
// empty. Example: the refusal for send id 42 comes before 42 was noted; no entry matches, 42 is
// parked, and lf_noteStartRequestSent later finds it and marks the entry refused.
std::string_view lf_startRequestRefused(std::uint32_t sendId)
{
    if (sendId == 0)
        return {};
    std::lock_guard lock(g_startRequestsMutex);
    for (StartRequest& r : g_startRequests) {
        if (r.sendId != sendId)
            continue;
        // A refusal of a packet whose entry was already answered or refused returns empty, so it
        // is not reported twice.
        if (r.state != Asked::waiting)
            return {};
        r.state = Asked::refused;
        return r.failedLine;
    }
    g_unmatchedRefusals[g_nextUnmatched] = sendId;
    g_nextUnmatched = (g_nextUnmatched + 1) % g_unmatchedRefusals.size();
    return {};
}

