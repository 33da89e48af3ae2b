#include "foundation/text_file.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/encoding.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/xml_failure.hpp"
#include "platform/file_sync.hpp"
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

// Line ends as Windows tools leave them: LF, CR LF and CR CR LF (a CR LF file
// that a tool turned into CR LF once more) are one line end each, and a CR
// not followed by CRs and a line feed ends a line by itself (old Mac
// editors). A last line without a line end counts, an empty piece after the
// last line end does not.
template <typename Char, typename Take>
void lf_splitLines(std::basic_string_view<Char> text, Take take)
{
    const auto isEnd = [](Char c) { return c == Char('\n') || c == Char('\r'); };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isEnd(text[end]))
            ++end;
        take(text.substr(start, end - start));
        if (end >= text.size())
            break;
        std::size_t after = end;
        while (after < text.size() && text[after] == Char('\r'))
            ++after;
        start = after < text.size() && text[after] == Char('\n') ? after + 1 : end + 1;
    }
}

void lf_splitByteLines(std::string_view bytes, std::vector<std::string>& lines)
{
    lf_splitLines(bytes, [&lines](std::string_view line) { lines.emplace_back(line); });
}

void lf_reportConversionFailure(const std::string& status, const fs::path& path)
{
    gf_showStatus(status);
    gf_logLineMarked(fmt::format("{} in {}", status, path.string()));
}

void lf_readUtf16Lines(std::string_view bytes, bool bigEndian, const fs::path& path,
                       std::vector<std::string>& lines)
{
    std::size_t pos = 0;
    const bool hasMark = bytes.size() >= 2 && ((bigEndian && bytes[0] == '\xFE' && bytes[1] == '\xFF') ||
                                               (!bigEndian && bytes[0] == '\xFF' && bytes[1] == '\xFE'));
    if (hasMark)
        pos = 2;
    // An odd last byte is no character; it is ignored.
    const std::size_t units = (bytes.size() - pos) / 2;
    std::u16string text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const auto b0 = static_cast<unsigned char>(bytes[pos + 2 * i]);
        const auto b1 = static_cast<unsigned char>(bytes[pos + 2 * i + 1]);
        text.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
    }
    try {
        lf_splitLines(std::u16string_view(text),
                      [&lines](std::u16string_view line) { lines.push_back(gf_utf16ToUtf8(std::u16string(line))); });
    } catch (const win32::Utf8ConversionException& e) {
        lf_reportConversionFailure(fmt::format("conversion from error from utf16 to utf8, code: {}", e.errorCode()),
                                   path);
    } catch (const std::exception& e) {
        lf_reportConversionFailure(std::string("conversion from error from utf16 to utf8: ") + e.what(), path);
    }
}

