#include "platform/x11/unix_instance_channel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/system_error.hpp"
#include "platform/os.hpp"

namespace dayweave {
namespace {

using SteadyClock = std::chrono::steady_clock;

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) throw_errno(ENAMETOOLONG, path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// Creates the folder (mode 0700) when it is missing; throws when it is not
// a private folder of ours.
void ensure_private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno(folder);
    if (std::optional<std::string> problem = private_folder_problem(folder)) throw std::runtime_error(*problem);
}

int milliseconds_until(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

timeval as_timeval(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
    if (left < 1) left = 1;  // 0 would mean "no limit"
    return timeval{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
}

// Waits for input on fd until the deadline; false when the time ran out.
bool wait_readable(int fd, SteadyClock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, milliseconds_until(deadline));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) throw_errno();
    }
}

bool sent_by_us(int conn) {
    ucred peer{};
    socklen_t len = sizeof peer;
    return ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
}

// The one read of a connection, at most 1024 bytes, without waiting: nothing
// while the client has not sent yet, empty text when it closed or failed.
std::optional<std::string> read_once(int conn) {
    char buf[1024];
    ssize_t n;
    do {
        n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// ASCII only: a channel's name has no other letters.
std::string lower_case(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::optional<std::string> private_folder_problem(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return "'" + folder + "': " + std::generic_category().message(errno);
    if (S_ISLNK(st.st_mode)) return "Ordner '" + folder + "' ist ein symbolischer Link";
    if (!S_ISDIR(st.st_mode)) return "'" + folder + "' ist kein Ordner";
    if (st.st_uid != ::geteuid())
        return "Ordner '" + folder + "' gehört einem anderen Benutzer (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "Ordner '" + folder + "' ist für andere Benutzer offen (Rechte " + mode + ")";
    }
    return std::nullopt;
}

std::string channel_socket_name(const std::string& name) { return lower_case(name) + ".sock"; }

std::string channel_lock_name(const std::string& name) { return lower_case(name) + ".lock"; }

std::string channel_folder(const char* runtime_dir, const std::string& home, const std::string& socket_name) {
    // A socket's path has room for about a hundred bytes; a deeper runtime
    // folder could never hold the channel.
    bool fits = runtime_dir && std::strlen(runtime_dir) + 1 + socket_name.size() < sizeof(sockaddr_un::sun_path);
    if (fits && runtime_dir[0] == '/' && !private_folder_problem(runtime_dir)) return runtime_dir;
    // Not a shared folder such as /tmp, where another user could take the
    // name first and so keep the program from ever starting.
    return home + "/" + CHANNEL_FALLBACK_FOLDER;
}

void make_fallback_folder(const std::string& folder) {
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // The cache folder is the user's own; made for us alone when missing.
    if (!parent.empty() && ::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (::mkdir(folder.c_str(), 0700) == 0 || errno != EEXIST) return;
    // One of ours that others may enter, made by hand or under another
    // umask: closed to them. Not followed if it is a link, and left alone
    // when it is someone else's; the claim then refuses it and says why.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) (void)::fchmod(fd, 0700);
    ::close(fd);
}

UnixInstanceChannel::UnixInstanceChannel(std::string folder, const std::string& name, ChannelLimits limits)
    : folder_(std::move(folder)),
      socket_path_(folder_ + "/" + channel_socket_name(name)),
      lock_path_(folder_ + "/" + channel_lock_name(name)),
      limits_(limits) {}

UnixInstanceChannel::~UnixInstanceChannel() {
    close();
    _close_sockets();
}

bool UnixInstanceChannel::claim() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_ || lock_fd_ >= 0) return false;
    try {
        _claim();
        return true;
    } catch (const std::exception&) {
        _give_up();
        _close_sockets();
        return false;
    }
}

void UnixInstanceChannel::_claim() {
    ensure_private_folder(folder_);
    sockaddr_un addr = socket_address(socket_path_);
    int lock = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) throw_errno(lock_path_);
    // Held until close() or the process's end, whatever ends it.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        throw_errno(error, lock_path_);
    }
    lock_fd_ = lock;

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw_errno();
    wake_read_ = wake[0];
    wake_write_ = wake[1];

    // A socket file left by a holder that was killed: the lock makes it ours.
    if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) throw_errno(socket_path_);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) throw_errno();
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw_errno(socket_path_);
    if (::chmod(socket_path_.c_str(), 0600) != 0) throw_errno(socket_path_);
    if (::listen(listen_fd_, static_cast<int>(limits_.max_pending)) != 0) throw_errno(socket_path_);
}

void UnixInstanceChannel::_give_up() {
    if (lock_fd_ < 0) return;
    ::unlink(socket_path_.c_str());
    // Unlocked explicitly: a child forked this moment shares the lock.
    ::flock(lock_fd_, LOCK_UN);
    close_fd(lock_fd_);
}

