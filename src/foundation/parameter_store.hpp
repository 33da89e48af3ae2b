#pragma once
// The settings file "parameters.xml" as the setting classes, the reading at
// start and the pruning use it; nothing outside foundation includes this.

#include "foundation/parameters.hpp"

#include <pugixml.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// Start-up, window and exit threads all save settings; each load-change-save
// of the file runs under this one mutex so no save undoes another.
std::mutex& lf_settingsFileMutex();

std::filesystem::path lf_settingsFilePath();

enum class SettingsFileState { Loaded, Missing, Damaged, Unreachable };
// Loaded only when the file is XML with a <parameters> root, of a size and
// nesting that a settings file has; Damaged when it was read whole and is no
// such file, with `cause` (when given) saying why in the reader's words.
// Unreachable when it could not be read whole (no right to open it, no
// descriptor left, an input/output error, a folder in its place): nothing is
// known about what it holds, and from then on nothing is written to it in
// this run; said once, with its cause and remedy, as not saved
// (LastingLine::notSaved), and `cause` says it too.
SettingsFileState lf_loadSettingsFile(pugi::xml_document& doc, std::string* cause = nullptr);
// Whether it was found so in this run.
bool lf_settingsFileUnreachable();

// The file as the next save builds on it: while the start's saves are held,
// the document they changed.
SettingsFileState lf_loadCurrentSettings(pugi::xml_document& doc, std::string* cause = nullptr);

// Keeps a damaged settings file as "parameters.xml.bad" and says so, with
// the cause and `then` (what replaces it), in one error line: the user's
// settings are not in force, and only the error band and the terminal are
// sure to be read. False when that could not be done; the damaged file must
// then not be replaced. While the start's saves are held the file stays, and
// the line says `heldThen` and that it is set aside once a start gets through.
bool lf_keepDamagedSettingsFile(std::string_view cause, std::string_view then, std::string_view heldThen);

// Replaces the file atomically, under the file mutex; false, and said as
// below, when that failed. While the start's saves are held, only the held
// document.
bool lf_saveSettingsFile(const pugi::xml_document& doc);
// "saving xml did not work?" naming the file and the cause, in the log and on
// the terminal: the one line about a failed save of the file. Under the file
// mutex; said once for each cause until a save works again.
void lf_saySettingsSaveFailure(std::string_view cause);

// "{name}={value}" to the log.
void lf_logSetting(const tzo::Parameter& parameter);

// Writes one setting's current value into the file, under the file mutex;
// false (and said) when the file was not written.
bool lf_saveSetting(const tzo::Parameter& parameter);
