#include "assign/entry_deletion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "assign/assign_fixture.hpp"
#include "store/manual_events.hpp"
#include "support/fake_service.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using Kind = DeletionOutcome::Kind;

class Deletion : public testing::AssignTest {
protected:
    std::int64_t add_entry(const std::string& time_entry_id) const {
        return manual_events::insert(db_path, {make_local_time(2024, 3, 7, 14, 5), make_local_time(2024, 3, 7, 14, 20),
                                               "[#42] Fix login", std::string("42"), "", time_entry_id});
    }
    bool stored(std::int64_t id) const { return manual_events::time_entry_id(db_path, id).has_value(); }
};

TEST_F(Deletion, TheServiceDecidesWhetherTheEntryGoes) {
    struct Case {
        const char* what;
        std::string time_entry_id;
        CannedResponse answer;
        std::optional<ErrorBox> box;  // none: deleted
    };
    const std::string lead_in = "Externer Eintrag konnte nicht gelöscht werden:\n\n";
    const Case cases[] = {
        {"no content", "77", {204, ""}, std::nullopt},
        {"a JSON answer", "77", {200, R"({"deleted": true})"}, std::nullopt},
        {"already gone", "77", {404, R"({"message": "not found"})"}, std::nullopt},
        {"the id 0 is an id", "0", {204, ""}, std::nullopt},
        {"server error for an id holding 404", "4040", {500, "{}"},
         ErrorBox{"API Fehler", lead_in + "500 Server Error: Internal Server Error for url: " + service.base_url() +
                                    "/time_entries/4040.json"}},
        {"the service's own error naming 404", "77", {200, R"({"error": "Fehler 404: Eintrag gesperrt"})"},
         ErrorBox{"API Fehler", lead_in + "Fehler 404: Eintrag gesperrt"}},
    };
    for (const Case& c : cases) {
        service.respond(c.answer);
        std::int64_t id = add_entry(c.time_entry_id);
        size_t sent_before = service.requests().size();
        DeletionOutcome outcome = delete_entry(id, db_path, client());

        EXPECT_EQ(outcome.kind, c.box ? Kind::api_error : Kind::deleted) << c.what;
        EXPECT_EQ(outcome.box, c.box) << c.what;
        EXPECT_EQ(outcome.redraw(), !c.box) << c.what;
        EXPECT_EQ(stored(id), c.box.has_value()) << c.what;
        ASSERT_EQ(service.requests().size(), sent_before + 1) << c.what;
        const testing::RecordedRequest sent = service.requests().back();
        EXPECT_EQ(sent.method, "DELETE") << c.what;
        EXPECT_EQ(sent.path, "/time_entries/" + c.time_entry_id + ".json") << c.what;
    }
}

TEST_F(Deletion, AnUnreachableServiceKeepsTheEntryEvenOnAPortHolding404) {
    const int port = testing::closed_port_with_404();
    ASSERT_NE(port, 0) << "no free port holding 404";
    Json unreachable = config();
    unreachable["api_base_url"] = "http://127.0.0.1:" + std::to_string(port);
    write_config(unreachable);
    std::int64_t id = add_entry("77");

    DeletionOutcome outcome = delete_entry(id, db_path, client());
    EXPECT_EQ(outcome.kind, Kind::api_error);
    ASSERT_TRUE(outcome.box);
    EXPECT_EQ(outcome.box->title, "API Fehler");
    EXPECT_TRUE(outcome.box->text.starts_with("Externer Eintrag konnte nicht gelöscht werden:\n\n")) << outcome.box->text;
    EXPECT_NE(outcome.box->text.find(std::to_string(port)), std::string::npos) << outcome.box->text;
    EXPECT_FALSE(outcome.redraw());
    EXPECT_TRUE(stored(id));
}

