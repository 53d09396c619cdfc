#include "assign/entry_update.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "api/local_zone.hpp"
#include "assign/assign_fixture.hpp"
#include "store/database.hpp"
#include "store/manual_events.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using testing::RecordedRequest;
using Kind = UpdateOutcome::Kind;

LocalTime at(int hour, int minute) { return make_local_time(2024, 3, 7, hour, minute); }
double y_of(int hour, int minute) { return minute_to_y(hour * 60 + minute); }

TEST(EntryGrip, EdgesWithinFourPixelsTheMiddleElsewhere) {
    const double top = y_of(10, 0), bottom = y_of(10, 30);
    struct Case {
        double y;
        EntryGrip grip;
    };
    const Case cases[] = {{top, EntryGrip::top},        {top + 4, EntryGrip::top},
                          {top + 5, EntryGrip::middle}, {bottom - 5, EntryGrip::middle},
                          {bottom - 4, EntryGrip::bottom}, {bottom + 1, EntryGrip::bottom}};
    for (const Case& c : cases) EXPECT_EQ(grip_at(c.y, top, bottom), c.grip) << c.y - top;
    // A one-block entry keeps a middle to grip.
    EXPECT_EQ(grip_at(top + 12, top, top + BLOCK_HEIGHT), EntryGrip::middle);
}

TEST(MovedBand, WholeBlocksAtLeastOneAndWithinTheDay) {
    const SelectedBand entry{y_of(10, 0), y_of(10, 30)};
    struct Case {
        const char* what;
        EntryGrip grip;
        SelectedBand from;
        double pointer_shift;
        double top, bottom;
    };
    const Case cases[] = {
        {"bottom down two blocks", EntryGrip::bottom, entry, 2 * BLOCK_HEIGHT + 3, y_of(10, 0), y_of(10, 40)},
        {"bottom short of half a block", EntryGrip::bottom, entry, 12, y_of(10, 0), y_of(10, 30)},
        {"bottom past the top", EntryGrip::bottom, entry, -300, y_of(10, 0), y_of(10, 5)},
        {"top up one block", EntryGrip::top, entry, -BLOCK_HEIGHT, y_of(9, 55), y_of(10, 30)},
        {"top past the bottom", EntryGrip::top, entry, 400, y_of(10, 25), y_of(10, 30)},
        {"middle up an hour", EntryGrip::middle, entry, -12 * BLOCK_HEIGHT, y_of(9, 0), y_of(9, 30)},
        {"middle above midnight", EntryGrip::middle, entry, -5000, y_of(0, 0), y_of(0, 30)},
        {"middle below the next midnight", EntryGrip::middle, entry, 5000, y_of(23, 30), y_of(24, 0)},
        {"top above midnight", EntryGrip::top, entry, -5000, y_of(0, 0), y_of(10, 30)},
    };
    for (const Case& c : cases) {
        const double press = c.from.top + 10;
        const SelectedBand band = moved_band(c.grip, c.from, press, press + c.pointer_shift);
        EXPECT_EQ(band.top, c.top) << c.what;
        EXPECT_EQ(band.bottom, c.bottom) << c.what;
    }
}

class EntryUpdate : public testing::AssignTest {
protected:
    // Booked as "[#42] Fix login" over 10:00-10:30 with time entry 55.
    std::int64_t row_id = 0;
    const Span later{at(11, 0), at(11, 45)};

    void SetUp() override {
        AssignTest::SetUp();
        manual_events::NewManualEvent booked{at(10, 0), at(10, 30), "[#42] Fix login", std::string("42"),
                                             "alt", std::string("55"), EntryState::confirmed,
                                             R"({"activity":"development","billing":3})"};
        row_id = manual_events::insert(db_path, booked);
    }
    // The configuration with an update endpoint beside booking and deleting.
    Json config_with_update() const {
        Json c = config();
        c["endpoints"]["update_time_entry"] = {
            {"method", "PUT"},
            {"path", "/time_entries/{time_entry_id}.json"},
            {"body", {{"time_entry", {{"issue_id", "{issue_id}"}, {"hours", "{time_decimal}"}, {"spent_on", "{spent_on}"},
                                      {"comments", "{comment}"}, {"activity", "{custom_field_activity}"}}}}}};
        return c;
    }
    // Answers by method; a DELETE with `deletion`.
    void answer(CannedResponse deletion = {204, ""}, CannedResponse change = {204, ""}) {
        service.respond([deletion, change](const RecordedRequest& r) {
            if (r.method == "POST") return CannedResponse{201, R"({"time_entry": {"id": 77}})"};
            if (r.method == "DELETE") return deletion;
            return change;
        });
    }
    BookingInput changed() const { return {42, "Fix login", " neu ", {{"activity", "meeting"}}}; }
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : service.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

TEST_F(EntryUpdate, WithTheEndpointTheEntryIsChangedInPlaceThenLocally) {
    write_config(config_with_update());
    answer();
    const UpdateOutcome outcome = update_entry(client(), row_id, changed(), later, db_path);
    ASSERT_EQ(outcome.kind, Kind::updated) << (outcome.box ? outcome.box->text : "");
    EXPECT_FALSE(outcome.box);
    EXPECT_EQ(sent(), std::vector<std::string>{"PUT /time_entries/55.json"});
    EXPECT_EQ(Json::parse(service.requests().back().body),
              (Json{{"time_entry", {{"issue_id", "42"}, {"hours", "0.75"}, {"spent_on", "2024-03-07"},
                                    {"comments", "neu"}, {"activity", "meeting"}}}}));
    const ManualEvent row = manual_events::find(db_path, row_id).value();
    EXPECT_EQ(row.start_time, later.start);
    EXPECT_EQ(row.end_time, later.end);
    EXPECT_EQ(row.comment, "neu");
    EXPECT_EQ(row.time_entry_id, "55");
    EXPECT_EQ(row.custom_fields, R"({"activity":"meeting"})");
}

TEST_F(EntryUpdate, WithoutItTheNewVersionIsBookedTheRowTakesItsIdAndTheOldOneIsDeleted) {
    const std::string old_url = service.base_url() + "/time_entries/55.json";
    struct Case {
        const char* what;
        CannedResponse deletion;
        Kind kind;
        std::optional<ErrorBox> box;
    };
    const Case cases[] = {
        {"deleted", {204, ""}, Kind::updated, std::nullopt},
        {"gone already", {404, ""}, Kind::updated, std::nullopt},
        {"deletion refused", {500, "{}"}, Kind::old_entry_kept,
         ErrorBox{"API Fehler", "Der alte Eintrag 55 besteht beim Dienst weiter; die Änderung steht als Eintrag 77.\n\n"
                                "500 Server Error: Internal Server Error for url: " + old_url}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manual_events::update(db_path, row_id,
                              {at(10, 0), at(10, 30), "[#42] Fix login", std::string("42"), "alt", std::string("55"),
                               EntryState::confirmed, ""});
        const std::size_t before = service.requests().size();
        answer(c.deletion);
        const UpdateOutcome outcome = update_entry(client(), row_id, changed(), later, db_path);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.box, c.box);
        const std::vector<std::string> all = sent();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
                  (std::vector<std::string>{"POST /issues/42/time_entries.json", "DELETE /time_entries/55.json"}));
        // The row keeps its id and takes the new booking, whatever became of the old one.
        const ManualEvent row = manual_events::find(db_path, row_id).value();
        EXPECT_EQ(row.time_entry_id, "77");
        EXPECT_EQ(row.start_time, later.start);
        EXPECT_EQ(row.comment, "neu");
    }
}

