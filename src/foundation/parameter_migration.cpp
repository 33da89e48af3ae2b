// The settings file brought to the program's set of settings: read at start
// (missing settings appended, empty folder settings dropped, a first run's
// defaults written) and pruned of settings a version update retires.

#include "foundation/parameter_store.hpp"

#include "foundation/atomic_file.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/strings.hpp"
#include "foundation/text_file.hpp"
#include "foundation/version.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kProgramVersionSetting = "PROGRAM_VERSION";

// Appends the setting with its default; on a first run PROGRAM_VERSION
// instead holds the running version, so that writing the defaults does not
// undo it.
void lf_addDefault(tzo::StringParameter& p, pugi::xml_node root)
{
    if (p.name() != kProgramVersionSetting) {
        p.addDefault(root);
        return;
    }
    p.setValue(std::string(kProgramVersionText));
    if (!gf_appendStringParameter(root, p.name(), p.value()))
        gf_logLine(fmt::format("{}adding init xml parameter {} with {} failed!", g_logMarker, p.name(), p.value()));
    p.log();
}

// The settings the program writes on its own, and when: a refused one keeps
// what the user wrote only until then, and its refusal says so.
constexpr std::pair<std::string_view, std::string_view> kWrittenByTheProgram[] = {
    {"BLOCK_CALLSIGN", "is emptied at the close, as every close does"},
    {"MAIN_WINDOW_X", "is written with the window's place at the close"},
    {"MAIN_WINDOW_Y", "is written with the window's place at the close"},
    {"LAST_EPOCH_TIME", "is written with the time of each start"},
    {"PROGRAM_INSTALL_PATH", "is written with the program's folder at each start"},
    {"PROGRAM_VERSION", "is written with this version at the start"},
    {"DATA_CHECKED_AT_DATE", "is written with the day of the next data check that gets through"},
    {"ARCHIVE_VERSION", "is written at the next download of its file"},
    {"DBASE_VERSION", "is written at the next download of its file"},
    {"AIG_VERSION", "is written at the next download of its file"},
    {"MAX_FIT", "is written with its default at a version update"},
    {"SCAN_LIVERIES", "is switched off at a restart"},
    {"SCAN_AIRPORTS", "is switched on when new airport data is taken and off at a restart"},
    {"LIGHT_AIRCRAFT", "is switched off by a scan that finds no livery of its kind"},
    {"HELICOPTERS", "is switched off by a scan that finds no livery of its kind"},
    {"HIGH_PERF_AIRCRAFT", "is switched off by a scan that finds no livery of its kind"},
};

std::string_view lf_writtenByTheProgram(std::string_view name)
{
    for (const auto& [setting, when] : kWrittenByTheProgram)
        if (setting == name)
            return when;
    return {};
}

// Settings whose value in the file holds a control byte: each runs with its
// default, and the file keeps what the user wrote unless the program writes
// the setting itself.
struct RefusedSettings {
    std::size_t count = 0;
    std::string first;
    std::size_t kept = 0;
    std::vector<std::string> written;  // "{name} {when}"
};

void lf_noteRefused(const tzo::Parameter& p, const pugi::xml_document& doc, RefusedSettings& refused)
{
    if (!gf_holdsRefusedValue(gf_findParameterNode(doc, p.name())))
        return;
    if (refused.count++ == 0)
        refused.first = fmt::format("{} refused: its value holds a control byte, its default {} is used", p.name(),
                                    p.valueText().empty() ? std::string("(empty)") : p.valueText());
    if (const std::string_view when = lf_writtenByTheProgram(p.name()); !when.empty())
        refused.written.push_back(fmt::format("{} {}", p.name(), when));
    else
        ++refused.kept;
}

void lf_sayRefused(const RefusedSettings& refused)
{
    if (refused.count == 0)
        return;
    std::string fate;
    if (refused.kept > 0)
        fate = "the file keeps what it holds";
    for (std::size_t i = 0; i < refused.written.size(); ++i) {
        std::string_view what = refused.written[i];
        // The only one refused is named at the start of the line already.
        if (refused.count == 1)
            what.remove_prefix(what.find(' ') + 1);
        fate += fmt::format("{}{}{}", i > 0 ? "; " : refused.kept > 0 ? ", but " : "", refused.count == 1 ? "it " : "",
                            what);
    }
    gf_sayRefusalOnce(lf_settingsFilePath(),
                      fmt::format("\"{}\": {}{}; {}", lf_settingsFilePath().string(), refused.first,
                                  refused.count > 1 ? fmt::format(" (and {} more refused alike, each at its default)",
                                                                  refused.count - 1)
                                                    : "",
                                  fate));
}

// A setting read from the file, or appended with its default when missing.
template <typename P>
void lf_loadOrAppend(P& p, pugi::xml_document& doc, RefusedSettings& refused)
{
    if (!p.load(doc))
        gf_appendStringParameter(doc.child(kParametersRoot), p.name(), p.valueText());
    lf_noteRefused(p, doc, refused);
}

