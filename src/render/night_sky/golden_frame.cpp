/*
 * Turns an observation snapshot into a finished 8-bit image in one blocking call. The snapshot
 * becomes instance records on the CPU, which are drawn over a cleared floating-point target and
 * then resolved into the texture that the returned Frame takes over. Both passes go into a single
 * command encoder, so nothing is submitted until the resolve has been recorded. The
 * night_golden_frame entry point supplies the fixed observation and adds the model notes once
 * rendering has succeeded. Size checks come before all other work in both entry points, because
 * the camera divides by the dimensions.
 */
#include "render/night_sky/golden_frame.hpp"

#include <cmath>
#include <numbers>

#include "foundation/math/perspective_inverse.hpp"
#include "geo/astro/night_instances.hpp"
#include "geo/astro/set_observation.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/camera/projection.hpp"
#include "render/night_sky/night_resolve.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::night_sky {

namespace {

// Each name is used twice, by the timer and by the untimed fallback, so a certificate shows the
// same two passes either way.
constexpr std::string_view kOverlayPass = "astro.night.overlay";
constexpr std::string_view kResolvePass = "astro.night.resolve";

// What the overlay's models are, for whoever reads the certificate.
constexpr std::pair<std::string_view, std::string_view> kModelNotes[] = {
    {"astro.twilight",
     "RADAZO civil-to-astronomical smoothstep; solar altitude -4 to -18 degrees; rendering visibility model"},
    {"astro.moonlight",
     "Krisciunas and Schaefer 1991 phase and extinction; 0.172 mag per airmass; 0.25 lux pre-extinction reference; "
     "live terrain term normalized by the modeled zenith full Moon after extinction (not applied to this sky-only "
     "golden)"},
    {"astro.star_photometry",
     "catalogue magnitude-to-irradiance ratio; resolution-invariant pixel-integrated tent splat in linear HDR; "
     "exposure 0.20; one Reinhard plus sRGB display resolve; no visibility floor"},
    {"astro.planet_display", "artistic fixed display intensities; no physical planetary photometry claim"},
};

// The column-major matrix whose rows are the given vectors (a rotation
// taking world directions into the camera's frame).
std::array<float, 16> rows_matrix(const std::array<std::array<double, 3>, 3>& rows) {
    // Element (row r, column c) lies at index c * 4 + r, so rows[1][2] lands in m[9]. Entries 12
    // to 14 stay zero: there is no translation, which fits an eye at the origin.
    std::array<float, 16> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[static_cast<std::size_t>(c * 4 + r)] = static_cast<float>(rows[r][c]);
    }
    m[15] = 1.0f;
    return m;
}

// Stands in for a matrix inverse in golden_camera. That holds only while the input is a pure
// rotation; a view with a translation would need a real inverse.
std::array<float, 16> transposed(const std::array<float, 16>& m) {
    std::array<float, 16> t{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t[static_cast<std::size_t>(c * 4 + r)] = m[static_cast<std::size_t>(r * 4 + c)];
    }
    return t;
}

}  // namespace

Result<void> check_dimensions(std::uint32_t width, std::uint32_t height) {
    // Both ends are accepted: 1 and 4096 pass, 0 and 4097 are refused. Refusing zero also keeps
    // golden_camera from dividing by it.
    if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension)
        return unexpected(Error::render(kDimensionMessage));
    return {};
}

// Does not check its arguments; both must be nonzero, which render_night_sky ensures by calling
// check_dimensions first.
CameraUniforms golden_camera(std::uint32_t width, std::uint32_t height) {
    // Ten degrees from the zenith. The world's y axis points up, so forward is about (0, 0.985,
    // 0.174), an altitude of 80 degrees. The three vectors are orthonormal and right × up equals
    // −forward, so the rows form a proper rotation without mirroring.
    const double tilt = 10.0 * std::numbers::pi / 180.0;
    const std::array<double, 3> right{-1.0, 0.0, 0.0};
    const std::array<double, 3> up{0.0, std::sin(tilt), -std::cos(tilt)};
    const std::array<double, 3> forward{0.0, std::cos(tilt), std::sin(tilt)};
    // The camera looks along its −z: the third row is −forward.
    const std::array<float, 16> view = rows_matrix({right, up, {-forward[0], -forward[1], -forward[2]}});
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The arguments are fixed and valid: perspective cannot refuse them.
    const render::camera::Mat4 proj = render::camera::checked_perspective(30.0f, aspect, 0.01f, 10.0f).value();
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // The viewport holds the size and its reciprocals: 800 × 400 gives {800, 400, 0.00125,
    // 0.0025}.
    return CameraUniforms{.view = view,
                          .proj = proj.m,
                          .inv_view = transposed(view),
                          .inv_proj = foundation::math::perspective_inverse(proj).m,
                          .eye_position = {0.0f, 0.0f, 0.0f},
                          .pad0 = 0.0f,
                          .viewport = {w, h, 1.0f / w, 1.0f / h}};
}

