// Result ranges of the helpers of two shader texts that were reviewed once,
// the hybrid path tracer's terrain traversal kernel and the terrain shading
// program. A table row is a trusted claim that stands in for running the
// helper (its body's alarms are not raised), so a table applies only to the
// text it was reviewed against: its source digest and the helper
// signatures the rows were written for must both be there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify::ir::engine {

// The source digests (`source_digest`) of the two reviewed texts, as the
// verifier is served them. A change of either text must be reviewed again
// and its value re-pinned (a native test names both digests when they
// differ).
struct ReviewedShaderDigests {
    std::uint64_t hybrid_traversal = 0;
    std::uint64_t terrain_shading = 0;
};
inline constexpr ReviewedShaderDigests kPinnedShaderDigests{0x0a0d4ecbf487553cULL, 0xd6bc176743bf330dULL};

// Whether a source holds the helper signatures each table was written for.
// A table applies to a source that holds them and has its pinned digest.
bool holds_hybrid_traversal_helpers(std::string_view source) noexcept;
bool holds_terrain_shading_helpers(std::string_view source) noexcept;

// What the traversal table says of one call: its result, that the callee
// must be run, or that the table has nothing to say (the next kind of
// summary is tried).
struct TraversalAnswer {
    enum class Kind : std::uint8_t { Summary, Run, Next };
    Kind kind = Kind::Next;
    std::optional<value::Value> value;
};
TraversalAnswer hybrid_traversal_summary(std::string_view callee, std::span<const value::Value> arguments);

// The terrain table's result for a call of the callee: its declared result
// type filled with the row's range; none for a callee without a row or a
// result (the callee is then run).
std::optional<value::Value> terrain_shading_summary(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& callee);

// The number of helpers the terrain table holds a row for.
std::size_t terrain_shading_row_count() noexcept;

}  // namespace qv::shader_check::verify::ir::engine
