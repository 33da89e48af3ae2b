#include "foundation/text_file.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/xml_failure.hpp"
#include "platform/file_sync.hpp"
#include "platform/folders.hpp"
#include "platform/outside_file.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Opens for reading; on failure answers null and leaves the system's error
// code in `error`, and in `refusal` the line for a file that is there but
// refused (a FIFO, a device, a file far too large). A folder opens on Linux
// but cannot be read: refused here as Windows refuses it.
FilePtr lf_openForReading(const fs::path& path, int& error, std::string* refusal = nullptr)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = EISDIR;
        return nullptr;
    }
    platform::OutsideFileStatus status;
    FilePtr file(platform::openOutsideFileStream(path, kMaxTextFileBytes, status));
    if (!file) {
        error = status.error != 0 ? status.error : EINVAL;
        if (refusal && status.problem != platform::OutsideFileProblem::cannotOpen)
            *refusal = platform::outsideFileRefusal(path, status);
    }
    return file;
}

// A refusal is said where the user reads (the terminal, the window's band)
// once per file and line: the park airports file is read again at every
// check, and its line would crowd out every other one.
void lf_sayRefusalOnce(const fs::path& path, const std::string& line)
{
    static auto* mutex = new std::mutex;
    static auto* said = new std::set<std::string>;
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(path.string() + '\n' + line).second)
            return;
    }
    gf_showStatusToActOn(line);
}

// The one judgement of a line, for its readers and for a writer that holds
// the line as the user wrote it (its end trimmed here).
bool lf_isRefusedLine(std::string_view line)
{
    return gf_holdsControlByte(gf_trimLineEnd(line));
}

// A value with a control byte (a NUL cuts a path short, an escape drives the
// terminal) is refused for reading: its line reads as empty, which every
// reader passes over, and the first is named with its key in one line for
// the file; `which` (when given) names each, for a reader that must not take
// one for a missing line. The file keeps the line: a writer of the file
// reads it whole (gf_readUserTextLines) and leaves it (gf_isRefusedLine).
std::size_t lf_refuseControlBytes(const fs::path& path, std::vector<std::string>& lines, std::size_t from,
                                  std::vector<RefusedLine>* which)
{
    std::size_t refused = 0;
    std::string first;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (!lf_isRefusedLine(lines[i]))
            continue;
        const std::string_view line = gf_trim(lines[i]);
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string_view::npos || eq == 0
                                    ? std::string()
                                    : gf_printableText(gf_trim(line.substr(0, std::min<std::size_t>(eq, 80))));
        if (refused++ == 0)
            first = key.empty() ? fmt::format("line {}", i - from + 1) : key;
        if (which)
            which->push_back(RefusedLine{i, key});
        lines[i].clear();
    }
    if (refused > 0)
        lf_sayRefusalOnce(path, fmt::format("{}: {} refused: its value holds a control byte{}", path.string(), first,
                                            refused > 1 ? fmt::format(" (and {} more lines refused alike)", refused - 1)
                                                        : ""));
    return refused;
}

// The name a refusal line gives a value of `element`: its own name, and the
// element's "name" attribute where it has one (settings, catalogue entries),
// else its "title" (a livery of a registration file).
std::string lf_xmlKey(std::string_view what, const pugi::xml_node& element)
{
    std::string key = fmt::format("{} of {}", what, gf_printableText(element.name()));
    for (const char* naming : {"name", "title"}) {
        const pugi::xml_attribute name = element.attribute(naming);
        if (!name || gf_holdsControlByte(name.value(), true))
            continue;
        const std::string text = gf_printableText(std::string_view(name.value()).substr(0, 80));
        key += std::string_view(naming) == "name" ? " " + text : " \"" + text + "\"";
        break;
    }
    return key;
}

// The attribute that stands for a refused one: no name the XML reader takes
// from a file holds a '#', and its value is empty.
std::string lf_refusedMarkName(std::string_view attribute)
{
    return std::string("#refused:") + std::string(attribute);
}

