// The shipped configurations against a fake server that answers in each
// service's documented shapes.
#include <gtest/gtest.h>

#include <filesystem>

#include "api/local_zone.hpp"
#include "api/restapi_controller.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::FakeService;
using testing::RecordedRequest;

class ExampleTest : public ::testing::Test {
protected:
    // Bookings lie on a winter day, long past, as a drag on an earlier day gives them.
    testing::LocalZone zone{"Europe/Berlin"};
    FakeService service;
    std::string dir = testing::make_temp_dir("dayweave-example");
    void SetUp() override {
        if (!testing::LocalZone::names_known) GTEST_SKIP() << testing::LocalZone::NAMES_UNKNOWN;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The example as shipped, pointed at the fake server.
    ApiController load(const std::string& relative) {
        Json config = Json::parse(testing::read_file(std::string(DAYWEAVE_SOURCE_DIR) + "/" + relative));
        std::string base = config["api_base_url"];
        config["api_base_url"] = service.base_url();
        std::string path = dir + "/api_config.json";
        testing::write_file(path, config.dump(2));
        return ApiController(path);
    }

    // Answers by method and path; anything else is a 404.
    void routes(std::map<std::string, CannedResponse> table) {
        service.respond([table](const RecordedRequest& r) {
            auto it = table.find(r.method + " " + r.path);
            return it == table.end() ? CannedResponse{404, ""} : it->second;
        });
    }
    RecordedRequest last() { return service.requests().back(); }

    // What the program adds to every booking of the quarter from 10:05 on
    // 18.12.2026, with further arguments of the caller.
    static Json at_1005(Json further = Json::object()) {
        Json args = booking_time_arguments(make_local_time(2026, 12, 18, 10, 5), make_local_time(2026, 12, 18, 10, 20));
        args.update(further);
        return args;
    }
};

TEST_F(ExampleTest, GenericTemplate) {
    ApiController api = load("api_config.json.example");
    routes({{"GET /tasks", {200, R"({"data": {"tasks": [{"id": 12, "title": "Angebot schreiben"}]}})"}},
            {"POST /tasks/12/time_entries", {201, R"({"data": {"time_entry": {"id": 901, "hours": "0.25"}}})"}},
            {"DELETE /time_entries/901", {204, ""}}});
    EXPECT_EQ(api.search_issue("Angebot"), Json::parse(R"([{"id": 12, "display": "Angebot schreiben"}])"));
    EXPECT_EQ(last().query, "search=Angebot&limit=25");
    EXPECT_EQ(last().header("Authorization"), "Bearer YOUR_API_KEY");
    EXPECT_EQ(api.log_time(12, 0.25, "Entwurf", at_1005({{"custom_field_activity", "development"}})), Json({{"id", 901}}));
    EXPECT_EQ(Json::parse(last().body), Json::parse(R"({"hours": "0.25", "comment": "Entwurf", "date": "2026-12-18",
                                                        "started_at": "2026-12-18T10:05:00+01:00",
                                                        "activity": "development"})"));
    EXPECT_EQ(api.delete_time_entry("901"), std::nullopt);
    // The custom field the search dialog offers.
    EXPECT_EQ(api.config["custom_fields"][0]["id"], "activity");
}

TEST_F(ExampleTest, Redmine) {
    ApiController api = load("examples/redmine.json");
    routes({{"GET /search.json",
             {200, R"({"results": [{"id": 1, "title": "Fehler #1 (Neu): Absturz beim Speichern", "type": "issue",
                       "url": "/issues/1", "description": "", "datetime": "2024-03-07T10:00:00Z"}],
                       "total_count": 1, "offset": 0, "limit": 25})"}},
            {"POST /time_entries.json",
             {201, R"({"time_entry": {"id": 9, "project": {"id": 1, "name": "P"}, "issue": {"id": 1}, "hours": 0.25,
                       "comments": "Analyse", "activity": {"id": 9, "name": "Entwicklung"}}})"}},
            {"DELETE /time_entries/9.json", {204, ""}},
            {"PUT /time_entries/9.json", {204, ""}}});

    EXPECT_EQ(api.search_issue("Absturz"),
              Json::parse(R"([{"id": 1, "display": "Fehler #1 (Neu): Absturz beim Speichern"}])"));
    EXPECT_EQ(last().query, "q=Absturz&issues=1&limit=25");
    EXPECT_EQ(last().header("X-Redmine-API-Key"), "YOUR_REDMINE_API_KEY");

    EXPECT_EQ(api.log_time(1, 0.25, "Analyse", at_1005({{"custom_field_activity", 9}})), Json({{"id", 9}}));
    RecordedRequest booking = last();
    EXPECT_EQ(booking.header("Content-Type"), "application/json");  // Redmine ignores the body without it
    EXPECT_EQ(Json::parse(booking.body),
              Json::parse(R"({"time_entry": {"issue_id": "1", "spent_on": "2026-12-18", "hours": "0.25",
                                             "comments": "Analyse", "activity_id": "9"}})"));

    // An edit changes the entry in place, with the body of a booking.
    ASSERT_TRUE(api.has_endpoint("update_time_entry"));
    EXPECT_EQ(api.update_time_entry("9", 1, 0.5, "Analyse fertig", at_1005({{"custom_field_activity", 8}})),
              std::nullopt);
    const RecordedRequest update = last();
    EXPECT_EQ(update.method, "PUT");
    EXPECT_EQ(update.header("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(update.body),
              Json::parse(R"({"time_entry": {"issue_id": "1", "spent_on": "2026-12-18", "hours": "0.50",
                                             "comments": "Analyse fertig", "activity_id": "8"}})"));
    EXPECT_EQ(api.config["web_url"], "https://redmine.example.com/issues/{issue_id}/time_entries");

    EXPECT_EQ(api.delete_time_entry("9"), std::nullopt);
    // Already gone on the service: a 404 with an empty body, which the deletion counts as done.
    ApiResult gone = api.delete_time_entry("10");
    ASSERT_TRUE(is_error_result(gone));
    EXPECT_NE((*gone)["error"].get<std::string>().find("404"), std::string::npos);
}

