#include "realtraffic/udp_reader.hpp"

#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/number_text.hpp"
#include "platform/socket_errors.hpp"
#include "realtraffic/link_state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tzo {

namespace {

// A receive error that repeats (a broken network stack, a socket shut by
// someone else) must not turn the reader into a busy loop.
constexpr auto kFirstBackOff = std::chrono::milliseconds(5);
constexpr auto kLongestBackOff = std::chrono::milliseconds(1000);
constexpr unsigned kFailuresBeforeBackOff = 2;

} // namespace

UdpReader::UdpReader(std::string name, std::size_t datagramsPerSecond)
    : m_name(std::move(name)), m_datagramsPerSecond(datagramsPerSecond)
{
}

UdpReader::~UdpReader() = default;

void UdpReader::failToStart(unsigned code, std::string_view what, int error)
{
    // The reader's report adds the port; the text is the system's own, which
    // a user of this system can look up, and tells its remedy: a port held
    // elsewhere is not a limit on open files.
    const std::string cause = platform::socketErrorSystemText(error);
    {
        std::lock_guard lock(m_bindFailureMutex);
        m_bindFailure = cause;
    }
    throw SysErrorException(code, fmt::format("{} with error: {}", what, cause));
}

void UdpReader::open()
{
    {
        std::lock_guard lock(m_bindFailureMutex);
        m_bindFailure.clear();
    }
    // Winsock needs starting on Windows; the platform layer has nothing to start here.
    if (const int error = m_socket.open(); error != 0)
        failToStart(31, "failed to create the socket", error);
}

void UdpReader::bind(std::uint16_t port)
{
    if (const int error = m_socket.bind(rtOnThisPc.load(), port); error != 0)
        failToStart(32, "bind of the datagram socket failed", error);
    askReceiveBuffer();
    m_silence.watchFrom(FeedSilence::Clock::now());
    m_boundPort.store(m_socket.localPort());
}

void UdpReader::askReceiveBuffer()
{
    const std::size_t wanted = receiveBufferWanted();
    const std::size_t granted = m_socket.askReceiveBuffer(wanted);
    m_receiveBuffer.store(granted);
    const double seconds = m_datagramsPerSecond == 0 ? 0.0
                                                     : static_cast<double>(granted) /
                                                           static_cast<double>(m_datagramsPerSecond * kDatagramCost);
    std::string line = fmt::format("{}: the system granted a receive buffer of {} bytes, {} s of its feed at {} "
                                   "datagram{} a second",
                                   m_name, granted, gf_formatNumber(static_cast<float>(seconds)),
                                   m_datagramsPerSecond, m_datagramsPerSecond == 1 ? "" : "s");
    // Less is still a buffer: the reader runs, and a busy second may cost
    // datagrams the kernel drops unseen.
    if (granted < wanted)
        line += fmt::format(", less than the {} bytes ({} s) it asked for, so a busy moment may lose traffic: {}",
                            wanted, kSecondsHeld, platform::UdpSocket::receiveBufferRemedy(wanted));
    gf_logLine(line);
}

std::string UdpReader::bindFailure() const
{
    std::lock_guard lock(m_bindFailureMutex);
    return m_bindFailure;
}

void UdpReader::stop()
{
    m_stop.store(true);
    m_socket.shutdown();
}

void UdpReader::closeSocket()
{
    m_boundPort.store(0);
    m_socket.close();
}

void UdpReader::backOff(unsigned failures)
{
    if (failures < kFailuresBeforeBackOff)
        return;
    const unsigned doublings = std::min(failures - kFailuresBeforeBackOff, 8u);
    const auto pause = std::min<std::chrono::milliseconds>(kFirstBackOff * (1u << doublings), kLongestBackOff);
    std::this_thread::sleep_for(pause);
}

void UdpReader::receiveLoop(std::atomic<int>* shownState)
{
    const bool onThisPc = rtOnThisPc.load();
    unsigned failures = 0;
    // The first datagram tells that the feed flows: shown at once, not at
    // the next alive check.
    bool firstDatagram = true;
    // A shut socket ends the loop too: a restart clears the stop flag, and an
    // old loop must not live on, receiving nothing from a dead socket.
    while (!m_stop.load() && !m_socket.isShut()) {
        const auto received = m_socket.receive(m_buffer, kBufferSize);
        const long n = received.bytes;
        if (n == 0) {
            // An empty datagram (or the socket was shut, which the loop's
            // test sees): nothing to pass on, but no receive error either, so
            // a stream of them must not send the reader to sleep.
            failures = 0;
            continue;
        }
        if (n < 0) {
            if (!m_stop.load() && !m_socket.isShut())
                backOff(++failures);
            continue;
        }
        failures = 0;
        if (n >= static_cast<long>(kBufferSize)) {
            m_badDatagramLog.log(fmt::format("buffer overrun: {} bytes", n));
            continue;
        }
        m_buffer[n] = 0;
        const void* nul = std::memchr(m_buffer, 0, static_cast<std::size_t>(n));
        const std::size_t length =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - m_buffer) : static_cast<std::size_t>(n);
        m_datagram = std::string_view(m_buffer, length);
        m_datagramCount.fetch_add(1);
        m_silence.heard(FeedSilence::Clock::now());
        if (!onThisPc) {
            // From another computer RealTraffic's datagrams may arrive twice
            // (broadcast on more than one interface).
            if (m_datagram == m_previous)
                continue;
            m_previous.assign(m_datagram);
        }
        onDatagram();
        // After the datagram's own work: the repaint shows what it changed.
        if (firstDatagram) {
            firstDatagram = false;
            if (shownState) {
                int waiting = kReaderWaiting;
                shownState->compare_exchange_strong(waiting, kReaderReceiving);
            }
            gf_repaintLinkState();
        }
    }
    m_datagram = {};
    closeSocket();
    onStop();
}

bool UdpReader::checkAlive(std::atomic<int>& state, FeedSilence::Clock::time_point now)
{
    if (state.load() == kReaderStopped)
        return false;
    if (m_silence.silentAt(now)) {
        m_aliveLatch = false;
        m_countWhenSilent.store(m_datagramCount.load());
        return state.exchange(kReaderSilent) != kReaderSilent;
    }
    if (m_aliveLatch)
        return false;
    // A silence that ended only because the watch began again (the link came
    // back) is no datagram: the feed still has to send before it counts as
    // receiving.
    if (m_datagramCount.load() == m_countWhenSilent)
        return false;
    m_aliveLatch = true;
    // The weather reader may have said it already, with its first new QNH.
    return state.exchange(kReaderReceiving) != kReaderReceiving;
}

void UdpReader::resetCounters()
{
    m_datagramCount.store(0);
    m_countWhenSilent.store(0);
}

} // namespace tzo
