// Tk's own boxes in the real program speak German whatever the user's
// locale: the question before a deletion has "Ja" and "Nein", and their
// underlined letters answer it from the keyboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "booking_program.hpp"
#include "common/local_time.hpp"
#include "support/fake_input.hpp"
#include "store/manual_events.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t ENTRY = 0xf18557, ENTRY_UNDER_POINTER = 0xf7ae67;

class GermanBoxesTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e-boxes");
    std::string runtime = testing::make_temp_dir("dayweave-run");
    std::string db_path = home + "/Dayweave/dayweave_5min.db";
    testing::XTestClient x;
    testing::FakeInput input{x.connection(), x.root()};
    testing::FakeService service;
    std::unique_ptr<testing::ChildProcess> program;

    void SetUp() override {
        service.respond(testing::CannedResponse{204, ""});
        fs::create_directories(home + "/Dayweave");
        testing::write_file(home + "/Dayweave/api_config.json", testing::booking_service_config(service.base_url()));
    }
    void TearDown() override {
        program.reset();  // one a failed test left running is killed
        fs::remove_all(home);
        fs::remove_all(runtime);
    }

    // The pixels of `w` in the given rectangle of it, rows top-down.
    std::vector<std::uint32_t> pixels(xcb_window_t w, int left, int top, int width, int height) {
        auto* image = xcb_get_image_reply(
            x.connection(),
            xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (!image) return {};
        std::vector<std::uint32_t> out(static_cast<size_t>(width) * height);
        std::memcpy(out.data(), xcb_get_image_data(image),
                    std::min<size_t>(out.size() * 4, xcb_get_image_data_length(image)));
        std::free(image);
        for (std::uint32_t& p : out) p &= 0xffffff;
        return out;
    }

    // A spot well inside the drawn entry, on the root; nothing while none shows.
    std::optional<std::pair<int, int>> entry_spot(xcb_window_t main) {
        auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), main), nullptr);
        if (!g) return std::nullopt;
        const int width = g->width, height = g->height;
        std::free(g);
        const std::vector<std::uint32_t> shown = pixels(main, 0, 0, width, height);
        if (shown.empty()) return std::nullopt;
        auto is_entry = [&](int px, int py) {
            if (px < 0 || py < 0 || px >= width || py >= height) return false;
            const std::uint32_t p = shown[static_cast<size_t>(py) * width + px];
            return p == ENTRY || p == ENTRY_UNDER_POINTER;
        };
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                if (is_entry(px, py) && is_entry(px - 12, py) && is_entry(px + 12, py) && is_entry(px, py - 12) &&
                    is_entry(px, py + 12)) {
                    auto* t = xcb_translate_coordinates_reply(
                        x.connection(), xcb_translate_coordinates(x.connection(), main, x.root(), px, py), nullptr);
                    if (!t) return std::nullopt;
                    std::pair<int, int> spot{t->dst_x, t->dst_y};
                    std::free(t);
                    return spot;
                }
        return std::nullopt;
    }
};

TEST_F(GermanBoxesTest, AltJAnswersTheDeleteQuestionAndTheEntryGoesOnTheServiceAndLocally) {
    // One booked hour around now, so the first view of today shows it.
    settings_manager::setup_database(db_path);
    const LocalTime now = local_now();
    const LocalTime start = std::max<LocalTime>(start_of_day(now), std::chrono::floor<std::chrono::minutes>(now) - 30min);
    const LocalTime end = std::min<LocalTime>(start_of_next_day(now), start + 60min);
    const std::int64_t id = manual_events::insert(db_path, {start, end, "[#7] Fix login", SqlValue{std::string("7")}, "",
                                    SqlValue{std::string("555")}});

    // A user whose own language is English.
    program = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{DAYWEAVE_APP_PATH},
        std::map<std::string, std::optional<std::string>>{
            {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}, {"LANG", "en_US.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}},
        DAYWEAVE_BUILD_DIR);
    xcb_window_t main = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (main = x.viewable_toplevel("Dayweave")) != 0; }, 15000))
        << program->read_all(1000);
    // The first drawing shows the top of the day; the scroll to the current
    // time follows. The entry's place counts once two looks well apart agree.
    std::optional<std::pair<int, int>> spot, earlier;
    ASSERT_TRUE(testing::wait_for([&] {
        earlier = spot;
        spot = entry_spot(main);
        if (spot && spot == earlier) return true;
        std::this_thread::sleep_for(600ms);
        return false;
    }, 15000));
    const auto [px, py] = *spot;

    input.move_to(px, py);
    input.click(3);
    // The menu, in the window's background colour, covers the spot beside the pointer.
    ASSERT_TRUE(testing::wait_for([&] { return pixels(x.root(), px + 5, py + 5, 1, 1) == std::vector<std::uint32_t>{0x2e2e2e}; }, 5000));
    std::optional<int> item;
    ASSERT_TRUE(testing::wait_for([&] { return (item = menu_entry_y(x, px, py, 1, 2)).has_value(); }, 5000));
    input.move_to(px + 15, *item);
    input.click(1);  // "Löschen", below "Bearbeiten"

    xcb_window_t box = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (box = x.viewable_toplevel("Löschen")) != 0; }, 5000));
    EXPECT_TRUE(service.requests("DELETE").empty()) << "asked before deleting";
    // The box takes the keyboard a moment after it shows; until then the
    // keys go to the main window, which has no use for them.
    EXPECT_TRUE(testing::wait_for([&] {
        input.alt_key("j");
        return testing::wait_for([&] { return !x.is_viewable(box); }, 200);
    }, 5000));

    ASSERT_TRUE(testing::wait_for([&] { return !service.requests("DELETE").empty(); }, 5000));
    EXPECT_EQ(service.requests("DELETE").front().path, "/time_entries/555.json");
    EXPECT_TRUE(testing::wait_for([&] { return !manual_events::time_entry_id(db_path, id).has_value(); }, 5000));
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(10000), 0);
}

}  // namespace
}  // namespace dayweave
