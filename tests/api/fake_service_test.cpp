// The fake task service answers as a plain server: what our client's timing
// measures is the exchange, not a compression the real services need not do.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_service.hpp"
#include "support/loopback_socket.hpp"

namespace dayweave::testing {
namespace {

// One request written as a client that takes every encoding would write it,
// and the whole answer as it came over the socket.
std::string exchange(int port, const std::string& accept_encoding) {
    LoopbackConnection connection = LoopbackConnection::connect(port);
    const std::string request = "GET /search.json?q=abc HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: " +
                                accept_encoding + "\r\nConnection: close\r\n\r\n";
    EXPECT_TRUE(connection.send_all(request));
    return connection.receive_all();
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
