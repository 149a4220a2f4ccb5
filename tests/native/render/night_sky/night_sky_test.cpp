// The night-sky overlay drawn on the device: pixels predicted from the host's
// projection of the instance records through the golden camera, and the
// display resolve's tone map. Images stay small except the golden frame,
// which is rendered once for the whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "geo/astro/night_instances.hpp"
#include "geo/astro/observation_slot.hpp"
#include "geo/astro/set_observation.hpp"
#include "geo/astro/star_appearance.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/night_sky/golden_frame.hpp"
#include "render/night_sky/moon_albedo.hpp"
#include "render/night_sky/night_resolve.hpp"

namespace qv::render::night_sky {
namespace {

using geo::astro::observation::ObservationSnapshot;

// Gives every test here the device and queue of one context reference. A failed lookup is thrown
// as a runtime_error, so GoogleTest reports the error text as a failure of the running test
// instead of the helper dereferencing an empty result.
const gpu::context::GpuContext& ctx() {
    auto made = gpu::context::try_ctx();
    if (!made) throw std::runtime_error(made.error().display());
    return **made;
}

// Tightly packed RGBA8 pixels, row after row, four bytes each, so pixel (x, y) starts at byte (y *
// width + x) * 4. at() does no bounds check; callers must keep x and y inside the image.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Image read(const render::frames::Frame& frame) {
    return {frame.width(), frame.height(), frame.to_rgba8(false).value()};
}

double srgb(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }
// Predicts the 8-bit code of a linear HDR value: Reinhard first, then the sRGB curve, then
// rounding. For 1.0 that is 1 / 2 = 0.5, encoded to 0.7354, times 255 = 187.5, giving 188.
int display_code(double hdr) { return static_cast<int>(std::lround(255.0 * srgb(hdr / (1.0 + hdr)))); }

// The background after the resolve: (0.004, 0.006, 0.018) tone-mapped.
std::array<int, 3> background_code() {
    return {display_code(kBackground[0]), display_code(kBackground[1]), display_code(kBackground[2])};
}

// Allows one code of difference per colour channel, because the GPU and the host may round the
// same value differently. Alpha is not compared.
bool is_background(const std::uint8_t* p) {
    const auto bg = background_code();
    for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - bg[static_cast<std::size_t>(c)]) > 1) return false;
    }
    return true;
}

