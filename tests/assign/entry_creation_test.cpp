#include "assign/entry_creation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "api/local_zone.hpp"
#include "assign/assign_fixture.hpp"
#include "store/database.hpp"
#include "store/manual_events.hpp"

namespace dayweave {
namespace {

using std::chrono::year;
using std::chrono::year_month_day;
using testing::CannedResponse;
using Kind = BookingOutcome::Kind;

constexpr year_month_day DAY{year{2024} / 3 / 7};

LocalTime at(int day, int hour, int minute) { return make_local_time(2024, 3, day, hour, minute); }
// The canvas y of the top of the block that starts at hour:minute.
double block_y(int hour, int minute) { return (hour * 60 + minute) * 5 + 10; }

TEST(SelectedSpan, CoversTheBlocksOfPressAndReleaseInEitherDirection) {
    struct Case {
        const char* what;
        double raw_start_y, start_y, raw_end_y;
        std::optional<Span> span;
    };
    const Case cases[] = {
        {"down over three blocks", block_y(14, 5) + 2, block_y(14, 5), block_y(14, 15) + 12,
         Span{at(7, 14, 5), at(7, 14, 20)}},
        {"up over the same blocks", block_y(14, 15) + 12, block_y(14, 15), block_y(14, 5) + 2,
         Span{at(7, 14, 5), at(7, 14, 20)}},
        {"five pixels inside one block", block_y(14, 5) + 1, block_y(14, 5), block_y(14, 5) + 6,
         Span{at(7, 14, 5), at(7, 14, 10)}},
        {"five pixels upwards", block_y(14, 5) + 6, block_y(14, 5), block_y(14, 5) + 1,
         Span{at(7, 14, 5), at(7, 14, 10)}},
        {"the day's last block", block_y(23, 55) + 1, block_y(23, 55), block_y(23, 55) + 20,
         Span{at(7, 23, 55), at(8, 0, 0)}},
        {"four pixels across a block line", block_y(14, 10) - 2, block_y(14, 5), block_y(14, 10) + 2, std::nullopt},
        {"four pixels upwards", block_y(14, 10) + 4, block_y(14, 10), block_y(14, 10), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(selected_span(c.raw_start_y, c.start_y, c.raw_end_y, DAY), c.span) << c.what;
}

TEST(SelectedSpan, HoursAreUnrounded) {
    EXPECT_EQ((Span{at(7, 14, 5), at(7, 14, 20)}.hours()), 0.25);
    EXPECT_EQ((Span{at(7, 14, 5), at(7, 14, 10)}.hours()), 1.0 / 12);
    EXPECT_EQ((Span{at(7, 0, 0), at(8, 0, 0)}.hours()), 24.0);
}

class Booking : public testing::AssignTest {
protected:
    BookingInput input(Json task_id = 42) const {
        return {{task_id, "Fix login"}, "  Login repariert \n", {{"activity", "development"}, {"billing", 3}}};
    }
    const Span quarter{at(7, 14, 5), at(7, 14, 20)};

    std::vector<SqlRow> rows() const {
        Database db(db_path);
        return db.query(
            "SELECT id, start_time, end_time, description, externalId, time_entry_id, comment FROM manual_events");
    }
};

TEST_F(Booking, SendsTheHoursSpanCommentAndFieldsAndStoresTheEntry) {
    if (!testing::LocalZone::names_known) GTEST_SKIP() << testing::LocalZone::NAMES_UNKNOWN;
    // 7 March lies in winter time there, the offset of 1 July in summer time.
    testing::LocalZone zone("Europe/Berlin");
    struct Case {
        Json task_id;
        Span span;
        std::string hours, spent_on, from, to, started, minutes, path, external_id, description;
    };
    const Case cases[] = {
        {42, quarter, "0.25", "2024-03-07", "2024-03-07T14:05:00", "2024-03-07T14:20:00", "2024-03-07T14:05:00+01:00",
         "15", "/issues/42/time_entries.json", "42", "[#42] Fix login"},
        // The day's last block: filed under its own day, ending at the next midnight.
        {"ABC-7", Span{at(7, 23, 55), at(8, 0, 0)}, "0.08333333333333333", "2024-03-07", "2024-03-07T23:55:00",
         "2024-03-08T00:00:00", "2024-03-07T23:55:00+01:00", "5", "/issues/ABC-7/time_entries.json", "ABC-7",
         "[#ABC-7] Fix login"},
        {43, Span{make_local_time(2024, 7, 1, 9, 0), make_local_time(2024, 7, 1, 10, 0)}, "1.0", "2024-07-01",
         "2024-07-01T09:00:00", "2024-07-01T10:00:00", "2024-07-01T09:00:00+02:00", "60",
         "/issues/43/time_entries.json", "43", "[#43] Fix login"},
    };
    service.respond(CannedResponse{201, R"({"time_entry": {"id": 987, "hours": 0.25}})"});
    for (const Case& c : cases) {
        size_t sent_before = service.requests().size();
        BookingOutcome outcome = book(client(), input(c.task_id), c.span, db_path);
        ASSERT_EQ(outcome.kind, Kind::booked) << (outcome.box ? outcome.box->text : "");
        EXPECT_FALSE(outcome.box);
        EXPECT_TRUE(outcome.redraw());

        ASSERT_EQ(service.requests().size(), sent_before + 1);
        const testing::RecordedRequest sent = service.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(Json::parse(sent.body), (Json{{"time_entry",
                                                 {{"hours", c.hours},
                                                  {"spent_on", c.spent_on},
                                                  {"from", c.from},
                                                  {"to", c.to},
                                                  {"started", c.started},
                                                  {"minutes", c.minutes},
                                                  {"comments", "Login repariert"},
                                                  {"activity", "development"},
                                                  {"billing", "3"}}}}));

        std::vector<SqlRow> stored = rows();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back(),
                  (SqlRow{outcome.row_id, format_timestamp(c.span.start), format_timestamp(c.span.end), c.description,
                          c.external_id, "987", "Login repariert"}));
    }
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Booking, TheFieldChoicesAreKeptWithTheRowForALaterEdit) {
    service.respond(CannedResponse{201, R"({"time_entry": {"id": 987}})"});
    BookingOutcome outcome = book(client(), input(), quarter, db_path);
    ASSERT_EQ(outcome.kind, Kind::booked);
    EXPECT_EQ(manual_events::find(db_path, outcome.row_id).value().custom_fields,
              R"({"activity":"development","billing":3})");
    // None chosen: nothing kept.
    outcome = book(client(), {42, "Fix login", "", {}}, Span{at(7, 15, 0), at(7, 15, 5)}, db_path);
    ASSERT_EQ(outcome.kind, Kind::booked);
    EXPECT_EQ(manual_events::find(db_path, outcome.row_id).value().custom_fields, "");
}

TEST_F(Booking, AnswersWithoutATimeEntryStoreNothing) {
    const std::string url = service.base_url() + "/issues/42/time_entries.json";
    struct Case {
        const char* what;
        bool with_mapping;
        CannedResponse answer;
        Kind kind;
        std::optional<ErrorBox> box;
    };
    const Case cases[] = {
        {"server error", true, {500, "{}"}, Kind::api_error,
         ErrorBox{"API Fehler",
                  "Zeit konnte nicht erfasst werden:\n\n500 Server Error: Internal Server Error for url: " + url}},
        {"the service's own error", true, {200, R"({"error": "Projekt ist geschlossen"})"}, Kind::api_error,
         ErrorBox{"API Fehler", "Zeit konnte nicht erfasst werden:\n\nProjekt ist geschlossen"}},
        {"no entry under the mapped path", true, {201, R"({"id": 987})"}, Kind::api_error,
         ErrorBox{"API Fehler",
                  "Zeit konnte nicht erfasst werden:\n\nErgebnisobjekt unter Pfad 'time_entry' nicht gefunden."}},
        {"no content", true, {204, ""}, Kind::nothing, std::nullopt},
        {"neither id nor error", false, {201, R"({"ok": true})"}, Kind::nothing, std::nullopt},
        {"a list", false, {201, R"(["id"])"}, Kind::nothing, std::nullopt},
    };
    for (const Case& c : cases) {
        write_config(config(c.with_mapping));
        service.respond(c.answer);
        size_t sent_before = service.requests().size();
        BookingOutcome outcome = book(client(), input(), quarter, db_path);
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_EQ(outcome.box, c.box) << c.what;
        EXPECT_TRUE(outcome.redraw()) << c.what;
        EXPECT_EQ(service.requests().size(), sent_before + 1) << c.what;
        EXPECT_TRUE(rows().empty()) << c.what;
    }
}

TEST_F(Booking, WhatCannotBeStoredIsRefusedBeforeAnythingIsSent) {
    service.respond(CannedResponse{201, R"({"time_entry": {"id": 987}})"});
    auto refuse_inserts = [&] {
        Database db(db_path);
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON manual_events BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
        db.commit();
    };
    Json without_log_time = config();
    without_log_time["endpoints"].erase("log_time");
    BookingInput without_display = input();
    without_display.task.display.reset();

    struct Case {
        const char* what;
        std::function<void()> prepare;
        BookingInput booked;
        std::string text;
    };
    const Case cases[] = {
        {"missing configuration", [&] { std::filesystem::remove(config_path); }, input(),
         "API-Kommunikation fehlgeschlagen: Konfigurationsdatei nicht gefunden: " + config_path},
        {"endpoint not configured", [&] { write_config(without_log_time); }, input(),
         "API-Kommunikation fehlgeschlagen: Endpunkt 'log_time' nicht in der Konfiguration gefunden."},
        {"task without a display text", [] {}, without_display, "API-Kommunikation fehlgeschlagen: 'display'"},
        {"a task id that is an object", [] {}, input(Json{{"key", "ABC-7"}}),
         "API-Kommunikation fehlgeschlagen: Wert vom Typ object kann nicht gespeichert werden"},
        {"local row refused", refuse_inserts, input(), "Lokale Speicherung fehlgeschlagen, nichts gebucht: gesperrt"},
    };
    for (const Case& c : cases) {
        write_config(config());
        c.prepare();
        BookingOutcome outcome = book(client(), c.booked, quarter, db_path);
        EXPECT_EQ(outcome.kind, Kind::unexpected) << c.what;
        EXPECT_EQ(outcome.box, (ErrorBox{"Unerwarteter Fehler", c.text})) << c.what;
        EXPECT_TRUE(outcome.redraw()) << c.what;
        EXPECT_TRUE(service.requests().empty()) << c.what;
        EXPECT_TRUE(rows().empty()) << c.what;
    }
}

// The service sees the booking only once the local row stands, marked as
// unconfirmed, so a crash while it answers leaves a row that says so.
TEST_F(Booking, TheRowIsCommittedAsPendingBeforeTheServiceIsAsked) {
    std::vector<SqlRow> seen_while_sending;
    service.respond([&](const testing::RecordedRequest&) {
        Database db(db_path);
        seen_while_sending = db.query("SELECT time_entry_id, state FROM manual_events");
        return CannedResponse{201, R"({"time_entry": {"id": 987}})"};
    });
    BookingOutcome outcome = book(client(), input(), quarter, db_path);
    ASSERT_EQ(outcome.kind, Kind::booked);
    EXPECT_EQ(seen_while_sending, (std::vector<SqlRow>{{std::string(), std::string("pending")}}));
    Database db(db_path);
    EXPECT_EQ(db.query("SELECT time_entry_id, state FROM manual_events"),
              (std::vector<SqlRow>{{std::string("987"), nullptr}}));
}

// Booked on the service but not completed here: said plainly, the row stays
// unconfirmed, and the completion is tried again until the database takes it.
TEST_F(Booking, ACompletionThatFailsIsSaidAndRetried) {
    service.respond([&](const testing::RecordedRequest&) {
        Database db(db_path);
        db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON manual_events BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
        db.commit();
        return CannedResponse{201, R"({"time_entry": {"id": 987}})"};
    });
    BookingOutcome outcome = book(client(), input(), quarter, db_path);
    ASSERT_EQ(outcome.kind, Kind::unconfirmed);
    EXPECT_EQ(outcome.box, (ErrorBox{"Lokaler Speicherfehler",
                                     "Beim Dienst gebucht (Eintrag 987), lokal noch nicht gespeichert: Platte voll"}));
    ASSERT_TRUE(outcome.retry);
    EXPECT_EQ(*outcome.retry, (PendingConfirmation{outcome.row_id, std::string("987")}));
    EXPECT_EQ(manual_events::state(db_path, outcome.row_id), EntryState::pending);

    ConfirmationQueue queue;
    queue.add(*outcome.retry);
    queue.retry(db_path);
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(manual_events::state(db_path, outcome.row_id), EntryState::pending);
    {
        Database db(db_path);
        db.execute("DROP TRIGGER refuse");
        db.commit();
    }
    queue.retry(db_path);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(manual_events::state(db_path, outcome.row_id), EntryState::confirmed);
    EXPECT_EQ(manual_events::time_entry_id(db_path, outcome.row_id), "987");
    EXPECT_EQ(service.requests().size(), 1u);
}

// An id the row can never hold (null here) is not retried: the row stays
// unconfirmed, for the user to check on the service.
TEST_F(Booking, AnAnswerWhoseIdCannotBeStoredLeavesTheRowUnconfirmed) {
    write_config(config(false));
    service.respond(CannedResponse{201, R"({"id": null})"});
    BookingOutcome outcome = book(client(), input(), quarter, db_path);
    ASSERT_EQ(outcome.kind, Kind::unconfirmed);
    EXPECT_FALSE(outcome.retry);
    ASSERT_TRUE(outcome.box);
    EXPECT_EQ(outcome.box->text,
              "Beim Dienst gebucht (Eintrag null), lokal noch nicht gespeichert: NOT NULL constraint failed: "
              "manual_events.time_entry_id");
    EXPECT_EQ(manual_events::state(db_path, outcome.row_id), EntryState::pending);
}

TEST_F(Booking, NoTaskIdBooksNothingAndAsksForNoRedraw) {
    for (const Json& id : {Json(), Json(""), Json(0)}) {
        BookingOutcome outcome = book(client(), input(id), quarter, db_path);
        EXPECT_EQ(outcome.kind, Kind::not_attempted) << id;
        EXPECT_FALSE(outcome.box) << id;
        EXPECT_FALSE(outcome.redraw()) << id;
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(Booking, ABookedEntryBlocksItsOwnBlocksOnly) {
    service.respond(CannedResponse{201, R"({"time_entry": {"id": 987}})"});
    ASSERT_FALSE(span_overlaps(db_path, quarter));
    ASSERT_EQ(book(client(), input(), quarter, db_path).kind, Kind::booked);
    EXPECT_TRUE(span_overlaps(db_path, quarter));
    EXPECT_TRUE(span_overlaps(db_path, Span{at(7, 14, 15), at(7, 14, 25)}));
    EXPECT_FALSE(span_overlaps(db_path, Span{at(7, 14, 20), at(7, 14, 25)}));
    EXPECT_FALSE(span_overlaps(db_path, Span{at(7, 14, 0), at(7, 14, 5)}));
}

}  // namespace
}  // namespace dayweave
