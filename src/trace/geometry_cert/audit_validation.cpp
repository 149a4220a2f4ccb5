/*
 * Recomputes on the CPU, in interval arithmetic, what a GPU kernel reported for a batch of
 * projected edge events, and refuses the whole batch when a reported lane falls outside its
 * modelled interval. The batch entry point checks the shared context once, then takes each event
 * with its audit record through provenance, camera mapping, first hit, environment ray, radiance,
 * loss and gradient. Later stages rely on earlier ones, since lanes are used as exact points after
 * the lane check and the camera ray model uses dimensions vetted by the camera mapping. Accepted
 * events add to interval, double and f32 sums, and the GPU totals are compared with the first two
 * at the end. Failures travel back through the CertResult macros, so no partial result is
 * returned.
 */
#include "trace/geometry_cert/audit_validation.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "foundation/util/integer_hash.hpp"
#include "trace/geometry_cert/audit_ray.hpp"
#include "trace/geometry_cert/cert_try.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"
#include "trace/geometry_cert/loss_model.hpp"
#include "trace/geometry_cert/source_radiance.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

namespace {

// Bit pattern of 1.0f. Flag lanes are compared as bits, so a value that is merely close to one
// does not count as set.
constexpr std::uint32_t kAuditOneBits = 0x3f800000u;
// The f32 nearest to pi, widened to double, which is slightly above the real pi. The constant
// below is exactly twice this one, so folding a phase in audit_ibl_direction uses the rounded
// values an f32 shader works with.
constexpr double kAuditF32Pi = 3.1415927410125732;
constexpr double kAuditF32TwoPi = 6.2831854820251465;
constexpr float kAuditNormalOffset = 1e-3f;

bool audit_lane_ok(float v) noexcept { return std::isfinite(v) && f32_zero_or_normal(v); }
// Stricter than a comparison with 0.0f: negative zero has its sign bit set and fails here.
bool audit_positive_zero(float v) noexcept { return std::bit_cast<std::uint32_t>(v) == 0u; }
bool audit_nonnegative_lane(float v) noexcept { return audit_lane_ok(v) && (v == 0.0f || v > 0.0f); }
bool audit_positive_lane(float v) noexcept { return audit_lane_ok(v) && v > 0.0f; }
// Closed at both ends. A NaN value or bound makes a comparison false, so it counts as not held.
bool audit_holds(Iv iv, double v) noexcept { return iv.lo <= v && v <= iv.hi; }
// Tells +0 from -0, which == would treat as equal.
bool audit_same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
Iv audit_hull(Iv a, Iv b) noexcept { return {std::fmin(a.lo, b.lo), std::fmax(a.hi, b.hi)}; }
Iv audit_point(float v) noexcept { return Iv::point(static_cast<double>(v)); }
Iv3 audit_point3(const AuditF32& v) noexcept { return {audit_point(v[0]), audit_point(v[1]), audit_point(v[2])}; }
Iv3 audit_point3(const std::array<float, 3>& v) noexcept {
    return {audit_point(v[0]), audit_point(v[1]), audit_point(v[2])};
}

// The width of an interval rounded up, refused when not finite.
CertResult<double> audit_width(Iv iv) {
    // The subtraction rounds to nearest and may land below the true width, so one step up keeps
    // the result an upper bound.
    const double w = next_up(iv.hi - iv.lo);
    if (!std::isfinite(w)) return refuse();
    return w;
}

// A NaN value compares false and leaves the maximum as it was.
void audit_raise(double& maximum, double value) noexcept {
    if (value > maximum) maximum = value;
}

// Advances the state and returns the new state as the draw, so the order of calls matters. Zero
// maps to itself, which is why the caller replaces a zero seed. Example: state 1 becomes 0x2001
// after the first shift, is unchanged by the second, and ends as 0x42021.
std::uint32_t audit_xorshift(std::uint32_t& state) noexcept {
    std::uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return s;
}

// The draws a conforming implementation computes from a u32 state:
// f32(state) / 2^32.
CertResult<Iv> audit_lane_draw(std::uint32_t bits) {
    const double v = static_cast<double>(bits);
    // A u32 above 2^24 may have no exact f32, so the conversion yields an interval instead of a
    // point. For 4294967295 the f32 neighbours are 4294967040 and 4294967296, so a draw can come
    // out as 1.0; audit_ibl_direction has to cope with that.
    QV_CERT_LET(converted, wgsl_correct_result(v, v));
    return wgsl_div(converted, Iv::point(4294967296.0));
}

// Tests that a double survives the trip through f32 unchanged. 16777216 passes, 16777217 does not,
// and NaN and infinities fail the finiteness test.
bool audit_exact_f32(double v) noexcept {
    const float f = round_to_f32(v);
    return std::isfinite(f) && static_cast<double>(f) == v;
}

// Vets what all events share, before any of them is read. Bad caller input gives InvalidInput,
// while a bad GPU sum gives the default refusal. The later code indexes, divides and normalizes on
// the strength of these checks.
CertResult<void> audit_check_context(const AuditContext& c, std::size_t events, std::size_t audits,
                                     const std::array<float, 3>& gpu_sums) {
    const auto invalid = [] { return refuse(Uncertifiable::InvalidInput); };
    if (events != audits) return invalid();
    // A terrain cell spans two neighbouring samples on each axis, so a smaller grid holds no cell.
    if (c.width < 2 || c.height < 2) return invalid();
    const std::uint64_t texels = std::uint64_t{c.width} * c.height;
    // Keeps texels * 3 in the next check from wrapping around in 64 bits, which could let a short
    // albedo array match.
    if (texels > std::numeric_limits<std::uint64_t>::max() / 3) return invalid();
    if (c.heights.size() != texels || c.albedo.size() != texels * 3) return invalid();
    // The test is written as !(s > 0) so that NaN is rejected too; s <= 0 would let it through to
    // the second half.
    for (float s : {c.spacing_x, c.spacing_z})
        if (!(s > 0.0f) || !std::isnormal(s)) return invalid();
    for (float o : {c.origin_x, c.origin_z})
        if (!audit_lane_ok(o)) return invalid();
    if (!(c.exaggeration > 0.0f) || !std::isnormal(c.exaggeration)) return invalid();
    for (float h : c.heights)
        if (!audit_lane_ok(h)) return invalid();
    for (float a : c.albedo)
        if (!audit_nonnegative_lane(a)) return invalid();
    if ((c.terrain_flags & 2u) == 0u) return invalid();
    // Both environment dimensions are zero or neither is. The non-empty branch below relies on
    // this when it tests env_w alone.
    if ((c.env_w == 0) != (c.env_h == 0)) return invalid();
    bool any_light = false;
    for (float l : c.light_dir) {
        if (!audit_lane_ok(l)) return invalid();
        any_light = any_light || l != 0.0f;
    }
    // An all-zero light direction has no unit vector, and validate_gpu_audits normalizes it before
    // looking at any event.
    if (!any_light) return invalid();
    for (float l : c.light_color)
        if (!audit_nonnegative_lane(l)) return invalid();
    if (!audit_nonnegative_lane(c.turbidity_excess) || !audit_nonnegative_lane(c.env_intensity)) return invalid();
    // Without environment data all four dimensions must be zero. With data, the map's dimensions
    // must equal env_w and env_h, and there must be three floats per texel.
    if (c.environment.empty()) {
        if (c.env_w != 0 || c.env_h != 0 || c.environment_map_w != 0 || c.environment_map_h != 0) return invalid();
    } else {
        if (c.environment_map_w != c.env_w || c.environment_map_h != c.env_h || c.env_w == 0) return invalid();
        if (c.environment.size() != std::uint64_t{c.env_w} * c.env_h * 3) return invalid();
        for (float v : c.environment)
            if (!audit_lane_ok(v)) return invalid();
    }
    // The origin is held in doubles but must be an exact f32, so rounding it in
    // validate_camera_first_hit loses nothing.
    for (double o : c.expected.camera.origin) {
        if (!audit_exact_f32(o) || !f32_zero_or_normal(static_cast<float>(o))) return invalid();
    }
    if (!(c.normal_offset > 0.0) || !(0.0 <= c.t_min && c.t_min < c.t_max)) return invalid();
    const double exposure = c.expected.camera.exposure;
    // Tested after rounding, because the interval loss model takes the f32 exposure; a tiny
    // positive double could round to zero or to a subnormal.
    if (!(exposure > 0.0) || !std::isnormal(round_to_f32(exposure))) return invalid();
    if (!audit_nonnegative_lane(c.structure_weight)) return invalid();
    for (float w : {c.replicate_weight, c.frame_sample_weight, c.pixel_weight, c.jump_divisor})
        if (!audit_positive_lane(w)) return invalid();
    // Read back from the GPU, like the audit lanes.
    for (float g : gpu_sums)
        if (!audit_lane_ok(g)) return refuse();
    return {};
}

// Gate for the float lanes of a record, run before they are turned into point intervals. The flag
// words stored in fourth components pass as ordinary 0.0 and 1.0 and get their bit tests later.
// camera_dimensions is not in the list; audit_camera_mapping checks it.
bool audit_f32_lanes_ok(const GpuAuditRecord& a) noexcept {
    const AuditF32* lanes[] = {&a.camera_ray, &a.camera_hit, &a.ibl_ray, &a.ibl_origin, &a.lit_linear,
                               &a.shadow_linear, &a.loss_jump, &a.gradient, &a.radiance_base, &a.radiance_sun,
                               &a.radiance_ibl, &a.target_raw, &a.mean_linear, &a.original_linear,
                               &a.camera_origin, &a.camera_right, &a.camera_up, &a.camera_forward,
                               &a.camera_projection, &a.sun_provenance, &a.reservoir_provenance,
                               &a.source_light_direction, &a.source_lighting, &a.source_environment,
                               &a.surface_albedo, &a.surface_weights, &a.environment_effective,
                               &a.sampled_spectrum};
    for (const AuditF32* l : lanes)
        for (float v : *l)
            if (!audit_lane_ok(v)) return false;
    return true;
}

// Floats are compared by bits, so a zero of the other sign counts as a mismatch; the camera goes
// through its own equality operator. env_h is compared as a float while env_w is compared
// directly.
bool audit_provenance_equal(const EdgeProvenance& a, const EdgeProvenance& b) noexcept {
    if (!(a.camera == b.camera)) return false;
    for (int k = 0; k < 3; ++k) {
        if (!audit_same_bits(a.omega[k], b.omega[k]) || !audit_same_bits(a.light_dir[k], b.light_dir[k]) ||
            !audit_same_bits(a.light_color[k], b.light_color[k]))
            return false;
    }
    return audit_same_bits(a.reservoir_weight, b.reservoir_weight) && audit_same_bits(a.channel, b.channel) &&
           audit_same_bits(a.u1, b.u1) && audit_same_bits(a.u2, b.u2) && a.seed_hi == b.seed_hi &&
           a.seed_lo == b.seed_lo && a.texel_w == b.texel_w && a.texel_h == b.texel_h && a.frame == b.frame &&
           a.sample == b.sample && a.terrain_flags == b.terrain_flags && a.env_w == b.env_w &&
           audit_same_bits(a.env_h, b.env_h) && audit_same_bits(a.turbidity_excess, b.turbidity_excess) &&
           audit_same_bits(a.env_intensity, b.env_intensity) && a.reused_reservoir == b.reused_reservoir;
}

// Ties three sources to one reference, c.expected: the record's decoded provenance and raw camera
// lanes, the event's camera and omega, and the context's own light, environment, seed and size
// fields. After it succeeds, later code may take a value from whichever source is handy.
CertResult<void> audit_check_provenance(const AuditContext& c, const ProjectedEvent& event,
                                        const GpuAuditRecord& audit) {
    const auto invalid = [] { return refuse(Uncertifiable::InvalidInput); };
    QV_CERT_LET(p, gpu_edge_provenance(audit));
    const EdgeProvenance& e = c.expected;
    if (!audit_provenance_equal(p, e)) return invalid();
    const AuditF32* vectors[] = {&audit.camera_origin, &audit.camera_right, &audit.camera_up, &audit.camera_forward};
    const std::array<double, 3>* expected_vectors[] = {&e.camera.origin, &e.camera.right, &e.camera.up,
                                                       &e.camera.forward};
    // Compares the raw camera lanes with the expected doubles, needing an exact widening and not
    // just a close value.
    for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k)
            if (!audit_matches_provenance((*expected_vectors[v])[k], (*vectors[v])[k])) return invalid();
    if (!(event.camera == e.camera)) return invalid();
    for (int k = 0; k < 3; ++k)
        if (!audit_matches_provenance(event.omega[k], e.omega[k])) return invalid();
    const float env_h = static_cast<float>(c.env_h);
    // env_h is carried as an f32, so a height that does not survive the round trip is refused. For
    // example 16777217 becomes 16777216 and no longer matches.
    if (static_cast<std::uint64_t>(static_cast<double>(env_h)) != c.env_h) return refuse();
    if (e.texel_w != c.width || e.texel_h != c.height || e.terrain_flags != c.terrain_flags || e.env_w != c.env_w ||
        !audit_same_bits(e.env_h, env_h))
        return invalid();
    for (int k = 0; k < 3; ++k)
        if (!audit_same_bits(e.light_dir[k], c.light_dir[k]) || !audit_same_bits(e.light_color[k], c.light_color[k]))
            return invalid();
    if (!audit_same_bits(e.turbidity_excess, c.turbidity_excess) ||
        !audit_same_bits(e.env_intensity, c.env_intensity))
        return invalid();
    if (c.seed_hi != e.seed_hi || c.seed_lo != e.seed_lo) return invalid();
    if (event.gpu_record[1] != e.frame || event.gpu_record[2] != e.sample) return invalid();
    return {};
}

