/*
 * Turns a finished terrain render into a list of named checks and fails the render when one of
 * them carries an alarm. record_runtime_contract drives it: observe_runtime_contract builds an
 * observation, one of two uniform checkers fills it, common_checks adds the buffer, loop and
 * texture checks, and the alarms are then joined into one error. The safety pass rebuilds the
 * expected uniforms from the request and wants equality, while the contract pass uses fixed bounds
 * that fit just the one canonical scene. Buffers are first reduced to a min and max, with NaN
 * standing for bad data, so one check covers a whole buffer.
 */
#include "trace/hybrid/terrain_runtime_contract.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"

namespace qv::trace::hybrid {

namespace {

constexpr float kContractNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kContractInf = std::numeric_limits<float>::infinity();
// Stride of one record in the reservoir bytes. The last field read starts at byte 76 and ends at
// 80, so the offsets in read_reservoirs and this size have to change together.
constexpr std::size_t kReservoirBytes = 80;

// Starts inverted, from plus infinity to minus infinity, so the first value added sets both ends.
// Reducing nothing leaves it inverted, which callers must expect for empty input.
struct ObservedRange {
    float min = kContractInf;
    float max = -kContractInf;
};

// Min and max over the elements; a non-finite element (or a NaN minimum)
// poisons the range for good.
class ArrayReduction {
public:
    // An infinity poisons the range just as a NaN does, so a caller never sees an infinite bound
    // that came from data; infinite bounds mean that nothing was added.
    void add(float value) noexcept {
        if (poisoned_) return;
        if (!std::isfinite(value) || std::isnan(range_.min)) {
            poisoned_ = true;
            range_ = {kContractNan, kContractNan};
            return;
        }
        range_.min = std::min(range_.min, value);
        range_.max = std::max(range_.max, value);
    }
    ObservedRange range() const noexcept { return range_; }

private:
    ObservedRange range_;
    bool poisoned_ = false;
};

// Every element goes through float, so integer arrays can be reduced too, and an empty array
// returns the inverted starting range.
template <class Values>
ObservedRange reduce_array(const Values& values) {
    ArrayReduction reduction;
    for (const auto v : values) reduction.add(static_cast<float>(v));
    return reduction.range();
}

// Contract scalars and vectors: any non-finite component gives NaN.
template <class Values>
ObservedRange reduce_vector(const Values& values) {
    ObservedRange range;
    for (const auto raw : values) {
        const float v = static_cast<float>(raw);
        if (!std::isfinite(v)) return {kContractNan, kContractNan};
        range.min = std::min(range.min, v);
        range.max = std::max(range.max, v);
    }
    return range;
}

// A finite value v gives the range {v, v}; NaN or an infinity gives NaN at both ends.
ObservedRange reduce_scalar(float value) { return reduce_vector(std::array<float, 1>{value}); }

// Decoded copy of one record. The byte layout lives in read_reservoirs, not in this struct, so
// members may be reordered here without touching the decoding.
struct Reservoir {
    std::array<float, 3> position;
    std::uint32_t light_index;
    std::array<float, 3> direction;
    float intensity;
    std::uint32_t light_type;
    std::array<float, 3> params;
    float w_sum;
    std::uint32_t m;
    float weight;
    float target_pdf;

