// The Windows single-instance channel on the real system: one holder per
// name, "focus" delivered and nothing else, the channel free again at once.
#include "platform/win32/win32_instance_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/windows_api.hpp"
#include "win32_test_support.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

// A channel name no other test, and no running Dayweave, uses.
std::string unique_name() {
    static std::atomic<int> counter{0};
    return "DayweaveTest-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

struct Holder {
    std::unique_ptr<InstanceChannel> channel;
    std::atomic<int> focus_count{0};
    std::thread listener;

    Holder(const std::string& name, ChannelLimits limits = {}) : channel(make_instance_channel(name, limits)) {}
    bool start() {
        if (!channel->claim()) return false;
        listener = std::thread([this] { channel->serve([this] { ++focus_count; }); });
        return true;
    }
    ~Holder() {
        channel->close();
        if (listener.joinable()) listener.join();
    }
};

// Writes raw bytes to the holder's pipe as another program might.
void send_raw(const std::string& name, const std::string& bytes) {
    auto* channel = static_cast<Win32InstanceChannel*>(make_instance_channel(name).release());
    const std::wstring pipe_name(channel->pipe_name().begin(), channel->pipe_name().end());
    delete channel;
    ASSERT_TRUE(::WaitNamedPipeW(pipe_name.c_str(), 3000));
    HANDLE pipe = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!bytes.empty()) ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    char byte;
    DWORD got = 0;
    ::ReadFile(pipe, &byte, 1, &got, nullptr);  // ends when the holder lets go
    ::CloseHandle(pipe);
}

TEST(Win32InstanceChannelTest, OneHolderAndFocusReachesIt) {
    const std::string name = unique_name();
    Holder first(name);
    ASSERT_TRUE(first.start());
    EXPECT_FALSE(make_instance_channel(name)->claim());
    // Another name is another channel; case makes no other name.
    EXPECT_TRUE(make_instance_channel(unique_name())->claim());
    EXPECT_FALSE(make_instance_channel("dayweavetest" + name.substr(std::string("DayweaveTest").size()))->claim());

    make_instance_channel(name)->send_focus();
    // The sender returns once the holder has taken the message.
    EXPECT_EQ(first.focus_count.load(), 1);
    make_instance_channel(name)->send_focus();
    EXPECT_EQ(first.focus_count.load(), 2);
}

TEST(Win32InstanceChannelTest, OnlyExactlyFocusInOneReadCounts) {
    const std::string name = unique_name();
    Holder first(name);
    ASSERT_TRUE(first.start());
    for (const std::string& bytes : {std::string("focus\n"), std::string("FOCUS"), std::string("foc"), std::string()})
        send_raw(name, bytes);
    EXPECT_EQ(first.focus_count.load(), 0);
    make_instance_channel(name)->send_focus();
    EXPECT_EQ(first.focus_count.load(), 1);
}

TEST(Win32InstanceChannelTest, ASilentClientHoldsThePipeOnlyForTheReadTime) {
    const std::string name = unique_name();
    ChannelLimits limits;
    limits.read_time = milliseconds{300};
    Holder first(name, limits);
    ASSERT_TRUE(first.start());
    auto* probe = static_cast<Win32InstanceChannel*>(make_instance_channel(name).release());
    const std::wstring pipe_name(probe->pipe_name().begin(), probe->pipe_name().end());
    delete probe;
    HANDLE silent = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(silent, INVALID_HANDLE_VALUE);
    const auto start = steady_clock::now();
    make_instance_channel(name)->send_focus();  // waits for the pipe, then is served
    EXPECT_GE(steady_clock::now() - start, milliseconds{250});
    EXPECT_EQ(first.focus_count.load(), 1);
    ::CloseHandle(silent);
}

TEST(Win32InstanceChannelTest, ClosingFreesTheChannelAtOnce) {
    const std::string name = unique_name();
    {
        Holder first(name);
        ASSERT_TRUE(first.start());
        first.channel->close();
        EXPECT_FALSE(first.channel->claim());  // a closed channel stays closed
        Holder second(name);
        EXPECT_TRUE(second.start());
    }
    // Nobody holds it: the hand-over fails with the reason.
    try {
        make_instance_channel(name)->send_focus();
        FAIL() << "sent to nobody";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

// Two copies started together: the holder has taken the mutex but not yet
// made its pipe when the second one sends. The hand-over waits for the pipe
// instead of giving up; once nobody holds the mutex it fails at once.
TEST(Win32InstanceChannelTest, AHolderStillMakingItsPipeIsWaitedFor) {
    const std::string name = unique_name();
    auto* probe = static_cast<Win32InstanceChannel*>(make_instance_channel(name).release());
    const std::string pipe_name = probe->pipe_name();
    delete probe;
    const std::string prefix = "\\\\.\\pipe\\";
    ASSERT_EQ(pipe_name.rfind(prefix, 0), 0u) << pipe_name;
    const std::string mutex_name = "Local\\" + pipe_name.substr(prefix.size());
    const std::wstring wide_pipe(pipe_name.begin(), pipe_name.end());
    const std::wstring wide_mutex(mutex_name.begin(), mutex_name.end());

    // The starting holder, played by the test: the mutex first, the pipe later.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide_mutex.c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    std::atomic<bool> done{false};
    std::string failure;
    std::thread second([&] {
        try {
            make_instance_channel(name)->send_focus();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    std::this_thread::sleep_for(milliseconds{300});
    const bool waiting = !done;
    EXPECT_TRUE(waiting) << "gave up before the pipe was there: " << (waiting ? std::string() : failure);
    std::string received;
    if (waiting) {
        const HANDLE pipe = ::CreateNamedPipeW(wide_pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 1024, 0, nullptr);
        EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
        if (pipe != INVALID_HANDLE_VALUE) {
            if (::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
                char buffer[16];
                DWORD got = 0;
                if (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) received.assign(buffer, got);
            }
            ::DisconnectNamedPipe(pipe);
            ::CloseHandle(pipe);
        }
    }
    second.join();
    EXPECT_EQ(received, "focus");
    EXPECT_EQ(failure, "");

    // The holder gone, mutex and all: nothing to wait for.
    ::CloseHandle(mutex);
    const auto start = steady_clock::now();
    try {
        make_instance_channel(name)->send_focus();
        ADD_FAILURE() << "sent to nobody";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_LT(steady_clock::now() - start, milliseconds{1000});
}

}  // namespace
}  // namespace dayweave