// Receiver projection into the pixel through the audit's camera lanes.
struct AuditProjection {
    // Offsets from the pixel centre, measured in pixels; a point inside the pixel lies between
    // -0.5 and 0.5 on both axes.
    Iv jx, jy;
};

// Solves delta = x right + y up + z forward by Cramer's rule, with delta the receiver minus the
// camera origin. The triple products pz, px and py share the determinant as divisor, so it cancels
// in x/z and y/z. The axes therefore need not be orthonormal, as long as they are independent.
CertResult<AuditProjection> audit_camera_mapping(const GpuAuditRecord& a, const std::array<float, 3>& receiver) {
    const auto camera = [] { return refuse(Uncertifiable::Camera); };
    const Iv3 origin = audit_point3(a.camera_origin);
    const Iv3 right = audit_point3(a.camera_right), up = audit_point3(a.camera_up);
    const Iv3 forward = audit_point3(a.camera_forward);
    Iv3 delta{};
    for (int k = 0; k < 3; ++k) {
        QV_CERT_LET(d, wgsl_sub(audit_point(receiver[k]), origin[k]));
        delta[k] = d;
    }
    QV_CERT_LET(c, wgsl_cross3(right, up));
    QV_CERT_LET(det, wgsl_dot3(forward, c));
    // An interval that touches zero cannot show that the three axes are independent, and it cannot
    // serve as a divisor for the depth.
    if (det.lo <= 0.0 && det.hi >= 0.0) return camera();
    QV_CERT_LET(pz, wgsl_dot3(delta, c));
    QV_CERT_LET(ux, wgsl_cross3(up, forward));
    QV_CERT_LET(px, wgsl_dot3(delta, ux));
    QV_CERT_LET(fy, wgsl_cross3(forward, right));
    QV_CERT_LET(py, wgsl_dot3(delta, fy));
    // pz divides both image ratios below, so it must be clearly away from zero.
    if (pz.lo <= 0.0 && pz.hi >= 0.0) return camera();
    // The sign of pz depends on the handedness of the axes. Dividing by the determinant removes
    // that, and a positive depth then proves that the receiver is in front of the camera.
    QV_CERT_LET(depth, wgsl_div(pz, det));
    if (!(depth.lo > 0.0)) return camera();
    const double half_h = a.camera_projection[2], half_w = a.camera_projection[3];
    QV_CERT_LET(rx, wgsl_div(px, pz));
    QV_CERT_LET(ndc_x, wgsl_div(rx, Iv::point(half_w)));
    QV_CERT_LET(ry, wgsl_div(py, pz));
    QV_CERT_LET(ndc_y, wgsl_div(ry, Iv::point(half_h)));
    const auto& dims = a.camera_dimensions;
    // Dimensions and pixel indices enter the f32 model as exact points, so a value that f32 cannot
    // represent is refused.
    for (std::uint32_t v : dims)
        if (!audit_exact_f32(static_cast<double>(v))) return camera();
    const double width = dims[0], height = dims[1], column = dims[2], row = dims[3];
    // Maps -1..1 to pixels and subtracts the pixel centre. With width 800, column 400 and ndc_x
    // 0.0005, wx is 400.2, the centre is 400.5 and jx is -0.3.
    QV_CERT_LET(sx, wgsl_add(ndc_x, Iv::point(1.0)));
    QV_CERT_LET(hx, wgsl_mul(sx, Iv::point(0.5)));
    QV_CERT_LET(wx, wgsl_mul(hx, Iv::point(width)));
    QV_CERT_LET(cx, wgsl_add(Iv::point(column), Iv::point(0.5)));
    QV_CERT_LET(jx, wgsl_sub(wx, cx));
    // The vertical axis is flipped: ndc_y = 1 is the top edge, where wy is 0, and rows grow
    // downwards.
    QV_CERT_LET(sy, wgsl_sub(Iv::point(1.0), ndc_y));
    QV_CERT_LET(hy, wgsl_mul(sy, Iv::point(0.5)));
    QV_CERT_LET(wy, wgsl_mul(hy, Iv::point(height)));
    QV_CERT_LET(cy, wgsl_add(Iv::point(row), Iv::point(0.5)));
    QV_CERT_LET(jy, wgsl_sub(wy, cy));
    return AuditProjection{jx, jy};
}