void lf_loadString(tzo::StringParameter& p, pugi::xml_document& doc, RefusedSettings& refused)
{
    if (!lf_isFolderParameter(p.name())) {
        lf_loadOrAppend(p, doc, refused);
        return;
    }
    const bool found = p.load(doc, false);
    // A refused folder is no empty one: the file keeps it for the user to mend.
    if (gf_holdsRefusedValue(gf_findParameterNode(doc, p.name()))) {
        lf_noteRefused(p, doc, refused);
        return;
    }
    if (!p.empty()) {
        p.log();
        return;
    }
    // An empty folder setting leaves the file. Removed from the document that
    // is saved below, so that save cannot bring it back.
    if (found) {
        pugi::xml_node node = gf_findParameterNode(doc, p.name());
        node.parent().remove_child(node);
        gf_logLine(fmt::format("Parameter {} removed", p.name()));
    }
}

// Logged as any XML file saved; a failure as every save of the file says it.
void lf_saveWholeFile(const pugi::xml_document& doc)
{
    const bool held = gf_settingsSavesHeld();
    if (lf_saveSettingsFile(doc))
        gf_logLine(fmt::format("\"{}\" {}", lf_settingsFilePath().string(),
                               held ? "to be saved once the start gets through" : "saved"));
}

} // namespace

void gf_readParameters(const tzo::ParameterLists& lists)
{
    gf_logLine(gf_starBanner(70, 0, true, false, "parameters"));
    {
        std::lock_guard lock(lf_settingsFileMutex());
        // A save cut short by the end of an earlier run left its temporary
        // file; no save can be under way while the lock is held.
        gf_removeLeftoverTemporaryFiles(lf_settingsFilePath());
        pugi::xml_document doc;
        std::string cause;
        // Found unreadable earlier in this run (a restart reads again): what
        // the user changed since holds, as nothing of it could be saved.
        const bool heldInMemory = lf_settingsFileUnreachable();
        const SettingsFileState state =
            heldInMemory ? SettingsFileState::Unreachable : lf_loadCurrentSettings(doc, &cause);
        if (heldInMemory) {
            gf_logLine(fmt::format("{} not read again: the settings in use hold for the rest of this run",
                                   g_parametersPath));
        } else if (state != SettingsFileState::Loaded) {
            // One that could not be read at all has said so, and is left as it is.
            const bool replaceable =
                state == SettingsFileState::Missing ||
                (state == SettingsFileState::Damaged &&
                 lf_keepDamagedSettingsFile(cause, "default values taken", "default values taken"));
            gf_logLine(fmt::format("{} {}, default values taken:", g_parametersPath,
                                   state == SettingsFileState::Missing ? "not found" : "cannot be read"));
            doc.reset();
            pugi::xml_node root = doc.append_child(kParametersRoot);
            for (auto* p : lists.booleans)
                p->addDefault(root);
            for (auto* p : lists.checkBoxes)
                p->addDefault(root);
            for (auto* p : lists.integers)
                p->addDefault(root);
            for (auto* p : lists.intFields)
                p->addDefault(root);
            for (auto* p : lists.strings) {
                if (!lf_isFolderParameter(p->name()))
                    lf_addDefault(*p, root);
                else
                    p->setValue(p->defaultValue());
            }
            for (auto* p : lists.stringFields)
                lf_addDefault(*p, root);
            if (replaceable)
                lf_saveWholeFile(doc);
        } else {
            gf_logLine(fmt::format("from \"{}\"", g_parametersPath));
            RefusedSettings refused;
            for (auto* p : lists.booleans)
                lf_loadOrAppend(*p, doc, refused);
            for (auto* p : lists.checkBoxes)
                lf_loadOrAppend(*p, doc, refused);
            for (auto* p : lists.integers)
                lf_loadOrAppend(*p, doc, refused);
            for (auto* p : lists.intFields)
                lf_loadOrAppend(*p, doc, refused);
            for (auto* p : lists.strings)
                lf_loadString(*p, doc, refused);
            for (auto* p : lists.stringFields)
                lf_loadString(*p, doc, refused);
            lf_sayRefused(refused);
            lf_saveWholeFile(doc);
        }
    }
    // The controls learn their values outside the file lock: the window layer
    // must never wait for a save.
    for (auto* p : lists.checkBoxes)
        p->setChecked(p->value());
    for (auto* p : lists.intFields)
        p->show();
    for (auto* p : lists.stringFields)
        p->show();
    gf_logLine(gf_starBanner(70, 10, false, true, ""));
}

void gf_pruneParameters(std::string_view name)
{
    std::lock_guard lock(lf_settingsFileMutex());
    pugi::xml_document doc;
    if (lf_loadCurrentSettings(doc) != SettingsFileState::Loaded)
        return;
    pugi::xml_node node = gf_findParameterNode(doc, name);
    if (!node)
        return;
    node.parent().remove_child(node);
    gf_logLine(fmt::format("Parameter {} removed", name));
    lf_saveSettingsFile(doc);
}
