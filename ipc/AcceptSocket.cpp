/*
 * Opens the IPv4 listening socket of a Connection, registers it with the EventDispatcher, and
 * turns each readable event into a ThreadDataSocket handed to the connection's SocketConnection.
 * The constructor leaves _fd at -1 when socket() or bind() fails, and the destructor relies on
 * that. handleEvent first frees room through SocketConnection::makeRoom and retries an accept that
 * hit the descriptor limit under a DescriptorReserve::Use. It then either pauses accepting through
 * _pausedUntil or hands the peer to refuse, which counts closings in _refused and spaces its log
 * lines by _refusalLogged.
 */
#include "AcceptSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Connection.h"
#include "DescriptorReserve.h"
#include "EventDispatcher.h"
#include "IPC_Target.h"
#include "IpAddress.h"
#include "LogStream.h"
#include "LogText.h"
#include "SocketConnection.h"
#include "ThreadDataSocket.h"
#include "monotonicClock.h"

namespace {

void reportFailure(const char* what, int error)
{
    std::fprintf(stderr, "%s\nReason: %s\n", what, std::strerror(error));
}

}  // namespace

AcceptSocket::AcceptSocket(Connection* connection, const IPC_Target& target)
    : _connection(connection), _fd(-1), _pausedUntil(0), _refused(0), _refusalLogged(0)
{
    // SOCK_NONBLOCK makes accept4 return EAGAIN when the waiting peer has already gone, instead of
    // blocking the caller.
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_fd < 0) {
        reportFailure("socket() failed in AcceptSocket::AcceptSocket()", errno);
        _fd = -1;
        return;
    }
    const int on = 1;
    // A failed SO_REUSEADDR is only reported: binding is still tried.
    if (setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        reportFailure("setsockopt() failed in AcceptSocket::AcceptSocket()", errno);

    struct sockaddr_in address;
    if (target.isNull()) {
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = 0;
    } else {
        address = target.socketAddress();
    }
    // On failure the descriptor is closed and the constructor returns before addClient, so this
    // object is never registered with the dispatcher.
    if (::bind(_fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        std::fprintf(stderr, "bind() failed in AcceptSocket::AcceptSocket()\nReason: %s\n"
                             "Can not bind target: %s\n",
                     std::strerror(error), LogText(target.address()).escaped().c_str());
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        _fd = -1;
        return;
    }
    // Port 0 means the system picks the port at bind. getsockname reads it back (for example 0
    // becomes 40123), and that port and getpid() become the process's own target.
    if (ntohs(address.sin_port) == 0) {
        socklen_t size = sizeof address;
        if (getsockname(_fd, reinterpret_cast<struct sockaddr*>(&address), &size) != 0)
            reportFailure("getSockName() failed in AcceptSocket::AcceptSocket()", errno);
        else
            Connection::storeMyTarget(IPC_Target(IpAddress(), ntohs(address.sin_port), getpid()));
    }
    // A failed listen is reported, but the socket is still registered.
    if (::listen(_fd, 128) != 0)
        reportFailure("listen() failed in AcceptSocket::AcceptSocket()", errno);
    EventDispatcher::instance()->addClient(this);
}

AcceptSocket::~AcceptSocket()
{
    if (_fd == -1)
        return;
    ::shutdown(_fd, SHUT_RDWR);
    if (::close(_fd) != 0) {
        QEV_LOG(LogStream::BUG, "AcceptSocket")
            << "close() failed in AcceptSocket::~AcceptSocket()\n"
            << "Reason: " << std::strerror(errno) << std::endl;
    }
}

void AcceptSocket::handleEvent()
{
    // Room is made before accepting, so idle sockets closed here free descriptors and connection
    // slots for this peer.
    SocketConnection::makeRoom(true);
    // The data socket made from the descriptor clears the O_NONBLOCK that
    // some systems hand on from the listening socket.
    int fd = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // This is retried only once. The Use object ends at the closing brace, so the reserve is taken
    // back right after the second accept.
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // The passes hold every other descriptor the limit allows: the
        // process's reserve is given up for the connection (its parent's,
        // which brings its data messages), and taken again as descriptors
        // allow.
        const DescriptorReserve::Use reserve;
        fd = accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) {
        // errno is copied because the logging below may change it.
        const int error = errno;
        // The peer gave up, or a signal came first: nothing is left waiting.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED)
            return;
        // The peer is still waiting, so the socket stays readable. Pausing until now plus
        // ACCEPT_PAUSE_MILLIS (at 5000 ms, until 6000) stops the same failure from being retried
        // on every wake-up.
        _pausedUntil = monotonicMillis() + ACCEPT_PAUSE_MILLIS;
        QEV_LOG(LogStream::PROBLEM, "AcceptSocket")
            << "accept() failed in AcceptSocket::handleEvent()\n"
            << "Reason: " << std::strerror(error) << "\n"
            << "No connection is accepted for the next " << ACCEPT_PAUSE_MILLIS << " ms"
            << std::endl;
        return;
    }
    // The room check comes after the accept, so a refused peer is closed at once rather than left
    // in the backlog.
    if (!SocketConnection::roomForConnection()) {
        refuse(fd);
        return;
    }
    DataSocket* socket = new ThreadDataSocket(fd, _connection, false);
    if (SocketConnection* owner = _connection->socketConnection())
        owner->addSocket(socket);
}

void AcceptSocket::refuse(int fd)
{
    ::close(fd);
    ++_refused;
    const int64_t now = monotonicMillis();
    // The first refusal always logs, because _refusalLogged starts at 0. With the first at 10000
    // ms, refusals at 10300 and 10900 are only counted, and one at 11200 logs a count of 3.
    if (_refusalLogged != 0 && now - _refusalLogged < ACCEPT_PAUSE_MILLIS)
        return;
    QEV_LOG(LogStream::PROBLEM, "AcceptSocket")
        << "Closed " << _refused << " new connection(s): the process keeps at most "
        << SocketConnection::connectionLimit() << " connections and "
        << SocketConnection::descriptorLimit() << " watched descriptors" << std::endl;
    _refused = 0;
    _refusalLogged = now;
}
