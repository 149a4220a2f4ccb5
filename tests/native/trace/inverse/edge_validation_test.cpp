// The validation of what the certified edge kernel wrote on lavapipe: one
// chunk of real audits over the plateau's shadow boundary is accepted as
// read back, and every single lane, context value or sum changed from it is
// refused with the kind that names what disagrees.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inverse_gpu.hpp"
#include "trace/geometry_cert/audit_ray.hpp"
#include "trace/geometry_cert/audit_validation.hpp"
#include "trace/inverse/edge_validate.hpp"
#include "trace/inverse/eval.hpp"

namespace qv::trace::inverse {
namespace {

namespace gc = geometry_cert;

// One chunk as the evaluation read it back, with the context it built.
struct CapturedChunk {
    // Owns the heights and the environment map that the context views once capture has finished,
    // so it has to live as long as the context is used.
    InverseSolveDesc desc;
    std::vector<float> albedo;
    // Holds views, not data: after capture its heights, albedo and environment point into desc and
    // albedo of this same object. A copy of a CapturedChunk would therefore still view the
    // original's lists.
    gc::AuditContext context;
    std::vector<gc::ProjectedEvent> events;
    std::vector<gc::GpuAuditRecord> audits;
    std::array<float, 3> sums{};
};

// The plateau of height 2 over columns 0..2 of an 8 x 2 field seen by one
// pixel straight down from (2.398, 10, 0) under a western sun 26.6 degrees
// up: its shadow boundary near x = 2.5 lies in the pixel's footprint.
InverseSolveDesc captured_plateau() {
    // Column 2 lies at x = -1.5 and has height 2. The sun falls 1 unit for each 2 along x, so the
    // shadow is 2 / 0.5 = 4 long and ends near -1.5 + 4 = 2.5, about 0.1 from the camera's x.
    InverseSolveDesc d = testing::overhead_plateau(2, 0.0f);
    d.frames = 1;
    // The observer in capture_first_chunk is handed chunks of the edge term's work, so a capture
    // depends on this flag.
    d.edge_term = true;
    return d;
}

// The plateau under an 8 x 4 environment map of distinct texels.
InverseSolveDesc captured_plateau_with_map() {
    InverseSolveDesc d = captured_plateau();
    InverseEnvMap map;
    map.env_w = 8;
    map.env_h = 4;
    // The values run from 0.2 to 0.68 and repeat after 17 texels. A row has 8, so two texels of
    // the same row differ in colour: texel 0 is (0.2, 0.23, 0.26) and texel 1 is (0.29, 0.32,
    // 0.35). The foreign-texel test relies on this when it moves a lookup by one column.
    for (int i = 0; i < 8 * 4 * 3; ++i) map.data.push_back(0.2f + 0.03f * static_cast<float>(i % 17));
    d.env_map = map;
    d.env_intensity = 0.5f;
    return d;
}

// The plateau seen obliquely from above its own edge, 4 units west and 4
// across: no vector of the camera basis is axis-aligned. The view rays to
// the boundary (4.1 along x, falling 10) are steeper than the plateau's edge
// (2 per unit), while the ray to the far side of the boundary's cell is not.
InverseSolveDesc captured_oblique_plateau() {
    InverseSolveDesc d = captured_plateau();
    d.camera.origin = {-1.602f, 10.0f, -4.0f};
    // A view tilted off the vertical is not parallel to +y, so +y can serve as the up vector here.
    // For a view straight down it could not span a camera basis.
    d.camera.up = {0.0f, 1.0f, 0.0f};
    return d;
}

// The plateau seen 10 units east of the boundary and 1 across, 45 degrees
// off vertical: the kernel's hit, solved from f32 samples of the gap, lies
// more than one f32 step from the exact crossing for seed 102's event.
InverseSolveDesc captured_east_plateau() {
    InverseSolveDesc d = captured_plateau();
    d.camera.origin = {12.398f, 10.0f, 1.0f};
    d.camera.up = {0.0f, 1.0f, 0.0f};
    return d;
}

// The first chunk with events of the first solve seed from `first_seed` on
// that certifies one.
const CapturedChunk* capture_first_chunk(InverseSolveDesc& d, std::optional<CapturedChunk>& chunk,
                                         std::uint32_t first_seed = 100) {
    // One rig serves all the seeds tried below, because the loop changes nothing in the descriptor
    // but the seed. A failed rig gives null, which the tests report through their ASSERT_NE.
    std::optional<testing::InverseRig> rig = testing::make_rig(d);
    if (!rig) return nullptr;
    std::optional<CapturedChunk> got;
    // Runs inside eval_seed_set and keeps the first chunk that has events; later calls return at
    // once. It copies what the spans show, so the capture does not depend on the evaluation's
    // buffers afterwards.
    const EdgeChunkObserver observer = [&](const gc::AuditContext& context, std::span<const gc::ProjectedEvent> events,
                                           std::span<const std::uint8_t> audits, std::span<const std::uint8_t> sums) {
        if (got || events.empty()) return;
        CapturedChunk c;
        c.context = context;
        c.events.assign(events.begin(), events.end());
        // The division drops an incomplete trailing record, and the copy below takes its length
        // from the resized vector, so it stays inside both buffers.
        c.audits.resize(audits.size() / sizeof(gc::GpuAuditRecord));
        std::memcpy(c.audits.data(), audits.data(), c.audits.size() * sizeof(gc::GpuAuditRecord));
        // Reads 12 bytes, so the observer has to be given at least three f32 sums.
        std::memcpy(c.sums.data(), sums.data(), sizeof(c.sums));
        got = std::move(c);
    };
    // Tries at most 40 seeds, 100 to 139 by default. The increment runs before `got` is tested
    // again, so d.seed ends one past the seed that was captured: a chunk from seed 100 leaves 101
    // in d and in the stored desc. Take the seed of the chunk from its context, not from desc.
    for (d.seed = first_seed; d.seed < first_seed + 40 && !got; ++d.seed) {
        // The result of the evaluation is discarded: a seed that fails before it reaches the
        // observer leaves `got` empty, and the loop goes on to the next one.
        EvalGpu gpu{testing::inverse_device(), testing::inverse_queue(), d, *testing::shared_pipelines(), rig->scene,
                    rig->buffers, &observer};
        (void)eval_seed_set(gpu, {d.sun_dir, d.sun_intensity, d.turbidity}, d.albedo, EvalMode::Gradient,
                            replicate_seeds(d.seed));
    }
    if (!got) return nullptr;
    chunk = std::move(got);
    // The descriptor and albedo are stored at their final place first and the context's views are
    // set after that. Taking the views earlier would leave them on buffers that these assignments
    // replace.
    chunk->desc = d;
    // The context borrows the descriptor's heights and the albedo list.
    chunk->albedo = d.albedo;
    chunk->context.heights = chunk->desc.heights;
    chunk->context.albedo = chunk->albedo;
    // Without a map the environment view stays as the evaluation built it.
    if (chunk->desc.env_map) chunk->context.environment = chunk->desc.env_map->data;
    return &*chunk;
}

// The function-local statics are initialised once, in the order written, so the GPU work runs on
// the first call and the tests share its result. The chunk is const for that reason: a test that
// changes something works on its own copy. A failed capture is remembered too, as null.
const CapturedChunk* captured_chunk() {
    static InverseSolveDesc d = captured_plateau();
    static std::optional<CapturedChunk> chunk;
    static const CapturedChunk* captured = capture_first_chunk(d, chunk);
    return captured;
}

// A separate capture with its own statics, so the chunk with the map and the one without can be
// used side by side.
const CapturedChunk* captured_chunk_with_map() {
    static InverseSolveDesc d = captured_plateau_with_map();
    static std::optional<CapturedChunk> chunk;
    static const CapturedChunk* captured = capture_first_chunk(d, chunk);
    return captured;
}

const CapturedChunk* captured_oblique_chunk() {
    static InverseSolveDesc d = captured_oblique_plateau();
    static std::optional<CapturedChunk> chunk;
    static const CapturedChunk* captured = capture_first_chunk(d, chunk);
    return captured;
}

// Starts the search at seed 102, the one whose first event has the inexact hit that the east test
// needs.
const CapturedChunk* captured_east_chunk() {
    static InverseSolveDesc d = captured_east_plateau();
    static std::optional<CapturedChunk> chunk;
    static const CapturedChunk* captured = capture_first_chunk(d, chunk, 102);
    return captured;
}

// Takes the context, events, audits and sums one by one, so that a test can pass an altered copy
// of one and leave the others as captured.
gc::CertResult<gc::ValidatedEdgeSums> validate_captured(const CapturedChunk& c, const gc::AuditContext& context,
                                                        const std::vector<gc::ProjectedEvent>& events,
                                                        const std::vector<gc::GpuAuditRecord>& audits,
                                                        const std::array<float, 3>& sums) {
    return gc::validate_gpu_audits(context, events, audits, sums);
}

}  // namespace

// The baseline for the refusals below: they mean something only if the same data passes unchanged.
// The counts show that the camera ray of each event was proven a first hit and that each IBL ray
// was decided one way or the other.
TEST(EdgeAuditValidation, TheKernelsAuditsOfOneChunkAreAcceptedAsReadBack) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr) << "no drawn slice certified an event";
    auto r = validate_captured(*c, c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    const gc::ValidatedEdgeSums& v = r.value();
    EXPECT_EQ(v.events, c->events.size());
    EXPECT_EQ(v.camera_first_hits, c->events.size());
    EXPECT_EQ(v.ibl_visible + v.ibl_occluded, c->events.size());
    for (int k = 0; k < 3; ++k) {
        // The certified interval must enclose the f32 sum the GPU wrote, while gpu_sums below must
        // return that sum unchanged.
        EXPECT_LE(v.sums[k].lo, c->sums[k]) << k;
        EXPECT_GE(v.sums[k].hi, c->sums[k]) << k;
        EXPECT_EQ(v.gpu_sums[k], c->sums[k]) << k;
    }
    // The boundary moves with the sun's x and y: those sums are not zero.
    EXPECT_NE(c->sums[0], 0.0f);
    EXPECT_NE(c->sums[1], 0.0f);
    EXPECT_LT(v.max_jump_difference, 1e-3);
}

