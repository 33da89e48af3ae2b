/*
 * Chooses parking stands for AI aircraft and names the stand nearest a position. Two searches work
 * over the shared parkPositions list. The nearest-stand search can enlarge a slightly small stand
 * in place. The filtered search runs stand filters in a fixed order for each kind of aircraft,
 * keeps a running best of score and option match, then sorts the candidates and returns the winner
 * by name. Option matching by callsign, or by airline and type, feeds both searches. A separate
 * search copies a pair of coupled callsigns from a stand's options onto the aircraft.
 */
#include "traffic/stand_search.hpp"

#include "airports/airport_services.hpp"
#include "airports/park_positions.hpp"
#include "foundation/geometry.hpp"
#include "foundation/log.hpp"
#include "foundation/random.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

using tzo::AircraftCategory;
using tzo::AircraftRecord;
using tzo::ParkPos;
using tzo::ParkPosOption;

namespace {

// Starting bound for the nearest searches: since only a strictly smaller distance replaces it, a
// stand 900 nm or more away is never taken, even when it is the only one.
constexpr double kFarAwayNm = 900.0;

double lf_distanceTo(const ParkPos& stand, double latitude, double longitude)
{
    return gf_greatCircleDistanceNm({latitude, longitude}, {stand.latitude, stand.longitude});
}

bool lf_fitsWithin(double aircraftRadius, const ParkPos& stand)
{
    // The aircraft may be larger than the stand by at most kOversizeNm and still count as fitting.
    return aircraftRadius - stand.radius <= tzo::kOversizeNm;
}

// Rotorcraft take helipads only, and helipads take rotorcraft only.
bool lf_helipadSuits(const ParkPos& stand, const AircraftRecord& aircraft)
{
    return stand.heli == (aircraft.category == AircraftCategory::Rotorcraft);
}

// The answer one thread last gave, for the table it was given from.
struct StandNameCache {
    std::uint64_t generation = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    std::string name;
};

} // namespace

// Returns the name of the nearest stand within kStandNameRadiusNm. It returns an empty string when
// there is none, when the table is empty or when the user is not on the ground; that last case
// does not touch the cache.
std::string gf_standNameAt(double latitude, double longitude)
{
    // Holding the shared snapshot keeps the table alive for the whole call, so the name pointer
    // taken in the scan stays valid until it is copied into the cache.
    const std::shared_ptr<const tzo::StandPlaces> places = gf_standPlaces();
    if (places->stands.empty() || !userOnGround.load())
        return {};
    // Generation 0 is never published, so a fresh cache never answers.
    thread_local StandNameCache cache;
    // Exact equality of doubles: a repeat call with the very same position reuses the answer, and
    // any other position rescans.
    if (cache.generation == places->generation && cache.latitude == latitude && cache.longitude == longitude)
        return cache.name;

    // Linear scan that keeps the strictly nearest stand; on a tie the earlier stand in the table
    // wins.
    double best = kFarAwayNm;
    const std::string* nearest = nullptr;
    for (const tzo::StandPlaceName& stand : places->stands) {
        const double d = gf_greatCircleDistanceNm({latitude, longitude}, {stand.latitude, stand.longitude});
        if (d < best) {
            best = d;
            nearest = &stand.name;
        }
    }
    cache.generation = places->generation;
    cache.latitude = latitude;
    cache.longitude = longitude;
    // A nearest stand farther than kStandNameRadiusNm gives an empty name, and that empty answer
    // is cached like any other.
    cache.name = nearest != nullptr && best <= tzo::kStandNameRadiusNm ? *nearest : std::string();
    return cache.name;
}

