// The task-service client under hostile and careless input: configuration
// files and answers that try to inject, leak, exhaust or crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "api/api_cli.hpp"
#include "api/restapi_controller.hpp"
#include "support/fake_service.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::FakeService;
using testing::RecordedRequest;

// The time targets hold for an optimised build; the sanitizers slow every
// allocation several times over, still far below what quadratic cost takes.
#ifdef __SANITIZE_ADDRESS__
constexpr double TIME_SCALE = 10;
#else
constexpr double TIME_SCALE = 1;
#endif

double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

std::string error_text(const ApiResult& r) {
    return is_error_result(r) && (*r)["error"].is_string() ? (*r)["error"].get<std::string>() : "";
}

class HostileTest : public ::testing::Test {
protected:
    FakeService service;
    std::string dir = testing::make_temp_dir("dayweave-hostile");
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& content, const std::string& name = "api_config.json") {
        std::string path = dir + "/" + name;
        testing::write_file(path, content);
        return path;
    }
    Json config_with(Json endpoints, Json headers = Json::object()) {
        return Json{{"api_base_url", service.base_url()}, {"api_headers", headers}, {"endpoints", endpoints}};
    }
    ApiController client(const Json& config, std::shared_ptr<HttpTransport> transport = {}) {
        return ApiController(write(config.dump()), std::move(transport));
    }
    // A search whose answer is `answer`, its hits under "hits" with "id" and "t".
    ApiResult search_hits(const std::string& answer) {
        service.respond(CannedResponse{200, answer});
        Json config = config_with({{"search_issue",
                                    {{"method", "GET"},
                                     {"response_mapping", {{"results_path", "hits"}, {"id_field", "id"}, {"display_field", "t"}}}}}});
        return client(config).search_issue("abc");
    }
};

// ---- what goes on the wire ------------------------------------------------

TEST_F(HostileTest, AHeaderValueWithALineBreakOrNulIsAnErrorResultAndNothingIsSent) {
    Json config = config_with({{"log_time", {{"method", "POST"}, {"body", {{"c", "{comment}"}}}}}},
                              {{"X-Comment", "{comment}"}});
    for (const std::string& comment :
         std::vector<std::string>{"eins\r\nX-Evil: 1", "eins\nzwei", "eins\rzwei", std::string("eins\0zwei", 9)}) {
        ApiResult r = client(config).log_time(1, 0.25, comment);
        EXPECT_NE(error_text(r).find("X-Comment"), std::string::npos) << error_text(r);
    }
    EXPECT_TRUE(service.requests().empty());
    // The same comment in the body is only text, and goes out escaped.
    config["api_headers"] = Json::object();
    EXPECT_FALSE(is_error_result(client(config).log_time(1, 0.25, "eins\r\nzwei")));
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HostileTest, AMethodIsLettersOnlyOrTheCallFailsWithNothingSent) {
    const std::vector<std::string> refused = {"",           "GET\r\nX-Evil: 1", "GET /evil HTTP/1.1\r\n\r\nGET",
                                              "PO ST",      "GET\n",            std::string("GET\0X", 5),
                                              "M-SEARCH",   "GET1",             "DELETE\t"};
    for (const std::string& method : refused) {
        ApiController api = client(config_with({{"delete_time_entry", {{"method", method}, {"path", "/t"}}}}));
        try {
            api.delete_time_entry("1");
            ADD_FAILURE() << Json(method).dump();
        } catch (const ApiConfigError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'method' muss ein HTTP-Methodenname aus Buchstaben sein, etwa GET, POST oder DELETE");
        }
    }
    EXPECT_TRUE(service.requests().empty());
    for (const char* method : {"DELETE", "Post", "get"}) {
        EXPECT_NO_THROW(client(config_with({{"delete_time_entry", {{"method", method}, {"path", "/t"}}}}))
                            .prepare("delete_time_entry", Json{{"time_entry_id", "1"}}))
            << method;
    }
    client(config_with({{"delete_time_entry", {{"method", "DELETE"}, {"path", "/t"}}}})).delete_time_entry("1");
    EXPECT_EQ(service.requests("DELETE").size(), 1u);
}

