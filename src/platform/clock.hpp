#pragma once
// Wall clock and sleeping, injected so the sampler and the view can be driven
// through any moment of the day without waiting.
#include "common/local_time.hpp"

namespace dayweave {

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    virtual void sleep(double seconds) = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() override;
    void sleep(double seconds) override;
};

}  // namespace dayweave