// Returns the nearest free, suitable stand within maxDistanceNm. Failing that, it returns the
// nearest fitting stand within kOptionMatchNm whose options match the aircraft. A nearest stand
// that is too small but within kStandRestNm is accepted and then enlarged in place.
ParkPos* lf_findStandForAircraft(double latitude, double longitude, const AircraftRecord& aircraft,
                                 double maxDistanceNm, bool allowOptionMatch)
{
    double nearBest = kFarAwayNm;
    double optionBest = kFarAwayNm;
    ParkPos* result = nullptr;
    ParkPos* optionCandidate = nullptr;
    ParkPos* tooSmall = nullptr;
    for (ParkPos& stand : parkPositions) {
        // A fixed-wing aircraft beside a helipad still stands on its own stand:
        // unsuitable stands are not candidates at all, rather than refusing
        // the result when one of them happens to be the nearest.
        if (stand.occupied || !lf_helipadSuits(stand, aircraft))
            continue;
        const double d = lf_distanceTo(stand, latitude, longitude);
        const bool fits = lf_fitsWithin(aircraft.radius, stand);
        // Each stand is compared only with the nearest so far, so a nearer stand that is too small
        // can replace a farther one that fits. Once any near stand is chosen, option matching is
        // switched off for the rest of the scan.
        if (d <= maxDistanceNm && d < nearBest) {
            if (fits) {
                result = &stand;
                nearBest = d;
                allowOptionMatch = false;
            } else if (d <= tzo::kStandRestNm) {
                result = &stand;
                nearBest = d;
                allowOptionMatch = false;
                tooSmall = &stand;
            }
        } else if (allowOptionMatch && d <= tzo::kOptionMatchNm && d < optionBest && fits &&
                   !aircraft.callsign.empty()) {
            // Reached only for stands outside maxDistanceNm or not nearer than the current best,
            // and only while no near stand has been chosen.
            if (lf_anyOptionMatchesAircraft(stand.options, aircraft.callsign, aircraft)) {
                optionCandidate = &stand;
                optionBest = d;
            }
        }
    }
    // Option candidates count only when no stand was within reach.
    if (result == nullptr)
        result = optionCandidate;
    // tooSmall holds the last too-small stand that became nearest. If a fitting stand came nearer
    // later, result differs from it and nothing is enlarged.
    if (result != nullptr && result == tooSmall) {
        result->radiusChanged = true;
        // The stand becomes one metre smaller than the aircraft's radius. The change is flagged
        // and counted in standUpdateCount before the adjacency is worked out again.
        result->radius = aircraft.radius - tzo::kOneMetreNm;
        standUpdateCount.fetch_add(1);
        // A larger stand may now touch stands it did not touch before.
        gf_workOutAdjacencyAround(*result);
    }
    return result;
}

