#include "common/background.hpp"

#include <thread>

namespace dayweave {

Background& Background::shared() {
    static Background* background = new Background;  // never destroyed: its thread may still wait at exit
    return *background;
}

Background::Background() { std::thread([this] { loop(); }).detach(); }

void Background::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Background::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();  // a packaged task: what it throws goes to its future
    }
}

}  // namespace dayweave