TEST(EdgeAuditValidation, UnderAnEnvironmentMapTheAuditsTexelLookupIsAcceptedAndAForeignTexelRefused) {
    const CapturedChunk* c = captured_chunk_with_map();
    ASSERT_NE(c, nullptr) << "no drawn slice certified an event";
    // With an empty environment the lookup lanes checked below would say nothing about the map.
    ASSERT_FALSE(c->context.environment.empty());
    auto r = validate_captured(*c, c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    // Lanes 2 and 3 carry the size of the map, 8 by 4, next to the texel the kernel chose.
    EXPECT_EQ(c->audits[0].environment_lookup[2], 8u);
    EXPECT_EQ(c->audits[0].environment_lookup[3], 4u);
    std::vector<gc::GpuAuditRecord> audits = c->audits;
    // Wraps at the map's width, so 7 becomes 0 and the lookup stays inside the map. The refusal is
    // then due to the wrong texel and not to an index out of range.
    audits[0].environment_lookup[0] = (audits[0].environment_lookup[0] + 1) % 8;
    auto foreign = validate_captured(*c, c->context, c->events, audits, c->sums);
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error(), gc::Uncertifiable::UnresolvedRoot);
    // The map's texels as the host holds them decide the radiance.
    std::vector<float> brighter(c->context.environment.begin(), c->context.environment.end());
    for (float& v : brighter) v *= 2.0f;
    gc::AuditContext context = c->context;
    // The context borrows this list, so `brighter` has to outlive the call. The audits still hold
    // radiance from the old texels, and doubling the host's values makes the two disagree.
    context.environment = brighter;
    auto other_map = validate_captured(*c, context, c->events, c->audits, c->sums);
    ASSERT_FALSE(other_map.ok());
    EXPECT_EQ(other_map.error(), gc::Uncertifiable::UnresolvedRoot);
}

