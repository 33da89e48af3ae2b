/*
 * Stands in for registry keys with an ini file whose section names are full key paths such as
 * "HKEY_CURRENT_USER\Software\X". Each public call except getString takes storeMutex and goes
 * through lf_currentStore, which stats the path from storePath and reads the cached Store again
 * only when the path or the file's identity changed. The refusal lines for an unreadable file and
 * for refused values are each handed out once per reading, tracked by the Said flags. getString
 * works on a Key copied out of the store, so it takes no lock.
 */
#include "platform/registry.hpp"

#include "platform/folders.hpp"
#include "platform/ini_file.hpp"

#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace platform::registry {

namespace {

// The store as last read, and what it was then: read again only when the
// path names another file or the file changed, so that the many keys of one
// start cost one reading, and a refused file one line.
struct Store {
    std::filesystem::path path;
    // The stat of the file at its last reading, compared with a fresh one to decide whether to
    // read again.
    struct stat identity {};
    // False makes the next call read the file again, even when it seems unchanged.
    bool known = false;
    IniFile ini;
    // False when load failed; the store is still kept so its refusal is said once, not at every
    // key.
    bool readable = false;
    std::string refusal;
    // Set once the refusal was handed to a caller, so repeated openKey calls give it once per
    // reading.
    bool refusalSaid = false;
    std::string valueRefusal;
    bool valueRefusalSaid = false;
};

// Guards store; lf_currentStore must be called with it held.
std::mutex storeMutex;
Store store;

bool lf_sameFile(const struct stat& a, const struct stat& b)
{
    // Device, inode, type, size and modification time: a file edited or replaced since its reading
    // differs in one of these.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The store for `path`, read when it is not the one in hand. Under storeMutex.
Store* lf_currentStore(const std::filesystem::path& path)
{
    struct stat identity {};
    // A missing file or an empty path (no roaming folder) leaves nothing in hand, so a file made
    // later is read at the next call.
    if (path.empty() || ::stat(path.c_str(), &identity) != 0) {
        store.known = false;
        return nullptr;
    }
    if (store.known && store.path == path && lf_sameFile(store.identity, identity))
        return &store;
    store.path = path;
    store.identity = identity;
    store.known = true;
    store.readable = store.ini.load(path);
    store.refusal = outsideFileRefusal(path, store.ini.loadStatus());
    // Each new reading resets both Said flags, so a changed file's refusals are said again.
    store.refusalSaid = false;
    store.valueRefusal = store.ini.refusedLine(path);
    store.valueRefusalSaid = false;
    return &store;
}

} // namespace

std::filesystem::path storePath()
{
    if (const char* p = std::getenv("NORVANE_REGISTRY"); p && *p)
        return std::filesystem::path(p);
    const auto roaming = roamingAppDataFolder();
    if (roaming.empty())
        return {};
    return roaming / "registry.ini";
}

std::string storeRefusal()
{
    const std::lock_guard lock(storeMutex);
    const Store* current = lf_currentStore(storePath());
    return current ? current->refusal : std::string();
}

std::string takeValueRefusal()
{
    const std::lock_guard lock(storeMutex);
    Store* current = lf_currentStore(storePath());
    if (!current || current->valueRefusalSaid)
        return {};
    current->valueRefusalSaid = true;
    return current->valueRefusal;
}

void forgetStore()
{
    const std::lock_guard lock(storeMutex);
    store.known = false;
}

unsigned openKey(Root root, std::string_view subKey, Key& out, std::string* refusal)
{
    const std::lock_guard lock(storeMutex);
    Store* current = lf_currentStore(storePath());
    // The refusal goes out only to a caller that passes somewhere to put it; others leave it for
    // the next caller.
    if (current && refusal && !current->refusal.empty() && !current->refusalSaid) {
        *refusal = current->refusal;
        current->refusalSaid = true;
    }
    if (!current || !current->readable)
        return kErrorFileNotFound;
    // LocalMachine with subKey "Software\X" looks up section "HKEY_LOCAL_MACHINE\Software\X", case
    // aside.
    std::string full = root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    full.append(subKey);
    const IniFile::Section* section = current->ini.findSection(full);
    if (!section)
        return kErrorFileNotFound;
    out.path = full;
    out.values.clear();
    // The values are copied, so the Key stays usable after the store is read again.
    for (const auto& e : section->entries)
        out.values.emplace_back(e.key, e.value);
    return kSuccess;
}

unsigned getString(const Key& key, std::string_view valueName, std::string& out)
{
    // The first value whose name matches without regard to case is returned; out is left as it was
    // when none does.
    for (const auto& [name, value] : key.values) {
        if (equalsNoCase(name, valueName)) {
            out = value;
            return kSuccess;
        }
    }
    return kErrorFileNotFound;
}

} // namespace platform::registry
