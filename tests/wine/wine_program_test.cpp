// The Windows program, cross-built, end to end under wine: started as a user
// starts it, driven by pointer and keyboard through the X server (wine's
// windows are X windows inside its virtual desktop), booking against a task
// service on 127.0.0.1, hidden to the tray and shown and ended from there.
// Runs inside tools/with-wine-session.sh; skips itself anywhere else.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/json.hpp"
#include "e2e/booking_program.hpp"
#include "common/local_time.hpp"
#include "image/image.hpp"
#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

// The program's colours, as it draws them on every system.
constexpr std::uint32_t WINDOW_BG = 0x2e2e2e, CANVAS_BG = 0x3a3a3a, NOW_LINE = 0xff0000;
// The tray icon's orange, the entries' colour.
constexpr std::uint32_t ICON_ORANGE = 0xf18557;

// The folder wine runs as the user's profile (%USERPROFILE%): C:\users\<the
// Unix user> inside the prefix.
std::string wine_profile(const std::string& prefix) {
    const char* user = std::getenv("USER");
    std::string name = user && *user ? user : "";
    if (name.empty())
        if (const passwd* pw = ::getpwuid(::getuid())) name = pw->pw_name;
    return prefix + "/drive_c/users/" + name;
}

// `wine` on the PATH, or nothing.
std::optional<std::string> find_wine() {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (folder.empty() ? "." : folder) + "/wine";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The Linux booking fixture's service (task 7, "Fix login", booked as
// 555), pointer, keys and look at the screen, for the Windows program. The
// home it makes goes unused: under wine the program keeps its data in the
// prefix's profile.
class WineProgramTest : public BookingProgramTest {
protected:
    std::string wine, exe = DAYWEAVE_WIN_APP_PATH, data;
    xcb_window_t desktop = 0;
    Area main_window{};
    int taskbar_text_before = 0;  // as start() found it, before the program ran

    void SetUp() override {
        BookingProgramTest::SetUp();
        const char* prefix = std::getenv("WINEPREFIX");
        // Without a session of its own, wine would make or use the user's
        // prefix in the real home.
        if (!prefix || !*prefix) GTEST_SKIP() << "no WINEPREFIX: run inside tools/with-wine-session.sh";
        if (std::optional<std::string> found = find_wine()) wine = *found;
        else GTEST_SKIP() << "wine is not installed";
        if (!fs::is_regular_file(exe)) GTEST_SKIP() << exe << " is missing: build it with `make win`";
        const std::string profile = wine_profile(prefix);
        ASSERT_TRUE(fs::is_directory(profile)) << "no profile folder " << profile;
        // The session's prefix is the tests' own: whatever an earlier run
        // left in the program's data folder goes.
        data = profile + "/Dayweave";
        fs::remove_all(data);
        fs::create_directories(data);
        ASSERT_TRUE(testing::wait_for([&] { return (desktop = wine_desktop()) != 0; }, 30000))
            << "wine's desktop never showed";
        Json config = Json::parse(testing::booking_service_config(service.base_url()));
        config["endpoints"]["log_time"]["body"]["spent_on"] = "{spent_on}";
        testing::write_file(data + "/api_config.json", config.dump(2));
    }
    void TearDown() override {
        // What a failed step leaves running goes at once.
        if (program && program->running()) {
            program->signal(SIGKILL);
            program->wait(10000);
        }
        // The next test counts the taskbar's letters from where they were
        // before this one: the taskbar lets go of the window's button in its
        // own time.
        if (program) testing::wait_for([&] { return taskbar_text() <= taskbar_text_before; }, 5000);
        if (!data.empty()) fs::remove_all(data);
        BookingProgramTest::TearDown();
    }

    // A picture of the whole screen beside the test program, to see what the
    // desktop showed when a step failed.
    std::string snapshot(const std::string& name) {
        const std::optional<Area> all = area(x.root());
        if (!all) return "";
        const std::vector<std::uint32_t> p = pixels(*all);
        if (p.empty()) return "";
        RgbaImage out{all->width, all->height, std::vector<std::uint8_t>(p.size() * 4)};
        for (size_t i = 0; i < p.size(); ++i) {
            out.pixels[i * 4 + 0] = static_cast<std::uint8_t>(p[i] >> 16);
            out.pixels[i * 4 + 1] = static_cast<std::uint8_t>(p[i] >> 8);
            out.pixels[i * 4 + 2] = static_cast<std::uint8_t>(p[i]);
            out.pixels[i * 4 + 3] = 255;
        }
        const std::string path = std::string(DAYWEAVE_BUILD_DIR) + "/wine-" + name + ".png";
        write_png(path, out);
        return path;
    }
    // A step that must succeed for the rest of the test to mean anything:
    // the test fails with `what`, the program's output so far and a picture.
    void require(bool ok, const std::string& what) {
        if (ok) return;
        const std::string picture = snapshot(::testing::UnitTest::GetInstance()->current_test_info()->name());
        throw std::runtime_error(what + (picture.empty() ? "" : " (the screen: " + picture + ")") +
                                 (program ? "\nProgram output:\n" + program->read_all(500) : std::string()));
    }

    std::vector<xcb_window_t> children(xcb_window_t w) {
        auto* tree = xcb_query_tree_reply(x.connection(), xcb_query_tree(x.connection(), w), nullptr);
        if (!tree) return {};
        xcb_window_t* kids = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> out(kids, kids + xcb_query_tree_children_length(tree));
        std::free(tree);
        return out;
    }
    std::optional<Area> area(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), w), nullptr);
        auto* t = xcb_translate_coordinates_reply(x.connection(),
                                                  xcb_translate_coordinates(x.connection(), w, x.root(), 0, 0), nullptr);
        std::optional<Area> out;
        if (g && t) out = Area{w, t->dst_x, t->dst_y, g->width, g->height};
        std::free(g);
        std::free(t);
        return out;
    }
    // The one X window of wine's virtual desktop.
    xcb_window_t wine_desktop() {
        for (xcb_window_t w : children(x.root()))
            if (x.property_bytes(w, "WM_NAME") == "Dayweave - Wine desktop" && x.is_viewable(w)) return w;
        return 0;
    }
    // A shown window of the desktop with that title; wine keeps hidden ones
    // of a pixel's size besides.
    std::optional<Area> shown_window(const std::string& title) {
        for (xcb_window_t w : children(desktop))
            if (x.property_bytes(w, "WM_NAME") == title && x.is_viewable(w))
                if (std::optional<Area> a = area(w); a && a->width > 50 && a->height > 50) return a;
        return std::nullopt;
    }

    // Starts the program from its folder, where it finds its icons and the
    // Tcl/Tk script library, and waits until the main window shows the
    // day: the red current-time line in both columns.
    void start() {
        taskbar_text_before = taskbar_text();
        program = std::make_unique<testing::ChildProcess>(std::vector<std::string>{wine, exe},
                                                          std::map<std::string, std::optional<std::string>>{},
                                                          fs::path(exe).parent_path().string());
        // A fresh prefix, or one under load, takes its time for a first start.
        std::optional<Area> shown;
        require(testing::wait_for([&] { return (shown = shown_window("Dayweave")).has_value(); }, 60000),
                "no main window titled \"Dayweave\"");
        main_window = *shown;
        std::vector<Area> columns;
        require(testing::wait_for([&] {
            columns = timeline_columns(main_window);
            return columns.size() == 2 && std::all_of(columns.begin(), columns.end(), [&](const Area& c) {
                       return column_has(c.x + c.width / 2, c, NOW_LINE);
                   });
        }, 15000), "the main window never showed two timelines with the current time");
        canvas = columns[1];
        px = canvas.x + canvas.width / 2;
    }

    // The two timelines: the broad stretches of the window whose columns are
    // mostly the canvas colour, left to right.
    std::vector<Area> timeline_columns(const Area& window) {
        const std::vector<std::uint32_t> p = pixels(window);
        if (p.empty()) return {};
        std::vector<Area> found;
        int run_start = -1;
        for (int cx = 0; cx <= window.width; ++cx) {
            int count = 0;
            if (cx < window.width)
                for (int cy = 0; cy < window.height; ++cy) count += p[static_cast<size_t>(cy) * window.width + cx] == CANVAS_BG;
            const bool mostly_canvas = count > window.height / 2;
            if (mostly_canvas && run_start < 0) run_start = cx;
            if (!mostly_canvas && run_start >= 0) {
                if (cx - run_start > 200) found.push_back(vertical_extent(window, p, run_start, cx - run_start));
                run_start = -1;
            }
        }
        return found;
    }
    // That stretch of columns from the first to the last row in the canvas
    // colour at its middle.
    Area vertical_extent(const Area& window, const std::vector<std::uint32_t>& p, int left, int width) {
        const int cx = left + width / 2;
        int top = -1, bottom = -1;
        for (int cy = 0; cy < window.height; ++cy)
            if (p[static_cast<size_t>(cy) * window.width + cx] == CANVAS_BG) {
                if (top < 0) top = cy;
                bottom = cy;
            }
        return {window.window, window.x + left, window.y + top, width, bottom - top + 1};
    }
    // The search dialog's result list: the tallest block of rows of the
    // dialog that are mostly the input colour (the search field and the
    // comment are lower).
    Area result_list(const Area& dialog) {
        const std::vector<std::uint32_t> p = pixels(dialog);
        struct Block { int top, bottom, left, right; };
        std::optional<Block> best, current;
        for (int cy = 0; cy <= dialog.height; ++cy) {
            int left = -1, right = -1;
            if (cy < dialog.height) {
                int run = 0, start = 0;
                for (int cx = 0; cx < dialog.width; ++cx) {
                    if (p[static_cast<size_t>(cy) * dialog.width + cx] != CANVAS_BG) { run = 0; continue; }
                    if (run++ == 0) start = cx;
                    if (run > dialog.width / 2 && run > right - left) left = start, right = cx;
                }
            }
            if (left >= 0 && current && std::abs(current->left - left) <= 2) {
                current->bottom = cy;
                current->right = std::max(current->right, right);
                continue;
            }
            if (current && (!best || current->bottom - current->top > best->bottom - best->top)) best = current;
            current = left >= 0 ? std::optional<Block>(Block{cy, cy, left, right}) : std::nullopt;
        }
        if (!best || best->bottom - best->top < 60) return {};
        return {dialog.window, dialog.x + best->left, dialog.y + best->top, best->right - best->left + 1,
                best->bottom - best->top + 1};
    }

    // The rightmost button of a window's title bar (close): in the middle
    // of the bar, above the window's own content, the first stretch from
    // the right in other colours than the bar's (the frame's edge before it
    // is narrower than a button).
    std::optional<std::pair<int, int>> close_button(const Area& window) {
        const std::vector<std::uint32_t> middle = pixels({0, window.x + window.width / 2, window.y, 1, 60});
        const auto content = std::find(middle.begin(), middle.end(), WINDOW_BG);
        if (content == middle.end()) return std::nullopt;
        const int bar_y = window.y + static_cast<int>(content - middle.begin()) / 2;
        const std::vector<std::uint32_t> row = pixels({0, window.x, bar_y, window.width, 1});
        if (row.empty()) return std::nullopt;
        const std::uint32_t bar = row[row.size() / 2];
        auto is_bar = [bar](std::uint32_t c) {
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>(c >> shift & 0xff) - static_cast<int>(bar >> shift & 0xff)) > 8) return false;
            return true;
        };
        int cx = window.width - 1;
        while (cx >= 0 && !is_bar(row[cx])) --cx;  // the frame
        while (cx >= 0 && is_bar(row[cx])) --cx;   // the bar right of the button
        const int right = cx;
        while (cx >= 0 && !is_bar(row[cx])) --cx;
        if (right - cx < 10 || right - cx > 40) return std::nullopt;
        return std::pair{window.x + (cx + 1 + right) / 2, bar_y};
    }

    // The taskbar: the desktop's shown window as wide as the desktop, low
    // and at its foot.
    std::optional<Area> taskbar() {
        const std::optional<Area> all = area(desktop);
        for (xcb_window_t w : children(desktop))
            if (x.is_viewable(w))
                if (std::optional<Area> a = area(w); a && all && a->width == all->width && a->height < 60 &&
                                                    a->y + a->height == all->y + all->height)
                    return a;
        return std::nullopt;
    }
    // The program's icon in the tray at the taskbar's right end: the middle
    // of the pixels there in the icon's orange.
    std::optional<std::pair<int, int>> tray_icon() {
        const std::optional<Area> bar = taskbar();
        if (!bar) return std::nullopt;
        const Area right{0, bar->x + bar->width / 2, bar->y, bar->width / 2, bar->height};
        const std::vector<std::uint32_t> p = pixels(right);
        int left = right.width, rightmost = -1, top = right.height, bottom = -1;
        for (int cy = 0; cy < right.height; ++cy)
            for (int cx = 0; cx < right.width; ++cx)
                if (p[static_cast<size_t>(cy) * right.width + cx] == ICON_ORANGE) {
                    left = std::min(left, cx), rightmost = std::max(rightmost, cx);
                    top = std::min(top, cy), bottom = std::max(bottom, cy);
                }
        if (rightmost < 0) return std::nullopt;
        return std::pair{right.x + (left + rightmost) / 2, right.y + (top + bottom) / 2};
    }

    // How much text the taskbar shows left of the tray: its window buttons
    // carry their windows' titles in dark letters, the tray none.
    int taskbar_text() {
        const std::optional<Area> bar = taskbar();
        if (!bar) return 0;
        int dark = 0;
        for (std::uint32_t c : pixels({0, bar->x, bar->y, bar->width * 3 / 4, bar->height}))
            dark += (c >> 16 & 0xff) < 0x60 && (c >> 8 & 0xff) < 0x60 && (c & 0xff) < 0x60;
        return dark;
    }

    // A shown pop-up menu: an untitled window of the desktop, smaller than
    // a dialog, that is not the taskbar.
    std::optional<Area> popup_menu() {
        const std::optional<Area> bar = taskbar();
        for (xcb_window_t w : children(desktop))
            if (x.is_viewable(w) && (!bar || w != bar->window) && x.property_bytes(w, "WM_NAME").empty())
                if (std::optional<Area> a = area(w); a && a->height > 20 && a->height < 200 && a->width < 400) return a;
        return std::nullopt;
    }

    // The entries with the service's answer, from a copy of the database
    // taken while no transaction was under way: the Linux side's SQLite
    // can't see wine's file locks, and must not take a journal that wine is
    // still writing for one to roll back. No journal before or after, and
    // the same bytes twice.
    std::vector<SqlRow> booked_rows() {
        const std::string db = data + "/dayweave_5min.db", journal = db + "-journal";
        if (!fs::exists(db) || fs::exists(journal)) return {};
        const std::string bytes = testing::read_file(db);
        if (fs::exists(journal) || testing::read_file(db) != bytes) return {};
        const std::string folder = testing::make_temp_dir("dayweave-wine-db");
        testing::write_file(folder + "/copy.db", bytes);
        std::vector<SqlRow> rows;
        {
            Database copy(folder + "/copy.db", Database::Open::read_only);
            rows = copy.query(
                "SELECT start_time, end_time, description, externalId, comment, time_entry_id "
                "FROM manual_events WHERE state IS NULL ORDER BY start_time");
        }
        fs::remove_all(folder);
        return rows;
    }

};

