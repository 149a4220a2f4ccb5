/*
 * Draws a scene of three spheres on a ground plane through the instanced PBR renderer and returns
 * the filtered pixels, the raw supersamples and the bytes that key the image. render checks the
 * inputs, derives camera and sun, fetches the baked ground maps, then builds one renderer per
 * object, adding that object's inputs to the key as it goes. The shadow maps need all four
 * renderers, so they are drawn after that loop and before the forward pass. The forward pass,
 * cached on request, fills a target four times larger per side, which tent_downsample reduces. The
 * last bake is kept between calls behind a mutex.
 */
#include "trace/adjudication/production_raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "foundation/math/look_at.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/model_transform.hpp"
#include "foundation/math/perspective.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/material/pbr_material.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "render/offscreen/gpu/forward_pass.hpp"
#include "render/offscreen/uv_sphere.hpp"
#include "shaders/embedded_text.hpp"
#include "shaders/library.hpp"
#include "shaders/pbr_module.hpp"
#include "trace/adjudication/plane_bake.hpp"

namespace qv::shaders {
// Generated from this library's CMakeLists.txt: the component sources below.
std::span<const EmbeddedText> adjudication_production_sources() noexcept;
}  // namespace qv::shaders

namespace qv::trace::adjudication::production_raster {

namespace {

namespace forward = render::offscreen::forward;
namespace sphere = render::offscreen::sphere;
namespace scene = trace::adjudication::reference_scene;
namespace bake = trace::adjudication::plane_bake;
using foundation::math::Mat4;
using foundation::math::Vec3;
using render::mesh_render::MeshInstancedRenderer;
using render::mesh_render::VertexPN;

constexpr std::string_view kSizeRefused = "adjudication size exceeds the device texture contract";
constexpr std::string_view kNotFinite = "adjudication scene values must be finite";
constexpr std::string_view kRadiusRefused = "adjudication spheres require positive radii";

// The image-based-lighting kernels the PBR pipeline's environment maps come from.
constexpr std::array<std::string_view, 2> kIblShaderPaths = {"src/shaders/ibl/equirect.wgsl",
                                                             "src/shaders/ibl/prefilter.wgsl"};

// In hashing order: the image-based-lighting precompute (module root, the
// BRDF table's integration, the convolutions, their kernels, image
// transfers, environment, constructor), the PBR pipeline (constructor,
// material, rendering, image-based lighting), the instanced mesh renderer
// and this adapter. A change to any of them changes every key.
constexpr std::array<std::string_view, 13> kComponentSourcePaths = {
    "src/render/ibl/renderer.hpp",
    "src/render/brdf_table/split_sum_table.cpp",
    "src/render/ibl/precompute.cpp",
    "src/render/ibl/gpu_objects.cpp",
    "src/render/ibl/image_io.cpp",
    "src/render/ibl/environment.cpp",
    "src/render/ibl/renderer.cpp",
    "src/render/mesh_render/pbr_pipeline.cpp",
    "src/render/mesh_render/pbr_material_gpu.cpp",
    "src/render/mesh_render/pbr_pipeline.hpp",
    "src/render/mesh_render/pbr_ibl.cpp",
    "src/render/mesh_render/mesh_instanced_renderer.cpp",
    "src/trace/adjudication/production_raster.cpp",
};

// These are samples of a tent that peaks at the pixel centre and reaches zero at its edges. The
// four subsamples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel, where 1 - 2|x - 1/2| gives 0.25,
// 0.75, 0.75 and 0.25.
constexpr std::array<float, kSupersampling> kTentWeights = {0.25f, 0.75f, 0.75f, 0.25f};
// The weights add up to 2 along one axis, so a 4 x 4 block carries a total weight of 2 * 2 = 4. A
// change to the weights must change this too, or flat areas would shift in brightness.
constexpr float kTentNormalisation = 4.0f;  // (sum of the weights) squared

Vec3 vec(const scene::Vec3& v) noexcept { return {v[0], v[1], v[2]}; }

std::span<const std::uint8_t> text_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Views the object's own bytes in host byte order without copying, so the value must outlive the
// span. A type that holds pointers must not go through here, since its addresses would enter the
// key in place of its contents.
template <class T>
std::span<const std::uint8_t> raw_bytes(const T& value) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// Overload for the elements behind a span. Callers spell out std::span<const T> because a bare
// std::vector would match the overload above and yield the bytes of the vector object instead of
// its data.
template <class T>
std::span<const std::uint8_t> raw_bytes(std::span<const T> values) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// The bake depends on the scene alone and costs seconds: a process keeps the
// maps of the last scene it baked. The bake's surfaces are Lambertian, so
// scenes that differ only in roughness share their maps.
std::shared_ptr<const bake::PlaneBake> kept_plane_bake(const scene::ReferenceSceneDesc& desc) {
    static std::mutex mutex;
    static std::optional<scene::ReferenceSceneDesc> baked_scene;
    static std::shared_ptr<const bake::PlaneBake> baked;
    // The comparison runs on a copy with every roughness set to zero, so two scenes that differ in
    // roughness alone compare equal. A change in any other field, the camera included, causes a
    // new bake.
    scene::ReferenceSceneDesc identity = desc;
    for (auto& entry : identity.spheres) entry.roughness = 0.0f;
    // The lock is held through the bake itself. A second thread asking for the same scene waits
    // and then takes the finished maps rather than spending seconds on its own copy.
    std::lock_guard lock(mutex);
    // baked_scene is dereferenced only after baked is known to be set, and both are assigned
    // together below, so the optional is never read while empty.
    if (!baked || std::memcmp(&*baked_scene, &identity, sizeof identity) != 0) {
        baked = std::make_shared<const bake::PlaneBake>(bake::bake_plane_indirect(desc));
        baked_scene = identity;
    }
    // The caller receives shared ownership, so its maps stay valid even if another thread replaces
    // the kept bake with that of a different scene.
    return baked;
}

// Right-handed orthographic projection onto WebGPU's [0, 1] depth.
Mat4 orthographic(float left, float right, float bottom, float top, float near_plane, float far_plane) noexcept {
    // View space looks down negative z, so near_plane and far_plane are distances along -z. With
    // near 2 and far 6, z = -2 gives -2 * -0.25 + 2 * -0.25 = 0, and z = -6 gives 1.5 - 0.5 = 1.
    Mat4 p = Mat4::identity();
    p.at(0, 0) = 2.0f / (right - left);
    p.at(1, 1) = 2.0f / (top - bottom);
    p.at(2, 2) = 1.0f / (near_plane - far_plane);
    p.at(0, 3) = -(right + left) / (right - left);
    p.at(1, 3) = -(top + bottom) / (top - bottom);
    p.at(2, 3) = near_plane / (near_plane - far_plane);
    return p;
}

// Drops w without dividing by it, which is right for affine matrices such as the light view used
// here but not for a perspective projection.
Vec3 transform_point(const Mat4& m, const Vec3& p) noexcept {
    const foundation::math::Vector4<float> r = m * foundation::math::Vector4<float>{p.x, p.y, p.z, 1.0f};
    return {r.x, r.y, r.z};
}

// The default cascade fit is terrain-scale and would cover this few-unit
// scene with a handful of texels: every cascade's light projection is
// rebuilt around the spheres, their shadow pools and the ground under them.
void tighten_shadow_bounds(render::shadows::CsmRenderer& csm, const scene::ReferenceSceneDesc& desc, const Vec3& sun) {
    // The light's eye is placed at the world origin. For a directional light the position does not
    // matter, because the bounds gathered below are measured in this same space.
    const Mat4 light_view = foundation::math::look_along(Vec3{0.0f, 0.0f, 0.0f}, sun, Vec3{0.0f, 1.0f, 0.0f});
    // The box starts inverted, with lo at +infinity and hi at -infinity, so the first included
    // point sets both ends.
    Vec3 lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::infinity()};
    Vec3 hi{-lo.x, -lo.y, -lo.z};
    const auto include = [&](const Vec3& world) {
        const Vec3 l = transform_point(light_view, world);
        lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
        hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
    };
    for (std::size_t s = 0; s < 3; ++s) {
        const Vec3 c = vec(desc.spheres[s].center);
        const float r = desc.spheres[s].radius;
        // The bits of corner pick the sign on each axis: 0 is (-r, -r, -r), 5 is (+r, -r, +r). The
        // cube around the sphere encloses it whatever the light's direction.
        for (int corner = 0; corner < 8; ++corner)
            include({c.x + ((corner & 1) ? r : -r), c.y + ((corner & 2) ? r : -r), c.z + ((corner & 4) ? r : -r)});
        // A sun that is level or shines upward throws no shadow on the ground, and the division by
        // -sun.y would blow up near zero. For a centre at height 1 and sun (0.6, -0.8, 0), along
        // is 1 / 0.8 = 1.25 and the pool lies 0.75 further in x.
        if (sun.y < -0.0001f) {
            // Where the sphere's shadow falls on y = 0, with a margin.
            const float along = c.y / -sun.y;
            const Vec3 pool{c.x + sun.x * along, 0.0f, c.z + sun.z * along};
            const float pr = r + 1.5f;
            for (int corner = 0; corner < 4; ++corner)
                include({pool.x + ((corner & 1) ? pr : -pr), 0.0f, pool.z + ((corner & 2) ? pr : -pr)});
        }
    }
    // A fixed 16 x 16 patch of ground around the world origin is covered too, so the bounds do not
    // shrink to the spheres alone.
    for (int corner = 0; corner < 4; ++corner) include({(corner & 1) ? 8.0f : -8.0f, 0.0f, (corner & 2) ? 8.0f : -8.0f});

