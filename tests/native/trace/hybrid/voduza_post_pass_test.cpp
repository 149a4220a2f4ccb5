// The VODUZA aerial post pass: the table checks on small synthetic table
// sets, the payload check of an upload, and the kernel on the shipped
// default tables over hand-made accumulation, depth and visibility images.
#include "trace/hybrid/voduza_post_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/atmosphere/runtime_handle.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"

namespace qv::trace::hybrid {
namespace {

// A table of zeros with four half floats a texel. The width is widened to size_t first so that the
// product is not computed in 32 bits.
render::atmosphere::LutData zero_lut(std::uint32_t w, std::uint32_t h, std::uint32_t d) {
    auto made = render::atmosphere::LutData::create(w, h, d, std::vector<std::uint16_t>(std::size_t{w} * h * d * 4, 0));
    EXPECT_TRUE(made.ok());
    return std::move(*made);
}

// Tables as small as the axes allow, each of its metadata's size.
render::atmosphere::AtmosphereLuts small_luts() {
    // The scattering tables are four layers deep because depth holds every (height, nu) pair: 2 *
    // 2. The last table is the aerial one, with its 2 heights as depth.
    render::atmosphere::AtmosphereLuts luts{zero_lut(2, 2, 1), zero_lut(2, 2, 4), zero_lut(2, 2, 4), zero_lut(2, 2, 2)};
    luts.dimensions = {.transmittance_mu = 2, .transmittance_height = 2, .scattering_mu_view = 2,
                       .scattering_mu_sun = 2, .scattering_height = 2, .scattering_nu = 2, .aerial_distance = 2,
                       .aerial_mu_view = 2, .aerial_height = 2};
    return luts;
}

struct LutCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(render::atmosphere::AtmosphereLuts&);
    // Null when the changed tables must still be accepted.
    const char* refusal;
};

class VoduzaLutChecks : public ::testing::TestWithParam<LutCase> {};

TEST_P(VoduzaLutChecks, RefuseTheFirstTableTheKernelCouldNotRead) {
    // Each case starts from a fresh set that passes, so a refusal comes from the change alone.
    render::atmosphere::AtmosphereLuts luts = small_luts();
    GetParam().change(luts);
    auto checked = validate_luts(luts);
    if (!GetParam().refusal) {
        EXPECT_TRUE(checked.ok()) << checked.error().message();
        return;
    }
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind(), ErrorKind::Render);
    EXPECT_EQ(checked.error().message(), GetParam().refusal);
}