Result<render::frames::Frame> render_night_sky(const gpu::Device& device, const gpu::Queue& queue,
                                       const geo::astro::observation::ObservationSnapshot& snapshot, std::uint32_t width,
                                       std::uint32_t height) {
    QV_TRY(check_dimensions(width, height));
    // Built before any GPU object, so a snapshot that cannot be turned into records fails without
    // creating any.
    auto records = geo::astro::night::instances(snapshot);
    QV_TRY(records);

    // The same layout serves the camera's bind group and, through create_resources, the pipeline's
    // group 1. That keeps the two compatible when draw binds them.
    auto camera_layout = gpu::create_bind_group_layout(
        device, "astro.night.test.camera_bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, sizeof(CameraUniforms))});
    QV_TRY(camera_layout);
    const CameraUniforms camera = golden_camera(width, height);
    // The contents are supplied at creation and the camera stays the same for the whole render, so
    // no copy usage is requested.
    auto camera_buffer = gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{.label = "astro.night.test.camera",
                                    .contents = gpu::bytes_of(camera),
                                    .usage = WGPUBufferUsage_Uniform});
    QV_TRY(camera_buffer);
    auto camera_group = gpu::create_bind_group(device, "astro.night.test.camera_bg", *camera_layout,
                                               {gpu::buffer_entry(0, camera_buffer->buffer())});
    QV_TRY(camera_group);

    // The format must equal that of the HDR target below; WebGPU rejects a pipeline whose colour
    // format differs from the pass's attachment.
    auto night = create_resources(device, queue, *camera_layout, WGPUTextureFormat_RGBA16Float);
    QV_TRY(night);
    // May be smaller than the number of records, so this count, not records->size(), goes to draw.
    // The queue write takes effect before the command buffer submitted later.
    const std::uint32_t count = write_instances(queue, *night, *records);

    // Written as an attachment by the overlay, then read as a texture by the resolve, hence both
    // usages.
    auto hdr = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("astro.night.test.hdr_target", width, height, WGPUTextureFormat_RGBA16Float,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding));
    QV_TRY(hdr);
    // A plain Unorm format gets no sRGB encoding from the hardware, so the encoding has to come
    // from the resolve itself. An Srgb format here would encode a second time. CopySrc allows the
    // pixels to be copied out afterwards.
    auto sdr = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("astro.night.test.sdr_target", width, height, WGPUTextureFormat_RGBA8Unorm,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc));
    QV_TRY(sdr);
    const gpu::TextureView hdr_view = hdr->create_view();
    const gpu::TextureView sdr_view = sdr->create_view();

    repro::timing::OneShotTiming timer = repro::timing::OneShotTiming::for_device(device, queue);
    gpu::resources::shader_registry::record_shader_use(kNightShaderLabel);
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "astro.night.test.encoder");
    {
        auto timed = timer.begin(encoder, kOverlayPass);
        {
            // The inner scope ends the pass before timer.end touches the encoder, which WebGPU
            // locks while a pass is open. The clear belongs to the pass, so a count of zero still
            // yields a background-coloured sky.
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "astro.night.test.pass",
                          .colors = {gpu::ColorAttachment{
                              .view = hdr_view, .clear = {kBackground[0], kBackground[1], kBackground[2], 1.0}}}});
            draw(pass, *night, *camera_group, count);
        }
        timer.end(encoder, std::move(timed), 1);
    }
    {
        auto timed = timer.begin(encoder, kResolvePass);
        // Must follow the overlay in the encoder, since it reads what that pass wrote. A failure
        // here returns before the submit, so neither pass runs.
        QV_TRY(record_resolve(device, encoder, hdr_view, sdr_view));
        timer.end(encoder, std::move(timed), 1);
    }
    QV_TRY(timer.submit(queue, std::move(encoder)));
    // Waits for the submitted work before the timings are collected and the frame is handed out.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // Without timestamp queries both passes still appear, untimed.
    if (!std::move(timer).record_into_certificate()) {
        repro::certificate::record_pass(kOverlayPass, 0.0, 1);
        repro::certificate::record_pass(kResolvePass, 0.0, 1);
    }
    // The Frame takes ownership of the resolved texture. The HDR target, camera buffer and overlay
    // resources are locals and go away on return, when the device has already finished with them.
    return render::frames::Frame(device, queue, std::move(*sdr), width, height, WGPUTextureFormat_RGBA8Unorm);
}

Result<render::frames::Frame> night_golden_frame(std::uint32_t width, std::uint32_t height) {
    // Checked before anything is published, so a refused size changes nothing.
    QV_TRY(check_dimensions(width, height));
    const auto utc = geo::astro::UtcDateTime::create(2026, 12, 27, 14, 0, 0.0);
    if (!utc) return unexpected(Error::invalid_data(utc.error().message()));
    // Latitude and longitude are in degrees, with west negative, and the height is in metres. This
    // call publishes the observation, so it comes after the size check and the date's validation.
    const auto snapshot =
        geo::astro::observation::set_observation(*utc, geo::astro::Observer{19.8207, -155.4681, 4205.0});
    if (!snapshot) return unexpected(Error::invalid_data(snapshot.error().message()));
    auto ctx = gpu::context::try_ctx();
    QV_TRY(ctx);
    // The snapshot result holds a pointer, hence the double dereference: the first opens the
    // result, the second reaches the snapshot.
    auto frame = render_night_sky((*ctx)->device(), (*ctx)->queue(), **snapshot, width, height);
    QV_TRY(frame);
    // Recorded last, so a failed render leaves no model notes in the certificate.
    for (const auto& [key, text] : kModelNotes) repro::certificate::record_model(key, text);
    return frame;
}

}  // namespace qv::render::night_sky
