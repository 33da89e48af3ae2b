#pragma once
// Text files of any encoding the program meets (UTF-8 with or without mark,
// UTF-16 of either byte order; LF, CR LF, CR CR LF or CR line ends) read as
// UTF-8 lines, and the writing of text and XML files.

#include "platform/outside_file.hpp"

#include <pugixml.hpp>

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Codes of gf_detectEncoding.
inline constexpr int kEncodingNoMark = 0;     // plain 8-bit or UTF-8 text
inline constexpr int kEncodingUtf16Le = 1;    // mark FF FE
inline constexpr int kEncodingUtf16Be = 2;    // mark FE FF
inline constexpr int kEncodingUtf8Mark = 3;   // mark EF BB BF
inline constexpr int kEncodingUtf8 = 4;       // never detected; read like kEncodingNoMark
inline constexpr int kEncodingCannotOpen = 5;

// Far above any real text file the program reads (aircraft.cfg, the
// simulator's lists: kilobytes to a few megabytes); a larger file, like
// anything that is no regular file, is refused with one log line.
inline constexpr std::size_t kMaxTextFileBytes = 64 * 1024 * 1024;

// The code of the file's byte-order mark. A file that cannot be opened gives
// kEncodingCannotOpen after the log line "cannot open file {} for character
// encoding, err: {}" with the system error code.
int gf_detectEncoding(const std::filesystem::path& path);

// Appends the file's lines as UTF-8, without the mark and without line ends:
// CR and LF in any number end a line, and a CR alone does too, as Windows
// tools save files (gf_splitTextLines); a run of blanks, tabs, CRs and form
// feeds an editor left at a line's end is dropped (gf_trimLineEnd). A line
// whose value holds a control byte reads as empty, said once per file in the
// log and where the user reads; `refused` (when given) counts such lines.
// False when the file cannot be opened or not be read to its end: then no
// line is appended. An invalid UTF-16 code unit reads as U+FFFD and the
// reading goes on, said once per file (gf_invalidUnitsLine) where the user
// reads.
bool gf_readEncodedLines(int code, const std::filesystem::path& path, std::vector<std::string>& lines,
                         std::size_t* refused = nullptr);
// A line refused for reading: its index among the lines and the key it
// names before its '=' ("" when none).
struct RefusedLine {
    std::size_t index = 0;
    std::string key;
};
// The same, naming each refused line, for a reader whose lines must not
// pass a refused one for a missing one.
bool gf_readEncodedLines(int code, const std::filesystem::path& path, std::vector<std::string>& lines,
                         std::vector<RefusedLine>& refused);

// Detects the encoding and reads the lines; false when the file cannot be
// opened or reading fails (logged with the file's name).
bool gf_readExtTextFileToStringVector(const std::filesystem::path& path, std::vector<std::string>& lines,
                                      std::size_t* refused = nullptr);

// The same lines as the user wrote them, control bytes included, for a
// writer that writes the file back: it keeps every value, refused or not.
bool gf_readUserTextLines(const std::filesystem::path& path, std::vector<std::string>& lines);
// Whether the readers refuse such a line, as the user wrote it: a writer
// takes a refused line for no entry of anything, and keeps it as it is.
bool gf_isRefusedLine(std::string_view line);

// Replace the file (atomically) with the text, or the lines, each followed by a line end.
bool gf_writeStringToFile(std::string_view text, const std::filesystem::path& path);
bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path);
// The same; `error` says why not.
bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path,
                         std::error_code& error);

// Why a save of `path` failed, as the user can mend it ("No space left on
// device", "File too large", "a folder has its name"); never empty.
std::string gf_saveFailureText(const std::filesystem::path& path, const std::error_code& error);
// The one line that says a save failed, "{lead}\"{path}\" not saved: {cause}",
// in the log and, without a window, on standard error. A caller that says
// nothing else about the failure says this; none says "saved" without success.
void gf_saySaveFailure(std::string_view lead, const std::filesystem::path& path, const std::error_code& error);
// The same with the cause in words already.
void gf_saySaveFailure(std::string_view lead, const std::filesystem::path& path, std::string_view cause);