// Each case changes the first audit of a fresh copy and leaves the sums as they were. The expected
// kind also pins which check answers first: a change that upsets several checks must still be
// reported under the kind in the table.
TEST(EdgeAuditValidation, EveryLaneThatDisagreesWithTheHostModelIsRefusedWithItsKind) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    using K = gc::Uncertifiable;
    struct Case {
        const char* name;
        std::function<void(gc::GpuAuditRecord&)> change;
        K kind;
    };
    // The largest f32 below one half, 0.5 - 2^-25. An offset this close to the pixel's border is
    // expected to be refused as Density although it is still less than 0.5.
    const float near_half = std::nextafter(0.5f, 0.0f);
    // The first event's boundary IBL ray leaves the flat ground unblocked.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(c->audits[0].ibl_ray[3]), 0u);
    // Some values are picked for their bit patterns. 1e-40 lies below the smallest normal f32,
    // about 1.18e-38, and so is subnormal. -0.0 compares equal to 0.0, so its refusal shows that
    // the reserved lane is held to the exact bits of +0. The ibl w of 1.0 is a legal value in
    // itself, and is refused because the ray of this event, asserted above to carry 0, is not
    // blocked.
    const Case cases[] = {
        {"sun provenance w 0.5", [](auto& a) { a.sun_provenance[3] = 0.5f; }, K::InvalidInput},
        {"channel 3 with the reused flag",
         [](auto& a) {
             // Both lanes change together because the case is about their combination; the case
             // before it covers a w that is neither 0 nor 1.
             a.reservoir_provenance[1] = 3.0f;
             a.sun_provenance[3] = 1.0f;
         },
         K::InvalidInput},
        {"a subnormal lane", [](auto& a) { a.mean_linear[0] = 1e-40f; }, K::UnresolvedRoot},
        {"an infinite lane", [](auto& a) { a.lit_linear[2] = INFINITY; }, K::UnresolvedRoot},
        {"ibl w neither 0 nor 1", [](auto& a) { a.ibl_ray[3] = 0.5f; }, K::UnresolvedRoot},
        {"ibl w 1.0 for a ray the host proves visible", [](auto& a) { a.ibl_ray[3] = 1.0f; }, K::UnresolvedRoot},
        {"sun direction off", [](auto& a) { a.sun_provenance[0] = std::nextafter(a.sun_provenance[0], 0.0f) * 0.999f; },
         K::InvalidInput},
        {"offset next to 0.5", [=](auto& a) { a.camera_projection[0] = near_half; }, K::Density},
        {"camera ray w 0", [](auto& a) { a.camera_ray[3] = 0.0f; }, K::Camera},
        {"camera ray tilted", [](auto& a) { a.camera_ray[0] += 1e-3f; }, K::Camera},
        {"hit distance halved", [](auto& a) { a.camera_hit[3] *= 0.5f; }, K::Camera},
        {"ibl origin moved", [](auto& a) { a.ibl_origin[1] += 1e-2f; }, K::UnresolvedRoot},
        {"ibl direction turned", [](auto& a) { a.ibl_ray[0] = std::fabs(a.ibl_ray[0]) + 0.01f; }, K::UnresolvedRoot},
        {"sampled spectrum off", [](auto& a) { a.sampled_spectrum[1] *= 1.01f; }, K::UnresolvedRoot},
        {"sun radiance off", [](auto& a) { a.radiance_sun[0] *= 1.01f; }, K::UnresolvedRoot},
        {"reserved lane -0.0", [](auto& a) { a.gradient[3] = -0.0f; }, K::UnresolvedRoot},
        {"target past 1", [](auto& a) { a.target_raw[0] = 1.5f; }, K::UnresolvedRoot},
        {"base radiance off", [](auto& a) { a.radiance_base[2] += 1e-2f; }, K::UnresolvedRoot},
        {"lit loss off", [](auto& a) { a.loss_jump[0] *= 1.01f; }, K::UnresolvedRoot},
        {"jump off", [](auto& a) { a.loss_jump[2] *= 1.01f; }, K::UnresolvedRoot},
        {"gradient off", [](auto& a) { a.gradient[0] *= 1.01f; }, K::UnresolvedRoot},
    };
    for (const Case& t : cases) {
        // A new copy for each case keeps an earlier change from causing a later refusal.
        std::vector<gc::GpuAuditRecord> audits = c->audits;
        t.change(audits[0]);
        auto r = validate_captured(*c, c->context, c->events, audits, c->sums);
        ASSERT_FALSE(r.ok()) << t.name;
        EXPECT_EQ(r.error(), t.kind) << t.name << ": " << gc::uncertifiable_name(r.error());
    }
}

