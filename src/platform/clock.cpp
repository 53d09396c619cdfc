#include "platform/clock.hpp"

#include <thread>

namespace dayweave {

LocalTime SystemClock::now() { return local_now(); }

void SystemClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace dayweave
