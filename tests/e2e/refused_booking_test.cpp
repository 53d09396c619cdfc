// A booking the service refuses, in the real program: the box says why in the
// service's words, and the search dialog comes back with what the user chose,
// so the correction books the same span once.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "booking_program.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using testing::RecordedRequest;

class RefusedBookingTest : public BookingProgramTest {
protected:
    // Waits for the box, reads its height on the screen, then closes it with
    // a click on its button: without a window manager nobody hands a box
    // the keyboard that a closing dialog had.
    int height_of_box_then_close(const std::string& title) {
        xcb_window_t box = 0;
        require(testing::wait_for([&] { return (box = x.viewable_toplevel(title)) != 0; }, 10000), "no box " + title);
        std::optional<Area> whole, button;
        require(testing::wait_for([&] {
            std::vector<Area> areas = areas_by_size(box);
            if (areas.empty()) return false;
            whole = areas.front();
            // The one button: the lowest of the small windows.
            for (const Area& a : areas)
                if (a.width < whole->width / 2 && a.height < 60 && (!button || a.y > button->y)) button = a;
            return button.has_value();
        }, 5000), "the box's button was not found");
        input.move_to(button->x + button->width / 2, button->y + button->height / 2);
        input.click(1);
        require(testing::wait_for([&] { return !x.is_viewable(box); }, 5000), "the box did not close");
        return whole->height;
    }
};

TEST_F(RefusedBookingTest, TheBoxSaysWhatTheServiceSaidAndTheDialogComesBackWithTheComment) {
    // The first refusal says nothing of its own, the second says why in
    // Redmine's shape, the third attempt is booked.
    std::atomic<int> posts{0};
    service.respond([this, &posts](const RecordedRequest& r) {
        if (r.method == "GET") {
            testing::wait_for([this] { return search_may_answer.load(); }, 10000);
            return CannedResponse{200, R"({"tasks": [{"id": 7, "title": "Fix login"}]})"};
        }
        switch (posts++) {
            case 0: return CannedResponse{422, ""};
            case 1:
                return CannedResponse{
                    422, R"j({"errors": ["Kommentar ist zu lang (nicht mehr als 1024 Zeichen)", "Aktivität fehlt"]})j"};
            default: return CannedResponse{201, R"({"time_entry": {"id": 556}})"};
        }
    });
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    drag(top, bottom);
    const std::string comment = "viel zu lang";
    complete_dialog(comment);

    const int plain = height_of_box_then_close("API Fehler");
    // Back with the task picked: Return books again.
    search_dialog();
    input.key("Return");
    const int with_message = height_of_box_then_close("API Fehler");
    // A blank line and two lines of the service's message more.
    EXPECT_GE(with_message - plain, 30) << plain << " " << with_message;

    search_dialog();
    EXPECT_TRUE(rows().empty());
    input.key("Return");
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] { return !(stored = rows()).empty(); }, 10000));
    const std::vector<RecordedRequest> sent = service.requests("POST");
    ASSERT_EQ(sent.size(), 3u);
    for (const RecordedRequest& post : sent) {
        EXPECT_EQ(post.path, "/tasks/7/time_entries");
        EXPECT_EQ(Json::parse(post.body)["comment"], comment);
        EXPECT_EQ(Json::parse(post.body)["activity"], "development");
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][2]), "[#7] Fix login");
    EXPECT_EQ(as_text(stored[0][4]), comment);
    EXPECT_EQ(as_text(stored[0][5]), "556");
    EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, (top + bottom) / 2); }, 5000));
    EXPECT_EQ(x.viewable_toplevel("Aufgabe zuweisen"), 0u);
    stop();
}

}  // namespace
}  // namespace dayweave
