/*
 * Accumulates spp path-traced frames of the reference scene on the GPU and returns their mean as
 * floats. render_pt_reference refuses oversized images, creates a wavefront scheduler, uploads
 * spheres, sun, ground mesh and environment, binds them and runs the frames into one accumulation
 * buffer. Frames differ in their index and in two seeds derived from the scene's own, so a run's
 * inputs can be repeated. The sum is then copied to a mappable buffer and divided by spp on the
 * CPU. Bind groups refer to buffers held as locals, which therefore stay in scope until the
 * function returns.
 */
#include "trace/adjudication/pt_reference.hpp"

#include <cstring>
#include <string>

#include "foundation/memory/registry.hpp"
#include "foundation/util/debug_text.hpp"
#include "foundation/util/integer_hash.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "mesh/bvh/median_split_build.hpp"
#include "trace/mesh_atlas/upload.hpp"
#include "trace/restir/light_data.hpp"
#include "trace/scheduler/scheduler.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::adjudication {

namespace {

namespace scene = reference_scene;

constexpr WGPUBufferUsage kStorageCopyDst = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
constexpr std::uint32_t kDrainEvery = 64;
constexpr std::uint32_t kSeedAdd = 0x9E3779B9u;

Error render_failure(std::string message) { return Error::render(message); }

template <class T>
Result<gpu::resources::TrackedBuffer> scene_buffer(const gpu::Device& device, const char* label, std::span<const T> values,
                                              WGPUBufferUsage usage = kStorageCopyDst) {
    return gpu::resources::tracked_create_buffer_init(device, {label, gpu::bytes_of(values), usage});
}

// Accepts arrays longer than three so that four-component fields fit as well; elements past the
// third are left untouched.
template <std::size_t N>
void copy3(float (&to)[N], const scene::Vec3& from) {
    static_assert(N >= 3);
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// Keeps the order of desc.spheres, because a record's position matters: the ground instance below
// uses material_id 3, and the fourth entry is the one that holds the ground's material.
std::vector<wavefront::Sphere> sphere_records(const scene::ReferenceSceneDesc& desc) {
    std::vector<wavefront::Sphere> records;
    for (const scene::ReferenceSphere& s : desc.spheres) {
        wavefront::Sphere record;
        copy3(record.center, s.center);
        record.radius = s.radius;
        copy3(record.albedo, s.albedo);
        record.metallic = 0.0f;
        record.roughness = s.roughness;
        record.ior = 1.0f;
        records.push_back(record);
    }
    return records;
}

// Fills in everything that stays constant over the run. frame_index is only a starting value here,
// and the loop in render_pt_reference overwrites it together with the seeds before each frame.
wavefront::Uniforms frame_uniforms(const scene::ReferenceSceneDesc& desc, std::uint32_t width, std::uint32_t height) {
    const scene::CameraBasis basis = scene::camera_basis(desc);
    wavefront::Uniforms u;
    u.width = width;
    u.height = height;
    u.frame_index = 0;
    // One sample per frame; the requested sample count is reached by running that many frames.
    u.spp = 1;
    copy3(u.cam_origin, basis.origin);
    u.cam_fov_y = scene::fov_y_rad(desc);
    copy3(u.cam_right, basis.right);
    u.cam_aspect = static_cast<float>(width) / static_cast<float>(height);
    copy3(u.cam_up, basis.up);
    u.cam_exposure = desc.exposure;
    copy3(u.cam_forward, basis.forward);
    u.camera_model = 0;
    // The full size equals the tile size and the offsets are zero, so the frame is the whole image
    // and not a tile of a larger one.
    u.full_width = width;
    u.full_height = height;
    u.pixel_offset_x = 0;
    u.pixel_offset_y = 0;
    u.ortho_half_height = 1.0f;
    u.camera_flags = 0;
    u.sensor_rect[0] = 0.0f;
    u.sensor_rect[1] = 0.0f;
    u.sensor_rect[2] = 1.0f;
    u.sensor_rect[3] = 1.0f;
    return u;
}

// Declares target in the enclosing scope, or returns the error unchanged from the enclosing
// function. It expands to several statements, so it cannot be the body of an if without braces,
// and each target name may appear once per scope.
#define QV_PT_TAKE(target, expr)                                           \
    auto target##_made = (expr);                                           \
    if (!target##_made.ok()) return unexpected(target##_made.error());     \
    auto target = std::move(*target##_made)

}  // namespace

std::pair<std::uint32_t, std::uint32_t> adjudication_frame_seeds(std::uint32_t frame,
                                                                 const scene::ReferenceSceneDesc& desc) {
    // The low word multiplies the frame by 40509 before mixing, so the two words change
    // differently from frame to frame. For frame 2 they start from 2 ^ seed_hi and 81018 ^
    // seed_lo. The arithmetic is unsigned and wraps on overflow.
    return {foundation::util::hash32_21f0aaad((frame ^ desc.seed_hi) + kSeedAdd),
            foundation::util::hash32_21f0aaad(((frame * 40509u) ^ desc.seed_lo) + kSeedAdd)};
}

Result<void> check_pt_reference_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    // The accumulation is read back whole.
    QV_TRY(foundation::memory::ResourceRegistry::global().check_labeled_budget("adjudication-accum-readback",
                                                                   std::uint64_t{width} * height * 16));
    return scheduler::WavefrontScheduler::check_image(device, width, height);
}

Result<PtReference> render_pt_reference(const gpu::Device& device, const gpu::Queue& queue,
                                        const scene::ReferenceSceneDesc& desc, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t spp, repro::timing::OneShotTiming* timing) {
    // Checked before the scheduler is created, so an image whose readback would not fit the budget
    // fails before any frame is traced.
    QV_TRY(check_pt_reference_size(device, width, height));
    auto created = scheduler::WavefrontScheduler::create(device, queue, width, height);
    if (!created.ok()) {
        // A size refusal keeps its own words.
        if (created.error().kind() == ErrorKind::Budget || created.error().kind() == ErrorKind::InvalidArgument)
            return unexpected(created.error());
        return unexpected(render_failure("wavefront scheduler init: " + created.error().message()));
    }
    scheduler::WavefrontScheduler scheduler = std::move(*created);
    // Reservoir candidates and spatial reuse on every frame; no temporal
    // reuse, so no frame's estimate leans on the one before.
    scheduler.restir_enabled = true;
    scheduler.restir_spatial_enabled = true;
    scheduler.restir_temporal_enabled = false;
    const std::uint32_t enabled = 1;
    gpu::write_value(queue, scheduler.restir().settings.buffer(), enabled, 12);
    // The raster side takes its ambient and sky colours from this same environment_raw, which
    // keeps both renderings under equal light.
    gpu::write_value(queue, scheduler.scene_side().environment.buffer(), scene::environment_raw(desc));

    const std::vector<wavefront::Sphere> spheres = sphere_records(desc);
    QV_PT_TAKE(sphere_buffer, scene_buffer(device, "adjudication-spheres", std::span<const wavefront::Sphere>(spheres)));
    // The scene has no area light, but WebGPU does not accept an empty buffer binding. This one
    // record fills the slot: a disc of radius 1e-6 placed 10,000 units below the ground and facing
    // down, away from the scene.
    wavefront::AreaLight placeholder;
    placeholder.position[1] = -10000.0f;
    placeholder.radius = 1e-6f;
    placeholder.normal[1] = -1.0f;
    QV_PT_TAKE(area_buffer, scene_buffer(device, "adjudication-area-lights", std::span<const wavefront::AreaLight>(&placeholder, 1)));
    wavefront::DirectionalLight sun;
    copy3(sun.direction, scene::unit_sun_direction(desc));
    sun.intensity = desc.sun_intensity;
    copy3(sun.color, desc.sun_color);
    sun.importance = 1.0f;
    QV_PT_TAKE(sun_buffer, scene_buffer(device, "adjudication-dir-lights", std::span<const wavefront::DirectionalLight>(&sun, 1)));
    // The light candidates are built from the sun alone, so the area light above is not among
    // them.
    QV_PT_TAKE(lights, restir::build_light_samples_and_alias(device, sun));
    scheduler.set_restir_light_data(std::move(lights.samples), std::move(lights.alias_entries));
    scheduler.set_restir_light_probs(std::move(lights.probabilities));
    const float importance[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV_PT_TAKE(importance_buffer, scene_buffer(device, "adjudication-importance", std::span<const float>(importance)));

    // The same plane_mesh gives the raster side its ground, so both renderings show identical
    // geometry.
    const ::qv::mesh::TriangleMesh ground = scene::plane_mesh(desc);
    auto bvh = mesh::bvh::build_bvh_cpu(ground);
    if (!bvh.ok()) return unexpected(render_failure("plane BVH build: " + bvh.error().message()));
    const mesh_atlas::AtlasMesh meshes[] = {{ground, *bvh}};
    auto atlas = mesh_atlas::upload::build_mesh_atlas(device, meshes);
    if (!atlas.ok()) return unexpected(render_failure("plane mesh atlas: " + atlas.error().message()));

    wavefront::Instance ground_instance;
    // Steps of 5 reach elements 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. Both directions
    // are the identity because the plane's vertices are already in world space.
    for (int k = 0; k < 4; ++k) ground_instance.object_to_world[5 * k] = ground_instance.world_to_object[5 * k] = 1.0f;
    // The atlas holds a single mesh, so its index is 0.
    ground_instance.blas_index = 0;
    ground_instance.material_id = 3;
    QV_PT_TAKE(instance_buffer,
               scene_buffer(device, "adjudication-instances", std::span<const wavefront::Instance>(&ground_instance, 1)));
    // Instances and mesh descriptors are handed to the scheduler itself, while the remaining scene
    // buffers are passed to create_scene_bind_group below.
    scheduler.set_instances_buffer(std::move(instance_buffer));
    scheduler.set_blas_descs_buffer(std::move(atlas->descs));
    auto spatial = scheduler.init_restir_scene_spatial_bind_group(area_buffer.buffer(), sun_buffer.buffer());
    if (!spatial.ok() || !scheduler.has_restir_scene_spatial_bind_group())
        return unexpected(render_failure("restir scene-spatial bind group not bound"));
    auto scene_group = scheduler.create_scene_bind_group(sphere_buffer.buffer(), atlas->vertices.buffer(),
                                                         atlas->indices.buffer(), atlas->nodes.buffer(),
                                                         area_buffer.buffer(), sun_buffer.buffer(),
                                                         importance_buffer.buffer());
    if (!scene_group.ok()) return unexpected(render_failure("scene bind group: " + scene_group.error().message()));

    // Four 32-bit floats per pixel, the same product that check_pt_reference_size tested.
    const std::uint64_t accum_bytes = std::uint64_t{width} * height * 16;
    // WebGPU zero-fills new buffers, so the sum over frames starts from zero without a clear.
    // CopySrc is needed for the copy to the readback buffer at the end.
    QV_PT_TAKE(accum, gpu::resources::tracked_create_buffer(
                          device, {.label = "adjudication-accum-hdr",
                                   .size = accum_bytes,
                                   .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc}));
    auto accum_group = scheduler.create_accum_bind_group(accum.buffer());
    if (!accum_group.ok()) return unexpected(accum_group.error());

    wavefront::Uniforms uniforms = frame_uniforms(desc, width, height);
    QV_PT_TAKE(uniform_buffer, gpu::resources::tracked_create_buffer_init(
                                   device, {"adjudication-uniforms", gpu::bytes_of(uniforms),
                                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst}));

    PtReference result;
    for (std::uint32_t i = 0; i < spp; ++i) {
        uniforms.frame_index = i;
        std::tie(uniforms.seed_hi, uniforms.seed_lo) = adjudication_frame_seeds(i, desc);
        // Queue writes and submissions take effect in order, so each frame sees its own index and
        // seeds although all frames share one uniform buffer.
        gpu::write_value(queue, uniform_buffer.buffer(), uniforms);
        // The timer goes to the first frame alone, along with spp; later frames get an empty
        // timing.
        const scheduler::FrameTiming frame_timing =
            i == 0 && timing ? scheduler::FrameTiming{timing, "adjudication.path_trace", spp} : scheduler::FrameTiming{};
        auto iterations = scheduler.render_frame_simple(uniform_buffer.buffer(), *scene_group, *accum_group,
                                                        frame_timing);
        if (!iterations.ok())
            return unexpected(render_failure("wavefront frame " + std::to_string(i) + ": " +
                                             iterations.error().message()));
        // A path may end at its first hit or in the sky (an image of one
        // pixel can see only sky); a frame cut short with rays still queued
        // is no multi-bounce reference.
        if (*iterations < 2 && !scheduler.last_frame_complete())
            return unexpected(render_failure("adjudication PT frame " + std::to_string(i) + " executed " +
                                             std::to_string(*iterations) +
                                             " wavefront iteration(s); a multi-bounce path-traced reference "
                                             "requires >= 2"));
        // Waits for the GPU after every 64th frame so that submitted work cannot pile up without
        // limit. With 150 frames this happens after frames 63 and 127, and those indices are
        // recorded in the result.
        if (i % kDrainEvery == kDrainEvery - 1) {
            gpu::poll(device, gpu::PollMode::UntilIdle);
            result.drained_after_frames.push_back(i);
        }
    }
    // Confirms that spatial reuse really ran in each frame. A skipped dispatch would still yield
    // an image, but not the estimate asked for here.
    if (scheduler.restir_spatial_dispatches() != spp)
        return unexpected(render_failure("adjudication requires one spatial dispatch per frame"));
    result.spatial_dispatches = scheduler.restir_spatial_dispatches();
    result.temporal_dispatches = scheduler.restir_temporal_dispatches();

    // WebGPU lets MapRead be combined with CopyDst only, so the storage buffer cannot be mapped
    // itself and its contents pass through this second one.
    QV_PT_TAKE(readback, gpu::resources::tracked_create_buffer(
                             device, {.label = "adjudication-accum-readback",
                                      .size = accum_bytes,
                                      .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst}));
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "adjudication-accum-copy");
    gpu::copy_buffer_to_buffer(encoder, accum.buffer(), 0, readback.buffer(), 0, accum_bytes);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands.ok()) return unexpected(commands.error());
    gpu::submit(queue, {&*commands});
    // Requested after the copy has been submitted. The poll that follows lets the GPU finish and
    // the map request complete before the outcome is read.
    auto mapping = gpu::BufferMapping::request(device, readback.buffer(), gpu::MapMode::Read, 0, accum_bytes);
    if (!mapping.ok()) return unexpected(mapping.error());
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // A failed mapping is reported in the words of the engine's other
    // path-traced readbacks.
    const auto outcome = mapping->wait(device);
    // An absent outcome and a reported failure are separate cases, and the status may be read only
    // once an outcome exists.
    if (!outcome) return unexpected(Error::readback("map_async channel closed"));
    if (outcome->status != gpu::MapStatus::Success) {
        return unexpected(Error::readback("MapAsync failed: " + std::string(gpu::map_status_name(outcome->status)) +
                                          "(" + foundation::util::debug_quote(outcome->message) + ")"));
    }
    // Checked before the memcpy, which would otherwise read past the end of a shorter range.
    if (mapping->bytes().size() < accum_bytes)
        return unexpected(Error::readback("MapAsync failed: the mapped range is not readable"));
    // Bytes become a count of floats: a 2 x 2 image has 64 bytes and therefore 16 floats.
    result.rgba.resize(static_cast<std::size_t>(accum_bytes / 4));
    std::memcpy(result.rgba.data(), mapping->bytes().data(), static_cast<std::size_t>(accum_bytes));
    // The data has been copied by now; the mapped bytes must not be touched after this.
    mapping->release();

    // The buffer holds a sum over spp frames, so one multiplication turns it into the mean. With 4
    // frames and a summed red of 2.0, the result is 2.0 * 0.25 = 0.5.
    const float inverse = 1.0f / static_cast<float>(spp);
    for (std::size_t p = 0; p + 3 < result.rgba.size(); p += 4) {
        result.rgba[p] *= inverse;
        result.rgba[p + 1] *= inverse;
        result.rgba[p + 2] *= inverse;
        // Alpha is overwritten rather than averaged, which matches the alpha of 1 in the raster
        // image.
        result.rgba[p + 3] = 1.0f;
    }
    return result;
}

#undef QV_PT_TAKE

}  // namespace qv::trace::adjudication