// Requires the reported offset, the offset modelled from the receiver and the event's certified
// offset to describe the same side of the pixel centre, and the filter weight to be certainly
// positive.
CertResult<void> audit_check_density(const ProjectedEvent& event, const GpuAuditRecord& a,
                                     const AuditProjection& proj) {
    const auto density = [] { return refuse(Uncertifiable::Density); };
    const float jx = a.camera_projection[0], jy = a.camera_projection[1];
    const Iv model[2] = {proj.jx, proj.jy};
    const Iv certified[2] = {event.density_record.offset_x, event.density_record.offset_y};
    const float lanes[2] = {jx, jy};
    for (int k = 0; k < 2; ++k) {
        const Iv m = model[k], e = certified[k];
        if (!audit_holds(m, lanes[k])) return density();
        // The whole interval must be strictly inside the pixel, since the tent weight falls to
        // zero at half a pixel.
        if (!(m.lo > -0.5 && m.hi < 0.5)) return density();
        const bool m_pos = m.lo > 0.0, m_neg = m.hi < 0.0;
        const bool e_pos = e.lo > 0.0, e_neg = e.hi < 0.0;
        // The weight depends on the absolute offset, which has a kink at zero, so both intervals
        // need a definite sign and it must be the same one. Comparing the positive flags is enough
        // once each interval is known to be positive or negative.
        if (!(m_pos || m_neg) || !(e_pos || e_neg) || m_pos != e_pos) return density();
        if (lanes[k] == 0.0f) return density();
        // Evaluates 2(1 - 2|offset|). For m = [-0.30, -0.29] the magnitude is [0.29, 0.30] and the
        // tent is about [0.80, 0.84], before the model's rounding slack.
        const Iv magnitude = m_pos ? m : m.negated();
        QV_CERT_LET(twice, wgsl_mul(Iv::point(2.0), magnitude));
        QV_CERT_LET(rest, wgsl_sub(Iv::point(1.0), twice));
        QV_CERT_LET(tent, wgsl_mul(Iv::point(2.0), rest));
        if (!(tent.lo > 0.0)) return density();
    }
    const CameraDensity& d = event.density_record;
    for (Iv v : {d.weight_x, d.weight_y, d.jacobian, d.density})
        if (!(v.lo > 0.0)) return density();
    return {};
}