TEST(EdgeAuditValidation, AnObliqueViewsAuditsAreAcceptedAndEveryMovedCameraLaneIsRefused) {
    const CapturedChunk* c = captured_oblique_chunk();
    ASSERT_NE(c, nullptr) << "no drawn slice certified an event";
    const gc::GpuAuditRecord& first = c->audits[0];
    // Guards the premise of the test. A view along (4, -10, 4) has the unit vector (0.35, -0.87,
    // 0.35), so no component is near zero and an error in one lane cannot vanish in a product with
    // 0.
    for (int k : {0, 1, 2}) EXPECT_GT(std::fabs(first.camera_forward[k]), 0.2f) << k;
    for (int k : {0, 2}) EXPECT_GT(std::fabs(first.camera_ray[k]), 0.2f) << k;
    auto r = validate_captured(*c, c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    EXPECT_EQ(r.value().camera_first_hits, c->events.size());
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(r.value().sums[k].lo, c->sums[k]) << k;
        EXPECT_GE(r.value().sums[k].hi, c->sums[k]) << k;
    }
    using K = gc::Uncertifiable;
    struct Case {
        const char* name;
        std::function<void(gc::GpuAuditRecord&)> change;
        K kind;
    };
    // Moves a value up by a number of adjacent f32 values. For a component near 0.35 one step is
    // 2^-25, so 64 steps are about 2e-6, far finer than the 1e-3 tilt in the overhead test.
    const auto step = [](float v, int steps) {
        for (int i = 0; i < steps; ++i) v = std::nextafter(v, INFINITY);
        return v;
    };
    // The ray and hit lanes are moved by 64 steps and give Camera. The forward axis is part of the
    // expected provenance, so a single step is enough there, and the kind is InvalidInput.
    const Case cases[] = {
        {"camera ray w 0", [](auto& a) { a.camera_ray[3] = 0.0f; }, K::Camera},
        {"camera ray x 64 ulps off", [&](auto& a) { a.camera_ray[0] = step(a.camera_ray[0], 64); }, K::Camera},
        {"camera ray z 64 ulps off", [&](auto& a) { a.camera_ray[2] = step(a.camera_ray[2], 64); }, K::Camera},
        {"hit distance halved", [](auto& a) { a.camera_hit[3] *= 0.5f; }, K::Camera},
        {"hit point off the ray", [&](auto& a) { a.camera_hit[2] = step(a.camera_hit[2], 64); }, K::Camera},
        {"another forward axis", [&](auto& a) { a.camera_forward[0] = step(a.camera_forward[0], 1); }, K::InvalidInput},
    };
    for (const Case& t : cases) {
        std::vector<gc::GpuAuditRecord> audits = c->audits;
        t.change(audits[0]);
        auto bad = validate_captured(*c, c->context, c->events, audits, c->sums);
        ASSERT_FALSE(bad.ok()) << t.name;
        EXPECT_EQ(bad.error(), t.kind) << t.name << ": " << gc::uncertifiable_name(bad.error());
    }
}

