// Certified events packed into the edge kernel's records: the exact words
// of an accepted record, the weight of the drawn sample, and each refusal,
// the f32 rounding never moving a receiver out of its cell.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "trace/geometry_cert/edge_projection.hpp"
#include "shadow_fixtures.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// The event and the input below both take this camera. Projection refuses an event whose camera
// differs from the input's, so a change here must reach both.
gc::Camera projection_test_camera() {
    gc::Camera c;
    c.origin = {0.0, 10.0, 10.0};
    c.right = {1.0, 0.0, 0.0};
    c.up = {0.0, 1.0, 0.0};
    c.forward = {0.0, 0.0, -1.0};
    c.fov_y = 0.5;
    c.half_h = 0.25;
    c.half_w = 0.25;
    c.aspect = 1.0;
    c.exposure = 1.0;
    c.width = c.height = 16;
    // Column 5 and row 9 match the px and py of the test event and give its pixel index, 5 + 9 x
    // 16 = 149.
    c.px = 5;
    c.py = 9;
    return c;
}

// A 16 x 16 image, 16 replicates, 2 frames of 4 samples: N = 32768.
gc::EdgeProjectionInput projection_test_input() {
    // N is the product of pixels, replicates, frames and samples: 256 x 16 x 2 x 4 = 32768. Being
    // a power of two, it scales the test weights without f32 rounding.
    gc::EdgeProjectionInput in;
    in.camera = projection_test_camera();
    in.width = in.height = 16;
    in.replicates = 16;
    in.frames = 2;
    in.spp = 4;
    // Frame and sample count from zero, so 1 of 2 and 3 of 4 are the last valid ones. The refusal
    // cases go one further.
    in.frame = 1;
    in.sample = 3;
    return in;
}

// An event in cell (3, 6) spanning x in [1, 2], z in [3, 4].
gc::CertifiedEvent projection_test_event() {
    gc::CertifiedEvent e;
    e.col = 3;
    e.row = 6;
    e.x0 = gc::Iv::point(1.0);
    e.x1 = gc::Iv::point(2.0);
    e.z0 = gc::Iv::point(3.0);
    e.z1 = gc::Iv::point(4.0);
    // The x and z intervals have width, but one end of each is an exact f32. The record can then
    // hold exactly 1.25 and 3.75 while the x radius still has to cover 1e-12.
    e.point = {gc::Iv{1.25, 1.25 + 1e-12}, gc::Iv{0.5, 0.5}, gc::Iv{3.75 - 1e-12, 3.75}};
    e.normal = {gc::Iv{0.0, 0.0}, gc::Iv{1.0, 1.0}, gc::Iv{0.0, 0.0}};
    e.grad_weight = {gc::Iv{0.25, 0.25}, gc::Iv{-0.5, -0.5}, gc::Iv{0.0, 0.0}};
    e.px = 5;
    e.py = 9;
    e.density_record.density = gc::Iv{2.0, 3.0};
    e.sun_dir = {0.6, 0.8, 0.0};
    e.camera = projection_test_camera();
    return e;
}

// Keeps the order of the list, which the record tests rely on. A failed push is reported with
// EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a value.
gc::TrackedVec<gc::CertifiedEvent> events_of(std::initializer_list<gc::CertifiedEvent> list) {
    gc::TrackedVec<gc::CertifiedEvent> events("inverse-cert-test-events");
    for (const auto& e : list) EXPECT_TRUE(events.push_back(e).ok());
    return events;
}

// Record words are compared as bit patterns, which tells 0.0f from -0.0f where a float comparison
// would not.
std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

TEST(EdgeProjection, TheSampleWeightEnclosesPixelsTimesReplicatesFramesAndSamples) {
    auto weight = gc::edge_sample_weight(projection_test_input());
    ASSERT_TRUE(weight.ok());
    // The enclosure is strict on both sides although 32768 is an exact double. Doubles there are
    // about 7.3e-12 apart, so the width limit of 1e-9 leaves room for a little over a hundred
    // steps.
    EXPECT_LT(weight.value().lo, 32768.0);
    EXPECT_GT(weight.value().hi, 32768.0);
    EXPECT_LT(weight.value().hi - weight.value().lo, 1e-9);
}