TEST_F(HostileTest, AUrlWithoutHttpOrHttpsIsAnErrorResultAndNothingIsSent) {
    const std::string host_port = service.base_url().substr(std::string("http://").size());
    for (const std::string& base : std::vector<std::string>{host_port, host_port + "/api", "ftp://" + host_port,
                                                             "file:///etc", "//" + host_port}) {
        Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/x"}}}}, {{"Authorization", "Bearer geheim"}});
        config["api_base_url"] = base;
        ApiResult r = client(config).search_issue("abc");
        EXPECT_NE(error_text(r).find("http://"), std::string::npos) << base << ": " << error_text(r);
    }
    EXPECT_TRUE(service.requests().empty());
    Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/x"}}}});
    config["api_base_url"] = "HTTP://" + host_port;  // the letter case of a scheme does not matter
    EXPECT_FALSE(is_error_result(client(config).search_issue("abc")));
}

struct RedirectCase {
    int status;
    const char* method;
    const char* then_method;  // nullptr: refused, nothing sent after the redirect
    bool keeps_body;
};

TEST_F(HostileTest, RedirectsKeepTheMethodOrAreRefused) {
    const std::vector<RedirectCase> cases = {
        {307, "POST", "POST", true},     {308, "POST", "POST", true},  {307, "DELETE", "DELETE", true},
        {308, "PATCH", "PATCH", true},   {301, "GET", "GET", false},   {302, "GET", "GET", false},
        {303, "GET", "GET", false},      {301, "POST", nullptr, false}, {302, "POST", nullptr, false},
        {303, "POST", nullptr, false},   {302, "DELETE", nullptr, false}, {303, "DELETE", nullptr, false},
        {301, "PUT", nullptr, false},    {302, "PATCH", nullptr, false},
    };
    for (const RedirectCase& c : cases) {
        const std::string what = std::to_string(c.status) + " " + c.method;
        const size_t before = service.requests().size();
        service.respond([&](const RecordedRequest& r) {
            if (r.path == "/start") return CannedResponse{c.status, "", "text/plain", {{"Location", "/end"}}};
            return CannedResponse{200, R"({"angekommen": true})"};
        });
        Json config = config_with({{"log_time", {{"method", c.method}, {"path", "/start"}, {"body", {{"h", "{time_decimal}"}}}}}});
        ApiResult r = client(config).log_time(1, 0.25, "");
        auto got = service.requests();
        if (!c.then_method) {
            std::string expected = "Weiterleitung (" + std::to_string(c.status) + ") würde " + c.method +
                                   " in GET verwandeln und wurde nicht befolgt: " + service.base_url() + "/end";
            if (c.status == 303) expected += " (der Dienst hat die Anfrage womöglich schon ausgeführt)";
            EXPECT_EQ(error_text(r), expected) << what;
            EXPECT_EQ(got.size(), before + 1) << what;
            continue;
        }
        EXPECT_EQ(r, Json({{"angekommen", true}})) << what;
        ASSERT_EQ(got.size(), before + 2) << what;
        const RecordedRequest& then = got[before + 1];
        EXPECT_EQ(then.path, "/end");
        EXPECT_EQ(then.method, c.then_method) << what;
        EXPECT_EQ(then.body, c.keeps_body ? R"({"h":"0.25"})" : "") << what;
        EXPECT_EQ(then.header("Content-Type"), c.keeps_body ? "application/json" : "") << what;
    }
}

TEST_F(HostileTest, ADeletionAnsweredWithARedirectToAGetIsNotADeletion) {
    // A service that moved answers the DELETE with 302 to a page that says 200.
    service.respond([](const RecordedRequest& r) {
        if (r.method == "DELETE") return CannedResponse{302, "", "text/plain", {{"Location", "/login"}}};
        return CannedResponse{200, "{}"};
    });
    ApiResult r = client(config_with({{"delete_time_entry", {{"method", "DELETE"}, {"path", "/t/{time_entry_id}"}}}}))
                      .delete_time_entry("7");
    EXPECT_EQ(error_text(r), "Weiterleitung (302) würde DELETE in GET verwandeln und wurde nicht befolgt: " +
                                 service.base_url() + "/login");
    EXPECT_TRUE(service.requests("GET").empty());
}