// Covers a hit that is right but not tight: the validator has to look further than one step around
// the kernel's t, yet still has to give up on a t that is far away.
TEST(EdgeAuditValidation, AKernelHitSeveralStepsFromTheExactCrossingIsAcceptedAndAFarOneRefused) {
    const CapturedChunk* c = captured_east_chunk();
    ASSERT_NE(c, nullptr) << "no drawn slice certified an event";
    const gc::GpuAuditRecord& a = c->audits[0];
    const gc::ProjectedEvent& e = c->events[0];
    // The exact ray does not cross the ground within one step of the
    // kernel's t: a bracket of one step around t cannot prove the hit.
    const gc::AuditRay ray{{a.camera_origin[0], a.camera_origin[1], a.camera_origin[2]},
                           {a.camera_ray[0], a.camera_ray[1], a.camera_ray[2]}};
    const float t = a.camera_hit[3];
    // The gap is positive while the ray is above the ground and negative below it. A crossing
    // between two values of t is proven when the interval at the first lies wholly above zero and
    // the one at the second wholly below.
    auto below = gc::audit_cell_gap(c->context, ray, e.col, e.row, gc::Iv::point(std::nextafter(t, 0.0f)));
    auto above = gc::audit_cell_gap(c->context, ray, e.col, e.row, gc::Iv::point(std::nextafter(t, INFINITY)));
    ASSERT_TRUE(below.ok() && above.ok());
    // Asserts that the narrow bracket fails. If a change of scene or seed made it succeed, the
    // acceptance below would no longer exercise the wider search.
    EXPECT_FALSE(below->lo > 0.0 && above->hi < 0.0) << below->lo << " " << above->hi;
    auto r = validate_captured(*c, c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    EXPECT_EQ(r.value().camera_first_hits, c->events.size());
    // The same hit a thousand steps on, its point moved along the ray as the
    // kernel would have computed it, is beyond any bracket of the search.
    std::vector<gc::GpuAuditRecord> audits = c->audits;
    // The hit is about 14 units away, where neighbouring f32 values are 2^-20 apart, so a thousand
    // steps move it by roughly 0.001.
    float far = t;
    for (int i = 0; i < 1000; ++i) far = std::nextafter(far, INFINITY);
    audits[0].camera_hit[3] = far;
    // The point is recomputed from the moved distance so that the two still agree. With the old
    // point left in place the audit could be refused as Camera for a hit off its ray, instead of
    // as FirstHit.
    for (int k = 0; k < 3; ++k) audits[0].camera_hit[k] = std::fma(far, a.camera_ray[k], a.camera_origin[k]);
    auto moved = validate_captured(*c, c->context, c->events, audits, c->sums);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error(), gc::Uncertifiable::FirstHit) << gc::uncertifiable_name(moved.error());
}