// Runs the camera mapping the other way, from the reported offsets to a unit world direction. The
// error bounds apply to each f32 operation, so the order of the steps is part of the model; an
// algebraically equal rearrangement would give different intervals.
CertResult<Iv3> audit_camera_ray(const GpuAuditRecord& a) {
    const auto& dims = a.camera_dimensions;
    const double width = dims[0], height = dims[1], column = dims[2], row = dims[3];
    const double half_h = a.camera_projection[2], half_w = a.camera_projection[3];
    const Iv jx = audit_point(a.camera_projection[0]), jy = audit_point(a.camera_projection[1]);
    QV_CERT_LET(cx, wgsl_add(Iv::point(column), Iv::point(0.5)));
    QV_CERT_LET(ox, wgsl_add(cx, jx));
    QV_CERT_LET(fx, wgsl_div(ox, Iv::point(width)));
    QV_CERT_LET(tx, wgsl_mul(fx, Iv::point(2.0)));
    QV_CERT_LET(ndc_x, wgsl_sub(tx, Iv::point(1.0)));
    QV_CERT_LET(cy, wgsl_add(Iv::point(row), Iv::point(0.5)));
    QV_CERT_LET(oy, wgsl_add(cy, jy));
    QV_CERT_LET(fy, wgsl_div(oy, Iv::point(height)));
    QV_CERT_LET(gy, wgsl_sub(Iv::point(1.0), fy));
    QV_CERT_LET(ty, wgsl_mul(gy, Iv::point(2.0)));
    QV_CERT_LET(ndc_y, wgsl_sub(ty, Iv::point(1.0)));
    QV_CERT_LET(lx, wgsl_mul(ndc_x, Iv::point(half_w)));
    QV_CERT_LET(ly, wgsl_mul(ndc_y, Iv::point(half_h)));
    // Camera space looks along -z, so d[2] is negative, and subtracting zf below moves the ray
    // along +forward.
    QV_CERT_LET(d, wgsl_normalize3({lx, ly, Iv::point(-1.0)}));
    const Iv3 right = audit_point3(a.camera_right), up = audit_point3(a.camera_up);
    const Iv3 forward = audit_point3(a.camera_forward);
    Iv3 world{};
    for (int k = 0; k < 3; ++k) {
        QV_CERT_LET(xr, wgsl_mul(d[0], right[k]));
        QV_CERT_LET(yu, wgsl_mul(d[1], up[k]));
        QV_CERT_LET(zf, wgsl_mul(d[2], forward[k]));
        QV_CERT_LET(s, wgsl_add(xr, yu));
        QV_CERT_LET(w, wgsl_sub(s, zf));
        world[k] = w;
    }
    return wgsl_normalize3(world);
}

// The one-f32-step cell around a value: [previous f32, next f32].
Iv audit_ulp_cell(float v) noexcept {
    return {static_cast<double>(f32_step_down(v)), static_cast<double>(f32_step_up(v))};
}

// A bound on |f32(o + t d) - (o + t* d)| for any t* within `reach` of t:
// two roundings (of the product and of the sum, or the fused one) and the
// distance of the parameter itself.
CertResult<double> audit_hit_tolerance(float o, float d, float t, double reach) {
    const double product = static_cast<double>(t) * static_cast<double>(d);
    const double sum = static_cast<double>(o) + product;
    QV_CERT_LET(ulp_product, model_ulp(std::fabs(product)));
    QV_CERT_LET(ulp_sum, model_ulp(std::fabs(sum)));
    // Each next_up covers the rounding of a double operation, so the total stays at or above the
    // exact bound.
    const double bound = next_up(next_up(ulp_product + ulp_sum) + next_up(std::fabs(static_cast<double>(d)) * reach));
    if (!std::isfinite(bound)) return refuse(Uncertifiable::FirstHit);
    return bound;
}

// The kernel solves its crossing from a quadratic through three f32 samples
// of the gap, each a few roundings of heights near the eye's, so its t may
// lie several f32 steps from the exact crossing (more for a grazing ray).
// The search widens a bracket of f32 values around t, doubling the steps
// up to this many, until the gap's signs at its ends prove the exact
// crossing inside it: t only says where to look.
constexpr int kAuditHitBracketSteps = 256;

// Moves by a count of representable values, not by a distance, so the bracket scales with t: a
// step up is 2^-23 at 1.0 and 2^-14 at 1000.
float audit_f32_steps(float v, int steps, bool up) noexcept {
    for (int i = 0; i < steps; ++i) v = up ? f32_step_up(v) : f32_step_down(v);
    return v;
}

struct AuditHitBracket {
    float lo, hi;
};

// The smallest bracket [lo, hi] of the doubling steps around t inside the
// cell's span with the gap certainly positive at lo and negative at hi, the
// ray descending through the surface all over it.
CertResult<AuditHitBracket> audit_hit_bracket(const AuditContext& c, const AuditRay& ray, std::uint64_t col,
                                              std::uint64_t row, float t, ParamSpan span) {
    const auto first_hit = [] { return refuse(Uncertifiable::FirstHit); };
    for (int steps = 1; steps <= kAuditHitBracketSteps; steps *= 2) {
        const float lo = audit_f32_steps(t, steps, false), hi = audit_f32_steps(t, steps, true);
        if (!f32_zero_or_normal(lo) || !f32_zero_or_normal(hi)) return first_hit();
        // Leaving the allowed range ends the search at once, because each later bracket contains
        // this one and would leave it too.
        if (!(c.t_min < lo && hi < c.t_max)) return first_hit();
        if (!(span.lo < lo && hi < span.hi)) return first_hit();
        const Iv hit_t{static_cast<double>(lo), static_cast<double>(hi)};
        QV_CERT_LET(p, audit_ray_point(ray, hit_t));
        // Bounds the change of the gap along t: the ray's vertical direction minus the surface
        // slope along its horizontal direction. For direction (0.6, -0.8, 0) and an x slope of
        // -0.5 this is -0.8 + 0.3 = -0.5, which passes; a slope of -1.5 gives +0.1 and is refused.
        // A negative bound over the bracket means the gap can cross zero at most once there.
        QV_CERT_LET(slopes, audit_cell_slopes(c, col, row, p[0], p[2]));
        QV_CERT_LET(sx, Iv::mul(slopes[0], audit_point(ray.direction[0])));
        QV_CERT_LET(sz, Iv::mul(slopes[1], audit_point(ray.direction[2])));
        QV_CERT_LET(along, Iv::add(sx, sz));
        QV_CERT_LET(descent, Iv::sub(audit_point(ray.direction[1]), along));
        if (!(descent.hi < 0.0)) return first_hit();
        QV_CERT_LET(gap_lo, audit_cell_gap(c, ray, col, row, Iv::point(lo)));
        QV_CERT_LET(gap_hi, audit_cell_gap(c, ray, col, row, Iv::point(hi)));
        // Opposite definite signs at the ends, with the gap falling in between, prove exactly one
        // crossing. If either sign is uncertain, the next round tries twice the steps.
        if (gap_lo.lo > 0.0 && gap_hi.hi < 0.0) return AuditHitBracket{lo, hi};
    }
    return first_hit();
}

}  // namespace