void UnixInstanceChannel::_close_sockets() {
    close_fd(listen_fd_);
    close_fd(wake_read_);
    close_fd(wake_write_);
}

void UnixInstanceChannel::close() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_) return;
    closed_ = true;
    if (wake_write_ >= 0) {
        char byte = 1;
        (void)!::write(wake_write_, &byte, 1);
    }
    _give_up();
}

void UnixInstanceChannel::serve(const std::function<void()>& on_focus) {
    struct Pending {
        int fd;
        SteadyClock::time_point deadline;
    };
    // Oldest first; all wait equally long, so the front is also the first to time out.
    std::deque<Pending> pending;
    // The request is handed on before the connection closes: a sender that
    // sees the close knows it was taken.
    auto finish = [&](int fd, const std::string& data) {
        if (data == FOCUS_MESSAGE) on_focus();
        ::close(fd);
    };
    if (listen_fd_ < 0) return;  // never claimed
    std::vector<pollfd> fds;
    bool failed = false;
    while (!failed) {
        fds.assign({pollfd{wake_read_, POLLIN, 0}, pollfd{listen_fd_, POLLIN, 0}});
        for (const Pending& p : pending) fds.push_back(pollfd{p.fd, POLLIN, 0});
        int timeout = pending.empty() ? -1 : milliseconds_until(pending.front().deadline);
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;  // close()

        // Connections that spoke or hung up, then those whose time is up.
        SteadyClock::time_point now = SteadyClock::now();
        std::deque<Pending> still;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (fds[i + 2].revents != 0) {
                if (std::optional<std::string> data = read_once(pending[i].fd)) {
                    finish(pending[i].fd, *data);
                    continue;
                }
            }
            if (pending[i].deadline <= now) {
                ::close(pending[i].fd);
                continue;
            }
            still.push_back(pending[i]);
        }
        pending.swap(still);

        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        if ((fds[1].revents & POLLIN) == 0) continue;
        // At most one crowd per round, so the waiting ones get their turn.
        for (std::size_t taken = 0; taken < limits_.max_pending; ++taken) {
            int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conn < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR || errno == ECONNABORTED) continue;
                failed = true;
                break;
            }
            if (!sent_by_us(conn)) {
                ::close(conn);
                continue;
            }
            // A client usually sends at once; then it is served before it
            // could be crowded out.
            if (std::optional<std::string> data = read_once(conn)) {
                finish(conn, *data);
                continue;
            }
            pending.push_back(Pending{conn, SteadyClock::now() + limits_.read_time});
            if (pending.size() > limits_.max_pending) {
                ::close(pending.front().fd);
                pending.pop_front();
            }
        }
    }
    for (const Pending& p : pending) ::close(p.fd);
}

void UnixInstanceChannel::send_focus() {
    SteadyClock::time_point deadline = SteadyClock::now() + limits_.send_time;
    ensure_private_folder(folder_);
    sockaddr_un addr = socket_address(socket_path_);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno();
    try {
        // connect() waits while the holder's queue is full; the send time
        // bounds that wait (it then fails with EAGAIN).
        timeval limit = as_timeval(deadline);
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) throw_errno();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno == EAGAIN || errno == EINPROGRESS) throw_errno(ETIMEDOUT, socket_path_);
            throw_errno(socket_path_);
        }
        const char* msg = FOCUS_MESSAGE;
        size_t left = std::strlen(msg);
        while (left > 0) {
            ssize_t n = ::send(fd, msg, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) throw_errno(ETIMEDOUT, socket_path_);
                throw_errno(socket_path_);
            }
            msg += n;
            left -= static_cast<size_t>(n);
        }
        // The holder closes the connection once it has read the message; a
        // holder that never reads is reported, not taken for a success.
        if (!wait_readable(fd, deadline)) throw_errno(ETIMEDOUT, socket_path_);
        char byte;
        if (::recv(fd, &byte, 1, 0) < 0) throw_errno(socket_path_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::unique_ptr<InstanceChannel> make_instance_channel(const std::string& name, ChannelLimits limits) {
    check_channel_name(name);
    // Without a home the program can't start anyway; the claim then fails
    // on a folder that can't be made.
    const std::optional<std::string> home = os::find_home_folder();
    const std::string fallback_home = home && !home->empty() && (*home)[0] == '/' ? *home : "/nonexistent";
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    std::string place = channel_folder(runtime_dir, fallback_home, channel_socket_name(name));
    if (!runtime_dir || place != runtime_dir) make_fallback_folder(place);
    return std::make_unique<UnixInstanceChannel>(std::move(place), name, limits);
}

}  // namespace dayweave