    // A NaN weight or target_pdf compares false, so such a record counts as not valid instead of
    // slipping into the checks on valid records.
    bool valid() const noexcept { return m != 0 && weight > 0.0f && target_pdf > 0.0f; }
    // Covers just the sample fields. w_sum, weight and target_pdf are left out because
    // common_checks folds them into its weights range, where a non-finite value poisons the
    // result.
    bool sample_finite() const noexcept {
        const auto finite = [](const std::array<float, 3>& v) {
            return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
        };
        return finite(position) && finite(direction) && std::isfinite(intensity) && finite(params);
    }
};

// Copies bytes instead of casting the pointer, so the offset needs no alignment. There is no
// bounds check: offset plus sizeof(T) must lie within the span, and T must be trivially copyable.
template <class T>
T read_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Whole records only: 200 bytes give two records and the last 40 bytes are dropped. A short buffer
// is therefore not an error here but shows up when common_checks compares the record count with
// the pixel count.
std::vector<Reservoir> read_reservoirs(std::span<const std::uint8_t> bytes) {
    std::vector<Reservoir> out(bytes.size() / kReservoirBytes);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto record = bytes.subspan(i * kReservoirBytes, kReservoirBytes);
        Reservoir& r = out[i];
        // The three vectors start at bytes 0, 16 and 48. Each of the first two is followed by a
        // scalar in its fourth lane, at 12 and 28, while bytes 36 to 47 and 60 to 63 are skipped.
        for (std::size_t k = 0; k < 3; ++k) {
            r.position[k] = read_at<float>(record, 4 * k);
            r.direction[k] = read_at<float>(record, 16 + 4 * k);
            r.params[k] = read_at<float>(record, 48 + 4 * k);
        }
        r.light_index = read_at<std::uint32_t>(record, 12);
        r.intensity = read_at<float>(record, 28);
        r.light_type = read_at<std::uint32_t>(record, 32);
        r.w_sum = read_at<float>(record, 64);
        r.m = read_at<std::uint32_t>(record, 68);
        r.weight = read_at<float>(record, 72);
        r.target_pdf = read_at<float>(record, 76);
    }
    return out;
}

// Base "uniforms.cam_origin" with index 1 gives "uniforms.cam_origin.1".
std::string component_name(const char* base, std::size_t index) { return std::string(base) + "." + std::to_string(index); }

// The runtime-safety uniform checks: observed = expected exactly.
class ExactChecks {
public:
    // Keeps a reference, so the observation must outlive this helper.
    explicit ExactChecks(RuntimeContractObservation& o) : o_(o) {}
    // Passes each number as both ends of its range, which turns the range check into a comparison
    // with a single value.
    void value(const std::string& name, float observed, float expected) {
        o_.check_range("uniform", name, std::nullopt, observed, observed, expected, expected);
    }
    template <class A, class B>
    void components(const char* base, const A& observed, const B& expected) {
        // The loop runs over the observed size, so expected must have at least as many elements.
        // Each component becomes its own check, and an alarm thus belongs to one index.
        for (std::size_t i = 0; i < observed.size(); ++i)
            value(component_name(base, i), static_cast<float>(observed[i]), static_cast<float>(expected[i]));
    }

private:
    RuntimeContractObservation& o_;
};

// Rebuilds the uniform blocks from the request alone and compares them with the ones in the
// inputs. A field added to a packed block is not covered until it gets a line here.
void runtime_safety_uniform_checks(RuntimeContractObservation& o, const TerrainContractInputs& in) {
    const TerrainReferenceDesc& d = in.desc;
    const FrameUniforms expected = terrain_frame_uniforms(d);
    const LightingUniforms lighting = terrain_lighting_uniforms(d);
    const HybridUniforms hybrid = terrain_hybrid_uniforms(d, 0);
    // The expected block takes the same packing path from the request's own heights, so its
    // derived values, such as the height range and mip count, are recomputed and not taken from
    // the inputs.
    const TerrainPtUniforms terrain = pack_terrain_block(expected_terrain_block_inputs(d), d.spp);
    const FrameUniforms& u = in.uniforms;
    ExactChecks c(o);
    c.value("uniforms.width", static_cast<float>(u.width), static_cast<float>(expected.width));
    c.value("uniforms.height", static_cast<float>(u.height), static_cast<float>(expected.height));
    c.components("uniforms.cam_origin", u.cam_origin, expected.cam_origin);
    c.components("uniforms.cam_forward", u.cam_forward, expected.cam_forward);
    c.components("uniforms.cam_right", u.cam_right, expected.cam_right);
    c.components("uniforms.cam_up", u.cam_up, expected.cam_up);
    c.value("uniforms.cam_aspect", u.cam_aspect, expected.cam_aspect);
    c.value("uniforms.camera_model", static_cast<float>(u.camera_model), static_cast<float>(expected.camera_model));
    c.value("uniforms.camera_flags", static_cast<float>(u.camera_flags), static_cast<float>(expected.camera_flags));
    c.components("uniforms.full_size", std::array<std::uint32_t, 2>{u.full_width, u.full_height},
                 std::array<std::uint32_t, 2>{expected.full_width, expected.full_height});
    c.components("uniforms.pixel_offset", std::array<std::uint32_t, 2>{u.pixel_offset_x, u.pixel_offset_y},
                 std::array<std::uint32_t, 2>{expected.pixel_offset_x, expected.pixel_offset_y});
    c.value("uniforms.ortho_half_height", u.ortho_half_height, expected.ortho_half_height);
    c.components("uniforms.sensor_rect", u.sensor_rect, expected.sensor_rect);
    c.value("uniforms.cam_fov_y", u.cam_fov_y, expected.cam_fov_y);
    c.value("uniforms.cam_exposure", u.cam_exposure, expected.cam_exposure);
    // The inputs hold the block of the last frame and indices start at zero, so 4 frames expect
    // index 3. The zero case keeps the unsigned subtraction from wrapping.
    c.value("uniforms.frame_index", static_cast<float>(u.frame_index),
            static_cast<float>(in.frames == 0 ? 0 : in.frames - 1));
    c.value("hybrid_uniforms.mesh_vertex_count", static_cast<float>(in.hybrid.mesh_vertex_count),
            static_cast<float>(hybrid.mesh_vertex_count));
    c.value("hybrid_uniforms.mesh_index_count", static_cast<float>(in.hybrid.mesh_index_count),
            static_cast<float>(hybrid.mesh_index_count));
    c.value("hybrid_uniforms.traversal_mode", static_cast<float>(in.hybrid.traversal_mode),
            static_cast<float>(hybrid.traversal_mode));
    const float primitives = d.sdf_scene ? static_cast<float>(d.sdf_scene->primitive_count()) : 0.0f;
    const float nodes = d.sdf_scene ? static_cast<float>(d.sdf_scene->node_count()) : 0.0f;
    c.value("sdf_scene.primitive_count", primitives, primitives);
    c.value("sdf_scene.node_count", nodes, nodes);
    c.components("lighting.light_dir", in.lighting.light_dir, lighting.light_dir);
    c.components("lighting.light_color", in.lighting.light_color, lighting.light_color);
    // Held to a literal 1 and not to the rebuilt lighting block, so a render with shadows off
    // fails whatever the request would pack.
    c.value("lighting.shadows_enabled", static_cast<float>(in.lighting.shadows_enabled), 1.0f);
    c.components("terrain.origin_spacing", in.terrain.origin_spacing, terrain.origin_spacing);
    c.components("terrain.h_params", in.terrain.h_params, terrain.h_params);
    c.components("terrain.albedo_pad", in.terrain.albedo_pad, terrain.albedo_pad);
    c.components("terrain.dims", in.terrain.dims, terrain.dims);
    c.components("terrain.mips", in.terrain.mips, terrain.mips);
    c.components("terrain.extra", in.terrain.extra, terrain.extra);
}

// The bounds are constants worked out for the scene that is_canonical_contract_scene accepts, and
// a change to one needs a matching change to the other. On a different scene these checks would
// raise alarms for a correct render.
void contract_uniform_checks(RuntimeContractObservation& o, const TerrainContractInputs& in) {
    const auto check = [&](const char* name, ObservedRange r, float lo, float hi) {
        o.check_range("uniform", name, std::nullopt, r.min, r.max, lo, hi);
    };
    const FrameUniforms& u = in.uniforms;
    check("uniforms.width", reduce_scalar(static_cast<float>(u.width)), 8, 8);
    check("uniforms.height", reduce_scalar(static_cast<float>(u.height)), 8, 8);
    check("uniforms.cam_origin.x", reduce_scalar(u.cam_origin[0]), 0, 0);
    check("uniforms.cam_origin.y", reduce_scalar(u.cam_origin[1]), 3, 3);
    check("uniforms.cam_origin.z", reduce_scalar(u.cam_origin[2]), 8, 8);
    check("uniforms.cam_right", reduce_vector(u.cam_right), 0, 1);
    check("uniforms.cam_up", reduce_vector(u.cam_up), -0.36f, 0.94f);
    // Looking from (0, 3, 8) to the origin gives the direction (0, -0.351, -0.936), whose
    // components lie between -0.94 and 0. The up bounds follow from the same numbers, with 0.936
    // and -0.351.
    check("uniforms.cam_forward", reduce_vector(u.cam_forward), -0.94f, 0);
    check("uniforms.cam_aspect", reduce_scalar(u.cam_aspect), 1, 1);
    // The scene's 45 degrees are 0.7854 radians, which the narrow bounds enclose.
    check("uniforms.cam_fov_y", reduce_scalar(u.cam_fov_y), 0.78f, 0.79f);
    check("uniforms.cam_exposure", reduce_scalar(u.cam_exposure), 1, 1);
    const float last_frame = static_cast<float>(in.frames == 0 ? 0 : in.frames - 1);
    // Reports the span of indices over the whole render and not just the last block's value, so 4
    // frames give 0 to 3.
    check("uniforms.frame_index", {0.0f, last_frame}, 0, 3);
    const std::uint32_t side = std::max(in.desc.width, in.desc.height);
    // Rounds the longer side up to a multiple of 8: a side of 8 gives 8 and ids 0 to 7, a side of
    // 9 would give 16 and ids 0 to 15. The 64-bit type keeps the added 7 from wrapping for a huge
    // side.
    const std::uint64_t groups = (std::uint64_t{side} + 7) / 8 * 8;
    check("uniforms.dispatch_gid", {0.0f, static_cast<float>(groups == 0 ? 0 : groups - 1)}, 0, 7);
    check("hybrid_uniforms.traversal_mode", reduce_scalar(static_cast<float>(in.hybrid.traversal_mode)), 3, 3);
    check("hybrid_uniforms.mesh_vertex_count", reduce_scalar(static_cast<float>(in.hybrid.mesh_vertex_count)), 0, 0);
    check("hybrid_uniforms.mesh_index_count", reduce_scalar(static_cast<float>(in.hybrid.mesh_index_count)), 0, 0);
    check("lighting.light_dir", reduce_vector(in.lighting.light_dir), -0.51f, 0.72f);
    // Intensity 2.5 times the colour (1, 0.97, 0.92) is (2.5, 2.425, 2.3), so the dimmest channel
    // sits just above the lower bound.
    check("lighting.light_color", reduce_vector(in.lighting.light_color), 2.29f, 2.5f);
    check("lighting.shadows_enabled", reduce_scalar(static_cast<float>(in.lighting.shadows_enabled)), 1, 1);
    check("terrain.origin_spacing", reduce_vector(in.terrain.origin_spacing), -1.5f, 1);
    check("terrain.h_params", reduce_vector(in.terrain.h_params), 0, 1);
    check("terrain.albedo_pad", reduce_vector(in.terrain.albedo_pad), 0, 0.6f);
    check("terrain.dims", reduce_vector(in.terrain.dims), 3, 4);
    check("terrain.mips", reduce_vector(in.terrain.mips), 0, 3);
    check("terrain.extra", reduce_vector(in.terrain.extra), 0, 32);
    check("earth_curvature.inv_two_r_prime", reduce_scalar(in.curvature.inv_two_r_prime), 0, 0.000001f);
    check("earth_curvature.ray_origin_geodetic", reduce_vector(in.curvature.ray_origin_geodetic), -180, 180);
    check("earth_curvature.enabled", reduce_scalar(static_cast<float>(in.curvature.enabled)), 0, 1);
    check("terrain_height_tex.samples", reduce_array(in.desc.heights), 0, 0);
}

// Runs after either uniform checker. The contract flag changes nothing but the direction checks
// near the end; the other bounds depend on the request and the frame count.
void common_checks(RuntimeContractObservation& o, const TerrainContractInputs& in, bool contract) {
    const TerrainReferenceDesc& d = in.desc;
    const auto buffer = [&](const std::string& name, ObservedRange r, float lo, float hi) {
        o.check_range("buffer", name, std::nullopt, r.min, r.max, lo, hi);
    };
    const auto length = [&](const char* name, std::uint64_t observed, std::uint64_t minimum) {
        o.check_length("buffer", name, std::nullopt, observed, minimum);
    };
    // Widened before multiplying, so a large frame cannot wrap the required lengths.
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    std::vector<float> sample_counts;
    std::vector<float> means;
    std::vector<float> m2s;
    // Picks the fourth lane of each pixel, at indices 3, 7, 11 and so on, which holds the sample
    // count. An incomplete last pixel adds no entry.
    for (std::size_t i = 3; i < in.accumulation.size(); i += 4) sample_counts.push_back(in.accumulation[i]);
    // Even indices are means and odd ones M2, split apart because each has its own upper bound.
    for (std::size_t i = 0; i < in.moments.size(); ++i) (i % 2 == 0 ? means : m2s).push_back(in.moments[i]);
    const auto frames = static_cast<float>(in.frames);
    buffer("accum_hdr.samples", reduce_array(in.accumulation), 0, 131026);
    // Both bounds equal the frame count, so a single pixel that missed a frame or counted one
    // twice is enough to fail.
    buffer("accum_hdr.frames", reduce_array(sample_counts), frames, frames);
    buffer("terrain_welford.mean", reduce_array(means), 0, 65504);
    buffer("terrain_welford.m2", reduce_array(m2s), 0, 8581615104.0f);
    // Lengths are checked apart from the ranges because a truncated buffer can still hold values
    // that are all in range. For 8 by 8 pixels the minimums are 256 floats here, 128 moments and
    // 512 output bytes.
    length("accum_hdr", in.accumulation.size(), pixels * 4);
    length("terrain_welford", in.moments.size(), pixels * 2);
    length("out_tex.bytes", in.output.size(), pixels * 8);
    length("terrain_height_tex", d.heights.size(), std::uint64_t{d.dem_width} * d.dem_height);
    // The lower bound is never below 2, even if the request asks for fewer, since the variance
    // below is undefined for a single frame.
    o.check_range("runtime", "frames", std::nullopt, frames, frames,
                  static_cast<float>(std::max(d.min_frames, 2u)), static_cast<float>(d.max_frames));
    const float variance = estimator_variance(in.moments, in.frames);
    // A NaN variance, from too few frames or a bad moment, counts as not converged. The comparison
    // is strict, so a variance equal to the threshold does not count as converged either.
    const float converged =
        std::isfinite(variance) && variance >= 0.0f && variance < d.variance_threshold ? 1.0f : 0.0f;
    o.check_range("runtime", "convergence", std::nullopt, converged, converged, 1, 1);

    const std::vector<Reservoir> reservoirs = read_reservoirs(in.reservoirs);
    // Reduced to a flag, 1 or 0, that must be 1. With no records all_of is true, so an empty
    // buffer passes this check and is left to the length check further down.
    const bool all_finite = std::all_of(reservoirs.begin(), reservoirs.end(),
                                        [](const Reservoir& r) { return r.sample_finite(); });
    buffer("terrain_reservoirs_prev.sample_finite", reduce_array(std::array<float, 1>{all_finite ? 1.0f : 0.0f}), 1,
           1);
    // Points into reservoirs, which must not be resized or reassigned while this list is in use.
    std::vector<const Reservoir*> valid;
    for (const Reservoir& r : reservoirs)
        if (r.valid()) valid.push_back(&r);
    // At least one valid record is demanded only where the scene can produce a positive target;
    // otherwise the minimum is 0 and an empty list is fine.
    length("terrain_reservoirs_prev.valid", valid.size(), terrain_positive_targets_possible(d) ? 1 : 0);
    const bool with_map = d.albedo_map.has_value();
    // Without valid records the three ranges would stay inverted, so the checks are left out
    // altogether.
    if (!valid.empty()) {
        ArrayReduction types;
        ArrayReduction indices;
        ArrayReduction pdfs;
        for (const Reservoir* r : valid) {
            types.add(static_cast<float>(r->light_type));
            indices.add(static_cast<float>(r->light_index));
            pdfs.add(r->target_pdf);
        }
        buffer("terrain_reservoirs_prev.light_type", types.range(), 1, 1);
        // An albedo map changes what a valid record may hold: the index may then reach 2, and the
        // target lies between 0.25 and 0.5 instead of being exactly 1.
        buffer("terrain_reservoirs_prev.light_index", indices.range(), 0, with_map ? 2.0f : 0.0f);
        buffer("terrain_reservoirs_prev.target_pdf", pdfs.range(), with_map ? 0.25f : 1.0f, with_map ? 0.5f : 1.0f);
    }
    length("terrain_reservoirs_prev", reservoirs.size(), pixels);
    // Starts at 2^32 because the largest u32 rounds up to that value as a float, so no converted
    // count can exceed the starting minimum. Plain min and max are enough here, as a converted
    // integer is always finite.
    ObservedRange m{4294967296.0f, 0.0f};
    // Goes over all the records, not just the valid ones, and merges three fields into one range.
    // This is where a NaN weight surfaces, since valid() quietly leaves such a record out.
    ArrayReduction weights;
    for (const Reservoir& r : reservoirs) {
        m.min = std::min(m.min, static_cast<float>(r.m));
        m.max = std::max(m.max, static_cast<float>(r.m));
        weights.add(r.w_sum);
        weights.add(r.weight);
        weights.add(r.target_pdf);
    }
    buffer("terrain_reservoirs_prev.m", m, 0, 512);
    buffer("terrain_reservoirs_prev.weights", weights.range(), 0, 65536);
    // The safety pass skips the direction checks when no record is valid. The contract pass makes
    // them anyway, and with no valid record it hands over the inverted range.
    if (contract || !valid.empty()) {
        const Float3 s = terrain_sun_direction(d);
        // Scales the sun direction to unit length, so that the tolerance of 0.01 below is relative
        // to a unit vector.
        const float inv = 1.0f / std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const Float3 expected{s[0] * inv, s[1] * inv, s[2] * inv};
        // The canonical sun at 45 degrees elevation has a vertical component of 0.707 and, at
        // azimuth 315, horizontal ones of size 0.5, so each pair is a narrow band around one
        // component.
        const std::array<std::pair<float, float>, 3> contract_bounds{
            {{0.49f, 0.51f}, {0.70f, 0.72f}, {-0.51f, -0.49f}}};
        // Each axis gets its own check, so swapped axes or a flipped sign are caught, which one
        // range over the whole vector could miss.
        for (std::size_t k = 0; k < 3; ++k) {
            ArrayReduction component;
            for (const Reservoir* r : valid) component.add(r->direction[k]);
            const auto [lo, hi] =
                contract ? contract_bounds[k] : std::pair<float, float>{expected[k] - 0.01f, expected[k] + 0.01f};
            buffer(component_name("terrain_reservoirs_prev.direction", k), component.range(), lo, hi);
        }
    }
    ArrayReduction halves;
    // Joins two bytes, low byte first, into one half float: 0x00 then 0x3C gives 0x3C00, which is
    // 1.0. The loop condition leaves out a trailing odd byte.
    for (std::size_t i = 0; i + 1 < in.output.size(); i += 2)
        halves.add(foundation::util::half_to_float(static_cast<std::uint16_t>(in.output[i] | in.output[i + 1] << 8)));
    // One range covers the four channels together, so alpha is held to 0 to 1 as well.
    o.check_range("texture", "out_tex.samples", std::nullopt, halves.range().min, halves.range().max, 0, 1);
}

}  // namespace

