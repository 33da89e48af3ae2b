/*
 * Builds an airport file as a pugixml document with three top-level elements ("meta", "parameters"
 * and "parkpositions"), saves it as tab-indented UTF-8 text and hands that text to an atomic file
 * write. It also reads stands and their options back from a loaded document, and reads single
 * header values from files. Save mode decides how much is written: settings and options appear
 * only then, and non-manual stands are reduced to radius or cargo changes unless
 * parkAirportHandmade is set. The quality factor weights each stand by its radius and scores real
 * and soft options separately.
 */
#include "airports/airport_file.hpp"

#include "airports/park_positions.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/number_text.hpp"
#include "foundation/parameters.hpp"
#include "foundation/paths.hpp"
#include "foundation/text_file.hpp"
#include "foundation/settings.hpp"
#include "refdata/dbase_lookups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <sstream>
#include <unordered_set>

namespace fs = std::filesystem;

// Read with load() on every save; while true, the header carries handmade, altitude and both
// quality values, and every stand is written in full.
std::atomic<bool> parkAirportHandmade{false};

namespace {

// append_attribute adds a new attribute on each call, so setting the same name twice leaves two
// attributes instead of replacing the first.
void lf_attr(pugi::xml_node node, const char* name, const std::string& value)
{
    node.append_attribute(name).set_value(value.c_str());
}

const char* lf_boolText(bool value) { return value ? "true" : "false"; }

// Writes the setting as text under its own name, whatever the setting's type.
bool lf_appendSetting(pugi::xml_node parameters, const tzo::Parameter& setting)
{
    return gf_appendStringParameter(parameters, setting.name(), setting.valueText());
}

} // namespace

bool lf_writeApfParameters(pugi::xml_node doc, const tzo::ApfAirport& airport, bool saveMode)
{
    pugi::xml_node parameters = doc.append_child("parameters");
    // A failed append yields an empty node; gf_apfText then returns empty text.
    if (!parameters)
        return false;
    // Only a save of the park airport carries its handmade state; a generated
    // file written meanwhile is never handmade.
    const bool handmade = saveMode && parkAirportHandmade.load();
    // Each append runs even after an earlier one failed, because the call comes before `&& ok`;
    // `ok` only records that some append failed.
    bool ok = gf_appendStringParameter(parameters, "airport_name", airport.airportName);
    ok = gf_appendStringParameter(parameters, "publisher", airport.publisher) && ok;
    if (handmade)
        ok = gf_appendBoolParameter(parameters, "handmade", true) && ok;
    // Altitude goes into generated files and handmade saves, but not into a save of a file that is
    // not handmade.
    if (handmade || !saveMode)
        ok = gf_appendIntParameter(parameters, "altitude", airport.altitude) && ok;
    ok = gf_appendIntParameter(parameters, "num_parkpos", static_cast<std::int64_t>(airport.stands.size())) && ok;
    if (handmade) {
        ok = gf_appendIntParameter(parameters, "Qf_real", airport.qfReal) && ok;
        ok = gf_appendIntParameter(parameters, "Qf_soft", airport.qfSoft) && ok;
    }
    // The comparison is exact and case-sensitive, so only the publisher "unknown" gets BGLpath.
    if (airport.publisher == "unknown")
        ok = gf_appendStringParameter(parameters, "BGLpath", airport.bglPath) && ok;
    if (saveMode) {
        // Casting each setting to the common base type lets one initializer list hold settings of
        // different parameter types.
        for (const tzo::Parameter* setting :
             {static_cast<const tzo::Parameter*>(&LATERAL_RANGE), static_cast<const tzo::Parameter*>(&AUTO_RANGE),
              static_cast<const tzo::Parameter*>(&WEEK), static_cast<const tzo::Parameter*>(&PARK_FAKE),
              static_cast<const tzo::Parameter*>(&PARK_SOFT), static_cast<const tzo::Parameter*>(&parking_percentage),
              static_cast<const tzo::Parameter*>(&INITIAL_LOAD_ONLY), static_cast<const tzo::Parameter*>(&MAX_FIT)})
            ok = lf_appendSetting(parameters, *setting) && ok;
        // MAX_LIVE is written only when it differs from its default; LEARN_SOFT is always written.
        if (MAX_LIVE.value() != MAX_LIVE.defaultValue())
            ok = lf_appendSetting(parameters, MAX_LIVE) && ok;
        ok = lf_appendSetting(parameters, LEARN_SOFT) && ok;
    }
    return ok;
}

