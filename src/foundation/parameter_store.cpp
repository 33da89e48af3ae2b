#include "foundation/parameter_store.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/text_file.hpp"
#include "foundation/version.hpp"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct RegisteredLists {
    std::mutex mutex;
    tzo::ParameterLists lists;
};

RegisteredLists& lf_registeredLists()
{
    static auto* registered = new RegisteredLists;
    return *registered;
}

tzo::ParameterLists lf_currentLists()
{
    auto& registered = lf_registeredLists();
    std::lock_guard lock(registered.mutex);
    return registered.lists;
}

void lf_setValueAttribute(pugi::xml_node node, const std::string& text)
{
    pugi::xml_attribute value = node.attribute(kParameterValue);
    if (!value)
        value = node.append_attribute(kParameterValue);
    value.set_value(text.c_str());
}

bool lf_isStoredFolderGap(const tzo::Parameter& parameter)
{
    // Empty folder settings are never written: an empty one in the file is
    // removed on the next start anyway.
    return lf_isFolderParameter(parameter.name()) && parameter.valueText().empty();
}

void lf_forEachStored(const tzo::ParameterLists& lists, const std::function<void(tzo::Parameter&)>& action)
{
    for (auto* p : lists.booleans)
        action(*p);
    for (auto* p : lists.checkBoxes)
        action(*p);
    for (auto* p : lists.integers)
        action(*p);
    for (auto* p : lists.intFields)
        action(*p);
    for (auto* p : lists.strings)
        action(*p);
    for (auto* p : lists.stringFields)
        action(*p);
}

// A save of one setting onto a missing or damaged file writes every stored
// setting with its current value: a file of one setting would lose the rest.
std::atomic<StoredTextHook> g_storedTextHook{nullptr};

std::string lf_storedText(const tzo::Parameter& parameter)
{
    if (const StoredTextHook hook = g_storedTextHook.load()) {
        std::string text = hook(parameter);
        if (!text.empty())
            return text;
    }
    return parameter.valueText();
}

void lf_buildFullDocument(pugi::xml_document& doc, const tzo::Parameter& saved)
{
    doc.reset();
    pugi::xml_node root = doc.append_child(kParametersRoot);
    bool savedIncluded = false;
    lf_forEachStored(lf_currentLists(), [&](tzo::Parameter& p) {
        if (&p == &saved)
            savedIncluded = true;
        if (!lf_isStoredFolderGap(p))
            gf_appendStringParameter(root, p.name(), lf_storedText(p));
    });
    if (!savedIncluded && !lf_isStoredFolderGap(saved))
        gf_appendStringParameter(root, saved.name(), lf_storedText(saved));
}

} // namespace

std::mutex& lf_settingsFileMutex()
{
    // Never destroyed: a detached thread may still save while the program ends.
    static auto* mutex = new std::mutex;
    return *mutex;
}

fs::path lf_settingsFilePath()
{
    return fs::path(g_parametersPath);
}

namespace {

// Far beyond any settings file (a few hundred settings of a line each, two
// levels deep), and small enough that reading one, and writing its settings
// back, take a moment and little memory.
constexpr std::uintmax_t kLargestSettingsFile = 1024 * 1024;
constexpr int kDeepestSettingsFile = 16;

// Walks the tree without recursion: the file itself decides how deep it is.
bool lf_nestedWithin(const pugi::xml_document& doc, int deepest)
{
    int depth = 0;
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.first_child()) {
            if (++depth > deepest)
                return false;
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return true;
}

} // namespace

namespace {

// Set when the file could not be read whole in this run, with the line that
// said so; guarded by the file mutex (atomic for the checks outside it).
// Never destroyed, as the mutex.
std::atomic<bool> g_unreachable{false};

std::string& lf_unreachableLine()
{
    static auto* line = new std::string;
    return *line;
}

// What the user had may be whole: it is never set aside or written over,
// and what this run changes stays in memory. Said once where the user reads,
// and named at the end as not saved.
SettingsFileState lf_unreachable(const fs::path& path, const OpenFailure& failure, std::string* cause)
{
    if (cause)
        *cause = failure.cause;
    if (!g_unreachable.exchange(true)) {
        lf_unreachableLine() = fmt::format(
            "{} cannot be read ({}): it is left as it is and no setting is saved to it in this run; settings not "
            "read from it have their defaults{}",
            path.string(), failure.cause,
            failure.remedy.empty() ? std::string()
                                   : fmt::format("; {}, then start {} again", failure.remedy, kProgramName));
        gf_sayLasting(LastingLine::notSaved, path.string(), lf_unreachableLine());
    }
    return SettingsFileState::Unreachable;
}

} // namespace

