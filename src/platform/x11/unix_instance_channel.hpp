#pragma once
// The single-instance channel on Linux: a Unix-domain socket in a folder only
// the user can enter. Who holds it is decided by a lock on a file beside the
// socket, which the kernel drops when the holder dies, however it dies.
#include <mutex>
#include <optional>
#include <string>

#include "platform/instance_channel.hpp"

namespace dayweave {

inline constexpr const char* CHANNEL_FALLBACK_FOLDER = ".cache/dayweave";

// The files of channel `name` in its folder: the socket, "dayweave.sock" for
// "Dayweave", and the lock beside it. Lower case: names that differ only in
// case are one channel, as on Windows.
std::string channel_socket_name(const std::string& name);
std::string channel_lock_name(const std::string& name);

// Where a channel whose socket file is `socket_name` lives: `runtime_dir`
// ($XDG_RUNTIME_DIR) when it is an absolute path to a private folder of ours,
// short enough for the socket's path, else CHANNEL_FALLBACK_FOLDER in the
// user's `home`, a place no other user can take.
std::string channel_folder(const char* runtime_dir, const std::string& home, const std::string& socket_name);

// Prepares the fallback folder before a claim: makes it (and its parent)
// with mode 0700 when missing, and closes one of the user's own that others
// may enter. Best effort: the claim checks the folder and says what is wrong.
void make_fallback_folder(const std::string& folder);

// Why `folder` can't hold the channel (missing, a symlink, another user's,
// open to others), or nothing when it can.
std::optional<std::string> private_folder_problem(const std::string& folder);

class UnixInstanceChannel final : public InstanceChannel {
public:
    // Channel `name` (as is_channel_name allows) in `folder`.
    UnixInstanceChannel(std::string folder, const std::string& name, ChannelLimits limits);
    ~UnixInstanceChannel() override;
    UnixInstanceChannel(const UnixInstanceChannel&) = delete;
    UnixInstanceChannel& operator=(const UnixInstanceChannel&) = delete;

    bool claim() override;
    void serve(const std::function<void()>& on_focus) override;
    void send_focus() override;
    void close() override;

    const std::string& socket_path() const { return socket_path_; }

private:
    void _claim();
    void _give_up();
    void _close_sockets();

    std::string folder_, socket_path_, lock_path_;
    ChannelLimits limits_;
    std::mutex mutex_;  // close() may race the destructor's or another close()
    bool closed_ = false;
    int lock_fd_ = -1;  // held, and so open, only while the lock is ours
    int listen_fd_ = -1;
    int wake_read_ = -1, wake_write_ = -1;  // close() writes here to end serve()
};

}  // namespace dayweave
