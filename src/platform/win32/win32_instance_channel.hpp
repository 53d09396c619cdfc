#pragma once
// The single-instance channel on Windows: a named mutex decides who holds
// it, and a named pipe of the user's login session carries "focus" to the
// holder. Both are named after the session and the user's SID and let only
// the user in, so neither another session of the same user nor another user
// shares them.
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/instance_channel.hpp"

namespace dayweave {

class Win32InstanceChannel final : public InstanceChannel {
public:
    // `base_name` as channel_base_name gives it; `user_sid` for the DACL.
    Win32InstanceChannel(std::string base_name, std::string user_sid, ChannelLimits limits);
    ~Win32InstanceChannel() override;
    Win32InstanceChannel(const Win32InstanceChannel&) = delete;
    Win32InstanceChannel& operator=(const Win32InstanceChannel&) = delete;

    bool claim() override;
    // Serves one connection at a time through one pipe instance; a client
    // that stays silent holds it for at most ChannelLimits::read_time, while
    // the next waits for the pipe (within its own send time).
    void serve(const std::function<void()>& on_focus) override;
    // Also lets the holder take the foreground (AllowSetForegroundWindow):
    // Windows gives it only to a program the user is working with.
    void send_focus() override;
    // Must not be called from inside on_focus: it waits for serve() to end.
    void close() override;

    const std::string& pipe_name() const { return pipe_name_; }

private:
    void _close_handles();

    std::string pipe_name_, mutex_name_, user_sid_;
    ChannelLimits limits_;
    std::mutex mutex_;
    std::condition_variable served_;
    bool closed_ = false;
    bool serving_ = false;
    void* claim_mutex_ = nullptr;  // HANDLE of the named mutex while the channel is ours
    void* pipe_ = nullptr;         // HANDLE of the pipe instance, or nullptr
    void* stop_ = nullptr;         // HANDLE of the event close() sets
};

namespace win32 {

// The string SID of the user this process runs as; empty when it can't be read.
std::string current_user_sid();

}  // namespace win32
}  // namespace dayweave
