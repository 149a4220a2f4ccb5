// The audit records the edge kernel writes, read back on the host: decoding
// takes whole records only, byte for byte, and the provenance block is
// accepted only when every lane is one the kernel can have written.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "trace/geometry_cert/gpu_audit.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// A provenance block as the kernel writes it for a reused red reservoir on a
// 16 x 16 image without an environment map.
gc::GpuAuditRecord valid_provenance_audit() {
    // The base that the lane cases edit one rule at a time, so it has to satisfy every rule
    // itself. A value here that broke a rule would make the refusal cases pass for the wrong
    // reason.
    gc::GpuAuditRecord a;
    // The fourth lane of a camera vector can carry a separate scalar: fov_y here and the exposure,
    // 1.5, in camera_up.
    a.camera_origin = {1.0f, 20.0f, 30.0f, 0.785398f};
    a.camera_right = {1.0f, 0.0f, 0.0f, 1.0f};
    a.camera_up = {0.0f, 1.0f, 0.0f, 1.5f};
    a.camera_forward = {0.0f, 0.0f, -1.0f, 0.0f};
    // The first two lanes must lie strictly between -0.5 and 0.5. The last two are half sizes and
    // must be positive.
    a.camera_projection = {0.25f, -0.125f, 0.414214f, 0.414214f};
    a.camera_dimensions = {16u, 16u, 5u, 9u};
    // The first three lanes are the direction, here of length 1. The fourth is a flag stored as
    // f32, and 1.0f marks a reused reservoir.
    a.sun_provenance = {0.6f, 0.8f, 0.0f, 1.0f};
    // In order, the weight, the channel, u1 and u2. Channel 0 goes with the reused flag set above.
    a.reservoir_provenance = {2.5f, 0.0f, 0.125f, 0.75f};
    a.source_seed = {0xdeadbeefu, 0x12345678u, 3u, 1u};
    // The texel width and height, the flags and the environment map's width. That width is 0 here,
    // so the map's height in source_environment must be 0 as well.
    a.source_terrain = {8u, 8u, 4u, 0u};
    // The direction has length 5, so the block is accepted without a unit vector here. The fourth
    // lane has to be positive zero.
    a.source_light_direction = {3.0f, 4.0f, 0.0f, 0.0f};
    a.source_lighting = {1.0f, 0.9f, 0.8f, 1.0f};
    a.source_environment = {0.5f, 0.0f, 0.0f, 0.0f};
    return a;
}

std::vector<std::uint8_t> audit_bytes_of(const std::vector<gc::GpuAuditRecord>& records) {
    std::vector<std::uint8_t> out(records.size() * sizeof(gc::GpuAuditRecord));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!out.empty()) std::memcpy(out.data(), records.data(), out.size());
    return out;
}

}  // namespace

TEST(GpuAuditDecode, ByteCountsThatAreNotWholeRecordsAreInvalidInput) {
    // A record is 528 bytes. These sizes are one byte either side of one record, a single byte,
    // and one byte short of two records.
    for (std::size_t size : {527u, 529u, 1u, 1055u}) {
        std::vector<std::uint8_t> bytes(size, 0x5a);
        auto decoded = gc::decode_gpu_audit_bytes(bytes);
        ASSERT_FALSE(decoded.ok()) << size;
        EXPECT_EQ(decoded.error(), gc::Uncertifiable::InvalidInput) << size;
    }
}

TEST(GpuAuditDecode, NoBytesGiveAnEmptyListAndTwoRecordsCopyTheirSlicesVerbatim) {
    // Zero bytes are zero whole records, so this succeeds where a single byte is refused.
    auto empty = gc::decode_gpu_audit_bytes({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value().size(), 0u);

    std::vector<std::uint8_t> bytes(1056);
    // The pattern repeats every 256 bytes, and 528 is not a multiple of that, so the two records
    // differ: the first starts with 11 and the second with 91. Returning the same slice twice
    // would be caught.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37u + 11u) & 0xffu);
    auto decoded = gc::decode_gpu_audit_bytes(bytes);
    ASSERT_TRUE(decoded.ok());
    const auto& records = decoded.value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.label(), "inverse-edge-audit-decode");
    for (std::size_t r = 0; r < 2; ++r) {
        const gc::GpuAuditRecord record = records[r];
        // The bytes are arbitrary and not a valid block, so decoding must copy them without
        // judging the lanes. That is left to gpu_edge_provenance.
        EXPECT_EQ(std::memcmp(&record, bytes.data() + r * 528, 528), 0) << r;
    }
}

