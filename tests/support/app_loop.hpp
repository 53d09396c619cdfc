#pragma once
// The application tests run their steps inside the program's event loop.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <utility>

#include "app/dayweave_app.hpp"

namespace dayweave::testing {

// `body` as an on_running callback: whatever it throws becomes a test failure
// and ends the program, so a test can't hang in the loop.
inline std::function<void(DayweaveApp&)> failing_on_throw(std::function<void(DayweaveApp&)> body) {
    return [body = std::move(body)](DayweaveApp& a) {
        try {
            body(a);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "inside the event loop: " << e.what();
            a.exit_app();
        }
    };
}

}  // namespace dayweave::testing
