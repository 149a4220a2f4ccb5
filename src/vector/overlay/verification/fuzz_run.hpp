// One run of the boolean fuzz stream: every case pair through all four
// operations, errors and crashes counted rather than raised, and every
// successful result appended to a digest that shows whether two runs gave
// byte for byte the same answers. A checked run also validates each result
// and tests the snapping and area-conservation bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::verification {

struct FuzzRunReport {
    std::optional<std::string> first_error;  // "case={K} op={op}: Err(OverlayError(...))"
    std::uint64_t operations = 0;
    std::uint64_t errors = 0;
    std::uint64_t panics = 0;
    std::uint64_t invalid_outputs = 0;
    std::uint64_t snap_bound_violations = 0;
    std::uint64_t conservation_violations = 0;
    double max_snap_motion = 0.0;
    double max_snap_bound = 0.0;
    double max_conservation_error = 0.0;
    double max_conservation_bound = 0.0;
};

struct FuzzRun {
    FuzzRunReport report;
    std::string hash;  // 64 lower-case hexadecimal digits of the SHA-256 digest
};

// The engine a run drives: the exact overlay, or a stand-in for a test.
using OverlayEngine =
    std::function<model::OverlayOutcome<model::OverlayResult>(std::span<const model::Polygon>,
                                                              std::span<const model::Polygon>, model::BooleanOp)>;

FuzzRun run(std::uint64_t cases, std::uint64_t seed, bool check);
FuzzRun run_with(std::uint64_t cases, std::uint64_t seed, bool check, const OverlayEngine& engine);

}  // namespace qv::vector::overlay::verification