    render::shadows::CsmUniforms& u = csm.uniforms;
    // Guards the divisions below against a map size of zero.
    const float map_size = std::max(u.shadow_map_size, 1.0f);
    // The signs turn over because depth is measured along -z: the largest z is nearest to the
    // light and gives the near distance. Sides get a margin of 1 and depth a margin of 2. For z
    // from -5 to 3, near is -5 and far is 7.
    const Mat4 projection = orthographic(lo.x - 1.0f, hi.x + 1.0f, lo.y - 1.0f, hi.y + 1.0f, -hi.z - 2.0f, -lo.z + 2.0f);
    // Limits the count to the array's size, so a larger cascade_count cannot index past the end.
    const std::uint32_t count = std::min<std::uint32_t>(u.cascade_count, static_cast<std::uint32_t>(u.cascades.size()));
    for (std::uint32_t i = 0; i < count; ++i) {
        // All active cascades get one and the same projection, so whichever cascade a fragment
        // selects covers the whole scene at equal resolution.
        u.cascades[i].light_projection = projection;
        u.cascades[i].light_view_proj = projection * light_view;
        // World units per texel across x, including the margin of 1 on either side. A 14-unit span
        // in a 2048 map gives 16 / 2048, about 0.0078.
        u.cascades[i].texel_size = (hi.x - lo.x + 2.0f) / map_size;
    }
    // Mostly slope bias, so that contact shadows on the flat ground stay.
    u.depth_bias = 1.0f / map_size;
    u.slope_bias = 4.0f / map_size;
}

// The meshes of the forward pass, drawn in creation order.
class Draws : public forward::ForwardRecorder {
public:
    // Keeps references only, so the mesh vector and the queue must outlive this recorder. record
    // is const yet may call the non-const render, because constness does not pass through the
    // reference member.
    Draws(std::vector<MeshInstancedRenderer>& meshes, const gpu::Queue& queue) : meshes_(meshes), queue_(queue) {}
    std::uint64_t len() const override { return meshes_.size(); }
    void record(gpu::RenderPass& pass) const override {
        // Each mesh is drawn with an instance count of 1, matching the single transform uploaded
        // for it in render.
        for (MeshInstancedRenderer& mesh : meshes_) mesh.render(pass, queue_, 1);
    }

private:
    std::vector<MeshInstancedRenderer>& meshes_;
    const gpu::Queue& queue_;
};

// The CPU-side inputs of one object, gathered so that the same values feed both the renderer and
// the cache key.
struct MeshSource {
    std::vector<VertexPN> vertices;
    std::vector<std::uint32_t> indices;
    Mat4 transform;
    render::material::PbrMaterial material;
};

Result<void> check_size(const gpu::Device& device, std::uint32_t width, std::uint32_t height) {
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    for (const std::uint32_t side : {width, height}) {
        // Multiplied in 64 bits, since a side of 2^30 would wrap to 0 in 32. With a device limit
        // of 8192, a side of 2048 passes at exactly 8192 and 2049 is refused at 8196.
        const std::uint64_t quadrupled = std::uint64_t{side} * kSupersampling;
        if (quadrupled == 0 || quadrupled > std::numeric_limits<std::uint32_t>::max() ||
            quadrupled > limits->max_texture_dimension_2d)
            return unexpected(Error::render(std::string(kSizeRefused)));
    }
    return {};
}

// The camera's far plane just beyond the farthest ground corner or sphere.
float far_plane(const scene::ReferenceSceneDesc& desc, const Vec3& origin) {
    float farthest = 0.0f;
    for (const auto& corner : scene::plane_mesh(desc).positions)
        farthest = std::max(farthest, foundation::math::length(vec(corner) - origin));
    // The loop stops at the three drawn spheres. The fourth entry of desc.spheres supplies the
    // ground's material, and the ground's extent is already covered by its corners.
    for (std::size_t s = 0; s < 3; ++s)
        farthest = std::max(farthest, foundation::math::length(vec(desc.spheres[s].center) - origin) + desc.spheres[s].radius);
    // One float step further out keeps the farthest point strictly inside the far plane.
    // Straight-line distance is never less than depth along the view axis, so this far plane
    // cannot cut off geometry anywhere in the image.
    return std::nextafter(farthest, std::numeric_limits<float>::infinity());
}

render::material::PbrMaterial material_of(const scene::ReferenceSphere& entry, bool ground) {
    render::material::PbrMaterial m;
    m.base_color = {entry.albedo[0], entry.albedo[1], entry.albedo[2], 1.0f};
    m.roughness = entry.roughness;
    m.metallic = 0.0f;
    // The ground's emissive map is the baked bounce; the factor keeps it as baked.
    m.emissive = ground ? std::array<float, 3>{1.0f, 1.0f, 1.0f} : std::array<float, 3>{0.0f, 0.0f, 0.0f};
    return m;
}

// The ground in the bake's coordinates: the instanced PBR shader takes
// texture coordinates from the mesh-local x and z, so the baked maps index
// world space through the instance transform.
MeshSource ground_mesh(const scene::ReferenceSceneDesc& desc) {
    // Mesh-local coordinates are the bake's texture coordinates, and the transform undoes the
    // division. With a minimum of -8 and an extent of 16, x = 4 is stored as 0.75 and returns as
    // 0.75 * 16 - 8 = 4.
    MeshSource out;
    const auto plane = scene::plane_mesh(desc);
    for (const auto& p : plane.positions)
        out.vertices.push_back(VertexPN{{(p[0] - bake::kPlaneUvMin) / bake::kPlaneUvExtent, 0.0f,
                                         (p[2] - bake::kPlaneUvMin) / bake::kPlaneUvExtent},
                                        {0.0f, 1.0f, 0.0f}});
    out.indices = plane.indices;
    // Scale is applied first and translation second. In the other order the offset would be
    // multiplied by the extent as well.
    out.transform = foundation::math::translation_matrix({bake::kPlaneUvMin, 0.0f, bake::kPlaneUvMin}) *
                    foundation::math::scale_matrix({bake::kPlaneUvExtent, 1.0f, bake::kPlaneUvExtent});
    // The fourth entry serves as the ground's material; its centre and radius are not used here.
    out.material = material_of(desc.spheres[3], true);
    return out;
}

Result<MeshInstancedRenderer> prepared_mesh(const gpu::Device& device, const gpu::Queue& queue, const MeshSource& source,
                                            const Mat4& view, const Mat4& projection,
                                            const scene::ReferenceSceneDesc& desc, const std::array<float, 3>& ambient) {
    // The colour format must equal that of the forward target created in render, because WebGPU
    // rejects a pipeline whose attachment formats or sample count differ from the pass. The same
    // settings are spelled out in kPipelineDescriptorPrefix and have to change with it.
    auto mesh = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device, WGPUTextureFormat_RGBA32Float, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_LessEqual, true,
        nullptr);
    QV_TRY(mesh);
    QV_TRY(mesh->set_mesh(device, queue, source.vertices, source.indices));
    mesh->uniforms.view = view;
    mesh->uniforms.proj = projection;
    // The fourth component carries the sun's intensity next to its direction.
    mesh->uniforms.light_dir_ws = {desc.sun_direction[0], desc.sun_direction[1], desc.sun_direction[2],
                                   desc.sun_intensity};
    // After this step mesh->pbr can be dereferenced, which render does right away to bind maps and
    // fit shadows.
    QV_TRY(mesh->enable_pbr(device, queue, source.material, ambient, desc.sun_color));
    return mesh;
}