// The order of the checks matters: storage format and semantics first, then the depth product,
// then the sizes. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits, and must be reported as
// an overflow rather than as a size mismatch. In the last three rows one table's depth differs
// from its metadata: 2 instead of 1, 2 instead of 4, and 3 instead of 2.
INSTANTIATE_TEST_SUITE_P(
    Tables, VoduzaLutChecks,
    ::testing::Values(
        LutCase{"matching", [](render::atmosphere::AtmosphereLuts&) {}, nullptr},
        LutCase{"float_storage", [](render::atmosphere::AtmosphereLuts& l) { l.storage_format = "rgba32float"; },
                "DEZIRUDUDU VODUZA requires rgba16float accumulated-scattering LUTs"},
        LutCase{"other_semantics", [](render::atmosphere::AtmosphereLuts& l) { l.scattering_semantics = "single"; },
                "DEZIRUDUDU VODUZA requires rgba16float accumulated-scattering LUTs"},
        LutCase{"depth_overflow",
                [](render::atmosphere::AtmosphereLuts& l) { l.dimensions.scattering_height = l.dimensions.scattering_nu = 65536; },
                "VODUZA scattering depth overflow"},
        LutCase{"format_before_overflow",
                [](render::atmosphere::AtmosphereLuts& l) {
                    // Both faults at once, to show that the format is checked before the depth.
                    l.dimensions.scattering_height = l.dimensions.scattering_nu = 65536;
                    l.storage_format = "rgba32float";
                },
                "DEZIRUDUDU VODUZA requires rgba16float accumulated-scattering LUTs"},
        LutCase{"transmittance_depth_2", [](render::atmosphere::AtmosphereLuts& l) { l.transmittance = zero_lut(2, 2, 2); },
                "DEZIRUDUDU VODUZA LUT dimensions do not match metadata"},
        LutCase{"scattering_depth", [](render::atmosphere::AtmosphereLuts& l) { l.accumulated_scattering = zero_lut(2, 2, 2); },
                "DEZIRUDUDU VODUZA LUT dimensions do not match metadata"},
        LutCase{"aerial_height", [](render::atmosphere::AtmosphereLuts& l) { l.aerial_perspective = zero_lut(2, 2, 3); },
                "DEZIRUDUDU VODUZA LUT dimensions do not match metadata"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accumulated-scattering table read on the host as the kernel reads
// it: quadrilinear, the (height, nu) pairs in depth.
std::array<double, 3> host_scattering(const render::atmosphere::AtmosphereLuts& luts, double h_u, double mu_s, double mu_v,
                                      double nu) {
    // Maps a cosine from [-1, 1] to [0, 1] with a signed square root, which spends more of the
    // axis near the horizon. A cosine of 0 gives 0.5, 0.25 gives 0.75 and -1 gives 0.
    const auto mu_unit = [](double mu) {
        const double m = std::clamp(mu, -1.0, 1.0);
        const double q = std::sqrt(std::abs(m));
        return 0.5 * ((m < 0 ? -q : q) + 1.0);
    };
    const render::atmosphere::LutData& lut = luts.accumulated_scattering;
    const std::vector<float> texels = lut.rgba_f32();
    const std::uint32_t hc = luts.dimensions.scattering_height;
    const std::uint32_t nc = luts.dimensions.scattering_nu;
    // Index of the last texel on each axis: view cosine, sun cosine, height, nu. The unit
    // coordinates are scaled by these, so 0 and 1 fall on texel centres and nothing is read beyond
    // the ends.
    const std::array<std::uint32_t, 4> last{lut.width() - 1, lut.height() - 1, hc - 1, nc - 1};
    // Height uses a square root, so 0.01 of the range sits at 0.1 of the axis. Nu is measured back
    // from 1: nu = 1 gives 1, 0.5 gives 1 - sqrt(0.25) = 0.5 and -1 gives 0.
    const std::array<double, 4> c{mu_unit(mu_v) * last[0], mu_unit(mu_s) * last[1],
                                  std::sqrt(std::clamp(h_u, 0.0, 1.0)) * last[2],
                                  (1.0 - std::sqrt(std::max(0.5 * (1.0 - std::clamp(nu, -1.0, 1.0)), 0.0))) * last[3]};
    std::array<double, 3> sum{};
    // Four axes have 2^4 = 16 surrounding texels. Bit a of corner chooses the lower or upper
    // neighbour on axis a, and the 16 weights add up to 1.
    for (int corner = 0; corner < 16; ++corner) {
        std::array<std::uint32_t, 4> at{};
        double w = 1.0;
        for (int a = 0; a < 4; ++a) {
            const double base = std::floor(c[a]);
            const bool up = (corner >> a) & 1;
            // At the very end of an axis the upper neighbour would lie past the table. The clamp
            // keeps the index valid, and its weight is 0 there.
            at[a] = std::min<std::uint32_t>(static_cast<std::uint32_t>(base) + (up ? 1 : 0), last[a]);
            w *= up ? c[a] - base : 1.0 - (c[a] - base);
        }
        // Nu runs fastest within the depth: with 16 nu steps, height 1 and nu 3 is layer 19.
        // Hardware filtering along depth would blend across heights at a layer group's edge, so
        // the pairs are weighted separately here.
        const std::size_t texel = (std::size_t{at[2] * nc + at[3]} * lut.height() + at[1]) * lut.width() + at[0];
        for (int k = 0; k < 3; ++k) sum[k] += w * texels[texel * 4 + k];
    }
    return sum;
}

// Runs the real kernel on small images. The tables are loaded once for the suite, while each test
// builds its own images and pass through run().
class VoduzaPostPassGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto handle = render::atmosphere::AtmosphereLutHandle::load_shipped(render::atmosphere::AtmosphereConfig{});
        ASSERT_TRUE(handle.ok()) << handle.error().message();
        handle_ = std::make_shared<const render::atmosphere::AtmosphereLutHandle>(std::move(*handle));
    }
    // Drops the suite's reference to the tables; without this the static member would hold them
    // until the program ends.
    static void TearDownTestSuite() { handle_.reset(); }

    void SetUp() override {
        auto context = gpu::context::try_ctx();
        ASSERT_TRUE(context.ok()) << context.error().display();
        context_ = *context;
    }

    const gpu::Device& device() const { return context_->device(); }
    const gpu::Queue& queue() const { return context_->queue(); }

    // The pass over a `width` x 2 image from a camera 1 km up looking at the
    // horizon; every pixel's accumulation, depth and visibility given.
    std::vector<float> run(std::uint32_t width, const std::vector<std::array<float, 4>>& accumulation,
                           const std::vector<float>& depth, const std::vector<std::uint8_t>& visible,
                           std::optional<VoduzaPostPass>* kept = nullptr) {
        // Two rows put one above the horizon and one below it. The accumulation, depth and
        // visibility vectors must each hold width * 2 entries.
        const std::uint32_t height = 2;
        TerrainReferenceDesc desc;
        desc.width = width;
        desc.height = height;
        desc.origin = {0.0f, 1000.0f, 0.0f};
        desc.look_at = {0.0f, 1000.0f, -10.0f};
        desc.fov_y = 60.0f;
        desc.sun_elevation_deg = 30.0f;
        // Shares the suite's tables with the request, which is where the pass finds them.
        desc.atmosphere = handle_;
        auto accum = gpu::resources::tracked_create_buffer_init(
            device(), {"voduza test accumulation", gpu::bytes_of(std::span<const std::array<float, 4>>(accumulation)),
                       WGPUBufferUsage_Storage});
        EXPECT_TRUE(accum.ok());
        const auto texture = [&](const char* label, WGPUTextureFormat format, WGPUTextureUsage usage) {
            auto made = gpu::resources::tracked_create_texture(device(), gpu::texture_2d(label, width, height, format, usage));
            EXPECT_TRUE(made.ok());
            return std::move(*made);
        };
        // Without a binding usage these two textures cannot be bound to a shader under WebGPU's
        // rules, so the pass has to copy from them.
        const WGPUTextureUsage source = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
        gpu::resources::TrackedTexture depth_tex = texture("voduza test depth", WGPUTextureFormat_R32Float, source);
        gpu::resources::TrackedTexture visibility_tex = texture("voduza test visibility", WGPUTextureFormat_RGBA8Unorm, source);
        gpu::resources::TrackedTexture out = texture("voduza test out", WGPUTextureFormat_RGBA16Float,
                                                WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc);
        // Both source formats take 4 bytes a pixel, hence the same row pitch of width * 4 here and
        // for the visibility below.
        gpu::write_texture(queue(), gpu::TextureRegion{depth_tex.texture()},
                           gpu::bytes_of(std::span<const float>(depth)), {0, width * 4, height}, {width, height, 1});
        std::vector<std::uint8_t> rgba;
        // The mask value goes into red: 255 marks terrain and 0 marks sky.
        for (const std::uint8_t v : visible) rgba.insert(rgba.end(), {v, 0, 0, 255});
        gpu::write_texture(queue(), gpu::TextureRegion{visibility_tex.texture()}, rgba, {0, width * 4, height},
                           {width, height, 1});
        const gpu::TextureView out_view = gpu::whole_view(out.texture());
        const TerrainReferenceDesc& d = desc;
        // After the camera basis come exposure 1 and, behind the sun direction, intensity 2. The
        // expected values in the tests are worked out from these two numbers.
        auto pass = VoduzaPostPass::create({device(), queue(), width, height, d, terrain_camera_basis(d), 1.0f,
                                            terrain_sun_direction(d), 2.0f, *accum, out_view});
        EXPECT_TRUE(pass.ok()) << pass.error().full_text();
        // Returns an empty image, which the size checks in the tests then report.
        if (!pass.ok()) return {};
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "voduza test");
        // The 8 is the frame count that turns the accumulated sums into means, so the tests scale
        // their radiance by 8.
        pass->encode(encoder, queue(), depth_tex, visibility_tex, 8);
        auto commands = gpu::finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok());
        // The texture writes above were queued earlier on the same queue, so they are complete
        // before the pass reads them.
        gpu::submit(queue(), {&*commands});
        auto bytes = render_terrain::read_texture_pixels(device(), queue(), out, width, height, 8);
        EXPECT_TRUE(bytes.ok());
        std::vector<float> values;
        // Two bytes make one half float, so an image of 4 x 2 pixels yields 32 values. The copy
        // through memcpy avoids reading a 16-bit value through a byte pointer.
        for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) {
            std::uint16_t h = 0;
            std::memcpy(&h, bytes->data() + i, 2);
            values.push_back(foundation::util::half_to_float(h));
        }
        // Handed over last, once the pass has done its work, so that a test can inspect its
        // dispatch size, uniforms and memory.
        if (kept) kept->emplace(std::move(*pass));
        return values;
    }

    // Shared by all tests of the suite and set before the first one runs.
    static inline std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> handle_;
    const gpu::context::GpuContext* context_ = nullptr;
};