// Compares floats exactly and on purpose without tolerance: a request that is merely close must
// not be held to the fixed contract bounds. A NaN in a compared field never matches.
bool is_canonical_contract_scene(const TerrainReferenceDesc& d) noexcept {
    const auto all = [](const std::vector<float>& values, float v) {
        return std::all_of(values.begin(), values.end(), [v](float x) { return x == v; });
    };
    // The size test on heights is needed next to the value test, because all_of is true for an
    // empty vector.
    return d.width == 8 && d.height == 8 && d.dem_width == 4 && d.dem_height == 4 && d.heights.size() == 16 &&
           all(d.heights, 0.0f) && !d.mesh && !d.sdf_scene && !d.albedo_map && !d.env_map &&
           d.spacing == std::pair<float, float>{1.0f, 1.0f} && d.exaggeration == 1.0f &&
           d.albedo == std::array<float, 3>{0.6f, 0.6f, 0.6f} && d.turbidity == 1.0f &&
           d.origin == std::array<float, 3>{0.0f, 3.0f, 8.0f} && d.look_at == std::array<float, 3>{0.0f, 0.0f, 0.0f} &&
           d.up == std::array<float, 3>{0.0f, 1.0f, 0.0f} && d.fov_y == 45.0f && d.exposure == 1.0f &&
           d.sun_azimuth_deg == 315.0f && d.sun_elevation_deg == 45.0f && d.sun_intensity == 2.5f &&
           d.sun_color == std::array<float, 3>{1.0f, 0.97f, 0.92f} && d.env_intensity == 0.35f && d.spp == 1 &&
           d.max_frames == 4 && d.min_frames == 2;
}