void lf_writeOpt(pugi::xml_node parkpos, const tzo::ParkPosOption& option)
{
    pugi::xml_node opt = parkpos.append_child("opt");
    lf_attr(opt, "reg", option.registration);
    // With a data base record, airline and type are left out, and lf_optionFromElement takes them
    // from the record again.
    if (!gf_hasDbaseRecord(option.registration)) {
        lf_attr(opt, "airl", option.airline);
        lf_attr(opt, "type", option.type);
    }
    if (option.soft)
        lf_attr(opt, "soft", "true");
    lf_attr(opt, "day", fmt::format("{}", option.day));
    // lf_hours2bitset is the reader's inverse of this text.
    lf_attr(opt, "hh", lf_bitset2hours(option.halfHours));
    // Two callsigns are joined with one colon, e.g. "ABC1" and "ABC2" give "ABC1:ABC2". With only
    // the second set, the result is ":ABC2". With neither set, no cs attribute is written.
    std::string cs = option.callsign;
    if (!option.secondCallsign.empty())
        cs += ":" + option.secondCallsign;
    if (!cs.empty())
        lf_attr(opt, "cs", cs);
}

void lf_writeParkpos(pugi::xml_node parkpositions, bool saveMode, const tzo::ParkPos& stand)
{
    pugi::xml_node parkpos = parkpositions.append_child("parkpos");
    lf_attr(parkpos, "id", stand.name);
    bool full = true;
    // A handmade file is read back as whole stands, so every stand of it is
    // written in full: a delta entry would lose the stand's position.
    if (saveMode && !stand.manual && !parkAirportHandmade.load()) {
        // A reduced stand keeps its id, the changed values and its options. With neither value
        // changed, it holds the id and options alone.
        if (stand.radiusChanged || stand.cargoChanged) {
            if (stand.radiusChanged) {
                lf_attr(parkpos, "radius_change", "true");
                // Radius is held in nautical miles and written in metres with one decimal.
                lf_attr(parkpos, "radius", fmt::format("{:.1F}", tzo::gf_nmToMetres(stand.radius)));
            }
            if (stand.cargoChanged) {
                lf_attr(parkpos, "cargo_change", "true");
                lf_attr(parkpos, "cargo", lf_boolText(stand.cargo));
            }
        }
        full = false;
    }
    if (full) {
        lf_attr(parkpos, "latitude", fmt::format("{:.6f}", stand.latitude));
        lf_attr(parkpos, "longitude", fmt::format("{:.6f}", stand.longitude));
        // Heading is held in radians and written in degrees.
        lf_attr(parkpos, "heading", fmt::format("{:.1F}", tzo::gf_radiansToDegrees(stand.heading)));
        lf_attr(parkpos, "radius", fmt::format("{:.1F}", tzo::gf_nmToMetres(stand.radius)));
        // A heli stand gets no cargo attribute, and reading a missing cargo yields false.
        if (stand.heli)
            lf_attr(parkpos, "heli", "true");
        else
            lf_attr(parkpos, "cargo", lf_boolText(stand.cargo));
        lf_attr(parkpos, "ramp", lf_boolText(stand.ramp));
        if (stand.manual)
            lf_attr(parkpos, "manual", "true");
    }
    // Options numbered 0 are skipped, and the quality factor skips them as well.
    if (saveMode) {
        for (const auto& option : stand.options)
            if (option.number != 0)
                lf_writeOpt(parkpos, option);
    }
}

