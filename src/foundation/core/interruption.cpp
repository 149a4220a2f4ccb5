#include "foundation/core/interruption.hpp"

#include <atomic>
#include <string>

namespace qv {

namespace {

std::atomic<InterruptProbe> installed_probe{nullptr};

}  // namespace

void set_interrupt_probe(InterruptProbe probe) noexcept { installed_probe.store(probe, std::memory_order_release); }

bool interrupt_requested() noexcept {
    const InterruptProbe probe = installed_probe.load(std::memory_order_acquire);
    if (probe == nullptr) return false;
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point last_asked{};
    const Clock::time_point now = Clock::now();
    if (now - last_asked < kInterruptPollInterval) return false;
    last_asked = now;
    return probe();
}

Error interrupted_error(std::string_view work) { return Error::render("interrupted: stopped " + std::string(work)); }

}  // namespace qv