SettingsFileState lf_loadSettingsFile(pugi::xml_document& doc, std::string* cause)
{
    const fs::path path = lf_settingsFilePath();
    doc.reset();
    const auto damaged = [&](std::string why) {
        if (cause)
            *cause = std::move(why);
        doc.reset();
        return SettingsFileState::Damaged;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        // A file where the data folder should be is the start's to say:
        // nothing of the settings file is there to leave alone.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            return lf_unreachable(path, gf_openFailure(path, ec.value()), cause);
        return SettingsFileState::Missing;
    }
    // A folder, a FIFO or a device in its place is no file of the user's to
    // set aside: said, and left where it is.
    if (!fs::is_regular_file(status)) {
        platform::OutsideFileStatus notRegular;
        notRegular.problem = platform::OutsideFileProblem::notRegularFile;
        return lf_unreachable(path, gf_readFailure(path, notRegular), cause);
    }
    // Not XML, XML of another shape, or no settings file at all by its size
    // or nesting: what the user had must survive the rewrite.
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return lf_unreachable(path, gf_openFailure(path, ec.value()), cause);
    if (size > kLargestSettingsFile)
        return damaged(fmt::format("it is larger than {} bytes, which no settings file is", kLargestSettingsFile));
    std::string why;
    platform::OutsideFileStatus read;
    // Written back whole at every save: a value refused for reading stays,
    // and so do the user's comments.
    const pugi::xml_parse_result result = gf_loadXmlFileKeepingValues(doc, path, why, &read);
    if (!result) {
        if (read.missing())
            return SettingsFileState::Missing;
        if (!read.ok() && read.problem != platform::OutsideFileProblem::tooLarge) {
            doc.reset();
            return lf_unreachable(path, gf_readFailure(path, read), cause);
        }
        return damaged(why.empty() ? std::string(result.description()) : why);
    }
    if (!doc.child(kParametersRoot))
        return damaged(fmt::format("it has no <{}> element", kParametersRoot));
    if (!lf_nestedWithin(doc, kDeepestSettingsFile))
        return damaged(fmt::format("it is nested deeper than {} levels, which no settings file is",
                                   kDeepestSettingsFile));
    // Written back as UTF-8, whatever the file was: its declaration must not
    // name another encoding.
    if (pugi::xml_node declaration = doc.first_child(); declaration.type() == pugi::node_declaration) {
        if (pugi::xml_attribute encoding = declaration.attribute("encoding"))
            encoding.set_value("UTF-8");
    }
    return SettingsFileState::Loaded;
}

bool lf_settingsFileUnreachable()
{
    return g_unreachable.load();
}

void gf_forgetUnreadSettingsFileForTests()
{
    std::lock_guard lock(lf_settingsFileMutex());
    g_unreachable.store(false);
    lf_unreachableLine().clear();
}

namespace {
bool lf_holdsThisSave();
} // namespace

bool lf_keepDamagedSettingsFile(std::string_view cause, std::string_view then, std::string_view heldThen)
{
    const fs::path path = lf_settingsFilePath();
    fs::path bad = path;
    bad += ".bad";
    if (lf_holdsThisSave()) {
        gf_showError(fmt::format("{} cannot be read ({}): {}; it stays as it is until a start gets through, then it "
                                 "is kept as {}: for your settings, mend it while {} is not running",
                                 path.string(), cause, heldThen, bad.string(), kProgramName));
        return true;
    }
    // Moved, not copied: at once whatever its size, and what the user had
    // stays whole beside the new file.
    std::error_code ec;
    fs::rename(path, bad, ec);
    if (ec) {
        gf_showError(fmt::format("{} cannot be read ({}) and cannot be kept as {}: {}; it is left as it is, and "
                                 "no setting is saved: mend it or move it away",
                                 path.string(), cause, bad.string(), ec.message()));
        return false;
    }
    gf_showError(fmt::format("{} cannot be read ({}): kept as {}, {}; for your settings, mend {} and put it in "
                             "its place while {} is not running",
                             path.string(), cause, bad.string(), then, bad.filename().string(), kProgramName));
    return true;
}

