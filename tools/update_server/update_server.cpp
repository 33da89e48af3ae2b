/*
 * Runs a Python-script HTTPS server as a child process for tests and drives it through files in a
 * work folder. The constructor makes certificates, writes rules.json, starts the script and waits
 * up to 20 seconds for it to write a port file. put and remove change files under root(), and
 * fail, failAtRate, refuseRanges and clearFailures rebuild rules.json from the member lists on
 * every call. requests, ranges and requestCount parse the server's requests.log, which
 * clearRequests empties, and the destructor stops the child with SIGTERM.
 */
#include "update_server/update_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace updateserver {

namespace {

// Forks and runs args through a PATH lookup, returning the child pid or throwing if fork fails;
// argv only borrows the strings in args.
pid_t lf_spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("could not start " + args[0]);
    if (pid == 0) {
        // The server ends with the test program, also when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the child has been reparented and would
        // never get SIGTERM, so it exits with 127 instead.
        if (getppid() != parent)
            _exit(127);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    return pid;
}

// Retries waitpid when a signal interrupts it, and returns -1 when the child ended by a signal
// rather than by exiting.
int lf_waitExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lf_readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives the mode text written into rules.json for each Failure.
const char* lf_mode(Failure failure)
{
    switch (failure) {
    case Failure::NotFound: return "404";
    case Failure::ServerError: return "500";
    case Failure::HtmlPage: return "html";
    case Failure::Cut: return "cut";
    case Failure::Stall: return "stall";
    case Failure::StallBody: return "stall_body";
    case Failure::Redirect: return "redirect";
    case Failure::Slow: return "slow";
    case Failure::Trickle: return "trickle";
    }
    return "";
}

} // namespace

void UpdateServer::makeCertificates(const fs::path& folder)
{
    const pid_t pid = lf_spawn({"python3", NORVANE_UPDATE_SERVER_SCRIPT, "--make-certs", folder.string()});
    // A failed exec in lf_spawn exits with 127, so a missing python3 also lands in this throw.
    if (lf_waitExit(pid) != 0)
        throw std::runtime_error("openssl could not make the test certificates");
}

UpdateServer::UpdateServer(const fs::path& workFolder) : m_work(workFolder)
{
    fs::create_directories(root());
    makeCertificates(m_work / "certs");
    writeRules();
    const fs::path portFile = m_work / "port";
    // Removing any old port file means that finding one below proves the new child wrote it.
    fs::remove(portFile);
    m_pid = lf_spawn({"python3", NORVANE_UPDATE_SERVER_SCRIPT, "--root", root().string(), "--certs",
                      (m_work / "certs").string(), "--rules", (m_work / "rules.json").string(), "--log",
                      (m_work / "requests.log").string(), "--port-file", portFile.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(portFile)) {
            m_port = std::stoi(lf_readAll(portFile));
            return;
        }
        int status = 0;
        // Polling with WNOHANG notices a script that exits early instead of waiting out the
        // deadline; that child is already reaped here.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the update server ended at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The destructor does not run when a constructor throws, so the child is killed and reaped
    // here.
    kill(m_pid, SIGKILL);
    lf_waitExit(m_pid);
    throw std::runtime_error("the update server did not start");
}

UpdateServer::~UpdateServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        lf_waitExit(m_pid);
    }
}

std::string UpdateServer::baseUrl() const
{
    return fmt::format("https://127.0.0.1:{}", m_port);
}

void UpdateServer::put(const std::string& urlPath, const std::string& content) const
{
    // relative_path drops the leading slash, so "/a/b.zip" lands at root()/a/b.zip instead of
    // replacing root().
    const fs::path target = root() / fs::path(urlPath).relative_path();
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void UpdateServer::remove(const std::string& urlPath) const
{
    fs::remove(root() / fs::path(urlPath).relative_path());
}

void UpdateServer::fail(const std::string& urlPath, Failure failure, const std::string& to)
{
    m_failures.push_back({urlPath, failure, to, 0});
    writeRules();
}

void UpdateServer::failAtRate(const std::string& urlPath, Failure failure, int bytesPerSecond)
{
    m_failures.push_back({urlPath, failure, {}, bytesPerSecond});
    writeRules();
}

void UpdateServer::clearFailures()
{
    m_failures.clear();
    // Range refusals are cleared along with the failures.
    m_noRanges.clear();
    writeRules();
}

void UpdateServer::refuseRanges(const std::string& urlPath)
{
    m_noRanges.push_back(urlPath);
    writeRules();
}

void UpdateServer::writeRules() const
{
    nlohmann::json rules = nlohmann::json::object();
    for (const Rule& rule : m_failures)
        rules[rule.path] = {{"mode", lf_mode(rule.failure)}, {"to", rule.to}, {"rate", rule.rate}};
    for (const std::string& path : m_noRanges)
        rules[path]["ranges"] = false;
    // Renamed into place: the server reads the file on every request.
    const fs::path temp = m_work / "rules.json.tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << rules.dump();
    }
    // rename replaces rules.json in one step, so the server sees either the old or the new rules.
    fs::rename(temp, m_work / "rules.json");
}

std::vector<std::string> UpdateServer::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(lf_readAll(m_work / "requests.log"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("GET ", 0) == 0)
            out.push_back(line.substr(4));
    return out;
}

std::vector<std::string> UpdateServer::ranges(const std::string& urlPath) const
{
    std::vector<std::string> out;
    std::istringstream in(lf_readAll(m_work / "requests.log"));
    // The trailing space keeps "/a.zip" from matching "RANGE /a.zip.sig ..."; "RANGE /a.zip
    // bytes=0-9" yields "bytes=0-9".
    const std::string lead = "RANGE " + urlPath + " ";
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(lead, 0) == 0)
            out.push_back(line.substr(lead.size()));
    return out;
}

int UpdateServer::requestCount(const std::string& urlPath) const
{
    int n = 0;
    for (const auto& r : requests())
        n += r == urlPath ? 1 : 0;
    return n;
}

void UpdateServer::clearRequests() const
{
    // The temporary stream truncates the log and closes at once.
    std::ofstream(m_work / "requests.log", std::ios::trunc);
}

} // namespace updateserver
