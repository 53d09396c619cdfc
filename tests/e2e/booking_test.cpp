// Booking and deleting in the real program, by pointer and keyboard through
// the X server: drag on the manual column, answer the search dialog, then
// delete the entry from its menu, against a task service on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "api/json.hpp"
#include "fake_input.hpp"
#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::RecordedRequest;

struct Area {
    xcb_window_t window;
    int x, y, width, height;  // on the root
};

class BookingProgramTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e-booking");
    std::string runtime = testing::make_temp_dir("dayweave-run");
    testing::XTestClient x;
    testing::FakeInput input{x.connection(), x.root()};
    testing::FakeService service;

    void SetUp() override {
        service.respond([](const RecordedRequest& r) {
            if (r.method == "GET") return CannedResponse{200, R"({"tasks": [{"id": 7, "title": "Fix login"}]})"};
            if (r.method == "POST") return CannedResponse{201, R"({"time_entry": {"id": 555}})"};
            return CannedResponse{204, ""};
        });
        fs::create_directories(home + "/Dayweave");
        Json config{{"api_base_url", service.base_url()},
                    {"endpoints",
                     {{"search_issue",
                       {{"method", "GET"},
                        {"path", "/tasks"},
                        {"params", {{"search", "{query}"}}},
                        {"response_mapping", {{"results_path", "tasks"}, {"id_field", "id"}, {"display_field", "title"}}}}},
                      {"log_time",
                       {{"method", "POST"},
                        {"path", "/tasks/{issue_id}/time_entries"},
                        {"body", {{"hours", "{time_decimal}"}, {"comment", "{comment}"}, {"activity", "{custom_field_activity}"}}},
                        {"response_mapping", {{"results_path", "time_entry"}, {"id_field", "id"}}}}},
                      {"delete_time_entry", {{"method", "DELETE"}, {"path", "/time_entries/{time_entry_id}.json"}}}}},
                    {"custom_fields",
                     Json::array({{{"id", "activity"},
                                   {"values", Json::array({{{"label", "Entwicklung"}, {"value", "development"}},
                                                           {{"label", "Besprechung"}, {"value", "meeting"}}})}}})}};
        testing::write_file(home + "/Dayweave/api_config.json", config.dump(2));
    }
    void TearDown() override {
        fs::remove_all(home);
        fs::remove_all(runtime);
    }

    std::unique_ptr<testing::ChildProcess> launch() {
        return std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{DAYWEAVE_APP_PATH},
            std::map<std::string, std::optional<std::string>>{{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}},
            DAYWEAVE_BUILD_DIR);
    }

    xcb_window_t viewable_toplevel(const std::string& title) {
        for (xcb_window_t w : x.find_toplevels(title))
            if (x.is_viewable(w)) return w;
        return 0;
    }

    // Every viewable window below `w` with its place on the root.
    void collect(xcb_window_t w, std::vector<Area>& out) {
        auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), w), nullptr);
        if (!tree) return;
        xcb_window_t* kids = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> children(kids, kids + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (xcb_window_t child : children) {
            if (!x.is_viewable(child)) continue;
            auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), child), nullptr);
            auto* t = xcb_translate_coordinates_reply(
                x.connection(), xcb_translate_coordinates(x.connection(), child, x.root(), 0, 0), nullptr);
            if (g && t) out.push_back({child, t->dst_x, t->dst_y, g->width, g->height});
            std::free(g);
            std::free(t);
            collect(child, out);
        }
    }
    // The manual column: the right one of the two timeline canvases, the
    // largest windows of the main window.
    Area manual_canvas(xcb_window_t main) {
        std::vector<Area> areas;
        collect(main, areas);
        std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) {
            return a.width * a.height > b.width * b.height;
        });
        std::vector<Area> canvases;
        for (const Area& a : areas)
            if (a.height > 400 && a.width < 600 && canvases.size() < 2) canvases.push_back(a);
        if (canvases.size() != 2) throw std::runtime_error("the timelines were not found");
        return canvases[0].x > canvases[1].x ? canvases[0] : canvases[1];
    }

    std::uint32_t pixel(int root_x, int root_y) {
        auto* image = xcb_get_image_reply(
            x.connection(),
            xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(root_x),
                          static_cast<std::int16_t>(root_y), 1, 1, ~0u),
            nullptr);
        if (!image) return 0;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(image), 4);
        std::free(image);
        return value & 0xffffff;
    }
    // Whether a pixel of that colour shows in the column at x.
    bool column_has(int root_x, const Area& area, std::uint32_t colour) {
        for (int y = area.y; y < area.y + area.height; ++y)
            if (pixel(root_x, y) == colour) return true;
        return false;
    }
    bool shows_entry(int root_x, int root_y) {
        const std::uint32_t p = pixel(root_x, root_y);
        return p == 0xf18557 || p == 0xf7ae67;  // the entry, or the entry under the pointer
    }

    std::vector<RecordedRequest> requests(const std::string& method) {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : service.requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
    std::vector<SqlRow> rows() {
        Database db(home + "/Dayweave/dayweave_5min.db");
        return db.query("SELECT start_time, end_time, description, externalId, comment, time_entry_id FROM manual_events");
    }
    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::string text(const SqlValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return "?";
}

TEST_F(BookingProgramTest, DragTypePickOkBooksAndShowsTheEntryThenLoeschenDeletesIt) {
    auto program = launch();
    xcb_window_t main = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (main = viewable_toplevel("Dayweave")) != 0; }, 15000))
        << program->read_all(1000);
    // Laid out, drawn and scrolled to the current time once the red
    // current-time line shows in the manual column.
    Area canvas{};
    ASSERT_TRUE(testing::wait_for([&] {
        try {
            canvas = manual_canvas(main);
        } catch (const std::runtime_error&) {
            return false;
        }
        return column_has(canvas.x + canvas.width / 2, canvas, 0xff0000);
    }, 10000));
    const int px = canvas.x + canvas.width / 2;
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;

    // Drag down across the column.
    input.move_to(px, top);
    input.button(1, true);
    for (int y = top + 10; y <= bottom; y += 10) input.move_to(px, y);
    input.button(1, false);

    xcb_window_t dialog = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (dialog = viewable_toplevel("Aufgabe zuweisen")) != 0; }, 10000));
    ASSERT_TRUE(testing::wait_for([&] { return x.is_ancestor_or_self(dialog, x.input_focus()); }, 5000));
    input.type("fix");
    ASSERT_TRUE(testing::wait_for([&] { return !requests("GET").empty(); }, 5000));
    // The answer is listed at the dialog's next poll of its queue, which
    // nothing outside the program can see: two polls' time.
    pause(250);
    input.key("Tab");    // to the list
    input.key("space");  // its first line
    input.key("Tab");    // to the comment
    input.type("gut");
    input.key("Return");  // the line break, then OK

    ASSERT_TRUE(testing::wait_for([&] { return !requests("POST").empty(); }, 10000));
    const RecordedRequest post = requests("POST").front();
    EXPECT_EQ(post.path, "/tasks/7/time_entries");
    const Json body = Json::parse(post.body);
    EXPECT_EQ(body["comment"], "gut");
    EXPECT_EQ(body["activity"], "development");
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] { return !(stored = rows()).empty(); }, 5000));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(text(stored[0][2]), "[#7] Fix login");
    EXPECT_EQ(text(stored[0][3]), "7");
    EXPECT_EQ(text(stored[0][4]), "gut");
    EXPECT_EQ(text(stored[0][5]), "555");
    // The hours booked are the stored span's.
    const LocalTime start = parse_timestamp(text(stored[0][0])).value(), end = parse_timestamp(text(stored[0][1])).value();
    EXPECT_DOUBLE_EQ(std::stod(body["hours"].get<std::string>()), seconds_between(start, end) / 3600.0);
    EXPECT_GE(seconds_between(start, end), 15 * 60);
    const int middle = (top + bottom) / 2;
    EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, middle); }, 5000)) << std::hex << pixel(px, middle);

    // Right-click on the entry, "Löschen", then "Ja" (the default) with Return.
    input.move_to(px, middle);
    input.click(3);
    // The menu, in the window's background colour, covers that spot.
    ASSERT_TRUE(testing::wait_for([&] { return pixel(px + 5, middle + 5) == 0x2e2e2e; }, 5000))
        << std::hex << pixel(px + 5, middle + 5);
    input.move_to(px + 15, middle + 10);
    input.click(1);
    xcb_window_t question = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (question = viewable_toplevel("Löschen")) != 0; }, 5000));
    // The box takes the keyboard a moment after it shows; until then Return
    // goes to the main window, which has no use for it: press until it closes.
    ASSERT_TRUE(testing::wait_for([&] {
        input.key("Return");
        return testing::wait_for([&] { return !x.is_viewable(question); }, 200);
    }, 5000));
    ASSERT_TRUE(testing::wait_for([&] { return !requests("DELETE").empty(); }, 5000));
    EXPECT_EQ(requests("DELETE").front().path, "/time_entries/555.json");
    EXPECT_TRUE(testing::wait_for([&] { return rows().empty(); }, 5000));
    EXPECT_TRUE(testing::wait_for([&] { return !shows_entry(px, middle); }, 5000));

    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(10000), 0);
}

}  // namespace
}  // namespace dayweave
