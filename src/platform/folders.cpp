/*
 * Finds the program's folders from environment variables, with home-folder fallbacks. It also
 * turns file and folder status into texts for messages: who owns an entry, its permission bits,
 * why it is not the user's own, or why a regular file cannot be opened. An entry that is not there
 * gives an empty text or 0.
 */
#include "platform/folders.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A variable set to an empty string counts as unset.
std::filesystem::path envPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value && *value)
        return std::filesystem::path(value);
    return {};
}

std::filesystem::path homeFolder()
{
    return envPath("HOME");
}

// "user 65534 (nobody)", or the number alone for a user without a name.
std::string lf_userText(uid_t uid)
{
    // When 4096 bytes are too small for the entry, the lookup fails and only the number is given.
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return "user " + std::to_string(uid) + " (" + found->pw_name + ")";
    return "user " + std::to_string(uid);
}

std::string lf_notOwnCause(const struct stat& status)
{
    // Another owner is named first. For the user's own entry, group or world write bits are the
    // cause, e.g. mode 0775 gives "others may write to it (mode 0775)". Empty means it is the
    // user's own.
    if (status.st_uid != ::geteuid())
        return "it belongs to " + lf_userText(status.st_uid);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("others may write to it (mode ") + mode + ")";
    }
    return {};
}

} // namespace

std::filesystem::path roamingAppDataFolder()
{
    // NORVANE_APPDATA comes before XDG_CONFIG_HOME, which comes before HOME/.config; empty when
    // none is set.
    if (auto p = envPath("NORVANE_APPDATA"); !p.empty())
        return p;
    if (auto p = envPath("XDG_CONFIG_HOME"); !p.empty())
        return p;
    if (auto home = homeFolder(); !home.empty())
        return home / ".config";
    return {};
}

std::filesystem::path publicDocumentsFolder()
{
    return envPath("NORVANE_PUBLIC_DOCUMENTS");
}

std::filesystem::path userDocumentsFolder()
{
    // XDG_DOCUMENTS_DIR comes first, then HOME/Documents; empty when neither is set.
    if (auto p = envPath("XDG_DOCUMENTS_DIR"); !p.empty())
        return p;
    if (auto home = homeFolder(); !home.empty())
        return home / "Documents";
    return {};
}

std::filesystem::path simulatorProgramDataFolder()
{
    return envPath("NORVANE_PROGRAMDATA");
}

std::string notOwnCause(int fd)
{
    struct stat status{};
    // The system's message for a failed fstat is returned as the cause.
    if (::fstat(fd, &status) != 0)
        return std::generic_category().message(errno);
    return lf_notOwnCause(status);
}

std::string notOwnFolderCause(const std::filesystem::path& path)
{
    // O_PATH needs no right to read the folder: another user's private one
    // is said as theirs, not as unreadable.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    // Nothing there (or a path no folder can be at): nothing to refuse, and
    // nothing to use either, as its user finds out.
    if (fd < 0)
        return {};
    struct stat status{};
    const int result = ::fstat(fd, &status);
    const int error = errno;
    ::close(fd);
    if (result != 0)
        return std::generic_category().message(error);
    // With O_PATH and O_NOFOLLOW a symbolic link is opened itself, so fstat sees the link and it
    // is refused.
    if (S_ISLNK(status.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(status.st_mode))
        return "it is not a folder";
    return lf_notOwnCause(status);
}

int regularFileOpenError(const std::filesystem::path& path)
{
    struct stat entry{};
    // Only an existing regular file is tried; anything else answers 0.
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return 0;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    // A file gone between lstat and open answers 0, as a missing one does.
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    ::close(fd);
    return 0;
}

std::string otherOwnerText(const std::filesystem::path& path)
{
    struct stat entry{};
    // Empty for the user's own entry or one that lstat cannot find.
    if (::lstat(path.c_str(), &entry) != 0 || entry.st_uid == ::geteuid())
        return {};
    return lf_userText(entry.st_uid);
}

std::string thisUserName()
{
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

std::string modeText(const std::filesystem::path& path)
{
    struct stat entry{};
    if (::lstat(path.c_str(), &entry) != 0)
        return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.st_mode & 07777));
    return mode;
}

std::filesystem::path runtimeFolder()
{
    if (auto p = envPath("XDG_RUNTIME_DIR"); !p.empty())
        return p;
    // /tmp when XDG_RUNTIME_DIR is unset or empty.
    return std::filesystem::path("/tmp");
}

} // namespace platform
