#include "app/single_instance.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/system_error.hpp"

namespace dayweave {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// One read, bounded in time; gives what arrived (possibly nothing).
std::string read_once(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return {};
    char buf[1024];
    ssize_t n;
    do {
        n = ::recv(fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int claim_port(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The listener closes each connection first, which leaves the port in
    // TIME_WAIT for a minute: without SO_REUSEADDR a restart in that minute
    // could not bind and would take itself for a second instance. On Linux
    // the option never lets a second socket bind while one listens.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

void send_focus(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno();
    sockaddr_in addr = loopback(port);
    try {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw_errno();
        const char* msg = FOCUS_MESSAGE;
        size_t left = std::strlen(msg);
        while (left > 0) {
            ssize_t n = ::send(fd, msg, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_errno();
            }
            msg += n;
            left -= static_cast<size_t>(n);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw_errno();
}

void serve_focus_requests(int listen_fd, const std::function<void()>& on_focus, int read_timeout_ms) {
    for (;;) {
        int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // closed at exit, or a real failure: the listener ends
        }
        std::string data = read_once(conn, read_timeout_ms);
        ::close(conn);
        if (data == FOCUS_MESSAGE) on_focus();
    }
}

void stop_listening(int fd) {
    if (fd < 0) return;
    // close() alone does not wake a thread blocked in accept() on Linux.
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace dayweave
