#include "app/single_instance.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void send_raw(int port, const std::string& bytes) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    if (!bytes.empty()) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fd = claim_port(0);
        ASSERT_GE(fd, 0);
        port = bound_port(fd);
        listener = std::thread([this] {
            serve_focus_requests(fd, [this] { ++focus_count; }, 500);
            ended = true;
        });
    }
    void TearDown() override {
        stop_listening(fd);
        listener.join();
    }
    // Sends a plain "focus" and waits until it was seen: everything sent
    // before it has then been served.
    void sync() {
        int before = focus_count;
        send_focus(port);
        ASSERT_TRUE(testing::wait_for([&] { return focus_count == before + 1; }, 5000));
    }
    int fd = -1, port = 0;
    std::atomic<int> focus_count{0};
    std::atomic<bool> ended{false};
    std::thread listener;
};

TEST_F(ListenerTest, OnlyTheExactFiveBytesAskForFocus) {
    send_focus(port);
    ASSERT_TRUE(testing::wait_for([&] { return focus_count == 1; }, 5000));
    for (const std::string payload : {"focus\n", "FOCUS", "", "focu", "focusfocus", " focus"}) {
        send_raw(port, payload);
        sync();
        EXPECT_EQ(focus_count, 2) << "payload '" << payload << "'";
        focus_count = 1;
    }
}

TEST_F(ListenerTest, FocusInTwoPiecesIsIgnored) {
    int c = connect_to(port);
    ASSERT_GE(c, 0);
    ASSERT_EQ(::send(c, "foc", 3, MSG_NOSIGNAL), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::send(c, "us", 2, MSG_NOSIGNAL);
    ::close(c);
    sync();
    EXPECT_EQ(focus_count, 1);
}

TEST_F(ListenerTest, SilentClientDoesNotBlockTheChannel) {
    int stalled = connect_to(port);  // connects and never sends or closes
    ASSERT_GE(stalled, 0);
    auto begin = std::chrono::steady_clock::now();
    sync();  // the listener gives up on the silent one after its read time
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
    ::close(stalled);
    EXPECT_FALSE(ended);
}

TEST_F(ListenerTest, ClosingTheSocketStopsTheListener) {
    stop_listening(fd);
    ASSERT_TRUE(testing::wait_for([&] { return ended.load(); }, 3000));
    fd = -1;
    EXPECT_THROW(send_focus(port), std::system_error);
}

TEST(SingleInstancePort, SecondBindFailsAndAReleasedPortCanBeClaimedAgain) {
    int first = claim_port(0);
    ASSERT_GE(first, 0);
    int port = bound_port(first);
    EXPECT_EQ(claim_port(port), -1);
    stop_listening(first);
    int again = claim_port(port);
    EXPECT_GE(again, 0);
    stop_listening(again);
}

TEST(SingleInstancePort, SendingToNobodyFailsWithTheSystemsText) {
    int fd = claim_port(0);
    int port = bound_port(fd);
    stop_listening(fd);
    try {
        send_focus(port);
        FAIL() << "nobody listens";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace dayweave