float estimator_variance(std::span<const float> moments, std::uint32_t frames) noexcept {
    // With one frame n - 1 is zero and the division below would have no meaning; NaN makes the
    // convergence check fail instead.
    if (frames < 2) return kContractNan;
    double largest = 0.0;
    const double n = frames;
    // Keeps the largest value, so the noisiest pixel decides. An M2 of 12 after 4 frames gives 12
    // / (4 * 3) = 1.
    for (std::size_t i = 0; i + 1 < moments.size(); i += 2) {
        const float mean = moments[i];
        const float m2 = moments[i + 1];
        // One bad pixel spoils the whole estimate. Skipping it instead would let a broken render
        // pass as converged.
        if (!std::isfinite(mean) || mean < 0.0f || !std::isfinite(m2) || m2 < 0.0f) return kContractNan;
        largest = std::max(largest, static_cast<double>(m2) / (n * (n - 1.0)));
    }
    return std::max(static_cast<float>(largest), 0.0f);
}

// Feeds the safety pass. A non-finite height makes both height bounds NaN here, and an empty
// height list leaves them inverted.
TerrainBlockInputs expected_terrain_block_inputs(const TerrainReferenceDesc& d) noexcept {
    const ObservedRange heights = reduce_array(d.heights);
    // Cells are one fewer than samples along the longer side. The tests for zero keep the
    // subtraction from wrapping, and the final 1 gives even a degenerate grid one level.
    const std::uint32_t cells = std::max({d.dem_width == 0 ? 0u : d.dem_width - 1,
                                          d.dem_height == 0 ? 0u : d.dem_height - 1, 1u});
    std::uint32_t levels = 1;
    // Adds a level for each doubling needed to cover the cells: a 4 by 4 grid has 3 cells, p runs
    // through 1 and 2, and the result is 3 levels. A 32-bit p could wrap to zero for a huge grid
    // and never end the loop, hence the 64 bits.
    for (std::uint64_t p = 1; p < cells; p <<= 1) ++levels;
    TerrainBlockInputs in;
    in.width = d.dem_width;
    in.height = d.dem_height;
    in.spacing = d.spacing;
    in.min_height = heights.min;
    in.max_height = heights.max;
    in.exaggeration = d.exaggeration;
    // Clamped before packing, so an intensity beyond the half-float range is expected in its
    // clamped form and not as requested.
    in.env_intensity = clamp_to_half_range(d.env_intensity);
    in.albedo = d.albedo;
    in.turbidity = d.turbidity;
    in.mip_count = levels;
    in.has_albedo_map = d.albedo_map.has_value();
    // Without a map, env_size keeps the default of the inputs struct.
    if (d.env_map) in.env_size = {d.env_map->width, d.env_map->height};
    in.albedo_sampling = d.albedo_sampling;
    return in;
}

