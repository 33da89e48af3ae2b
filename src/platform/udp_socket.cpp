#include "platform/udp_socket.hpp"

#include "platform/socket_errors.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in lf_address(bool loopback, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
    return address;
}

} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

int UdpSocket::open()
{
    close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return lastSocketError();
    m_shut.store(false);
    m_fd.store(fd);
    return 0;
}

int UdpSocket::bind(bool loopbackOnly, std::uint16_t port)
{
    const sockaddr_in address = lf_address(loopbackOnly, port);
    if (::bind(m_fd.load(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return lastSocketError();
    return 0;
}

std::uint16_t UdpSocket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd.load(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

namespace {

std::size_t lf_receiveBuffer(int fd)
{
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0 || size < 0)
        return 0;
    return static_cast<std::size_t>(size);
}

} // namespace

std::size_t UdpSocket::askReceiveBuffer(std::size_t bytes)
{
    const int fd = m_fd.load();
    const std::size_t had = lf_receiveBuffer(fd);
    if (had >= bytes)
        return had;
    // Linux doubles what is asked for (its bookkeeping of each datagram
    // counts against the buffer too) and caps the request at
    // net.core.rmem_max for a user without CAP_NET_ADMIN: the answer of
    // getsockopt is the size the datagrams' cost is held against.
    const int asked = static_cast<int>(bytes > INT_MAX / 2 ? INT_MAX / 2 : bytes);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked) != 0)
        return had;
    return lf_receiveBuffer(fd);
}

std::string UdpSocket::receiveBufferRemedy(std::size_t bytes)
{
    return "a user is given at most net.core.rmem_max: raise it as root with sysctl -w net.core.rmem_max=" +
           std::to_string(bytes) + " (and in /etc/sysctl.d/ to keep it after a reboot)";
}

UdpSocket::Received UdpSocket::receive(char* buffer, std::size_t capacity)
{
    // MSG_TRUNC makes the kernel answer the datagram's real size, so an
    // oversized datagram is recognised and reported with its size.
    const ssize_t n = ::recvfrom(m_fd.load(), buffer, capacity, MSG_TRUNC, nullptr, nullptr);
    if (n < 0)
        return {-1, lastSocketError()};
    return {static_cast<long>(n), 0};
}

int UdpSocket::discardWaiting()
{
    int count = 0;
    char byte = 0;
    while (::recv(m_fd.load(), &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0)
        ++count;
    return count;
}

void UdpSocket::shutdown()
{
    m_shut.store(true);
    std::lock_guard lock(m_closeMutex);
    const int fd = m_fd.load();
    // On an unconnected UDP socket this answers ENOTCONN, but it still marks
    // the socket shut and wakes every blocked receive.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void UdpSocket::close()
{
    std::lock_guard lock(m_closeMutex);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace platform
