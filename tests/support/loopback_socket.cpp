#include "support/loopback_socket.hpp"

#include <stdexcept>

// The two socket APIs differ in little: Winsock has to be started, closes
// with closesocket and has no SIGPIPE to turn off.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace dayweave::testing {
namespace {

#ifdef _WIN32
using socklen = int;
constexpr int kNoSignal = 0;
void close_socket(std::intptr_t s) { ::closesocket(static_cast<SOCKET>(s)); }
SOCKET native(std::intptr_t s) { return static_cast<SOCKET>(s); }
std::intptr_t new_socket() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}
#else
using socklen = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
void close_socket(std::intptr_t s) { ::close(static_cast<int>(s)); }
int native(std::intptr_t s) { return static_cast<int>(s); }
std::intptr_t new_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
#endif

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackConnection LoopbackConnection::connect(int port) {
    LoopbackConnection c(new_socket());
    sockaddr_in address = loopback(port);
    if (!c.valid() || ::connect(native(c.socket_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no connection to 127.0.0.1:" + std::to_string(port));
    return c;
}

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept : socket_(other.socket_) {
    other.socket_ = -1;
}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = other.socket_;
        other.socket_ = -1;
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::close() {
    if (socket_ != -1) close_socket(socket_);
    socket_ = -1;
}

std::ptrdiff_t LoopbackConnection::send(std::string_view bytes) {
    return ::send(native(socket_), bytes.data(), static_cast<int>(bytes.size()), kNoSignal);
}

bool LoopbackConnection::send_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::ptrdiff_t n = send(bytes);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::ptrdiff_t LoopbackConnection::receive(char* buffer, std::size_t size) {
    return ::recv(native(socket_), buffer, static_cast<int>(size), 0);
}

std::string LoopbackConnection::receive_all() {
    std::string all;
    char buffer[65536];
    for (std::ptrdiff_t n; (n = receive(buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

LoopbackListener::LoopbackListener() : socket_(new_socket()) {
    sockaddr_in address = loopback(0);
    if (socket_ == -1 || ::bind(native(socket_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(socket_), 4) != 0)
        throw std::runtime_error("no listening socket on 127.0.0.1");
    socklen length = sizeof address;
    ::getsockname(native(socket_), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != -1) close_socket(socket_);
}

LoopbackConnection LoopbackListener::accept() {
    auto s = ::accept(native(socket_), nullptr, nullptr);
    if (s == static_cast<decltype(s)>(-1)) return LoopbackConnection();
    return LoopbackConnection(static_cast<std::intptr_t>(s));
}

bool loopback_port_free(int port) {
    const std::intptr_t s = new_socket();
    if (s == -1) return false;
    sockaddr_in address = loopback(port);
    const bool free = ::bind(native(s), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close_socket(s);
    return free;
}

int unused_loopback_port() {
    const std::intptr_t s = new_socket();
    sockaddr_in address = loopback(0);
    if (s == -1 || ::bind(native(s), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (s != -1) close_socket(s);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    socklen length = sizeof address;
    ::getsockname(native(s), reinterpret_cast<sockaddr*>(&address), &length);
    close_socket(s);
    return ntohs(address.sin_port);
}

}  // namespace dayweave::testing