// Every header of the configuration: any of them may carry the key.
const Json CREDENTIAL_HEADERS = {{"Authorization", "Bearer geheim"},
                                 {"X-Redmine-API-Key", "redmine-geheim"},
                                 {"PRIVATE-TOKEN", "gitlab-geheim"},
                                 {"X-Api-Key", "api-geheim"},
                                 {"X-Other", "auch-nicht"}};

void expect_headers(const RecordedRequest& got, bool present, const std::string& what) {
    for (const auto& [name, value] : CREDENTIAL_HEADERS.items())
        EXPECT_EQ(got.header(name), present ? value.get<std::string>() : "") << what << ": " << name;
}

TEST_F(HostileTest, TheConfigurationsHeadersGoOnlyToItsOwnOrigin) {
    FakeService elsewhere;
    elsewhere.respond(CannedResponse{404, ""});
    // The same server under another host name is another origin too.
    const std::string other_host = "http://localhost:" + std::to_string(service.port());
    struct Case {
        const char* what;
        std::string target;
    };
    const std::vector<Case> cases = {{"another port", elsewhere.base_url() + "/gone"}, {"another host", other_host + "/gone"}};
    for (const Case& c : cases) {
        service.respond([&](const RecordedRequest& r) {
            if (r.path == "/start") return CannedResponse{302, "", "text/plain", {{"Location", "/moved"}}};
            if (r.path == "/moved") return CannedResponse{302, "", "text/plain", {{"Location", c.target}}};
            return CannedResponse{404, ""};
        });
        const size_t before = service.requests().size();
        Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/start"}}}}, CREDENTIAL_HEADERS);
        ApiResult r = client(config).search_issue("abc");
        EXPECT_EQ(error_text(r), "404 Client Error: Not Found for url: " + c.target) << c.what;
        std::vector<RecordedRequest> here = service.requests();
        ASSERT_GE(here.size(), before + 2) << c.what;
        EXPECT_EQ(here[before + 1].path, "/moved");
        expect_headers(here[before + 1], true, std::string(c.what) + ", same origin");
        const std::vector<RecordedRequest> there = c.target.starts_with(other_host) ? std::vector(here.begin() + static_cast<std::ptrdiff_t>(before) + 2, here.end())
                                                                                    : elsewhere.requests();
        ASSERT_EQ(there.size(), 1u) << c.what;
        EXPECT_EQ(there[0].path, "/gone");
        expect_headers(there[0], false, c.what);
    }
}

TEST_F(HostileTest, ABodyThatGoesElsewhereKeepsItsTypeButNoOtherHeader) {
    FakeService elsewhere;
    service.respond(CannedResponse{307, "", "text/plain", {{"Location", elsewhere.base_url() + "/neu"}}});
    Json headers = CREDENTIAL_HEADERS;
    headers["Content-Type"] = "application/vnd.api+json";
    Json config = config_with({{"log_time", {{"method", "POST"}, {"body", {{"h", "{time_decimal}"}}}}}}, headers);
    EXPECT_EQ(client(config).log_time(1, 0.25, ""), Json::object());
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    const RecordedRequest got = elsewhere.requests()[0];
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body, R"({"h":"0.25"})");
    EXPECT_EQ(got.header("Content-Type"), "application/vnd.api+json");
    expect_headers(got, false, "307 elsewhere");
}

TEST_F(HostileTest, ARedirectToAnotherSchemeIsAnErrorResult) {
    service.respond(CannedResponse{302, "", "text/plain", {{"Location", "ftp://127.0.0.1/x"}}});
    ApiResult r = client(config_with({{"search_issue", {{"method", "GET"}}}})).search_issue("abc");
    EXPECT_NE(error_text(r).find("Weiterleitung"), std::string::npos) << error_text(r);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HostileTest, AHashInATemplatedPathKeepsTheQuery) {
    Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/find/{query}"}, {"params", {{"q", "{query}"}}}}}});
    client(config).search_issue("C#");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, "/find/C#");
    EXPECT_EQ(service.requests()[0].query, "q=C%23");
}