TEST_F(ExampleTest, GitLabGraphQL) {
    ApiController api = load("examples/gitlab-graphql.json");
    service.respond([](const RecordedRequest& r) {
        Json q = Json::parse(r.body);
        std::string query = q["query"];
        if (query.find("timelogCreate") != std::string::npos)
            return CannedResponse{200, R"({"data": {"timelogCreate": {"timelog": {"id": "gid://gitlab/Timelog/55"}, "errors": []}}})"};
        if (query.find("timelogDelete") != std::string::npos)
            return CannedResponse{200, R"({"data": {"timelogDelete": {"timelog": {"id": "gid://gitlab/Timelog/55"}, "errors": []}}})"};
        return CannedResponse{200, R"({"data": {"project": {"issues": {"nodes": [{"id": "gid://gitlab/Issue/7", "title": "Login bricht ab"}]}}}})"};
    });
    EXPECT_EQ(api.search_issue("Login"), Json::parse(R"([{"id": "gid://gitlab/Issue/7", "display": "Login bricht ab"}])"));
    RecordedRequest search = last();
    EXPECT_EQ(search.path, "/api/graphql");
    EXPECT_EQ(search.header("PRIVATE-TOKEN"), "YOUR_GITLAB_ACCESS_TOKEN");
    EXPECT_EQ(Json::parse(search.body)["variables"], Json({{"search", "Login"}}));

    EXPECT_EQ(api.log_time("gid://gitlab/Issue/7", 1.5, "Review", at_1005()), Json({{"id", "gid://gitlab/Timelog/55"}}));
    const Json booking = Json::parse(last().body);
    EXPECT_EQ(booking["variables"], Json::parse(R"({"issuable": "gid://gitlab/Issue/7", "spent": "1.50h",
                                                    "spentAt": "2026-12-18T10:05:00+01:00", "summary": "Review"})"));
    // The day's variable is declared and handed to the mutation.
    for (const char* used : {"$spentAt: Time!", "spentAt: $spentAt"})
        EXPECT_NE(booking["query"].get<std::string>().find(used), std::string::npos) << used;
    EXPECT_TRUE(api.delete_time_entry("gid://gitlab/Timelog/55").has_value());
    // GraphQL has no mutation that changes a time log: an edit books anew and deletes the old one.
    EXPECT_FALSE(api.has_endpoint("update_time_entry"));
    EXPECT_EQ(Json::parse(last().body)["variables"], Json({{"id", "gid://gitlab/Timelog/55"}}));

    // GraphQL answers 200 on failure too; the mapping finds no time log.
    service.respond(CannedResponse{200, R"({"data": {"timelogCreate": null}, "errors": [{"message": "not allowed"}]})"});
    EXPECT_EQ(api.log_time("gid://gitlab/Issue/7", 0.25, "", at_1005()),
              error_result("Ergebnisobjekt unter Pfad 'data.timelogCreate.timelog' nicht gefunden."));
}

TEST_F(ExampleTest, Jira) {
    ApiController api = load("examples/jira.json");
    routes({{"GET /rest/api/3/search/jql",
             {200, R"({"issues": [{"id": "10001", "key": "PROJ-12", "fields": {"summary": "Export nach CSV"}}],
                       "isLast": true})"}},
            {"POST /rest/api/2/issue/PROJ-12/worklog",
             {201, R"({"id": "100028", "issueId": "10001", "timeSpent": "15m", "timeSpentSeconds": 900})"}},
            {"PUT /rest/api/2/issue/PROJ-12/worklog/100028",
             {200, R"({"id": "100028", "issueId": "10001", "timeSpent": "30m", "timeSpentSeconds": 1800})"}}});
    EXPECT_EQ(api.search_issue("Export"), Json::parse(R"([{"id": "PROJ-12", "display": "Export nach CSV"}])"));
    EXPECT_EQ(last().query, "jql=text%20~%20%22Export%22%20ORDER%20BY%20updated%20DESC&fields=summary&maxResults=25");
    // The worklog itself is the answer, its id at the top: no mapping, the raw answer comes back.
    ApiResult booked = api.log_time("PROJ-12", 0.25, "Export gebaut", at_1005());
    ASSERT_TRUE(booked);
    EXPECT_EQ((*booked)["id"], "100028");
    // Jira takes "started" only with milliseconds and an offset without colon.
    EXPECT_EQ(Json::parse(last().body), Json::parse(R"({"timeSpent": "0.25h", "started": "2026-12-18T10:05:00.000+0100",
                                                        "comment": "Export gebaut"})"));
    // Deleting needs the issue key beside the worklog id: not configured.
    EXPECT_THROW(api.delete_time_entry("100028"), ApiConfigError);
    // Changing it has the issue key at hand: in place.
    ASSERT_TRUE(api.has_endpoint("update_time_entry"));
    ApiResult changed = api.update_time_entry("100028", "PROJ-12", 0.5, "Export getestet", at_1005());
    ASSERT_FALSE(is_error_result(changed));
    EXPECT_EQ(last().method, "PUT");
    EXPECT_EQ(Json::parse(last().body), Json::parse(R"({"timeSpent": "0.50h", "started": "2026-12-18T10:05:00.000+0100",
                                                        "comment": "Export getestet"})"));
    EXPECT_EQ(api.config["web_url"], "https://your-site.atlassian.net/browse/{issue_id}");
}

}  // namespace
}  // namespace dayweave
