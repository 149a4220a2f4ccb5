// The megakernel's dispatch resources on the GPU: what each buffer is
// booked as and how large it is, and the AOV textures the kernel writes
// only when their flag is set, predicted from the geometry of one sphere in
// front of the camera.
#include "trace/megakernel/dispatch_resources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "trace/hybrid/half_blocks.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/megakernel/render.hpp"

namespace qv::trace::megakernel {
namespace {

using trace::aov::AovKind;

// Both sides are even, so the image centre falls on a corner between texels, and texel (8, 6)
// looks slightly right of and below the axis. The expected hit therefore has to be computed and is
// not simply (0, 1, 1).
constexpr std::uint32_t kW = 16;
constexpr std::uint32_t kH = 12;

std::string booked_label(const gpu::resources::TrackedBuffer& buffer) {
    // Looks the buffer up in the global ledger by its booking id. A missing entry yields a text
    // that equals no expected label, so the test fails with a readable message.
    const auto entry = foundation::memory::AllocationLedger::global().entry(buffer.booking().id());
    return entry ? entry->label : std::string("(not booked)");
}

// The camera 5 units in front of a unit sphere at (0, 1, 0), looking at its centre.
trace::hybrid::FrameUniforms sphere_camera(std::uint32_t aov_flags) {
    const trace::hybrid::Float3 origin{0.0f, 1.0f, 5.0f};
    // The 0.8 is the full vertical field of view in radians. centre_ray_hit uses its half,
    // tan(0.4), and the same origin distance of 5, so a change here must be made there too.
    trace::hybrid::FrameUniforms u = camera_uniforms(kW, kH, origin, trace::hybrid::look_at_basis(origin, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}),
                                              0.8f, float(kW) / float(kH), 1.0f, 0);
    u.aov_flags = aov_flags;
    return u;
}

SphereMat glowing_sphere() {
    SphereMat s;
    s.center = {0.0f, 1.0f, 0.0f};
    s.radius = 1.0f;
    s.albedo = {0.8f, 0.2f, 0.2f};
    // A strong emission, so that a zero in the emission image cannot come from a sphere that
    // simply does not glow.
    s.emissive = {10.0f, 0.0f, 0.0f};
    return s;
}

// The images follow the order of kAllAovKinds. The tests index them by number: 0 albedo, 1 normal,
// 2 depth, 5 emission, 6 visibility.
struct AovImages {
    std::vector<std::vector<std::uint8_t>> bytes;  // per kind, tight rows
};

// Creates, encodes, submits and reads back in that order. As it returns a value it cannot use
// ASSERT; on a failure it records an EXPECT and returns what it has, so callers check for seven
// images before indexing.
AovImages dispatch_and_read(const trace::hybrid::FrameUniforms& uniforms, const std::vector<SphereMat>& spheres) {
    AovImages out;
    auto context = gpu::context::try_ctx();
    EXPECT_TRUE(context.ok());
    if (!context.ok()) return out;
    const gpu::Device& device = (*context)->device();
    const gpu::Queue& queue = (*context)->queue();
    auto made = create_dispatch_resources(device, uniforms, spheres);
    EXPECT_TRUE(made.ok()) << made.error().display();
    if (!made.ok()) return out;
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "megakernel test");
    EXPECT_TRUE(encode_dispatch(encoder, *made, kW, kH).ok());
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok());
    if (!commands.ok()) return out;
    gpu::submit(queue, {&*commands});
    for (const AovKind kind : trace::aov::kAllAovKinds) {
        // Depth and visibility take 4 bytes per texel, the others four half floats, 8 bytes.
        // depth_at and halves step through the images with the same sizes.
        const std::uint32_t texel = kind == AovKind::Depth || kind == AovKind::Visibility ? 4 : 8;
        auto read = trace::hybrid::render_terrain::read_texture_pixels(device, queue, *made->aovs.get_texture(kind), kW, kH,
                                                               texel);
        EXPECT_TRUE(read.ok());
        // A failed read still adds an empty entry, so the later kinds keep their index.
        out.bytes.push_back(read.ok() ? *read : std::vector<std::uint8_t>{});
    }
    return out;
}

// Decodes the four half floats of one texel. The image must be of an 8-byte kind and hold that
// texel, since the subspan is not checked.
std::vector<float> halves(const std::vector<std::uint8_t>& bytes, std::size_t texel) {
    return trace::hybrid::render_fused::decode_f16(std::span<const std::uint8_t>(bytes).subspan(texel * 8, 8), 4);
}

// The kernel's ray through the centre of texel (x, y) of the sphere
// camera meets the unit sphere: its distance and the normal there.
struct SphereHit {
    double t;
    double normal[3];
};

// Solves |oc + s * d| = 1 for the nearer s. With d of unit length the roots are -b -+ sqrt(b * b -
// 24), and a ray that misses would give a NaN, so call it for hitting texels only. Texel (8, 6)
// gives about 4.025.
SphereHit centre_ray_hit(std::uint32_t x, std::uint32_t y) {
    const double t = std::tan(0.4);
    const double nx = 2.0 * (x + 0.5) / kW - 1.0;
    // Row 0 is the top of the image, hence the flipped sign; the 0.5 aims at the texel's centre.
    // For y = 6 this is 1 - 13/12 = -0.083.
    const double ny = 1.0 - 2.0 * (y + 0.5) / kH;
    double d[3] = {nx * (double(kW) / kH) * t, ny * t, -1.0};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= length;
    const double oc[3] = {0.0, 0.0, 5.0};  // origin minus centre
    const double b = oc[0] * d[0] + oc[1] * d[1] + oc[2] * d[2];
    const double distance = -b - std::sqrt(b * b - (25.0 - 1.0));
    // The hit point relative to the centre already has length 1 on a unit sphere, so it serves as
    // the normal without a division.
    return {distance, {distance * d[0], distance * d[1], 5.0 + distance * d[2]}};
}

