#pragma once
// The single-instance channel: a TCP port on 127.0.0.1 that only the first
// instance can bind, and the five bytes "focus" a later start sends to it.
#include <functional>
#include <string>

namespace dayweave {

inline constexpr int SINGLE_INSTANCE_PORT = 38765;
inline constexpr const char* FOCUS_MESSAGE = "focus";

// Binds and listens (backlog 1); a second bind on the port fails while the
// first socket listens. Gives the listening socket, or -1 when that fails.
int claim_port(int port);

// The port a listening socket is bound to (for port 0 in tests).
int bound_port(int fd);

// Connects, sends "focus" completely and closes; throws with the system's
// description on any failure.
void send_focus(int port);

// Serves connections one after another until the socket fails (closing it
// through stop_listening is the stop signal). Each accepted connection is
// read once, at most 1024 bytes, waiting at most `read_timeout_ms`: a client
// that connects and stays silent must not block the channel for the others.
void serve_focus_requests(int listen_fd, const std::function<void()>& on_focus, int read_timeout_ms = 2000);

// Wakes a thread waiting in accept on fd and closes fd.
void stop_listening(int fd);

}  // namespace dayweave