// Proves that the reported hit is where the camera ray first meets the terrain in the event's
// cell. It first matches the event to the record, then shows that nothing blocks the ray before
// the cell, that it enters above the surface, and that it crosses near t. Mismatched data is
// mostly reported as Camera, a failed geometric proof as FirstHit.
CertResult<void> validate_camera_first_hit(const AuditContext& c, const ProjectedEvent& event,
                                           const GpuAuditRecord& a) {
    const auto camera = [] { return refuse(Uncertifiable::Camera); };
    const auto first_hit = [] { return refuse(Uncertifiable::FirstHit); };
    const float t = a.camera_hit[3];
    if (!(c.t_min < t && t < c.t_max)) return camera();
    for (int k = 0; k < 3; ++k) {
        const float o = round_to_f32(c.expected.camera.origin[k]);
        // The event's certified origin may differ from the expected origin by at most one f32
        // step.
        if (!audit_holds(audit_ulp_cell(o), event.camera.origin[k])) return camera();
    }
    const std::array<float, 3> receiver = event_receiver(event);
    for (int k = 0; k < 3; ++k) {
        // radii[0..2] bound the receiver's error. The certified interval must lie inside receiver
        // plus or minus radius, rounded outward, and must also touch the one-step cell around the
        // receiver itself.
        const double u = receiver[k], r = event.radii[k];
        const Iv allowed{next_down(u - r), next_up(u + r)};
        const Iv rec = event.receiver[k];
        if (!(rec.lo >= allowed.lo && rec.hi <= allowed.hi)) return camera();
        const Iv cell = audit_ulp_cell(receiver[k]);
        if (rec.hi < cell.lo || rec.lo > cell.hi) return camera();
    }
    // A cell uses samples col and col + 1, and likewise for rows. With width 4 the valid columns
    // are 0 to 2.
    if (!(event.col + 1 < c.width && event.row + 1 < c.height)) return camera();
    const AuditCellBounds bounds = audit_cell_bounds(c, event.col, event.row);
    const double hx = a.camera_hit[0], hz = a.camera_hit[2];
    // The hit must be strictly inside the cell, as a point on an edge is shared with a neighbour.
    // The next check repeats this against the event's own cell bounds, using the ends that leave
    // the least room.
    if (!(hx > bounds.x0 && hx < bounds.x1 && hz > bounds.z0 && hz < bounds.z1)) return camera();
    if (!(hx > event.x0.hi && hx < event.x1.lo && hz > event.z0.hi && hz < event.z1.lo)) return camera();
    for (int k = 0; k < 3; ++k) {
        const float d = a.camera_ray[k], o = a.camera_origin[k];
        // WGSL lets o + t * d be computed with two roundings or with one fused rounding, so the
        // lane may match either. A failure of the fused cell just removes that option, while a
        // failure of the separate one refuses.
        auto separate = f32_separate_mad_cell(t, d, o);
        if (!separate) return refuse(separate.error());
        auto fused = f32_rounding_cell(std::fma(static_cast<double>(t), static_cast<double>(d), static_cast<double>(o)));
        const double hit = a.camera_hit[k];
        const bool in_fused = fused.ok() && audit_holds(*fused, hit);
        if (!audit_holds(*separate, hit) && !in_fused) return camera();
    }
    const float prev = f32_step_down(t), next = f32_step_up(t);
    if (!f32_zero_or_normal(prev) || !f32_zero_or_normal(next)) return first_hit();
    if (!(c.t_min < prev && next < c.t_max)) return first_hit();
    const AuditRay ray{{a.camera_origin[0], a.camera_origin[1], a.camera_origin[2]},
                       {a.camera_ray[0], a.camera_ray[1], a.camera_ray[2]}};
    // The parameter range in which the ray is over the cell's x-z rectangle. The hit and its f32
    // neighbours must be strictly inside it, which leaves room for the narrowest bracket.
    const auto span = ray_cell_span(bounds, ray.origin[0], ray.origin[2], ray.direction[0], ray.direction[2], c.t_min,
                                    c.t_max);
    if (!span || !(span->lo < prev && next < span->hi)) return first_hit();
    // Covers the path from t_min to the cell entry. A block there means that other terrain is hit
    // first.
    QV_CERT_LET(before, classify_audit_ray(c, ray, AuditCellId{event.col, event.row}, c.t_min, span->lo));
    if (before == RayVerdict::Blocked) return first_hit();
    QV_CERT_LET(entry_gap, audit_cell_gap(c, ray, event.col, event.row, Iv::point(span->lo)));
    // The ray must enter clearly above the surface; otherwise a crossing at or before the entry
    // could not be excluded.
    if (!(entry_gap.lo > 0.0)) return first_hit();
    QV_CERT_LET(bracket, audit_hit_bracket(c, ray, event.col, event.row, t, *span));
    // The hit point lies on the surface up to what computing it costs: the
    // crossing is inside the bracket around t, and o + t d is rounded. A
    // bare one-ulp cell of x and z would refuse a hit over flat ground whose
    // y is one rounding away from the exact height.
    const double reach = next_up(std::fmax(static_cast<double>(t) - static_cast<double>(bracket.lo),
                                           static_cast<double>(bracket.hi) - static_cast<double>(t)));
    Iv hit_box[3]{};
    for (int k = 0; k < 3; ++k) {
        QV_CERT_LET(tolerance, audit_hit_tolerance(a.camera_origin[k], a.camera_ray[k], t, reach));
        QV_CERT_LET(box, widen(audit_ulp_cell(a.camera_hit[k]), tolerance));
        hit_box[k] = box;
    }
    // Takes the surface height over the whole x-z box and asks whether it can equal the height of
    // the hit. This shows that the point agrees with the surface; that a crossing exists was
    // proved by the bracket.
    QV_CERT_LET(surface, audit_cell_surface(c, event.col, event.row, hit_box[0], hit_box[2]));
    QV_CERT_LET(residual, Iv::sub(hit_box[1], surface));
    if (!(residual.lo <= 0.0 && residual.hi >= 0.0)) return first_hit();
    return {};
}