float depth_at(const std::vector<std::uint8_t>& bytes, std::size_t texel) {
    float value = 0.0f;
    // Copied, not cast, because reading the bytes through a float pointer would break the aliasing
    // rules.
    std::memcpy(&value, &bytes[texel * 4], 4);
    return value;
}

TEST(MegakernelDeviceLimits, TooFewBindGroupsOrStorageTexturesAreRefusedByName) {
    const struct {
        std::uint32_t bind_groups;
        std::uint32_t storage_textures;
        // The first case has exactly what is needed and passes; each of the others is one short in
        // a single limit, so the message must name that limit. No device is needed.
        const char* message;  // empty: accepted
    } cases[] = {
        {5, 8, ""},
        {4, 8, "Device error: GPU path tracer needs 5 bind groups but the device allows 4 (max_bind_groups)"},
        {5, 7,
         "Device error: GPU path tracer needs 8 storage textures per shader stage but the device allows 7 "
         "(max_storage_textures_per_shader_stage)"},
    };
    for (const auto& c : cases) {
        gpu::Limits limits;
        limits.max_bind_groups = c.bind_groups;
        limits.max_storage_textures_per_shader_stage = c.storage_textures;
        const Result<void> checked = check_device_limits(limits);
        // Wrapped in a string because comparing the const char pointer with "" would compare
        // addresses.
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(checked.ok());
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().display(), c.message);
        }
    }
}

TEST(MegakernelDispatchResources, AnEmptySceneBindsOneRecordAndEveryBufferIsBookedUnderItsLabel) {
    auto context = gpu::context::try_ctx();
    if (!context.ok()) GTEST_SKIP() << context.error().display();
    auto made = create_dispatch_resources((*context)->device(), sphere_camera(0), {});
    ASSERT_TRUE(made.ok()) << made.error().display();
    const struct {
        const gpu::resources::TrackedBuffer* buffer;
        const char* label;
        std::uint64_t size;
    } expected[] = {
        {&made->ubo, "pt-ubo", 128},
        {&made->scene, "pt-scene", 64},
        {&made->empty_vertices, "Empty Vertex Buffer", 16},
        {&made->empty_indices, "Empty Index Buffer", 4},
        {&made->empty_bvh, "Empty BVH Buffer", 40},
        {&made->accum, "pt-accum", std::uint64_t{kW} * kH * 16},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(booked_label(*e.buffer), e.label);
        EXPECT_EQ(e.buffer->size(), e.size) << e.label;
    }
    // Seven bits for the seven kinds, although the uniforms were made with no AOV flag: the
    // textures exist either way, and the flags govern the writes.
    EXPECT_EQ(made->aovs.mask(), 0x7fu);
    EXPECT_TRUE(static_cast<bool>(made->pipeline));
}

TEST(MegakernelDispatchResources, AovsAreWrittenOnlyWhenFlaggedAndEmissionStaysZero) {
    if (!gpu::context::try_ctx().ok()) GTEST_SKIP() << "no GPU context";
    const std::vector<SphereMat> spheres{glowing_sphere()};
    const AovImages off = dispatch_and_read(sphere_camera(0), spheres);
    ASSERT_EQ(off.bytes.size(), 7u);
    // WebGPU textures start out zeroed, so any other byte means the kernel wrote despite the
    // cleared flags.
    for (std::size_t k = 0; k < off.bytes.size(); ++k)
        for (const std::uint8_t b : off.bytes[k]) ASSERT_EQ(b, 0) << "AOV " << k;

    const AovImages on = dispatch_and_read(sphere_camera(0x7f), spheres);
    ASSERT_EQ(on.bytes.size(), 7u);
    const std::size_t centre = std::size_t{kH / 2} * kW + kW / 2;  // its ray meets the sphere near (0, 1, 1)
    const std::size_t top = 0;                                     // its ray goes up into the sky
    for (std::size_t p = 0; p < std::size_t{kW} * kH; ++p) {
        const std::vector<float> emission = halves(on.bytes[5], p);
        // The alpha of 1 proves the texel was written, as an untouched one would read 0 there too.
        // The colour stays black even where the sphere emits 10.
        ASSERT_EQ(emission, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f})) << "texel " << p;
    }
    const SphereHit hit = centre_ray_hit(kW / 2, kH / 2);
    // Depth is the distance along the ray, about 4.025. The depth along the view axis would be
    // about 4.020, which this tolerance rejects.
    EXPECT_NEAR(depth_at(on.bytes[2], centre), hit.t, 1e-4);
    // A ray that meets nothing stores depth 1, and below it visibility 0, an upward normal and a
    // black albedo.
    EXPECT_EQ(depth_at(on.bytes[2], top), 1.0f);
    EXPECT_EQ(on.bytes[6][centre * 4], 255);
    EXPECT_EQ(on.bytes[6][top * 4], 0);
    const std::vector<float> normal = halves(on.bytes[1], centre);
    // The normal comes back through half floats with 11 significant bits, so its tolerance is
    // wider than that of the 32-bit depth.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(normal[c], hit.normal[c], 2e-3) << "normal " << c;
    EXPECT_EQ(halves(on.bytes[1], top), (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
    const std::vector<float> albedo = halves(on.bytes[0], centre);
    EXPECT_NEAR(albedo[0], 0.8f, 1e-3f);
    EXPECT_NEAR(albedo[1], 0.2f, 1e-3f);
    EXPECT_EQ(halves(on.bytes[0], top), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
}

}  // namespace
}  // namespace qv::trace::megakernel