TEST(GpuEdgeProvenance, AValidBlockIsCopiedAndWidened) {
    auto a = valid_provenance_audit();
    // Goes through raw bytes and back, so the lanes are read as they would be from the device's
    // buffer.
    auto decoded = gc::decode_gpu_audit_bytes(audit_bytes_of({a}));
    ASSERT_TRUE(decoded.ok());
    auto got = gc::gpu_edge_provenance(decoded.value()[0]);
    ASSERT_TRUE(got.ok());
    const auto& p = got.value();
    EXPECT_EQ(p.camera.origin[2], 30.0);
    EXPECT_EQ(p.camera.forward[2], -1.0);
    // The expected value is the f32 widened to double. The double literal 0.785398 is a different
    // number and would not compare equal.
    EXPECT_EQ(p.camera.fov_y, static_cast<double>(0.785398f));
    EXPECT_EQ(p.camera.half_h, static_cast<double>(0.414214f));
    EXPECT_EQ(p.camera.exposure, 1.5);
    EXPECT_EQ(p.camera.width, 16u);
    EXPECT_EQ(p.camera.px, 5u);
    EXPECT_EQ(p.camera.py, 9u);
    EXPECT_EQ(p.reservoir_weight, 2.5f);
    EXPECT_EQ(p.channel, 0.0f);
    EXPECT_EQ(p.u2, 0.75f);
    EXPECT_EQ(p.seed_hi, 0xdeadbeefu);
    EXPECT_EQ(p.seed_lo, 0x12345678u);
    EXPECT_EQ(p.frame, 3u);
    EXPECT_EQ(p.sample, 1u);
    EXPECT_EQ(p.texel_w, 8u);
    EXPECT_EQ(p.terrain_flags, 4u);
    EXPECT_EQ(p.omega[1], 0.8f);
    EXPECT_EQ(p.light_dir[0], 3.0f);
    EXPECT_EQ(p.light_color[2], 0.8f);
    EXPECT_EQ(p.turbidity_excess, 1.0f);
    EXPECT_EQ(p.env_intensity, 0.5f);
    EXPECT_TRUE(p.reused_reservoir);
}

struct ProvenanceCase {
    std::string name;
    // Applied to a fresh valid block for each case, so cases cannot affect one another. An edit
    // that touches two lanes does so to keep a second rule satisfied or to state a rule that joins
    // them.
    std::function<void(gc::GpuAuditRecord&)> edit;
    bool accepted;
};

class GpuEdgeProvenanceLanes : public ::testing::TestWithParam<ProvenanceCase> {};

TEST_P(GpuEdgeProvenanceLanes, EachLaneRule) {
    auto a = valid_provenance_audit();
    GetParam().edit(a);
    // The record is passed directly, without the byte round trip, so a refusal comes from the lane
    // rules and not from decoding.
    auto got = gc::gpu_edge_provenance(a);
    if (GetParam().accepted) {
        EXPECT_TRUE(got.ok());
    } else {
        ASSERT_FALSE(got.ok());
        // Every refusal has the same kind and does not say which lane caused it, so the case name
        // is the guide when one fails.
        EXPECT_EQ(got.error(), gc::Uncertifiable::InvalidInput);
    }
}

// Ordered comparisons with NaN are false, so a check such as x < 0 does not catch it. The lanes
// need a test for finite values as well.
constexpr float kAuditNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kAuditInf = std::numeric_limits<float>::infinity();
// Positive and finite, so it passes checks of sign and finiteness and is refused just for being
// subnormal.
constexpr float kAuditSubnormal = std::numeric_limits<float>::denorm_min();

