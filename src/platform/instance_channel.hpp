#pragma once
// The single-instance channel: one process of a user holds it; a later start
// of the same user sends it the five bytes "focus" and ends.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dayweave {

inline constexpr const char* FOCUS_MESSAGE = "focus";

struct ChannelLimits {
    // How long an accepted connection may take to deliver its message.
    std::chrono::milliseconds read_time{2000};
    // A second instance's whole hand-over: connect, send, and the holder
    // taking the message.
    std::chrono::milliseconds send_time{3000};
    // Connections waiting for their message at once; past it the oldest is
    // dropped, so a crowd of silent clients can't shut a real request out.
    std::size_t max_pending = 64;
};

class InstanceChannel {
public:
    virtual ~InstanceChannel() = default;

    // Makes this process the holder unless another process of the user holds
    // the channel. Never throws: any failure means "not the first instance".
    virtual bool claim() = 0;

    // The listener's body, on its own thread, after a successful claim: calls
    // `on_focus` on that thread for every message that is exactly "focus" in
    // one read. Returns after close() or at the first failure of the socket.
    virtual void serve(const std::function<void()>& on_focus) = 0;

    // A second instance's hand-over: delivers "focus" to the holder and waits
    // until the holder has taken it, at most ChannelLimits::send_time.
    // Throws std::exception with the reason when it can't.
    virtual void send_focus() = 0;

    // Ends serve() and gives the channel up at once, so that a new start
    // becomes the first instance. Any thread; a second call does nothing.
    virtual void close() = 0;
};

// Whether `name` can name a channel on every desktop: 1 to 64 ASCII letters,
// digits, "-", "_" and ".", not starting with ".". Names that differ only in
// case name the same channel, as they do on Windows.
bool is_channel_name(std::string_view name);
// Throws std::invalid_argument naming `name` when is_channel_name refuses it.
void check_channel_name(const std::string& name);

// The desktop's channel called `name` ("Dayweave" for the program; a test
// takes a name of its own) in the user's own place for it, which the backend
// knows. Claims nothing yet. Throws std::invalid_argument for a name that
// is_channel_name refuses.
std::unique_ptr<InstanceChannel> make_instance_channel(const std::string& name, ChannelLimits limits = {});

}  // namespace dayweave
