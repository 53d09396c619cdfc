#pragma once
// TCP on 127.0.0.1 by hand, for tests that play a server which misbehaves
// (trickles, never answers, sends without end) or a client that writes its
// request byte for byte: each system's socket calls behind one face.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dayweave::testing {

// One connected socket, closed with the object.
class LoopbackConnection {
public:
    LoopbackConnection() = default;
    explicit LoopbackConnection(std::intptr_t socket) : socket_(socket) {}
    // Connected to `port`; throws std::runtime_error when that fails.
    static LoopbackConnection connect(int port);
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    bool valid() const { return socket_ != -1; }
    // What one send took of `bytes`: 0 or less when the peer has gone (never
    // a SIGPIPE).
    std::ptrdiff_t send(std::string_view bytes);
    // All of `bytes`, or false when the peer went first.
    bool send_all(std::string_view bytes);
    // Up to `size` bytes; 0 at the end, less on an error.
    std::ptrdiff_t receive(char* buffer, std::size_t size);
    // Everything until the peer closes its end.
    std::string receive_all();
    void close();

private:
    std::intptr_t socket_ = -1;
};

// A socket listening on a free port of 127.0.0.1 (a backlog of 4); whoever
// connects waits there until the test accepts.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The next connection; an invalid one when accepting failed.
    LoopbackConnection accept();

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

// Whether `port` on 127.0.0.1 can be bound: bound once and closed again.
bool loopback_port_free(int port);
// A port on 127.0.0.1 the system just gave out and took back, where nothing listens.
int unused_loopback_port();

}  // namespace dayweave::testing