// Here the audits stay as captured and the context or the events change around them, the reverse
// of the lane tests.
TEST(EdgeAuditValidation, AContextOrEventThatDisagreesWithTheExpectedProvenanceIsInvalidInput) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* name;
        std::function<void(gc::AuditContext&, std::vector<gc::ProjectedEvent>&, std::array<float, 3>&)> change;
    };
    // Shortening the heights narrows the view to 3 of its 16 values and touches no data. Removing
    // the last event needs a chunk that has one, which the capture guarantees by skipping empty
    // chunks.
    const Case cases[] = {
        {"another seed", [](auto& ctx, auto&, auto&) { ctx.seed_lo ^= 1u; }},
        {"no albedo map flag", [](auto& ctx, auto&, auto&) { ctx.terrain_flags &= ~2u; }},
        {"another light colour", [](auto& ctx, auto&, auto&) { ctx.light_color[0] *= 2.0f; }},
        {"a short height list", [](auto& ctx, auto&, auto&) { ctx.heights = ctx.heights.first(3); }},
        {"zero spacing", [](auto& ctx, auto&, auto&) { ctx.spacing_x = 0.0f; }},
        {"an event of another frame", [](auto&, auto& events, auto&) { events[0].gpu_record[1] += 1; }},
        {"an event of another sun", [](auto&, auto& events, auto&) { events[0].omega[0] += 1e-3; }},
        {"an audit more than events", [](auto&, auto& events, auto&) { events.pop_back(); }},
    };
    for (const Case& t : cases) {
        // Copying the context copies its views and not the lists behind them, so a case may
        // replace a view or a scalar but must not write through a view into the shared chunk.
        gc::AuditContext context = c->context;
        std::vector<gc::ProjectedEvent> events = c->events;
        std::array<float, 3> sums = c->sums;
        t.change(context, events, sums);
        auto r = validate_captured(*c, context, events, c->audits, sums);
        ASSERT_FALSE(r.ok()) << t.name;
        EXPECT_EQ(r.error(), gc::Uncertifiable::InvalidInput) << t.name << ": " << gc::uncertifiable_name(r.error());
    }
}

TEST(EdgeAuditValidation, GpuSumsFartherFromTheAuditSumThanTheEventCountInUlpsAreRefused) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    // The unchanged chunk is validated first because its result supplies the host's audit sum and
    // the tolerance that the altered sum has to exceed.
    auto ok = validate_captured(*c, c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(ok.ok());
    const double tolerance = ok.value().tolerance[0];
    ASSERT_GT(tolerance, 0.0);
    std::array<float, 3> off = c->sums;
    // Step the x sum outward until it leaves the tolerance, then one more.
    float v = off[0];
    while (std::fabs(static_cast<double>(v) - ok.value().audit_sums[0]) <= tolerance) v = std::nextafter(v, 2.0f * v);
    // v is now the first f32 outside the tolerance. Stepping toward 2v leads away from zero for
    // either sign, but it would stand still at v = 0, so the loop needs a nonzero x sum; the first
    // test asserts that this chunk has one.
    off[0] = v;
    auto r = validate_captured(*c, c->context, c->events, c->audits, off);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), gc::Uncertifiable::UnresolvedRoot);
}

// With no events the host's sum is exactly zero, so there is no rounding to allow for and the
// GPU's sums have to be zero as well.
TEST(EdgeAuditValidation, NoEventsSucceedOnlyWithZeroSumsAndGiveTheSmallestIntervalAroundZero) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    const std::vector<gc::ProjectedEvent> no_events;
    const std::vector<gc::GpuAuditRecord> no_audits;
    auto r = validate_captured(*c, c->context, no_events, no_audits, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(r.ok()) << gc::uncertifiable_name(r.error());
    for (int k = 0; k < 3; ++k) {
        // 2^-1074 is the smallest positive double: the interval is widened by one step on each
        // side even around an exact zero.
        EXPECT_EQ(r.value().sums[k].lo, -0x1p-1074);
        EXPECT_EQ(r.value().sums[k].hi, 0x1p-1074);
    }
    EXPECT_EQ(r.value().events, 0u);
    // Each set puts its nonzero value in a different component: a tiny normal number in x, a large
    // negative one in z and a subnormal one in y.
    for (std::array<float, 3> sums : {std::array<float, 3>{1e-30f, 0, 0}, std::array<float, 3>{0, 0, -2.0f},
                                      std::array<float, 3>{0, 1e-40f, 0}}) {
        auto bad = validate_captured(*c, c->context, no_events, no_audits, sums);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error(), gc::Uncertifiable::UnresolvedRoot);
    }
}

}  // namespace qv::trace::inverse

