/*
 * Decides which of two AI records of one flight stays, and clears static aircraft in bulk.
 * gf_removeStaticDuplicate only answers whether a static record duplicates a new live one, by
 * hexid under a plan flag, by registration, or by callsign couple including the "_" ghost form.
 * The caller does the removing. lf_standContest settles a live aircraft's claim to a stand, first
 * against the holder by callsign through lf_callsignContest, then against touching neighbours.
 * Withdrawing queued creations erases static records, so the bulk removal works by record id
 * rather than by position.
 */
#include "traffic/duplicates.hpp"

#include "airports/park_positions.hpp"
#include "foundation/log.hpp"
#include "foundation/settings.hpp"
#include "foundation/time.hpp"
#include "traffic/ai_commands.hpp"
#include "traffic/collisions.hpp"
#include "traffic/live_steps.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/removal.hpp"
#include "traffic/stand_holding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

namespace {


const char* lf_groundText(bool onGround)
{
    return onGround ? "on ground" : "airborne";
}

// An empty callsign never ends with "_".
bool lf_endsWithUnderscore(std::string_view s)
{
    return !s.empty() && s.back() == '_';
}

// The callsign less its trailing "_"; empty when it has none.
std::string_view lf_ghostStem(std::string_view s)
{
    return lf_endsWithUnderscore(s) ? s.substr(0, s.size() - 1) : std::string_view{};
}

// An empty callsign never matches, so an empty second callsign or stem cannot pair with empty
// couple fields.
bool lf_isCoupleMember(std::string_view callsign, const tzo::AircraftRecord& parked)
{
    return !callsign.empty() && (callsign == parked.firstCallsign || callsign == parked.secondCallsign);
}

} // namespace

// Tests in order: hexid when the plan flag is set, then registration, then callsign couples.
// Records not in the simulator never match. It returns true without removing anything.
bool gf_removeStaticDuplicate(const tzo::LiveAircraft& live, std::string_view stem, bool onGround,
                              const tzo::AircraftRecord& parked)
{
    if (parked.state != tzo::AircraftState::InSimulator)
        return false;
    const std::string standName = gf_standNameOfId(parked.standId);
    if (parked.planFlag && parked.hexidCheck == live.recordId) {
        if (LOG.value())
            gf_logLine(fmt::format("{:8}: {:8} removed, new {} {} has same hexid", standName, parked.callsign,
                                   lf_groundText(onGround), live.callsign));
        return true;
    }
    if (!live.registration.empty() && live.registration == parked.registration) {
        if (LOG.value())
            gf_logLine(fmt::format("{:8}: {:8} {} removed, new {} {} has same regcode {}", standName,
                                   parked.callsign, parked.registration, lf_groundText(onGround), live.callsign,
                                   live.registration));
        return true;
    }
    // The stem is used only for a live callsign ending in "_": a live "BAW12_" matches a record
    // coupled with "BAW12".
    const bool coupled = lf_isCoupleMember(live.callsign, parked) || lf_isCoupleMember(live.secondCallsign, parked) ||
                         (lf_endsWithUnderscore(live.callsign) && lf_isCoupleMember(stem, parked));
    if (!coupled)
        return false;
    if (LOG.value())
        gf_logLine(fmt::format("{:8}: {:8} \"{} {}\" removed, new {} {} \"{} {}\" has {} callsign {}", standName,
                               parked.callsign, parked.firstCallsign, parked.secondCallsign, lf_groundText(onGround),
                               live.callsign, live.firstCallsign, live.secondCallsign,
                               parked.firstCallsign == live.callsign ? "same" : "coupled", gf_currentTimeText()));
    return true;
}

// Returns true once parked holds the stand, whatever the outcome, so the caller stops at the first
// holder. Same callsign: the old one goes. The new one is the old one with "_": refused. The old
// one is the new one with "_": the old one goes. Otherwise an old ghost goes for a plain newcomer,
// a new ghost is refused by a plain holder, and one still approaching keeps the stand; in all
// other cases the holder goes.
bool lf_callsignContest(const tzo::ParkPos& stand, const std::string& newCallsign, bool& available,
                        tzo::LiveAircraft& parked)
{
    // Moving into the stand holds it as standing there does.
    if (parked.standId != stand.id || !gf_holdsStand(parked))
        return false;
    const std::string& old = parked.callsign;
    const auto line = [&](const std::string& text) {
        if (LOG.value())
            gf_logLine(fmt::format("{:8}: {:8} {}", stand.name, old, text));
    };
    const auto remove = [&](const std::string& text) {
        line(text);
        gf_removeAircraft(parked);
    };
    const auto refuse = [&](const std::string& text) {
        line(text);
        available = false;
    };
    // Only a dropped "_" makes a ghost: BAW123 is no ghost of BAW12.
    if (newCallsign == old)
        remove(fmt::format("ac with same callsign {} wants it, remove existing ... ", newCallsign));
    else if (!lf_ghostStem(newCallsign).empty() && lf_ghostStem(newCallsign) == old)
        refuse(fmt::format("ghost {} wants it, but don't do it ... ", newCallsign));
    else if (!lf_ghostStem(old).empty() && lf_ghostStem(old) == newCallsign)
        remove(fmt::format("ghost, replace by {}", newCallsign));
    else if (lf_endsWithUnderscore(old) && !lf_endsWithUnderscore(newCallsign))
        remove(fmt::format("ghost, replace by {}", newCallsign));
    else if (lf_endsWithUnderscore(newCallsign) && !lf_endsWithUnderscore(old))
        refuse(fmt::format("ghost {} wants it, refused ", newCallsign));
    else if (parked.standApproach)
        refuse(fmt::format("other live {} wants it? {}", newCallsign, gf_currentTimeText()));
    else
        remove(fmt::format("removed because of new {}", newCallsign));
    return true;
}

