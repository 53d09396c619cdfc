#include "platform/null/null_platform.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace dayweave {

// ---- Desktop operations --------------------------------------------------------

std::optional<ForegroundWindow> NullPlatform::get_foreground_window() { return std::nullopt; }

std::int64_t NullPlatform::get_window_process_id(WindowHandle window) {
    throw ProcessGoneError("Fenster " + std::to_string(window) + " existiert nicht");
}

std::string NullPlatform::get_process_executable(std::int64_t pid) {
    throw ProcessGoneError("Prozess " + std::to_string(pid) + " existiert nicht");
}

std::optional<RgbaImage> NullPlatform::app_icon_rgba32(const std::string&, WindowHandle) { return std::nullopt; }

std::optional<std::chrono::milliseconds> NullPlatform::idle_time() {
    std::lock_guard lock(mutex_);
    return idle_;
}

void NullPlatform::set_idle_time(std::optional<std::chrono::milliseconds> idle) {
    std::lock_guard lock(mutex_);
    idle_ = idle;
}

void NullPlatform::enable_dark_title_bar(const ToplevelWindow&) {}

void NullPlatform::mark_window_owner(const ToplevelWindow&) {}

void NullPlatform::shell_open(const std::string& path) {
    throw std::runtime_error("Ohne Arbeitsoberfläche lässt sich " + path + " nicht öffnen");
}

// ---- Autostart --------------------------------------------------------------------

struct NullAutostartState {
    std::mutex mutex;
    std::optional<NullAutostart> entry;
};

namespace {

class NullAutostartEntry final : public AutostartEntry {
public:
    explicit NullAutostartEntry(std::shared_ptr<NullAutostartState> state) : state_(std::move(state)) {}

    std::string place() const override { return "Autostart-Eintrag im Speicher"; }
    bool exists() override {
        std::lock_guard lock(state_->mutex);
        return state_->entry.has_value();
    }
    void write(const std::string& program, const std::string& working_directory,
               const std::string& description) override {
        std::lock_guard lock(state_->mutex);
        state_->entry = NullAutostart{program, working_directory, description};
    }
    std::error_code remove() override {
        std::lock_guard lock(state_->mutex);
        state_->entry.reset();
        return {};
    }

private:
    std::shared_ptr<NullAutostartState> state_;
};

}  // namespace

std::unique_ptr<AutostartEntry> NullPlatform::autostart_entry() {
    std::lock_guard lock(mutex_);
    if (!autostart_) autostart_ = std::make_shared<NullAutostartState>();
    return std::make_unique<NullAutostartEntry>(autostart_);
}

std::optional<NullAutostart> NullPlatform::autostart() const {
    std::shared_ptr<NullAutostartState> state;
    {
        std::lock_guard lock(mutex_);
        state = autostart_;
    }
    if (!state) return std::nullopt;
    std::lock_guard lock(state->mutex);
    return state->entry;
}

// ---- Clock ----------------------------------------------------------------------

LocalTime FixedClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void FixedClock::sleep(double seconds) {
    if (seconds <= 0) return;
    if (sleeping_ == Sleeping::waits) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    std::lock_guard lock(mutex_);
    now_ += std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
}

void FixedClock::set(LocalTime at) {
    std::lock_guard lock(mutex_);
    now_ = at;
}

// ---- Instance channel ----------------------------------------------------------

namespace {

// One claimed channel: the messages waiting for the holder's serve().
struct Hold {
    struct Message {
        bool taken = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Message>> waiting;
    bool closed = false;
};

// Claimed channels by name; a name is free when it has none.
std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<Hold>>& registry() {
    static std::map<std::string, std::shared_ptr<Hold>> holds;
    return holds;
}

class NullInstanceChannel final : public InstanceChannel {
public:
    NullInstanceChannel(std::string name, ChannelLimits limits) : name_(std::move(name)), limits_(limits) {}
    ~NullInstanceChannel() override { close(); }

    bool claim() override {
        std::lock_guard lock(registry_mutex);
        if (hold_) return true;  // claimed before, and only close() gives it up
        auto [it, added] = registry().try_emplace(name_, nullptr);
        if (!added) return false;
        hold_ = it->second = std::make_shared<Hold>();
        return true;
    }

    void serve(const std::function<void()>& on_focus) override {
        std::shared_ptr<Hold> hold = claimed();
        if (!hold) return;
        std::unique_lock lock(hold->mutex);
        for (;;) {
            hold->changed.wait(lock, [&] { return hold->closed || !hold->waiting.empty(); });
            if (hold->closed) return;
            // As over a socket, the sender hears "taken" only once the
            // request has been handed on.
            const std::shared_ptr<Hold::Message> message = hold->waiting.front();
            hold->waiting.pop_front();
            lock.unlock();
            on_focus();
            lock.lock();
            message->taken = true;
            hold->changed.notify_all();
        }
    }

    void send_focus() override {
        std::shared_ptr<Hold> hold;
        {
            std::lock_guard lock(registry_mutex);
            if (auto it = registry().find(name_); it != registry().end()) hold = it->second;
        }
        if (!hold) throw std::system_error(std::make_error_code(std::errc::connection_refused), channel_name());
        auto message = std::make_shared<Hold::Message>();
        std::unique_lock lock(hold->mutex);
        if (hold->closed) throw std::system_error(std::make_error_code(std::errc::connection_refused), channel_name());
        hold->waiting.push_back(message);
        hold->changed.notify_all();
        hold->changed.wait_for(lock, limits_.send_time, [&] { return message->taken || hold->closed; });
        if (message->taken) return;
        std::erase(hold->waiting, message);
        const auto error = hold->closed ? std::errc::connection_reset : std::errc::timed_out;
        throw std::system_error(std::make_error_code(error), channel_name());
    }

    void close() override {
        std::shared_ptr<Hold> hold;
        {
            std::lock_guard lock(registry_mutex);
            hold = std::move(hold_);
            if (!hold) return;
            if (auto it = registry().find(name_); it != registry().end() && it->second == hold) registry().erase(it);
        }
        std::lock_guard lock(hold->mutex);
        hold->closed = true;
        hold->changed.notify_all();
    }

private:
    std::shared_ptr<Hold> claimed() {
        std::lock_guard lock(registry_mutex);
        return hold_;
    }
    std::string channel_name() const { return "Kanal \"" + name_ + "\""; }

    const std::string name_;
    const ChannelLimits limits_;
    std::shared_ptr<Hold> hold_;  // guarded by registry_mutex
};

class NullTray final : public TrayIcon {
public:
    void stop() override {}
    bool host_present() const override { return false; }
};

}  // namespace

std::unique_ptr<InstanceChannel> make_null_instance_channel(const std::string& name, ChannelLimits limits) {
    return std::make_unique<NullInstanceChannel>(name, limits);
}

std::unique_ptr<TrayIcon> make_null_tray() { return std::make_unique<NullTray>(); }

}  // namespace dayweave