std::string gf_apfText(const tzo::ApfAirport& airport, bool saveMode)
{
    pugi::xml_document doc;
    // Any failure here ends up as empty text.
    if (!gf_writeMetaInfo(doc) || !lf_writeApfParameters(doc, airport, saveMode))
        return {};
    pugi::xml_node parkpositions = doc.append_child("parkpositions");
    if (!parkpositions)
        return {};
    for (const auto& stand : airport.stands)
        lf_writeParkpos(parkpositions, saveMode, stand);
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

bool gf_writeApf(const tzo::ApfAirport& airport, const fs::path& path, bool saveMode)
{
    std::error_code error;
    return gf_writeApf(airport, path, saveMode, error);
}

bool gf_writeApf(const tzo::ApfAirport& airport, const fs::path& path, bool saveMode, std::error_code& error)
{
    error.clear();
    const std::string text = gf_apfText(airport, saveMode);
    // Empty text is the only failure sign gf_apfText gives, and it is reported as
    // not_enough_memory.
    if (text.empty()) {
        error = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
    return gf_writeFileAtomically(path, text, error);
}

double lf_attributeDouble(const pugi::xml_node& node, const char* name)
{
    std::string_view text = node.attribute(name).as_string();
    // std::from_chars accepts neither leading blanks nor a '+', so both are removed first, e.g. "
    // +3.5" reads 3.5.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    // Text after the number is ignored, so "12.5m" reads 12.5. An out-of-range value gives
    // HUGE_VAL, which the caller's isfinite test refuses. Any other failure gives 0.
    return ec == std::errc{} ? value : (ec == std::errc::result_out_of_range ? HUGE_VAL : 0.0);
}

bool lf_attributeBool(const pugi::xml_node& node, const char* name)
{
    return gf_parseBoolText(node.attribute(name).as_string());
}

std::int32_t lf_attributeInt(const pugi::xml_node& node, const char* name)
{
    return gf_parseIntText(node.attribute(name).as_string());
}

std::pair<std::string, std::string> lf_readOptAirlineType(const pugi::xml_node& opt)
{
    return {opt.attribute("airl").as_string(), opt.attribute("type").as_string()};
}

// "A:B" gives {"A","B"}, "A" gives {"A",""}, and "A:B:C" gives {"A",""}.
std::pair<std::string, std::string> lf_splitCallsigns(std::string_view cs)
{
    const auto first = cs.find(':');
    if (first == cs.npos)
        return {std::string(cs), {}};
    if (cs.find(':', first + 1) != cs.npos)
        return {std::string(cs.substr(0, first)), {}};
    return {std::string(cs.substr(0, first)), std::string(cs.substr(first + 1))};
}

tzo::ParkPosOption lf_optionFromElement(const pugi::xml_node& opt)
{
    tzo::ParkPosOption option;
    std::tie(option.callsign, option.secondCallsign) = lf_splitCallsigns(opt.attribute("cs").as_string());
    option.registration = opt.attribute("reg").as_string();
    // The record overrides the file's airl and type. Its operator is preferred to its airline when
    // the operator is not empty.
    if (const auto record = gf_findDbaseRecord(option.registration)) {
        option.airline = record->opr.empty() ? record->airl : record->opr;
        option.type = record->type;
    } else {
        std::tie(option.airline, option.type) = lf_readOptAirlineType(opt);
    }
    option.soft = lf_attributeBool(opt, "soft");
    const std::int32_t day = lf_attributeInt(opt, "day");
    // A negative day is stored as 0.
    option.day = day < 0 ? 0u : static_cast<std::uint32_t>(day);
    option.halfHours = lf_hours2bitset(opt.attribute("hh").as_string());
    return option;
}

void lf_readParkPositions(const pugi::xml_node& doc, std::vector<tzo::ParkPos>& stands, std::string_view source)
{
    const pugi::xml_node parkpositions = doc.child("parkpositions");
    if (!parkpositions)
        return;
    // A name is recorded before the position checks, so a stand skipped for an unusable position
    // still makes a later stand of the same name throw.
    std::unordered_set<std::string> names;
    for (const pugi::xml_node parkpos : parkpositions.children("parkpos")) {
        // A refused value (said at the loading) is no empty one, which would
        // read as 0 or false: the stand is left out.
        if (const char* refused = gf_xmlFirstRefused(
                parkpos, {"id", "latitude", "longitude", "radius", "heading", "cargo", "ramp", "heli"})) {
            gf_logLineMarked(fmt::format("stand {} in {} has its {} refused, skipped",
                                         gf_xmlRefused(parkpos, "id") ? "(refused)" : parkpos.attribute("id").as_string(),
                                         source, refused));
            continue;
        }
        std::string name = parkpos.attribute("id").as_string();
        if (!names.insert(name).second)
            throw tzo::UserErrorException(94, "Parking position " + name + " appears more than once?");
        const double latitude = lf_attributeDouble(parkpos, "latitude");
        const double longitude = lf_attributeDouble(parkpos, "longitude");
        const double radius = lf_attributeDouble(parkpos, "radius");
        const double heading = lf_attributeDouble(parkpos, "heading");
        // Latitude must lie within ±90, longitude within ±180, and radius must not be negative.
        // Heading only needs to be finite.
        if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(radius) ||
            !std::isfinite(heading) || std::fabs(latitude) > 90.0 || std::fabs(longitude) > 180.0 || radius < 0.0) {
            gf_logLineMarked(fmt::format("stand {} in {} has an unusable position or radius, skipped", name, source));
            continue;
        }
        std::vector<tzo::ParkPosOption> options;
        // Reserved generously, then shrunk to fit once the options are read.
        options.reserve(128);
        std::uint32_t number = 0;
        for (const pugi::xml_node opt : parkpos.children("opt")) {
            // A use of the stand with a refused value is none the program can tell.
            if (gf_xmlFirstRefused(opt, {"cs", "reg", "airl", "type", "soft", "day", "hh"}))
                continue;
            tzo::ParkPosOption option = lf_optionFromElement(opt);
            // Tow movements are no use of the stand.
            if (option.callsign.starts_with("TOW "))
                continue;
            // Only kept options are numbered, so the numbers run 1..n without gaps, even when
            // refused or tow options come in between.
            option.number = ++number;
            // Options read from a file are never fresh.
            option.fresh = false;
            options.push_back(std::move(option));
        }
        options.shrink_to_fit();
        stands.emplace_back(std::move(name), std::move(options), latitude, longitude,
                            tzo::gf_degreesToRadians(heading), radius, lf_attributeBool(parkpos, "cargo"),
                            lf_attributeBool(parkpos, "ramp"), lf_attributeBool(parkpos, "heli"));
    }
}

bool lf_loadApf(pugi::xml_document& doc, const fs::path& path, std::string* cause)
{
    std::string why;
    const bool loaded = gf_loadXmlFile(doc, path, why, pugi::parse_default, pugi::encoding_utf8);
    // `cause` is overwritten even when the load succeeds.
    if (cause)
        *cause = std::move(why);
    return loaded;
}

std::int32_t gf_readNumParkpos(const fs::path& path)
{
    pugi::xml_document doc;
    if (!lf_loadApf(doc, path))
        return 0;
    // Both an unloadable file and a missing parameter give 0.
    return gf_getIntParameterFromDoc(doc, "num_parkpos").value_or(0);
}

std::string gf_readPublisher(const fs::path& path)
{
    pugi::xml_document doc;
    if (!lf_loadApf(doc, path))
        return {};
    return gf_getStringParameterFromDoc(doc, "publisher").value_or(std::string{});
}

bool gf_stockApfHasQuality(const std::string& code)
{
    pugi::xml_document doc;
    if (!lf_loadApf(doc, g_archiveStockFolder / (code + ".xml")))
        return false;
    // Either quality value at 0 or above counts. A missing value counts as -1.
    return gf_getIntParameterFromDoc(doc, "Qf_real").value_or(-1) >= 0 ||
           gf_getIntParameterFromDoc(doc, "Qf_soft").value_or(-1) >= 0;
}

namespace {

// Sums for one kind (real or soft) of a stand's options. Only days 1..7 set bits, so bit 0 stays
// clear.
struct KindScore {
    std::int64_t count = 0;
    std::uint32_t days = 0; // bit d set: day d seen
    std::int64_t halfHours = 0;

    // Count adds at most 4000 (200 options), days at most 700, and half-hours at most 1200, so
    // scores run from 10000 to 15900. For example, 10 options on days 1 and 3 covering 50
    // half-hours score 10000+200+200+100 = 10500.
    double score() const
    {
        return 10000.0 + static_cast<double>(std::min<std::int64_t>(20 * count, 4000)) +
               100.0 * std::popcount(days) + 2.0 * static_cast<double>(std::min<std::int64_t>(halfHours, 600));
    }
};

std::int32_t lf_qualityOf(double score, double weights)
{
    // This is the weighted mean score divided by 160. A lone stand with weight 1 and the top score
    // 15900 gives 99.375, rounded to 99. The base score 10000 gives 62.5, rounded to 63.
    const double value = std::round(score / weights * 0.00625);
    return static_cast<std::int32_t>(std::clamp(value, 0.0, 100.0));
}

} // namespace

tzo::QualityPair gf_computeQualityFactor(const std::vector<tzo::ParkPos>& stands)
{
    // Without any option on any stand, both values stay -1.
    const bool anyOption = std::any_of(stands.begin(), stands.end(), [](const auto& s) { return !s.options.empty(); });
    if (!anyOption)
        return {};
    double weights = 0.0;
    double real = 0.0;
    double soft = 0.0;
    for (const auto& stand : stands) {
        // A radius of 7 or less weighs 0.3 (taken through float), up to 10 weighs 1.5, and
        // anything larger weighs 1.0. Every stand adds to the denominator, so stands without
        // options pull the factor down.
        const double w = stand.radius <= 7.0 ? static_cast<double>(0.3f) : (stand.radius <= 10.0 ? 1.5 : 1.0);
        weights += w;
        KindScore kinds[2];
        for (const auto& option : stand.options) {
            if (option.number == 0)
                continue;
            KindScore& k = kinds[option.soft ? 1 : 0];
            ++k.count;
            // Other days still count toward count and half-hours.
            if (option.day >= 1 && option.day <= 7)
                k.days |= 1u << option.day;
            k.halfHours += std::popcount(option.halfHours & tzo::kAllHalfHours);
        }
        if (kinds[0].count > 0)
            real += w * kinds[0].score();
        if (kinds[1].count > 0)
            soft += w * kinds[1].score();
    }
    return {lf_qualityOf(real, weights), lf_qualityOf(soft, weights)};
}

std::string gf_formatQualityFactor(tzo::QualityPair quality)
{
    // Two blanks keep the column width when neither value exists.
    if (quality.real < 0 && quality.soft < 0)
        return "  ";
    // Below 45 (including -1), both values show, e.g. {30,-1} gives "30/-1"; at 45 or above, only
    // real shows.
    if (quality.real < 45)
        return fmt::format("{:2}/{:2}", quality.real, quality.soft);
    return fmt::format("{:2}", quality.real);
}

void lf_setMaxFit(std::int32_t halfHours)
{
    MAX_FIT.setValue(halfHours);
    // The stored value is read back, so the hours follow what setValue kept rather than the
    // argument, e.g. 7 gives 7×0.5+0.5 = 4.0 hrs.
    const std::int32_t value = MAX_FIT.value();
    const float hours = static_cast<float>(value) * 0.5f + 0.5f;
    MAX_FIT_FL.setValue(hours);
    MAX_FIT_FL.show();
    gf_logLineIndented(fmt::format("{:24}: {} (max number of half hours, is {} hrs decimal)", MAX_FIT.name(), value,
                                   gf_formatNumber(hours)));
}
