/*
 * Takes aircraft records out of the traffic. gf_removeAircraft marks a record BeingRemoved, frees
 * its stand when it is live, and then queues its object's removal or withdraws a creation that has
 * not gone out yet. The distance test and the live limit use it to drop the farthest in-simulator
 * live aircraft. The static-twin pass uses it to drop static aircraft that match a grounded live
 * one.
 */
#include "traffic/removal.hpp"

#include "foundation/geometry.hpp"
#include "foundation/log.hpp"
#include "foundation/settings.hpp"
#include "traffic/live_steps.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/stand_holding.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace {

// Finds the live element whose record part is this very record, by address, with a linear scan; a
// static record gives nullptr.
tzo::LiveAircraft* lf_asLive(tzo::AircraftRecord& record)
{
    for (tzo::LiveAircraft& a : liveAircraft)
        if (static_cast<tzo::AircraftRecord*>(&a) == &record)
            return &a;
    return nullptr;
}

} // namespace

// Returns false when neither creation queue held the id. Otherwise the live record is flagged for
// the move pass to erase.
bool gf_removeQueuedCreation(std::uint32_t recordId)
{
    const auto waiting = idsToCreate.size();
    std::erase(idsToCreate, recordId);
    const auto queued = liveCreateQueue.size();
    std::erase_if(liveCreateQueue, [&](const tzo::CreateRequest& r) { return r.recordId == recordId; });
    if (idsToCreate.size() == waiting && liveCreateQueue.size() == queued)
        return false;
    if (tzo::LiveAircraft* live = gf_findLiveAircraft(recordId))
        live->erase = true;
    return true;
}

void gf_removeAircraft(tzo::AircraftRecord& aircraft)
{
    tzo::LiveAircraft* live = lf_asLive(aircraft);
    const tzo::AircraftState before = aircraft.state;
    aircraft.state = tzo::AircraftState::BeingRemoved;
    // Only live aircraft hold stands: a static one that goes later, after a
    // live aircraft took its place, leaves the stand to it.
    if (live != nullptr)
        gf_refreshStandOccupied(aircraft.standId);
    // An object exists in the simulator, so its removal notice will finish the record.
    if (aircraft.objectId != 0) {
        // A livery change already queued the object's removal.
        if (before != tzo::AircraftState::LiveryChange)
            removalQueue.push_back(aircraft.objectId);
        return;
    }
    // Never in the simulator: no removal notice will come, so the record
    // leaves with the move pass instead of blocking its hexid for good.
    if (live != nullptr && before == tzo::AircraftState::New) {
        live->erase = true;
        return;
    }
    // The request may still be waiting in a queue, and dropping it there is enough; once sent, it
    // falls through to the log line.
    if (live != nullptr && before == tzo::AircraftState::CreateRequested && gf_removeQueuedCreation(live->recordId))
        return;
    gf_logLineMarked(fmt::format("removing act {} with objectId=0 ?", gf_formatStatusLine(aircraft)));
}

// Returns true when no in-simulator live aircraft lies more than 0.1 nm beyond the current best.
// Otherwise it removes the farthest one and returns false. Example: distanceNm 40 with aircraft at
// 40.05 and 55 removes the one at 55.
bool gf_farthestTest(double distanceNm)
{
    double best = distanceNm;
    tzo::LiveAircraft* candidate = nullptr;
    const tzo::LatLon user{userAircraft.latitude, userAircraft.longitude};
    for (tzo::LiveAircraft& a : liveAircraft) {
        if (a.state != tzo::AircraftState::InSimulator)
            continue;
        const double d = gf_greatCircleDistanceNm({a.latitude, a.longitude}, user);
        if (d > best + 0.1) {
            candidate = &a;
            best = d;
        }
    }
    if (candidate == nullptr)
        return true;
    gf_removeAircraft(*candidate);
    return false;
}

// A limit equal to the default means no limit. With -1.0 every in-simulator aircraft qualifies;
// each call removes the farthest and marks it BeingRemoved, so the next call skips it. Example: 12
// in simulator with a limit of 10 gives two removals.
void gf_limitLiveCount()
{
    if (MAX_LIVE.value() == MAX_LIVE.defaultValue())
        return;
    const auto count = std::count_if(liveAircraft.begin(), liveAircraft.end(), [](const tzo::LiveAircraft& a) {
        return a.state == tzo::AircraftState::InSimulator;
    });
    for (auto n = count; n > MAX_LIVE.value(); --n)
        gf_farthestTest(-1.0);
}

// For each grounded in-simulator live aircraft, removes at most one in-simulator static: the first
// whose callsign is the live callsign plus "*", or whose registration equals a non-empty live
// registration.
std::vector<tzo::LiveAircraft>::iterator gf_removeStaticTwins(std::vector<tzo::LiveAircraft>::iterator first,
                                                              std::vector<tzo::LiveAircraft>::iterator last)
{
    for (; first != last; ++first) {
        const tzo::LiveAircraft& live = *first;
        if (!live.onGround || live.state != tzo::AircraftState::InSimulator)
            continue;
        const std::string twin = live.callsign + "*";
        for (tzo::AircraftRecord& s : staticAircraft) {
            if (s.state != tzo::AircraftState::InSimulator)
                continue;
            if (s.callsign == twin || (!live.registration.empty() && s.registration == live.registration)) {
                gf_removeAircraft(s);
                break;
            }
        }
    }
    return last;
}

void gf_removeStaticTwins()
{
    gf_removeStaticTwins(liveAircraft.begin(), liveAircraft.end());
}

// Logs only the keys, one per line, and nothing when the map is empty.
void gf_logNoMatches()
{
    if (noMatches.empty())
        return;
    gf_logLine("\nNo match found for: ");
    for (const auto& [key, count] : noMatches)
        gf_logLine(key);
    gf_logLine("");
}