// An attribute or text with a control byte other than a tab or line break is
// refused: replaced by its mark (gf_xmlRefused), so that no reader takes its
// value, nor takes it for missing, and the first is named in one line for
// the file. The walk keeps no stack of its own, since a hostile file may
// nest deeper than any stack.
void lf_refuseXmlControlBytes(pugi::xml_document& doc, const fs::path& path)
{
    std::size_t refused = 0;
    std::string first;
    const auto refuse = [&](const std::string& key) {
        if (refused++ == 0)
            first = key;
    };
    pugi::xml_node node = doc.first_child();
    while (node) {
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;) {
            const pugi::xml_attribute next = attribute.next_attribute();
            if (gf_holdsControlByte(attribute.value(), true)) {
                // Named while the element still has all its attributes: the
                // line names a livery by its title.
                refuse(lf_xmlKey(gf_printableText(attribute.name()), node));
                attribute.set_name(lf_refusedMarkName(attribute.name()).c_str());
                attribute.set_value("");
            }
            attribute = next;
        }
        pugi::xml_node next = node.first_child();
        if (!next) {
            for (pugi::xml_node up = node; up && !next; up = up.parent())
                next = up.next_sibling();
        }
        const bool text = node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
        if (text && gf_holdsControlByte(node.value(), true)) {
            refuse(lf_xmlKey("text", node.parent()));
            pugi::xml_node element = node.parent();
            if (!element.attribute(lf_refusedMarkName("").c_str()))
                element.append_attribute(lf_refusedMarkName("").c_str());
            element.remove_child(node);
        }
        node = next;
    }
    if (refused > 0)
        lf_sayRefusalOnce(path, fmt::format("\"{}\": {} refused: it holds a control byte{}", path.string(), first,
                                            refused > 1 ? fmt::format(" (and {} more refused alike)", refused - 1) : ""));
}

} // namespace

int gf_detectEncoding(const fs::path& path)
{
    int error = 0;
    std::string refusal;
    FilePtr file = lf_openForReading(path, error, &refusal);
    if (!file) {
        gf_logLine(refusal.empty()
                       ? fmt::format("cannot open file {} for character encoding, err: {}", path.string(), error)
                       : refusal);
        return kEncodingCannotOpen;
    }
    unsigned char mark[3] = {0, 0, 0};
    const std::size_t got = std::fread(mark, 1, sizeof mark, file.get());
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
        return kEncodingUtf16Le;
    if (got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF)
        return kEncodingUtf16Be;
    // All three bytes of the mark: EF BB alone may begin ordinary text.
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return kEncodingUtf8Mark;
    return kEncodingNoMark;
}