TEST_F(EntryUpdate, ARefusalChangesNothingAndUnsettledOrMissingEntriesAreNotSent) {
    write_config(config_with_update());
    answer({204, ""}, {422, R"({"errors": ["Stunden ungültig"]})"});
    UpdateOutcome outcome = update_entry(client(), row_id, changed(), later, db_path);
    EXPECT_EQ(outcome.kind, Kind::api_error);
    ASSERT_TRUE(outcome.box);
    EXPECT_EQ(outcome.box->text.rfind("Zeiteintrag konnte nicht geändert werden:\n\n422 ", 0), 0u) << outcome.box->text;
    EXPECT_TRUE(outcome.may_retry());
    const ManualEvent row = manual_events::find(db_path, row_id).value();
    EXPECT_EQ(row.start_time, at(10, 0));
    EXPECT_EQ(row.comment, "alt");

    const std::size_t sent_before = service.requests().size();
    manual_events::set_state(db_path, row_id, EntryState::pending);
    EXPECT_EQ(update_entry(client(), row_id, changed(), later, db_path).kind, Kind::unexpected);
    EXPECT_EQ(update_entry(client(), 999, changed(), later, db_path).kind, Kind::not_found);
    EXPECT_EQ(update_entry(client(), row_id, {Json(""), "x", "", {}}, later, db_path).kind, Kind::not_attempted);
    EXPECT_EQ(service.requests().size(), sent_before);
}

TEST_F(EntryUpdate, AChangeTheRowCannotTakeIsSaidPlainlyAndStoredByTheQueueLater) {
    write_config(config_with_update());
    answer();
    {
        Database db(db_path);
        db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON manual_events BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
        db.commit();
    }
    UpdateOutcome outcome = update_entry(client(), row_id, changed(), later, db_path);
    EXPECT_EQ(outcome.kind, Kind::unconfirmed);
    ASSERT_TRUE(outcome.box);
    EXPECT_EQ(outcome.box->title, "Lokaler Speicherfehler");
    EXPECT_EQ(outcome.box->text.rfind("Beim Dienst geändert (Eintrag 55), lokal noch nicht gespeichert: ", 0), 0u)
        << outcome.box->text;
    ASSERT_TRUE(outcome.retry);
    ConfirmationQueue queue;
    queue.add(*outcome.retry);
    queue.retry(db_path);
    EXPECT_FALSE(queue.empty());  // still refused
    EXPECT_EQ(manual_events::find(db_path, row_id)->comment, "alt");
    {
        Database db(db_path);
        db.execute("DROP TRIGGER refuse");
        db.commit();
    }
    queue.retry(db_path);
    EXPECT_TRUE(queue.empty());
    const ManualEvent row = manual_events::find(db_path, row_id).value();
    EXPECT_EQ(row.comment, "neu");
    EXPECT_EQ(row.start_time, later.start);
}

TEST_F(EntryUpdate, TheStoredInputIsWhatTheEntryWasBookedWith) {
    const ManualEvent row = manual_events::find(db_path, row_id).value();
    const BookingInput input = stored_input(row);
    EXPECT_EQ(input.task.id, "42");
    EXPECT_EQ(input.task.display, "Fix login");
    EXPECT_EQ(input.comment, "alt");
    EXPECT_EQ(input.custom_fields, (std::vector<std::pair<std::string, Json>>{{"activity", "development"}, {"billing", 3}}));
    // A row from before the choices were kept, and one written by hand.
    ManualEvent old = row;
    old.custom_fields = "";
    old.description = "Handarbeit";
    const BookingInput from_old = stored_input(old);
    EXPECT_TRUE(from_old.custom_fields.empty());
    EXPECT_EQ(from_old.task.display, "Handarbeit");
}

}  // namespace
}  // namespace dayweave
