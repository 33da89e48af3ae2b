/*
 * Keeps AI aircraft from standing in each other or in the user aircraft by removing whichever one
 * a rule picks. Each test compares a great-circle distance in nautical miles with the sum of two
 * half wingspans (each record's radius), mostly widened by kSafetyFactor. gf_taxiIntoStand drives
 * the stand path: it finds a stand at the newest sample and lets a neighbour that holds its stand
 * win through lf_isBlockedByAdjacentLive. Only then does it clear the stand of parked live and
 * static aircraft and take it. NearStaticIndex narrows the static aircraft a moving live one is
 * measured against, and the user tests share g_userTestedAt so static aircraft are rescanned only
 * after the user moves.
 */
#include "traffic/collisions.hpp"

#include "airports/park_positions.hpp"
#include "foundation/geometry.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"
#include "foundation/time.hpp"
#include "refdata/dbase.hpp"
#include "simconnect/sim_user_aircraft.hpp"
#include "traffic/duplicates.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/new_aircraft.hpp"
#include "traffic/removal.hpp"
#include "traffic/stand_arrival.hpp"
#include "traffic/stand_holding.hpp"
#include "traffic/stand_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

using tzo::kFeetPerNm;
// Widens each sum of half spans by a tenth: half spans of 0.010 and 0.015 nm are too near under
// 0.0275 nm apart.
constexpr double kSafetyFactor = 1.1;
constexpr double kNarrowCaptureNm = 0.010799136069114472; // 20 m
constexpr double kWideCaptureNm = 0.029697624190064796;   // 55 m
// Ground test of gf_avoidUserCollisionAir: the user below this height above ground, the AI
// aircraft within kGroundThreatNm and within kGroundThreatLateralFt of the user's heading line.
constexpr double kGroundThreatHeightFt = 500.0;
constexpr double kGroundThreatNm = 1.0;
constexpr double kGroundThreatLateralFt = 50.0;
// Air test: within this range, less than kAirThreatAltitudeFt apart in altitude, and the user
// within kAirThreatLateralFt of the AI aircraft's heading line.
constexpr double kAirThreatNm = 4.0;
constexpr double kAirThreatAltitudeFt = 1000.0;
constexpr double kAirThreatLateralFt = 700.0;

// User position at the last static scan of gf_avoidUserCollisionGround; the scan repeats only once
// the user is elsewhere.
tzo::LatLon g_userTestedAt{0.0, 0.0};

double lf_distance(double lat1, double lon1, double lat2, double lon2)
{
    return gf_greatCircleDistanceNm({lat1, lon1}, {lat2, lon2});
}

// The text is formatted by the caller even when logging is off; only the write is skipped.
void lf_log(const std::string& text)
{
    if (LOG.value())
        gf_logLine(text);
}

} // namespace

// Used by the ground test so the user has a span before gf_userHalfWingspanNm yields one.
double gf_userHalfSpanOrAverage()
{
    return gf_userHalfWingspanNm().value_or(
        g_categoryAverageHalfSpan[static_cast<std::size_t>(tzo::AircraftCategory::Large)]);
}

void gf_resetUserCollisionMark()
{
    g_userTestedAt = {0.0, 0.0};
}