namespace {

// The text of the file's bytes for the code its mark gave. A file that
// changed since (its mark gone) is read as it is now.
DecodedText lf_decode(int code, std::string_view bytes)
{
    switch (code) {
    case kEncodingUtf16Le:
    case kEncodingUtf16Be: {
        const bool bigEndian = code == kEncodingUtf16Be;
        if (bytes.starts_with(bigEndian ? "\xFE\xFF" : "\xFF\xFE"))
            bytes.remove_prefix(2);
        return gf_decodeUtf16(bytes, bigEndian);
    }
    case kEncodingUtf8Mark:
        if (bytes.starts_with("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        return DecodedText{std::string(bytes)};
    default:
        return DecodedText{std::string(bytes)};
    }
}

// `refused` null: the user's lines as they are, control bytes and all. The
// lines are appended only when the file was read to its end: a part of a
// file is never taken for the whole, least of all by a writer of it.
bool lf_readLines(int code, const fs::path& path, std::vector<std::string>& lines, std::size_t* refused,
                  std::vector<RefusedLine>* which = nullptr)
{
    if (refused)
        *refused = 0;
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return false;
    std::string bytes;
    const platform::OutsideFileStatus status = platform::readOutsideFile(path, kMaxTextFileBytes, bytes);
    if (!status.ok()) {
        // One that cannot be opened at all was said when its encoding was sought.
        if (status.problem != platform::OutsideFileProblem::cannotOpen)
            gf_logLine(platform::outsideFileRefusal(path, status));
        return false;
    }

    const DecodedText decoded = lf_decode(code, bytes);
    bytes = std::string();
    std::vector<std::string> read;
    for (const std::string_view line : gf_splitTextLines(decoded.text))
        read.emplace_back(gf_trimLineEnd(line));
    if (const std::string line = gf_invalidUnitsLine(path.string(), decoded); !line.empty())
        lf_sayRefusalOnce(path, line);
    if (refused) {
        const std::size_t first = which ? which->size() : 0;
        *refused = lf_refuseControlBytes(path, read, 0, which);
        // Positions in the lines handed over, after those already there.
        if (which)
            for (auto it = which->begin() + static_cast<std::ptrdiff_t>(first); it != which->end(); ++it)
                it->index += lines.size();
    }
    lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

bool lf_readFile(const fs::path& path, std::vector<std::string>& lines, std::size_t* refused)
{
    try {
        const int code = gf_detectEncoding(path);
        if (code == kEncodingCannotOpen)
            return false;
        return lf_readLines(code, path, lines, refused);
    } catch (const std::exception& e) {
        gf_logLine(fmt::format("{} not read: {}", path.string(), e.what()));
        return false;
    }
}

} // namespace

bool gf_readEncodedLines(int code, const fs::path& path, std::vector<std::string>& lines, std::size_t* refused)
{
    std::size_t none = 0;
    return lf_readLines(code, path, lines, refused ? refused : &none);
}

bool gf_readEncodedLines(int code, const fs::path& path, std::vector<std::string>& lines,
                         std::vector<RefusedLine>& refused)
{
    std::size_t count = 0;
    return lf_readLines(code, path, lines, &count, &refused);
}

bool gf_readExtTextFileToStringVector(const fs::path& path, std::vector<std::string>& lines, std::size_t* refused)
{
    std::size_t none = 0;
    return lf_readFile(path, lines, refused ? refused : &none);
}

bool gf_readUserTextLines(const fs::path& path, std::vector<std::string>& lines)
{
    return lf_readFile(path, lines, nullptr);
}

bool gf_isRefusedLine(std::string_view line)
{
    return lf_isRefusedLine(line);
}

pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& doc, const fs::path& path, unsigned options,
                                      pugi::xml_encoding encoding)
{
    std::string cause;
    return gf_loadXmlFile(doc, path, cause, options, encoding);
}

namespace {

pugi::xml_parse_result lf_loadXml(pugi::xml_document& doc, const fs::path& path, std::string& cause, unsigned options,
                                  pugi::xml_encoding encoding, bool refuse, platform::OutsideFileStatus* read = nullptr)
{
    doc.reset();
    cause.clear();
    std::string bytes;
    const platform::OutsideFileStatus status = platform::readOutsideFile(path, kMaxXmlFileBytes, bytes);
    if (read)
        *read = status;
    if (!status.ok()) {
        pugi::xml_parse_result failed;
        failed.status = status.missing() ? pugi::status_file_not_found : pugi::status_io_error;
        if (const std::string refusal = platform::outsideFileRefusal(path, status); !refusal.empty()) {
            gf_logLine(refusal);
            cause = platform::outsideFileCause(status);
        } else {
            cause = failed.description();
        }
        return failed;
    }
    // A UTF-16 mark says the file's encoding whatever the reader expected:
    // Notepad saves "Unicode" so. It is decoded here, as every text file is,
    // so that a damaged character costs that character alone (the XML
    // library's own decoder would drop it unseen), and the XML is read as
    // the UTF-8 it has become. UTF-16 without a mark, which the library
    // knows by its "<?" in two-byte units, likewise.
    const bool littleWithoutMark = bytes.starts_with(std::string_view("<\0?\0", 4));
    const bool bigWithoutMark = bytes.starts_with(std::string_view("\0<\0?", 4));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || littleWithoutMark || bigWithoutMark) {
        DecodedText decoded = littleWithoutMark || bigWithoutMark ? gf_decodeUtf16(bytes, bigWithoutMark)
                                                                  : gf_decodeTextBytes(bytes);
        if (const std::string line = gf_invalidUnitsLine(path.string(), decoded); !line.empty())
            lf_sayRefusalOnce(path, line);
        bytes = std::move(decoded.text);
        encoding = pugi::encoding_utf8;
    }
    gf_markControlReferences(bytes);
    const pugi::xml_parse_result loaded = doc.load_buffer(bytes.data(), bytes.size(), options, encoding);
    if (!loaded)
        cause = gf_xmlFailureText(loaded, bytes);
    else if (refuse)
        lf_refuseXmlControlBytes(doc, path);
    return loaded;
}

} // namespace

pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& doc, const fs::path& path, std::string& cause,
                                      unsigned options, pugi::xml_encoding encoding)
{
    return lf_loadXml(doc, path, cause, options, encoding, true);
}