namespace {

// Sized filters require a fit and score in size steps. Unsized filters skip the fit check and
// score by raw radius difference. Relaxed filters require a fit, score as unsized ones do, and
// ignore learned use.
enum class StandFilter {
    GateOrRampSized,
    GateOrRampUnsized,
    CargoSized,
    CargoUnsized,
    AnySized,
    AnyUnsized,
    HelipadSized,
    RampForRotorcraftSized,
    HelipadRelaxed,
    RampForRotorcraftRelaxed,
};

bool lf_isSized(StandFilter f)
{
    return f == StandFilter::GateOrRampSized || f == StandFilter::CargoSized || f == StandFilter::AnySized ||
           f == StandFilter::HelipadSized || f == StandFilter::RampForRotorcraftSized;
}

bool lf_isRelaxed(StandFilter f)
{
    return f == StandFilter::HelipadRelaxed || f == StandFilter::RampForRotorcraftRelaxed;
}

// rampChoice matters only to the gate-or-ramp filters, which take ramps when it is true and gates
// when it is false. The rotorcraft ramp filters accept any ramp, including cargo or heli ones.
bool lf_flagsSuit(StandFilter f, const ParkPos& stand, bool rampChoice)
{
    switch (f) {
    case StandFilter::GateOrRampSized:
    case StandFilter::GateOrRampUnsized:
        return !stand.cargo && !stand.heli && stand.ramp == rampChoice;
    case StandFilter::CargoSized:
    case StandFilter::CargoUnsized:
        return stand.cargo && !stand.heli;
    case StandFilter::AnySized:
    case StandFilter::AnyUnsized:
        return !stand.heli;
    case StandFilter::HelipadSized:
    case StandFilter::HelipadRelaxed:
        return stand.heli;
    case StandFilter::RampForRotorcraftSized:
    case StandFilter::RampForRotorcraftRelaxed:
        return stand.ramp;
    }
    return false;
}

// A numbered option of the day holds the half-hour: the stand is in learned use.
bool lf_inUse(const ParkPos& stand, DayHour dayHour)
{
    // Unnumbered options never hold a stand.
    return std::any_of(stand.options.begin(), stand.options.end(), [&](const ParkPosOption& o) {
        return o.number != 0 && o.day == dayHour.day && o.holds(dayHour.hh);
    });
}

struct FilterRun {
    // bestScore starts at 100, so a stand scoring above 100 never passes. bestMatch starts at 0,
    // so the first stand passes whatever its match.
    std::int32_t bestScore = 100;
    std::int32_t bestMatch = 0;
};

// Runs one filter over all stands. A stand passes only when it is at least
// as good in score and match as every candidate before it.
void lf_applyFilter(StandFilter filter, bool rampChoice, DayHour dayHour, const AircraftRecord& aircraft,
                    std::vector<tzo::StandCandidate>& candidates)
{
    FilterRun run;
    const double step = tzo::gf_sizeStep(aircraft.radius);
    const bool sized = lf_isSized(filter);
    const bool relaxed = lf_isRelaxed(filter);
    for (const ParkPos& stand : parkPositions) {
        if (!lf_flagsSuit(filter, stand, rampChoice))
            continue;
        if ((sized || relaxed) && !lf_fitsWithin(aircraft.radius, stand))
            continue;
        if (!relaxed && lf_inUse(stand, dayHour))
            continue;
        // Sized score: the size difference in steps, rounded half away from zero. With a step of
        // 0.002 nm and a stand 0.005 nm larger, 2.5 rounds to 3; a stand slightly smaller than the
        // aircraft but still fitting scores below zero. Unsized and relaxed scores are the rounded
        // absolute difference in radius units, not in steps.
        const std::int32_t score =
            sized ? static_cast<std::int32_t>(std::lround((stand.radius - aircraft.radius) / step))
                  : static_cast<std::int32_t>(std::lround(std::fabs(stand.radius - aircraft.radius)));
        // Each passing stand tightens the bar, so every later candidate is at least as good in
        // both score and match as every earlier one.
        if (score > run.bestScore)
            continue;
        const std::int32_t match = lf_anyOptionMatchesAircraft(stand.options, aircraft.callsign, aircraft) ? 1 : 0;
        if (match < run.bestMatch)
            continue;
        run.bestScore = score;
        run.bestMatch = match;
        candidates.push_back({stand.name, score, match});
    }
}

// The passes in order until one yields a candidate.
bool lf_runPasses(std::initializer_list<StandFilter> passes, bool rampChoice, DayHour dayHour,
                  const AircraftRecord& aircraft, std::vector<tzo::StandCandidate>& candidates)
{
    // Returns at the first pass that leaves the list non-empty. Callers pass an empty list, so the
    // list then holds one pass's stands only.
    for (StandFilter f : passes) {
        lf_applyFilter(f, rampChoice, dayHour, aircraft, candidates);
        if (!candidates.empty())
            return true;
    }
    return false;
}

void lf_collectCandidates(DayHour dayHour, const AircraftRecord& aircraft, std::vector<tzo::StandCandidate>& candidates)
{
    using F = StandFilter;
    // Rotorcraft try sized helipads, then sized ramps, then both again ignoring learned use;
    // rampChoice is unused by these filters.
    if (aircraft.category == AircraftCategory::Rotorcraft) {
        lf_runPasses({F::HelipadSized, F::RampForRotorcraftSized, F::HelipadRelaxed, F::RampForRotorcraftRelaxed},
                     true, dayHour, aircraft, candidates);
        return;
    }
    // Cargo aircraft prefer cargo stands and fall back to any stand but a helipad; rampChoice is
    // unused here too.
    if (aircraft.cargo) {
        lf_runPasses({F::CargoSized, F::CargoUnsized, F::AnySized, F::AnyUnsized}, false, dayHour, aircraft,
                     candidates);
        return;
    }
    // Light aircraft, the Buzjets category and the PVT airline take only gate-or-ramp stands with
    // rampChoice true, that is ramps.
    if (aircraft.category == AircraftCategory::Light || aircraft.category == AircraftCategory::Buzjets ||
        aircraft.airline == "PVT") {
        lf_runPasses({F::GateOrRampSized, F::GateOrRampUnsized}, true, dayHour, aircraft, candidates);
        return;
    }
    // Airliners mostly use gates; at airports of the United States always.
    bool gates = parkAirportCode.get().starts_with('K');
    // Elsewhere gates are chosen for 90 of the 100 possible values, 10 to 99.
    if (!gates)
        gates = threadRandomEngine()() % 100 >= 10;
    // The preferred kind goes first: rampChoice is !gates, so choosing gates looks at non-ramp
    // stands. Only if both passes find nothing is the other kind tried.
    if (!lf_runPasses({F::GateOrRampSized, F::GateOrRampUnsized}, !gates, dayHour, aircraft, candidates))
        lf_runPasses({F::GateOrRampSized, F::GateOrRampUnsized}, gates, dayHour, aircraft, candidates);
}

DayHour lf_nextHalfHour(DayHour dayHour)
{
    if (dayHour.hh + 1 < tzo::kHalfHoursPerDay)
        return {dayHour.day, dayHour.hh + 1};
    // Days run from 1 to 7, and day 7 wraps to 1. For example, day 3 at its last half-hour gives
    // day 4, half-hour 0.
    return {dayHour.day % 7 + 1, 0};
}

} // namespace