// The negative zero cases compare equal to 0, so a plain equality check would accept them. Edges
// are exact: a jitter of 0.5 is refused and the f32 below it accepted, u1 = 1 is refused, and a
// weight of 0 is accepted. The last case shows that lanes outside the provenance block, such as
// the gradient, are not looked at.
INSTANTIATE_TEST_SUITE_P(
    Rules, GpuEdgeProvenanceLanes,
    ::testing::Values(
        ProvenanceCase{"nan_origin", [](auto& a) { a.camera_origin[1] = kAuditNan; }, false},
        ProvenanceCase{"inf_forward", [](auto& a) { a.camera_forward[0] = -kAuditInf; }, false},
        ProvenanceCase{"subnormal_right", [](auto& a) { a.camera_right[1] = kAuditSubnormal; }, false},
        ProvenanceCase{"subnormal_forward_w", [](auto& a) { a.camera_forward[3] = kAuditSubnormal; }, false},
        ProvenanceCase{"subnormal_lighting", [](auto& a) { a.source_lighting[0] = kAuditSubnormal; }, false},
        ProvenanceCase{"nan_environment", [](auto& a) { a.source_environment[0] = kAuditNan; }, false},
        ProvenanceCase{"reused_flag_half", [](auto& a) { a.sun_provenance[3] = 0.5f; }, false},
        ProvenanceCase{"reused_flag_negative_zero", [](auto& a) { a.sun_provenance[3] = -0.0f; }, false},
        ProvenanceCase{"half_height_zero", [](auto& a) { a.camera_projection[2] = 0.0f; }, false},
        ProvenanceCase{"half_width_negative", [](auto& a) { a.camera_projection[3] = -0.4f; }, false},
        ProvenanceCase{"jx_half", [](auto& a) { a.camera_projection[0] = 0.5f; }, false},
        ProvenanceCase{"jy_minus_half", [](auto& a) { a.camera_projection[1] = -0.5f; }, false},
        ProvenanceCase{"jx_just_inside", [](auto& a) { a.camera_projection[0] = std::nextafter(0.5f, 0.0f); }, true},
        ProvenanceCase{"column_at_width", [](auto& a) { a.camera_dimensions[2] = 16u; }, false},
        ProvenanceCase{"row_at_height", [](auto& a) { a.camera_dimensions[3] = 16u; }, false},
        ProvenanceCase{"fov_zero", [](auto& a) { a.camera_origin[3] = 0.0f; }, false},
        ProvenanceCase{"aspect_negative", [](auto& a) { a.camera_right[3] = -1.0f; }, false},
        ProvenanceCase{"exposure_zero", [](auto& a) { a.camera_up[3] = 0.0f; }, false},
        ProvenanceCase{"weight_negative", [](auto& a) { a.reservoir_provenance[0] = -1.0f; }, false},
        ProvenanceCase{"weight_zero", [](auto& a) { a.reservoir_provenance[0] = 0.0f; }, true},
        ProvenanceCase{"channel_fraction", [](auto& a) { a.reservoir_provenance[1] = 1.5f; }, false},
        ProvenanceCase{"channel_four",
                       [](auto& a) {
                           a.reservoir_provenance[1] = 4.0f;
                           // The flag is cleared as it is for channel 3, so 4 is refused in the
                           // same setting where 3 is accepted.
                           a.sun_provenance[3] = 0.0f;
                       },
                       false},
        ProvenanceCase{"channel_negative", [](auto& a) { a.reservoir_provenance[1] = -1.0f; }, false},
        ProvenanceCase{"u1_one", [](auto& a) { a.reservoir_provenance[2] = 1.0f; }, false},
        ProvenanceCase{"u2_negative", [](auto& a) { a.reservoir_provenance[3] = -0.25f; }, false},
        ProvenanceCase{"channel_three_but_reused", [](auto& a) { a.reservoir_provenance[1] = 3.0f; }, false},
        ProvenanceCase{"channel_three_not_reused",
                       [](auto& a) {
                           // Channel 3 needs the flag cleared. With the flag left set, the case
                           // before this one is refused.
                           a.reservoir_provenance[1] = 3.0f;
                           a.sun_provenance[3] = 0.0f;
                       },
                       true},
        ProvenanceCase{"channel_two_not_reused",
                       [](auto& a) {
                           a.reservoir_provenance[1] = 2.0f;
                           // The reverse mismatch: a cleared flag is refused with channel 2
                           // although it is accepted with channel 3.
                           a.sun_provenance[3] = 0.0f;
                       },
                       false},
        ProvenanceCase{"texel_width_one", [](auto& a) { a.source_terrain[0] = 1u; }, false},
        ProvenanceCase{"texel_height_one", [](auto& a) { a.source_terrain[1] = 1u; }, false},
        ProvenanceCase{"env_width_without_height", [](auto& a) { a.source_terrain[3] = 8u; }, false},
        ProvenanceCase{"env_height_without_width", [](auto& a) { a.source_environment[1] = 4.0f; }, false},
        ProvenanceCase{"env_height_negative_zero", [](auto& a) { a.source_environment[1] = -0.0f; }, false},
        ProvenanceCase{"env_map_present",
                       [](auto& a) {
                           // The map's width and height are either both zero or both set. Setting
                           // one alone is refused in the cases above.
                           a.source_terrain[3] = 8u;
                           a.source_environment[1] = 4.0f;
                       },
                       true},
        ProvenanceCase{"env_height_fraction",
                       [](auto& a) {
                           a.source_terrain[3] = 8u;
                           // The height is stored in an f32 lane, unlike the integer width, so it
                           // can hold a fraction and has to be checked for one. The width is set
                           // here to leave the fraction as the fault.
                           a.source_environment[1] = 4.5f;
                       },
                       false},
        ProvenanceCase{"light_w_negative_zero", [](auto& a) { a.source_light_direction[3] = -0.0f; }, false},
        ProvenanceCase{"light_w_one", [](auto& a) { a.source_light_direction[3] = 1.0f; }, false},
        ProvenanceCase{"turbidity_excess_negative", [](auto& a) { a.source_lighting[3] = -0.5f; }, false},
        ProvenanceCase{"env_intensity_negative", [](auto& a) { a.source_environment[0] = -1.0f; }, false},
        ProvenanceCase{"env_z_set", [](auto& a) { a.source_environment[2] = 1.0f; }, false},
        ProvenanceCase{"env_w_negative_zero", [](auto& a) { a.source_environment[3] = -0.0f; }, false},
        ProvenanceCase{"omega_zero",
                       [](auto& a) {
                           a.sun_provenance[0] = 0.0f;
                           // The negative zero still counts as zero, so the direction has no
                           // length although each lane is finite and not subnormal.
                           a.sun_provenance[1] = -0.0f;
                           a.sun_provenance[2] = 0.0f;
                       },
                       false},
        ProvenanceCase{"receiver_lanes_unchecked", [](auto& a) { a.gradient[0] = kAuditNan; }, true}),
    [](const auto& info) { return info.param.name; });
