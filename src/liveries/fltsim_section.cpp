/*
 * Turns one [fltsim] section of an aircraft cfg file into livery records, one for each distinct
 * airline its atc_parking_codes name. lf_procesFltSimSection trims the section's tail and reads
 * its keys into a SectionState through lf_readSectionKeys. It then checks the model folder,
 * texture folder and air file through lf_hasSectionFiles and feeds each sorted, de-duplicated code
 * to gf_addLivery. Only the first livery added claims the title in the shared scanTitles set, so a
 * title already claimed elsewhere turns the section's codes into incomplete-section reports.
 * Exceptions are logged with the cfg path and rethrown.
 */
#include "liveries/fltsim_section.hpp"

#include "foundation/log.hpp"
#include "foundation/strings.hpp"
#include "liveries/cfg_grammar.hpp"
#include "liveries/code_fixes.hpp"
#include "liveries/livery_folder_entry.hpp"
#include "liveries/scan_lists.hpp"
#include "refdata/dbase_lookups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

// What one section has said so far, and the liveries it gave.
struct SectionState : CfgSectionKeys {
    // cfgPath and folder are held as references, so the state must not outlive the paths given to
    // lf_procesFltSimSection, the only place it is built.
    SectionState(std::uint32_t priority_, const fs::path& cfgPath_, const fs::path& folder_)
        : priority(priority_), cfgPath(cfgPath_), folder(folder_)
    {
    }

    // Copied into every LiveryData the section gives.
    std::uint32_t priority = 0;
    const fs::path& cfgPath;
    const fs::path& folder;
    std::string type;
    // True while no livery of this section has yet claimed its title in scanTitles.
    bool uniqueTitle = false;
    std::vector<tzo::LiveryData> result;
    // Airline codes after the PVT fix and suffix trimming, so two codes that end up as one airline
    // give one livery.
    std::set<std::string> airlinesGiven;
};

// Uppercases ASCII a–z only; every other byte, including UTF-8 sequences, passes unchanged.
std::string lf_upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void lf_incomplete(const SectionState& section, std::string_view what)
{
    lf_reportIncompleteSection(section.folder, section, what);
}

// The registration of an atc_id value: one plain code of at most 12 bytes, or
// none. A value naming several codes gives none. IVAO files read the value
// whole (no ";" comment), say nothing of a value without codes, have no test
// for a single blank and word their lines their own way.
void lf_readRegistration(CfgSectionKeys& section, const std::string& value, bool ivao)
{
    // Outside IVAO files a ";" starts a comment, so "N123AB;old" is read as "N123AB".
    const std::string_view codes = ivao ? std::string_view(value) : std::string_view(value).substr(0, value.find(';'));
    const std::vector<std::string> items = gf_splitComma(codes);
    // The caller reads atc_id only while the registration is empty, so returning here leaves it
    // empty.
    if (items.empty()) {
        if (!ivao)
            gf_logLine(fmt::format("invalid atc_id={} ==> in: {}", value, section.title));
        return;
    }
    // Each item is tested in turn; the first bad one clears the registration and ends the reading.
    for (const auto& item : items) {
        if (item.empty()) {
            gf_logLine(ivao ? fmt::format(" empty regcode in: {}", value)
                            : fmt::format("empty regcode in {} {}", section.title, value));
        } else if (!ivao && item == " ") {
            gf_logLine(fmt::format("regcode is a space char? {} {}", section.title, value));
        } else if (item.size() > kMaxRegistrationBytes) {
            gf_logLine(ivao ? fmt::format("regcode: {}, has more than 12 chars in title: {}", item, section.title)
                            : fmt::format("regcode: {}, has more than 12 chars or contains UTF16 chars in \"{}\"?",
                                          item, section.title));
        } else if (item.find('*') != std::string::npos) {
            gf_logLineMarked(
                fmt::format("{} {} wild cards no longer supported, atc_id skipped ", section.title, item));
        } else {
            // The item passed every test; the next one is checked.
            continue;
        }
        // One bad code costs the whole value, good codes included.
        section.registration.clear();
        return;
    }
    // Two or more good codes, e.g. "N1,N2", leave no registration, because a livery carries at
    // most one.
    if (items.size() == 1)
        section.registration = items.front();
    else
        section.registration.clear();
}

void lf_logTitleTrimmed(const std::string& title, const std::string& trimmed)
{
    gf_logLine(fmt::format("There are spaces around title: \"{}\"", title));
    gf_logLine(fmt::format("removed spaces around: \"{}\"-> \"{}\"", title, trimmed));
}

// Uppercased so that gf_addLivery finds "CARGO" however the file writes it.
std::string lf_normalizeParkingTypes(const std::string& value)
{
    return lf_upperAscii(gf_trimCommaList(value));
}

// [fltsim] sections read atc_parking_codes and have the texture folder checked before the air
// file.
constexpr CfgSectionRules kFltSimRules{.readParkingCodes = true,
                                       .logTitleTrimmed = lf_logTitleTrimmed,
                                       .normalizeParkingTypes = lf_normalizeParkingTypes,
                                       .airFileBeforeTexture = false};