bool gf_loadSettingsDocument(pugi::xml_document& doc)
{
    std::lock_guard lock(lf_settingsFileMutex());
    return lf_loadCurrentSettings(doc) == SettingsFileState::Loaded;
}

namespace {

// What the last failed save of the file said, guarded by the file mutex;
// empty after a save that worked. While the folder stays read-only or the
// disk full, every setting saved would say the same again. Never destroyed,
// as the mutex.
std::string& lf_saidSaveFailure()
{
    static auto* said = new std::string;
    return *said;
}

} // namespace

namespace {
std::atomic<bool> g_leftAlone{false};

// Until operations start, the start's own saves change a document in memory
// instead of the file: a start that ends at an error leaves the file as the
// user has it. Guarded by the file mutex, never destroyed, as the mutex.
struct HeldSaves {
    std::unique_ptr<pugi::xml_document> doc;  // what the held saves would have written
    bool failed = false;                      // a start ended at an error: nothing is written at the end
};

HeldSaves& lf_heldSaves()
{
    static auto* held = new HeldSaves;
    return *held;
}

std::atomic<bool> g_holding{false};
thread_local int t_userChanges = 0;

// The user's own changes in the window are written at once: only the
// start's saves wait.
bool lf_holdsThisSave()
{
    return g_holding.load() && t_userChanges == 0;
}

void lf_setInDocument(pugi::xml_document& doc, const tzo::Parameter& parameter)
{
    if (pugi::xml_node node = gf_findParameterNode(doc, parameter.name()))
        lf_setValueAttribute(node, parameter.valueText());
    else
        gf_appendStringParameter(doc.child(kParametersRoot), parameter.name(), parameter.valueText());
}

} // namespace

UserSettingChange::UserSettingChange()
{
    ++t_userChanges;
}

UserSettingChange::~UserSettingChange()
{
    --t_userChanges;
}

SettingsFileState lf_loadCurrentSettings(pugi::xml_document& doc, std::string* cause)
{
    if (HeldSaves& held = lf_heldSaves(); held.doc && lf_holdsThisSave()) {
        doc.reset(*held.doc);
        return SettingsFileState::Loaded;
    }
    return lf_loadSettingsFile(doc, cause);
}

void gf_holdSettingsSaves()
{
    std::lock_guard lock(lf_settingsFileMutex());
    g_holding.store(true);
    lf_heldSaves().failed = false;
}

bool gf_settingsSavesHeld()
{
    return lf_holdsThisSave();
}

void gf_releaseSettingsSaves()
{
    std::lock_guard lock(lf_settingsFileMutex());
    if (!g_holding.exchange(false))
        return;
    HeldSaves& held = lf_heldSaves();
    held.failed = false;
    const std::unique_ptr<pugi::xml_document> doc = std::move(held.doc);
    if (!doc)
        return;
    // Whatever stands there now: a damaged file is set aside only now, the
    // user's own changes of the meantime are in the held document too.
    pugi::xml_document disk;
    std::string cause;
    const SettingsFileState state = lf_loadSettingsFile(disk, &cause);
    if (state == SettingsFileState::Unreachable)
        return;
    if (state == SettingsFileState::Damaged &&
        !lf_keepDamagedSettingsFile(cause, "the settings in use written anew", {})) {
        lf_saySettingsSaveFailure("it cannot be read and cannot be kept aside");
        return;
    }
    if (lf_saveSettingsFile(*doc))
        gf_logLine(fmt::format("\"{}\" saved", lf_settingsFilePath().string()));
}

void gf_dropHeldSettingsSaves()
{
    std::lock_guard lock(lf_settingsFileMutex());
    if (!g_holding.load())
        return;
    HeldSaves& held = lf_heldSaves();
    held.failed = true;
    if (held.doc) {
        held.doc.reset();
        gf_logLine(fmt::format("\"{}\" left as it was: the start ended at an error", lf_settingsFilePath().string()));
    }
}