TEST_F(HostileTest, AMethodWithoutBodySendsNoContentType) {
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        client(config_with({{"delete_time_entry", {{"method", method}, {"path", "/t"}}}})).delete_time_entry("1");
        RecordedRequest r = service.requests().back();
        EXPECT_EQ(r.method, method);
        EXPECT_EQ(r.header("Content-Type"), "") << method;
    }
    // A type the configuration names is still sent.
    client(config_with({{"delete_time_entry", {{"method", "POST"}}}}, {{"Content-Type", "text/plain"}})).delete_time_entry("1");
    EXPECT_EQ(service.requests().back().header("Content-Type"), "text/plain");
}

// A booking or a deletion holds the window: ten seconds in all, whatever
// the service does.
TEST(HttpTimeouts, TheDefaultsAreTenSecondsEachAndTenInAll) {
    HttpTimeouts t;
    EXPECT_EQ(t.connect, 10s);
    EXPECT_EQ(t.idle, 10s);
    EXPECT_EQ(t.total, 10s);
}

TEST_F(HostileTest, AServiceThatTricklesIsCutOffAtTheTotalLimit) {
    testing::LoopbackListener trickle;
    std::atomic<bool> stop{false};
    std::thread server([&] {
        testing::LoopbackConnection c = trickle.accept();
        if (!c.valid()) return;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n[";
        c.send_all(head);
        // A byte every 300 ms: never idle for a second, done only after 9 s.
        for (int i = 0; i < 30 && !stop && c.send("1") == 1; ++i) std::this_thread::sleep_for(300ms);
    });
    Json config = {{"api_base_url", trickle.base_url()}, {"endpoints", {{"search_issue", {{"method", "GET"}}}}}};
    ApiController api = client(config, std::make_shared<CurlTransport>(HttpTimeouts{1000ms, 1s, 2500ms}));
    auto begin = std::chrono::steady_clock::now();
    ApiResult result = api.search_issue("abc");
    double seconds = seconds_since(begin);
    stop = true;
    server.join();
    ASSERT_TRUE(is_error_result(result));
    EXPECT_GE(seconds, 2.3);
    EXPECT_LT(seconds, 6.0);
}

TEST_F(HostileTest, ASilentServiceIsCutOffAtTheTotalLimitToo) {
    testing::LoopbackListener silent;  // the kernel accepts, nobody answers
    Json config = {{"api_base_url", silent.base_url()}, {"endpoints", {{"log_time", {{"method", "POST"}}}}}};
    // The idle limit alone would wait far longer than the whole exchange may.
    ApiController api = client(config, std::make_shared<CurlTransport>(HttpTimeouts{1000ms, 30s, 1500ms}));
    auto begin = std::chrono::steady_clock::now();
    ApiResult result = api.log_time(1, 0.25, "");
    double seconds = seconds_since(begin);
    ASSERT_TRUE(is_error_result(result));
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 5.0);
}

// ---- what comes back --------------------------------------------------------

TEST_F(HostileTest, OneInvalidUtf8ByteSpoilsOnlyItsOwnText) {
    ApiResult r = search_hits("{\"hits\": [{\"id\": 1, \"t\": \"Gr\xfc\xdf" "e\"}, {\"id\": 2, \"t\": \"gut\"}]}");
    ASSERT_TRUE(r && r->is_array()) << (r ? r->dump() : "nothing");
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0]["display"], "Gr\xEF\xBF\xBD\xEF\xBF\xBD" "e");
    EXPECT_EQ((*r)[1]["display"], "gut");
}

TEST_F(HostileTest, AnAnswerThatIsNotJsonIsDescribedWithoutQuotingIt) {
    service.respond(CannedResponse{200, "{\"token\": \"GEHEIM-123\n\"}", "text/plain"});
    ApiResult r = client(config_with({{"search_issue", {{"method", "GET"}}}})).search_issue("abc");
    EXPECT_NE(error_text(r).find("line 2, column 0"), std::string::npos) << error_text(r);
    EXPECT_EQ(error_text(r).find("GEHEIM"), std::string::npos) << error_text(r);
    EXPECT_EQ(error_text(r).find("token"), std::string::npos) << error_text(r);
}

