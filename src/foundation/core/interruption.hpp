// Whether the caller of a long native call wants it stopped. Frame loops,
// sample loops and tile and batch loops ask between units of work; the host
// (the Python module) installs the probe that answers, and without one
// nothing is ever asked, so native tools and tests run every loop to its end.
#pragma once

#include <chrono>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv {

// Answers whether the caller asked to stop (a pending Ctrl-C, say). Called
// on the loop's own thread; must not throw.
using InterruptProbe = bool (*)() noexcept;

// Installs the process's probe (nullptr: none).
void set_interrupt_probe(InterruptProbe probe) noexcept;

// How often a loop that asks after every unit actually reaches the probe:
// often enough to stop well within a second, rarely enough that the probe's
// cost (the host's lock, taken briefly) is never seen in a loop's time.
inline constexpr std::chrono::milliseconds kInterruptPollInterval{50};

// True when the probe says the caller asked to stop. Asks it at most once
// every kInterruptPollInterval on each thread, so a loop may call this after
// every unit of work, however short. Once it has said yes on a thread, it
// says yes there at once until the host has taken the stop
// (acknowledge_interrupt): a fallback or a retry after the stopped work
// stops as well, instead of finishing the call as if nothing had been asked.
bool interrupt_requested() noexcept;

// The host has raised the stop the probe answered on this thread.
void acknowledge_interrupt() noexcept;

// The error a loop returns when it stops for an interrupt: `work` names
// what was stopped ("the terrain reference render after 12 frames").
Error interrupted_error(std::string_view work);

}  // namespace qv
