#pragma once
// Shared by the files of the outgoing queues (sim_queues.cpp,
// sim_refusals.cpp, sim_start_requests.cpp): how refusals are said, what
// waits for room, and the start requests' bookkeeping. The rest of the
// program goes through sim_queues.hpp.

#include "foundation/log_throttle.hpp"
#include "simconnect/sim_queues.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The commands to AI aircraft (events, releases, spoilers and throttles) say
// their refusals in the status line, as each refusal's was; the others in Log.txt.
extern RefusalNotice g_refusedEvents;
extern RefusalNotice g_refusedCreations;
// Said when a removal went, a minute on while none goes, or when the
// connection ends and the queue with it: whether the refused ones went is
// not known here.
extern RefusalNotice g_refusedRemovals;
extern RefusalNotice g_refusedRequests;
extern RefusalNotice g_refusedPlans;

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
extern std::vector<KeptRequest> g_keptRequests;
extern std::vector<KeptPlan> g_keptPlans;
extern std::vector<KeptGroundData> g_keptGroundData;
// Queued removals whose refusal was said: a later refusal is not a new one.
extern std::unordered_set<std::uint32_t> g_removalsSaid;
// Whether eventQueue holds kept events, whose older states newer ones replace.
extern bool g_eventsKept;

// With simQueueMutex held.
void lf_queueEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t value);
// With simQueueMutex held: nothing queued for the object goes any more, kept
// for room or not tried yet (it was removed; the simulator may give its id to
// another object, which what waits was never meant for). Whatever is queued
// for the id once it is gone was queued for the object removed: a new object
// on the id is known only from messages after the removal's.
void lf_forgetKept(std::uint32_t objectId);
// With simQueueMutex held.
void lf_clearKept();
// With simQueueMutex held: of the states of one object and event that wait,
// only the newest goes, in its place; it keeps the older one's said refusal.
void lf_keepLatestStates();
// With simQueueMutex held: what waits for room, in its order, up to the
// first refusal. Their refusals were said when they were first refused.
void lf_sendKept(SimConnectHandle handle);

// With simQueueMutex held, right after the packet of a start request left.
void lf_noteStartRequestSent(SimConnectHandle handle, std::uint32_t requestId);
// A new connection: no start request asked, answered or refused.
void lf_resetStartRequests();