// Only the first holder of the stand is contested. The neighbour test runs only when the holder
// did not refuse, and may itself remove touching records of the same flight.
bool lf_standContest(tzo::LiveAircraft& aircraft, tzo::ParkPos& stand)
{
    bool available = true;
    for (tzo::LiveAircraft& parked : liveAircraft) {
        if (&parked == &aircraft)
            continue;
        if (lf_callsignContest(stand, aircraft.callsign, available, parked))
            break;
    }
    if (!available)
        return false;
    return !lf_isBlockedByAdjacentLive(aircraft, stand);
}

// Drains the whole queue, so every request with the callsign is withdrawn and the others keep
// their order. Each withdrawn request's static record is erased by moving the last record into its
// slot, which changes table order. Found is true when any request matched, even if no record had
// its id.
bool gf_removeQueuedStaticCreation(std::string_view callsign)
{
    bool found = false;
    std::deque<tzo::CreateRequest> kept;
    while (!staticCreateQueue.empty()) {
        tzo::CreateRequest request = std::move(staticCreateQueue.front());
        staticCreateQueue.pop_front();
        if (request.callsign != callsign) {
            kept.push_back(std::move(request));
            continue;
        }
        found = true;
        const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                     [&](const tzo::AircraftRecord& s) { return s.recordId == request.recordId; });
        if (it != staticAircraft.end()) {
            // Skips assigning the last record onto itself.
            if (&*it != &staticAircraft.back())
                *it = std::move(staticAircraft.back());
            staticAircraft.pop_back();
        }
    }
    staticCreateQueue = std::move(kept);
    return found;
}

void gf_removeAllStatic()
{
    // Collected first: withdrawing a creation erases records of the table.
    std::vector<std::uint32_t> inSimulator;
    std::vector<std::pair<std::uint32_t, std::string>> requested;
    for (const tzo::AircraftRecord& s : staticAircraft) {
        if (s.state == tzo::AircraftState::InSimulator)
            inSimulator.push_back(s.recordId);
        else if (s.state == tzo::AircraftState::CreateRequested)
            requested.emplace_back(s.recordId, s.callsign);
    }
    // Looked up by record id each time, since erasures move records between slots.
    const auto find = [](std::uint32_t id) -> tzo::AircraftRecord* {
        const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                     [id](const tzo::AircraftRecord& s) { return s.recordId == id; });
        return it == staticAircraft.end() ? nullptr : &*it;
    };
    for (const std::uint32_t id : inSimulator)
        if (tzo::AircraftRecord* s = find(id))
            gf_removeAircraft(*s);
    // A record the withdrawal left is not the one whose request went (one of
    // the same callsign may have been): its creation is on its way and it
    // goes when its object shows up.
    for (const auto& [id, callsign] : requested) {
        gf_removeQueuedStaticCreation(callsign);
        if (tzo::AircraftRecord* s = find(id); s != nullptr && s->state == tzo::AircraftState::CreateRequested)
            s->makesPlace = true;
    }
}

// Does nothing without a reserved stand name or a stand of that name. Removes at most one
// aircraft: a static one in the simulator first, otherwise a parked live one in the simulator.
void gf_clearReservedStand()
{
    const std::string name = gf_reservedStandName();
    if (name.empty())
        return;
    const tzo::ParkPos* stand = lf_findStandByName(name);
    if (stand == nullptr)
        return;
    for (tzo::AircraftRecord& s : staticAircraft) {
        if (s.standId == stand->id && s.state == tzo::AircraftState::InSimulator) {
            gf_removeAircraft(s);
            return;
        }
    }
    for (tzo::LiveAircraft& a : liveAircraft) {
        if (a.standId == stand->id && a.movementPhase == tzo::kPhaseParked &&
            a.state == tzo::AircraftState::InSimulator) {
            gf_removeAircraft(a);
            return;
        }
    }
}