Result<void> rebuild_material_group(const gpu::Device& device, const gpu::Queue& queue,
                                    render::mesh_render::PbrPipelineWithShadows& pbr) {
    // Runs after the maps and texture flags have been set, so that the uploaded uniforms carry the
    // final flags.
    pbr.material.update_uniforms(queue);
    // A WebGPU bind group is fixed to the texture views it was created with. The old group is
    // dropped so that the call below builds one that refers to the newly set maps.
    pbr.material.bind_group.reset();
    auto sampler = render::mesh_render::create_pbr_sampler(device);
    QV_TRY(sampler);
    return pbr.ensure_material_bind_group(device, queue, *sampler);
}

// Every mesh's shadow maps hold all four casters.
Result<void> render_shadow_maps(const gpu::Device& device, const gpu::Queue& queue,
                                std::vector<MeshInstancedRenderer>& meshes) {
    // One encoder collects all passes and is submitted once. Each renderer owns its shadow
    // manager, so the work is receivers x cascades x casters: four meshes with three cascades make
    // 12 passes and 48 draws.
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, kShadowEncoderLabel);
    for (MeshInstancedRenderer& receiver : meshes) {
        const render::shadows::CsmRenderer& csm = receiver.pbr->shadow_manager.renderer();
        // Bounded by the number of views as well, since c indexes both the views and the cascade
        // matrices.
        const std::uint32_t count = std::min<std::uint32_t>(
            csm.uniforms.cascade_count, static_cast<std::uint32_t>(csm.cascade_views().size()));
        for (std::uint32_t c = 0; c < count; ++c) {
            gpu::RenderPassSpec spec;
            spec.label = std::string(kShadowPassLabel);
            gpu::DepthAttachment depth;
            depth.view = csm.cascade_views()[c];
            spec.depth = std::move(depth);
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
            for (MeshInstancedRenderer& caster : meshes)
                caster.render_shadow(pass, queue, csm.uniforms.cascades[c].light_view_proj, 1);
            // A pass has to end before the next one may begin on the same encoder.
            pass.end();
        }
    }
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});
    return {};
}

}  // namespace

