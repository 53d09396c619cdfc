#include "platform/win32/win32_instance_channel.hpp"

#include "platform/win32/windows_api.hpp"
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/win32/wide.hpp"
#include "platform/win32/win32_pure.hpp"

namespace dayweave {
namespace {

using SteadyClock = std::chrono::steady_clock;
using win32::throw_last_error;
using win32::throw_win32;
using win32::to_wide;

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

DWORD milliseconds_until(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

// A security descriptor that lets only the user in, freed with the object.
class OwnerOnly {
public:
    explicit OwnerOnly(const std::string& sid) {
        const std::wstring sddl = to_wide(win32::owner_only_sddl(sid));
        if (sid.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                                   &descriptor_, nullptr))
            throw std::runtime_error("Zugriffsrechte für den Einzelinstanz-Kanal lassen sich nicht bilden");
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnly() { ::LocalFree(descriptor_); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// An overlapped operation's own event; the operation must have ended
// (completed or been cancelled and waited for) before the object goes.
struct Overlapped {
    OVERLAPPED ov{};
    Overlapped() {
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ov.hEvent) throw_last_error();
    }
    ~Overlapped() { ::CloseHandle(ov.hEvent); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
};

enum class Wait { done, stopped, timed_out };

// Waits for a started overlapped operation on `handle`, at most until the
// deadline (or for ever) and only until `stop` is set. An operation that
// doesn't finish in time is cancelled and waited for, so `o` may go.
Wait finish(HANDLE handle, Overlapped& o, HANDLE stop, DWORD milliseconds, DWORD& bytes, DWORD& error) {
    const HANDLE events[2] = {o.ov.hEvent, stop};
    const DWORD count = stop ? 2 : 1;
    const DWORD woke = ::WaitForMultipleObjects(count, events, FALSE, milliseconds);
    Wait result = Wait::done;
    if (woke != WAIT_OBJECT_0) {
        result = woke == WAIT_OBJECT_0 + 1 ? Wait::stopped : Wait::timed_out;
        ::CancelIoEx(handle, &o.ov);
    }
    error = ERROR_SUCCESS;
    if (!::GetOverlappedResult(handle, &o.ov, &bytes, TRUE)) error = ::GetLastError();
    // Finished in the moment it was cancelled: take it as finished.
    if (result != Wait::done && error != ERROR_OPERATION_ABORTED) result = Wait::done;
    return result;
}

// Whether someone has the channel's mutex: it exists exactly while a holder
// keeps it. One we may not open is someone's too.
bool holder_exists(const std::string& mutex_name) {
    const HANDLE held = ::OpenMutexW(SYNCHRONIZE, FALSE, to_wide(mutex_name).c_str());
    if (held) {
        ::CloseHandle(held);
        return true;
    }
    return ::GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

Win32InstanceChannel::Win32InstanceChannel(std::string base_name, std::string user_sid, ChannelLimits limits)
    : pipe_name_(win32::channel_pipe_name(base_name)),
      mutex_name_(win32::channel_mutex_name(base_name)),
      user_sid_(std::move(user_sid)),
      limits_(limits) {}

Win32InstanceChannel::~Win32InstanceChannel() {
    close();
    _close_handles();
}

bool Win32InstanceChannel::claim() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (closed_ || claim_mutex_) return false;
    try {
        OwnerOnly security(user_sid_);
        const HANDLE held = ::CreateMutexW(security.attributes(), FALSE, to_wide(mutex_name_).c_str());
        // Someone else's mutex of that name is refused (access denied): not ours either.
        if (!held) return false;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(held);
            return false;
        }
        claim_mutex_ = held;
        stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!stop_) throw_last_error();
        // The first instance of the name, or none: a pipe that someone made
        // before us is not taken over.
        const HANDLE pipe = ::CreateNamedPipeW(
            to_wide(pipe_name_).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 1024, 0,
            security.attributes());
        if (pipe == INVALID_HANDLE_VALUE) throw_last_error(pipe_name_);
        pipe_ = pipe;
        return true;
    } catch (const std::exception&) {
        _close_handles();
        return false;
    }
}

void Win32InstanceChannel::_close_handles() {
    for (void** h : {&pipe_, &claim_mutex_, &stop_}) {
        if (*h) ::CloseHandle(as_handle(*h));
        *h = nullptr;
    }
}

void Win32InstanceChannel::close() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (closed_) return;
    closed_ = true;
    if (stop_) ::SetEvent(as_handle(stop_));
    // serve() stops at once on the event; its pipe handle goes after it.
    served_.wait(guard, [this] { return !serving_; });
    _close_handles();
}

void Win32InstanceChannel::serve(const std::function<void()>& on_focus) {
    HANDLE pipe, stop;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (closed_ || !pipe_ || serving_) return;  // never claimed, or already given up
        serving_ = true;
        pipe = as_handle(pipe_);
        stop = as_handle(stop_);
    }
    try {
        for (;;) {
            Overlapped connect;
            DWORD bytes = 0, error = ERROR_SUCCESS;
            if (!::ConnectNamedPipe(pipe, &connect.ov)) {
                error = ::GetLastError();
                if (error == ERROR_IO_PENDING) {
                    if (finish(pipe, connect, stop, INFINITE, bytes, error) == Wait::stopped) break;
                } else if (error == ERROR_PIPE_CONNECTED) {
                    error = ERROR_SUCCESS;  // connected between create and connect
                }
            }
            if (error == ERROR_NO_DATA) {  // came and went without a word
                ::DisconnectNamedPipe(pipe);
                continue;
            }
            if (error != ERROR_SUCCESS) break;

            // One read, at most 1024 bytes, within the read time.
            char buffer[1024];
            Overlapped read;
            DWORD got = 0;
            Wait waited = Wait::done;
            error = ERROR_SUCCESS;
            if (!::ReadFile(pipe, buffer, sizeof buffer, &got, &read.ov)) {
                error = ::GetLastError();
                if (error == ERROR_IO_PENDING)
                    waited = finish(pipe, read, stop, static_cast<DWORD>(limits_.read_time.count()), got, error);
            } else {
                ::GetOverlappedResult(pipe, &read.ov, &got, TRUE);
            }
            // The request is handed on before the pipe is disconnected: a
            // sender that sees the end knows it was taken.
            if (waited == Wait::done && error == ERROR_SUCCESS &&
                std::string_view(buffer, got) == std::string_view(FOCUS_MESSAGE))
                on_focus();
            ::DisconnectNamedPipe(pipe);
            if (waited == Wait::stopped) break;
        }
    } catch (...) {
        // A failure of the system ends the listener, as any other does.
    }
    std::lock_guard<std::mutex> guard(mutex_);
    serving_ = false;
    served_.notify_all();
}

void Win32InstanceChannel::send_focus() {
    const SteadyClock::time_point deadline = SteadyClock::now() + limits_.send_time;
    const std::wstring name = to_wide(pipe_name_);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: the holder may learn who we are, not act as us.
        pipe = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            // No pipe. When two copies start together the holder may have
            // its mutex but not yet its pipe: wait for it within our time.
            // Without the mutex nobody holds the channel, and nothing comes.
            if (!holder_exists(mutex_name_)) throw_win32(error, pipe_name_);
            const DWORD left = milliseconds_until(deadline);
            if (left == 0) throw_win32(ERROR_TIMEOUT, pipe_name_);
            ::Sleep(std::min<DWORD>(left, 10));
            continue;
        }
        if (error != ERROR_PIPE_BUSY) throw_win32(error, pipe_name_);
        // The holder serves someone else: wait for its pipe, within our time.
        const DWORD left = milliseconds_until(deadline);
        if (left == 0 || (!::WaitNamedPipeW(name.c_str(), left) && ::GetLastError() != ERROR_PIPE_BUSY &&
                          ::GetLastError() != ERROR_FILE_NOT_FOUND))
            throw_win32(ERROR_TIMEOUT, pipe_name_);
        if (milliseconds_until(deadline) == 0) throw_win32(ERROR_TIMEOUT, pipe_name_);
    }
    struct Closer {
        HANDLE h;
        ~Closer() { ::CloseHandle(h); }
    } closer{pipe};

    ULONG holder = 0;
    if (::GetNamedPipeServerProcessId(pipe, &holder)) ::AllowSetForegroundWindow(holder);

    Overlapped write;
    DWORD bytes = 0, error = ERROR_SUCCESS;
    const DWORD length = static_cast<DWORD>(std::strlen(FOCUS_MESSAGE));
    if (!::WriteFile(pipe, FOCUS_MESSAGE, length, &bytes, &write.ov)) {
        error = ::GetLastError();
        if (error == ERROR_IO_PENDING &&
            finish(pipe, write, nullptr, milliseconds_until(deadline), bytes, error) == Wait::timed_out)
            throw_win32(ERROR_TIMEOUT, pipe_name_);
        if (error != ERROR_SUCCESS) throw_win32(error, pipe_name_);
    } else {
        ::GetOverlappedResult(pipe, &write.ov, &bytes, TRUE);
    }
    if (bytes != length) throw_win32(ERROR_WRITE_FAULT, pipe_name_);

    // The holder disconnects once it has taken the message; one that never
    // reads is reported, not taken for a success.
    char byte;
    Overlapped read;
    if (!::ReadFile(pipe, &byte, 1, &bytes, &read.ov)) {
        error = ::GetLastError();
        if (error == ERROR_IO_PENDING &&
            finish(pipe, read, nullptr, milliseconds_until(deadline), bytes, error) == Wait::timed_out)
            throw_win32(ERROR_TIMEOUT, pipe_name_);
        if (error != ERROR_SUCCESS && error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED &&
            error != ERROR_NO_DATA)
            throw_win32(error, pipe_name_);
    }
}

namespace win32 {

std::string current_user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::string sid;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = to_utf8(text);
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return sid;
}

}  // namespace win32

std::unique_ptr<InstanceChannel> make_instance_channel(const std::string& name, ChannelLimits limits) {
    check_channel_name(name);
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    std::string sid = win32::current_user_sid();
    // Without a SID the channel can't be made private; its claim then fails.
    std::string base = win32::channel_base_name(name, session, sid);
    return std::make_unique<Win32InstanceChannel>(std::move(base), std::move(sid), limits);
}

}  // namespace dayweave