namespace {

// Models a cosine-weighted hemisphere sample about the event normal: a disc point with radius
// sqrt(u1) and angle 2 pi u2, lifted by sqrt(1 - u1), then rotated into a frame built from the
// normal. For normal (0, 0, 1), a is -0.5, b is 0, and the frame is the x and y axes.
CertResult<Iv3> audit_ibl_direction(const ProjectedEvent& event, Iv u1, Iv u2) {
    const std::array<float, 3> n = event_normal(event);
    // Takes the sign of the normal's z, so sign + nz has magnitude of at least one and the
    // division below stays well away from zero.
    const double sign = n[2] < 0.0f ? -1.0 : 1.0;
    const Iv nx = audit_point(n[0]), ny = audit_point(n[1]), nz = audit_point(n[2]);
    QV_CERT_LET(sn, wgsl_add(Iv::point(sign), nz));
    QV_CERT_LET(a, wgsl_div(Iv::point(-1.0), sn));
    QV_CERT_LET(nxy, wgsl_mul(nx, ny));
    QV_CERT_LET(b, wgsl_mul(nxy, a));
    QV_CERT_LET(snx, wgsl_mul(Iv::point(sign), nx));
    QV_CERT_LET(snxx, wgsl_mul(snx, nx));
    QV_CERT_LET(snxxa, wgsl_mul(snxx, a));
    QV_CERT_LET(t0, wgsl_add(Iv::point(1.0), snxxa));
    QV_CERT_LET(t1, wgsl_mul(Iv::point(sign), b));
    const Iv t2 = Iv::point(-sign * static_cast<double>(n[0]));
    QV_CERT_LET(nyy, wgsl_mul(ny, ny));
    QV_CERT_LET(nyya, wgsl_mul(nyy, a));
    QV_CERT_LET(bt1, wgsl_add(Iv::point(sign), nyya));
    const Iv3 tangent{t0, t1, t2};
    const Iv3 bitangent{b, bt1, ny.negated()};
    QV_CERT_LET(r, wgsl_sqrt(u1));
    QV_CERT_LET(raw, wgsl_mul(Iv::point(kAuditF32TwoPi), u2));
    Iv phase = raw;
    // Brings the phase into [-pi, pi], the range for which WGSL states the accuracy of sin and
    // cos. For u2 = 0.75 the raw phase of about 4.712 becomes about -1.571. An interval that
    // straddles pi is refused, because it does not settle which branch the shader took.
    if (raw.lo > kAuditF32Pi) {
        QV_CERT_LET(folded, wgsl_sub(raw, Iv::point(kAuditF32TwoPi)));
        phase = folded;
    } else if (!(raw.hi <= kAuditF32Pi)) {
        return refuse();
    }
    QV_CERT_LET(cosine, wgsl_trig(kTrigCosine, phase));
    QV_CERT_LET(sine, wgsl_trig(kTrigSine, phase));
    QV_CERT_LET(lx, wgsl_mul(r, cosine));
    QV_CERT_LET(ly, wgsl_mul(r, sine));
    QV_CERT_LET(rest, wgsl_sub(Iv::point(1.0), u1));
    // When u1 is close to 1 the interval for 1 - u1 can dip below zero, where the square root is
    // undefined, so both ends are clamped.
    QV_CERT_LET(lz, wgsl_sqrt(Iv{std::fmax(rest.lo, 0.0), std::fmax(rest.hi, 0.0)}));
    const Iv3 normal{nx, ny, nz};
    Iv3 world{};
    for (int k = 0; k < 3; ++k) {
        QV_CERT_LET(x, wgsl_mul(lx, tangent[k]));
        QV_CERT_LET(y, wgsl_mul(ly, bitangent[k]));
        QV_CERT_LET(z, wgsl_mul(lz, normal[k]));
        QV_CERT_LET(xy, wgsl_add(x, y));
        QV_CERT_LET(w, wgsl_add(xy, z));
        world[k] = w;
    }
    return wgsl_normalize3(world);
}

}  // namespace

// True when the double is exactly the widened lane, bit for bit. The double 0.1 does not match
// 0.1f, zeros of different sign do not match, and NaN is refused even with equal bits.
bool audit_matches_provenance(double expected, float lane) noexcept {
    const double widened = static_cast<double>(lane);
    if (std::bit_cast<std::uint64_t>(widened) != std::bit_cast<std::uint64_t>(expected)) return false;
    return std::bit_cast<std::uint32_t>(round_to_f32(expected)) == std::bit_cast<std::uint32_t>(lane) &&
           !std::isnan(lane);
}

