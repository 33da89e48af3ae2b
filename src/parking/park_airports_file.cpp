/*
 * Keeps the user's park airports: lines of "my_park_airports.txt" are parsed into parkAirports,
 * airports named by subfolders of the third-party folder are added, and the list is sorted by
 * great-circle distance from the user aircraft when asked or when the aircraft has moved since the
 * last sort. The front entry is the one the rest works on: gf_checkReservedStand makes its stand
 * the reserved one, and gf_writeMyParkAirports writes it back into the file. A stand chosen
 * elsewhere waits under a mutex until gf_applyRememberedParkStand puts it into the front entry and
 * writes it.
 */
#include "parking/park_airports_file.hpp"

#include "airports/airports_list.hpp"
#include "airports/park_airport_load.hpp"
#include "airports/park_positions.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/log.hpp"
#include "foundation/app_hooks.hpp"
#include "foundation/paths.hpp"
#include "foundation/strings.hpp"
#include "foundation/text_file.hpp"
#include "parking/static_parking_services.hpp"
#include "simconnect/sim_user_aircraft.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/removal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

// Nearest first after gf_sortParkAirportsFrom; between sorts, the order of the file followed by
// the folder airports.
std::list<tzo::ParkAirportEntry> parkAirports;
// The position of the last sort; gf_readMyParkAirports sorts again only when the user aircraft
// differs from it or a resort is asked.
tzo::LatLon parkAirportsLastPosition;
// False after a read in which a line named an unknown airport or stand.
std::atomic<bool> parkAirportsOkay{false};

namespace {

constexpr const char* kFileName = "my_park_airports.txt";
// A read listing more airports than this warns of the cpu time they cost.
constexpr std::size_t kManyParkAirports = 3000;

// Set once the save failure for an unreadable file has been said; a successful read clears it.
std::atomic<bool> g_unreadSaid{false};
std::mutex g_rememberedStandMutex;
// Guarded by g_rememberedStandMutex; empty when no stand waits.
std::optional<std::string> g_rememberedStand;

// The user edits the file by hand, and editors save it with a byte-order
// mark, as UTF-16 or with Windows line ends: lines as UTF-8 without their
// line ends; nullopt when the file is missing or cannot be read. For the
// writer (`asWritten`) a line whose value is refused for reading stays as the
// user wrote it: writing the file back must not lose it.
std::optional<std::vector<std::string>> readLines(const fs::path& path, bool asWritten = false)
{
    std::error_code ec;
    // A failing existence check reads as a missing file as well.
    if (!fs::exists(path, ec))
        return std::nullopt;
    std::vector<std::string> lines;
    if (!(asWritten ? gf_readUserTextLines(path, lines) : gf_readExtTextFileToStringVector(path, lines)))
        return std::nullopt;
    return lines;
}

std::string plural(std::size_t n)
{
    return n >= 2 ? "s" : "";
}

// The first stand of parkPositions with that name, or nullptr when none has it.
tzo::ParkPos* standNamed(std::string_view name)
{
    for (auto& stand : parkPositions)
        if (stand.name == name)
            return &stand;
    return nullptr;
}

} // namespace

bool lf_isParkAirportListed(std::string_view code)
{
    return std::any_of(parkAirports.begin(), parkAirports.end(),
                       [&](const tzo::ParkAirportEntry& e) { return e.code == code; });
}

// A blank line is skipped silently, three or more fields or a repeated airport with a marked log
// line. An unknown airport clears ok and is not added; an unknown stand clears ok but the airport
// is still added with it. For example "ABCD,D4" gives code "ABCD" and stand "D4", "ABCD" alone an
// empty stand.
void lf_parseParkAirportLine(bool& ok, const std::string& line)
{
    const auto fields = gf_splitComma(line);
    if (fields.empty() || (fields.size() == 1 && fields[0].empty()))
        return;
    if (fields.size() >= 3) {
        gf_logLineMarked(fmt::format("{}:{} wrong syntax, skipped", kFileName, line));
        return;
    }
    const std::string& code = fields[0];
    const auto airport = gf_findAirport(code);
    if (!airport) {
        gf_showStatusToActOn(fmt::format("airport {} is unknown", code));
        ok = false;
        return;
    }
    if (lf_isParkAirportListed(code)) {
        gf_logLineMarked(fmt::format("{}:{} double, skipped", kFileName, code));
        return;
    }
    const std::string stand = fields.size() == 2 ? fields[1] : std::string{};
    if (!stand.empty() && !gf_readApfForGateCheck(code, stand)) {
        gf_showStatusToActOn(fmt::format("{} stand {} is unknown", code, stand));
        ok = false;
    }
    parkAirports.push_back({code, stand, airport->latitude, airport->longitude, 0.0});
}