// Measures stand centre to neighbour centre, not the aircraft's own positions, against the two
// radii. The first holder of another callsign that touches ends the scan with true, and then no
// same-flight record is removed. Touching records of the same callsign are removed only after both
// loops end, and only when nothing blocked.
bool lf_isBlockedByAdjacentLive(const tzo::LiveAircraft& aircraft, const tzo::ParkPos& stand)
{
    // A neighbour holds its stand from the moment it took it, moving into it
    // as much as standing at it, and whether or not its object exists yet:
    // counting only those parked in the simulator let a newcomer appear
    // beside an aircraft still taxiing in, and both then stood overlapping.
    std::vector<tzo::LiveAircraft*> sameFlight;
    for (const std::uint32_t adjacentId : stand.adjacent) {
        const tzo::ParkPos* adjacent = gf_standById(adjacentId);
        if (adjacent == nullptr)
            continue;
        // Example: radii 0.012 and 0.014 nm sum to 0.026, more than a d of 0.020, so the two
        // touch; the safety factor is not applied here.
        const double d = lf_distance(stand.latitude, stand.longitude, adjacent->latitude, adjacent->longitude);
        for (tzo::LiveAircraft& p : liveAircraft) {
            if (&p == &aircraft || p.standId != adjacentId || !gf_holdsStand(p))
                continue;
            const bool touches = aircraft.radius + p.radius > d;
            if (p.callsign == aircraft.callsign) {
                if (touches)
                    sameFlight.push_back(&p);
                continue;
            }
            if (touches) {
                lf_log(fmt::format("{:8}: {:8} at adjacent and colliding, {} blocks live {} parking", adjacent->name,
                                   p.callsign, p.callsign, aircraft.callsign));
                return true;
            }
            // A holder that does not touch is only logged and the scan goes on.
            lf_log(fmt::format("{:8}: {:8} stays, while live {} at adjacent, and possibly colliding {}, is parking, "
                               "but wingspans fit {}",
                               adjacent->name, p.callsign, aircraft.callsign, stand.name, gf_currentTimeText()));
        }
    }
    // An older record of the same flight never blocks it; it goes, as it
    // would at the same stand, rather than stand overlapping it.
    for (tzo::LiveAircraft* p : sameFlight) {
        lf_log(fmt::format("{:8}: {:8} ac with same callsign {} wants it, remove existing ... ",
                           gf_standNameOfId(p->standId), p->callsign, aircraft.callsign));
        gf_removeAircraft(*p);
    }
    return false;
}

// First every static record is offered to gf_makesPlaceFor for this stand, which decides whether
// it gives way. Then at each neighbour the first record that is not already giving way and that
// touches the live aircraft is removed if in the simulator, or has its creation withdrawn if
// requested; records in any other state are passed over.
void gf_clearStandForLive(const tzo::LiveAircraft& aircraft, const tzo::ParkPos& stand)
{
    // By index: a withdrawn creation erases its record, the last one taking its place.
    for (std::size_t i = 0; i < staticAircraft.size(); ++i) {
        const std::size_t before = staticAircraft.size();
        gf_makesPlaceFor(staticAircraft[i], aircraft, stand);
        // Example: in a table of 5, erasing slot 2 moves the last record there and leaves 4;
        // stepping i back makes the loop test slot 2 again. At slot 0 the unsigned index wraps and
        // the increment brings it back to 0.
        if (staticAircraft.size() < before)
            --i;
    }
    for (const std::uint32_t adjacentId : stand.adjacent) {
        const tzo::ParkPos* adjacent = gf_standById(adjacentId);
        if (adjacent == nullptr)
            continue;
        const double d = lf_distance(stand.latitude, stand.longitude, adjacent->latitude, adjacent->longitude);
        for (std::size_t i = 0; i < staticAircraft.size(); ++i) {
            tzo::AircraftRecord& s = staticAircraft[i];
            // Skipped: records at other stands, those already giving way, and those whose radius
            // sum is at most d, so merely meeting does not count.
            if (s.standId != adjacentId || s.makesPlace || aircraft.radius + s.radius <= d)
                continue;
            if (s.state == tzo::AircraftState::InSimulator) {
                lf_log(fmt::format("{:8}: {:8} removed by adjacent parking {} at {}", adjacent->name, s.callsign,
                                   aircraft.callsign, stand.id));
                gf_removeAircraft(s);
                break;
            }
            // One still on its way into the simulator would appear beside
            // the live aircraft: its creation is withdrawn the same way.
            if (s.state == tzo::AircraftState::CreateRequested) {
                gf_makesPlaceFor(s, aircraft, *adjacent);
                break;
            }
        }
    }
}