namespace qv::trace::inverse {
namespace {

// Gives the records the flat byte form in which accumulate_edge_chunk takes a readback. The check
// for an empty list avoids calling memcpy with pointers that may be null.
std::vector<std::uint8_t> captured_bytes(const std::vector<geometry_cert::GpuAuditRecord>& audits) {
    std::vector<std::uint8_t> out(audits.size() * sizeof(geometry_cert::GpuAuditRecord));
    if (!out.empty()) std::memcpy(out.data(), audits.data(), out.size());
    return out;
}

// Three f32 sums of 4 bytes each make the 12 bytes.
std::vector<std::uint8_t> captured_sum_bytes(const std::array<float, 3>& sums) {
    std::vector<std::uint8_t> out(12);
    std::memcpy(out.data(), sums.data(), 12);
    return out;
}

}  // namespace

// Unlike the tests above, this goes through accumulate_edge_chunk, which decodes bytes, validates
// the chunk and then adds it to a running aggregate.
TEST(EdgeChunkAccumulation, OneValidatedChunkGivesItsSumsAndTwoChunksAddInF32) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    const auto audits = captured_bytes(c->audits);
    const auto sums = captured_sum_bytes(c->sums);
    geometry_cert::EdgeAggregate aggregate;
    auto first = accumulate_edge_chunk(aggregate, c->context, c->events, audits, sums);
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    EXPECT_EQ(aggregate.chunks, 1u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(aggregate.host_totals[k], c->sums[k]) << k;
        // Adding the first chunk to a total of zero is exact in f32, so the bound is just 2^-1073,
        // twice the smallest positive double, and does not grow with the size of the sum.
        EXPECT_EQ(aggregate.error_bounds[k], 0x1p-1073) << k;
        EXPECT_LE(aggregate.sums[k].lo, c->sums[k]) << k;
        EXPECT_GE(aggregate.sums[k].hi, c->sums[k]) << k;
    }
    // The same chunk is added again. Doubling an f32 is exact, so the totals can be compared for
    // equality.
    ASSERT_TRUE(accumulate_edge_chunk(aggregate, c->context, c->events, audits, sums).ok());
    EXPECT_EQ(aggregate.chunks, 2u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(aggregate.host_totals[k], c->sums[k] + c->sums[k]) << k;
    // The combination divides the smooth sums plus the edge total by R.
    auto sun = combine_edge_sun_gradient({0.0f, 0.0f, 0.0f}, aggregate, 16);
    ASSERT_TRUE(sun.ok());
    // 1/16 is a power of two and therefore exact in f32, which allows an equality test here too.
    EXPECT_EQ((*sun)[0], aggregate.host_totals[0] * (1.0f / 16.0f));
}

// The start of each message tells which stage refused: the size of the sum readback, the decoding
// of the audits, or their validation. The aggregate must stay at zero chunks whichever it was, so
// a refused chunk cannot leave a partial sum behind.
TEST(EdgeChunkAccumulation, EveryRefusalEndsWithItsMessageAndKindAndAddsNothing) {
    const CapturedChunk* c = captured_chunk();
    ASSERT_NE(c, nullptr);
    const auto audits = captured_bytes(c->audits);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> audits, sums;
        std::string message;
    };
    std::array<float, 3> subnormal = c->sums;
    subnormal[1] = 1e-40f;
    // One byte short, the buffer no longer holds whole records, so decoding fails before a single
    // lane is compared.
    std::vector<std::uint8_t> short_audits(audits.begin(), audits.end() - 1);
    const Case cases[] = {
        {"a subnormal sum", audits, captured_sum_bytes(subnormal), "inverse edge GPU audit rejected: UnresolvedRoot"},
        {"a torn audit", short_audits, captured_sum_bytes(c->sums),
         "inverse edge GPU audit decode rejected: InvalidInput"},
        {"eight sum bytes", audits, std::vector<std::uint8_t>(8, 0),
         "inverse edge sum readback of 8 bytes holds fewer than three f32 sums"},
    };
    for (const Case& t : cases) {
        geometry_cert::EdgeAggregate aggregate;
        auto r = accumulate_edge_chunk(aggregate, c->context, c->events, t.audits, t.sums);
        ASSERT_FALSE(r.ok()) << t.name;
        EXPECT_EQ(r.error().message(), t.message) << t.name;
        EXPECT_EQ(aggregate.chunks, 0u) << t.name;
        EXPECT_EQ(aggregate.host_totals[0], 0.0f) << t.name;
    }
    // The first f32 past the chunk's certified interval is refused.
    auto validated = geometry_cert::validate_gpu_audits(c->context, c->events, c->audits, c->sums);
    ASSERT_TRUE(validated.ok());
    // Compared with the upper bound as a double, since rounding that bound to f32 could itself
    // cross it. Stepping toward infinity goes upward whatever the sign of the sum.
    float past = c->sums[0];
    while (static_cast<double>(past) <= validated.value().sums[0].hi) past = std::nextafter(past, INFINITY);
    std::array<float, 3> outside = c->sums;
    outside[0] = past;
    geometry_cert::EdgeAggregate aggregate;
    auto r = accumulate_edge_chunk(aggregate, c->context, c->events, audits, captured_sum_bytes(outside));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "inverse edge GPU audit rejected: UnresolvedRoot");
    EXPECT_EQ(aggregate.chunks, 0u);
}

