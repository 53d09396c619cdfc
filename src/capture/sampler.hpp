#pragma once
// The five-minute block sampler: one record of the foreground application per
// block of the local wall clock.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/local_time.hpp"
#include "platform/clock.hpp"
#include "platform/platform.hpp"
#include "store/activity_events.hpp"
#include "store/rows.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {

inline constexpr const char* DEFAULT_APP_NAME = "System";
inline constexpr const char* DEFAULT_WINDOW_TITLE = "Inaktiv / Kein Fenster";

// The window title of an away block: "Keine Eingabe seit {n} min".
std::string away_title(int minutes);

// Feeds the icon cache for a sampled application and the window it was
// sampled with; must not throw, but a failure inside is contained anyway.
using IconStep =
    std::function<void(const std::string& app_name, const std::string& exe_path, WindowHandle window)>;

// Start of the block holding t.
LocalTime block_start(LocalTime t);

// The app name the fallback path derives from a title: the last "-" piece, trimmed.
std::string app_name_from_title(const std::string& title);

class Sampler {
public:
    Sampler(Platform& platform, Clock& clock, std::string db_path, IconStep icon_step = {});
    ~Sampler();

    // The thread body: passes without end.
    [[noreturn]] void track_activity_in_blocks();

    // One pass: sample, store, sleep for the rest of the block.
    void run_pass();

    // What a pass would record now, without storing it: the away record when
    // the user has given no input for the stored threshold, else what the
    // foreground window says. Reads the threshold through the writer.
    ActivityEvent sample(LocalTime now);
    // Inserts and commits; a failure is printed and the record kept for the next try.
    void store(const ActivityEvent& record);

    // At an orderly exit, from any thread: tries the kept records once more on
    // a fresh connection, waiting at most `limit` in all (for a store of the
    // sampler's own thread and for the file's lock). Prints a line when they
    // stay unsaved; true when nothing is left.
    bool save_kept(std::chrono::milliseconds limit);

    // The store's side of the sampler: its connection, which a deletion of
    // the database closes through it.
    const std::shared_ptr<ActivityWriter>& writer() const { return writer_; }

private:
    // Whole minutes without input when they reach the threshold, else nothing.
    std::optional<int> away_minutes();
    // The stored threshold; the one read last when the database can't say.
    int away_threshold();
    void sample_foreground(ActivityEvent& record);
    void sample_fallback(ActivityEvent& record);
    // Inserts the kept records and commits; throws on failure, keeping them.
    void save_unsaved(std::optional<std::chrono::milliseconds> busy_timeout = std::nullopt);

    Platform& platform_;
    Clock& clock_;
    std::string db_path_;
    IconStep icon_step_;
    std::shared_ptr<ActivityWriter> writer_;
    // Held by whoever uses the kept records.
    std::timed_mutex mutex_;
    int away_threshold_ = settings_manager::DEFAULT_AWAY_THRESHOLD_MINUTES;
    // Records whose insert or commit failed; tried again with the next one.
    std::vector<ActivityEvent> unsaved_;
};

}  // namespace dayweave