// Returns the best stand found by the filter passes for this half-hour, or nullptr. At an airport
// of fewer than 11 stands, an empty result is retried once with the next half-hour; the retry flag
// is cleared so it cannot recurse further.
ParkPos* lf_searchFittingStands(DayHour dayHour, const AircraftRecord& aircraft, bool retryNextHalfHour)
{
    std::vector<tzo::StandCandidate> candidates;
    candidates.reserve(256);
    lf_collectCandidates(dayHour, aircraft, candidates);
    if (candidates.empty()) {
        if (retryNextHalfHour && parkPositions.size() < 11)
            return lf_searchFittingStands(lf_nextHalfHour(dayHour), aircraft, false);
        return nullptr;
    }
    // With RANDOM on, equally good candidates come out in random order. Otherwise, reversing puts
    // the last one found first, and by the tightening bar that one is among the best. Example:
    // A(score 3), B(score 1), C(score 1, match 1) reverse to C, B, A and stay in that order after
    // sorting.
    if (candidates.size() >= 2 && RANDOM.value())
        std::shuffle(candidates.begin(), candidates.end(), threadRandomEngine());
    else
        std::reverse(candidates.begin(), candidates.end()); // the one found last first
    // Stable sort, best match first and then lowest score; ties keep the order set above.
    std::stable_sort(candidates.begin(), candidates.end(), [](const tzo::StandCandidate& a, const tzo::StandCandidate& b) {
        return a.match != b.match ? a.match > b.match : a.score < b.score;
    });
    // Candidates carry only names, so the stand is found again by name. The first stand with that
    // name is returned, or nullptr if none has it.
    const auto it = std::find_if(parkPositions.begin(), parkPositions.end(),
                                 [&](const ParkPos& s) { return s.name == candidates.front().name; });
    return it == parkPositions.end() ? nullptr : &*it;
}

bool gf_isSameAirlineType(const ParkPosOption& option, const tzo::AircraftTexts& aircraft)
{
    return option.airline == aircraft.airline && option.type == aircraft.model;
}