TEST(EdgeProjection, AnAcceptedEventGivesItsRecordWordsInOrder) {
    // The second event is moved one cell along x. Column, faces and receiver have to move
    // together, or the receiver would lie outside its cell and be refused.
    auto other = projection_test_event();
    other.col = 4;
    other.x0 = gc::Iv::point(2.0);
    other.x1 = gc::Iv::point(3.0);
    other.point[0] = gc::Iv{2.5, 2.5};
    auto projected = gc::project_certified_events(events_of({projection_test_event(), other}), projection_test_input());
    ASSERT_TRUE(projected.ok());
    const auto& list = projected.value();
    EXPECT_EQ(list.label(), "inverse-cert-projected-events");
    ASSERT_EQ(list.size(), 2u);
    const gc::ProjectedEvent p = list[0];
    // Word 0 is the pixel index. Words 4 to 6 hold the receiver and 8 to 10 the normal, with the
    // column and the row as f32 in words 7 and 11. Words 12 to 14 are the gradient weight times N:
    // 0.25 x 32768 = 8192 and -0.5 x 32768 = -16384.
    const std::array<std::uint32_t, 16> expected = {
        5u + 9u * 16u, 1u, 3u, 1u,
        bits_of(1.25f), bits_of(0.5f), bits_of(3.75f), bits_of(3.0f),
        bits_of(0.0f), bits_of(1.0f), bits_of(0.0f), bits_of(6.0f),
        bits_of(8192.0f), bits_of(-16384.0f), bits_of(0.0f), bits_of(0.0f)};
    EXPECT_EQ(p.gpu_record, expected);
    EXPECT_EQ(p.col, 3u);
    EXPECT_EQ(p.row, 6u);
    // The density, the sun direction and the camera are kept in double beside the f32 record, so
    // 0.8 compares equal here without f32 rounding.
    EXPECT_EQ(p.density_record.density.hi, 3.0);
    EXPECT_EQ(p.omega[1], 0.8);
    EXPECT_EQ(p.camera, projection_test_camera());
    // Each radius reaches the far end of its interval from the f32 centre.
    EXPECT_GE(p.radii[0], 1e-12);
    // The weight's own enclosure of N is a few ulps wide, so its radius is
    // positive and tiny.
    EXPECT_GT(p.radii[6], 0.0);
    // f32 values near 8192 are about 0.001 apart, so a radius below 1e-6 also shows that the
    // stored weight was not moved by rounding.
    EXPECT_LT(p.radii[6], 1e-6);
    // Certification order is kept.
    EXPECT_EQ(list[1].gpu_record[4], bits_of(2.5f));
    EXPECT_EQ(list[1].gpu_record[7], bits_of(4.0f));
}

TEST(EdgeProjection, NoEventsGiveAnEmptyList) {
    // An empty list is a valid result and not a refusal.
    auto projected = gc::project_certified_events(events_of({}), projection_test_input());
    ASSERT_TRUE(projected.ok());
    EXPECT_EQ(projected.value().size(), 0u);
}

// One way to damage a valid event or input, with the refusal it must give. The name becomes part
// of the gtest name, so it has to be unique and made of letters, digits or underscores.
struct ProjectionRefusal {
    std::string name;
    std::function<void(gc::CertifiedEvent&, gc::EdgeProjectionInput&)> edit;
    gc::Uncertifiable kind;
};

class EdgeProjectionRefusals : public ::testing::TestWithParam<ProjectionRefusal> {};

TEST_P(EdgeProjectionRefusals, RefusesWithItsKind) {
    auto e = projection_test_event();
    auto in = projection_test_input();
    // The edit must come before events_of, which copies the event into the list.
    GetParam().edit(e, in);
    // The untouched event goes first, so one refused event later in the list must refuse the whole
    // projection and not give a shortened list.
    auto projected = gc::project_certified_events(events_of({projection_test_event(), e}), in);
    ASSERT_FALSE(projected.ok());
    EXPECT_EQ(projected.error(), GetParam().kind);
}

