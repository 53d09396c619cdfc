#include "api/restapi_controller.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "store/app_config.hpp"
#include "support/fake_service.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::FakeService;
using testing::RecordedRequest;

class ConfigDir {
public:
    ConfigDir() : dir_(testing::make_temp_dir("dayweave-api")) {}
    ~ConfigDir() { fs::remove_all(dir_); }
    std::string write(const std::string& content, const std::string& name = "api_config.json") const {
        std::string path = dir_ + "/" + name;
        testing::write_file(path, content);
        return path;
    }
    std::string write_json(const Json& config) const { return write(config.dump(2)); }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

// ---- reading the file ---------------------------------------------------

TEST(ApiConfigFile, MissingFileNamesItsPath) {
    ConfigDir dir;
    const std::string path = dir.path() + "/api_config.json";
    try {
        ApiController api(path);
        FAIL();
    } catch (const ConfigFileMissingError& e) {
        EXPECT_EQ(std::string(e.what()), "Konfigurationsdatei nicht gefunden: " + path);
    }
}

TEST(ApiConfigFile, DefaultPathIsTheDataFolder) {
    testing::TempHome home;
    app_config::load();
    EXPECT_THROW(ApiController{}, ConfigFileMissingError);
    testing::write_file(app_config::CONFIG_PATH(), R"({"api_base_url": "http://x"})");
    EXPECT_EQ(ApiController{}.base_url, "http://x");
}

TEST(ApiConfigFile, InvalidJsonAndAByteOrderMarkAreInvalid) {
    ConfigDir dir;
    for (const std::string content : {"", "{", "{\"a\": }", "\xEF\xBB\xBF{}", "{} {}", "{'a': 1}"}) {
        try {
            ApiController api(dir.write(content));
            ADD_FAILURE() << "accepted: " << content;
        } catch (const ConfigFileInvalidError& e) {
            EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos) << e.what();
        }
    }
}

TEST(ApiConfigFile, OtherFaultsAreOfAnotherKind) {
    ConfigDir dir;
    const std::vector<std::string> paths = {
        dir.write("{\"a\": \"\xff\"}", "latin1.json"),  // not UTF-8
        dir.write("[1, 2]", "list.json"),
        dir.write("\"text\"", "text.json"),
        dir.path(),  // a folder
    };
    for (const auto& path : paths) {
        try {
            ApiController api(path);
            ADD_FAILURE() << "accepted " << path;
        } catch (const ConfigFileMissingError&) {
            ADD_FAILURE() << path;
        } catch (const ConfigFileInvalidError&) {
            ADD_FAILURE() << path;
        } catch (const std::exception& e) {
            EXPECT_STRNE(e.what(), "");
        }
    }
}

TEST(ApiConfigFile, EmptyObjectBuildsAndEveryCallFailsForLackOfEndpoints) {
    ConfigDir dir;
    ApiController api(dir.write("{}"));
    EXPECT_EQ(api.base_url, "");
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { api.search_issue("abc"); }, [&] { api.log_time(1, 0.25, ""); }, [&] { api.delete_time_entry("7"); }}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const ApiConfigError& e) {
            EXPECT_STREQ(e.what(), "'endpoints'");
        }
    }
}

TEST(ApiConfigFile, MemberOrderAndExactIntegersSurvive) {
    ConfigDir dir;
    ApiController api(dir.write(R"({"z": 1, "a": 2, "m": {"y": 9007199254740993, "b": 18446744073709551615}})"));
    EXPECT_EQ(api.config.dump(), R"({"z":1,"a":2,"m":{"y":9007199254740993,"b":18446744073709551615}})");
}

// ---- requests on the wire -------------------------------------------------

class ApiTest : public ::testing::Test {
protected:
    FakeService service;
    ConfigDir dir;

    Json config_with(Json endpoints, Json headers = Json::object()) {
        return Json{{"api_base_url", service.base_url()}, {"api_headers", headers}, {"endpoints", endpoints}};
    }
    ApiController client(const Json& config) { return ApiController(dir.write_json(config)); }
    RecordedRequest only_request() {
        auto r = service.requests();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? RecordedRequest{} : r.back();
    }
};

