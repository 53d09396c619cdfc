#include "capture/sampler.hpp"

#include <algorithm>
#include <utility>

#include "common/diag.hpp"
#include "common/utf8.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {
namespace {

// A day of blocks: enough to ride out a long lock or a full disk without
// growing without bound.
constexpr size_t MAX_UNSAVED = 288;

// Where a path's folders end: a backslash is an ordinary character of a
// POSIX file name, so only Windows splits at it too.
#ifdef _WIN32
constexpr const char* PATH_SEPARATORS = "/\\";
#else
constexpr const char* PATH_SEPARATORS = "/";
#endif

std::string file_name_part(const std::string& path) {
    size_t cut = path.find_last_of(PATH_SEPARATORS);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

LocalTime block_start(LocalTime t) {
    using namespace std::chrono;
    auto day = floor<days>(t);
    auto minute = floor<minutes>(t - day);
    return LocalTime{day.time_since_epoch()} + minute - minute % BLOCK_DURATION_MINUTES;
}

std::string away_title(int minutes) { return "Keine Eingabe seit " + std::to_string(minutes) + " min"; }

std::string app_name_from_title(const std::string& title) {
    size_t dash = title.rfind('-');
    std::string_view piece = title;
    if (dash != std::string::npos) piece.remove_prefix(dash + 1);
    return std::string(trim_white_space(piece));
}

Sampler::Sampler(Platform& platform, Clock& clock, std::string db_path, IconStep icon_step)
    : platform_(platform), clock_(clock), db_path_(std::move(db_path)), icon_step_(std::move(icon_step)),
      writer_(std::make_shared<ActivityWriter>(db_path_)) {}

Sampler::~Sampler() = default;

void Sampler::track_activity_in_blocks() {
    for (;;) run_pass();
}

void Sampler::run_pass() {
    LocalTime now = clock_.now();
    ActivityEvent record = sample(now);
    store(record);
    double left = seconds_between(clock_.now(), record.end_time);
    if (left > 0) clock_.sleep(left + 1.0);
}

ActivityEvent Sampler::sample(LocalTime now) {
    ActivityEvent record{DEFAULT_APP_NAME, DEFAULT_WINDOW_TITLE, block_start(now),
                         block_start(now) + std::chrono::minutes{BLOCK_DURATION_MINUTES}, std::nullopt};
    if (std::optional<int> away = away_minutes()) {
        // Nobody at the desk: whatever window is in front says nothing of the
        // time, so no window, process or icon is asked for.
        record.app_name = AWAY_APP_NAME;
        record.window_title = away_title(*away);
        return record;
    }
    try {
        sample_foreground(record);
    } catch (const ProcessGoneError&) {
        sample_fallback(record);
    } catch (const AccessDeniedError&) {
        sample_fallback(record);
    } catch (const WindowServiceError&) {
        sample_fallback(record);
    } catch (const std::exception& e) {
        diag(std::string("Ein unerwarteter Fehler beim Tracking ist aufgetreten: ") + e.what());
    }
    return record;
}

std::optional<int> Sampler::away_minutes() {
    const int threshold = away_threshold();
    if (threshold == 0) return std::nullopt;  // never away
    std::optional<std::chrono::milliseconds> idle;
    try {
        idle = platform_.idle_time();
    } catch (...) {
        // Promised never to fail; the thread must outlive a backend that does.
    }
    if (!idle || *idle < std::chrono::minutes{threshold}) return std::nullopt;
    return static_cast<int>(std::chrono::floor<std::chrono::minutes>(*idle).count());
}

int Sampler::away_threshold() {
    std::lock_guard lock(mutex_);
    try {
        away_threshold_ = writer_->load_away_threshold();
    } catch (const std::exception&) {
        // The store that follows meets the same file and reports it; a fresh
        // connection then finds the tables again.
    }
    return away_threshold_;
}

void Sampler::sample_foreground(ActivityEvent& record) {
    std::optional<ForegroundWindow> window = platform_.get_foreground_window();
    if (!window || window->title.empty()) return;
    std::int64_t pid = platform_.get_window_process_id(window->handle);
    std::string path = platform_.get_process_executable(pid);
    // Set one by one: a failure further on keeps what is already known.
    record.exe_path = path;
    record.app_name = file_name_part(path);
    record.window_title = window->title;
    if (icon_step_) {
        try {
            icon_step_(record.app_name, path, window->handle);
        } catch (...) {
            // The icon cache reports its own failures; the record stands.
        }
    }
}

void Sampler::sample_fallback(ActivityEvent& record) {
    record.exe_path.reset();
    record.app_name = DEFAULT_APP_NAME;
    record.window_title = DEFAULT_WINDOW_TITLE;
    std::optional<ForegroundWindow> window;
    try {
        window = platform_.get_foreground_window();
    } catch (...) {
        // The window service is down as well: the block counts as idle.
        return;
    }
    if (!window || window->title.empty()) return;
    record.app_name = app_name_from_title(window->title);
    record.window_title = window->title;
}

void Sampler::store(const ActivityEvent& record) {
    std::lock_guard lock(mutex_);
    unsaved_.push_back(record);
    if (unsaved_.size() > MAX_UNSAVED) unsaved_.erase(unsaved_.begin());
    try {
        save_unsaved();
    } catch (const std::exception& e) {
        diag("Block " + format_timestamp(record.start_time) + " konnte nicht gespeichert werden: " + e.what());
    }
}

void Sampler::save_unsaved(std::optional<std::chrono::milliseconds> busy_timeout) {
    writer_->insert(unsaved_, busy_timeout);
    unsaved_.clear();
}

bool Sampler::save_kept(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        diag("Beim Beenden konnten zurückgehaltene Blöcke nicht mehr gespeichert werden: der Sampler schreibt noch.");
        return false;
    }
    if (unsaved_.empty()) return true;
    try {
        // Only this connection waits less than the usual five seconds: the
        // exit must not hang on a lock.
        save_unsaved(duration_cast<milliseconds>(deadline - steady_clock::now()));
        return true;
    } catch (const std::exception& e) {
        diag(std::to_string(unsaved_.size()) + " nicht gespeicherte Blöcke wurden beim Beenden verworfen: " +
             e.what());
        return false;
    }
}

}  // namespace dayweave
