/*
 * Traces a scene of hard proxy meshes with the wavefront scheduler and returns its radiance,
 * albedo, normal and depth. The request is validated and turned into meshes first; mesh i then
 * becomes atlas entry i, instance i and material i, and that shared order is what ties a hit to
 * its albedo. Each frame gets its own seeds, adds to one accumulation buffer, and the sum is
 * divided by the frame count after readback. Buffers and bind groups are set up before the frame
 * loop, and the device is drained before anything is read. Failures return early as errors.
 */
#include "trace/fused_reference/render_fused_reference.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <string>

#include "foundation/core/interruption.hpp"
#include "foundation/util/integer_hash.hpp"
#include "foundation/util/progress_log.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/fused_reference/proxy_geometry.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "trace/mesh_atlas/upload.hpp"
#include "trace/restir/light_data.hpp"
#include "trace/scheduler/scheduler.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::fused_reference {

namespace {

namespace pt = ::qv::trace;
using Vec = std::array<float, 3>;

// Storage buffers that the queue can also write; the accumulation buffer adds CopySrc to this for
// its readback.
constexpr WGPUBufferUsage kStorageCopyDst = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
constexpr std::uint32_t kSeedAdd = 0x9E3779B9u;
// Far below anything a camera sees, and of radius 0: the material records
// double as analytic spheres, which must never be hit.
constexpr float kOutOfSight = -1000000.0f;

// Writes the first three entries only: a fourth one, as in a padded record, keeps the value it
// had. An array shorter than three does not compile.
template <std::size_t N>
void put3(float (&to)[N], const Vec& from) {
    static_assert(N >= 3);
    std::copy(from.begin(), from.end(), to);
}

// The buffer takes its size and contents from `values`, so an empty span asks for an empty buffer;
// the callers here that could do with no entries pass at least one.
template <class T>
Result<gpu::resources::TrackedBuffer> reference_buffer(const gpu::Device& device, const char* label,
                                                  std::span<const T> values) {
    return gpu::resources::tracked_create_buffer_init(device, {label, gpu::bytes_of(values), kStorageCopyDst});
}

// A Budget refusal stays what it is; anything else gets the step's words.
Error reference_step_error(const Error& error, const std::string& prefix) {
    if (error.kind() == ErrorKind::Budget) return error;
    return Error::render(prefix + error.message());
}

// One material per mesh, in mesh order. The instances use the mesh index as their material id, so
// skipping or reordering a mesh here would give the others the wrong albedo.
std::vector<pt::wavefront::Sphere> reference_materials(const ProxyGeometry& geometry) {
    std::vector<pt::wavefront::Sphere> materials;
    for (const ProxyMesh& mesh : geometry.meshes) {
        pt::wavefront::Sphere m;
        m.center[1] = kOutOfSight;
        m.radius = 0.0f;
        put3(m.albedo, mesh.albedo);
        m.metallic = 0.0f;
        m.roughness = 1.0f;
        m.ior = 1.0f;
        materials.push_back(m);
    }
    return materials;
}

// Azimuth turns in the x-z plane from +x toward +z, and elevation rises from that plane toward +y.
// Azimuth 90 with elevation 0 puts the sun at +z, so the stored direction is about (0, 0, -1): the
// record holds the way the light travels, the negative of the vector toward the sun.
pt::wavefront::DirectionalLight reference_sun(const hybrid::FusedReferenceDesc& desc) {
    // The angles are worked out in double and narrowed only after the products, which leaves the
    // unit vector with little more than one f32 rounding per component; the division by the length
    // below takes up the rest.
    const double az = static_cast<double>(desc.sun_azimuth_deg) * std::numbers::pi / 180.0;
    const double el = static_cast<double>(desc.sun_elevation_deg) * std::numbers::pi / 180.0;
    const Vec toward{static_cast<float>(std::cos(el) * std::cos(az)), static_cast<float>(std::sin(el)),
                     static_cast<float>(std::cos(el) * std::sin(az))};
    const float len = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
    pt::wavefront::DirectionalLight sun;
    // A NaN length fails this test too, so angles without a usable direction fall back to light
    // from straight above.
    if (len > 0.0f) {
        put3(sun.direction, {-toward[0] / len, -toward[1] / len, -toward[2] / len});
    } else {
        put3(sun.direction, {0.0f, -1.0f, 0.0f});
    }
    sun.intensity = desc.sun_intensity > 0.0f ? desc.sun_intensity : 0.0f;  // a NaN gives 0
    put3(sun.color, desc.sun_color);
    sun.importance = 1.0f;
    return sun;
}

// The seeds are not set here: the frame loop fills them in, together with the frame index, before
// each frame.
pt::wavefront::Uniforms reference_uniforms(const hybrid::FusedReferenceDesc& desc) {
    // The fused render's own basis, so that both trace the same rays.
    const hybrid::CameraBasis basis = hybrid::look_at_basis(desc.cam_origin, desc.cam_look_at, desc.cam_up);
    pt::wavefront::Uniforms u;
    u.width = desc.width;
    u.height = desc.height;
    u.frame_index = 0;
    u.spp = 1;
    put3(u.cam_origin, desc.cam_origin);
    u.cam_fov_y = desc.fov_y_deg * std::numbers::pi_v<float> / 180.0f;
    put3(u.cam_right, basis.right);
    u.cam_aspect = static_cast<float>(desc.width) / static_cast<float>(desc.height);
    put3(u.cam_up, basis.up);
    u.cam_exposure = 1.0f;
    put3(u.cam_forward, basis.forward);
    u.camera_model = 0;
    // Full size equal to the render size, with no pixel offset, makes the frame the whole image
    // rather than a tile of a larger one.
    u.full_width = desc.width;
    u.full_height = desc.height;
    u.pixel_offset_x = 0;
    u.pixel_offset_y = 0;
    u.ortho_half_height = 1.0f;
    u.camera_flags = 0;
    // Only the last two entries are set; the first two keep the defaults of the record.
    u.sensor_rect[2] = 1.0f;
    u.sensor_rect[3] = 1.0f;
    return u;
}

// The four planes as they came back: RGBA f32 per pixel each.
hybrid::FusedReferenceOutput reference_output(const std::vector<std::uint8_t>& bytes, const hybrid::FusedReferenceDesc& desc) {
    // Widened before the multiply, so the pixel count cannot wrap in 32 bits.
    const std::size_t pixels = std::size_t{desc.width} * desc.height;
    // `bytes` must hold the four planes back to back, 16 bytes per pixel each, in the order
    // radiance sum, albedo, normal, depth. The copy into floats avoids reading a byte buffer
    // through a float pointer.
    std::vector<float> texels(bytes.size() / sizeof(float));
    std::memcpy(texels.data(), bytes.data(), texels.size() * sizeof(float));
    // Plane k starts k * pixels * 4 floats in. For a 2 x 2 image, plane 2 (the normals) starts at
    // float 32.
    const auto plane = [&](std::size_t k) { return texels.data() + k * pixels * 4; };
    hybrid::FusedReferenceOutput out;
    out.radiance.resize(3 * pixels);
    out.albedo.resize(3 * pixels);
    out.normal.resize(3 * pixels);
    out.depth.resize(pixels);
    // Only the radiance is a sum over the frames and needs the division; the other planes are
    // copied unscaled.
    const float inverse = 1.0f / static_cast<float>(desc.frames);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            out.radiance[3 * p + c] = plane(0)[4 * p + c] * inverse;
            out.albedo[3 * p + c] = plane(1)[4 * p + c];
            out.normal[3 * p + c] = plane(2)[4 * p + c];
        }
        // Depth sits in the first channel of its texel; the other three are dropped.
        out.depth[p] = plane(3)[4 * p];
    }
    out.width = desc.width;
    out.height = desc.height;
    return out;
}