// Indices equal to their count are refused, as they start at zero. The Density cases are finite
// values that f32 cannot carry: 3 + 1e-10 rounds to 3.0 because f32 steps there are about 2.4e-7,
// column 2^24 + 1 rounds to 2^24, and 1e36 fits f32 until it is multiplied by 32768.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeProjectionRefusals,
    ::testing::Values(
        ProjectionRefusal{"SampleBeyondSpp", [](auto&, auto& in) { in.sample = 4; }, gc::Uncertifiable::InvalidInput},
        ProjectionRefusal{"FrameBeyondFrames", [](auto&, auto& in) { in.frame = 2; },
                          gc::Uncertifiable::InvalidInput},
        ProjectionRefusal{"NoRows", [](auto&, auto& in) { in.height = 0; }, gc::Uncertifiable::InvalidInput},
        ProjectionRefusal{"ForeignCamera", [](auto& e, auto&) { e.camera.exposure = 2.0; },
                          gc::Uncertifiable::InvalidInput},
        ProjectionRefusal{"ColumnOutsideImage", [](auto& e, auto&) { e.px = 16; }, gc::Uncertifiable::InvalidInput},
        ProjectionRefusal{"RowOutsideImage", [](auto& e, auto&) { e.py = 16; }, gc::Uncertifiable::InvalidInput},
        // 2 - 1e-10 is inside the cell but rounds to the f32 2.0 on its edge.
        ProjectionRefusal{"ReceiverRoundsOntoTheCellEdge",
                          [](auto& e, auto&) { e.point[0] = gc::Iv{2.0 - 1e-10, 2.0 - 1e-10}; },
                          gc::Uncertifiable::Density},
        ProjectionRefusal{"ReceiverZRoundsOntoTheCellEdge",
                          [](auto& e, auto&) { e.point[2] = gc::Iv{3.0 + 1e-10, 3.0 + 1e-10}; },
                          gc::Uncertifiable::Density},
        ProjectionRefusal{"ColumnBeyondF32", [](auto& e, auto&) { e.col = (1u << 24) + 1u; },
                          gc::Uncertifiable::Density},
        ProjectionRefusal{"NormalSquaresToZero",
                          [](auto& e, auto&) {
                              // Each component is a normal f32, but its square, 1e-60, is below
                              // the smallest f32 subnormal of about 1.4e-45, so the squared length
                              // becomes 0. The next case is the other end: 1e20 squared is 1e40,
                              // past the f32 maximum.
                              e.normal = {gc::Iv{1e-30, 1e-30}, gc::Iv{1e-30, 1e-30}, gc::Iv{1e-30, 1e-30}};
                          },
                          gc::Uncertifiable::Density},
        ProjectionRefusal{"NormalSquaresPastF32",
                          [](auto& e, auto&) { e.normal[1] = gc::Iv{1e20, 1e20}; }, gc::Uncertifiable::Density},
        ProjectionRefusal{"WeightPastF32", [](auto& e, auto&) { e.grad_weight[0] = gc::Iv{1e36, 1e36}; },
                          gc::Uncertifiable::Density},
        ProjectionRefusal{"ReversedReceiver", [](auto& e, auto&) { e.point[1] = gc::Iv{1.0, 0.5}; },
                          gc::Uncertifiable::UnresolvedRoot}),
    [](const auto& info) { return info.param.name; });

TEST(EdgeProjection, TheStepsCertifiedBoundaryProjectsInsideItsCell) {
    // A failed ASSERT returns from this lambda and not from the test body, so the later steps that
    // depend on it stay inside the lambda too.
    shadow_fixtures::on_small_stack([] {
        shadow_fixtures::Grid grid(8, 4, shadow_fixtures::step_ground);
        const gc::Camera camera = shadow_fixtures::step_camera();
        auto events = gc::certify_scene_slice(shadow_fixtures::slice_of(grid.dem, 1.5, shadow_fixtures::kSunWest, camera));
        ASSERT_TRUE(events.ok()) << gc::uncertifiable_name(events.error());
        ASSERT_EQ(events->size(), 1u);
        gc::EdgeProjectionInput in;
        // This has to be the camera the slice was certified with, or the events are refused as
        // InvalidInput.
        in.camera = camera;
        in.width = in.height = 1;
        in.replicates = 16;
        in.frames = 1;
        in.spp = 1;
        auto projected = gc::project_certified_events(events.value(), in);
        ASSERT_TRUE(projected.ok()) << gc::uncertifiable_name(projected.error());
        ASSERT_EQ(projected->size(), 1u);
        const gc::ProjectedEvent p = projected.value()[0];
        const gc::CertifiedEvent e = events.value()[0];
        const float rx = std::bit_cast<float>(p.gpu_record[4]);
        const float rz = std::bit_cast<float>(p.gpu_record[6]);
        // The boundary of the step lies at x = 5.998 on the slice z = 1.5.
        EXPECT_NEAR(rx, 5.998f, 1e-5f);
        EXPECT_EQ(rz, 1.5f);
        // The receiver is compared with the inner ends of the face intervals, so it lies strictly
        // inside the cell wherever the true faces are within them.
        EXPECT_GT(static_cast<double>(rx), e.x0.hi);
        EXPECT_LT(static_cast<double>(rx), e.x1.lo);
        EXPECT_EQ(std::bit_cast<float>(p.gpu_record[7]), static_cast<float>(e.col));
        EXPECT_EQ(std::bit_cast<float>(p.gpu_record[11]), static_cast<float>(e.row));
        // The weight is the certified one times N = 16.
        const double gx = std::bit_cast<float>(p.gpu_record[12]);
        // The comparison uses the lower end of the certified weight, so the tolerance adds the
        // interval's full width times 16 to the record's own radius. The last term is relative
        // slack for rounding, well above the f32 step of about 1.2e-7.
        EXPECT_LE(std::abs(gx - 16.0 * e.grad_weight[0].lo), p.radii[6] + 16.0 * (e.grad_weight[0].hi - e.grad_weight[0].lo) + 1e-6 * std::abs(gx));
        EXPECT_GT(gx, 0.0);
    });
}
