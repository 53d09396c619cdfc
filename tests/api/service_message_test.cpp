// What a refused call says: the service's own message below the status line,
// taken from the body shapes services use, bounded, and without our secrets.
#include "api/service_message.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "api/api_cli.hpp"
#include "api/restapi_controller.hpp"
#include "assign/entry_deletion.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;

struct Shape {
    const char* name;
    std::string body;
    std::string message;
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(ServiceMessage, TheCommonBodyShapesGiveTheServicesOwnWords) {
    std::string thirty_errors = "{\"errors\": [";
    for (int i = 0; i < 30; ++i) thirty_errors += (i ? ",\"F" : "\"F") + std::to_string(i) + "\"";
    thirty_errors += "]}";
    std::string twenty_lines;
    for (int i = 0; i < 20; ++i) twenty_lines += (i ? "\nF" : "F") + std::to_string(i);

    const std::vector<Shape> shapes = {
        {"Redmine", R"j({"errors": ["Kommentar ist zu lang (nicht mehr als 1024 Zeichen)"]})j",
         "Kommentar ist zu lang (nicht mehr als 1024 Zeichen)"},
        {"several errors, one line each", R"({"errors": ["Aktivität fehlt", "Stunden ist ungültig"]})",
         "Aktivität fehlt\nStunden ist ungültig"},
        {"Jira", R"({"errorMessages": ["Vorgang fehlt"], "errors": {"timeSpent": "Zeit fehlt"}})",
         "Vorgang fehlt\ntimeSpent: Zeit fehlt"},
        {"GraphQL", R"({"data": null, "errors": [{"message": "Zugriff verweigert", "locations": [{"line": 1}]}]})",
         "Zugriff verweigert"},
        {"message", R"({"message": "404 Project Not Found"})", "404 Project Not Found"},
        {"message by field", R"({"message": {"spent_at": ["is invalid"]}})", "spent_at: is invalid"},
        {"OAuth: the description, not the code", R"({"error": "invalid_token", "error_description": "Abgelaufen"})",
         "Abgelaufen"},
        {"problem details", R"({"title": "Bad Request", "detail": "Stunden fehlen"})", "Stunden fehlen"},
        {"error text", R"({"error": "kaputt"})", "kaputt"},
        {"error object", R"({"error": {"code": 400, "message": "Ungültig"}})", "Ungültig"},
        {"a line break inside a message", R"({"errors": ["erste\nzweite"]})", "erste zweite"},
        {"no known member: the text", R"({"status": "fail"})", R"({"status": "fail"})"},
        {"HTML: its text on one line", "<html>\n  <body>Fehler\tintern</body>\r\n</html>\n",
         "<html> <body>Fehler intern</body> </html>"},
        {"control characters", "a\x01" "b\x1b[31mc\x7f\xc2\x85", "ab[31mc"},
        {"not UTF-8", "gr\xfc\xdf", "gr\xef\xbf\xbd\xef\xbf\xbd"},
        {"empty", "", ""},
        {"blank", " \r\n\t", ""},
        {"empty object", "{}", ""},
        {"null", "null", ""},
        {"only empty messages", R"({"errors": ["", " "]})", ""},
        {"a long text: its first 300 characters", repeated("ä", 400), repeated("ä", 300)},
        {"a long message: cut and marked", "{\"message\": \"" + repeated("x", 2000) + "\"}", repeated("x", 999) + "…"},
        {"many messages: the first twenty", thirty_errors, twenty_lines},
    };
    for (const Shape& s : shapes) EXPECT_EQ(service_message(s.body), s.message) << s.name;
}

TEST(ServiceMessage, OurCredentialsAreMaskedWhereTheServiceEchoesThem) {
    HttpRequest request;
    request.url = "https://ich:pw-2468@tasks.example.com/issues.json";
    request.headers = {{"Authorization", "Bearer tok-98765"}, {"X-Redmine-API-Key", "k-4711-abcd"},
                       {"Accept", "application/json"}};
    request.params = {{"api_key", "p-secret"}, {"limit", "25"}};
    const std::string body = R"j({"errors": ["Schlüssel k-4711-abcd, Token tok-98765 (Bearer tok-98765), )j"
                             R"(p-secret ungültig; erwartet application/json, limit 25", "Anmeldung pw-2468"]})";
    EXPECT_EQ(service_message(body, credentials_of(request)),
              "Schlüssel ***, Token *** (***), *** ungültig; erwartet application/json, limit 25\nAnmeldung ***");
    // The fallback is masked before it is cut: no half key at the end.
    const std::string text = repeated("a", 295) + "k-4711-abcd";
    EXPECT_EQ(service_message(text, credentials_of(request)), repeated("a", 295) + "***");
}

class RefusedCall : public ::testing::Test {
protected:
    testing::FakeService service;
    std::string dir = testing::make_temp_dir("dayweave-refused");
    std::string config = dir + "/api_config.json";

    void SetUp() override {
        Json c = Json::parse(testing::booking_service_config(service.base_url()));
        c["api_headers"] = {{"X-Redmine-API-Key", "k-4711-abcd"}};
        testing::write_file(config, c.dump());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(RefusedCall, TheErrorResultKeepsTheStatusLineAndAddsTheMessageAndTheCommandLinePrintsIt) {
    service.respond(CannedResponse{
        422, R"j({"errors": ["Kommentar ist zu lang (nicht mehr als 1024 Zeichen)", "Schlüssel k-4711-abcd"]})j"});
    const std::string expected = "422 Client Error: Unprocessable Entity for url: " + service.base_url() +
                                 "/tasks/7/time_entries\n\nKommentar ist zu lang (nicht mehr als 1024 Zeichen)\n"
                                 "Schlüssel ***";
    ApiController api(config);
    ApiResult result = api.log_time(7, 0.25, std::string(1200, 'k'));
    ASSERT_TRUE(is_error_result(result));
    EXPECT_EQ(*result, (Json{{"error", expected}}));

    std::ostringstream out, err;
    EXPECT_EQ(run_api_cli({"--config", config, "log-time", "7", "0.25"}, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find(expected), std::string::npos) << err.str();

    // A deletion the service no longer knows still reads as such with its message.
    service.respond(CannedResponse{404, R"({"message": "Time entry 404 not found"})"});
    result = api.delete_time_entry("5");
    ASSERT_TRUE(is_error_result(result));
    EXPECT_EQ((*result)["error"], "404 Client Error: Not Found for url: " + service.base_url() +
                                      "/time_entries/5.json\n\nTime entry 404 not found");
    EXPECT_TRUE(is_not_found_status((*result)["error"]));
}

}  // namespace
}  // namespace dayweave