// Pairs events[i] with audits[i] by position, so both spans must be in the same order. The maxima
// gathered in the result are diagnostics; most have no threshold here.
CertResult<ValidatedEdgeSums> validate_gpu_audits(const AuditContext& c, std::span<const ProjectedEvent> events,
                                                  std::span<const GpuAuditRecord> audits,
                                                  const std::array<float, 3>& gpu_sums) {
    QV_CERT_CHECK(audit_check_context(c, events.size(), audits.size(), gpu_sums));
    ValidatedEdgeSums out{};
    out.events = events.size();
    out.gpu_sums = gpu_sums;
    std::array<Iv, 3> certified{};
    std::array<double, 3> absolute{};
    const Iv3 light = audit_point3(c.light_dir);
    // The light is the same for the whole batch, so both directions are computed once. Normalizing
    // an already normalized vector rounds again and can give other bits, so the two cases keep
    // separate intervals.
    QV_CERT_LET(omega_once, wgsl_normalize3(light));
    QV_CERT_LET(omega_twice, wgsl_normalize3(omega_once));
    QV_CERT_LET(share_model, wgsl_mul(audit_point(c.replicate_weight), audit_point(c.frame_sample_weight)));
    const double exposure = c.expected.camera.exposure;

    for (std::size_t i = 0; i < events.size(); ++i) {
        const ProjectedEvent& event = events[i];
        const GpuAuditRecord& a = audits[i];
        // Lanes, then the inputs the kernel says it used.
        if (!audit_f32_lanes_ok(a)) return refuse();
        const std::uint32_t ibl_w = std::bit_cast<std::uint32_t>(a.ibl_ray[3]);
        // The fourth component is the kernel's occlusion flag and must be exactly 0 or 1; it is
        // compared with the replayed visibility further down.
        if (ibl_w != 0u && ibl_w != kAuditOneBits) return refuse();
        QV_CERT_CHECK(audit_check_provenance(c, event, a));

        // Picks the light direction that was normalized twice when this lane is below 3, and the
        // one normalized once otherwise.
        const bool reused = a.reservoir_provenance[1] < 3.0f;
        const Iv3& omega = reused ? omega_twice : omega_once;
        for (int k = 0; k < 3; ++k)
            if (!audit_holds(omega[k], a.sun_provenance[k])) return refuse();

        const std::array<float, 3> receiver = event_receiver(event);
        // Must come before audit_camera_ray, which uses the record's dimensions as exact points
        // without testing them again.
        QV_CERT_LET(projection, audit_camera_mapping(a, receiver));
        QV_CERT_CHECK(audit_check_density(event, a, projection));

        QV_CERT_LET(ray_model, audit_camera_ray(a));
        for (int k = 0; k < 3; ++k)
            if (!audit_holds(ray_model[k], a.camera_ray[k])) return refuse(Uncertifiable::Camera);
        QV_CERT_LET(dx, outward_interval_difference(audit_point(a.camera_projection[0]),
                                                    event.density_record.offset_x));
        QV_CERT_LET(dy, outward_interval_difference(audit_point(a.camera_projection[1]),
                                                    event.density_record.offset_y));
        audit_raise(out.max_projection_discrepancy, std::fmax(dx, dy));
        if (std::bit_cast<std::uint32_t>(a.camera_ray[3]) != kAuditOneBits) return refuse(Uncertifiable::Camera);

        QV_CERT_CHECK(validate_camera_first_hit(c, event, a));
        out.camera_first_hits += 1;

        // The IBL ray's origin above the receiver.
        const std::array<float, 3> normal = event_normal(event);
        for (int k = 0; k < 3; ++k) {
            // Same choice as for the camera hit: receiver plus offset times normal may be rounded
            // twice or fused.
            auto separate = f32_separate_mad_cell(normal[k], kAuditNormalOffset, receiver[k]);
            if (!separate) return refuse();
            auto fused = f32_rounding_cell(std::fma(static_cast<double>(normal[k]),
                                                    static_cast<double>(kAuditNormalOffset),
                                                    static_cast<double>(receiver[k])));
            const double lane = a.ibl_origin[k];
            if (!audit_holds(*separate, lane) && !(fused.ok() && audit_holds(*fused, lane))) return refuse();
        }

        // The boundary's environment draws, replayed from the keyed stream.
        const std::uint32_t pixel = event.gpu_record[0], frame = event.gpu_record[1], sample = event.gpu_record[2];
        // The state depends on both seed words, the pixel, the frame and the sample. The mixing
        // has to reproduce the kernel's bit for bit, since one changed bit gives unrelated draws.
        std::uint32_t primal = foundation::util::hash32_7feb352d(c.seed_hi ^ c.seed_lo ^ foundation::util::hash32_7feb352d(pixel) ^
                                                     foundation::util::hash32_7feb352d(frame + 1u));
        // Xorshift never leaves zero, so a zero seed is replaced; the same is done after the
        // sample is mixed in.
        if (primal == 0u) primal = 0x6d2b79f5u;
        std::uint32_t state = foundation::util::hash32_7feb352d(primal ^ foundation::util::hash32_7feb352d(sample) ^ 0xa511e9b3u);
        if (state == 0u) state = 0x6d2b79f5u;
        // u1 has to be drawn before u2, because each call advances the shared state.
        QV_CERT_LET(u1, audit_lane_draw(audit_xorshift(state)));
        QV_CERT_LET(u2, audit_lane_draw(audit_xorshift(state)));
        if (!audit_holds(u1, a.reservoir_provenance[2]) || !audit_holds(u2, a.reservoir_provenance[3]))
            return refuse();

        QV_CERT_LET(ibl_model, audit_ibl_direction(event, u1, u2));
        for (int k = 0; k < 3; ++k) {
            if (!audit_holds(ibl_model[k], a.ibl_ray[k])) return refuse();
            QV_CERT_LET(w, audit_width(ibl_model[k]));
            audit_raise(out.max_ibl_direction_width, w);
        }
        const AuditRay ibl{{a.ibl_origin[0], a.ibl_origin[1], a.ibl_origin[2]}, {a.ibl_ray[0], a.ibl_ray[1], a.ibl_ray[2]}};
        // Traces the reported ray over the full range with no starting cell. A verdict other than
        // Blocked counts as visible, and the result must agree with the kernel's flag.
        QV_CERT_LET(visibility, classify_audit_ray(c, ibl, std::nullopt, c.t_min, c.t_max));
        const bool blocked = visibility == RayVerdict::Blocked;
        if (blocked != (ibl_w == kAuditOneBits)) return refuse();
        (blocked ? out.ibl_occluded : out.ibl_visible) += 1;

        // The returned sun and environment intervals, not the radiance lanes, feed the lit and
        // shadow values below.
        QV_CERT_LET(radiance, validate_source_radiances(c, event, a, omega, blocked));
        for (int k = 0; k < 3; ++k) {
            QV_CERT_LET(ws, audit_width(radiance.sun[k]));
            QV_CERT_LET(wi, audit_width(radiance.ibl[k]));
            audit_raise(out.max_radiance_width, std::fmax(ws, wi));
        }

        // Reserved lanes, the target and the sample share.
        const std::uint32_t ibl_radiance_w = std::bit_cast<std::uint32_t>(a.radiance_ibl[3]);
        // This flag is the inverse of ibl_ray[3]: 1 when the environment ray is clear, 0 when it
        // is blocked.
        if (ibl_radiance_w != (blocked ? 0u : kAuditOneBits)) return refuse();
        for (const AuditF32* l : {&a.ibl_origin, &a.radiance_sun, &a.target_raw, &a.mean_linear, &a.original_linear,
                                  &a.lit_linear, &a.shadow_linear, &a.loss_jump, &a.gradient})
            if (!audit_positive_zero((*l)[3])) return refuse();
        for (int k = 0; k < 3; ++k)
            if (!(a.target_raw[k] >= 0.0f && a.target_raw[k] <= 1.0f)) return refuse();
        const float share = a.radiance_base[3];
        if (!(share > 0.0f) || !audit_holds(share_model, share)) return refuse();

        // Linear values before and after the boundary moves.
        Iv3 lit{}, shadow{};
        for (int k = 0; k < 3; ++k) {
            // Removes this sample's share from the pixel mean, then adds it back with and without
            // the sun. With mean 0.5, original 0.8 and share 0.25, base is 0.3; for sun 0.6 and
            // environment 0.2, lit is 0.5 and shadow is 0.35.
            QV_CERT_LET(replayed_share, wgsl_mul(audit_point(a.original_linear[k]), audit_point(share)));
            QV_CERT_LET(base, wgsl_sub(audit_point(a.mean_linear[k]), replayed_share));
            if (!audit_holds(base, a.radiance_base[k])) return refuse();
            QV_CERT_LET(both, wgsl_add(radiance.sun[k], radiance.ibl[k]));
            QV_CERT_LET(both_share, wgsl_mul(both, audit_point(share)));
            QV_CERT_LET(l, wgsl_add(base, both_share));
            QV_CERT_LET(ibl_share, wgsl_mul(radiance.ibl[k], audit_point(share)));
            QV_CERT_LET(s, wgsl_add(base, ibl_share));
            if (!audit_holds(l, a.lit_linear[k]) || !audit_holds(s, a.shadow_linear[k])) return refuse();
            // The intervals may reach below zero through rounding slack, but the values the kernel
            // really used may not.
            if (a.lit_linear[k] < 0.0f || a.shadow_linear[k] < 0.0f) return refuse();
            for (Iv v : {base, l, s}) {
                QV_CERT_LET(w, audit_width(v));
                audit_raise(out.max_linear_width, w);
            }
            lit[k] = l;
            shadow[k] = s;
        }

        // Losses and their jump.
        const std::array<float, 3> target{a.target_raw[0], a.target_raw[1], a.target_raw[2]};
        // The interval model uses the f32 exposure, as the shader does, while the double reference
        // below keeps the original value.
        const float exposure_f = round_to_f32(exposure);
        QV_CERT_LET(lit_loss, wgsl_loss_interval(lit, target, exposure_f, c.structure_weight));
        QV_CERT_LET(shadow_loss, wgsl_loss_interval(shadow, target, exposure_f, c.structure_weight));
        if (!audit_holds(lit_loss, a.loss_jump[0]) || !audit_holds(shadow_loss, a.loss_jump[1])) return refuse();
        // Called for its refusal alone: an interval without a finite width is no evidence. The
        // width itself is not recorded.
        QV_CERT_CHECK(audit_width(lit_loss));
        QV_CERT_CHECK(audit_width(shadow_loss));
        const std::array<float, 3> lit_lanes{a.lit_linear[0], a.lit_linear[1], a.lit_linear[2]};
        const std::array<float, 3> shadow_lanes{a.shadow_linear[0], a.shadow_linear[1], a.shadow_linear[2]};
        // A double-precision reference taken from the reported lanes. Its distance from the GPU
        // loss is recorded and not tested against a limit.
        QV_CERT_LET(ref_lit, pixel_loss_f64(lit_lanes, target, exposure, c.structure_weight));
        QV_CERT_LET(ref_shadow, pixel_loss_f64(shadow_lanes, target, exposure, c.structure_weight));
        audit_raise(out.max_lit_loss_difference, next_up(std::fabs(ref_lit - a.loss_jump[0])));
        audit_raise(out.max_shadow_loss_difference, next_up(std::fabs(ref_shadow - a.loss_jump[1])));
        // The jump is (lit - shadow) * pixel_weight / jump_divisor. Losses of 0.30 and 0.18 with
        // weight 0.5 and divisor 4 give 0.015. A positive jump means that the lit side has the
        // larger loss.
        QV_CERT_LET(loss_step, wgsl_sub(lit_loss, shadow_loss));
        QV_CERT_LET(weighted_step, wgsl_mul(loss_step, audit_point(c.pixel_weight)));
        QV_CERT_LET(jump, wgsl_div(weighted_step, audit_point(c.jump_divisor)));
        const float jump_lane = a.loss_jump[2];
        if (!audit_holds(jump, jump_lane)) return refuse();
        const double ref_jump = (ref_lit - ref_shadow) * static_cast<double>(c.pixel_weight) /
                                static_cast<double>(c.jump_divisor);
        const double jump_difference = std::fabs(ref_jump - jump_lane);
        if (!std::isfinite(jump_difference)) return refuse();
        audit_raise(out.max_jump_difference, next_up(jump_difference));

        // The event's gradient and its certified contribution.
        const std::array<float, 3> weight = event_gradient_weight(event);
        for (int k = 0; k < 3; ++k) {
            // Starts from the jump lane and not its interval, because the kernel multiplies the
            // value it had already rounded.
            QV_CERT_LET(lane_model, wgsl_mul(audit_point(jump_lane), audit_point(weight[k])));
            const float g = a.gradient[k];
            if (!audit_holds(lane_model, g)) return refuse();
            const double gradient_difference =
                std::fabs(static_cast<double>(g) - static_cast<double>(jump_lane) * static_cast<double>(weight[k]));
            if (!std::isfinite(gradient_difference)) return refuse();
            audit_raise(out.max_gradient_difference, next_up(gradient_difference));
            const double radius = event.radii[6 + k];
            QV_CERT_LET(weight_iv, stepped(static_cast<double>(weight[k]) - radius,
                                           static_cast<double>(weight[k]) + radius));
            // Multiplies the jump interval by the weight interval, so certified[k] carries the
            // uncertainty of both. audit_sums adds the reported lanes in double, and
            // host_replay_sums adds them in f32 in event order.
            QV_CERT_LET(contribution, Iv::mul(audit_hull(jump, audit_point(jump_lane)), weight_iv));
            QV_CERT_LET(sum, Iv::add(certified[k], contribution));
            certified[k] = sum;
            audit_raise(out.max_weight_radius, radius);
            out.audit_sums[k] += g;
            // Magnitudes are summed separately because signed terms can cancel: +1 and -1 sum to 0
            // but still went through partial sums of size 1.
            absolute[k] += std::fabs(static_cast<double>(g));
            const float replay = out.host_replay_sums[k] + g;
            if (!f32_zero_or_normal(replay)) return refuse();
            out.host_replay_sums[k] = replay;
        }
    }

    for (int k = 0; k < 3; ++k) {
        // Allows for the order in which the GPU added its terms: one f32 step of the summed
        // magnitudes per event. Four events with magnitudes summing to 1.5 get about 4 * 2^-23, or
        // 4.8e-7. If all gradients are zero, or there are no events, the tolerance stays zero.
        double tolerance = 0.0;
        if (absolute[k] != 0.0) {
            const float image = round_to_f32(absolute[k]);
            if (!f32_zero_or_normal(image)) return refuse();
            QV_CERT_LET(ulp, f32_ulp(image));
            tolerance = next_up(ulp * static_cast<double>(out.events));
            if (!std::isfinite(tolerance)) return refuse();
        }
        const double g = gpu_sums[k];
        // The GPU total has to pass two tests: it must be near the sum of the reported lanes, and
        // it must lie in the certified interval widened by the same tolerance. The first ties it
        // to these records, the second to the interval model.
        if (!(g >= next_down(out.audit_sums[k] - tolerance) && g <= next_up(out.audit_sums[k] + tolerance)))
            return refuse();
        QV_CERT_LET(result, widen(certified[k], tolerance));
        if (!audit_holds(result, g)) return refuse();
        out.sums[k] = result;
        out.tolerance[k] = tolerance;
        // Records how far the f32 replay in event order is from the GPU total. It does not affect
        // acceptance, since the GPU may add in another order.
        out.replay_discrepancy[k] = next_up(std::fabs(g - static_cast<double>(out.host_replay_sums[k])));
    }
    return out;
}

}  // namespace qv::trace::geometry_cert