constexpr size_t SIXTEEN_MB = 16 * 1024 * 1024;

// A JSON text of exactly `bytes` bytes: one long text.
std::string json_text_of_size(size_t bytes) { return "\"" + std::string(bytes - 2, 'x') + "\""; }

TEST_F(HostileTest, AnAnswerLargerThanSixteenMegabytesIsAnErrorResult) {
    Json config = config_with({{"search_issue", {{"method", "GET"}}}});
    // A type that the test service does not compress, so the sizes are the bytes sent.
    service.respond(CannedResponse{200, json_text_of_size(SIXTEEN_MB), "application/problem+json"});
    ApiResult whole = client(config).search_issue("abc");
    ASSERT_TRUE(whole && whole->is_string()) << error_text(whole);
    EXPECT_EQ(whole->get_ref<const std::string&>().size(), SIXTEEN_MB - 2);
    for (int status : {200, 404}) {
        service.respond(CannedResponse{status, json_text_of_size(SIXTEEN_MB + 1), "application/problem+json"});
        EXPECT_EQ(error_text(client(config).search_issue("abc")), "Antwort größer als 16 MB") << status;
    }
}

TEST_F(HostileTest, AnEndlessAnswerIsReadNoFurtherThanSixteenMegabytes) {
    testing::LoopbackListener endless;
    std::atomic<size_t> sent{0};
    std::thread server([&] {
        testing::LoopbackConnection c = endless.accept();
        if (!c.valid()) return;
        const size_t announced = 256 * 1024 * 1024;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(announced) + "\r\n\r\n\"";
        c.send_all(head);
        const std::string chunk(64 * 1024, 'x');
        while (sent < announced) {
            const std::ptrdiff_t n = c.send(chunk);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        c.close();
    });
    Json config = {{"api_base_url", endless.base_url()}, {"endpoints", {{"search_issue", {{"method", "GET"}}}}}};
    ApiResult result = client(config).search_issue("abc");
    server.join();
    EXPECT_EQ(error_text(result), "Antwort größer als 16 MB");
    // What the socket buffers took on top of the limit, far from the 256 MB.
    EXPECT_LT(sent.load(), 3 * SIXTEEN_MB);
}

// gzip of '"', `run` times 'x' and '"', in fixed-Huffman deflate: the x run
// as one literal and matches of 258 at distance 1, so a few hundred bytes
// of it unpack into megabytes.
std::string gzip_of_quoted_run(size_t run) {
    std::string out = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::uint32_t bits = 0;
    int used = 0;
    auto put = [&](std::uint32_t value, int count) {  // least significant bit first
        for (int k = 0; k < count; ++k) {
            bits |= ((value >> k) & 1u) << used;
            if (++used == 8) {
                out.push_back(static_cast<char>(bits));
                bits = 0;
                used = 0;
            }
        }
    };
    auto code = [&](std::uint32_t value, int count) {  // Huffman codes go most significant bit first
        for (int k = count - 1; k >= 0; --k) put((value >> k) & 1u, 1);
    };
    auto literal = [&](unsigned char c) { code(0x30u + c, 8); };  // literals 0 to 143
    put(1, 1);  // the last block
    put(1, 2);  // fixed Huffman codes
    literal('"');
    size_t left = run;
    if (left > 0) {
        literal('x');
        --left;
    }
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258 (symbol 285)
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left) literal('x');
    literal('"');
    code(0, 7);  // end of block
    if (used) out.push_back(static_cast<char>(bits));
    std::uint32_t crc = 0xFFFFFFFFu;
    auto crc_of = [&crc](unsigned char c) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    };
    crc_of('"');
    for (size_t k = 0; k < run; ++k) crc_of('x');
    crc_of('"');
    crc = ~crc;
    const std::uint32_t size = static_cast<std::uint32_t>(run + 2);
    for (std::uint32_t word : {crc, size})
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((word >> (8 * k)) & 0xFFu));
    return out;
}

