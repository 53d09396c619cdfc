// The fake task service answers as a plain server: what our client's timing
// measures is the exchange, not a compression the real services need not do.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/fake_service.hpp"

namespace dayweave::testing {
namespace {

// One request written as a client that takes every encoding would write it,
// and the whole answer as it came over the socket.
std::string exchange(int port, const std::string& accept_encoding) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /search.json?q=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " +
                                accept_encoding + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

TEST(FakeService, LongAnswersGoOutUncompressedWhateverTheClientAccepts) {
    std::string hits = "[";
    for (int i = 0; i < 10000; ++i)
        hits += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"display":"Aufgabe )" +
                std::to_string(i) + R"("})";
    hits += "]";
    FakeService service;
    service.respond(CannedResponse{200, hits});
    for (const char* accepted : {"br, gzip, deflate", "gzip", "br"}) {
        SCOPED_TRACE(accepted);
        const std::string answer = exchange(service.port(), accepted);
        const size_t end_of_head = answer.find("\r\n\r\n");
        ASSERT_NE(end_of_head, std::string::npos);
        const std::string head = answer.substr(0, end_of_head);
        EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << head;
        EXPECT_EQ(answer.substr(end_of_head + 4), hits);
    }
    // What the client sent is still recorded as it came.
    ASSERT_EQ(service.requests("GET").size(), 3u);
    EXPECT_EQ(service.requests("GET")[0].header("accept-encoding"), "br, gzip, deflate");
}

}  // namespace
}  // namespace dayweave::testing
