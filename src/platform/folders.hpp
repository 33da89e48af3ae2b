#pragma once
// Where the operating system keeps a user's folders. On Windows these are shell
// folders; here they follow the XDG conventions, and each can be moved by an
// environment variable so that tests run in a temporary folder.

#include <filesystem>
#include <string>

namespace platform {

// Roaming application data: $NORVANE_APPDATA, else $XDG_CONFIG_HOME, else
// ~/.config; empty when none of them is known.
std::filesystem::path roamingAppDataFolder();

// Public documents: $NORVANE_PUBLIC_DOCUMENTS; empty when not set (Linux has no
// folder shared by all users' documents).
std::filesystem::path publicDocumentsFolder();

// The user's documents: $XDG_DOCUMENTS_DIR, else ~/Documents; empty when no home is known.
std::filesystem::path userDocumentsFolder();

// The simulator's ProgramData folder, where it keeps its lists of installed
// content: $NORVANE_PROGRAMDATA; empty when not set, as on a machine without
// the simulator.
std::filesystem::path simulatorProgramDataFolder();

// What a log line says in place of a path below one of these folders when
// the folder is not known: the folder and what names it.
inline constexpr const char* kUnknownRoamingAppDataText =
    "the application-data folder is not known: set NORVANE_APPDATA";
inline constexpr const char* kUnknownProgramDataText =
    "the simulator's ProgramData folder is not known: set NORVANE_PROGRAMDATA";

// The runtime folder for sockets and locks: $XDG_RUNTIME_DIR, else /tmp.
// Below /tmp any user can make a name first: what is used there must be
// checked to be this user's own (notOwnCause).
std::filesystem::path runtimeFolder();

// Why what the open descriptor fd names is not this user's own: another
// user owns it, or others may write into it (another user could put a file
// or socket in it). Empty when it is the user's own. Checked on the
// descriptor, after the open, so that nothing is swapped in between.
std::string notOwnCause(int fd);

// The same for the folder at path, which is not followed when it is a link
// (a link is said as one, as is a file in the folder's place). Empty when
// it is the user's own, or when there is nothing at path (or it cannot be
// reached at all).
std::string notOwnFolderCause(const std::filesystem::path& path);

// Why this process cannot open the regular file at path for reading: the
// system's error number; 0 when it can, and when no regular file is there (a
// symbolic link is not followed: the program's writers replace a link, and
// write through none).
int regularFileOpenError(const std::filesystem::path& path);

// Who owns the entry at path, "user 65534 (nobody)", when it is not this
// process's user; empty when it is, or when that cannot be told.
std::string otherOwnerText(const std::filesystem::path& path);
// This process's user as `chown` takes it: the name, else the number.
std::string thisUserName();
// The permission bits of the entry at path, "0600"; empty when unknown.
std::string modeText(const std::filesystem::path& path);

} // namespace platform
