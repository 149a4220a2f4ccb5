/*
 * Answers calls to known shader helpers with fixed value ranges looked up by function name,
 * without looking at the helper's body. The traversal table is scanned in order, and its rules may
 * first test the arguments; the terrain table is searched by bisection, and its range is shaped to
 * the callee's result type whatever the arguments are. Separate tests tell whether a source
 * contains the signatures a table was written for. The lookups do not run those tests themselves,
 * so matching a table to a source is left to the caller.
 */
#include "shader_check/verify/reviewed_shader_tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/summary_range.hpp"

namespace qv::shader_check::verify::ir::engine {

namespace {

using domain::Interval;
using value::Value;

// Each text must occur byte for byte, spacing included, so reformatting a signature in the shader
// makes the test fail. The order of the texts in the source does not matter.
bool holds_every_text(std::string_view source, std::span<const std::string_view> texts) noexcept {
    return std::all_of(texts.begin(), texts.end(),
                       [&](std::string_view text) { return source.find(text) != std::string_view::npos; });
}

// The helper signatures each table was reviewed against.
constexpr std::array<std::string_view, 3> kTraversalSignatures = {
    "fn terrain_env_radiance(dir: vec3<f32>) -> vec3<f32>",
    "fn terrain_cosine_dir(n: vec3<f32>, u1: f32, u2: f32) -> vec3<f32>",
    "fn main_terrain(",
};
// These stop at the opening parenthesis, so a changed parameter list still matches, unlike the
// first two traversal signatures, which are spelled out in full.
constexpr std::array<std::string_view, 3> kTerrainSignatures = {
    "fn fs_main(",
    "fn sample_triplanar(",
    "fn calculate_normal_lod_aware(",
};

constexpr float kLargestTonemapInput = std::bit_cast<float>(0x47FFE900u);  // 131026
constexpr float kDirectionMargin = 1.001f;
constexpr float kHalfMax = 65504.0f;
constexpr float kReservoirMax = 65536.0f;
constexpr float kFarPosition = 1e30f;

// Each rule needs a case in traversal_rule; one without it would fall through to the Next answer.
enum class TraversalRule : std::uint8_t {
    Random, Tonemap, Intersect, CosineDirection, TentOffset, EnvironmentRadiance, ShadowRay, OcclusionRay,
    SurfaceProperties, ReservoirWeight,
};

struct TraversalRow {
    std::string_view name;
    TraversalRule rule;
};

constexpr std::array kTraversalRows{
    TraversalRow{"xorshift32", TraversalRule::Random},
    TraversalRow{"reinhard_tonemap", TraversalRule::Tonemap},
    TraversalRow{"intersect_hybrid", TraversalRule::Intersect},
    TraversalRow{"terrain_cosine_dir", TraversalRule::CosineDirection},
    TraversalRow{"terrain_tent_offset", TraversalRule::TentOffset},
    TraversalRow{"terrain_env_radiance", TraversalRule::EnvironmentRadiance},
    TraversalRow{"intersect_shadow_ray", TraversalRule::ShadowRay},
    TraversalRow{"intersect_ibl_occlusion_ray", TraversalRule::OcclusionRay},
    TraversalRow{"get_surface_properties", TraversalRule::SurfaceProperties},
    TraversalRow{"terrain_reservoir_weight", TraversalRule::ReservoirWeight},
};

// Only a Summary carries a value. Run is given when arguments are missing or lack the expected
// shape, Next when the callee is not in the table or an argument lies outside the range its rule
// accepts.
TraversalAnswer traversal_value(Value v) { return {TraversalAnswer::Kind::Summary, std::move(v)}; }
// Not constexpr: the answer holds an optional Value, which is no literal
// type (GCC lets that pass; clang rightly does not).
const TraversalAnswer kRun{TraversalAnswer::Kind::Run, std::nullopt};
const TraversalAnswer kNext{TraversalAnswer::Kind::Next, std::nullopt};

// The shader's hit record (t, point, normal, material_id, hit_type, hit,
// _pad): t is at most the ray's maximum distance, member 3 of the ray.
TraversalAnswer traversal_hit(std::span<const Value> a) {
    if (a.empty()) return kRun;
    const value::Composite* ray = a[0].as_composite();
    // Lane 3 is read below, so a ray with fewer than four lanes cannot be summarised.
    if (!ray || ray->lanes.size() <= 3) return kRun;
    std::vector<Value> hit;
    hit.reserve(7);
    // Joining with zero widens the maximum down to the start of the ray: a maximum of exactly 100
    // gives a t from 0 to 100.
    hit.push_back(ray->lanes[3].join(Value::of_float(Interval::zero())));
    hit.push_back(Value::splat(summary_range(-kFarPosition, kFarPosition), 3));
    hit.push_back(Value::splat(summary_range(-1.0f, 1.0f), 3));
    // The lanes are pushed in the record's member order, and that order is their only link to the
    // members. material_id and _pad are pinned to zero, hit_type to 0 through 3 and hit to 0 or 1,
    // so a shader that writes other values there, or reorders the record, needs this list changed
    // with it.
    hit.push_back(Value::of_int(0, 0));
    hit.push_back(Value::of_int(0, 3));
    hit.push_back(Value::of_int(0, 1));
    hit.push_back(Value::splat(Value::of_int(0, 0), 2));
    return traversal_value(Value::of_composite(std::move(hit)));
}

// Argument tests come before the answer because the result range is claimed only for inputs inside
// the tested range. Missing arguments are ruled out first, since the tests index the span
// directly.
TraversalAnswer traversal_rule(TraversalRule rule, std::span<const Value> a) {
    switch (rule) {
        case TraversalRule::Random: return traversal_value(summary_range(0.0f, 1.0f));
        case TraversalRule::Tonemap:
            if (a.empty()) return kRun;
            // The whole range must fit: an input spanning 0 to 200000 is answered with Next even
            // though part of it is acceptable.
            if (!a[0].within(0.0f, kLargestTonemapInput)) return kNext;
            return traversal_value(Value::splat(summary_range(0.0f, 1.0f), 3));
        case TraversalRule::Intersect: return traversal_hit(a);
        case TraversalRule::CosineDirection:
            if (a.empty()) return kRun;
            // The result takes its shape from the first argument, the normal, with the same bounds
            // in every component.
            return traversal_value(ops::shape_like_float(a[0], *summary_range(-kDirectionMargin, kDirectionMargin).as_float()));
        case TraversalRule::TentOffset:
            if (a.empty()) return kRun;
            if (!a[0].within(0.0f, 1.0f)) return kNext;
            return traversal_value(summary_range(-1.0f, 1.0f));
        case TraversalRule::EnvironmentRadiance: return traversal_value(Value::splat(summary_range(0.0f, kHalfMax), 3));
        case TraversalRule::ShadowRay:
        case TraversalRule::OcclusionRay: return traversal_value(Value::of_bool(true, true));
        case TraversalRule::SurfaceProperties: return traversal_value(Value::splat(summary_range(0.0f, 1.0f), 3));
        case TraversalRule::ReservoirWeight:
            if (a.empty()) return kRun;
            // The first argument is tested before the count, so a call with one argument up to
            // 70000 answers Next, while one with a small argument answers Run. The second argument
            // is never tested.
            if (!a[0].within(0.0f, kReservoirMax)) return kNext;
            if (a.size() < 3) return kRun;
            if (!a[2].within(0.0f, kReservoirMax)) return kNext;
            return traversal_value(summary_range(0.0f, kReservoirMax));
    }
    return kNext;
}

// The terrain table's ranges, each bound the float nearest to the
// reviewed decimal.
enum class TerrainRange : std::uint8_t {
    Unit, HalfMax, SignedHalfMax, UnitMargin, Huge, HalfTurn, SineMargin, Turn, PositiveTurn, SignedHeight, Height,
};

// Each pair is lower bound, then upper bound. A new TerrainRange value needs a case here, or it
// would get the range holding only zero.
std::pair<float, float> terrain_bounds(TerrainRange range) {
    switch (range) {
        case TerrainRange::Unit: return {0.0f, 1.0f};
        case TerrainRange::HalfMax: return {0.0f, 65504.0f};
        case TerrainRange::SignedHalfMax: return {-65504.0f, 65504.0f};
        case TerrainRange::UnitMargin: return {-1.01f, 1.01f};
        case TerrainRange::Huge: return {-1e20f, 1e20f};
        case TerrainRange::HalfTurn: return {-1.58f, 1.58f};
        case TerrainRange::SineMargin: return {-1.1f, 1.1f};
        case TerrainRange::Turn: return {-3.15f, 3.15f};
        case TerrainRange::PositiveTurn: return {0.0f, 3.15f};
        case TerrainRange::SignedHeight: return {-65536.0f, 65536.0f};
        case TerrainRange::Height: return {0.0f, 65536.0f};
    }
    return {0.0f, 0.0f};
}

struct TerrainRow {
    std::string_view name;
    TerrainRange range;
};

// Names ordered by length, then bytes, the order lookups compare in.
constexpr bool terrain_name_before(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

constexpr std::array kTerrainRows{
#include "shader_check/verify/terrain_shading_rows.inc"
};

// The comparison is strict, so two equal neighbours fail as well. Bisection could miss a name in a
// misordered table, which is why the check runs at compile time.
constexpr bool terrain_rows_ordered() {
    for (std::size_t i = 1; i < kTerrainRows.size(); ++i)
        if (!terrain_name_before(kTerrainRows[i - 1].name, kTerrainRows[i].name)) return false;
    return true;
}
static_assert(terrain_rows_ordered(), "terrain rows must be ordered by length, then bytes, without repeats");

const TerrainRow* terrain_row(std::string_view name) {
    const auto* at = std::lower_bound(kTerrainRows.begin(), kTerrainRows.end(), name,
                                      [](const TerrainRow& row, std::string_view n) { return terrain_name_before(row.name, n); });
    // The search stops at the first row not before the name, which for an absent name is its
    // successor or the end, so equality still has to be tested.
    return at != kTerrainRows.end() && at->name == name ? at : nullptr;
}

}  // namespace

bool holds_hybrid_traversal_helpers(std::string_view source) noexcept {
    return holds_every_text(source, kTraversalSignatures);
}

bool holds_terrain_shading_helpers(std::string_view source) noexcept {
    return holds_every_text(source, kTerrainSignatures);
}

TraversalAnswer hybrid_traversal_summary(std::string_view callee, std::span<const Value> arguments) {
    for (const TraversalRow& row : kTraversalRows)
        if (row.name == callee) return traversal_rule(row.rule, arguments);
    return kNext;
}

// No summary is given for an unnamed function, one without a result, one missing from the table,
// or one whose result type cannot be built from the range.
std::optional<Value> terrain_shading_summary(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& callee) {
    if (callee.name.empty() || !callee.result) return std::nullopt;
    const TerrainRow* row = terrain_row(callee.name);
    if (!row) return std::nullopt;
    auto v = Value::from_inner(module.types, callee.result->type, terrain_bounds(row->range));
    if (!v) return std::nullopt;
    return std::move(*v);
}

std::size_t terrain_shading_row_count() noexcept { return kTerrainRows.size(); }

}  // namespace qv::shader_check::verify::ir::engine
