#pragma once
// The common machinery of RealTraffic's two UDP readers: a socket bound to a
// port, a receive loop on a thread of its own, and the alive check the main
// loop runs on both readers.

#include "platform/udp_socket.hpp"
#include "foundation/log_throttle.hpp"
#include "realtraffic/feed_silence.hpp"

#include <atomic>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tzo {

class UdpReader {
public:
    static constexpr std::size_t kBufferSize = 16384;
    // The socket's receive buffer holds this many seconds of the feed at its
    // rate, for a reader held up (a busy machine, a slow log) to catch up
    // with, each datagram counted at kDatagramCost, the system's cost of one
    // traffic line of a few hundred bytes with room to spare.
    static constexpr std::size_t kSecondsHeld = 5;
    static constexpr std::size_t kDatagramCost = 2048;

    // name: "Traffic Reader" or "QNH Reader", as the log shows it;
    // datagramsPerSecond: the most of its feed the program takes in.
    UdpReader(std::string name, std::size_t datagramsPerSecond);
    virtual ~UdpReader();
    UdpReader(const UdpReader&) = delete;
    UdpReader& operator=(const UdpReader&) = delete;

    // Throws tzo::SysErrorException 30 or 31.
    void open();
    // To 127.0.0.1 while RealTraffic runs on this computer, else to any
    // address. Port 0 picks a free port (tests). Throws SysErrorException 32.
    void bind(std::uint16_t port);
    // Receives until stop(); then closes the socket and calls onStop.
    // shownState, when given, turns from waiting to receiving at the first
    // datagram.
    void receiveLoop(std::atomic<int>* shownState = nullptr);

    // From any thread (the exit thread): the loop ends at once, also when it
    // blocks in a receive.
    void stop();
    // Closes the socket if it is open (the receive loop does it itself).
    void closeSocket();
    void clearStop() { m_stop.store(false); }
    bool stopRequested() const { return m_stop.load(); }

    const std::string& name() const { return m_name; }
    // The bound port; 0 until bound and after the socket is closed.
    std::uint16_t boundPort() const { return m_boundPort.load(); }
    // The system's words for the last failed open or bind; empty when none
    // failed.
    std::string bindFailure() const;
    std::uint32_t datagramCount() const { return m_datagramCount.load(); }
    // The receive buffer the system granted at the last bind (bytes, as the
    // system counts the datagrams' cost); what the reader asked for.
    std::size_t receiveBufferGranted() const { return m_receiveBuffer.load(); }
    std::size_t receiveBufferWanted() const { return kSecondsHeld * m_datagramsPerSecond * kDatagramCost; }

    // The alive check on the main-loop thread: the state becomes silent once
    // the feed has been quiet for its limit (FeedSilence) and receiving again
    // when datagrams come back; a stopped reader stays stopped. True when the
    // state changed.
    bool checkAlive(std::atomic<int>& state, FeedSilence::Clock::time_point now);
    // The silence counts from now while nothing comes (the link is away).
    void holdAliveCheck(FeedSilence::Clock::time_point now) { m_silence.watchFrom(now); }
    void resetCounters();
    void setAliveLatch() { m_aliveLatch = true; }

protected:
    // The datagram just received, valid during onDatagram.
    std::string_view datagram() const { return m_datagram; }
    virtual void onDatagram() = 0;
    virtual void onStop() = 0;

private:
    void backOff(unsigned failures);
    // Keeps the system's words for the failure, then throws code with them.
    [[noreturn]] void failToStart(unsigned code, std::string_view what, int error);

    void askReceiveBuffer();

    std::string m_name;
    std::size_t m_datagramsPerSecond;
    std::atomic<std::size_t> m_receiveBuffer{0};
    // The datagrams counted when the feed went silent: only new ones make it
    // receiving again.
    std::atomic<std::uint32_t> m_countWhenSilent{0};
    std::string_view m_datagram;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint32_t> m_datagramCount{0};
    FeedSilence m_silence;
    bool m_aliveLatch = true;
    char m_buffer[kBufferSize]{};
    std::string m_previous;
    platform::UdpSocket m_socket;
    std::atomic<std::uint16_t> m_boundPort{0};
    mutable std::mutex m_bindFailureMutex;
    std::string m_bindFailure;
    // Oversized datagrams are logged within a budget: a flood of them must
    // not flood the log.
    LogThrottle m_badDatagramLog;
};

} // namespace tzo
