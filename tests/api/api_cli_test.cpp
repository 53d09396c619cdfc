#include "api/api_cli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "api/local_zone.hpp"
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
        // The booking tests' service, with what these tests tell apart: headers
        // to mask, other names for query, fields and paths, a rounding format,
        // and no custom fields of its own (null takes a key away).
        Json c = Json::parse(testing::booking_service_config(service.base_url()));
        c.merge_patch({
            {"api_headers", {{"Authorization", "Bearer geheim-123"}, {"Accept", "application/json"}}},
            {"custom_fields", nullptr},
            {"endpoints",
             {{"search_issue",
               {{"params", {{"search", nullptr}, {"q", "{query}"}}}, {"response_mapping", {{"display_field", "name"}}}}},
              {"log_time",
               {{"path", "/tasks/{issue_id}/times"},
                {"body",
                 {{"hours", "{time_decimal:.2f}"}, {"comment", nullptr}, {"activity", nullptr},
                  {"note", "{comment}"}, {"kind", "{custom_field_kind}"}}},
                {"response_mapping", {{"results_path", "entry"}}}}},
              {"delete_time_entry", {{"path", "/times/{time_entry_id}"}}}}},
        });
        testing::write_file(config, c.dump(2));
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome run(std::vector<std::string> args, const std::function<LocalTime()>& now = local_now) {
        args.insert(args.begin(), {"--config", config});
        std::ostringstream out, err;
        int status = run_api_cli(args, out, err, {}, now);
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
        {{"search", "x", "--date", "2026-12-18"}, "nur für 'log-time'"},
        {{"delete", "9", "--start", "10:05"}, "nur für 'log-time'"},
        {{"log-time", "1", "0.5", "--date", "18.12.2026"}, "--date erwartet JJJJ-MM-TT, nicht '18.12.2026'"},
        {{"log-time", "1", "0.5", "--date", "2026-02-30"}, "--date erwartet"},
        {{"log-time", "1", "0.5", "--date"}, "--date braucht einen Wert"},
        {{"log-time", "1", "0.5", "--start", "24:00"}, "--start erwartet HH:MM, nicht '24:00'"},
        {{"log-time", "1", "0.5", "--start", "9:05"}, "--start erwartet"},
        {{"log-time", "1", "0.5", "--start", "10:05:00"}, "--start erwartet"},
        {{"log-time", "1", "1e300"}, "STUNDEN ist zu groß"},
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

TEST_F(CliTest, LogTimeBooksOnTheDayAndFromTheTimeGivenElseFromTheBlockOfNow) {
    if (!testing::LocalZone::names_known) GTEST_SKIP() << testing::LocalZone::NAMES_UNKNOWN;
    testing::LocalZone zone("Europe/Berlin");
    Json c = Json::parse(testing::read_file(config));
    c["endpoints"]["log_time"]["body"] = {{"day", "{spent_on}"},
                                          {"from", "{start_time}"},
                                          {"to", "{end_time}"},
                                          {"started", "{start_iso}"},
                                          {"minutes", "{duration_minutes}"},
                                          {"hours", "{time_decimal}"}};
    testing::write_file(config, c.dump(2));
    service.respond(CannedResponse{201, R"({"entry": {"id": 1}})"});
    // Summer time began at 02:00 that day; 18 December lies in winter time.
    const auto now = [] { return make_local_time(2026, 3, 29, 14, 37, 42.5); };

    struct Case {
        std::vector<std::string> options;
        std::string hours;
        Json body;
    };
    const Case cases[] = {
        {{"--date", "2026-12-18", "--start", "10:05"}, "0.25",
         {{"day", "2026-12-18"}, {"from", "2026-12-18T10:05:00"}, {"to", "2026-12-18T10:20:00"},
          {"started", "2026-12-18T10:05:00+01:00"}, {"minutes", "15"}, {"hours", "0.25"}}},
        {{}, "0.5",
         {{"day", "2026-03-29"}, {"from", "2026-03-29T14:35:00"}, {"to", "2026-03-29T15:05:00"},
          {"started", "2026-03-29T14:35:00+02:00"}, {"minutes", "30"}, {"hours", "0.5"}}},
        {{"--date=2026-12-18"}, "0.5",
         {{"day", "2026-12-18"}, {"from", "2026-12-18T14:35:00"}, {"to", "2026-12-18T15:05:00"},
          {"started", "2026-12-18T14:35:00+01:00"}, {"minutes", "30"}, {"hours", "0.5"}}},
        // Past midnight: filed under the day it began.
        {{"--start=23:30"}, "1",
         {{"day", "2026-03-29"}, {"from", "2026-03-29T23:30:00"}, {"to", "2026-03-30T00:30:00"},
          {"started", "2026-03-29T23:30:00+02:00"}, {"minutes", "60"}, {"hours", "1.0"}}},
        // 0.33 hours are 19.8 minutes: the end lies on the nearest whole minute.
        {{"--start", "08:00"}, "0,33",
         {{"day", "2026-03-29"}, {"from", "2026-03-29T08:00:00"}, {"to", "2026-03-29T08:20:00"},
          {"started", "2026-03-29T08:00:00+02:00"}, {"minutes", "20"}, {"hours", "0.33"}}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"log-time", "7", k.hours};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const Outcome o = run(args, now);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Json::parse(service.requests().back().body), k.body) << ::testing::PrintToString(k.options);
    }

    // The program itself, on the zone it is given.
    ChildProcess dry({DAYWEAVE_API_PATH, "--config", config, "--dry-run", "log-time", "7", "0.25", "--date",
                      "2026-07-01", "--start", "09:00"},
                     {{"TZ", "America/St_Johns"}});
    const std::string shown = dry.read_all(10000);
    EXPECT_EQ(dry.wait(10000), 0);
    EXPECT_NE(shown.find("\"started\": \"2026-07-01T09:00:00-02:30\""), std::string::npos) << shown;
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
    ChildProcess missing({DAYWEAVE_API_PATH, "search", "x"}, {{testing::HOME_VARIABLE, home.path()}});
    EXPECT_EQ(missing.wait(10000), 2);
}

}  // namespace
}  // namespace dayweave
