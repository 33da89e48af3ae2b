/*
 * Reads the registry to tell which of major versions 4, 5 and 6 have a LocalMachine key, and where
 * one was set up. gf_tryOpenRegistryKey answers the platform's code without throwing, and it logs
 * or shows any refusal text. The open and read helpers turn a non-success code into
 * winreg::RegException. The detection functions catch that exception and answer false or an empty
 * string.
 */
#include "foundation/registry.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"

#include <string>

namespace reg = platform::registry;

namespace {

// Only 4, 5 and 6 have a key. Any other major answers null, which callers take as not installed.
const char* lf_p3dKey(int major)
{
    switch (major) {
    case 4:
        return "SOFTWARE\\Lockheed Martin\\Prepar3D v4";
    case 5:
        return "SOFTWARE\\Lockheed Martin\\Prepar3D v5";
    case 6:
        return "SOFTWARE\\Lockheed Martin\\Prepar3D v6";
    default:
        return nullptr;
    }
}

} // namespace

unsigned gf_tryOpenRegistryKey(reg::Root root, std::string_view subKey, reg::Key& key)
{
    std::string refusal;
    const unsigned rc = reg::openKey(root, subKey, key, &refusal);
    if (!refusal.empty())
        gf_logLineMarked(refusal);
    // A damaged value answers as a missing one: the user must learn which.
    if (const std::string refused = reg::takeValueRefusal(); !refused.empty())
        gf_showStatusToActOn(refused);
    return rc;
}

reg::Key gf_openRegistryKey(reg::Root root, std::string_view subKey)
{
    reg::Key key;
    if (unsigned rc = gf_tryOpenRegistryKey(root, subKey, key); rc != reg::kSuccess)
        throw winreg::RegException(rc, "RegOpenKeyExW failed.");
    return key;
}

std::string gf_readRegistryString(const reg::Key& key, std::string_view valueName)
{
    // Two steps as the registry asks for them: the size, then the value. Both
    // come from the same snapshot here, so only the first can fail.
    std::string value;
    if (unsigned rc = reg::getString(key, valueName, value); rc != reg::kSuccess)
        throw winreg::RegException(rc, "Cannot get size of string value: RegGetValueW failed.");
    return value;
}

bool gf_isP3dInstalled(int major)
{
    const char* path = lf_p3dKey(major);
    if (!path)
        return false;
    try {
        // The key is opened only to prove it exists, and it is dropped at once.
        gf_openRegistryKey(reg::Root::LocalMachine, path);
        return true;
    } catch (const winreg::RegException&) {
        return false;
    }
}

// An empty answer covers three cases: an unknown major (3 gives null), a missing key, and a key
// without a "SetupPath" value, whose failing read throws and is caught below.
std::string gf_p3dSetupPath(int major)
{
    const char* path = lf_p3dKey(major);
    if (!path)
        return {};
    try {
        const auto key = gf_openRegistryKey(reg::Root::LocalMachine, path);
        return gf_readRegistryString(key, "SetupPath");
    } catch (const winreg::RegException&) {
        return {};
    }
}

InstalledSimulators gf_detectInstalledSimulators()
{
    // Each version is probed on its own, so a failure for one leaves the others' answers intact.
    return InstalledSimulators{gf_isP3dInstalled(4), gf_isP3dInstalled(5), gf_isP3dInstalled(6)};
}