// The livery of one airline code of the section.
void gf_addLivery(SectionState& section, const std::string& code)
{
    std::string airl = code;
    // Codes on either fix list become "PVT", each change logged with the cfg path.
    if (tzo::pvtFixes.contains(airl) || tzo::govFixes.contains(airl)) {
        lf_addCodeFixLine(fmt::format("Fix: {} found in {} changed into {}", airl, section.cfgPath.string(), "PVT"));
        airl = "PVT";
    }
    // Packages mark cargo and extra liveries as "KLMC" and "KLMX".
    if (airl.size() == 4 && (airl[3] == 'X' || airl[3] == 'C'))
        airl.pop_back();
    // An invalid code adds no livery and leaves uniqueTitle set, so a later valid code can still
    // claim the title.
    if (!gf_isIcaoAirline(airl)) {
        lf_addInvalidAirline(airl, section.cfgPath, section.header);
        return;
    }
    // "KLM,KLMX" or two private owners' codes name one airline twice; the
    // section's livery is one livery of that airline, not two equal ones.
    if (section.airlinesGiven.contains(airl))
        return;
    // A generic livery carries no registration, nor do the codes after it.
    if (airl == tzo::genericAirline)
        section.registration.clear();

    // A substring test: any parking type containing "CARGO" marks the livery as cargo.
    const bool cargo = section.parkingTypes.find("CARGO") != std::string::npos;
    tzo::LiveryData livery = lf_makeLiveryData(section.priority, airl, section.type, cargo, section.title,
                                               section.registration, section.uniqueTitle);
    // An empty airline means the title was already in scanTitles. uniqueTitle stays true, so each
    // later code of the section tries again and is reported the same way.
    if (livery.airl.empty()) {
        lf_incomplete(section, fmt::format("title \"{}\" already exists", section.title));
        return;
    }
    section.airlinesGiven.insert(airl);
    section.result.push_back(std::move(livery));
    // The section's further codes share the title it has just claimed.
    section.uniqueTitle = false;
}

} // namespace

// Returns the section's liveries, or none when a key is doubled, a file is missing, the title is
// absent or barred, or no parking codes are given. The caller's sectionLines loses its trailing
// blank and comment lines.
std::vector<tzo::LiveryData> lf_procesFltSimSection(std::uint32_t priority, std::vector<std::string>& sectionLines,
                                                    const std::string& type, const fs::path& cfgPath,
                                                    const fs::path& folder, const fs::path& root)
{
    try {
        // A section made only of such lines ends empty and gets an empty header.
        while (!sectionLines.empty() && (sectionLines.back().empty() || sectionLines.back().starts_with("//")))
            sectionLines.pop_back();

        SectionState section(priority, cfgPath, folder);
        // The first line, used to name the section in every report.
        section.header = sectionLines.empty() ? std::string() : sectionLines.front();
        section.type = type;
        if (!lf_readSectionKeys(section, sectionLines, folder, kFltSimRules) ||
            !lf_hasSectionFiles(section, folder, kFltSimRules, root))
            return {};

        if (section.title.empty()) {
            lf_incomplete(section, "misses title");
            return {};
        }
        // A title on the dontUseTitles list gives no livery and no report.
        if (std::find(tzo::dontUseTitles.begin(), tzo::dontUseTitles.end(), section.title) != tzo::dontUseTitles.end())
            return {};
        if (section.parkingCodes.empty()) {
            lf_incomplete(section, "empty atc_parking_codes=");
            return {};
        }

        // Sorting and unique drop exact repeats such as "KLM,KLM". Codes are then handled in
        // sorted order, so with "KLM,AFR" it is AFR that claims the title.
        std::vector<std::string> codes = lf_splitCommaList(section.parkingCodes);
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        // Set once here; gf_addLivery clears it after the first livery it adds.
        section.uniqueTitle = true;
        for (const auto& code : codes)
            gf_addLivery(section, code);
        return std::move(section.result);
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("A [fltsim] section of {} not read: {}", cfgPath.string(), e.what()));
        // Rethrown after logging so the caller still sees the failure.
        throw;
    }
}

// Reported as "<folder> <header> <what>".
void lf_reportIncompleteSection(const fs::path& folder, const CfgSectionKeys& keys, std::string_view what)
{
    lf_addIncompleteSection(fmt::format("{} {} {}", folder.string(), keys.header, what));
}