// The two steps after accumulation, adding the smooth sums and dividing by the replicate count,
// each have their own message. These cases reach them with an aggregate that contributes zero.
TEST(EdgeChunkAccumulation, TheFinishingStepsRefuseWithTheirMessages) {
    geometry_cert::EdgeAggregate empty;
    auto fine = combine_edge_sun_gradient({0.5f, -0.25f, 0.0f}, empty, 16);
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ((*fine)[0], 0.5f / 16.0f);
    // 1e-40 is subnormal, so the combination refuses it before any scaling takes place.
    auto overflow = combine_edge_sun_gradient({1e-40f, 0.0f, 0.0f}, empty, 16);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().message(), "inverse final scalar/validated-edge combination rejected: UnresolvedRoot");
    // The sum 1 + 0 passes the combination, but a count of zero has no finite reciprocal, so the
    // scaling step is the one that refuses.
    auto scaled = combine_edge_sun_gradient({1.0f, 0.0f, 0.0f}, empty, 0);
    ASSERT_FALSE(scaled.ok());
    EXPECT_EQ(scaled.error().message(), "inverse final validated-edge replicate scaling rejected: UnresolvedRoot");
}

}  // namespace qv::trace::inverse

namespace qv::trace::inverse {

// Without chunks no interval is widened and the bounds are exactly zero, unlike a chunk without
// events, which gives plus and minus 2^-1074. The smooth sums then come through divided by 16.
TEST(EdgeChunkAccumulation, WorkWithoutChunksLeavesTheAggregateZeroAndStillCombines) {
    EdgeWork work;
    const std::array<std::uint32_t, 16> seeds = replicate_seeds(7);
    EdgeValidationInput input;
    input.seeds = seeds;
    auto aggregate = validate_edge_work(testing::inverse_device(), testing::inverse_queue(), work, input);
    ASSERT_TRUE(aggregate.ok());
    EXPECT_EQ(aggregate->chunks, 0u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(aggregate->sums[k].lo, 0.0);
        EXPECT_EQ(aggregate->sums[k].hi, 0.0);
        EXPECT_EQ(aggregate->error_bounds[k], 0.0);
        EXPECT_EQ(aggregate->host_totals[k], 0.0f);
    }
    auto sun = combine_edge_sun_gradient({0.75f, -1.5f, 3.0f}, *aggregate, 16);
    ASSERT_TRUE(sun.ok());
    EXPECT_EQ((*sun)[0], 0.75f / 16.0f);
    EXPECT_EQ((*sun)[1], -1.5f / 16.0f);
    EXPECT_EQ((*sun)[2], 3.0f / 16.0f);
}

TEST(EdgeChunkAccumulation, AReplicateBeyondTheSeedsIsRefusedBeforeAnyChunk) {
    // The chunk claims a record the work does not hold, which its own check
    // would refuse: the replicate's message shows that the replicate, the
    // same for every chunk, is refused before any chunk is looked at or
    // read back.
    const std::vector<std::uint8_t> record(64, 0);
    auto buffers = create_edge_chunk_buffers(testing::inverse_device(), record, 1, InvParams{}, false);
    ASSERT_TRUE(buffers.ok()) << buffers.error().message();
    EdgeWork work;
    // Sixteen seeds have the indices 0 to 15, so 16 is the first replicate out of range.
    work.replicate = 16;
    // The chunk takes over the buffers by move; `buffers` is not used again after this.
    work.chunks.push_back(EdgeChunk{.buffers = std::move(*buffers), .end = 1, .count = 1});
    const std::array<std::uint32_t, 16> seeds = replicate_seeds(7);
    EdgeValidationInput input;
    input.seeds = seeds;
    auto aggregate = validate_edge_work(testing::inverse_device(), testing::inverse_queue(), work, input);
    ASSERT_FALSE(aggregate.ok());
    EXPECT_EQ(aggregate.error().message(), "inverse edge selected replica is unavailable");
}

}  // namespace qv::trace::inverse
