#include "refdata/update_check.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/settings.hpp"
#include "foundation/text_file.hpp"
#include "refdata/dbase.hpp"
#include "refdata/downloads.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pugixml.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

tzo::Version lf_serverVersion(std::string_view path)
{
    const CurlHandle handle = gf_makeCurlHandle();
    return gf_downloadVersion(handle.get(), gf_updateUrl(path));
}

// A version not fetched because the program exits, or because a transfer
// failed on this machine (said then), is no missing version file: nothing
// more is said of it.
bool lf_saidElsewhere()
{
    return gf_downloadEndedByExit() || !gf_updateLocalFailure().empty();
}

// A folder a download needs that cannot be made is a failure on this
// machine (said with its cause by gf_makeFolderOrSay): the start's error
// names it, and the server is not asked again in this start.
void lf_folderFailed(const fs::path& folder)
{
    if (UpdateServerWait* wait = UpdateServerWait::current())
        wait->failedHere(fmt::format("the folder {} cannot be made, as said above", folder.string()));
}

bool lf_isAigRegcodesFile(const fs::path& path)
{
    pugi::xml_document doc;
    const auto loaded = gf_loadXmlFile(doc, path);
    if (!loaded || !doc.child("AIG-regcodes")) {
        gf_logLineMarked(fmt::format("\"{}\" is no AIG-regcodes file: {}", path.string(),
                                     loaded ? "root element missing" : loaded.description()));
        return false;
    }
    return true;
}

// The common steps of both data-file updates after the version test.
void lf_downloadDataFile(const tzo::Version& server, std::string_view fileName, std::string_view serverPath,
                         const fs::path& installed, tzo::StringParameter& setting, const DownloadCheck& check)
{
    const std::string version = gf_versionToString(server);
    gf_showStatus(fmt::format("Downloading {} version {} ...", fileName, version), true);
    const CurlHandle handle = gf_makeCurlHandle();
    if (!gf_downloadToFile(handle.get(), gf_updateUrl(serverPath), installed, false, check)) {
        if (!gf_downloadEndedByExit())
            gf_logLine(fmt::format("downloading {} failed?", installed.string()));
        return;
    }
    setting.setAndSave(version);
}

struct ServerVersions {
    tzo::Version program, dbase, archive, aig;
    bool any() const
    {
        const tzo::Version none;
        return program != none || dbase != none || archive != none || aig != none;
    }
};

std::string lf_newerText(const ServerVersions& server)
{
    std::vector<std::string> names;
    if (gf_programVersion() < server.program)
        names.emplace_back(kProgramName);
    if (gf_parseVersion(DBASE_VERSION.value()) < server.dbase)
        names.emplace_back("dbase.xml");
    if (gf_parseVersion(ARCHIVE_VERSION.value()) < server.archive)
        names.emplace_back("archive");
    if (gf_parseVersion(AIG_VERSION.value()) < server.aig)
        names.emplace_back("AIG-regcodes.xml");
    if (names.empty())
        return {};
    return fmt::format("==> New version{} for: {}", names.size() >= 2 ? "s" : "", fmt::join(names, ", "));
}

ServerVersions lf_serverVersions()
{
    ServerVersions server;
    server.program = lf_getServerProgramVersion();
    server.dbase = lf_getServerDbaseVersion();
    server.archive = gf_getServerArchiveVersion();
    server.aig = lf_getServerAigVersion();
    return server;
}

} // namespace

std::mutex& gf_updateMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool gf_dbaseFileUsable()
{
    std::error_code ec;
    return fs::exists(g_dbasePath, ec) && gf_isUsableDbaseFile(g_dbasePath);
}

tzo::Version lf_getServerProgramVersion()
{
    return lf_serverVersion(kProgramVersionPath);
}

tzo::Version lf_getServerAigVersion()
{
    return lf_serverVersion(kAigVersionPath);
}

tzo::Version lf_getServerDbaseVersion()
{
    return lf_serverVersion(kDbaseVersionPath);
}

tzo::Version gf_getServerArchiveVersion()
{
    return lf_serverVersion(kArchiveVersionPath);
}

void gf_updateDbase(bool knownUnusable)
{
    // Without a usable data base the start ends at its error: fetching it is
    // no optional check, and a wait for the server that other checks used up
    // or ended leaves it untouched.
    const bool needed = knownUnusable || !gf_dbaseFileUsable();
    // The wait for the server ended earlier in this start, and was said then.
    if (gf_updateServerGaveUp() && !needed)
        return;
    std::lock_guard lock(gf_updateMutex());
    std::optional<NeededDownload> neededDownload;
    if (needed)
        neededDownload.emplace("dbase.xml", "the start");
    const tzo::Version server = lf_getServerDbaseVersion();
    if (server == tzo::Version{}) {
        if (!lf_saidElsewhere())
            gf_logLineMarked("No dbase version info found at the NRVX server?");
        return;
    }
    const tzo::Version local = gf_parseVersion(DBASE_VERSION.value());
    if (!(local < server) && !needed)
        return;
    if (!gf_makeFolderOrSay(g_dbasePath.parent_path(), "dbase.xml not downloaded")) {
        lf_folderFailed(g_dbasePath.parent_path());
        return;
    }
    lf_downloadDataFile(server, "dbase.xml", kDbaseServerPath, g_dbasePath, DBASE_VERSION, gf_isUsableDbaseFile);
}

void gf_updateAigRegcodes()
{
    if (gf_updateServerGaveUp())
        return;
    std::lock_guard lock(gf_updateMutex());
    const tzo::Version server = lf_getServerAigVersion();
    if (server == tzo::Version{}) {
        if (!lf_saidElsewhere())
            gf_logLineMarked("No AIG regcodes version info found at the NRVX server?");
        return;
    }
    const tzo::Version local = gf_parseVersion(AIG_VERSION.value());
    const fs::path folder = g_aigRegcodesPath.parent_path();
    // A damaged file counts as missing: the same version is fetched again.
    std::error_code ec;
    if (!(local < server) && fs::exists(folder, ec) && fs::exists(g_aigRegcodesPath, ec) &&
        lf_isAigRegcodesFile(g_aigRegcodesPath))
        return;
    if (!gf_makeFolderOrSay(folder, "AIG-regcodes.xml not downloaded")) {
        lf_folderFailed(folder);
        return;
    }
    lf_downloadDataFile(server, "AIG-regcodes.xml", kAigRegcodesServerPath, g_aigRegcodesPath, AIG_VERSION,
                        lf_isAigRegcodesFile);
}

UpdateCheckAnswer gf_runUpdateCheck()
{
    std::string failure;
    try {
        std::lock_guard lock(gf_updateMutex());
        const UpdateServerWait wait(gf_downloadTimeouts().startWait, "the check",
                                    "the other version files of this check are not asked for");
        const ServerVersions server = lf_serverVersions();
        // A check cut short by the wait could call "up to date" what it never asked about.
        if (server.any() && !wait.over())
            return UpdateCheckAnswer(lf_newerText(server));
        if (gf_downloadEndedByExit())
            return UpdateCheckAnswer(std::nullopt, "the program exits");
        // A failure on this machine is no answer of the server's.
        if (!wait.failureHere().empty())
            failure = wait.failureHere();
        else if (!wait.failure().empty())
            failure = fmt::format("the update server {} gave no usable answer ({})", gf_updateServerUrl(),
                                  wait.failure());
    }
    catch (const std::exception& e) {
        gf_logLine(e.what());
    }
    gf_logLineMarked(failure.empty() ? std::string("version check failed?") : "version check failed: " + failure);
    return UpdateCheckAnswer(std::nullopt, failure);
}
