/*
 * Lets long loops poll a host-supplied stop probe: the probe pointer is one atomic for the
 * process, while the poll time and the remembered yes are per thread, so threads poll and stop
 * independently.
 */
#include "foundation/core/interruption.hpp"

#include <atomic>
#include <string>

namespace qv {

namespace {

std::atomic<InterruptProbe> installed_probe{nullptr};

}  // namespace

void set_interrupt_probe(InterruptProbe probe) noexcept { installed_probe.store(probe, std::memory_order_release); }

namespace {

// Whether the probe said yes on this thread since the host last took a stop.
thread_local bool stop_answered = false;

}  // namespace

bool interrupt_requested() noexcept {
    if (stop_answered) return true;
    const InterruptProbe probe = installed_probe.load(std::memory_order_acquire);
    if (probe == nullptr) return false;
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point last_asked{};
    const Clock::time_point now = Clock::now();
    // A call 20 ms after the last probe returns false without asking; one at 50 ms asks again. The
    // remembered yes is tested earlier, so this wait cannot hide it.
    if (now - last_asked < kInterruptPollInterval) return false;
    last_asked = now;
    stop_answered = probe();
    return stop_answered;
}

void acknowledge_interrupt() noexcept { stop_answered = false; }

Error interrupted_error(std::string_view work) { return Error::render("interrupted: stopped " + std::string(work)); }

}  // namespace qv
