/*
 * Reads the SimConnect client settings and turns them into an ordered list of connection attempts,
 * plus a text that explains a failed search. The ports the simulator registered come from the
 * current user's registry key. gf_loadSimConnectConfig resets the config, then applies the chosen
 * section of each SimConnect.cfg in gf_simConnectCfgFiles order, so a later file overrides
 * address, port and protocol, while MaxReceiveSize only grows and DisableNagle only turns on.
 * gf_simConnectTransportPlan maps the result to pipe and TCP tries, and gf_simConnectSearchText
 * repeats the same load and plan, rereading the files only to say which of them supplied values.
 */
#include "simconnect/config.hpp"

#include "foundation/log.hpp"
#include "foundation/log_throttle.hpp"
#include "foundation/registry.hpp"
#include "foundation/text_file.hpp"
#include "platform/folders.hpp"
#include "platform/outside_file.hpp"
#include "platform/pipe.hpp"
#include "platform/registry.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <fmt/format.h>

namespace tzo {

namespace {

// The profile functions read into 1024-byte buffers: longer values arrive cut.
constexpr std::size_t kMaxValueLength = 1023;

// Keeps at most the first 1023 bytes, as the profile functions would deliver them: a 2000-byte
// value comes back as its first 1023 bytes.
std::string lf_cut(const std::string& value)
{
    return value.size() > kMaxValueLength ? value.substr(0, kMaxValueLength) : value;
}

// Accepts only a whole, non-empty base-10 text that fits in 32 bits: "12" gives 12, while "",
// "-1", "12x" and "4294967296" fail. Callers ignore out after false, because for "12x" it already
// holds 12.
bool lf_parseDecimal(std::string_view text, std::uint32_t& out)
{
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// Builds \\server\pipe\name and writes "." for the local machine when server is empty: server ""
// and name "500" give \\.\pipe\500.
std::string lf_pipeName(const std::string& server, const std::string& name)
{
    return fmt::format("\\\\{}\\pipe\\{}", server.empty() ? "." : server, name);
}

// The keys gf_applySimConnectSection reads; lf_sectionGivesValues uses them to decide whether a
// file counts as a source of settings.
constexpr std::string_view kSectionKeys[] = {"Address", "Port", "Protocol", "MaxReceiveSize", "DisableNagle"};

// Whether the file's section holds a key the client reads.
bool lf_sectionGivesValues(const platform::IniFile& file, std::string_view section)
{
    // A section heading with none of these keys under it counts as giving nothing.
    if (!file.findSection(section))
        return false;
    for (std::string_view key : kSectionKeys)
        if (file.value(section, key))
            return true;
    return false;
}

// Joins with "; ": {"a", "b"} gives "a; b", and an empty list gives "".
std::string lf_joined(const std::vector<std::string>& notes)
{
    std::string joined;
    for (const std::string& note : notes)
        joined += (joined.empty() ? "" : "; ") + note;
    return joined;
}

} // namespace

SimConnectRegisteredPorts gf_simConnectRegisteredPorts()
{
    SimConnectRegisteredPorts ports;
    platform::registry::Key key;
    // Both ports stay empty when the key cannot be opened, and the plan then adds no local TCP
    // tries.
    if (gf_tryOpenRegistryKey(platform::registry::Root::CurrentUser, kSimConnectRegistryKey, key) !=
        platform::registry::kSuccess)
        return ports;
    platform::registry::getString(key, "SimConnect_Port_IPv4", ports.ipv4);
    platform::registry::getString(key, "SimConnect_Port_IPv6", ports.ipv6);
    ports.ipv4 = lf_cut(ports.ipv4);
    ports.ipv6 = lf_cut(ports.ipv6);
    return ports;
}

// Index 0 names [SimConnect], index 2 names [SimConnect.2].
std::string gf_simConnectSectionName(std::uint32_t index)
{
    return index == 0 ? std::string("SimConnect") : fmt::format("SimConnect.{}", index);
}

bool gf_applySimConnectSection(const platform::IniFile& file, std::string_view section,
                               const SimConnectRegisteredPorts& ports, SimConnectConfig& config)
{
    // Without the section the config is left untouched and false tells the caller that this file
    // did not contribute.
    if (!file.findSection(section))
        return false;
    if (auto v = file.value(section, "Address"))
        config.address = lf_cut(*v);
    // The port is read before the protocol so that a port the simulator
    // registered for that family wins over the one written in the file.
    if (auto v = file.value(section, "Port"))
        config.port = lf_cut(*v);
    if (auto v = file.value(section, "Protocol")) {
        // "Pipe" is taken as Auto, and the Auto plan starts with a pipe.
        if (platform::equalsNoCase(*v, "Auto") || platform::equalsNoCase(*v, "Pipe")) {
            config.protocol = SimConnectProtocol::Auto;
        } else if (platform::equalsNoCase(*v, "IPv4")) {
            config.protocol = SimConnectProtocol::IPv4;
            // A registered port replaces only a port some file has set; with no Port key anywhere
            // the port stays empty and the plan makes no TCP try for this address.
            if (!config.port.empty() && !ports.ipv4.empty())
                config.port = ports.ipv4;
        } else if (platform::equalsNoCase(*v, "IPv6")) {
            config.protocol = SimConnectProtocol::IPv6;
            if (!config.port.empty() && !ports.ipv6.empty())
                config.port = ports.ipv6;
        } else {
            // An unknown value keeps the protocol an earlier file or the default gave.
            gf_logLine(fmt::format("SimConnect.cfg: unknown Protocol \"{}\" ignored", *v));
        }
    }
    if (auto v = file.value(section, "MaxReceiveSize")) {
        std::uint32_t size = 0;
        if (!lf_parseDecimal(*v, size))
            gf_logLine(fmt::format("SimConnect.cfg: MaxReceiveSize \"{}\" is no number, ignored", *v));
        else if (size > config.maxReceiveSize)
            config.maxReceiveSize = size;
    }
    if (auto v = file.value(section, "DisableNagle")) {
        std::uint32_t flag = 0;
        if (!lf_parseDecimal(*v, flag))
            gf_logLine(fmt::format("SimConnect.cfg: DisableNagle \"{}\" is no number, ignored", *v));
        else if (flag != 0)
            config.disableNagle = true;
    }
    return true;
}

std::vector<std::filesystem::path> gf_simConnectCfgFiles()
{
    std::vector<std::filesystem::path> files;
    // Missing folders are skipped. The bare name last is read relative to the working folder, and
    // because later files override earlier ones it has the final say.
    for (const auto& folder : {platform::publicDocumentsFolder(), platform::userDocumentsFolder()}) {
        if (!folder.empty())
            files.push_back(folder / kSimConnectCfgName);
    }
    files.emplace_back(kSimConnectCfgName);
    return files;
}

bool gf_loadSimConnectConfig(std::uint32_t index, const SimConnectRegisteredPorts& ports,
                             SimConnectConfig& config)
{
    // Reset so that nothing from an earlier attempt survives into this one.
    config = SimConnectConfig{};
    const std::string section = gf_simConnectSectionName(index);
    bool sectionFound = false;
    // Read at every connection attempt: a refused file is said at once, then
    // once a minute; a refused value once, where the user reads.
    static tzo::LogThrottle refusals(1);
    for (const auto& path : gf_simConnectCfgFiles()) {
        platform::IniFile file;
        // A file that cannot be loaded is skipped; it is logged only when outsideFileRefusal has
        // something to say about it.
        if (!file.load(path)) {
            if (const std::string refusal = platform::outsideFileRefusal(path, file.loadStatus()); !refusal.empty())
                refusals.log(refusal);
            continue;
        }
        if (const std::string refused = file.refusedLine(path); !refused.empty())
            gf_sayRefusalOnce(path, refused);
        if (gf_applySimConnectSection(file, section, ports, config))
            sectionFound = true;
    }
    // Section 0 is optional and falls back to the defaults; any other index needs its section in
    // at least one file.
    return index == 0 || sectionFound;
}

std::vector<SimConnectTransport> gf_simConnectTransportPlan(const SimConnectConfig& config,
                                                            const SimConnectRegisteredPorts& ports,
                                                            bool ipv6LoopbackAvailable)
{
    using Kind = SimConnectTransport::Kind;
    std::vector<SimConnectTransport> plan;
    const SimConnectTransport defaultPipe{Kind::Pipe, platform::IpFamily::V4, std::string(kDefaultPipeName), {}};
    auto addTcp = [&](platform::IpFamily family, const std::string& address, const std::string& port) {
        // A TCP try without a port is left out, so an empty registered port drops the matching
        // local try.
        if (!port.empty())
            plan.push_back({Kind::Tcp, family, address, port});
    };
    // The local tries after a failed pipe or IPv6 connection, from the IPv4 step on.
    auto localFromIpv4 = [&] {
        addTcp(platform::IpFamily::V4, "127.0.0.1", ports.ipv4);
        plan.push_back(defaultPipe);
    };

    switch (config.protocol) {
    case SimConnectProtocol::IPv6:
        // The IPv6 try is made only when the IPv6 loopback resolves, and the local IPv4 and
        // default-pipe fallbacks follow only when the address is "::1".
        if (ipv6LoopbackAvailable)
            addTcp(platform::IpFamily::V6, config.address, config.port);
        if (config.address == "::1")
            localFromIpv4();
        break;
    case SimConnectProtocol::IPv4:
        addTcp(platform::IpFamily::V4, config.address, config.port);
        if (config.address == "127.0.0.1")
            plan.push_back(defaultPipe);
        break;
    case SimConnectProtocol::Auto:
        if (config.port.empty())
            plan.push_back({Kind::Pipe, platform::IpFamily::V4, lf_pipeName(config.address, "Lockheed Martin Prepar3D v5\\SimConnect"), {}});
        else
            plan.push_back({Kind::Pipe, platform::IpFamily::V4, lf_pipeName(config.address, config.port), {}});
        // The local TCP and default-pipe fallbacks are added only for the local machine.
        if (config.address.empty() || config.address == ".") {
            if (ipv6LoopbackAvailable)
                addTcp(platform::IpFamily::V6, "::1", ports.ipv6);
            localFromIpv4();
        }
        break;
    }
    return plan;
}

std::string gf_simConnectSearchText(std::uint32_t index)
{
    const SimConnectRegisteredPorts ports = gf_simConnectRegisteredPorts();
    SimConnectConfig config;
    // Uses the same load and plan as a connection attempt, so the text names exactly what was
    // tried.
    if (!gf_loadSimConnectConfig(index, ports, config))
        return fmt::format("no SimConnect.cfg has a section [{}]: add it", gf_simConnectSectionName(index));
    const bool ipv6 = platform::resolvesAsStream(platform::IpFamily::V6, "::1");
    std::vector<std::string> tried;
    bool pipe = false;
    for (const SimConnectTransport& t : gf_simConnectTransportPlan(config, ports, ipv6)) {
        std::string where;
        if (t.kind == SimConnectTransport::Kind::Pipe) {
            pipe = true;
            const auto path = platform::pipeSocketPathAnyLength(t.address);
            where = "the pipe " + (path ? path->string() : t.address);
        } else {
            where = fmt::format("TCP {} port {}", t.address.empty() ? "localhost" : t.address, t.port);
        }
        // Duplicates are dropped because the default pipe can repeat a pipe that was already
        // listed.
        if (std::find(tried.begin(), tried.end(), where) == tried.end())
            tried.push_back(std::move(where));
    }
    // Three places read "tried A, B and C", and one reads "tried A".
    std::string text = tried.empty() ? std::string("nothing to try") : "tried " + tried.front();
    for (std::size_t i = 1; i < tried.size(); ++i)
        text += (i + 1 == tried.size() ? " and " : ", ") + tried[i];

    // A file is named as the source only when it was read and its section
    // gave a value; one refused, or read but saying nothing, is said as such.
    const std::string section = gf_simConnectSectionName(index);
    std::vector<std::string> found;
    std::vector<std::string> searched;
    std::vector<std::string> notes;
    bool refused = false;
    for (const auto& file : gf_simConnectCfgFiles()) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(file, ec);
        const std::string name = ec ? file.string() : full.string();
        platform::IniFile ini;
        if (!ini.load(file)) {
            const std::string cause = platform::outsideFileCause(ini.loadStatus());
            // An empty cause counts as a file that is not there; any other cause marks the file as
            // refused.
            if (cause.empty()) {
                searched.push_back(name);
            } else {
                refused = true;
                notes.push_back(name + " " + cause + ", not read");
            }
            continue;
        }
        if (lf_sectionGivesValues(ini, section))
            found.push_back(name);
        else
            notes.push_back(fmt::format("{} gives no [{}] value", name, section));
    }
    // With " and " as last, {"a", "b", "c"} gives "a, b and c".
    const auto list = [](const std::vector<std::string>& names, const char* last) {
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i)
            joined += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
        return joined;
    };
    // No file gave values, so the defaults are in use and the notes explain why.
    if (found.empty()) {
        if (!searched.empty())
            notes.push_back(searched.size() == 1 ? searched.front() + " does not exist"
                                                 : "none of " + list(searched, " and ") + " exists");
        text += " (the default: " + lf_joined(notes) + ")";
    } else {
        text += " (as " + list(found, " and ") + (found.size() == 1 ? " says" : " say") +
                (notes.empty() ? std::string() : "; " + lf_joined(notes)) + ")";
    }
    text += ". Is the simulator running? Check SimConnect.cfg";
    if (refused)
        text += " (a SimConnect.cfg that is no readable regular file is ignored: mend it or remove it)";
    // Pipe-folder advice is added only when the plan held a pipe.
    if (pipe) {
        text += fmt::format(" and the pipe folder {} (NORVANE_PIPE_DIR names it)", platform::pipeFolder().string());
        if (const std::string cause = platform::notOwnFolderCause(platform::pipeFolder()); !cause.empty())
            text += fmt::format(", which is not used: it is not this user's own ({})", cause);
    }
    return text;
}

} // namespace tzo
