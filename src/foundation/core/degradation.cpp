/*
 * Keeps degradation records in a mutex-guarded process list and, on a thread that has opened one,
 * also in a thread-local capture that needs no lock; both drop repeats by kind and name.
 */
#include "foundation/core/degradation.hpp"

#include <algorithm>
#include <mutex>

namespace qv {

namespace {

std::mutex sink_mutex;
std::vector<Degradation> sink;
thread_local std::optional<std::vector<Degradation>> capture;

void add_unique(std::vector<Degradation>& list, const Degradation& record) {
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const Degradation& d) { return d.same_as(record); });
    if (!present) list.push_back(record);
}

}  // namespace

void record_degradation(std::string_view kind, std::string_view name, std::string_view consequence) {
    const Degradation record{std::string(kind), std::string(name), std::string(consequence)};
    {
        std::lock_guard lock(sink_mutex);
        add_unique(sink, record);
    }
    // The capture deduplicates on its own: a loss already known process-wide
    // still belongs to the render during which it happened again.
    if (capture) add_unique(*capture, record);
}

std::vector<Degradation> degradations_snapshot() {
    std::lock_guard lock(sink_mutex);
    return sink;
}

void clear_degradations() {
    std::lock_guard lock(sink_mutex);
    sink.clear();
}

void open_degradation_capture() { capture.emplace(); }

// Returns an empty optional when no capture is open on this thread, which differs from an open
// capture that holds no records.
std::optional<std::vector<Degradation>> take_degradation_capture() {
    auto out = std::move(capture);
    // A moved-from optional still counts as engaged, so without this reset the capture would stay
    // open and go on taking records.
    capture.reset();
    return out;
}

}  // namespace qv