void gf_endSettingsHold(bool closed)
{
    bool write = false;
    {
        std::lock_guard lock(lf_settingsFileMutex());
        write = closed && g_holding.load() && !lf_heldSaves().failed;
    }
    if (write) {
        gf_releaseSettingsSaves();
        return;
    }
    gf_dropHeldSettingsSaves();
    std::lock_guard lock(lf_settingsFileMutex());
    g_holding.store(false);
    lf_heldSaves().failed = false;
}

void gf_leaveSettingsFileAlone()
{
    g_leftAlone.store(true);
}

bool gf_settingsFileLeftAlone()
{
    return g_leftAlone.load();
}

bool lf_saveSettingsFile(const pugi::xml_document& doc)
{
    if (g_leftAlone.load() || g_unreachable.load())
        return false;
    if (lf_holdsThisSave()) {
        HeldSaves& held = lf_heldSaves();
        if (held.failed)
            return true;  // dropped at the end, as all the failed start held
        if (!held.doc)
            held.doc = std::make_unique<pugi::xml_document>();
        held.doc->reset(doc);
        return true;
    }
    const fs::path path = lf_settingsFilePath();
    std::error_code error;
    try {
        if (gf_writeFileAtomically(path, gf_xmlText(doc), error)) {
            lf_saidSaveFailure().clear();
            return true;
        }
    } catch (const std::exception&) {
        if (!error)
            error = std::make_error_code(std::errc::not_enough_memory);
    }
    lf_saySettingsSaveFailure(gf_saveFailureText(path, error));
    return false;
}

void lf_saySettingsSaveFailure(std::string_view cause)
{
    const fs::path path = lf_settingsFilePath();
    std::string said = fmt::format("{}\n{}", path.string(), cause);
    if (said == lf_saidSaveFailure())
        return;
    lf_saidSaveFailure() = std::move(said);
    gf_saySaveFailure("saving xml did not work? ", path, cause);
}

void lf_logSetting(const tzo::Parameter& parameter)
{
    gf_logLineString(fmt::format("{}={}", parameter.name(), parameter.valueText()));
}

bool lf_saveSetting(const tzo::Parameter& parameter)
{
    if (g_leftAlone.load())
        return false;
    std::lock_guard lock(lf_settingsFileMutex());
    // The value holds in memory for this run; the file keeps what it has.
    if (g_unreachable.load()) {
        lf_logSetting(parameter);
        return false;
    }
    // A user's change goes into what is held as well as into the file.
    if (HeldSaves& held = lf_heldSaves(); g_holding.load()) {
        if (held.doc)
            lf_setInDocument(*held.doc, parameter);
        if (lf_holdsThisSave() && (held.doc || held.failed)) {
            lf_logSetting(parameter);
            return true;
        }
    }
    pugi::xml_document doc;
    std::string cause;
    const SettingsFileState state = lf_loadCurrentSettings(doc, &cause);
    if (state == SettingsFileState::Unreachable) {
        lf_logSetting(parameter);
        return false;
    }
    if (state == SettingsFileState::Loaded) {
        lf_setInDocument(doc, parameter);
    } else {
        if (state == SettingsFileState::Damaged &&
            !lf_keepDamagedSettingsFile(cause, "the settings in use written anew", "the settings in use kept")) {
            lf_logSetting(parameter);
            lf_saySettingsSaveFailure("it cannot be read and cannot be kept aside");
            return false;
        }
        lf_buildFullDocument(doc, parameter);
    }
    lf_logSetting(parameter);
    return lf_saveSettingsFile(doc);
}

void gf_installStoredTextHook(StoredTextHook hook)
{
    g_storedTextHook.store(hook);
}

void gf_setParameterLists(const tzo::ParameterLists& lists)
{
    auto& registered = lf_registeredLists();
    std::lock_guard lock(registered.mutex);
    registered.lists = lists;
}

bool lf_isFolderParameter(std::string_view name)
{
    return name.find("lfolder") != std::string_view::npos || name.find("afolder") != std::string_view::npos;
}
