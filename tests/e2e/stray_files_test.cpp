// The real program among files it did not make: a folder where its
// configuration template belongs, data folders open to other users, a FIFO
// named like an application's icon. It starts, tells what it did about them,
// draws the day and ends in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/local_time.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/sni_test_watcher.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(StrayFiles, TheProgramStartsAmongStrayFilesSaysWhatItDidAndEndsInOrder) {
    const std::string home = testing::make_temp_dir("dayweave-e2e-stray");
    const std::string runtime = testing::make_temp_dir("dayweave-e2e-run");
    const std::string programs = testing::make_temp_dir("dayweave-e2e-bin");
    testing::PrivateBus bus;
    testing::XTestClient x;

    // The program, with a folder where its template would lie.
    const std::string program = programs + "/dayweave_app";
    fs::copy_file(DAYWEAVE_APP_PATH, program);
    const std::string template_folder = programs + "/api_config.json.example";
    fs::create_directories(template_folder + "/inhalt");

    // Data folders from before, open to everyone, and a FIFO where the icon
    // of today's application would be.
    const std::string data = home + "/Dayweave", icons = data + "/icons";
    fs::create_directories(icons);
    ::chmod(data.c_str(), 0755);
    ::chmod(icons.c_str(), 0777);
    const std::string db_path = data + "/dayweave_5min.db";
    settings_manager::setup_database(db_path);
    {
        Database db(db_path);
        const LocalTime midnight = start_of_day(local_now());
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) "
                   "VALUES ('werkzeug', 'Bericht', ?, ?, '/usr/bin/werkzeug')",
                   {format_timestamp(midnight), format_timestamp(midnight + std::chrono::minutes(5))});
        db.commit();
    }
    const std::string fifo = icons + "/werkzeug.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    testing::ChildProcess app({program}, {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}}, DAYWEAVE_BUILD_DIR);
    const std::string config = data + "/api_config.json";
    const std::vector<std::string> expected = {
        "Der Ordner '" + data +
            "' war für andere Benutzer zugänglich (Rechte 0755); er ist jetzt nur noch für Sie zugänglich (0700).",
        "Leere '" + config + "' wurde erstellt, da die Vorlage '" + template_folder +
            "' ein Ordner ist. Bitte mit API-Daten füllen.",
        "Der Ordner '" + icons +
            "' war für andere Benutzer zugänglich (Rechte 0777); er ist jetzt nur noch für Sie zugänglich (0700).",
        "Konnte Icon nicht laden: " + fifo + ": keine reguläre Datei",
    };
    // Other lines (the sampler's, say) may come between; these come in order.
    std::vector<std::string> seen, all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::optional<std::string> line = app.read_line(1000);
        if (!line) continue;
        all.push_back(*line);
        if (std::find(expected.begin(), expected.end(), *line) != expected.end()) seen.push_back(*line);
    }
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(all);
    EXPECT_TRUE(testing::wait_for([&] { return x.viewable_toplevel("Dayweave") != 0; }, 15000));
    EXPECT_EQ(testing::read_file(config), "{}");
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(icons), 0700u);

    // The redraw did not stay in the FIFO: the program ends at once.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);
    fs::remove_all(home);
    fs::remove_all(runtime);
    fs::remove_all(programs);
}

}  // namespace
}  // namespace dayweave