void append_segment(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    // The length in front keeps segment borders distinct: "ab" then "c" and "a" then "bc" join to
    // the same text but give different keys. An empty segment still adds eight zero bytes.
    const std::uint64_t count = bytes.size();
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> pipeline_descriptor_bytes() {
    // The prefix goes in without a length. Two shader texts, two lighting kernels and the 13
    // component sources follow, which makes the 17 that kDescriptorSegments states; the order is
    // part of the key.
    std::vector<std::uint8_t> out(kPipelineDescriptorPrefix.begin(), kPipelineDescriptorPrefix.end());
    append_segment(out, text_bytes(shaders::pbr_module()));
    append_segment(out, text_bytes(render::mesh_render::mesh_instanced_shader_text()));
    for (std::string_view path : kIblShaderPaths) append_segment(out, text_bytes(shaders::required_text(path)));
    const auto sources = shaders::adjudication_production_sources();
    for (std::string_view path : kComponentSourcePaths) {
        const auto text = shaders::find_text(sources, path);
        // The build embeds exactly these files; a missing one is a build fault.
        if (!text) throw std::logic_error("adjudication source text not embedded: " + std::string(path));
        append_segment(out, text_bytes(*text));
    }
    return out;
}

std::vector<float> tent_downsample(std::span<const float> supersampled, std::uint32_t width, std::uint32_t height) {
    // The source row is four times wider than the output row. At width 2, pixel x = 1 reads
    // columns 4 to 7 of a row of 8, so blocks never overlap. The input's length is not checked, so
    // the caller must supply the full 4 x 4 size.
    const std::size_t ss_width = std::size_t{width} * kSupersampling;
    std::vector<float> out(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            float* pixel = &out[(std::size_t{y} * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (std::uint32_t sy = 0; sy < kSupersampling; ++sy)
                    for (std::uint32_t sx = 0; sx < kSupersampling; ++sx) {
                        const std::size_t row = std::size_t{y} * kSupersampling + sy;
                        const std::size_t column = std::size_t{x} * kSupersampling + sx;
                        sum += supersampled[(row * ss_width + column) * 4 + c] * kTentWeights[sy] * kTentWeights[sx];
                    }
                // A block of equal values v sums to 4v and comes back as v, so flat regions keep
                // their radiance.
                pixel[c] = sum / kTentNormalisation;
            }
            pixel[3] = 1.0f;
        }
    return out;
}

Result<RasterRender> render(const gpu::Device& device, const gpu::Queue& queue, const scene::ReferenceSceneDesc& desc,
                            std::uint32_t width, std::uint32_t height, repro::timing::OneShotTiming* timing,
                            const std::optional<RasterCacheOptions>& cache) {
    // Runs first, so that an impossible size is refused before the costly bake and before any mesh
    // is created. It also rules out a height of 0 in the aspect ratio.
    QV_TRY(check_size(device, width, height));
    // spp 1: the raster image, and so its key, does not depend on the path
    // tracer's sample count.
    const auto parameters = scene::metadata_fields(width, height, 1, desc);
    // Infinities and NaNs stop here, ahead of the camera, shadow and key calculations that would
    // carry them along.
    if (!std::all_of(parameters.begin(), parameters.end(), [](const auto& p) { return std::isfinite(p.second); }))
        return unexpected(Error::render(std::string(kNotFinite)));

    const scene::CameraBasis basis = scene::camera_basis(desc);
    const Vec3 origin = vec(basis.origin);
    // look_at takes a target point, so the forward direction is added to the origin.
    const Mat4 view = foundation::math::look_at(origin, origin + vec(basis.forward), vec(basis.up));
    // The same far distance goes to the projection and to the cascade update, so both describe one
    // view volume.
    const float far = far_plane(desc, origin);
    const Mat4 projection = foundation::math::perspective(scene::fov_y_rad(desc), static_cast<float>(width) / static_cast<float>(height),
                                              kNearPlane, far);
    const Vec3 sun = vec(scene::unit_sun_direction(desc));

    // One sphere mesh is generated for all three balls; each instance transform scales it by the
    // radius and moves it to the centre.
    const auto sphere = sphere::generate_uv_sphere(kSphereSectors, kSphereStacks);
    std::vector<VertexPN> sphere_vertices;
    sphere_vertices.reserve(sphere.vertices.size());
    for (const auto& v : sphere.vertices)
        sphere_vertices.push_back(VertexPN{{v.position[0], v.position[1], v.position[2]},
                                           {v.normal[0], v.normal[1], v.normal[2]}});
    const auto environment = scene::environment_raw(desc);
    // env_sky is the light the surfaces receive, while miss_sky below becomes the clear colour
    // seen behind them.
    const std::array<float, 3> ambient = {environment.env_sky[0], environment.env_sky[1], environment.env_sky[2]};
    const std::array<float, 3> sky = {environment.miss_sky[0], environment.miss_sky[1], environment.miss_sky[2]};

    // Holding the pointer for the whole call keeps the maps alive while they are uploaded below.
    const std::shared_ptr<const bake::PlaneBake> maps = kept_plane_bake(desc);

    RasterKeyMaterial key;
    append_segment(key.uniform_bytes, raw_bytes(view));
    append_segment(key.uniform_bytes, raw_bytes(projection));
    // The parameter values enter in the order metadata_fields returns them; their names are left
    // out.
    for (const auto& parameter : parameters) append_segment(key.uniform_bytes, raw_bytes(parameter.second));

    std::vector<MeshInstancedRenderer> meshes;
    meshes.reserve(4);
    for (std::size_t index = 0; index < 4; ++index) {
        const bool ground = index == 0;
        // Wraps to a huge value when index is 0, but the ground branch never reads it.
        const std::size_t s = index - 1;
        MeshSource source;
        if (ground) {
            source = ground_mesh(desc);
        } else {
            const scene::ReferenceSphere& entry = desc.spheres[s];
            // Written as a negated comparison so that zero, negative and NaN radii are all
            // refused.
            if (!(entry.radius > 0.0f)) return unexpected(Error::render(std::string(kRadiusRefused)));
            source.vertices = sphere_vertices;
            source.indices = sphere.indices;
            source.transform = foundation::math::translation_matrix(vec(entry.center)) *
                               foundation::math::scale_matrix({entry.radius, entry.radius, entry.radius});
            source.material = material_of(entry, false);
        }
        append_segment(key.uniform_bytes, render::material::to_bytes(source.material));
        // Geometry and transform go to the external input bytes, whereas the material goes to the
        // uniform bytes. Appending in draw order makes the order of the objects part of the key.
        append_segment(key.external_input_bytes, raw_bytes(std::span<const VertexPN>(source.vertices)));
        append_segment(key.external_input_bytes, raw_bytes(std::span<const std::uint32_t>(source.indices)));
        append_segment(key.external_input_bytes, raw_bytes(source.transform));

        auto mesh = prepared_mesh(device, queue, source, view, projection, desc, ambient);
        QV_TRY(mesh);
        // This reference points into mesh and must not be used after mesh is moved into the vector
        // at the end of the loop body.
        render::mesh_render::PbrPipelineWithShadows& pbr = *mesh->pbr;
        if (ground) {
            QV_TRY(pbr.material.set_occlusion_texture(device, queue, maps->occlusion, bake::kBakeResolution,
                                                      bake::kBakeResolution));
            QV_TRY(pbr.material.set_emissive_texture(device, queue, maps->emissive));
        } else {
            // The radiance map is sampled at the fragment's ground-projected
            // point as the ground bounce, not added as emission.
            QV_TRY(pbr.material.set_emissive_texture(device, queue, maps->radiance));
            // The emissive slot carries the ground radiance here. Its emissive flag is cleared and
            // the ground-radiance flag set, so the other flags survive and the shader can tell the
            // two uses apart.
            pbr.material.material.texture_flags =
                (pbr.material.material.texture_flags & ~render::mesh_render::kFlagEmissive) | render::mesh_render::kFlagGroundRadiance;
            // The shader adds only the radiance above this baseline.
            pbr.lighting.ground_bounce = ambient;
            // All three spheres are listed for each ball, the ball being shaded included, with the
            // radius in the fourth component.
            for (std::size_t k = 0; k < 3; ++k) {
                const scene::ReferenceSphere& other = desc.spheres[k];
                pbr.lighting.gi_sph[k] = {other.center[0], other.center[1], other.center[2], other.radius};
                // The dim underside of a neighbour that blocks a grazing ray.
                pbr.lighting.gi_sph_exit[k] = {other.albedo[0] * ambient[0] * 0.3f, other.albedo[1] * ambient[1] * 0.3f,
                                               other.albedo[2] * ambient[2] * 0.3f, 0.0f};
            }
        }
        // Must follow the map and flag changes above, since it uploads the flags and rebuilds the
        // group around the new textures.
        QV_TRY(rebuild_material_group(device, queue, pbr));

        const std::array<Mat4, 1> instances = {source.transform};
        QV_TRY(mesh->upload_instances(device, queue, instances));
        render::shadows::ShadowManager& shadow = pbr.shadow_manager;
        // Set before update_cascades, and read again by tighten_shadow_bounds and
        // render_shadow_maps as their loop bound.
        shadow.renderer_mut().uniforms.cascade_count = shadow.config().csm.cascade_count;
        shadow.update_cascades(view, projection, sun, kNearPlane, far);
        // The order matters: update_cascades writes its own fit, this call replaces the
        // projections and biases, and the upload and the key then take the final values.
        // Tightening earlier would be overwritten, and later would leave the GPU with the wide
        // fit.
        tighten_shadow_bounds(shadow.renderer_mut(), desc, sun);
        shadow.upload_uniforms(queue);
        append_segment(key.uniform_bytes, raw_bytes(shadow.renderer().uniforms));
        mesh->reset_shadow_draw_batch_uniforms();
        meshes.push_back(std::move(*mesh));
    }
    // Waits until the loop is done because every receiver's maps need the geometry of all four
    // meshes.
    QV_TRY(render_shadow_maps(device, queue, meshes));

    // Filled in with or without a cache, since the caller gets the key material either way.
    key.pipeline_descriptor_bytes = pipeline_descriptor_bytes();
    // Stays empty without cache options, and the forward pass then runs without a cache
    // declaration.
    std::optional<forward::ForwardCacheDeclaration> declaration;
    if (cache)
        declaration = forward::ForwardCacheDeclaration{cache->root,
                                                       cache->max_bytes,
                                                       cache->verify_reads,
                                                       key.pipeline_descriptor_bytes,
                                                       key.uniform_bytes,
                                                       key.external_input_bytes,
                                                       cache->capability_fingerprint_bytes,
                                                       cache->engine_fingerprint_bytes};

    // The products fit in 32 bits because check_size has already refused larger sides.
    auto targets = forward::ForwardTargets::create(device, width * kSupersampling, height * kSupersampling,
                                                   WGPUTextureFormat_RGBA32Float);
    QV_TRY(targets);
    const forward::ClearColor clear = {sky[0], sky[1], sky[2], 1.0};
    const Draws draws(meshes, queue);
    std::optional<forward::ForwardTiming> timed;
    if (timing != nullptr) timed = forward::ForwardTiming{timing, std::string(kRasterPassLabel)};
    auto drawn = forward::render_forward_hdr_recorded(device, queue, *targets, clear, draws, timed, declaration);
    QV_TRY(drawn);

    RasterRender out;
    // The filter reads the supersamples before they are moved into the result two lines down.
    out.pixels = tent_downsample(drawn->pixels, width, height);
    out.report = std::move(drawn->report);
    out.supersampled = std::move(drawn->pixels);
    // Moved out last, because the cache declaration for the forward pass was built from these
    // bytes.
    out.key_material = std::move(key);
    return out;
}

}  // namespace qv::trace::adjudication::production_raster