RuntimeContractObservation observe_runtime_contract(const TerrainContractInputs& in, bool contract) {
    // The first argument names the render by size and frame count, for example
    // "hybrid-terrain-8x8-4f". The last one tells the two kinds of observation apart, as both
    // share that name.
    RuntimeContractObservation o(
        "hybrid-terrain-" + std::to_string(in.desc.width) + "x" + std::to_string(in.desc.height) + "-" +
            std::to_string(in.frames) + "f",
        "hybrid_pt.terrain", "hybrid_terrain_traversal", "src/shaders/hybrid_terrain_traversal.wgsl", "main_terrain",
        contract ? "shaders/contracts/hybrid_terrain_traversal.toml" : "runtime-safety:hybrid-terrain");
    if (contract)
        contract_uniform_checks(o, in);
    else
        runtime_safety_uniform_checks(o, in);
    common_checks(o, in, contract);
    return o;
}

Result<void> record_runtime_contract(const TerrainContractInputs& in) {
    // The safety pass comes first and runs for every render. If it fails the function returns, so
    // the contract pass never sees a render already known to be bad.
    for (const bool contract : {false, true}) {
        if (contract && !(observation_capture_open() && is_canonical_contract_scene(in.desc))) continue;
        RuntimeContractObservation observation = observe_runtime_contract(in, contract);
        // Collected before the observation is moved into record_observation, as its checks must
        // not be read after that.
        std::string failures;
        for (const RuntimeBindingCheck& check : observation.checked_bindings) {
            // A check without an alarm has passed.
            if (!check.alarm) continue;
            if (!failures.empty()) failures += "; ";
            failures += *check.alarm;
        }
        // Recorded before the failures are returned, so a failing observation still reaches the
        // capture service. An error from recording itself wins over the failed checks.
        if (auto recorded = record_observation(std::move(observation)); recorded)
            return unexpected(Error::render(*recorded));
        if (!failures.empty()) return unexpected(Error::render(failures));
    }
    return {};
}

}  // namespace qv::trace::hybrid