TEST_F(HostileTest, ACompressedAnswerCountsAsItUnpacks) {
    for (size_t unpacked : {SIXTEEN_MB, SIXTEEN_MB + 1}) {
        const std::string packed = gzip_of_quoted_run(unpacked - 2);
        ASSERT_LT(packed.size(), 200u * 1024);
        testing::LoopbackListener server;
        std::thread serve([&] {
            testing::LoopbackConnection c = server.accept();
            if (!c.valid()) return;
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                       "Content-Length: " + std::to_string(packed.size()) + "\r\n\r\n" + packed;
            c.send_all(answer);
            c.receive_all();  // until the client hangs up
        });
        Json config = {{"api_base_url", server.base_url()}, {"endpoints", {{"search_issue", {{"method", "GET"}}}}}};
        ApiResult result = client(config).search_issue("abc");
        serve.join();
        if (unpacked == SIXTEEN_MB) {
            ASSERT_TRUE(result && result->is_string()) << error_text(result);
            EXPECT_EQ(result->get_ref<const std::string&>(), std::string(SIXTEEN_MB - 2, 'x'));
        } else {
            EXPECT_EQ(error_text(result), "Antwort größer als 16 MB");
        }
    }
}

TEST_F(HostileTest, OneLoneSurrogateEscapeSpoilsOnlyItsOwnCharacter) {
    ApiResult r = search_hits(
        R"({"hits": [{"id": 1, "t": "Start \ud83d Ende"}, {"id": 2, "t": "\ud83d\ude00 gut"}, {"id": 3, "t": "\udc00"}]})");
    ASSERT_TRUE(r && r->is_array()) << (r ? r->dump() : "nothing");
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0]["display"], "Start \xEF\xBF\xBD Ende");
    EXPECT_EQ((*r)[1]["display"], "\xF0\x9F\x98\x80 gut");
    EXPECT_EQ((*r)[2]["display"], "\xEF\xBF\xBD");
}

TEST(ParseAnswerJson, LoneSurrogatesReadAsReplacementCharactersAndNothingElseChanges) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("\ud83d")", fffd},                                  // a lone high half
        {R"("\uDE00")", fffd},                                  // a lone low half
        {R"("a\ud83dz")", "a" + fffd + "z"},                    // between letters
        {R"("\ud83d\u0041")", fffd + "A"},                      // a high half before no low half
        {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},  // the second high half has its pair
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},              // a valid pair
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},              // in capitals
        {R"("\ude00\ud83d")", fffd + fffd},                     // the halves the wrong way round
        {R"("\\ud83d")", "\\ud83d"},                            // an escaped backslash, then plain text
        {R"("\\\ud83d")", "\\" + fffd},                         // an escaped backslash, then a lone half
        {R"("\ufffd \u00e4 \n")", fffd + " \xC3\xA4 \n"},       // other escapes as they are
        {R"({"\ud83d": "\ud83d"})", ""},                        // keys too (checked below)
    };
    for (const auto& [text, expected] : cases) {
        Json value;
        try {
            value = parse_answer_json(text);
        } catch (const JsonReadError& e) {
            ADD_FAILURE() << text << ": " << e.what();
            continue;
        }
        if (value.is_object()) {
            EXPECT_EQ(value.dump(), "{\"" + fffd + "\":\"" + fffd + "\"}") << text;
            continue;
        }
        EXPECT_EQ(value, expected) << text;
    }
    // A broken text stays broken, and where it breaks is still said right.
    try {
        parse_answer_json("[\"\\ud83d\",\n  \"\\ud83d\" x]");
        ADD_FAILURE();
    } catch (const JsonReadError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2, column 12"), std::string::npos) << e.what();
    }
    // The configuration's reader stays strict.
    EXPECT_THROW(parse_json(R"("\ud83d")"), JsonReadError);
}

