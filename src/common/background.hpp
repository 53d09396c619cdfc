#pragma once
// One long-lived helper thread for work the GUI thread hands off and later
// waits for, such as reading a day's rows while it draws. Making a thread
// for each piece of work would cost more than some of the work itself.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace dayweave {

class Background {
public:
    // Started on first use and never stopped: the thread only ever waits or
    // runs what it was given, so the process may end with it still there.
    static Background& shared();

    // Runs `work` on the helper thread, after what was handed over before.
    // What it gives, or throws, comes back through the future.
    template <typename Work>
    auto run(Work work) -> std::future<decltype(work())> {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }

private:
    Background();
    void post(std::function<void()> job);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace dayweave