TEST_F(ApiTest, LogTimeSendsTheTemplatedRequest) {
    Json config = config_with(
        {{"log_time",
          {{"method", "POST"},
           {"path", "/issues/{issue_id}/time"},
           {"body",
            {{"hours", "{time_decimal}"},
             {"rounded", "{time_decimal:.2f}"},
             {"comment", "{comment}"},
             {"fixed", 1},
             {"big", 9007199254740993},
             {"both", "{issue_id} {query}"},
             {"literal", "{{x}}"},
             {"list", {"{comment}", 2, nullptr}},
             {"activity", "{custom_field_activity}"}}}}}},
        {{"Authorization", "Bearer {token}"}, {"X-Issue", "{issue_id}"}});
    config["api_base_url"] = service.base_url() + "/api{issue_id}";
    service.respond(CannedResponse{201, R"({"id": 5})"});
    ApiResult result = client(config).log_time(42, 0.25, "Grüße & \"Zitat\"", {{"custom_field_activity", 9}});
    EXPECT_EQ(result, Json({{"id", 5}}));

    RecordedRequest r = only_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api{issue_id}/issues/42/time");  // the base URL is not templated
    EXPECT_EQ(r.header("Authorization"), "Bearer {token}");  // a placeholder no call supplies stays
    EXPECT_EQ(r.header("X-Issue"), "42");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.body,
              R"({"hours":"0.25","rounded":"0.25","comment":"Grüße & \"Zitat\"","fixed":1,"big":9007199254740993,)"
              R"("both":"{issue_id} {query}","literal":"{x}","list":["Grüße & \"Zitat\"",2,null],"activity":"9"})");
}

TEST_F(ApiTest, HoursKeepTheirPlainTextForm) {
    Json config = config_with({{"log_time", {{"method", "POST"}, {"body", {{"h", "{time_decimal}"}}}}}});
    const std::vector<std::pair<int, std::string>> cases = {
        {5, "0.08333333333333333"}, {10, "0.16666666666666666"}, {15, "0.25"}, {25, "0.4166666666666667"},
        {60, "1.0"}, {90, "1.5"}, {24 * 60, "24.0"}};
    ApiController api = client(config);
    for (const auto& [minutes, text] : cases) api.log_time(1, minutes * 60 / 3600.0, "");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Json::parse(requests[i].body)["h"], cases[i].second);
}

TEST_F(ApiTest, SearchSendsEncodedParametersInTheirOrderAndNoBody) {
    Json config = config_with({{"search_issue",
                                {{"method", "GET"},
                                 {"path", "/search.json"},
                                 {"params", {{"q", "{query}"}, {"limit", 25}, {"a&b", "x=y"}}}}}});
    client(config).search_issue("Fehler & Größe 100%");
    RecordedRequest r = only_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.query, "q=Fehler%20%26%20Gr%C3%B6%C3%9Fe%20100%25&limit=25&a%26b=x%3Dy");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Content-Type"), "");
}

TEST_F(ApiTest, BaseUrlAndPathAreJoinedAsTheyAre) {
    Json config = config_with({{"delete_time_entry", {{"method", "DELETE"}, {"path", "entries/{time_entry_id}"}}}});
    service.respond(CannedResponse{204, ""});
    // No slash is added: "…:PORTentries/77" is no URL at all.
    EXPECT_TRUE(is_error_result(client(config).delete_time_entry("77")));
    config["api_base_url"] = service.base_url() + "/v1/";
    EXPECT_EQ(client(config).delete_time_entry("78"), std::nullopt);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/entries/78");
}

