/*
 * Reads aircraft.cfg lines without regular expressions: lf_matchKeyValue finds a key's value, and
 * the named matchers wrap it for each key the scan needs. lf_checkFltsimNumbers takes every header
 * that lf_matchFltsimHeader recognises and requires the numbers, once sorted, to run 0, 1, 2 and
 * so on. lf_fixAtcModel takes the first atc_model value and checks it against g_validModels,
 * falling back to tzo::codeFixes. Each rejected file or unknown code goes into a shared scan list
 * through lf_addScanMessage, which is handed the list together with its mutex.
 */
#include "liveries/cfg_grammar.hpp"

#include "foundation/log.hpp"
#include "liveries/code_fixes.hpp"
#include "liveries/scan_lists.hpp"
#include "refdata/dbase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace fs = std::filesystem;

namespace {

// The blanks of the grammar: what "\s" stands for in byte text.
bool lf_isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lf_lower(char c)
{
    // Only ASCII letters are lowered, independent of locale, so bytes above 127 compare unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t lf_skipBlanks(std::string_view line, std::size_t at)
{
    while (at < line.size() && lf_isBlank(line[at]))
        ++at;
    return at;
}

// Whether the line holds the lower-case word at `at`, in any letter case.
bool lf_hasWordAt(std::string_view line, std::size_t at, std::string_view word)
{
    // The caller passes an at no greater than line.size(), as lf_skipBlanks returns, so this
    // subtraction cannot wrap and avoids overflowing at + word.size().
    if (line.size() - at < word.size())
        return false;
    // Only the line's byte is lowered, so word must already be lower-case.
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lf_lower(line[at + i]) != word[i])
            return false;
    return true;
}

// Matching into a temporary keeps value untouched on a miss.
bool lf_matchInto(std::string_view line, std::string_view key, std::string& value)
{
    std::string found = lf_matchKeyValue(line, key);
    if (found.empty())
        return false;
    value = std::move(found);
    return true;
}

} // namespace

std::string lf_matchKeyValue(std::string_view line, std::string_view key)
{
    std::size_t at = lf_skipBlanks(line, 0);
    if (!lf_hasWordAt(line, at, key))
        return {};
    // A longer key sharing the prefix fails here: for "title_short=x" the byte after "title" is
    // '_', not '=', so it is no title line.
    at = lf_skipBlanks(line, at + key.size());
    if (at == line.size() || line[at] != '=')
        return {};
    const std::size_t first = lf_skipBlanks(line, at + 1);
    // A line such as "title =   " has only blanks after '=' and yields no value.
    if (first == line.size())
        return {};
    std::size_t end = line.size();
    // This stops before first, because line[first] is not blank.
    while (lf_isBlank(line[end - 1]))
        --end;
    // A value holds no line break: a CR or LF inside it is no key line at all.
    const std::string_view value = line.substr(first, end - first);
    // Trimming has already removed edge CRs and LFs, so only inner ones remain: "title=A\rB" gives
    // "A\rB" and is refused.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return {};
    return std::string(value);
}

bool lf_matchTitle(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "title", value);
}

bool lf_matchSim(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "sim", value);
}

bool lf_matchModel(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "model", value);
}

bool lf_matchTexture(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "texture", value);
}

bool lf_matchAtcId(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "atc_id", value);
}

bool lf_matchAtcParkingTypes(std::string_view line, std::string& value)
{
    return lf_matchInto(line, "atc_parking_types", value);
}

std::string lf_matchAtcModel(std::string_view line)
{
    return lf_matchKeyValue(line, "atc_model");
}

std::string lf_matchAtcParkingCodes(std::string_view line)
{
    return lf_matchKeyValue(line, "atc_parking_codes");
}

bool lf_hasAtcIdKey(std::string_view line)
{
    // This is a literal, case-sensitive search, so "atc_id =" with a blank before '=' is not
    // found.
    return line.find("atc_id=") != std::string_view::npos;
}

bool lf_hasAtcParkingTypesKey(std::string_view line)
{
    return line.find("atc_parking_types") != std::string_view::npos;
}

