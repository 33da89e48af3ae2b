#include "platform/registry.hpp"

#include "platform/folders.hpp"
#include "platform/ini_file.hpp"
#include "platform/outside_file.hpp"

#include <cerrno>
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
    struct stat identity {};
    bool known = false;
    IniFile ini;
    bool readable = false;
    std::string refusal;
    bool refusalSaid = false;
    std::string valueRefusal;
    bool valueRefusalSaid = false;
};

std::mutex storeMutex;
Store store;

bool lf_sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// What to do about a refused store file, for its cause.
std::string lf_remedy(const OutsideFileStatus& status)
{
    switch (status.problem) {
    case OutsideFileProblem::tooLarge:
        return "shorten it below " + std::to_string(status.limit) + " bytes: it needs only the simulator's keys";
    case OutsideFileProblem::changing:
        return "let what writes it finish, then start again";
    case OutsideFileProblem::readFailed:
    case OutsideFileProblem::cannotOpen:
        if (status.error == EACCES || status.error == EPERM)
            return "make it readable for this user";
        if (status.error == ENXIO || status.error == ELOOP)
            return "put a regular file in its place";
        return "put a readable regular file in its place";
    case OutsideFileProblem::notRegularFile:
    case OutsideFileProblem::none:
        break;
    }
    return "put a regular file in its place";
}

// The store for `path`, read when it is not the one in hand. Under storeMutex.
Store* lf_currentStore(const std::filesystem::path& path)
{
    struct stat identity {};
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
    if (!store.refusal.empty())
        store.refusal += ": " + lf_remedy(store.ini.loadStatus());
    store.refusalSaid = false;
    store.valueRefusal = store.ini.refusedLine(path);
    store.valueRefusalSaid = false;
    return &store;
}

} // namespace

std::filesystem::path storePath()
{
    // A relative name is taken from the folder the program was started in,
    // and said in full, so that every line names the file looked for.
    if (const char* p = std::getenv("NORVANE_REGISTRY"); p && *p) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(p, ec);
        return ec ? std::filesystem::path(p) : full.lexically_normal();
    }
    const auto roaming = roamingAppDataFolder();
    if (roaming.empty())
        return {};
    return roaming / "registry.ini";
}

bool storeNamedByEnvironment()
{
    const char* p = std::getenv("NORVANE_REGISTRY");
    return p && *p;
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
    if (current && refusal && !current->refusal.empty() && !current->refusalSaid) {
        *refusal = current->refusal;
        current->refusalSaid = true;
    }
    if (!current || !current->readable)
        return kErrorFileNotFound;
    std::string full = root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    full.append(subKey);
    const IniFile::Section* section = current->ini.findSection(full);
    if (!section)
        return kErrorFileNotFound;
    out.path = full;
    out.values.clear();
    for (const auto& e : section->entries)
        out.values.emplace_back(e.key, e.value);
    return kSuccess;
}

unsigned getString(const Key& key, std::string_view valueName, std::string& out)
{
    for (const auto& [name, value] : key.values) {
        if (equalsNoCase(name, valueName)) {
            out = value;
            return kSuccess;
        }
    }
    return kErrorFileNotFound;
}

} // namespace platform::registry