TEST_F(WineProgramTest, ADragOnTheManualColumnOpensTheSearchAndTheBookingStoresTheServicesId) {
    const std::string today = format_timestamp(local_now()).substr(0, 10);
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    drag(top, bottom);

    std::optional<Area> dialog;
    require(testing::wait_for([&] { return (dialog = shown_window("Aufgabe zuweisen")).has_value(); }, 10000),
            "the drag opened no search dialog");
    Area list{};
    require(testing::wait_for([&] { return (list = result_list(*dialog)).width > 0; }, 5000),
            "the search dialog's result list was not found");
    // The keyboard is the dialog's: the search goes out, and its answer is
    // listed in place of the empty list.
    const std::vector<std::uint32_t> empty = pixels(list);
    search_may_answer = false;
    input.type("fix");
    require(testing::wait_for([&] { return !service.requests("GET").empty(); }, 10000),
            "typing into the dialog sent no search");
    EXPECT_EQ(service.requests("GET").front().path, "/tasks");
    EXPECT_EQ(service.requests("GET").front().query, "search=fix");
    std::vector<std::uint32_t> searching;
    require(testing::wait_for([&] { return (searching = pixels(list)) != empty; }, 10000),
            "the list never showed the search");
    search_may_answer = true;
    require(testing::wait_for([&] { return pixels(list) != searching; }, 10000), "the answer was never listed");
    input.key("Tab");    // to the list
    input.key("space");  // its first line
    input.key("Tab");    // to the comment
    input.type("gut");
    input.key("Return");  // the line break, then OK

    require(testing::wait_for([&] { return !service.requests("POST").empty(); }, 10000), "no booking reached the service");
    const testing::RecordedRequest post = service.requests("POST").front();
    EXPECT_EQ(post.path, "/tasks/7/time_entries");
    const Json body = Json::parse(post.body);
    EXPECT_EQ(body["comment"], "gut");
    EXPECT_EQ(body["activity"], "development");

    std::vector<SqlRow> rows;
    require(testing::wait_for([&] { return !(rows = booked_rows()).empty(); }, 10000),
            "no entry with the service's answer in " + data);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_text(rows[0][2]), "[#7] Fix login");
    EXPECT_EQ(as_text(rows[0][3]), "7");
    EXPECT_EQ(as_text(rows[0][4]), "gut");
    EXPECT_EQ(as_text(rows[0][5]), "555");
    // The service hears the day shown, today, and the stored span's hours.
    const std::string start_time = as_text(rows[0][0]);
    EXPECT_EQ(body["spent_on"], start_time.substr(0, 10));
    const std::string day = start_time.substr(0, 10);
    EXPECT_TRUE(day == today || day == format_timestamp(local_now()).substr(0, 10)) << day;
    const LocalTime from = parse_timestamp(start_time).value(), to = parse_timestamp(as_text(rows[0][1])).value();
    EXPECT_DOUBLE_EQ(std::stod(body["hours"].get<std::string>()), seconds_between(from, to) / 3600.0);
    EXPECT_GE(seconds_between(from, to), 15 * 60);
    EXPECT_FALSE(shown_window("Aufgabe zuweisen")) << "the dialog stayed open";
    // And the main window draws it where the drag was.
    EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, (top + bottom) / 2); }, 5000))
        << "the booked entry is not drawn";
}