bool gf_xmlRefused(const pugi::xml_node& element, std::string_view attribute)
{
    return static_cast<bool>(element.attribute(lf_refusedMarkName(attribute).c_str()));
}

const char* gf_xmlFirstRefused(const pugi::xml_node& element, std::initializer_list<const char*> attributes)
{
    for (const char* attribute : attributes)
        if (gf_xmlRefused(element, attribute))
            return attribute;
    return nullptr;
}

pugi::xml_parse_result gf_loadXmlFileKeepingValues(pugi::xml_document& doc, const fs::path& path, std::string& cause,
                                                   platform::OutsideFileStatus* read)
{
    return lf_loadXml(doc, path, cause, pugi::parse_default | pugi::parse_comments | pugi::parse_declaration,
                      pugi::encoding_auto, false, read);
}

OpenFailure gf_openFailure(const fs::path& path, int error)
{
    const std::string words = std::generic_category().message(error);
    switch (error) {
    case EACCES:
    case EPERM: {
        // Left by a start under sudo or a copy made as root: the file is
        // whole, only its owner can give it back.
        if (const std::string owner = platform::otherOwnerText(path); !owner.empty())
            return {fmt::format("{}: it belongs to {}", words, owner),
                    fmt::format("give it back to this user: chown {} {}", platform::thisUserName(), path.string())};
        if (const std::string mode = platform::modeText(path); !mode.empty())
            return {fmt::format("{}: this user may not read it (mode {})", words, mode),
                    fmt::format("make it readable for this user: chmod u+rw {}", path.string())};
        return {words, fmt::format("make its folder {} readable for this user", path.parent_path().string())};
    }
    case EMFILE:
    case ENFILE:
        return {words, "allow more open files (ulimit -n)"};
    case EIO:
        return {words, "check the disk it is on"};
    case EISDIR:
        return {"a folder has its name", "move the folder away"};
    default:
        return {words, {}};
    }
}

std::optional<OpenFailure> gf_unopenable(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return gf_openFailure(path, EISDIR);
    if (const int error = platform::regularFileOpenError(path); error != 0)
        return gf_openFailure(path, error);
    return std::nullopt;
}

void gf_sayUnreadable(const fs::path& path, const OpenFailure& failure, std::string_view then)
{
    const std::string line = fmt::format("{} cannot be read ({}): {}{}{}", path.string(), failure.cause, then,
                                         failure.remedy.empty() ? "" : "; ", failure.remedy);
    // Read again at every check (the park airports file): said once.
    static auto* mutex = new std::mutex;
    static auto* said = new std::set<std::string>;
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(path.string() + '\n' + line).second)
            return;
    }
    gf_sayLasting(LastingLine::notSaved, path.string(), line);
}

OpenFailure gf_readFailure(const fs::path& path, const platform::OutsideFileStatus& status)
{
    switch (status.problem) {
    case platform::OutsideFileProblem::notRegularFile: {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            return gf_openFailure(path, EISDIR);
        return {"it is not a regular file", "move it away"};
    }
    case platform::OutsideFileProblem::changing:
        return {"it changed while it was read, twice", "let what writes it finish"};
    default:
        return gf_openFailure(path, status.error);
    }
}

void gf_sayRefusalOnce(const fs::path& path, const std::string& line)
{
    lf_sayRefusalOnce(path, line);
}

bool gf_writeStringToFile(std::string_view text, const fs::path& path)
{
    std::string content(text);
    content += '\n';
    return gf_writeFileAtomically(path, content);
}

bool gf_writeLinesToFile(const std::vector<std::string>& lines, const fs::path& path)
{
    std::error_code error;
    return gf_writeLinesToFile(lines, path, error);
}

bool gf_writeLinesToFile(const std::vector<std::string>& lines, const fs::path& path, std::error_code& error)
{
    std::string content;
    for (const auto& line : lines) {
        content += line;
        content += '\n';
    }
    return gf_writeFileAtomically(path, content, error);
}