TEST_F(VoduzaPostPassGpu, AnUploadOneTexelShortIsRefusedWithItsLabel) {
    // Eight texels need 32 halves; this holds 28, one texel of four channels too few.
    const std::vector<std::uint16_t> halves(2 * 2 * 2 * 4 - 4, 0);
    auto refused = upload_lut(device(), queue(), "hybrid-pt-voduza-aerial", 2, 2, 2, halves, WGPUTextureDimension_3D,
                              WGPUTextureViewDimension_3D);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message(), "hybrid-pt-voduza-aerial has an invalid RGBA16F payload");
    // Zero texels need zero halves, so the empty payload does match the size. The refusal shows
    // that an empty axis is rejected in its own right.
    auto zero_axis = upload_lut(device(), queue(), "hybrid-pt-voduza-transmittance", 0, 2, 1, {},
                                WGPUTextureDimension_2D, WGPUTextureViewDimension_2D);
    ASSERT_FALSE(zero_axis.ok());
    EXPECT_EQ(zero_axis.error().message(), "hybrid-pt-voduza-transmittance has an invalid RGBA16F payload");
}

TEST_F(VoduzaPostPassGpu, ATerrainPixelAtDepthZeroKeepsItsMeanRadiance) {
    // At depth 0 the segment transmits white and the far end is the camera:
    // nothing is scattered in, the mean radiance stays as it is.
    const std::vector<std::array<float, 4>> accum(8, {8.0f * 0.5f, 8.0f * 0.25f, 8.0f * 2.0f, 8.0f});
    const auto out = run(4, accum, std::vector<float>(8, 0.0f), std::vector<std::uint8_t>(8, 255));
    ASSERT_EQ(out.size(), 32u);
    for (std::size_t p = 0; p < 8; ++p) {
        // The output is tone mapped as x / (1 + x) at exposure 1. The sum 4.0 over 8 frames is a
        // mean of 0.5, which becomes 0.5 / 1.5 = 0.333.
        EXPECT_NEAR(out[p * 4 + 0], 0.5f / 1.5f, 1e-3f) << p;
        EXPECT_NEAR(out[p * 4 + 1], 0.25f / 1.25f, 1e-3f) << p;
        EXPECT_NEAR(out[p * 4 + 2], 2.0f / 3.0f, 1e-3f) << p;
        EXPECT_EQ(out[p * 4 + 3], 1.0f) << p;
    }
}