bool lf_hasAtcParkingCodesKey(std::string_view line)
{
    return line.find("atc_parking_codes") != std::string_view::npos;
}

std::string lf_matchFltsimHeader(std::string_view line)
{
    // Only "//" in the very first column is passed over here; leading blanks are not skipped
    // first.
    if (line.starts_with("//"))
        return {};

    std::size_t at = lf_skipBlanks(line, 0);
    if (lf_hasWordAt(line, at, "[fltsim.")) {
        // 8 is the length of "[fltsim.".
        at += 8;
        const std::size_t digits = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        // "[FLTSIM.012] " gives "012", while "[fltsim.3]x" falls through to the search below and
        // counts as unnumbered.
        if (at > digits && at < line.size() && line[at] == ']' && lf_skipBlanks(line, at + 1) == line.size())
            return std::string(line.substr(digits, at - digits));
    }
    // Something meant as a header, but not one we can number.
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos)
        return std::to_string(kFltsimNoNumber);
    return {};
}

bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const fs::path& path)
{
    std::vector<std::int32_t> numbers;
    for (const auto& line : lines) {
        const std::string digits = lf_matchFltsimHeader(line);
        if (digits.empty())
            continue;
        std::int32_t number = 0;
        // Leading zeros parse away ("012" becomes 12); a number too large for int32, such as
        // "99999999999", fails here and rejects the file.
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            gf_logLineMarked(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        numbers.push_back(number);
    }

    if (numbers.empty()) {
        lf_addScanMessage(tzo::noFltsimSectionFiles, tzo::noFltsimSectionFilesMutex, path.string());
        return true;
    }

    // Sorted, {0, 2, 1} passes; {0, 1, 3} stops at 3, where 2 was expected, and a duplicate such
    // as {0, 0, 1} stops at the second 0.
    std::sort(numbers.begin(), numbers.end());
    std::int32_t expected = 0;
    for (const auto number : numbers) {
        if (number == expected) {
            ++expected;
            continue;
        }
        const std::string message = number == kFltsimNoNumber
                                        ? std::string("a [fltsim.] section without a number")
                                        : fmt::format("non-consecutive [fltsim.x] numbers at .x={}", number);
        lf_addInvalidCfgFile(path.string() + " contains " + message);
        return false;
    }
    return true;
}

std::string lf_fixAtcModel(const fs::path& path, const std::vector<std::string>& lines, bool modelRefused)
{
    std::string model;
    // Only the first non-empty atc_model counts; later ones are ignored.
    for (const auto& line : lines) {
        model = lf_matchAtcModel(line);
        if (!model.empty())
            break;
    }
    if (model.empty()) {
        // modelRefused separates a line dropped at reading for a control byte from one never
        // written.
        lf_addInvalidCfgFile(modelRefused ? "Line atc_model= refused for a control byte in " + path.string()
                                          : "Line atc_model= is missing in [General] section of " + path.string());
        return {};
    }
    if (g_validModels.contains(model))
        return model;

    // lf_readModelFixes only enters fixes whose correct code is in g_validModels, so a fix found
    // here is itself valid.
    const auto fix = tzo::codeFixes.find(model);
    if (fix != tzo::codeFixes.end()) {
        lf_addCodeFixLine(fmt::format("Fix: {} found in {} changed into {}", model, path.string(), fix->second));
        return fix->second;
    }
    lf_addInvalidModel(model, path);
    return {};
}

void lf_addInvalidAirline(const std::string& code, const fs::path& path, std::string_view suffix)
{
    // The code is padded to 12 columns so that report lines align; the model report below uses 16.
    std::string line = fmt::format("{:12} in {} ", code, path.string());
    line += suffix;
    lf_addScanMessage(tzo::invalidAirlineCodes, tzo::invalidAirlineCodesMutex, std::move(line));
}

void lf_addInvalidModel(const std::string& code, const fs::path& path)
{
    lf_addScanMessage(tzo::invalidModelCodes, tzo::invalidModelCodesMutex,
                      fmt::format("{:16} in {}", code, path.string()));
}
