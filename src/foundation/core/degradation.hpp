// Degradation records: what the engine lost while carrying on (a missing
// device feature, a failed request, an uncaptured GPU error, a fallback path).
// Records go into one process-wide list and, while a render capture is open
// on the recording thread, into that capture too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Degradation {
    std::string kind;
    std::string name;
    std::string consequence;

    // Identity is kind and name; the consequence plays no part.
    bool same_as(const Degradation& other) const noexcept {
        return kind == other.kind && name == other.name;
    }
};

// Adds the record to the process list unless a record of the same kind and
// name is already there (the first consequence stays), and likewise to this
// thread's open capture. Callable from any thread; never fails.
void record_degradation(std::string_view kind, std::string_view name, std::string_view consequence);

// A copy of the process list, in order of first recording.
std::vector<Degradation> degradations_snapshot();

// Empties the process list.
void clear_degradations();

// The calling thread's capture: opening sets an empty list (replacing any
// open one), taking returns it and leaves none open.
void open_degradation_capture();
std::optional<std::vector<Degradation>> take_degradation_capture();

}  // namespace qv
