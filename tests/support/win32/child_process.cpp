#include "support/child_process.hpp"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <stdexcept>

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

// The child gets a UTF-16 command line and environment through CreateProcessW,
// which looks for the program as the command line's first word (on PATH too).
// Its stdout is the client end of a named pipe of our own, read overlapped,
// since an anonymous pipe can't be waited on with a time-out.
namespace dayweave::testing {
namespace {

using win32::to_utf8;
using win32::to_wide;

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t value_of(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// One argument as the C runtime's parser reads it back (CommandLineToArgvW):
// quoted when it holds blanks or quotes or is empty, backslashes doubled
// only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Windows names variables without regard to case.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                      TRUE) == CSTR_LESS_THAN;
    }
};

std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::wstring, std::wstring, NoCase> vars;
    if (wchar_t* all = ::GetEnvironmentStringsW()) {
        for (const wchar_t* e = all; *e; e += std::wcslen(e) + 1) {
            const std::wstring kv = e;
            // Entries such as "=C:=C:\..." name per-drive folders: kept as they are.
            const std::size_t eq = kv.find(L'=', 1);
            if (eq != std::wstring::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        ::FreeEnvironmentStringsW(all);
    }
    for (const auto& [name, value] : changes) {
        if (value) vars[to_wide(name)] = to_wide(*value);
        else vars.erase(to_wide(name));
    }
    std::wstring block;
    for (const auto& [name, value] : vars) {
        block += name + L"=" + value;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// The exit code a process ended by signal() gets, from which wait() tells
// such an end from a normal one.
constexpr DWORD kKilledBase = 0xDEAD0000;

}  // namespace

struct ChildProcess::PendingRead {
    OVERLAPPED overlapped{};
    char buffer[4096];
    bool in_flight = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env,
                           const std::string& working_dir)
    : pending_(std::make_unique<PendingRead>()) {
    if (argv.empty()) throw std::invalid_argument("no program to start");
    static std::atomic<int> counter{0};
    const std::wstring pipe_name = L"\\\\.\\pipe\\dayweave-test-child-" + std::to_wstring(::GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(counter++);
    HANDLE out_read = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                             FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    if (out_read == INVALID_HANDLE_VALUE) win32::throw_last_error("stdout pipe");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_write = ::CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out_write == INVALID_HANDLE_VALUE) {
        ::CloseHandle(out_read);
        win32::throw_last_error("stdout pipe");
    }
    HANDLE in_read = nullptr, in_write = nullptr;
    if (!::CreatePipe(&in_read, &in_write, &inherit, 0)) {
        ::CloseHandle(out_read);
        ::CloseHandle(out_write);
        win32::throw_last_error("stdin pipe");
    }
    // Our ends stay ours.
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);

    std::wstring command_line;
    for (const std::string& arg : argv) append_quoted(command_line, to_wide(arg));
    std::wstring block = environment_block(env);
    const std::wstring folder = to_wide(working_dir);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(),
                                          folder.empty() ? nullptr : folder.c_str(), &startup, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    in_ = value_of(in_write);
    out_ = value_of(out_read);
    pending_->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started) throw std::runtime_error("spawn failed: " + argv[0] + " (error " + std::to_string(error) + ")");
    ::CloseHandle(info.hThread);
    process_ = value_of(info.hProcess);
    pid_ = static_cast<pid_t>(info.dwProcessId);
}

ChildProcess::~ChildProcess() {
    if (process_ != -1 && running()) {
        ::TerminateProcess(handle_of(process_), kKilledBase + 9);
        wait(2000);
    }
    if (pending_->in_flight) {
        DWORD n = 0;
        ::CancelIoEx(handle_of(out_), &pending_->overlapped);
        ::GetOverlappedResult(handle_of(out_), &pending_->overlapped, &n, TRUE);
    }
    if (pending_->overlapped.hEvent) ::CloseHandle(pending_->overlapped.hEvent);
    if (in_ != -1) ::CloseHandle(handle_of(in_));
    if (out_ != -1) ::CloseHandle(handle_of(out_));
    if (process_ != -1) ::CloseHandle(handle_of(process_));
}

void ChildProcess::write_stdin(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (in_ == -1 || !::WriteFile(handle_of(in_), text.data() + done, static_cast<DWORD>(text.size() - done), &n,
                                      nullptr))
            throw std::runtime_error("write to child failed");
        done += n;
    }
}

void ChildProcess::close_stdin() {
    if (in_ != -1) ::CloseHandle(handle_of(in_));
    in_ = -1;
}

bool ChildProcess::fill(int timeout_ms) {
    if (eof_) return false;
    PendingRead& read = *pending_;
    DWORD n = 0;
    if (!read.in_flight) {
        ::ResetEvent(read.overlapped.hEvent);
        if (::ReadFile(handle_of(out_), read.buffer, sizeof read.buffer, &n, &read.overlapped)) {
            buffer_.append(read.buffer, n);
            eof_ = n == 0;
            return n > 0;
        }
        if (::GetLastError() != ERROR_IO_PENDING) {
            eof_ = true;  // the child closed its end (ERROR_BROKEN_PIPE)
            return false;
        }
        read.in_flight = true;
    }
    if (::WaitForSingleObject(read.overlapped.hEvent, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return false;
    read.in_flight = false;
    if (!::GetOverlappedResult(handle_of(out_), &read.overlapped, &n, FALSE) || n == 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(read.buffer, n);
    return true;
}

std::optional<int> ChildProcess::wait(int timeout_ms) {
    if (status_) return status_;
    if (::WaitForSingleObject(handle_of(process_), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(handle_of(process_), &code);
    if (code >= kKilledBase && code < kKilledBase + 64) status_ = -static_cast<int>(code - kKilledBase);
    else status_ = static_cast<int>(code);
    return status_;
}

void ChildProcess::signal(int sig) {
    if (running()) ::TerminateProcess(handle_of(process_), kKilledBase + static_cast<DWORD>(sig));
}

}  // namespace dayweave::testing