bool lf_optionMatchesAircraft(const ParkPosOption& option, std::string_view callsign, const AircraftRecord& aircraft)
{
    // Unnumbered and soft options never match.
    if (option.number == 0 || option.soft)
        return false;
    // An empty callsign is no callsign: it would match every option without one.
    if (!callsign.empty() && (option.callsign == callsign || option.secondCallsign == callsign))
        return true;
    // Without a callsign match, the same airline and type are enough.
    return gf_isSameAirlineType(option, aircraft);
}

bool lf_anyOptionMatchesAircraft(const std::vector<ParkPosOption>& options, std::string_view callsign,
                                 const AircraftRecord& aircraft)
{
    // An empty callsign matches nothing here, even where airline and type would.
    if (callsign.empty())
        return false;
    return std::any_of(options.begin(), options.end(),
                       [&](const ParkPosOption& o) { return lf_optionMatchesAircraft(o, callsign, aircraft); });
}

// True when the aircraft fits and the difference is under half a size step either way, so it
// rounds to zero steps.
bool gf_fitsStandRadius(const ParkPos& stand, double aircraftRadius)
{
    return lf_fitsWithin(aircraftRadius, stand) &&
           std::lround((stand.radius - aircraftRadius) / tzo::gf_sizeStep(aircraftRadius)) == 0;
}

// Looks on this day for an option of the aircraft's airline that overlaps a window of half-hours,
// holds two callsigns, and names the aircraft's callsign as either one. The first option found
// sets the aircraft's first and second callsigns. Any exception is logged, not thrown.
void lf_searchForCoupledCsAroundThisTime(DayHour dayHour, AircraftRecord& aircraft)
{
    try {
        // Heavies look 14 half-hours either way and others 10, clamped to the day. For example, at
        // half-hour 5 a non-heavy covers 0 to 15.
        const std::int32_t window = aircraft.category == AircraftCategory::Heavy ? 14 : 10;
        const std::int32_t slot = static_cast<std::int32_t>(dayHour.hh);
        const std::int32_t low = std::max(slot - window, 0);
        const std::int32_t high = std::min(slot + window, tzo::kHalfHoursPerDay - 1);
        tzo::HalfHourSet windowSet = 0;
        for (std::int32_t s = low; s <= high; ++s)
            windowSet |= tzo::gf_halfHourBit(static_cast<std::uint32_t>(s));

        std::string_view callsign = aircraft.callsign;
        // A trailing underscore is dropped before comparing. A callsign of only an underscore
        // leaves nothing and ends the search.
        if (callsign.ends_with('_'))
            callsign.remove_suffix(1);
        if (callsign.empty())
            return;
        for (const ParkPos& stand : parkPositions) {
            for (const ParkPosOption& o : stand.options) {
                if (o.number == 0 || o.day != dayHour.day || (o.halfHours & windowSet) == 0 ||
                    o.airline != aircraft.airline || o.secondCallsign.empty() ||
                    (o.callsign != callsign && o.secondCallsign != callsign))
                    continue;
                aircraft.firstCallsign = o.callsign;
                aircraft.secondCallsign = o.secondCallsign;
                if (LOG.value())
                    gf_logLine(fmt::format("          [{} from couple \"{}:{}\" at stand {}]", aircraft.callsign,
                                           o.callsign, o.secondCallsign, gf_standNameOfId(stand.id)));
                return;
            }
        }
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("The search for a coupled callsign's stand failed: {}", e.what()));
    }
}

// Takes the first three letters as the airline only when the callsign starts with three capitals A
// to Z and a digit: DLH9 gives DLH. A callsign shorter than four characters, such as PVT, returns
// false and leaves the airline unchanged.
bool gf_airlineFromCallsign(AircraftRecord& aircraft)
{
    const std::string& cs = aircraft.callsign;
    if (cs.size() < 4)
        return false;
    for (int i = 0; i < 3; ++i)
        if (cs[i] < 'A' || cs[i] > 'Z')
            return false;
    if (cs[3] < '0' || cs[3] > '9')
        return false;
    aircraft.airline = cs.substr(0, 3);
    return true;
}