// Subfolders whose names are known airport codes not listed yet are added without a stand; a
// listing error ends the walk, but the names found before it are still added.
void lf_addParkAirportsFromFolder()
{
    std::error_code ec;
    if (!fs::is_directory(g_myThirdpartyFolder, ec))
        return;
    std::vector<std::string> names;
    fs::directory_iterator it(g_myThirdpartyFolder, ec);
    for (; !ec && it != fs::directory_iterator{}; it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read counts as no folder.
        if (it->is_directory(typeError))
            names.push_back(it->path().filename().string());
    }
    if (ec)
        gf_logLineMarked(fmt::format("{}: {}", g_myThirdpartyFolder.string(), ec.message()));
    // Directory order differs between file systems; a sorted walk adds the same way everywhere.
    std::sort(names.begin(), names.end());
    std::size_t added = 0;
    for (const auto& code : names) {
        if (lf_isParkAirportListed(code))
            continue;
        const auto airport = gf_findAirport(code);
        if (!airport)
            continue;
        parkAirports.push_back({code, {}, airport->latitude, airport->longitude, 0.0});
        ++added;
    }
    if (added > 0)
        gf_logLine(fmt::format("{} park airport{} added from \"{}\"", added, plural(added),
                               g_myThirdpartyFolder.string()));
}

void gf_sortParkAirportsFrom(const tzo::LatLon& position)
{
    parkAirportsLastPosition = position;
    for (auto& entry : parkAirports)
        entry.distanceNm = gf_greatCircleDistanceNm(position, {entry.latitude, entry.longitude});
    // std::list::sort is stable: airports at equal distance keep their order.
    parkAirports.sort([](const tzo::ParkAirportEntry& a, const tzo::ParkAirportEntry& b) {
        return a.distanceNm < b.distanceNm;
    });
}

bool gf_readMyParkAirports(bool resort)
{
    bool ok = true;
    // A file that is missing or unreadable leaves ok true, so only the folder airports remain.
    parkAirports.clear();
    const auto lines = readLines(g_myParkAirportsPath);
    if (!lines) {
        // Another user's file, or no descriptor left, is no missing file.
        if (const auto failure = gf_unopenable(g_myParkAirportsPath))
            gf_sayUnreadable(g_myParkAirportsPath, *failure, "its park airports are not used, and it is not written");
        else
            gf_logLine(g_myParkAirportsPath.string() + " not found");
    } else {
        for (const auto& line : *lines)
            lf_parseParkAirportLine(ok, line);
    }
    if (!parkAirports.empty()) {
        const std::size_t n = parkAirports.size();
        gf_logLine(fmt::format("{} park airport{} read from \"{}\"", n, plural(n), kFileName));
        if (n > kManyParkAirports)
            gf_showStatus(fmt::format("Warning: There are a lot of airports ({}) in {}, that will cost NRVX much cpu "
                                      "time, and may give stutters",
                                      n, kFileName),
                          true);
    }
    // After the file, so an airport named in both keeps the file's stand.
    lf_addParkAirportsFromFolder();
    const tzo::LatLon user{userAircraft.latitude, userAircraft.longitude};
    if (resort || user.latitude != parkAirportsLastPosition.latitude ||
        user.longitude != parkAirportsLastPosition.longitude)
        gf_sortParkAirportsFrom(user);
    parkAirportsOkay = ok;
    lf_repaintParking();
    return ok;
}

// Only the first field is compared; the whole line is rewritten, any third field dropped.
bool lf_updateParkAirportLine(std::string& line)
{
    // A refused line is no entry of any airport, as its reading took it:
    // it stays as the user wrote it, and the entry goes beside it.
    if (parkAirports.empty() || gf_isRefusedLine(line))
        return false;
    const auto fields = gf_splitComma(line);
    const auto& first = parkAirports.front();
    if (fields.empty() || fields[0] != first.code)
        return false;
    line = fmt::format("{},{}", first.code, first.reservedStand);
    gf_logLine(fmt::format("{}:{},{} updated stand", kFileName, first.code, first.reservedStand));
    return true;
}