TEST_F(ApiTest, ConfigurationFaultsFailTheCallWithNothingSent) {
    struct Case {
        std::string name;
        Json config;
        std::string endpoint;
        std::string text;  // empty: any description
    };
    const Json ok_endpoint = {{"method", "GET"}, {"path", "/x"}};
    std::vector<Case> cases = {
        {"no endpoints", Json{{"api_base_url", service.base_url()}}, "search_issue", "'endpoints'"},
        {"endpoint missing", config_with({{"log_time", ok_endpoint}}), "search_issue",
         "Endpunkt 'search_issue' nicht in der Konfiguration gefunden."},
        {"endpoint null", config_with({{"search_issue", nullptr}}), "search_issue",
         "Endpunkt 'search_issue' nicht in der Konfiguration gefunden."},
        {"endpoint empty", config_with({{"search_issue", Json::object()}}), "search_issue",
         "Endpunkt 'search_issue' nicht in der Konfiguration gefunden."},
        {"no method", config_with({{"search_issue", {{"path", "/x"}}}}), "search_issue", "'method'"},
        {"empty field in a header", config_with({{"search_issue", ok_endpoint}}, {{"X-Token", "abc{}"}}), "search_issue", ""},
        {"lone brace in the path", config_with({{"search_issue", {{"method", "GET"}, {"path", "/x}"}}}}), "search_issue", ""},
        {"numbered field in the body", config_with({{"search_issue", {{"method", "POST"}, {"body", {{"a", "{0}"}}}}}}), "search_issue", ""},
        {"spec that does not fit", config_with({{"search_issue", {{"method", "GET"}, {"params", {{"q", "{query:d}"}}}}}}), "search_issue", ""},
        {"endpoints not an object", Json{{"endpoints", Json::array()}}, "search_issue", ""},
        {"endpoint not an object", config_with({{"search_issue", "GET /x"}}), "search_issue", ""},
        {"headers not an object", config_with({{"search_issue", ok_endpoint}}, Json::array({"a"})), "search_issue", ""},
        {"base url not a text", Json{{"api_base_url", 5}, {"endpoints", {{"search_issue", ok_endpoint}}}}, "search_issue", ""},
        {"path not a text", config_with({{"search_issue", {{"method", "GET"}, {"path", 3}}}}), "search_issue", ""},
        {"params not an object", config_with({{"search_issue", {{"method", "GET"}, {"params", "q"}}}}), "search_issue", ""},
    };
    for (const Case& c : cases) {
        ApiController api = client(c.config);
        try {
            api._execute(c.endpoint, Json{{"query", "abc"}});
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const ApiConfigError& e) {
            if (!c.text.empty()) {
                EXPECT_EQ(std::string(e.what()), c.text) << c.name;
            }
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ApiTest, ServiceFailuresAreErrorResults) {
    struct Case {
        std::string name;
        CannedResponse answer;
        std::vector<std::string> contains;
    };
    const std::vector<Case> cases = {
        {"404", {404, R"({"message":"nope"})"}, {"404", "Client Error", "Not Found", "/items"}},
        {"422", {422, "{}"}, {"422", "Client Error"}},
        {"500", {500, "kaputt", "text/plain"}, {"500", "Server Error", "Internal Server Error"}},
        {"503", {503, ""}, {"503", "Server Error"}},
        {"empty 200", {200, ""}, {"parse error"}},
        {"html 201", {201, "<html></html>", "text/html"}, {"parse error"}},
    };
    Json config = config_with({{"search_issue", {{"method", "GET"}, {"path", "/items"}, {"params", {{"key", "geheim"}}}}}});
    ApiController api = client(config);
    for (const Case& c : cases) {
        service.respond(c.answer);
        ApiResult result = api.search_issue("abc");
        ASSERT_TRUE(is_error_result(result)) << c.name;
        std::string text = (*result)["error"];
        for (const auto& part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(text.find("geheim"), std::string::npos) << "credentials in the text: " << text;
        EXPECT_EQ(result->size(), 1u);
    }
}

TEST_F(ApiTest, NoContentAndNullAreNothingAndOtherJsonComesBackAsIs) {
    Json config = config_with({{"search_issue", {{"method", "GET"}}}});
    ApiController api = client(config);
    const std::vector<std::pair<CannedResponse, ApiResult>> cases = {
        {{204, ""}, std::nullopt},
        {{200, "null"}, std::nullopt},
        {{200, R"([{"id": 1, "display": "A"}])"}, Json::parse(R"([{"id": 1, "display": "A"}])")},
        {{200, R"({"error": "vom Dienst"})"}, Json{{"error", "vom Dienst"}}},
        {{200, "9007199254740993"}, Json(9007199254740993)},
        {{200, "\"text\""}, Json("text")},
    };
    for (const auto& [answer, expected] : cases) {
        service.respond(answer);
        EXPECT_EQ(api.search_issue("abc"), expected) << answer.body;
    }
}

TEST_F(ApiTest, TransportFailuresAreErrorResults) {
    // Nobody listens on a port we just had and gave back.
    const std::vector<std::string> bases = {
        "http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()),  // refused
        "",                                                          // no scheme, no host
        "ftp://127.0.0.1",                                           // not a protocol we speak
        "http://[::1",                                               // malformed
    };
    for (const auto& base : bases) {
        Json config = {{"api_base_url", base}, {"endpoints", {{"search_issue", {{"method", "GET"}, {"path", "/x"}}}}}};
        ApiResult result = client(config).search_issue("abc");
        ASSERT_TRUE(is_error_result(result)) << base;
        EXPECT_FALSE((*result)["error"].get<std::string>().empty()) << base;
    }
}

// With the idle limit made short through the transport; the 10 s of every
// call are the defaults that HttpTimeouts.TheDefaultsAreTenSecondsEachAndTenInAll checks.
TEST_F(ApiTest, AServiceThatNeverAnswersGivesAnErrorResultAfterTheTimeOut) {
    testing::LoopbackListener listener;  // accepted by the kernel, never answered
    Json config = {{"api_base_url", listener.base_url()},
                   {"endpoints", {{"search_issue", {{"method", "GET"}}}}}};
    using namespace std::chrono_literals;
    ApiController api(dir.write_json(config), std::make_shared<CurlTransport>(HttpTimeouts{1000ms, 1s, 30000ms}));
    auto begin = std::chrono::steady_clock::now();
    ApiResult result = api.search_issue("abc");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(is_error_result(result));
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 5.0);
}

TEST_F(ApiTest, SeveralSearchesAtOnceOnOneClientEachGetTheirOwnAnswer) {
    service.respond([](const RecordedRequest& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return CannedResponse{200, Json{{"hits", {{{"id", r.query}, {"t", "x"}}}}}.dump()};
    });
    Json config = config_with({{"search_issue",
                                {{"method", "GET"},
                                 {"params", {{"q", "{query}"}}},
                                 {"response_mapping", {{"results_path", "hits"}, {"id_field", "id"}, {"display_field", "t"}}}}}});
    const ApiController api = client(config);
    std::vector<std::future<ApiResult>> searches;
    for (int i = 0; i < 8; ++i)
        searches.push_back(std::async(std::launch::async, [&api, i] { return api.search_issue("suche" + std::to_string(i)); }));
    for (int i = 0; i < 8; ++i) {
        ApiResult r = searches[static_cast<size_t>(i)].get();
        ASSERT_TRUE(r && r->is_array() && r->size() == 1) << (r ? r->dump() : "nothing");
        EXPECT_EQ((*r)[0]["id"], "q=suche" + std::to_string(i));
    }
}

TEST(StatusErrorText, ShowsCodeReasonAndTheUrlWithoutCredentials) {
    EXPECT_EQ(status_error_text(404, "Not Found", "https://h.example/a/b"), "404 Client Error: Not Found for url: https://h.example/a/b");
    EXPECT_EQ(status_error_text(503, "", "https://h.example/x?key=geheim"), "503 Server Error: Service Unavailable for url: https://h.example/x");
    EXPECT_EQ(status_error_text(401, "Unauthorized", "https://ich:geheim@h.example/x"), "401 Client Error: Unauthorized for url: https://h.example/x");
    EXPECT_EQ(status_error_text(418, "", "http://h/t@x"), "418 Client Error:  for url: http://h/t@x");
}

// ---- response mapping ---------------------------------------------------

TEST(NestedValue, DotPathLookup) {
    const Json doc = Json::parse(R"({"a": {"b": {"c": 5}, "zero": 0, "empty": {}, "list": [{"x": 1}], "t": "text"},
                                    "": {"": "leer"}, "n": null})");
    struct Case {
        Json path;
        ApiResult expected;
    };
    const std::vector<Case> cases = {
        {"a.b.c", Json(5)},
        {"a.b", Json{{"c", 5}}},
        {"a.zero", Json(0)},          // an empty value at the end is returned as it is
        {"a.empty", Json::object()},
        {"a.zero.x", std::nullopt},   // an empty value in the middle ends the lookup
        {"a.empty.x", std::nullopt},
        {"a.list.0", std::nullopt},   // never an index into a list
        {"a.list", Json::parse(R"([{"x": 1}])")},
        {"a.t.x", std::nullopt},      // a text is no object
        {"a.missing", std::nullopt},
        {"a.missing.deeper", std::nullopt},
        {"", Json{{"", "leer"}}},     // an empty path is one empty key
        {".", Json("leer")},
        {"n", Json(nullptr)},
        {5, std::nullopt},            // a path that is not a text
    };
    for (const Case& c : cases) EXPECT_EQ(ApiController::_get_nested_value(doc, c.path), c.expected) << c.path.dump();
    EXPECT_EQ(ApiController::_get_nested_value(std::nullopt, "a"), std::nullopt);
    EXPECT_EQ(ApiController::_get_nested_value(Json(0), "a"), std::nullopt);
}

TEST_F(ApiTest, LogTimeMapping) {
    struct Case {
        std::string name;
        Json mapping;  // null: none configured
        CannedResponse answer;
        ApiResult expected;
    };
    const Json usual = {{"results_path", "data.entry"}, {"id_field", "id"}};
    const std::vector<Case> cases = {
        {"entry found", usual, {201, R"({"data": {"entry": {"id": 9007199254740993}}})"}, Json{{"id", 9007199254740993}}},
        {"id zero is an id", usual, {201, R"({"data": {"entry": {"id": 0}}})"}, Json{{"id", 0}}},
        {"id empty text is an id", usual, {201, R"({"data": {"entry": {"id": ""}}})"}, Json{{"id", ""}}},
        {"nested id", {{"results_path", "data"}, {"id_field", "entry.id"}}, {201, R"({"data": {"entry": {"id": "e-1"}}})"}, Json{{"id", "e-1"}}},
        {"entry empty object", usual, {201, R"({"data": {"entry": {}}})"},
         error_result("Ergebnisobjekt unter Pfad 'data.entry' nicht gefunden.")},
        {"entry missing", usual, {201, R"({"data": {}})"}, error_result("Ergebnisobjekt unter Pfad 'data.entry' nicht gefunden.")},
        {"id null", usual, {201, R"({"data": {"entry": {"id": null}}})"},
         error_result("ID-Feld 'id' im Ergebnisobjekt nicht gefunden.")},
        {"id missing", usual, {201, R"({"data": {"entry": {"x": 1}}})"}, error_result("ID-Feld 'id' im Ergebnisobjekt nicht gefunden.")},
        {"entry at the top needs no mapping", nullptr, {201, R"({"id": 7, "hours": 0.25})"}, Json::parse(R"({"id": 7, "hours": 0.25})")},
        {"empty mapping counts as none", Json::object(), {201, R"({"id": 7})"}, Json{{"id", 7}}},
        {"no path reaches the top", {{"results_path", ""}, {"id_field", "id"}}, {201, R"({"id": 7})"},
         error_result("Ergebnisobjekt unter Pfad '' nicht gefunden.")},
        {"204 is nothing", usual, {204, ""}, std::nullopt},
        {"empty answer passes", usual, {200, "{}"}, Json::object()},
        {"error answer passes", usual, {200, R"({"error": "Dienst sagt nein"})"}, Json{{"error", "Dienst sagt nein"}}},
    };
    for (const Case& c : cases) {
        Json ep = {{"method", "POST"}, {"path", "/t"}};
        if (!c.mapping.is_null()) ep["response_mapping"] = c.mapping;
        service.respond(c.answer);
        EXPECT_EQ(client(config_with({{"log_time", ep}})).log_time(1, 0.25, ""), c.expected) << c.name;
    }
}

TEST_F(ApiTest, SearchMapping) {
    struct Case {
        std::string name;
        Json mapping;
        CannedResponse answer;
        ApiResult expected;
    };
    const Json usual = {{"results_path", "results"}, {"id_field", "id"}, {"display_field", "title"}};
    const std::vector<Case> cases = {
        {"hits in order, members in order", usual,
         {200, R"({"results": [{"title": "B", "id": 2}, {"id": "X-1", "title": "A"}]})"},
         Json::parse(R"([{"id": 2, "display": "B"}, {"id": "X-1", "display": "A"}])")},
        {"dropped: no display, null id; kept: empty display", usual,
         {200, R"({"results": [{"id": 1}, {"id": null, "title": "n"}, {"id": 3, "title": ""}]})"},
         Json::parse(R"([{"id": 3, "display": ""}])")},
        {"empty list is no hits", usual, {200, R"({"results": []})"}, Json::array()},
        {"object instead of a list", usual, {200, R"({"results": {"id": 1}})"},
         error_result("Ergebnisliste unter Pfad 'results' nicht gefunden.")},
        {"list at the top with a mapping", usual, {200, R"([{"id": 1, "title": "A"}])"},
         error_result("Ergebnisliste unter Pfad 'results' nicht gefunden.")},
        {"list at the top without one", nullptr, {200, R"([{"id": 1, "display": "A"}])"},
         Json::parse(R"([{"id": 1, "display": "A"}])")},
        {"index paths drop every hit", {{"results_path", "results"}, {"id_field", "ids.0"}, {"display_field", "title"}},
         {200, R"({"results": [{"ids": [1], "title": "A"}]})"}, Json::array()},
        {"nested display", {{"results_path", "issues"}, {"id_field", "key"}, {"display_field", "fields.summary"}},
         {200, R"({"issues": [{"key": "P-1", "fields": {"summary": "Sum"}}]})"}, Json::parse(R"([{"id": "P-1", "display": "Sum"}])")},
        {"error answer passes", usual, {200, R"({"error": "x"})"}, Json{{"error", "x"}}},
        {"empty list answer passes", usual, {200, "[]"}, Json::array()},
    };
    for (const Case& c : cases) {
        Json ep = {{"method", "GET"}, {"path", "/s"}};
        if (!c.mapping.is_null()) ep["response_mapping"] = c.mapping;
        service.respond(c.answer);
        EXPECT_EQ(client(config_with({{"search_issue", ep}})).search_issue("abc"), c.expected) << c.name;
    }
}

TEST_F(ApiTest, MappingWithoutANeededKeyFailsTheOperation) {
    struct Case {
        std::string endpoint;
        Json mapping;
        std::string answer;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"log_time", {{"id_field", "id"}}, R"({"e": {"id": 1}})", "'results_path'"},
        {"log_time", {{"results_path", "e"}}, R"({"e": {"id": 1}})", "'id_field'"},
        {"search_issue", {{"id_field", "id"}, {"display_field", "t"}}, R"({"r": []})", "'results_path'"},
        {"search_issue", {{"results_path", "r"}, {"id_field", "id"}}, R"({"r": [{"id": 1}]})", "'display_field'"},
        {"search_issue", {{"results_path", "r"}, {"display_field", "t"}}, R"({"r": [{"id": 1, "t": "x"}]})", "'id_field'"},
        {"search_issue", "not an object", R"({"r": []})", ""},
    };
    for (const Case& c : cases) {
        service.respond(CannedResponse{200, c.answer});
        ApiController api = client(config_with({{c.endpoint, {{"method", "POST"}, {"response_mapping", c.mapping}}}}));
        try {
            if (c.endpoint == "log_time") api.log_time(1, 0.25, "");
            else api.search_issue("abc");
            ADD_FAILURE() << c.mapping.dump();
        } catch (const ApiConfigError& e) {
            if (!c.text.empty()) {
                EXPECT_EQ(std::string(e.what()), c.text);
            }
        }
    }
    // With an empty list the missing field names go unnoticed.
    service.respond(CannedResponse{200, R"({"r": []})"});
    EXPECT_EQ(client(config_with({{"search_issue", {{"method", "GET"}, {"response_mapping", {{"results_path", "r"}}}}}}))
                  .search_issue("abc"),
              Json::array());
}

TEST_F(ApiTest, FurtherArgumentsOfLogTimeReplaceTheFirstThree) {
    Json config = config_with({{"log_time", {{"method", "POST"}, {"body", {{"c", "{comment}"}, {"x", "{extra}"}}}}}});
    client(config).log_time(1, 0.25, "alt", {{"comment", "neu"}, {"extra", true}});
    EXPECT_EQ(only_request().body, R"({"c":"neu","x":"true"})");
}

}  // namespace
}  // namespace dayweave