std::string huge_object(size_t members) {
    std::string text = "{";
    for (size_t i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + "}";
}

TEST_F(HostileTest, AHugeAnswerObjectParsesInLinearTime) {
    // A JSON type that the test service does not compress: its brotli takes
    // longer than the whole parse.
    service.respond(CannedResponse{200, "{\"entry\": " + huge_object(80000) + "}", "application/problem+json"});
    Json config = config_with({{"log_time",
                                {{"method", "POST"}, {"response_mapping", {{"results_path", "entry"}, {"id_field", "k79999"}}}}}});
    ApiController api = client(config);
    auto begin = std::chrono::steady_clock::now();
    ApiResult r = api.log_time(1, 0.25, "");
    double seconds = seconds_since(begin);
    EXPECT_EQ(r, Json({{"id", 79999}}));
    EXPECT_LT(seconds, 0.5 * TIME_SCALE) << "80,000 members";
    std::printf("80,000 members through log_time: %.3f s\n", seconds);
}

TEST_F(HostileTest, AHugeBodyIsTemplatedInLinearTime) {
    Json body = parse_json(huge_object(80000));
    body["k0"] = "{query}";
    Json config = config_with({{"search_issue", {{"method", "POST"}, {"body", body}}}});
    ApiController api = client(config);
    auto begin = std::chrono::steady_clock::now();
    HttpRequest request = api.prepare("search_issue", Json{{"query", "abc"}});
    double seconds = seconds_since(begin);
    ASSERT_TRUE(request.body);
    EXPECT_EQ((*request.body)["k0"], "abc");
    EXPECT_EQ(request.body->back(), 79999);
    EXPECT_LT(seconds, 0.5 * TIME_SCALE) << "80,000 members";
}

TEST(ParseJson, KeepsOrderAndLetsALaterDuplicateReplaceInPlace) {
    EXPECT_EQ(parse_json(R"({"z": 1, "a": {"y": 2, "b": 3}, "z": 4, "m": [1, {"q": 5}]})").dump(),
              R"({"z":4,"a":{"y":2,"b":3},"m":[1,{"q":5}]})");
    EXPECT_EQ(parse_json("[[], {}, [[1]]]").dump(), "[[],{},[[1]]]");
    EXPECT_EQ(parse_json("18446744073709551615").get<std::uint64_t>(), 18446744073709551615u);
}

TEST(ParseJson, AHugeObjectParsesInLinearTime) {
    const std::string text = huge_object(300000);
    auto begin = std::chrono::steady_clock::now();
    Json big = parse_json(text);
    double parse = seconds_since(begin);
    ASSERT_EQ(big.size(), 300000u);
    EXPECT_EQ(big.back(), 299999);
    EXPECT_LT(parse, 1.5 * TIME_SCALE) << "300,000 members";
    std::printf("300,000 members parsed: %.3f s\n", parse);
}

TEST(ParseJson, NestingDeeperThanTheLimitIsRefusedWithAClearText) {
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(parse_json(nested(MAX_JSON_DEPTH)));
    for (size_t depth : {MAX_JSON_DEPTH + 1, size_t(20000)}) {
        try {
            parse_json(nested(depth));
            ADD_FAILURE() << depth;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find("256 Ebenen"), std::string::npos) << e.what();
        }
    }
}

TEST(ParseJson, ErrorTextsKeepPositionAndKindButNoFragment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"Authorization\": \"Bearer SECRET\n\"}", "line 2, column 0"},
        {"{\"a\": SECRET}", "invalid literal"},
        {"{\"a\": 1e99999}", "number overflow"},
        {"{\"a\": \"\\uD800SECRET\"}", "surrogate"},
    };
    for (const auto& [text, says] : cases) {
        try {
            parse_json(text);
            ADD_FAILURE() << text;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("99999"), std::string::npos) << e.what();
        }
    }
}

// ---- the configuration file ---------------------------------------------------