void gf_writeMyParkAirports()
{
    // Only the front entry is written; the other lines of the file are kept as read.
    if (parkAirports.empty())
        return;
    const auto& first = parkAirports.front();
    const std::string line =
        first.code + (first.reservedStand.empty() ? std::string{} : "," + first.reservedStand);
    std::vector<std::string> lines;
    std::error_code ec;
    const bool exists = fs::exists(g_myParkAirportsPath, ec);
    // A failed existence check takes the read branch below and fails there, so nothing is written
    // over the file.
    if (!exists && !ec) {
        lines.push_back(line);
        gf_logLine(fmt::format("{} created with {}", kFileName, line));
    } else {
        auto read = exists ? readLines(g_myParkAirportsPath, true) : std::nullopt;
        if (!read) {
            // Replacing an unreadable list by one line would lose the user's
            // airports. Said where the user reads once until a write gets
            // through: the writer runs at every stand change.
            gf_logLineMarked(fmt::format("{} cannot be read, {} not written", kFileName, line));
            if (const auto failure = gf_unopenable(g_myParkAirportsPath))
                gf_sayUnreadable(g_myParkAirportsPath, *failure,
                                 "its park airports are not used, and it is not written");
            else if (!g_unreadSaid.exchange(true))
                gf_saySaveFailure("", g_myParkAirportsPath, "it cannot be read to its end: it stays as it is");
            return;
        }
        // A write that got as far as reading lets a later failure be said again.
        g_unreadSaid = false;
        lines = std::move(*read);
        bool taken = false;
        // Only the first line of the front airport is updated; later lines of it stay.
        for (auto& l : lines)
            if (lf_updateParkAirportLine(l)) {
                taken = true;
                break;
            }
        if (!taken) {
            lines.push_back(line);
            gf_logLine(fmt::format("{}:{} new entry", kFileName, line));
        }
    }
    // Sorted by text, not distance, so blank lines move to the top.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    std::error_code error;
    if (!gf_writeFileAtomically(g_myParkAirportsPath, text, error))
        gf_saySaveFailure("", g_myParkAirportsPath, error);
}

// Rereads the list (sorting again when takeChange). A change is made only on the ground as known,
// with static parking idle, the front airport being the park airport and the user at no stand.
// Returns false only when the read found an unknown airport or stand; message then stays as
// passed.
bool gf_checkReservedStand(bool takeChange, std::string& message)
{
    if (!gf_readMyParkAirports(takeChange))
        return false;
    const std::string park = parkAirportCode.get();
    if (takeChange && userOnGroundKnown.load() && !staticParkingBusy.load() && !parkAirports.empty() &&
        !park.empty() && parkAirports.front().code == park && gf_userStandName().empty()) {
        const std::string wanted = parkAirports.front().reservedStand;
        const std::string old = reservedStand.get();
        // An empty stand in the file never clears the reserved one.
        if (!wanted.empty() && wanted != old) {
            message = fmt::format("reserved stand changed from \"{}\" to \"{}\"", old, wanted);
            // The old stand is no longer kept free, whether or not the new one is found.
            if (auto* stand = standNamed(old))
                stand->keptFree = false;
            reservedStand.set(wanted);
            if (auto* stand = standNamed(wanted)) {
                // The first static aircraft in the simulator at the new stand is removed so the
                // stand can be kept free.
                for (auto& aircraft : staticAircraft)
                    if (aircraft.standId == stand->id && aircraft.state == tzo::AircraftState::InSimulator) {
                        gf_removeAircraft(aircraft);
                        break;
                    }
                stand->keptFree = true;
            }
            lf_repaintParking();
        }
    }
    if (message.empty())
        message = "park airports and stands are okay";
    return true;
}

void gf_rememberParkStand(std::string_view stand)
{
    std::lock_guard lock(g_rememberedStandMutex);
    g_rememberedStand = std::string(stand);
}

void gf_applyRememberedParkStand()
{
    std::optional<std::string> stand;
    {
        std::lock_guard lock(g_rememberedStandMutex);
        // Taken out even when not applied below: a stand remembered for another airport than the
        // front one is dropped, and each remembered stand is used at most once.
        stand.swap(g_rememberedStand);
    }
    if (!stand || parkAirports.empty() || parkAirportCode.get().empty() ||
        parkAirports.front().code != parkAirportCode.get() || parkAirports.front().reservedStand == *stand)
        return;
    // Written at once, so the file holds the new stand before the next read.
    parkAirports.front().reservedStand = *stand;
    gf_writeMyParkAirports();
}
