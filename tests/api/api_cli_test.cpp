#include "api/api_cli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::ChildProcess;
using testing::FakeService;

class CliTest : public ::testing::Test {
protected:
    FakeService service;
    std::string dir = testing::make_temp_dir("dayweave-cli");
    std::string config = dir + "/api_config.json";

    void SetUp() override {
        Json c = {
            {"api_base_url", service.base_url()},
            {"api_headers", {{"Authorization", "Bearer geheim-123"}, {"Accept", "application/json"}}},
            {"endpoints",
             {{"search_issue",
               {{"method", "GET"},
                {"path", "/tasks"},
                {"params", {{"q", "{query}"}}},
                {"response_mapping", {{"results_path", "tasks"}, {"id_field", "id"}, {"display_field", "name"}}}}},
              {"log_time",
               {{"method", "POST"},
                {"path", "/tasks/{issue_id}/times"},
                {"body", {{"hours", "{time_decimal:.2f}"}, {"note", "{comment}"}, {"kind", "{custom_field_kind}"}}},
                {"response_mapping", {{"results_path", "entry"}, {"id_field", "id"}}}}},
              {"delete_time_entry", {{"method", "DELETE"}, {"path", "/times/{time_entry_id}"}}}}}};
        testing::write_file(config, c.dump(2));
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--config", config});
        std::ostringstream out, err;
        int status = run_api_cli(args, out, err);
        return {status, out.str(), err.str()};
    }
};

TEST_F(CliTest, DryRunShowsTheRequestWithMaskedHeadersAndSendsNothing) {
    Outcome o = run({"--dry-run", "log-time", "42", "0.25", "--comment", "Größe prüfen", "--field", "kind=\"review\""});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "POST " + service.base_url() + "/tasks/42/times\n"
              "Authorization: ********\n"
              "Accept: ********\n"
              "Content-Type: application/json\n"
              "\n"
              "{\n  \"hours\": \"0.25\",\n  \"note\": \"Größe prüfen\",\n  \"kind\": \"review\"\n}\n");
    EXPECT_TRUE(service.requests().empty());

    o = run({"search", "a b&c", "--dry-run", "--show-secrets"});
    EXPECT_EQ(o.out, "GET " + service.base_url() + "/tasks?q=a%20b%26c\nAuthorization: Bearer geheim-123\nAccept: application/json\n");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CliTest, SendsAndPrintsTheResultAsJson) {
    service.respond([](const testing::RecordedRequest& r) {
        if (r.method == "GET") return CannedResponse{200, R"({"tasks": [{"id": 9007199254740993, "name": "Ä"}]})"};
        if (r.method == "POST") return CannedResponse{201, R"({"entry": {"id": "t-7"}})"};
        return CannedResponse{204, ""};
    });
    Outcome o = run({"search", "abc"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(Json::parse(o.out), Json::parse(R"([{"id": 9007199254740993, "display": "Ä"}])"));

    o = run({"log-time", "12345678901234", "1,5", "--field", "kind=9"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Json::parse(o.out), Json({{"id", "t-7"}}));
    auto booking = service.requests().back();
    EXPECT_EQ(booking.path, "/tasks/12345678901234/times");
    EXPECT_EQ(Json::parse(booking.body), Json::parse(R"({"hours": "1.50", "note": "", "kind": "9"})"));

    o = run({"delete", "t-7"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "null\n");
}

TEST_F(CliTest, ExitStatusTellsResultErrorResultAndFault) {
    service.respond(CannedResponse{404, ""});
    Outcome o = run({"delete", "77"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("404 Client Error: Not Found for url: " + service.base_url() + "/times/77"), std::string::npos) << o.err;

    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> faults = {
        {{}, "Kein Befehl"},
        {{"frobnicate"}, "Unbekannter Befehl"},
        {{"search"}, "Falsche Anzahl"},
        {{"log-time", "1"}, "Falsche Anzahl"},
        {{"log-time", "1", "viel"}, "STUNDEN"},
        {{"log-time", "1", "-2"}, "STUNDEN"},
        {{"log-time", "1", "0.5", "--field", "ohne-gleich"}, "--field"},
        {{"search", "x", "--comment", "c"}, "nur für 'log-time'"},
        {{"search", "x", "--bogus"}, "Unbekannte Option"},
    };
    for (const Case& c : faults) {
        o = run(c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Aufruf:"), std::string::npos) << "usage for bad arguments";
    }
    std::ostringstream out, err;
    EXPECT_EQ(run_api_cli({"--config", dir + "/fehlt.json", "search", "x"}, out, err), 2);
    EXPECT_EQ(err.str(), "dayweave-api: Konfigurationsdatei nicht gefunden: " + dir + "/fehlt.json\n");
    testing::write_file(config, R"({"endpoints": {}})");
    o = run({"search", "x"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "dayweave-api: Endpunkt 'search_issue' nicht in der Konfiguration gefunden.\n");
}

TEST_F(CliTest, TheProgramEndToEnd) {
    service.respond(CannedResponse{200, R"({"tasks": [{"id": 1, "name": "Eins"}]})"});
    ChildProcess search({DAYWEAVE_API_PATH, "--config", config, "search", "eins"});
    std::string out = search.read_all(10000);
    EXPECT_EQ(search.wait(10000), 0);
    EXPECT_EQ(Json::parse(out), Json::parse(R"([{"id": 1, "display": "Eins"}])"));

    ChildProcess dry({DAYWEAVE_API_PATH, "--config", config, "--dry-run", "delete", "5"});
    EXPECT_EQ(dry.read_all(10000), "DELETE " + service.base_url() + "/times/5\nAuthorization: ********\nAccept: ********\n");
    EXPECT_EQ(dry.wait(10000), 0);

    ChildProcess bad({DAYWEAVE_API_PATH, "--config", config});
    EXPECT_EQ(bad.wait(10000), 2);

    // Without --config it reads the data folder's file.
    testing::TempHome home;
    ChildProcess missing({DAYWEAVE_API_PATH, "search", "x"}, {{"HOME", home.path()}});
    EXPECT_EQ(missing.wait(10000), 2);
}

}  // namespace
}  // namespace dayweave