TEST_F(Deletion, AnEntryWithoutTimeEntryIdGoesWithoutAsking) {
    std::int64_t id = add_entry("");
    DeletionOutcome outcome = delete_entry(id, db_path, client());
    EXPECT_EQ(outcome.kind, Kind::deleted);
    EXPECT_FALSE(outcome.box);
    EXPECT_TRUE(outcome.redraw());
    EXPECT_FALSE(stored(id));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Deletion, AMissingEntryIsNotFound) {
    std::int64_t id = add_entry("77");
    ASSERT_EQ(delete_entry(id, db_path, client()).kind, Kind::deleted);

    DeletionOutcome outcome = delete_entry(id, db_path, client());
    EXPECT_EQ(outcome.kind, Kind::not_found);
    EXPECT_EQ(outcome.box, (ErrorBox{"Fehler", "Eintrag nicht in der DB gefunden."}));
    EXPECT_FALSE(outcome.redraw());
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(Deletion, AClientThatCannotBeBuiltOrCalledKeepsTheEntry) {
    Json without_delete = config();
    without_delete["endpoints"].erase("delete_time_entry");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"missing configuration", [&] { std::filesystem::remove(config_path); },
         "Konfigurationsdatei nicht gefunden: " + config_path},
        {"endpoint not configured", [&] { write_config(without_delete); },
         "Endpunkt 'delete_time_entry' nicht in der Konfiguration gefunden."},
    };
    for (const Case& c : cases) {
        std::int64_t id = add_entry("77");
        c.prepare();
        DeletionOutcome outcome = delete_entry(id, db_path, client());
        EXPECT_EQ(outcome.kind, Kind::client_failure) << c.what;
        EXPECT_EQ(outcome.box, (ErrorBox{"API Kommunikationsfehler", "Fehler beim Löschen: " + c.message})) << c.what;
        EXPECT_FALSE(outcome.redraw()) << c.what;
        EXPECT_TRUE(stored(id)) << c.what;
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST(NotFoundStatus, OnlyTheClientsReportOfStatus404Counts) {
    struct Case {
        std::string text;
        bool not_found;
    };
    const Case cases[] = {
        {"404 Client Error: Not Found for url: http://127.0.0.1:8080/time_entries/7.json", true},
        {"404 Client Error: Gone Away for url: http://h/x", true},
        {"500 Server Error: Internal Server Error for url: http://h/time_entries/4040.json", false},
        {"Failed to connect to 127.0.0.1 port 8404 after 0 ms: Couldn't connect to server", false},
        {"4040 Client Error: x", false},
        {"Fehler 404", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_not_found_status(c.text), c.not_found) << c.text;
}

}  // namespace
}  // namespace dayweave

namespace dayweave {
namespace {

// The row is marked before the service is asked, so a crash before its
// removal leaves it visible as an unfinished deletion; a refusal puts back
// what it was.
TEST_F(Deletion, TheRowIsMarkedWhileTheServiceIsAsked) {
    struct Case {
        const char* what;
        CannedResponse answer;
        std::optional<EntryState> after;  // none: removed
    };
    const Case cases[] = {
        {"deleted", {204, ""}, std::nullopt},
        {"refused", {500, "{}"}, EntryState::confirmed},
    };
    for (const Case& c : cases) {
        const std::int64_t id = add_entry("77");
        std::optional<EntryState> seen_while_sending;
        service.respond([&](const testing::RecordedRequest&) {
            seen_while_sending = manual_events::state(db_path, id);
            return c.answer;
        });
        delete_entry(id, db_path, client());
        EXPECT_EQ(seen_while_sending, EntryState::deleting) << c.what;
        EXPECT_EQ(manual_events::state(db_path, id), c.after) << c.what;
    }
}

TEST_F(Deletion, AnUnfinishedDeletionIsTriedAgainAndStaysMarkedWhenRefused) {
    const std::int64_t id = add_entry("77");
    ASSERT_TRUE(manual_events::set_state(db_path, id, EntryState::deleting));
    service.respond(CannedResponse{500, "{}"});
    EXPECT_EQ(delete_entry(id, db_path, client()).kind, Kind::api_error);
    EXPECT_EQ(manual_events::state(db_path, id), EntryState::deleting);
    service.respond(CannedResponse{204, ""});
    EXPECT_EQ(delete_entry(id, db_path, client()).kind, Kind::deleted);
    EXPECT_FALSE(stored(id));
}

}  // namespace
}  // namespace dayweave