// Makes the folder and those above it when missing. One that cannot be made
// is said once, "{marker}folder {} cannot be made ({cause}): {skipped}", in
// the log and, without a window, on standard error; the cause names a file
// that stands in a folder's place. Never throws.
bool gf_makeFolderOrSay(const std::filesystem::path& folder, std::string_view skipped);

// Far above any real XML file the program reads (its catalogues, data bases
// and airport files: up to some tens of megabytes).
inline constexpr std::size_t kMaxXmlFileBytes = 256 * 1024 * 1024;

// Loads the file into `doc` as pugixml's load_file does, without waiting on a
// FIFO or reading what is no regular file or larger than kMaxXmlFileBytes:
// such a file is said once in the log and fails as an unreadable one
// (status_io_error; status_file_not_found when it is missing). An attribute or
// text holding a control byte is refused: said once for the file, and gone
// from the element, which carries a mark for it instead (gf_xmlRefused), so
// that its reader can tell a refused value from a missing one.
pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path,
                                      unsigned options = pugi::parse_default,
                                      pugi::xml_encoding encoding = pugi::encoding_auto);
// The same; on failure `cause` says why in words for a line about the file:
// the refusal ("it is not a regular file", "it is larger than ...") for a
// refused file, whose XML library's "Error reading from file/stream" would
// name no cause, else the library's description with its line
// (gf_xmlFailureText).
pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path, std::string& cause,
                                      unsigned options = pugi::parse_default,
                                      pugi::xml_encoding encoding = pugi::encoding_auto);

// Whether gf_loadXmlFile refused the element's attribute of that name, or
// its text for "" (the element's own text).
bool gf_xmlRefused(const pugi::xml_node& element, std::string_view attribute);
// The first of the element's attributes that gf_loadXmlFile refused; null
// when none was.
const char* gf_xmlFirstRefused(const pugi::xml_node& element, std::initializer_list<const char*> attributes);

// The same for a document that is written back (the settings file): values
// with a control byte stay in the document, so that no save loses what the
// user wrote; its reader refuses them (gf_holdsControlByte) and says so with
// gf_sayRefusalOnce. A file with a UTF-16 mark is read as UTF-16. The user's
// comments and the declaration stay in the document, to be written back
// where they were. `read` (when given) tells a file that could not be read
// whole (not ok, and not too large) from one read and refused.
pugi::xml_parse_result gf_loadXmlFileKeepingValues(pugi::xml_document& doc, const std::filesystem::path& path,
                                                   std::string& cause, platform::OutsideFileStatus* read = nullptr);

// Why a file that is there could not be opened or read, in the system's
// words and what tells the case apart ("Permission denied: it belongs to user
// 0 (root)"), and what the user does about it ("give it back to this user:
// chown alice /path"); the remedy is empty where none is known. Such a file
// is not damaged: nothing is known about what it holds.
struct OpenFailure {
    std::string cause;
    std::string remedy;
};
OpenFailure gf_openFailure(const std::filesystem::path& path, int error);
// The same for a read that did not get through (not a regular file, changing
// while read, or an error of the system).
OpenFailure gf_readFailure(const std::filesystem::path& path, const platform::OutsideFileStatus& status);
// Why the file at path cannot be opened for reading now: a regular file this
// process cannot open, or a folder in its place; nullopt when it opens or
// nothing is there.
std::optional<OpenFailure> gf_unopenable(const std::filesystem::path& path);
// Says once per file and cause, where the user reads, and as not saved until
// a save of it works (LastingLine::notSaved): "{path} cannot be read
// ({cause}): {then}; {remedy}". For a file the program reads and writes
// back: it is left as it is.
void gf_sayUnreadable(const std::filesystem::path& path, const OpenFailure& failure, std::string_view then);
// Says the line about values of the file refused for a control byte in the
// log and where the user reads (terminal without a window, the status band
// with one), once per file and line: a file read again says nothing new.
void gf_sayRefusalOnce(const std::filesystem::path& path, const std::string& line);

// Saves the document (UTF-8, tab indentation) atomically and logs
// "\"{}\" saved", or says "could not save to \"{}\": {cause}" as
// gf_saySaveFailure does. Never throws.
bool gf_saveXml(const pugi::xml_document& doc, const std::filesystem::path& path);

// The document as it is written by gf_saveXml.
std::string gf_xmlText(const pugi::xml_document& doc);
