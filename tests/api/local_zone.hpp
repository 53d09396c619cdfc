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
    // Whether a zone can be named through TZ ("Europe/Berlin"). Windows' C
    // runtime takes TZ only as "CET-1CEST", with fixed change dates of its
    // own; a zone by name is the system's setting there, which a test can't
    // change. A test that names zones skips itself with NAMES_UNKNOWN then.
#ifdef _WIN32
    static constexpr bool names_known = false;
#else
    static constexpr bool names_known = true;
#endif
    static constexpr const char* NAMES_UNKNOWN =
        "the Windows C runtime reads no zone names from TZ, and the system's zone can't be set by a test";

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