TEST_F(HostileTest, ABrokenConfigNeverQuotesTheKey) {
    try {
        ApiController api(write("{\"api_headers\": {\"Authorization\": \"Bearer SECRET\n\"}}"));
        FAIL();
    } catch (const ConfigFileInvalidError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("parse error at line 2, column 0"), std::string::npos) << text;
        EXPECT_NE(text.find("control character"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        EXPECT_EQ(text.find("Bearer"), std::string::npos) << text;
    }
}

TEST_F(HostileTest, DeepNestingInAConfigIsInvalidAndNeverReachesTheTemplates) {
    for (const char* member : {"body", "params"}) {
        std::string deep = std::string(20000, '[') + "\"{query}\"" + std::string(20000, ']');
        std::string text = std::string(R"({"endpoints": {"search_issue": {"method": "GET", ")") + member + "\": " + deep + "}}}";
        EXPECT_THROW(ApiController api(write(text)), ConfigFileInvalidError) << member;
    }
    std::string deep_headers = "{\"api_headers\": {\"a\": " + std::string(20000, '{') + std::string(20000, '}') + "}}";
    EXPECT_THROW(ApiController api(write(deep_headers)), ConfigFileInvalidError);
}

TEST_F(HostileTest, AConfigThatIsNotARegularFileFailsAtOnce) {
    const std::string fifo = dir + "/fifo.json";
    testing::make_special_file(fifo);
    std::vector<std::string> paths = {fifo};
    if (const std::string zero = dir + "/zero.json"; testing::link_to_endless_device(zero)) paths.push_back(zero);
    for (const std::string& path : paths) {
        auto reading = std::async(std::launch::async, [path]() -> std::string {
            try {
                ApiController api(path);
                return "accepted";
            } catch (const ConfigFileMissingError&) {
                return "missing";
            } catch (const ConfigFileInvalidError&) {
                return "invalid";
            } catch (const std::exception& e) {
                return e.what();
            }
        });
        if (reading.wait_for(5s) != std::future_status::ready) {
            // Let a blocked reader go before the test ends.
            testing::release_special_file(path);
            FAIL() << "reading " << path << " hangs";
        }
        EXPECT_EQ(reading.get(), "Konfigurationsdatei ist keine reguläre Datei: " + path);
    }
}

TEST_F(HostileTest, AConfigLargerThanSixteenMegabytesIsRefused) {
    std::string big = "{\"a\": \"" + std::string(16 * 1024 * 1024, 'x') + "\"}";
    const std::string path = write(big);
    try {
        ApiController api(path);
        FAIL();
    } catch (const ConfigFileInvalidError&) {
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Konfigurationsdatei ist größer als 16 MB: " + path);
    }
    big.resize(16 * 1024 * 1024 - 2);
    EXPECT_NO_THROW(ApiController api(write(big + "\"}")));
}

// ---- dayweave-api -------------------------------------------------------------

TEST_F(HostileTest, DryRunMasksQueryValuesAndTheUserPartUnlessAsked) {
    Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/x?key=abc&flag"}, {"params", {{"q", "{query}"}, {"leer", ""}}}}}});
    config["api_base_url"] = "https://ich:geheim@tasks.example/api";
    const std::string path = write(config.dump());
    std::ostringstream out, err;
    EXPECT_EQ(run_api_cli({"--config", path, "--dry-run", "search", "suche"}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), "GET https://********@tasks.example/api/x?key=********&flag&q=********&leer=\n");
    std::ostringstream shown;
    EXPECT_EQ(run_api_cli({"--config", path, "--dry-run", "--show-secrets", "search", "suche"}, shown, err), 0);
    EXPECT_EQ(shown.str(), "GET https://ich:geheim@tasks.example/api/x?key=abc&flag&q=suche&leer=\n");
}

TEST(ApiCli, HelpPrintsTheUsageWithStatusZero) {
    const std::vector<std::vector<std::string>> calls = {{"--help"}, {"-h"}, {"search", "--help"}};
    for (const std::vector<std::string>& args : calls) {
        std::ostringstream out, err;
        EXPECT_EQ(run_api_cli(args, out, err), 0);
        EXPECT_EQ(out.str().rfind("Aufruf:\n", 0), 0u) << out.str();
        EXPECT_EQ(err.str(), "");
    }
}

}  // namespace
}  // namespace dayweave
