#include "refdata/program_update.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "refdata/downloads.hpp"
#include "refdata/update_check.hpp"

#include <fmt/format.h>

namespace fs = std::filesystem;

std::string gf_installerPackageName(const tzo::Version& version)
{
    return fmt::format("setup_{}_v{}.zip", kProgramName, gf_versionToString(version));
}

void gf_updateProgram(const fs::path&)
{
    const std::lock_guard lock(gf_updateMutex());
    const tzo::Version server = lf_getServerProgramVersion();
    if (server == tzo::Version{}) {
        // An exit ended the transfer: nothing more is said of it.
        if (!gf_downloadEndedByExit())
            gf_logLineMarked("Program Version file not found?");
        return;
    }
    if (!(gf_programVersion() < server))
        return;
    // The package holds a Windows installer, which this build cannot run:
    // the user is told where the new version is, and this one goes on. The
    // caller stores the day of the check, so this is said once a day.
    const std::string version = gf_versionToString(server);
    gf_showStatus(fmt::format("New version {} of {} available: get it from {} (this build has no installer for it "
                              "and goes on with {})",
                              version, kProgramName, gf_updateUrl("/downloads/release/" + gf_installerPackageName(server)),
                              gf_versionToString(gf_programVersion())),
                  true);
}
