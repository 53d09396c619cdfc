// `make screenshot`: starts Dayweave under the test session's Xvfb on a
// seeded temporary home folder and saves a PNG of its window under build/.
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "image/image.hpp"
#include "store/icon_files.hpp"
#include "common/local_time.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

using namespace dayweave;
namespace fs = std::filesystem;

namespace {

void seed(const std::string& home, LocalTime now) {
    fs::create_directories(home + "/Dayweave/icons");
    std::string db_path = home + "/Dayweave/dayweave_5min.db";
    settings_manager::setup_database(db_path);
    Database db(db_path);
    const char* apps[][2] = {
        {"firefox-esr", "Übersicht der Änderungen – Mozilla Firefox"},
        {"code", "main_window.cpp — dayweave — Visual Studio Code mit einem sehr langen Titel"},
        {"soffice.bin", "Quartalsbericht Größenordnung.odt - LibreOffice Writer"},
        {"thunderbird", "Posteingang - Thunderbird"},
        {"System", "Inaktiv / Kein Fenster"},
        {"gnome-terminal-server", "Terminal: ~/Projekte/Büro"},
    };
    // The program scrolls to the current time: put the day's work just before it.
    LocalTime day = start_of_day(now);
    int now_minute = static_cast<int>(std::chrono::floor<std::chrono::minutes>(now - day).count());
    int first = std::max(0, now_minute - now_minute % 5 - 4 * 60);
    int slot = 0;
    for (int minute = first; minute < now_minute - 5; minute += 5, ++slot) {
        const auto& app = apps[(slot / 4) % 6];
        LocalTime start = day + std::chrono::minutes{minute};
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) VALUES (?, ?, ?, ?, ?)",
                   {app[0], app[1], format_timestamp(start), format_timestamp(start + std::chrono::minutes{5}),
                    std::string("/usr/bin/") + app[0]});
    }
    const struct { int start, minutes; const char* description; const char* comment; } entries[] = {
        {0, 45, "#4711 Anmeldung schlägt fehl", "Fehler im Token-Abgleich gefunden, Tests ergänzt und den Ablauf mit dem Team besprochen, danach Review"},
        {60, 10, "#4712 Kurz", "Ein Kommentar, der nicht in zwei Zeilen passt und deshalb gekürzt wird"},
        {90, 90, "#815 Quartalsbericht Größen", "Tabellen aktualisiert"},
        {185, 5, "#9 Telefonat", "nie sichtbar"},
    };
    for (const auto& e : entries) {
        LocalTime start = day + std::chrono::minutes{first + e.start};
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {format_timestamp(start), format_timestamp(start + std::chrono::minutes{e.minutes}), e.description,
                    "1", "1", e.comment});
    }
    db.commit();
    // One application icon: a blue square with a white ring.
    RgbaImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool ring = x > 6 && x < 25 && y > 6 && y < 25 && !(x > 11 && x < 20 && y > 11 && y < 20);
            std::uint8_t* p = &icon.pixels[static_cast<size_t>(y * 32 + x) * 4];
            p[0] = ring ? 255 : 58; p[1] = ring ? 255 : 134; p[2] = 255; p[3] = 255;
        }
    write_png(home + "/Dayweave/icons/firefox-esr.png", icon);
}

bool save_window(dayweave::testing::XTestClient& x, xcb_window_t w, const std::string& path) {
    auto* geo = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), w), nullptr);
    if (!geo) return false;
    int width = geo->width, height = geo->height;
    std::free(geo);
    auto* img = xcb_get_image_reply(x.connection(),
                                    xcb_get_image(x.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                                  static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                                    nullptr);
    if (!img) return false;
    const std::uint8_t* data = xcb_get_image_data(img);
    RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        out.pixels[i * 4 + 0] = data[i * 4 + 2];
        out.pixels[i * 4 + 1] = data[i * 4 + 1];
        out.pixels[i * 4 + 2] = data[i * 4 + 0];
        out.pixels[i * 4 + 3] = 255;
    }
    std::free(img);
    write_png(path, out);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = argc > 1 ? argv[1] : "screenshot.png";
    std::string home = dayweave::testing::make_temp_dir("dayweave-screenshot");
    seed(home, local_now());
    dayweave::testing::XTestClient x;
    dayweave::testing::ChildProcess app({DAYWEAVE_APP_PATH}, {{"HOME", home}}, fs::path(DAYWEAVE_APP_PATH).parent_path().string());
    xcb_window_t window = 0;
    dayweave::testing::wait_for([&] {
        for (xcb_window_t w : x.find_toplevels("Dayweave"))
            if (x.is_viewable(w)) window = w;
        return window != 0;
    }, 20000);
    dayweave::testing::wait_for([] { return false; }, 1500);  // first drawing and scroll
    bool saved = window && save_window(x, window, out);
    app.signal(SIGTERM);
    app.wait(5000);
    fs::remove_all(home);
    if (!saved) {
        std::fprintf(stderr, "Kein Fenster zum Aufnehmen gefunden\n");
        return 1;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}