// A plain channel sum from 0 to 765. The resolved background comes to about 13 + 18 + 36 = 67,
// which is the level the thresholds below have to clear.
int brightness(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

// Where a sky direction lands in a width × height golden-camera image (pixel
// coordinates, pixel centres at .5), or nothing behind the camera.
std::optional<std::array<double, 2>> project(const foundation::math::DVec3& d, std::uint32_t width, std::uint32_t height) {
    // The camera is rebuilt for the given size, so width and height must be those of the image
    // being checked or the predicted pixel will not match.
    const CameraUniforms cam = golden_camera(width, height);
    auto mul = [](const std::array<float, 16>& m, const std::array<double, 4>& v) {
        std::array<double, 4> out{};
        for (std::size_t r = 0; r < 4; ++r) {
            // Matrices are stored column by column, so row r of column c sits at index c * 4 + r.
            for (std::size_t c = 0; c < 4; ++c) out[r] += m[c * 4 + r] * v[c];
        }
        return out;
    };
    // A sky direction has w = 0, which drops the view matrix's translation: the sky does not shift
    // with the camera's position. The rotated vector then gets w = 1 so that it can go through the
    // projection as a point.
    const auto v = mul(cam.view, {d[0], d[1], d[2], 0.0});
    const auto clip = mul(cam.proj, {v[0], v[1], v[2], 1.0});
    if (clip[3] <= 0.0) return std::nullopt;
    // Clip x and y from -1 to 1 become 0 to width and 0 to height. The y term is subtracted
    // because clip y points up while image rows count downward.
    return std::array<double, 2>{(clip[0] / clip[3] * 0.5 + 0.5) * width, (0.5 - clip[1] / clip[3] * 0.5) * height};
}

const ObservationSnapshot& golden_snapshot() {
    // The static runs set_observation once per process, on the first call, and keeps the snapshot
    // alive for the references handed out. Later calls do not make this observation current again.
    // Tests that need other positions copy the snapshot and edit the copy.
    static const geo::astro::observation::SnapshotRef snapshot =
        geo::astro::observation::set_observation(geo::astro::UtcDateTime::create(2026, 12, 27, 14, 0, 0.0).value(),
                                            geo::astro::Observer{19.8207, -155.4681, 4205.0})
            .value();
    return *snapshot;
}

TEST(NightSkyCamera, LooksHighIntoTheSouthWithEastOnTheLeft) {
    // Azimuth 180, altitude 80 is the view's axis, so it must land on the exact middle of a 96 x
    // 64 image, at (48, 32).
    const auto centre = project(geo::astro::night::sky_direction(180.0, 80.0), 96, 64).value();
    EXPECT_NEAR(centre[0], 48.0, 1e-3);
    EXPECT_NEAR(centre[1], 32.0, 1e-3);
    // Looking south, east is on the left and the zenith above the centre.
    EXPECT_LT(project(geo::astro::night::sky_direction(170.0, 80.0), 96, 64).value()[0], 48.0);
    EXPECT_LT(project(geo::astro::night::sky_direction(180.0, 85.0), 96, 64).value()[1], 32.0);
}

TEST(MoonAlbedo, IsAGreyMapWithMariaDarkerThanHighlands) {
    const auto texels = moon_albedo_texels();
    ASSERT_EQ(texels.size(), 128u * 64u);
    const auto [lo, hi] = std::minmax_element(texels.begin(), texels.end());
    EXPECT_GT(*lo, 20);
    EXPECT_LT(*hi, 250);
    // Mare Imbrium (north-west of the disc centre) is darker than the
    // southern highlands around Tycho.
    const auto at = [&](double longitude, double latitude) {
        // Longitude -180 is column 0 and latitude 90 is row 0. For (-16, 33) the column is 164 /
        // 360 * 128 = 58 and the row 57 / 180 * 64 = 20, both truncated. Longitude 180 or latitude
        // -90 would index one past the last column or row.
        const auto column = static_cast<std::size_t>((longitude + 180.0) / 360.0 * 128.0);
        const auto row = static_cast<std::size_t>((90.0 - latitude) / 180.0 * 64.0);
        return texels[row * 128 + column];
    };
    // The margin asks for a difference of more than 20 levels, so slight texture noise cannot
    // satisfy the comparison.
    EXPECT_LT(at(-16.0, 33.0) + 20, at(-11.0, -43.0));
}

TEST(NightSkyResources, HoldEveryRecordOfTheCatalogueAndTheAlbedoMap) {
    const gpu::Device& device = ctx().device();
    auto camera = gpu::create_bind_group_layout(
        device, "night.test.camera_bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, sizeof(CameraUniforms))});
    ASSERT_TRUE(camera);
    // The pipelines are built against the caller's camera layout, so the layout has to exist
    // first.
    auto made = create_resources(device, ctx().queue(), *camera, WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(made) << made.error().full_text();
    EXPECT_EQ(made->instances.size(), 582528u);
    EXPECT_EQ(made->moon_albedo.size(), (gpu::Extent3D{128, 64, 1}));
    EXPECT_EQ(made->moon_albedo.format(), WGPUTextureFormat_R8Unorm);

    // A longer list than the buffer holds is cut at its capacity.
    const std::vector<geo::astro::night::NightInstance> many(geo::astro::night::kInstanceCapacity + 3);
    EXPECT_EQ(write_instances(ctx().queue(), *made, many), geo::astro::night::kInstanceCapacity);
    // An empty list is valid and reports zero records, which leaves nothing to draw.
    EXPECT_EQ(write_instances(ctx().queue(), *made, {}), 0u);
}

TEST(NightSkyRender, DimensionsOutside1To4096AreRefusedBeforeAnyWork) {
    // Each pair breaks one dimension at one end of the range and keeps the other valid at 10, so a
    // check missing for either width or height shows up by itself.
    for (const auto& [w, h] : {std::pair{0u, 10u}, {10u, 0u}, {4097u, 10u}, {10u, 4097u}}) {
        const auto refused = check_dimensions(w, h);
        ASSERT_FALSE(refused) << w << "x" << h;
        EXPECT_EQ(refused.error().display(), "Render error: night-sky dimensions must be within 1..=4096");
    }
    EXPECT_TRUE(check_dimensions(4096, 4096));
    EXPECT_TRUE(check_dimensions(1, 1));

    // Taken before the refused call and compared after it: the size check has to come before the
    // frame changes the process-wide observation, or a rejected request would still alter what
    // later callers see.
    const auto before = geo::astro::observation::current_observation();
    const auto refused = night_golden_frame(4097, 512);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Render error: night-sky dimensions must be within 1..=4096");
    EXPECT_EQ(geo::astro::observation::current_observation(), before);
}

TEST(NightSkyRender, OnlyTheStarAboveTheHorizonIsDrawnAtItsProjectedPixel) {
    // A copy, so the edits below leave the shared golden snapshot as it was for the other tests.
    ObservationSnapshot snapshot = golden_snapshot();
    snapshot.bodies[0].position = {0.0, -40.0, 1.0};  // astronomical night
    // Every other body goes below the horizon too, so any lit pixel can come only from the stars
    // set below.
    for (std::size_t i = 1; i < snapshot.bodies.size(); ++i) snapshot.bodies[i].position = {0.0, -30.0, 1.0};
    const auto star = [](double az, double alt) {
        return geo::astro::observation::ObservedStar{az, alt, geo::astro::star_flux(-1.0f), 1.0, {1.0f, 1.0f, 1.0f}, -1.0f};
    };
    // One inside the view, one below the horizon.
    snapshot.stars = {star(186.0, 77.0), star(0.0, -10.0)};

    constexpr std::uint32_t kW = 48, kH = 32;
    const Image image = read(render_night_sky(ctx().device(), ctx().queue(), snapshot, kW, kH).value());
    const auto at = project(geo::astro::night::sky_direction(186.0, 77.0), kW, kH).value();
    int lit = 0;
    for (int y = 0; y < static_cast<int>(kH); ++y) {
        for (int x = 0; x < static_cast<int>(kW); ++x) {
            if (is_background(image.at(x, y))) continue;
            ++lit;
            // The tent covers at most the four pixels around the centre.
            EXPECT_LE(std::abs(x + 0.5 - at[0]), 1.0) << x << "," << y;
            EXPECT_LE(std::abs(y + 0.5 - at[1]), 1.0) << x << "," << y;
        }
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 4);
    // Truncating the projected position gives the pixel that contains the star's centre, which
    // receives the largest share of the tent.
    const std::uint8_t* brightest = image.at(static_cast<int>(at[0]), static_cast<int>(at[1]));
    EXPECT_GT(brightness(brightest), 3 * 60);
}

// A snapshot whose bodies are all below the horizon but the Sun at the
// given altitude, with a bright star, Venus and the Moon placed in view.
ObservationSnapshot star_venus_and_moon(double sun_altitude) {
    ObservationSnapshot snapshot = golden_snapshot();
    // Lowers every body first, the Sun included; the assignments after it then raise the chosen
    // ones. Swapping the order would put them back below the horizon.
    for (auto& entry : snapshot.bodies) entry.position = {0.0, -30.0, 1.0};
    snapshot.bodies[0].position = {90.0, sun_altitude, 1.0};
    snapshot.bodies[static_cast<std::size_t>(geo::astro::Body::Venus)].position = {176.0, 79.0, 0.7};
    snapshot.bodies[static_cast<std::size_t>(geo::astro::Body::Moon)].position = {180.0, 82.0, 0.0026};
    // Replaces the whole catalogue with one star, so no other star can light the pixels that the
    // test samples.
    snapshot.stars = {{186.0, 77.0, geo::astro::star_flux(-1.0f), 1.0, {1.0f, 1.0f, 1.0f}, -1.0f}};
    return snapshot;
}

TEST(NightSkyRender, TwilightHidesStarsAndPlanetsButNotTheMoon) {
    // 955 pixels per radian at this height: a planet's disc is about one
    // pixel in radius, the Moon's four; the narrow width keeps it cheap.
    constexpr std::uint32_t kW = 96, kH = 512;
    // Samples the single pixel holding the projected direction. value() relies on the direction
    // being in front of the camera, and at() on it falling inside the narrow image.
    const auto pixel = [&](const Image& image, double az, double alt) {
        const auto at = project(geo::astro::night::sky_direction(az, alt), kW, kH).value();
        return image.at(static_cast<int>(at[0]), static_cast<int>(at[1]));
    };
    const auto render = [&](double sun_altitude) {
        return read(render_night_sky(ctx().device(), ctx().queue(), star_venus_and_moon(sun_altitude), kW, kH).value());
    };
    const Image night = render(-40.0);
    EXPECT_FALSE(is_background(pixel(night, 186.0, 77.0)));
    EXPECT_FALSE(is_background(pixel(night, 176.0, 79.0)));
    EXPECT_FALSE(is_background(pixel(night, 180.0, 82.0)));

    // With the Sun 4 degrees down, the star and Venus must resolve to plain background, while the
    // Moon's pixel stays lit.
    const Image dusk = render(-4.0);
    EXPECT_TRUE(is_background(pixel(dusk, 186.0, 77.0)));
    EXPECT_TRUE(is_background(pixel(dusk, 176.0, 79.0)));
    EXPECT_FALSE(is_background(pixel(dusk, 180.0, 82.0)));
    int lit = 0;
    for (std::size_t i = 0; i < dusk.rgba.size(); i += 4) lit += is_background(&dusk.rgba[i]) ? 0 : 1;
    int moon = 0;
    // Counts the lit pixels of the whole night image, the star and Venus as well as the Moon, so
    // the dusk count has to be positive but strictly smaller.
    for (std::size_t i = 0; i < night.rgba.size(); i += 4) moon += is_background(&night.rgba[i]) ? 0 : 1;
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, moon);  // at night the star and Venus add to the Moon's pixels
}

TEST(NightSkyRender, ResolveMapsHdrThroughReinhardAndSrgb) {
    const gpu::Device& device = ctx().device();
    const gpu::Queue& queue = ctx().queue();
    auto hdr = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("night.test.resolve_hdr", 3, 1, WGPUTextureFormat_RGBA16Float,
                                WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    ASSERT_TRUE(hdr);
    // Half floats 0, 1 and 4 in every colour channel, alpha 1.
    const std::uint16_t zero = 0x0000, one = 0x3C00, four = 0x4400;
    const std::array<std::uint16_t, 12> texels{zero, zero, zero, one, one, one, one, one, four, four, four, one};
    // Three texels of four 2-byte channels make 24 bytes per row. A queue write accepts that; the
    // 256-byte row alignment of WebGPU applies to copies between buffers and textures recorded in
    // an encoder.
    gpu::write_texture(queue, gpu::TextureRegion{.texture = hdr->texture()},
                       gpu::bytes_of(std::span<const std::uint16_t>(texels)),
                       gpu::TexelLayout{.bytes_per_row = 24, .rows_per_image = 1}, gpu::Extent3D{3, 1, 1});
    auto sdr = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("night.test.resolve_sdr", 3, 1, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    ASSERT_TRUE(sdr);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "night.test.resolve");
    // This only records the pass. Nothing reaches the target until the finished commands are
    // submitted below.
    ASSERT_TRUE(record_resolve(device, encoder, hdr->create_view(), sdr->create_view()));
    auto commands = gpu::finish_commands(device, encoder);
    ASSERT_TRUE(commands);
    gpu::submit(queue, {&*commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);

    // The target texture moves into the Frame, so sdr must not be used after this line. The
    // CopySrc usage it was created with is what allows the pixels to be read back.
    const Image image = read(render::frames::Frame(device, queue, std::move(*sdr), 3, 1, WGPUTextureFormat_RGBA8Unorm));
    const int want[3] = {0, display_code(1.0), display_code(4.0)};
    EXPECT_EQ(want[1], 188);  // sRGB of 0.5
    EXPECT_EQ(want[2], 231);  // sRGB of 0.8
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.at(x, 0)[c], want[x], 1) << x << " " << c;
        // Alpha skips the tone map: an input of 1 stays at 255, where the colour curve would have
        // made it 188.
        EXPECT_EQ(image.at(x, 0)[3], 255);
    }
}

// The golden frame, rendered once: stars where the host projects them and
// the untouched sky exactly the resolved background.
TEST(NightSkyGolden, BrightStarsWhereProjectedAndBackgroundElsewhere) {
    constexpr std::uint32_t kW = 768, kH = 512;
    const Image image = read(night_golden_frame(kW, kH).value());
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    // Read after the render, because the frame leaves its observation current and the predictions
    // below must use the same sky.
    const ObservationSnapshot& snapshot = *geo::astro::observation::current_observation();
    ASSERT_LT(snapshot.bodies[0].position.altitude_deg, -18.0);  // full twilight factor
    const auto records = geo::astro::night::instances(snapshot).value();

    // Pixels a drawn object may touch: 5 × 5 around each star centre, the
    // projected disc and a margin around a planet or the Moon.
    std::vector<bool> near(static_cast<std::size_t>(kW) * kH, false);
    // Marks a square of 2 * reach + 1 pixels a side, clipped to the image, so objects centred just
    // outside still cover the edge pixels they may touch.
    auto mark = [&](double cx, double cy, int reach) {
        for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
            for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
                if (x >= 0 && y >= 0 && x < static_cast<int>(kW) && y < static_cast<int>(kH))
                    near[static_cast<std::size_t>(y) * kW + x] = true;
            }
        }
    };
    int bright_checked = 0;
    for (const auto& r : records) {
        const foundation::math::DVec3 d{r.direction_radius[0], r.direction_radius[1], r.direction_radius[2]};
        // The second component points up, so zero or less means on or below the horizon, where
        // nothing is expected to be drawn.
        if (d[1] <= 0.0) continue;
        const auto at = project(d, kW, kH);
        if (!at) continue;
        const bool star = r.right_kind[3] == geo::astro::night::kKindStar;
        // 955 pixels per radian at this field of view and height.
        mark((*at)[0], (*at)[1], star ? 2 : static_cast<int>(r.direction_radius[3] * 955.0) + 3);
        // The 3-pixel border keeps the 3 x 3 search below inside the image, as at() would
        // otherwise read out of range.
        const bool inside = (*at)[0] > 3 && (*at)[1] > 3 && (*at)[0] < kW - 3 && (*at)[1] < kH - 3;
        if (!inside || (star && r.color_intensity[3] < 0.01f)) continue;  // brighter than V 3.25, or any body
        // Takes the brightest of nine pixels, because a centre near a pixel edge spreads its light
        // and rounding may favour a neighbour.
        int best = 0;
        for (int y = static_cast<int>((*at)[1]) - 1; y <= static_cast<int>((*at)[1]) + 1; ++y) {
            for (int x = static_cast<int>((*at)[0]) - 1; x <= static_cast<int>((*at)[0]) + 1; ++x)
                best = std::max(best, brightness(image.at(x, y)));
        }
        const auto bg = background_code();
        EXPECT_GT(best, bg[0] + bg[1] + bg[2] + 6) << "at " << (*at)[0] << "," << (*at)[1];
        ++bright_checked;
    }
    // Guards against passing with nothing tested, should the filters above skip every record.
    EXPECT_GE(bright_checked, 5);

    std::size_t far = 0;
    for (int y = 0; y < static_cast<int>(kH); ++y) {
        for (int x = 0; x < static_cast<int>(kW); ++x) {
            if (near[static_cast<std::size_t>(y) * kW + x]) continue;
            ++far;
            if (!is_background(image.at(x, y))) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is not background";
                // Stops at the first stray pixel, so a wrong background gives one failure instead
                // of hundreds of thousands.
                return;
            }
        }
    }
    // More than half of the 393,216 pixels must have been compared, or the mask would be hiding
    // too much for the background check to mean anything.
    EXPECT_GT(far, kW * kH / 2);
}

}  // namespace
}  // namespace qv::render::night_sky