namespace {

// The first live aircraft parked in the simulator at the stand goes.
void lf_removeParkedAtStand(const tzo::LiveAircraft& aircraft, const tzo::ParkPos& stand)
{
    for (tzo::LiveAircraft& p : liveAircraft) {
        if (&p != &aircraft && p.standId == stand.id && p.movementPhase == tzo::kPhaseParked &&
            p.state == tzo::AircraftState::InSimulator) {
            lf_log(fmt::format("{:8}: {:8} removed {}", stand.name, p.callsign, gf_currentTimeText()));
            gf_removeAircraft(p);
            return;
        }
    }
}

} // namespace

// Runs the stand search only when the newest sample moved since the last search, so a still
// aircraft is searched once per position. The capture radius and option matching depend on wide.
// The neighbour test comes before any clearing so a refused aircraft removes nothing else. On
// success the samples shrink to the first one, the stand path is appended and the phase becomes
// kPhaseToStand.
bool gf_taxiIntoStand(tzo::LiveAircraft& aircraft, bool wide)
{
    if (aircraft.samples.empty() || parkPositions.empty())
        return false;
    const tzo::TrackSample& newest = aircraft.samples.back();
    // Exact comparison: any change of the newest position, however small, allows a new search.
    if (newest.latitude == aircraft.taxiCheckedLatitude && newest.longitude == aircraft.taxiCheckedLongitude)
        return false;
    aircraft.taxiCheckedLatitude = newest.latitude;
    aircraft.taxiCheckedLongitude = newest.longitude;
    tzo::ParkPos* stand = lf_findStandForAircraft(newest.latitude, newest.longitude, aircraft,
                                                  wide ? kWideCaptureNm : kNarrowCaptureNm, wide);
    if (stand == nullptr || gf_isStandKeptForUser(*stand))
        return false;
    // The neighbour that held its stand first keeps it, as it would against
    // a newcomer: the arriving aircraft, standing on the stand beside it,
    // goes, and comes anew from its reports once the stand is free to it.
    if (lf_isBlockedByAdjacentLive(aircraft, *stand)) {
        lf_log(fmt::format("{:8}: {:8} removed, a touching stand was held first {}", stand->name, aircraft.callsign,
                           gf_currentTimeText()));
        gf_removeAircraft(aircraft);
        return false;
    }
    lf_removeParkedAtStand(aircraft, *stand);
    gf_clearStandForLive(aircraft, *stand);
    gf_takeStand(aircraft, *stand);
    // resize keeps the front element, the oldest sample, before the stand path is appended after
    // it.
    if (aircraft.samples.size() > 1)
        aircraft.samples.resize(1);
    if (aircraft.movementPhase != tzo::kPhaseToStand)
        aircraft.setPhase(tzo::kPhaseToStand);
    lf_appendStandSamples(aircraft, aircraft.stand);
    lf_log(fmt::format("{:8}: {:8} taxies in {}", stand->name, aircraft.callsign, gf_currentTimeText()));
    return true;
}

// Towed aircraft, those on a take-off run and static records not yet in the simulator never
// trigger it. Distance runs from the static aircraft's stand to the live aircraft's present
// position. Example: radii 0.015 and 0.020 nm give 0.0385 after the factor, so a live aircraft
// 0.030 nm away removes it.
bool gf_avoidCollisionWithLive(const tzo::LiveAircraft& live, tzo::AircraftRecord& parked)
{
    if (live.towed || live.takeOffRun || parked.state != tzo::AircraftState::InSimulator)
        return false;
    const double d = lf_distance(parked.stand.latitude, parked.stand.longitude, live.latitude, live.longitude);
    if (d > (parked.radius + live.radius) * kSafetyFactor)
        return false;
    lf_log(fmt::format("{:8}: {:8} removed for collision avoidance with live {}", gf_standNameOfId(parked.standId),
                       parked.callsign, live.callsign));
    gf_removeAircraft(parked);
    return true;
}

