#pragma once
// The real program with a task service on 127.0.0.1, driven by pointer and
// keyboard through the X server: what the booking tests share. The program
// runs with a home of its own; the service books task 7, "Fix login".
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/json.hpp"
#include "support/fake_input.hpp"
#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {

struct Area {
    xcb_window_t window;
    int x, y, width, height;  // on the root
};

// A step that must succeed for the rest of a test to mean anything; the test
// fails with the exception's text.
inline void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// The height on the root of entry `index` (of `count`) of the pop-up menu
// posted at (x, y): the menu is a window of its own at that corner, its
// entries equally high; nothing while it does not show.
inline std::optional<int> menu_entry_y(testing::XTestClient& x, int root_x, int root_y, int index, int count) {
    auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), x.root()), nullptr);
    if (!tree) return std::nullopt;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> children(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    std::optional<int> found;
    for (xcb_window_t child : children) {
        if (!x.is_viewable(child)) continue;
        auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), child), nullptr);
        if (!g) continue;
        if (std::abs(g->x - root_x) <= 3 && std::abs(g->y - root_y) <= 3 && g->height < 300 && g->width < 500)
            found = g->y + g->height * (2 * index + 1) / (2 * count);
        std::free(g);
    }
    return found;
}

class BookingProgramTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e-booking");
    std::string runtime = testing::make_temp_dir("dayweave-run");
    testing::XTestClient x;
    testing::FakeInput input{x.connection(), x.root()};
    testing::FakeService service;
    // The search's answer waits for this, so a test can see the dialog's
    // searching line before the result replaces it.
    std::atomic<bool> search_may_answer{true};
    // What the service answers to a DELETE; the cases differ only in it.
    std::mutex delete_answer_mutex;
    testing::CannedResponse delete_answer{204, ""};
    void answer_deletions_with(testing::CannedResponse answer) {
        std::lock_guard lock(delete_answer_mutex);
        delete_answer = std::move(answer);
    }

    std::unique_ptr<testing::ChildProcess> program;
    xcb_window_t main = 0;
    Area canvas{};
    int px = 0;  // the middle of the manual column, on the root

    void SetUp() override {
        service.respond([this](const testing::RecordedRequest& r) {
            if (r.method == "GET") {
                testing::wait_for([this] { return search_may_answer.load(); }, 10000);
                return testing::CannedResponse{200, R"({"tasks": [{"id": 7, "title": "Fix login"}]})"};
            }
            if (r.method == "POST") return testing::CannedResponse{201, R"({"time_entry": {"id": 555}})"};
            std::lock_guard lock(delete_answer_mutex);
            return delete_answer;
        });
        std::filesystem::create_directories(home + "/Dayweave");
        write_config(service.base_url());
    }
    void TearDown() override {
        search_may_answer = true;
        if (program && program->running()) {
            program->signal(SIGTERM);
            program->wait(10000);
        }
        program.reset();
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(runtime);
    }

    // The program reads this file anew for every call to the service.
    void write_config(const std::string& base_url) {
        testing::write_file(home + "/Dayweave/api_config.json", testing::booking_service_config(base_url));
    }

    // Starts the program, with `env` added to its environment, and waits
    // until its manual column is laid out,
    // drawn and scrolled to the current time: the red current-time line
    // shows in it.
    void start(std::map<std::string, std::optional<std::string>> env = {}) {
        env.insert({{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}});
        program = std::make_unique<testing::ChildProcess>(std::vector<std::string>{DAYWEAVE_APP_PATH}, env,
                                                          DAYWEAVE_BUILD_DIR);
        require(testing::wait_for([&] { return (main = x.viewable_toplevel("Dayweave")) != 0; }, 15000),
                "no main window: " + program->read_all(1000));
        require(testing::wait_for([&] {
            try {
                canvas = manual_canvas(main);
            } catch (const std::runtime_error&) {
                return false;
            }
            return column_has(canvas.x + canvas.width / 2, canvas, 0xff0000);
        }, 10000), "the manual column never showed the current time");
        px = canvas.x + canvas.width / 2;
    }
    void stop() {
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(10000), 0);
    }

    // Drags with the left button from one height of the manual column to
    // another, in steps as a hand would.
    void drag(int from_y, int to_y) {
        const int step = to_y > from_y ? 10 : -10;
        input.move_to(px, from_y);
        input.button(1, true);
        for (int y = from_y + step; step > 0 ? y < to_y : y > to_y; y += step) input.move_to(px, y);
        input.move_to(px, to_y);
        input.button(1, false);
    }

    // The search dialog once it shows and holds the keyboard.
    xcb_window_t search_dialog() {
        xcb_window_t dialog = 0;
        require(testing::wait_for([&] { return (dialog = x.viewable_toplevel("Aufgabe zuweisen")) != 0; }, 10000),
                "no search dialog");
        require(testing::wait_for([&] { return x.is_ancestor_or_self(dialog, x.input_focus()); }, 5000),
                "the search dialog never took the keyboard");
        return dialog;
    }

    // Searches "fix", picks the first line of the answer and writes the
    // comment; the dialog stays open with the keyboard in the comment field.
    xcb_window_t fill_dialog(const std::string& comment) {
        const xcb_window_t dialog = search_dialog();
        const Area list = listbox(dialog);
        const std::vector<std::uint32_t> empty = pixels(list);
        const size_t searches = service.requests("GET").size();
        search_may_answer = false;
        input.type("fix");
        require(testing::wait_for([&] { return service.requests("GET").size() > searches; }, 5000), "no search request");
        // The searching line, then (once the service may answer) the answer
        // in its place, at the dialog's next look at its results.
        std::vector<std::uint32_t> searching;
        require(testing::wait_for([&] { return (searching = pixels(list)) != empty; }, 5000),
                "the list never showed the search");
        search_may_answer = true;
        require(testing::wait_for([&] { return pixels(list) != searching; }, 5000), "the answer was never listed");
        input.key("Tab");    // to the list
        input.key("space");  // its first line
        input.key("Tab");    // to the comment
        input.type(comment);
        return dialog;
    }
    // As above, then confirms with Return from the comment field.
    void complete_dialog(const std::string& comment) {
        fill_dialog(comment);
        input.key("Return");  // the line break, then OK
    }

    // Drags across [from_y, to_y], books it with the comment and waits until
    // the entry is stored and drawn.
    void book(int from_y, int to_y, const std::string& comment) {
        const size_t stored = rows().size();
        drag(from_y, to_y);
        complete_dialog(comment);
        require(testing::wait_for([&] { return rows().size() > stored; }, 10000), "the booking was not stored");
        const int middle = (from_y + to_y) / 2;
        require(testing::wait_for([&] { return shows_entry(px, middle); }, 5000), "the booked entry is not drawn");
    }

    // Right-click on the manual column at y, "Löschen" from the menu (below
    // "Bearbeiten"), then "Ja" (the question's default) with Return.
    void delete_from_menu(int y) {
        input.move_to(px, y);
        input.click(3);
        // The menu, in the window's background colour, covers that spot.
        require(testing::wait_for([&] { return pixel(px + 5, y + 5) == 0x2e2e2e; }, 5000), "no menu");
        std::optional<int> item;
        require(testing::wait_for([&] { return (item = menu_entry_y(x, px, y, 1, 2)).has_value(); }, 5000),
                "the menu was not found");
        input.move_to(px + 15, *item);
        input.click(1);
        require(answer_with_return("Löschen"), "no question before deleting");
    }

    // Closes the message box of that title with Return once it shows.
    // The box takes the keyboard a moment after it shows; until then Return
    // goes to the main window, which has no use for it: press until it closes.
    bool answer_with_return(const std::string& title) {
        xcb_window_t box = 0;
        if (!testing::wait_for([&] { return (box = x.viewable_toplevel(title)) != 0; }, 5000)) return false;
        return testing::wait_for([&] {
            input.key("Return");
            return testing::wait_for([&] { return !x.is_viewable(box); }, 200);
        }, 5000);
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
    std::vector<Area> areas_by_size(xcb_window_t w) {
        std::vector<Area> areas;
        collect(w, areas);
        std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) {
            return a.width * a.height > b.width * b.height;
        });
        return areas;
    }
    // The manual column: the right one of the two timeline canvases, the
    // largest windows of the main window.
    Area manual_canvas(xcb_window_t main) {
        std::vector<Area> canvases;
        for (const Area& a : areas_by_size(main))
            if (a.height > 400 && a.width < 600 && canvases.size() < 2) canvases.push_back(a);
        if (canvases.size() != 2) throw std::runtime_error("the timelines were not found");
        return canvases[0].x > canvases[1].x ? canvases[0] : canvases[1];
    }
    // The automatic column: the left one of the two timeline canvases.
    Area auto_canvas(xcb_window_t main) {
        const Area manual = manual_canvas(main);
        for (const Area& a : areas_by_size(main))
            if (a.height == manual.height && a.y == manual.y && a.x < manual.x) return a;
        throw std::runtime_error("the automatic column was not found");
    }
    // The dialog's result list: the window with its scrollbar right beside
    // it, as tall and narrow. Found by its shape and then waited for until it
    // shows its own colour: the dialog may take the keyboard before the list
    // is painted, and a search by colour alone then finds the comment field.
    Area listbox(xcb_window_t dialog) {
        std::optional<Area> list;
        require(testing::wait_for([&] {
            list.reset();
            const std::vector<Area> areas = areas_by_size(dialog);
            for (const Area& a : areas)
                for (const Area& bar : areas)
                    if (bar.x == a.x + a.width && bar.y == a.y && bar.height == a.height && bar.width < 30) list = a;
            return list && pixel(list->x + list->width - 3, list->y + list->height / 2) == 0x3a3a3a;
        }, 5000), "the result list was not found");
        return *list;
    }
    // "<": the leftmost of the small windows in the top row of the main
    // window, the navigation above the column headings.
    Area previous_day_button() {
        std::vector<Area> small;
        for (const Area& a : areas_by_size(main))
            if (a.width < 200 && a.height < 60 && a.y < canvas.y) small.push_back(a);
        if (small.empty()) throw std::runtime_error("the navigation was not found");
        const int top = std::min_element(small.begin(), small.end(), [](const Area& a, const Area& b) {
                            return a.y < b.y;
                        })->y;
        std::optional<Area> leftmost;
        for (const Area& a : small)
            if (a.y < top + 20 && (!leftmost || a.x < leftmost->x)) leftmost = a;
        return *leftmost;
    }

    // "Abbrechen": the right one of the two equal buttons side by side at the
    // dialog's foot.
    Area cancel_button(xcb_window_t dialog) {
        std::vector<Area> areas = areas_by_size(dialog);
        std::optional<Area> found;
        for (const Area& a : areas)
            for (const Area& b : areas)
                if (a.x > b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.height < 60 &&
                    (!found || a.y > found->y))
                    found = a;
        if (!found) throw std::runtime_error("the dialog's buttons were not found");
        return *found;
    }

    std::vector<std::uint32_t> pixels(const Area& a) {
        auto* image = xcb_get_image_reply(
            x.connection(),
            xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(a.x),
                          static_cast<std::int16_t>(a.y), static_cast<std::uint16_t>(a.width),
                          static_cast<std::uint16_t>(a.height), ~0u),
            nullptr);
        if (!image) return {};
        std::vector<std::uint32_t> out(static_cast<size_t>(a.width) * a.height);
        const size_t bytes = std::min<size_t>(out.size() * 4, xcb_get_image_data_length(image));
        std::memcpy(out.data(), xcb_get_image_data(image), bytes);
        std::free(image);
        for (std::uint32_t& p : out) p &= 0xffffff;
        return out;
    }
    std::uint32_t pixel(int root_x, int root_y) {
        std::vector<std::uint32_t> one = pixels({0, root_x, root_y, 1, 1});
        return one.empty() ? 0 : one[0];
    }
    // Whether a pixel of that colour shows in the column at x.
    bool column_has(int root_x, const Area& area, std::uint32_t colour) {
        const std::vector<std::uint32_t> column = pixels({0, root_x, area.y, 1, area.height});
        return std::find(column.begin(), column.end(), colour) != column.end();
    }
    bool shows_entry(int root_x, int root_y) {
        const std::uint32_t p = pixel(root_x, root_y);
        return p == 0xf18557 || p == 0xf7ae67;  // the entry, or the entry under the pointer
    }

    // The entries as booked: a row is written before its booking is sent, so
    // one still waiting for the service's answer is left out, and one whose
    // deletion is under way stays in until it is removed.
    std::vector<SqlRow> rows() {
        Database db(home + "/Dayweave/dayweave_5min.db");
        return db.query(
            "SELECT start_time, end_time, description, externalId, comment, time_entry_id FROM manual_events "
            "WHERE state IS NULL OR state = 'deleting' ORDER BY start_time");
    }
};

}  // namespace dayweave