std::string gf_saveFailureText(const fs::path& path, const std::error_code& error)
{
    // A folder in the file's place says "Is a directory" at the rename, which
    // hides that the name is taken by a folder.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return "a folder has its name";
    if (!error)
        return "the content could not be made";
    // A file this user cannot open is never replaced (gf_putTemporaryFileInPlace):
    // the file, not its folder, is what to mend.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        if (const int denied = platform::regularFileOpenError(path); denied != 0 && denied == error.value()) {
            const OpenFailure failure = gf_openFailure(path, denied);
            return failure.remedy.empty() ? failure.cause : failure.cause + ": " + failure.remedy;
        }
    }
    // The system's words, then the remedy for that cause: a folder the user
    // cannot write needs its owner, not a deleted file.
    const std::string cause = error.message();
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (const fs::path full = fs::absolute(folder, ec); !ec)
        folder = full.lexically_normal();
    switch (error.value()) {
    case ENOENT: {
        if (fs::exists(folder, ec))
            return cause;
        // A folder that is missing because it cannot be made (a data folder
        // below a folder of another user) has that as its cause.
        fs::path above = folder.parent_path();
        while (above != above.parent_path() && !fs::exists(above, ec))
            above = above.parent_path();
        if (const int denied = platform::folderWriteError(above);
            denied == EACCES || denied == EPERM || denied == EROFS)
            return fmt::format("{}: its folder {} does not exist and cannot be made in {}: make that folder "
                               "writable for this user",
                               std::generic_category().message(denied), folder.string(), above.string());
        return fmt::format("{}: its folder {} does not exist", cause, folder.string());
    }
    case EACCES:
    case EPERM:
    case EROFS:
        return fmt::format("{}: the folder {} is read-only for this user: make it writable for this user", cause,
                           folder.string());
    case ENOSPC:
    case EDQUOT:
        return fmt::format("{}: free room on the disk of {}", cause, folder.string());
    case EFBIG:
        return fmt::format("{}: it is larger than this user's file-size limit: raise the limit (ulimit -f)", cause);
    case EMFILE:
    case ENFILE:
        return fmt::format("{}: allow more open files (ulimit -n)", cause);
    default:
        return cause;
    }
}

bool gf_makeFolderOrSay(const fs::path& folder, std::string_view skipped)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) {
        gf_endLasting(LastingLine::notSaved, folder.string());
        return true;
    }
    // "Not a directory" or "File exists" hide which name is taken by a file.
    std::string cause = error.message();
    std::error_code ec;
    for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
        if (fs::exists(part, ec) && !fs::is_directory(part, ec)) {
            cause = part.string() + " is a file, not a folder";
            break;
        }
        if (part == part.parent_path())
            break;
    }
    // What belongs there is not kept until the folder can be made.
    gf_sayLasting(LastingLine::notSaved, folder.string(),
                  fmt::format("{}folder {} cannot be made ({}): {}", g_logMarker, folder.string(), cause, skipped));
    return false;
}

void gf_saySaveFailure(std::string_view lead, const fs::path& path, const std::error_code& error)
{
    gf_saySaveFailure(lead, path, gf_saveFailureText(path, error));
}

void gf_saySaveFailure(std::string_view lead, const fs::path& path, std::string_view cause)
{
    // Said while it lasts: the next save of the file that works ends it.
    gf_sayLasting(LastingLine::notSaved, path.string(), fmt::format("{}\"{}\" not saved: {}", lead, path.string(), cause));
}

std::string gf_xmlText(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return std::move(out).str();
}

bool gf_saveXml(const pugi::xml_document& doc, const fs::path& path)
{
    bool saved = false;
    std::error_code error;
    try {
        saved = gf_writeFileAtomically(path, gf_xmlText(doc), error);
    } catch (const std::exception&) {
        saved = false;
    }
    if (saved)
        gf_logLine(fmt::format("\"{}\" saved", path.string()));
    else
        gf_sayLasting(LastingLine::notSaved, path.string(),
                      fmt::format("could not save to \"{}\": {}", path.string(), gf_saveFailureText(path, error)));
    return saved;
}