// Evaluates `expr` once, returns its error from the enclosing function, or declares `target` with
// the moved-out value. It expands to several statements and declares names in the current scope,
// so it cannot be the body of an unbraced `if`, and each target name can be used once per scope.
#define QV_REFERENCE_TAKE(target, expr)                                  \
    auto target##_made = (expr);                                         \
    if (!target##_made.ok()) return unexpected(target##_made.error());   \
    auto target = std::move(*target##_made)

}  // namespace

// Both words depend on the seed and the frame, but mix them differently, the second through the
// seed rotated left by 13 bits. Seed 1 at frame 0 hashes 1 + kSeedAdd and 8192 + kSeedAdd. The
// arithmetic is unsigned and wraps modulo 2^32 by definition. Changing anything here changes the
// random numbers of every reference image.
std::pair<std::uint32_t, std::uint32_t> frame_seeds(std::uint32_t seed, std::uint32_t frame) noexcept {
    const std::uint32_t rotated = (seed << 13) | (seed >> 19);
    return {foundation::util::hash32_21f0aaad((seed ^ frame) + kSeedAdd),
            foundation::util::hash32_21f0aaad(((40509u * frame) ^ rotated) + kSeedAdd)};
}

Result<hybrid::FusedReferenceOutput> render_fused_reference(const gpu::Device& device, const gpu::Queue& queue,
                                                    const hybrid::FusedReferenceDesc& desc, ReferenceRunLog* log) {
    // Comes before any work on the device, so a refused request allocates nothing.
    QV_TRY(hybrid::validate_fused_reference(desc));
    QV_REFERENCE_TAKE(limits, gpu::device_limits(device));
    // The device's largest storage binding is handed to the builder because the proxies end up in
    // storage buffers.
    QV_REFERENCE_TAKE(geometry, build_proxy_geometry(desc, limits.max_storage_buffer_binding_size));

    auto created = pt::scheduler::WavefrontScheduler::create(device, queue, desc.width, desc.height);
    if (!created.ok()) return unexpected(reference_step_error(created.error(), "wavefront scheduler init: "));
    pt::scheduler::WavefrontScheduler scheduler = std::move(*created);
    // Reservoir candidates of the sun on every frame, reused across frames
    // and between neighbours.
    scheduler.restir_enabled = true;
    scheduler.restir_spatial_enabled = true;
    const std::uint32_t enabled = 1;
    // Sets the 32-bit word at byte 12 of the settings to 1 and leaves the bytes before it as the
    // scheduler made them.
    gpu::write_value(queue, scheduler.restir().settings.buffer(), enabled, 12);
    // Black ground, sky and miss: the sun is the only light.
    const std::array<std::uint8_t, 64> black{};
    gpu::write_buffer(queue, scheduler.scene_side().environment.buffer(), 0, black);

    const std::vector<pt::wavefront::Sphere> materials = reference_materials(geometry);
    QV_REFERENCE_TAKE(material_buffer, reference_buffer(device, "fused-reference-materials",
                                                        std::span<const pt::wavefront::Sphere>(materials)));
    const pt::wavefront::DirectionalLight sun = reference_sun(desc);
    QV_REFERENCE_TAKE(sun_buffer, reference_buffer(device, "fused-reference-dir-lights",
                                                   std::span<const pt::wavefront::DirectionalLight>(&sun, 1)));
    // The bind groups below take an area-light buffer although the sun is the only light wanted,
    // and WebGPU does not accept an empty buffer binding. So one tiny light is placed far below
    // the scene.
    pt::wavefront::AreaLight inert;
    inert.position[1] = kOutOfSight;
    inert.radius = 0.000001f;
    inert.normal[1] = -1.0f;
    QV_REFERENCE_TAKE(area_buffer, reference_buffer(device, "fused-reference-area-lights",
                                                    std::span<const pt::wavefront::AreaLight>(&inert, 1)));
    QV_REFERENCE_TAKE(lights, pt::restir::build_light_samples_and_alias(device, sun));
    // The three light tables are moved into the scheduler, which keeps them from here on; `lights`
    // must not be read again.
    scheduler.set_restir_light_data(std::move(lights.samples), std::move(lights.alias_entries));
    scheduler.set_restir_light_probs(std::move(lights.probabilities));
    // Equal weights of 1, with at least four entries even when there are fewer materials: two
    // meshes give four weights, six meshes give six.
    const std::vector<float> importance(std::max<std::size_t>(materials.size(), 4), 1.0f);
    QV_REFERENCE_TAKE(importance_buffer, reference_buffer(device, "fused-reference-importance",
                                                          std::span<const float>(importance)));

    std::vector<pt::mesh_atlas::AtlasMesh> atlas_meshes;
    // Keeps the mesh order, since `blas_index` below is the position in this list.
    for (const ProxyMesh& m : geometry.meshes) atlas_meshes.push_back({m.mesh, m.bvh});
    auto atlas = pt::mesh_atlas::upload::build_mesh_atlas(device, atlas_meshes);
    if (!atlas.ok()) return unexpected(reference_step_error(atlas.error(), "fused reference mesh atlas: "));

    std::vector<pt::wavefront::Instance> instances(geometry.meshes.size());
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // Entries 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so both transforms get a
        // unit diagonal and keep their defaults elsewhere. The proxies are traced where they were
        // built, without being moved or scaled.
        for (int k = 0; k < 4; ++k) instances[i].object_to_world[5 * k] = instances[i].world_to_object[5 * k] = 1.0f;
        instances[i].blas_index = static_cast<std::uint32_t>(i);
        instances[i].material_id = static_cast<std::uint32_t>(i);
    }
    QV_REFERENCE_TAKE(instance_buffer, reference_buffer(device, "fused-reference-instances",
                                                        std::span<const pt::wavefront::Instance>(instances)));
    // The instances and mesh descriptors pass to the scheduler before the bind groups are created.
    // The remaining atlas buffers, the materials and the lights stay with locals of this function,
    // which outlive the frame loop.
    scheduler.set_instances_buffer(std::move(instance_buffer));
    scheduler.set_blas_descs_buffer(std::move(atlas->descs));
    auto spatial = scheduler.init_restir_scene_spatial_bind_group(area_buffer.buffer(), sun_buffer.buffer());
    if (!spatial.ok()) return unexpected(reference_step_error(spatial.error(), "scene bind group: "));
    auto scene_group = scheduler.create_scene_bind_group(
        material_buffer.buffer(), atlas->vertices.buffer(), atlas->indices.buffer(), atlas->nodes.buffer(),
        area_buffer.buffer(), sun_buffer.buffer(), importance_buffer.buffer());
    if (!scene_group.ok()) return unexpected(reference_step_error(scene_group.error(), "scene bind group: "));

    // Four f32 channels per pixel, computed in 64 bits: 1920 x 1080 gives 33,177,600 bytes. The
    // readback uses the same size for all four planes.
    const std::uint64_t plane_bytes = std::uint64_t{desc.width} * desc.height * 16;
    QV_REFERENCE_TAKE(accum, gpu::resources::tracked_create_buffer(
                                 device, {.label = "fused-reference-accum",
                                          .size = plane_bytes,
                                          .usage = kStorageCopyDst | WGPUBufferUsage_CopySrc}));
    // The same group is bound on every frame, so the frames add up in one buffer.
    auto accum_group = scheduler.create_accum_bind_group(accum.buffer());
    if (!accum_group.ok()) return unexpected(accum_group.error());

    pt::wavefront::Uniforms uniforms = reference_uniforms(desc);
    QV_REFERENCE_TAKE(uniform_buffer,
                      gpu::resources::tracked_create_buffer_init(device, {"fused-reference-uniforms", gpu::bytes_of(uniforms),
                                                                     WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));

    repro::timing::OneShotTiming timer = repro::timing::OneShotTiming::for_device(device, queue);
    foundation::util::ProgressLog progress("quarvex::path_tracing::fused_reference");
    for (std::uint32_t k = 0; k < desc.frames; ++k) {
        uniforms.frame_index = k;
        std::tie(uniforms.seed_hi, uniforms.seed_lo) = frame_seeds(desc.seed, k);
        if (log) log->seeds.emplace_back(uniforms.seed_hi, uniforms.seed_lo);
        // Queue operations run in the order they are issued, so this write reaches the buffer
        // before the frame submitted next and after the ones already submitted. One uniform buffer
        // therefore serves all frames without a wait between them.
        gpu::write_value(queue, uniform_buffer.buffer(), uniforms);
        // Only frame 0 carries the timer, labelled with the full frame count; the later frames run
        // untimed.
        const pt::scheduler::FrameTiming frame_timing = k == 0 ? pt::scheduler::FrameTiming{&timer, kPathTracePass, desc.frames}
                                                    : pt::scheduler::FrameTiming{};
        auto frame = scheduler.render_frame_simple(uniform_buffer.buffer(), *scene_group, *accum_group, frame_timing);
        if (!frame.ok())
            return unexpected(Error::render("fused reference frame " + std::to_string(k) + ": " +
                                            frame.error().message()));
        // Bounds how much work can pile up on the queue. With 40 frames the waits follow frames 15
        // and 31, and the wait after the loop covers 32 to 39.
        if (k % kFramesBetweenWaits == kFramesBetweenWaits - 1) {
            gpu::poll(device, gpu::PollMode::UntilIdle);
            if (log) log->waited_after_frames.push_back(k);
        }
        // Not asked after the last frame: by then all the work is submitted, and the result is
        // kept rather than thrown away.
        if (k + 1 < desc.frames && interrupt_requested()) {
            // The frames submitted since the last wait finish before the
            // buffers they write go.
            gpu::poll(device, gpu::PollMode::UntilIdle);
            return unexpected(interrupted_error("the fused reference render after " + std::to_string(k + 1) + " of " +
                                                std::to_string(desc.frames) + " frames"));
        }
        progress.report([&] {
            return "fused reference render: " + std::to_string(k + 1) + " of " + std::to_string(desc.frames) + " frames";
        });
    }
    // Finishes the frames since the last periodic wait before the timer and the planes are read.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // When the timer has nothing to record, the pass is still entered, with a time of 0, so the
    // certificate names it either way. The timer is used up by this call.
    if (!std::move(timer).record_into_certificate()) repro::certificate::record_pass(kPathTracePass, 0.0, desc.frames);

    // The order is a contract with `reference_output`, which finds the planes by index. The last
    // three belong to the scheduler, so it has to stay alive until the readback is done.
    const std::array<const gpu::resources::TrackedBuffer*, 4> planes{&accum, &scheduler.scene_side().aov_albedo,
                                                                &scheduler.scene_side().aov_normal,
                                                                &scheduler.scene_side().aov_depth};
    QV_REFERENCE_TAKE(bytes, hybrid::fused_reference::read_planes(device, queue, planes, plane_bytes));
    hybrid::FusedReferenceOutput out = reference_output(bytes, desc);
    // One NaN or infinite value in any pixel fails the whole render. Only the radiance is checked;
    // the other planes are returned as read.
    for (const float v : out.radiance)
        if (!std::isfinite(v)) return unexpected(Error::render("fused reference produced non-finite radiance"));
    out.terrain_triangles = geometry.terrain_triangles;
    out.splat_proxies = geometry.splat_proxies;
    out.lidar_proxies = geometry.lidar_proxies;
    return out;
}

#undef QV_REFERENCE_TAKE

}  // namespace qv::trace::fused_reference
