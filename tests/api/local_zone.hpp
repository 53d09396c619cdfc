#pragma once
// A test's own time zone: TZ set for the life of the object, and the C
// library made to read it again on the way in and, once restored, on the way
// out, so no later test runs in it.
#include <ctime>
#include <optional>
#include <string>

#include "support/test_support.hpp"

namespace dayweave::testing {

class LocalZone {
public:
    explicit LocalZone(const std::string& tz) : env_(std::in_place, "TZ", tz) { ::tzset(); }
    ~LocalZone() {
        env_.reset();
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<ScopedEnv> env_;
};

}  // namespace dayweave::testing