TEST_F(WineProgramTest, TheCloseButtonHidesToTheTrayWhoseClickShowsTheWindowAndBeendenEndsTheProgram) {
    start();
    std::optional<std::pair<int, int>> icon;
    require(testing::wait_for([&] { return (icon = tray_icon()).has_value(); }, 10000),
            "no tray icon in the taskbar");
    // The window's button in the taskbar, with its title.
    int with_button = 0;
    require(testing::wait_for([&] { return (with_button = taskbar_text()) > taskbar_text_before + 20; }, 10000),
            "the main window got no button in the taskbar");
    std::optional<std::pair<int, int>> close;
    require((close = close_button(main_window)).has_value(), "the main window's close button was not found");
    input.move_to(close->first, close->second);
    input.click(1);
    require(testing::wait_for([&] { return !shown_window("Dayweave"); }, 10000), "the close button left the window shown");
    // Hidden, not minimised: its button leaves the taskbar, and with it the
    // title's letters.
    EXPECT_TRUE(testing::wait_for([&] { return taskbar_text() < with_button - 20; }, 5000))
        << "the closed window kept its taskbar button";
    ASSERT_TRUE(program->running()) << "closing the window ended the program";
    require(testing::wait_for([&] { return (icon = tray_icon()).has_value(); }, 5000), "the tray icon went with the window");

    input.move_to(icon->first, icon->second);
    input.click(1);
    require(testing::wait_for([&] { return shown_window("Dayweave").has_value(); }, 10000),
            "a click on the tray icon did not show the window");

    // The menu opens at the icon: a window of its own without a title; its
    // second and last entry is "Beenden".
    input.click(3);
    std::optional<Area> menu;
    require(testing::wait_for([&] { return (menu = popup_menu()).has_value(); }, 10000),
            "a right click on the tray icon opened no menu");
    input.move_to(menu->x + menu->width / 2, menu->y + menu->height * 3 / 4);
    input.click(1);
    const std::optional<int> status = program->wait(15000);
    ASSERT_TRUE(status.has_value()) << "\"Beenden\" did not end the program";
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace dayweave