// CRs and form feeds that an editor left at a line's end, with the blanks and
// tabs among them, are no part of its value: a CR counts as a trailing
// blank, not as a control byte. Blanks and tabs alone stay, as the line has
// them (its readers trim what they take).
void lf_trimLineEnd(std::string& line)
{
    constexpr std::string_view kSpace = " \t\r\f\v";
    const std::size_t last = line.find_last_not_of(kSpace);
    const std::size_t runStart = last == std::string::npos ? 0 : last + 1;
    if (line.find_first_of("\r\f\v", runStart) != std::string::npos)
        line.erase(runStart);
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

// A value with a control byte (a NUL cuts a path short, an escape drives the
// terminal) is refused for reading: its line reads as empty, which every
// reader passes over, and the first is named with its key in one line for
// the file. The file keeps the line: a writer of the file reads it whole
// (gf_readUserTextLines).
std::size_t lf_refuseControlBytes(const fs::path& path, std::vector<std::string>& lines, std::size_t from)
{
    std::size_t refused = 0;
    std::string first;
    for (std::size_t i = from; i < lines.size(); ++i) {
        lf_trimLineEnd(lines[i]);
        if (!gf_holdsControlByte(lines[i]))
            continue;
        if (refused++ == 0) {
            const std::string_view line = gf_trim(lines[i]);
            const std::size_t eq = line.find('=');
            first = eq == std::string_view::npos || eq == 0
                        ? fmt::format("line {}", i - from + 1)
                        : gf_printableText(gf_trim(line.substr(0, std::min<std::size_t>(eq, 80))));
        }
        lines[i].clear();
    }
    if (refused > 0)
        lf_sayRefusalOnce(path, fmt::format("{}: {} refused: its value holds a control byte{}", path.string(), first,
                                            refused > 1 ? fmt::format(" (and {} more lines refused alike)", refused - 1)
                                                        : ""));
    return refused;
}

// The name a refusal line gives a value of `element`: its own name, and the
// element's "name" attribute where it has one (settings, catalogue entries).
std::string lf_xmlKey(std::string_view what, const pugi::xml_node& element)
{
    std::string key = fmt::format("{} of {}", what, gf_printableText(element.name()));
    if (const pugi::xml_attribute name = element.attribute("name"); name && !gf_holdsControlByte(name.value(), true))
        key += " " + gf_printableText(std::string_view(name.value()).substr(0, 80));
    return key;
}

// An attribute or text with a control byte other than a tab or line break is
// refused: removed, so that its reader takes it as missing, and the first is
// named in one line for the file. The walk keeps no stack of its own, since
// a hostile file may nest deeper than any stack.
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
                refuse(lf_xmlKey(gf_printableText(attribute.name()), node));
                node.remove_attribute(attribute);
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
            node.parent().remove_child(node);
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

// `refused` null: the user's lines as they are, control bytes and all.
bool lf_readLines(int code, const fs::path& path, std::vector<std::string>& lines, std::size_t* refused)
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

    const std::size_t from = lines.size();
    switch (code) {
    case kEncodingUtf16Le:
        lf_readUtf16Lines(bytes, false, path, lines);
        break;
    case kEncodingUtf16Be:
        lf_readUtf16Lines(bytes, true, path, lines);
        break;
    case kEncodingUtf8Mark: {
        std::string_view text = bytes;
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        lf_splitByteLines(text, lines);
        break;
    }
    default:
        lf_splitByteLines(bytes, lines);
        break;
    }
    if (refused)
        *refused = lf_refuseControlBytes(path, lines, from);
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

bool gf_readExtTextFileToStringVector(const fs::path& path, std::vector<std::string>& lines, std::size_t* refused)
{
    std::size_t none = 0;
    return lf_readFile(path, lines, refused ? refused : &none);
}

bool gf_readUserTextLines(const fs::path& path, std::vector<std::string>& lines)
{
    return lf_readFile(path, lines, nullptr);
}

pugi::xml_parse_result gf_loadXmlFile(pugi::xml_document& doc, const fs::path& path, unsigned options,
                                      pugi::xml_encoding encoding)
{
    std::string cause;
    return gf_loadXmlFile(doc, path, cause, options, encoding);
}

namespace {

pugi::xml_parse_result lf_loadXml(pugi::xml_document& doc, const fs::path& path, std::string& cause, unsigned options,
                                  pugi::xml_encoding encoding, bool refuse)
{
    doc.reset();
    cause.clear();
    std::string bytes;
    const platform::OutsideFileStatus status = platform::readOutsideFile(path, kMaxXmlFileBytes, bytes);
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
    gf_markControlReferences(bytes);
    // A UTF-16 mark says the file's encoding whatever the reader expected:
    // Notepad saves "Unicode" so.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        encoding = pugi::encoding_auto;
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

pugi::xml_parse_result gf_loadXmlFileKeepingValues(pugi::xml_document& doc, const fs::path& path, std::string& cause)
{
    return lf_loadXml(doc, path, cause, pugi::parse_default, pugi::encoding_auto, false);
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