namespace {

// Nautical miles in a degree of latitude, and of longitude at the equator.
constexpr double kNmPerDegree = 60.0;
// Room for rounding and, along a parallel, for the chord being shorter than the arc.
constexpr double kReachMargin = 1.001;
// Only this close in longitude does the parallel bound hold within the margin.
constexpr double kParallelBoundDegrees = 5.0;

// The removal threshold of gf_avoidCollisionWithLive with a 0.1 % margin, so the index never
// leaves out a record the exact test would remove.
double lf_reachNm(double parkedRadius, double liveRadius)
{
    return (parkedRadius + liveRadius) * kSafetyFactor * kReachMargin;
}

bool lf_finite(double a, double b, double c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

} // namespace

// Keeps only records in the simulator, with the cosine of each stand latitude computed once, and
// sorts them by latitude. The largest radius sets the widest band candidates must search. Indexes
// are positions in the table given, so they name the same records only while that table is
// unchanged.
void tzo::NearStaticIndex::rebuild(const std::vector<tzo::AircraftRecord>& statics)
{
    m_byLatitude.clear();
    m_always.clear();
    m_largestRadius = 0.0;
    for (std::size_t i = 0; i < statics.size(); ++i) {
        const tzo::AircraftRecord& s = statics[i];
        // Only those in the simulator can be removed by a live one.
        if (s.state != tzo::AircraftState::InSimulator)
            continue;
        // A NaN latitude would break the ordering std::sort needs, and could not be found by the
        // binary search, so such records are kept apart and always returned.
        if (!lf_finite(s.stand.latitude, s.stand.longitude, s.radius)) {
            m_always.push_back(i);
            continue;
        }
        m_byLatitude.push_back(
            {s.stand.latitude, s.stand.longitude, std::cos(s.stand.latitude * tzo::kRadiansPerDegree), s.radius, i});
        m_largestRadius = std::max(m_largestRadius, s.radius);
    }
    std::sort(m_byLatitude.begin(), m_byLatitude.end(),
              [](const Entry& a, const Entry& b) { return a.latitude < b.latitude; });
}

// Returns every m_always index, then walks the latitude band from live.latitude minus the widest
// reach to plus it. Example: largest radius 0.03 and live radius 0.02 give a reach of 0.05 × 1.1 ×
// 1.001 = 0.055055 nm, a band of about 0.000918 degrees. Each entry in the band is then tested
// against its own reach, first by latitude and then by longitude.
void tzo::NearStaticIndex::candidates(const tzo::LiveAircraft& live, std::vector<std::size_t>& out) const
{
    out.assign(m_always.begin(), m_always.end());
    const double band = lf_reachNm(m_largestRadius, live.radius) / kNmPerDegree;
    // A non-finite live position or band cannot bound the search, so every indexed record is
    // returned.
    if (!lf_finite(live.latitude, live.longitude, band)) {
        for (const Entry& e : m_byLatitude)
            out.push_back(e.index);
    } else {
        const double cosLive = std::cos(live.latitude * tzo::kRadiansPerDegree);
        auto it = std::lower_bound(m_byLatitude.begin(), m_byLatitude.end(), live.latitude - band,
                                   [](const Entry& e, double latitude) { return e.latitude < latitude; });
        for (; it != m_byLatitude.end() && it->latitude <= live.latitude + band; ++it) {
            const double reach = lf_reachNm(it->radius, live.radius);
            if (std::fabs(it->latitude - live.latitude) * kNmPerDegree > reach)
                continue;
            const double lonDegrees = std::fabs(it->longitude - live.longitude);
            // The smaller cosine takes the parallel nearer the pole, the shorter arc. At 5 degrees
            // or more no longitude test is made and the entry stays; a pair across the
            // antimeridian differs by nearly 360 degrees and is kept this way.
            if (lonDegrees < kParallelBoundDegrees &&
                lonDegrees * kNmPerDegree * std::min(cosLive, it->cosLatitude) > reach)
                continue;
            out.push_back(it->index);
        }
    }
    // In table order: the first static aircraft near enough is the one that goes.
    std::sort(out.begin(), out.end());
}

// For an AI aircraft on the ground, the lateral offset is its distance from the user's heading
// line, and only a user low above ground counts. In the air it is the user's distance from the AI
// aircraft's heading line, with altitudes compared. The offset is d times the sine of the angle
// between heading and bearing, turned into feet.
bool gf_avoidUserCollisionAir(tzo::LiveAircraft& aircraft)
{
    if (aircraft.state != tzo::AircraftState::InSimulator)
        return false;
    const tzo::LatLon user{userAircraft.latitude, userAircraft.longitude};
    const tzo::LatLon it{aircraft.latitude, aircraft.longitude};
    const double d = gf_greatCircleDistanceNm(user, it);
    const double bearing = gf_initialBearing(user, it);
    bool threat = false;
    if (aircraft.onGround) {
        const double lateral = d * std::fabs(std::sin(gf_headingDifference(userAircraft.heading, bearing))) * kFeetPerNm;
        threat = userAircraft.altitudeAboveGround < kGroundThreatHeightFt && d <= kGroundThreatNm &&
                 lateral <= kGroundThreatLateralFt;
    } else {
        const double lateral = d * std::fabs(std::sin(gf_headingDifference(bearing, aircraft.heading))) * kFeetPerNm;
        threat = d <= kAirThreatNm && std::fabs(aircraft.altitude - userAircraft.altitude) < kAirThreatAltitudeFt &&
                 lateral <= kAirThreatLateralFt;
    }
    if (!threat)
        return false;
    lf_log(fmt::format("{:8}: {:8} removed, too near the user aircraft {}", gf_standNameOfId(aircraft.standId),
                       aircraft.callsign, gf_currentTimeText()));
    gf_removeAircraft(aircraft);
    return true;
}

// Live aircraft on the ground are tested on every call; the first one too near goes and the call
// ends. Static aircraft are scanned only when the user position changed since the last scan. The
// mark is set before that scan, so after one static removal the others are not tested again until
// the user moves.
void gf_avoidUserCollisionGround()
{
    const tzo::LatLon user{userAircraft.latitude, userAircraft.longitude};
    const double userSpan = gf_userHalfSpanOrAverage();
    for (tzo::LiveAircraft& a : liveAircraft) {
        if (!a.onGround || a.state != tzo::AircraftState::InSimulator)
            continue;
        // The user's half span or the Large average, plus the AI radius, times the safety factor.
        if (gf_greatCircleDistanceNm(user, {a.latitude, a.longitude}) <= (userSpan + a.radius) * kSafetyFactor) {
            lf_log(fmt::format("{:8}: {:8} removed, too near the user aircraft on the ground {}",
                               gf_standNameOfId(a.standId), a.callsign, gf_currentTimeText()));
            gf_removeAircraft(a);
            return;
        }
    }
    if (user.latitude == g_userTestedAt.latitude && user.longitude == g_userTestedAt.longitude)
        return;
    g_userTestedAt = user;
    for (tzo::AircraftRecord& s : staticAircraft) {
        if (s.state != tzo::AircraftState::InSimulator)
            continue;
        if (gf_greatCircleDistanceNm(user, {s.stand.latitude, s.stand.longitude}) <= (userSpan + s.radius) * kSafetyFactor) {
            lf_log(fmt::format("{:8}: {:8} removed, too near the user aircraft on the ground {}",
                               gf_standNameOfId(s.standId), s.callsign, gf_currentTimeText()));
            gf_removeAircraft(s);
            return;
        }
    }
}