TEST_F(VoduzaPostPassGpu, DistantTerrainIsVeiledByTheAtmosphere) {
    // Black terrain, so whatever light appears in the output was added by the atmosphere along the
    // way.
    const std::vector<std::array<float, 4>> accum(8, {0.0f, 0.0f, 0.0f, 8.0f});
    const auto near = run(4, accum, std::vector<float>(8, 0.0f), std::vector<std::uint8_t>(8, 255));
    const auto far = run(4, accum, std::vector<float>(8, 50000.0f), std::vector<std::uint8_t>(8, 255));
    ASSERT_EQ(far.size(), 32u);
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(near[p * 4 + 2], 0.0f) << p;           // black terrain at the camera stays black
        EXPECT_GT(far[p * 4 + 2], 0.01f) << p;           // 50 km away it takes the sky's light
        EXPECT_GT(far[p * 4 + 2], far[p * 4 + 0]) << p;  // blue first
    }
}

TEST_F(VoduzaPostPassGpu, ASkyPixelShowsTheTableSkyWhateverItsAccumulation) {
    // Eighteen pixels in 9 x 2. Depth is zero throughout, so the sky must be chosen by visibility
    // and not by distance.
    const std::vector<float> depth(18, 0.0f);
    const std::vector<std::uint8_t> sky(18, 0);
    std::optional<VoduzaPostPass> pass;
    const auto dark = run(9, std::vector<std::array<float, 4>>(18, {0.0f, 0.0f, 0.0f, 8.0f}), depth, sky, &pass);
    // A sum of 80 over 8 frames is a mean of 10, which would come out near 0.91 if the
    // accumulation leaked into a sky pixel.
    const auto bright = run(9, std::vector<std::array<float, 4>>(18, {80.0f, 80.0f, 80.0f, 8.0f}), depth, sky);
    ASSERT_EQ(dark.size(), 18u * 4);
    // Compared exactly, since accumulation must have no influence at all on these pixels.
    EXPECT_EQ(dark, bright);
    // The pixel's centre ray in the camera looking north at the horizon
    // from 1 km, the sun 30 degrees up in the east, intensity 2, exposure 1.
    const double t = std::tan(30.0 * 3.14159265358979 / 180.0);
    // A unit vector: the cosine of 30 degrees along +x and its sine, 0.5, straight up.
    const std::array<double, 3> sun{std::cos(30.0 * 3.14159265358979 / 180.0), 0.5, 0.0};
    for (std::size_t p = 0; p < 18; ++p) {  // every pixel written, the ninth column too
        // Pixel centres mapped to [-1, 1]. Column 4 gives (4.5 / 9) * 2 - 1 = 0, the middle of the
        // image, and column 0 gives -0.889.
        const double nx = ((p % 9) + 0.5) / 9.0 * 2.0 - 1.0;
        // Rows run downwards while y points up, hence the flip: row 0 gives 0.5 and row 1 gives
        // -0.5.
        const double ny = (1.0 - ((p / 9) + 0.5) / 2.0) * 2.0 - 1.0;
        // The vertical field of view of 60 degrees gives t = tan(30 degrees), and 4.5 is the
        // aspect ratio 9 / 2.
        std::array<double, 3> v{nx * t * 4.5, ny * t, -1.0};  // right +x, up +y, forward -z
        const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v) c /= n;
        // Height is a fraction of 100 km, so 1 km is 0.01. The y components are the cosines to the
        // zenith, and the dot product is the cosine between view and sun.
        const auto s = host_scattering(handle_->luts(), 1000.0 / 100000.0, sun[1], v[1],
                                       v[0] * sun[0] + v[1] * sun[1] + v[2] * sun[2]);
        for (std::size_t k = 0; k < 3; ++k) {
            const double lit = s[k] * 2.0;
            // The table value times intensity 2, tone mapped like terrain. The tolerance is 0.2
            // percent plus a small floor for dark channels, which leaves room for half-float
            // output and filtering on the device.
            EXPECT_NEAR(dark[p * 4 + k], lit / (1.0 + lit), 2e-3 * (lit / (1.0 + lit)) + 1e-4) << p << " " << k;
        }
        EXPECT_GT(dark[p * 4 + 2], dark[p * 4 + 0]) << p;  // a blue sky
    }
    ASSERT_TRUE(pass.has_value());
    // Nine columns need a second group across, which is consistent with groups of eight; rounding
    // down would leave the ninth column unwritten.
    EXPECT_EQ(pass->dispatch(), (std::array<std::uint32_t, 3>{2, 1, 1}));
    EXPECT_EQ(pass->uniforms().dimensions_frames, (std::array<std::uint32_t, 4>{9, 2, 0, 11}));
    EXPECT_EQ(pass->uniforms().lut_dimensions0, (std::array<std::uint32_t, 4>{32, 8, 8, 16}));
    // Eight bytes for each of the 18 pixels, the tables without the single-scattering one (two
    // bytes for each of its values), and a fixed 160 bytes. The pass does not count the table it
    // does not use.
    EXPECT_EQ(pass->gpu_bytes(), 9u * 2 * 8 + handle_->byte_size() - 2 * handle_->luts().single_scattering.values().size() + 160);
}

}  // namespace
}  // namespace qv::trace::hybrid