// Each line is tried against title, parking codes, parking types, atc_id, model, sim and texture
// in that order, and a match ends the tests for that line. A second title, atc_parking_codes,
// atc_parking_types or atc_id key rejects the section with false. Later model, sim or texture
// lines are ignored. A doubled key is recognised only once its first value is kept non-empty;
// after an atc_id that left no registration, a later atc_id line is read again.
bool lf_readSectionKeys(CfgSectionKeys& keys, const std::vector<std::string>& lines, const fs::path& folder,
                        const CfgSectionRules& rules)
{
    std::string value;
    for (const auto& line : lines) {
        if (keys.title.empty()) {
            if (lf_matchTitle(line, keys.title)) {
                // A title with surrounding spaces is kept trimmed, and the change goes to
                // rules.logTitleTrimmed.
                const std::string trimmed(gf_trim(keys.title));
                if (trimmed.size() < keys.title.size()) {
                    rules.logTitleTrimmed(keys.title, trimmed);
                    keys.title = trimmed;
                }
                continue;
            }
        } else if (lf_matchTitle(line, value)) {
            lf_reportIncompleteSection(folder, keys, "has more than one title key");
            return false;
        }

        if (rules.readParkingCodes) {
            if (!keys.parkingCodes.empty()) {
                if (lf_hasAtcParkingCodesKey(line)) {
                    lf_reportIncompleteSection(folder, keys, "has more than one atc_parking_codes key");
                    return false;
                }
            } else if (value = lf_matchAtcParkingCodes(line); !value.empty()) {
                keys.parkingCodes = gf_trimCommaList(value);
                // A manufacturer code as the whole list makes the section's livery generic.
                if (lf_isManufacturerCode(keys.parkingCodes))
                    keys.parkingCodes = tzo::genericAirline;
                continue;
            }
        }

        if (!keys.parkingTypes.empty()) {
            if (lf_hasAtcParkingTypesKey(line)) {
                lf_reportIncompleteSection(folder, keys, "has more than one atc_parking_types key");
                return false;
            }
        } else if (lf_matchAtcParkingTypes(line, value)) {
            keys.parkingTypes = rules.normalizeParkingTypes(value);
            continue;
        }

        if (!keys.registration.empty()) {
            if (lf_hasAtcIdKey(line)) {
                lf_addIncompleteSection(
                    fmt::format("{}, {}, has more than one atc_id key", folder.string(), keys.header));
                return false;
            }
        } else if (lf_matchAtcId(line, value)) {
            lf_readRegistration(keys, value, rules.ivaoRegistration);
            continue;
        }

        if (keys.model.empty() && lf_matchModel(line, keys.model))
            continue;
        if (keys.sim.empty() && lf_matchSim(line, keys.sim))
            continue;
        // Texture is the last key tried, so no continue is needed.
        if (keys.texture.empty())
            lf_matchTexture(line, keys.texture);
    }
    // A missing title still gives true; the caller tests for it.
    return true;
}

bool lf_hasSectionFiles(const CfgSectionKeys& keys, const fs::path& folder, const CfgSectionRules& rules,
                        const fs::path& root)
{
    // model=x gives folder "model.x"; no model key gives "model". texture works the same way.
    const std::string modelFolder = keys.model.empty() ? "model" : "model." + keys.model;
    const std::string textureFolder = keys.texture.empty() ? "texture" : "texture." + keys.texture;
    // With no sim key the name is ".air".
    const std::string airFile = keys.sim + ".air";
    struct Needed {
        const std::string* name;
        FolderEntryKind kind;
    };
    const Needed texture{&textureFolder, FolderEntryKind::directory};
    const Needed air{&airFile, FolderEntryKind::regularFile};
    // The model folder always comes first, and the rules choose whether texture or air follows.
    // The first entry that fails is reported and ends the check.
    const Needed needed[] = {{&modelFolder, FolderEntryKind::directory},
                             rules.airFileBeforeTexture ? air : texture,
                             rules.airFileBeforeTexture ? texture : air};
    for (const auto& [name, kind] : needed) {
        switch (gf_lookUpEntry(root, folder, *name, kind)) {
        case EntryLookup::present:
            continue;
        case EntryLookup::missing:
            lf_addIncompleteSection((folder / *name).string() + " " + keys.header + " does not exist");
            return false;
        // The entry resolves outside the SimObjects folder; the message names root, or folder when
        // root is empty.
        case EntryLookup::outside:
            lf_addIncompleteSection(fmt::format("{} {} leaves the SimObjects folder {}", (folder / *name).string(),
                                                keys.header, (root.empty() ? folder : root).string()));
            return false;
        }
    }
    return true;
}

tzo::LiveryData lf_makeLiveryData(std::uint32_t priority, const std::string& airl, const std::string& type, bool cargo,
                                  const std::string& title, const std::string& atcid, bool uniqueTitle)
{
    // Only a section's first livery claims the title. scanTitles is shared, so the insert is made
    // under scanTitlesMutex.
    if (uniqueTitle) {
        std::lock_guard lock(tzo::scanTitlesMutex);
        // A title already present gives a default LiveryData whose empty airl tells the caller.
        if (!tzo::scanTitles.insert(title).second)
            return {};
    }
    return tzo::LiveryData{
        .airl = airl, .type = type, .title = title, .atcid = atcid, .priority = priority, .cargo = cargo};
}

bool lf_isManufacturerCode(std::string_view code)
{
    // An exact, case-sensitive match against a fixed list of five codes.
    return code == "BOE" || code == "AIB" || code == "EMB" || code == "BBA" || code == "AED";
}

// Splitting as gf_splitComma does.
std::vector<std::string> lf_splitCommaList(std::string_view text)
{
    return gf_splitComma(text);
}
