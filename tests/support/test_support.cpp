/*
 * Gives tests scratch folders, temporary environment variables, polling waits, whole-file reads
 * and writes, and deliberately awkward input files. TempDir and ScopedEnv are scope guards: each
 * constructor changes process-wide state (a folder and perhaps the current directory, or one
 * environment variable) and each destructor undoes it, so their lifetimes should nest in stack
 * order. The file helpers work in binary mode so CR and NUL bytes pass through unchanged, and
 * readLines and countLinesWith are built on readFile.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir(bool enter)
{
    std::random_device rd;
    // Up to 100 random suffixes are tried. create_directory answers false for a name that already
    // exists, so a clash moves on to the next number instead of sharing another test's folder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("norvane-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            break;
        }
    }
    if (m_path.empty())
        throw std::runtime_error("cannot create a temporary folder");
    if (enter) {
        // The old folder is saved before the change so the destructor can return to it.
        m_previous = fs::current_path();
        fs::current_path(m_path);
        m_entered = true;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The process leaves the folder before removing it. The error_code overloads keep the
    // destructor from throwing.
    if (m_entered)
        fs::current_path(m_previous, ec);
    fs::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name))
{
    // The value is copied before setenv, which may replace the storage getenv pointed to. m_hadOld
    // tells an unset variable apart from one set to empty, so the destructor can restore either
    // case.
    if (const char* old = std::getenv(m_name.c_str())) {
        m_old = old;
        m_hadOld = true;
    }
    ::setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadOld)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last check after the deadline counts a condition that came true during the final sleep. A
    // zero timeout skips the loop and gives just this one check.
    return predicate();
}

bool waitWhileProgressing(const std::function<bool()>& predicate, const std::function<std::uint64_t()>& progress,
                          std::chrono::milliseconds stall)
{
    std::uint64_t seen = progress();
    auto deadline = std::chrono::steady_clock::now() + stall;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Each change of progress restarts the stall window. With stall at 20 s and progress
        // moving every 15 s, the wait goes on; it ends 20 s after the last change.
        if (const std::uint64_t now = progress(); now != seen) {
            seen = now;
            deadline = std::chrono::steady_clock::now() + stall;
        }
    }
    return predicate();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened copies nothing, so the result is an empty string rather than an
    // error.
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> readLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    // getline strips only the LF. A CR LF file keeps a trailing CR on each line, and a final LF
    // adds no empty line: a LF LF b LF gives a, an empty line, b.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int countLinesWith(const fs::path& path, const std::string& text)
{
    int count = 0;
    for (const auto& line : readLines(path))
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void writeFile(const fs::path& path, const std::string& content)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // trunc drops any old content, and binary mode writes the bytes exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<SavedText> savedAsWindowsToolsSave(const std::string& lfText)
{
    // Swaps each LF for the given ending, so with CR LF the text a LF b becomes a CR LF b.
    const auto withEnds = [&](std::string_view end) {
        std::string out;
        for (const char c : lfText) {
            if (c == '\n')
                out += end;
            else
                out += c;
        }
        return out;
    };
    // The two bytes are the little-endian byte order mark. Each byte that follows gets a zero high
    // byte.
    std::string utf16 = "\xFF\xFE";
    // The text's UTF-8 as UTF-16 code units: ASCII is enough for the tables.
    for (const char c : withEnds("\r\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    return {{"LF", lfText},
            {"CR LF", withEnds("\r\n")},
            {"CR CR LF", withEnds("\r\r\n")},
            {"CR alone", withEnds("\r")},
            {"a tab before CR LF", withEnds("\t\r\n")},
            {"UTF-16 with mark, CR CR LF", utf16}};
}

const char* oddFileName(OddFile kind)
{
    switch (kind) {
    case OddFile::fifo:
        return "a FIFO";
    case OddFile::linkToZero:
        return "a link to /dev/zero";
    case OddFile::huge:
        return "a 4 GiB file";
    }
    return "";
}

void makeOddFile(const fs::path& path, OddFile kind)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // Whatever is at the path goes first, because mkfifo and create_symlink fail on an existing
    // entry.
    fs::remove_all(path);
    switch (kind) {
    case OddFile::fifo:
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path.string());
        break;
    case OddFile::linkToZero:
        fs::create_symlink("/dev/zero", path);
        break;
    case OddFile::huge:
        writeFile(path, "[section]\n");
        // 4ULL << 30 is 4 294 967 296 bytes. Past the small header written above, the file reads
        // as zeros.
        fs::resize_file(path, 4ULL << 30);
        break;
    }
}

} // namespace testsupport
