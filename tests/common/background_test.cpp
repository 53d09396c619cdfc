#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/background.hpp"

namespace dayweave {
namespace {

TEST(Background, RunsWorkInOrderOnItsOwnThreadAndHandsBackFailures) {
    // Only the helper writes it, one job after the other; shared, so that it
    // outlives the jobs even if the test stops early.
    auto order = std::make_shared<std::vector<int>>();
    std::vector<std::future<std::thread::id>> done;
    for (int i = 0; i < 20; ++i)
        done.push_back(Background::shared().run([order, i] {
            order->push_back(i);
            return std::this_thread::get_id();
        }));
    std::vector<std::thread::id> threads;
    for (auto& f : done) threads.push_back(f.get());
    EXPECT_EQ(threads, std::vector<std::thread::id>(20, threads.front()));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(*order, expected);

    auto failing = Background::shared().run([]() -> int { throw std::runtime_error("kaputt"); });
    EXPECT_THROW(failing.get(), std::runtime_error);
    // The thread survives a failure and takes the next job.
    EXPECT_EQ(Background::shared().run([] { return 7; }).get(), 7);
}

}  // namespace
}  // namespace dayweave
