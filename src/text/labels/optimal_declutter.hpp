// Bounded-optimal label declutter: at most one candidate box per label, no
// two chosen boxes in conflict, the largest total weight. Coordinates and
// weights are quantised once; everything after is checked 128-bit integer
// arithmetic, so the answer does not depend on the input order or on
// floating-point rounding. The search is a depth-first branch and bound on
// an explicit stack that stops at a caller's node budget and then reports
// the honest, larger gap.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/labels/declutter_rationale.hpp"

namespace qv::text::labels {

// One caller candidate: the box in screen pixels (corners in either
// order), its weight, and whether it takes part at all.
struct DeclutterCandidate {
    std::uint64_t label_id = 0;
    std::uint32_t candidate_index = 0;
    std::array<float, 4> box{};
    double weight = 0.0;
    bool visible = true;
};

enum class CandidateErrorKind : std::uint8_t {
    NonFiniteBounds,
    NonFiniteWeight,
    NegativeWeight,
    QuantizedOutOfRange,
    DegenerateBounds,
    DuplicateIdentity,
    InvalidConfiguration,
    ArithmeticOverflow,
};

struct CandidateError {
    CandidateErrorKind kind{};
    std::uint64_t label_id = 0;       // the candidate kinds only
    std::uint32_t candidate_index = 0;
    std::string what;                 // configuration reason or overflowing operation

    static CandidateError overflow(std::string what) {
        return {CandidateErrorKind::ArithmeticOverflow, 0, 0, std::move(what)};
    }
    std::string message() const;
};

struct DeclutterResult {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> placements;  // ascending
    double gap = 0.0;
    std::vector<RationaleRecord> records;
};

// The two argument checks that are not candidate errors; their texts are
// fixed. nullopt when both pass.
std::optional<std::string> declutter_argument_error(double gap_tolerance, float margin);

// `node_budget` empty means unlimited. The argument checks above must have
// passed.
Result<DeclutterResult, CandidateError> declutter_optimal(std::span<const DeclutterCandidate> candidates,
                                                          double gap_tolerance,
                                                          std::optional<std::uint64_t> node_budget, float margin);

}  // namespace qv::text::labels
