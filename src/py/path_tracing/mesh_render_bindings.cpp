// _pt_render_gpu_mesh: one triangle mesh given as two NumPy arrays, rendered
// by the hybrid compute path tracer in its mesh-only mode with one
// directional light, read back as an 8-bit RGBA image. The arrays are copied
// and checked, the BVH built and the camera and light converted before any
// GPU work; the render itself runs inside the fault barrier. The
// interpreter lock stays held for the whole call.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "mesh/bvh/types.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing_arguments.hpp"
#include "shaders/hybrid_sources.hpp"
#include "trace/hybrid/main_pass.hpp"
#include "trace/hybrid/mesh_bvh.hpp"

namespace qv::py::path_tracing {

namespace {

// Turns NumPy vertices and indices plus a camera dict into a hybrid scene and a settings record,
// then into pixels. Scalars are converted first, then mesh_array copies both arrays, mesh_scene
// builds the geometry from them and mesh_camera starts the settings that the bound lambda
// completes. Both records then go to render_in_barrier, which needs its steps in order: context,
// size check, scene buffers, tracer, render. No state is kept here between calls; each call builds
// its own scene and tracer.
constexpr const char* kMeshRenderFault = "hybrid GPU path tracer panicked; no fallback image was emitted";

// A two-dimensional array of exactly T's element type, copied in row-major
// order whatever its strides; anything else is ValueError `wrong_array`. A
// second axis other than 3 is checked by the caller, after both arrays.
template <class T>
tracing::ArrayValues<T> mesh_array(const pyb::handle& value, const char* dtype_name, const char* wrong_array) {
    // Only the type error is translated, so that a wrong element type or rank reads as a fault in
    // the named array. Other exceptions pass through unchanged.
    try {
        return tracing::to_array<T>(value, 2, dtype_name);
    } catch (const pyb::type_error&) {
        // raise_exception must not return, since no value follows it on this path.
        raise_exception(PyExc_ValueError, wrong_array);
    }
}

// Fills the size and view fields only; seed, frames and lighting are left to the caller. The
// origin and look_at entries are required, while up, fov_y, aspect and exposure fall back to
// defaults when they are absent or do not convert.
trace::hybrid::MeshRenderSettings mesh_camera(const pyb::handle& cam, std::uint32_t width, std::uint32_t height) {
    trace::hybrid::MeshRenderSettings settings;
    settings.width = width;
    settings.height = height;
    // Refused before any value is read, because the lenient lookups below would otherwise turn a
    // misspelt optional key into a silent default.
    refuse_unknown_keys(cam, "cam", tracing::kAspectCameraKeys);
    const std::array<float, 3> origin = tracing::to_f32_triple(tracing::required_item(cam, "origin"));
    const std::array<float, 3> look_at = tracing::to_f32_triple(tracing::required_item(cam, "look_at"));
    const std::array<float, 3> up =
        tracing::lenient_item<std::array<float, 3>>(cam, "up", tracing::to_f32_triple).value_or(
            std::array<float, 3>{0.0f, 1.0f, 0.0f});
    settings.origin = origin;
    // The target point is not stored: only the origin and the basis derived from all three vectors
    // reach the renderer.
    settings.basis = trace::hybrid::look_at_basis(origin, look_at, up);
    settings.fov_y = tracing::lenient_item<float>(cam, "fov_y", tracing::to_f32).value_or(45.0f);
    // The fallback is computed even when the camera supplies an aspect. A 640 by 480 image gives
    // about 1.333. The casts make this a float division, so a zero height yields infinity or NaN
    // instead of trapping, and render_in_barrier refuses that size later.
    settings.aspect = tracing::lenient_item<float>(cam, "aspect", tracing::to_f32)
                          .value_or(static_cast<float>(width) / static_cast<float>(height));
    settings.exposure = tracing::lenient_item<float>(cam, "exposure", tracing::to_f32).value_or(1.0f);
    return settings;
}

// The mesh and its BVH as the hybrid scene holds them; an index past the
// vertices is refused before the BVH is built.
trace::hybrid::HybridScene mesh_scene(const tracing::ArrayValues<float>& vertices,
                               const tracing::ArrayValues<std::uint32_t>& indices) {
    // Both arrays must already have a second axis of 3, since everything below steps through the
    // flat values in threes.
    const std::size_t vertex_count = vertices.shape[0];
    trace::hybrid::HybridMesh mesh;
    mesh.vertices.reserve(vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) {
        // Vertex 2, for example, starts at element 6 and takes elements 6, 7 and 8.
        const float* p = &vertices.values[v * 3];
        mesh.vertices.push_back({{p[0], p[1], p[2]}, 0.0f});
    }
    // The flat list keeps three entries per triangle, in the same row order as the triangles
    // gathered below for the BVH.
    mesh.indices = indices.values;
    std::vector<qv::mesh::bvh::Triangle> triangles;
    triangles.reserve(indices.shape[0]);
    for (std::size_t t = 0; t < indices.shape[0]; ++t) {
        const std::uint32_t* row = &indices.values[t * 3];
        // This must come before the corner lookups, which read the values unchecked. With 4
        // vertices, index 3 passes and 4 is refused; with no vertices, every triangle is refused.
        if (row[0] >= vertex_count || row[1] >= vertex_count || row[2] >= vertex_count)
            raise_exception(PyExc_ValueError, "indices reference out-of-bounds vertex");
        // The index is widened before multiplying: in 32 bits, 1431655766 times 3 would wrap round
        // to 2 and pick the wrong vertex.
        const auto at = [&](std::uint32_t i) {
            const float* p = &vertices.values[std::size_t{i} * 3];
            return foundation::math::Vec3{p[0], p[1], p[2]};
        };
        triangles.push_back({at(row[0]), at(row[1]), at(row[2])});
    }
    auto bvh = trace::hybrid::mesh_bvh_records(triangles);
    // A failed build is a RuntimeError, unlike the ValueError for bad indices, and is raised
    // before the fault barrier is entered.
    if (!bvh.ok()) raise_exception(PyExc_RuntimeError, "BVH build failed: " + bvh.error().full_text());
    mesh.bvh_nodes = std::move(*bvh);
    trace::hybrid::HybridScene scene;
    scene.mesh = std::move(mesh);
    return scene;
}

// Takes the scene by mutable reference because preparing its GPU resources is done on the scene
// itself. A zero width or height raises the same text as a fault inside the barrier.
std::vector<std::uint8_t> render_in_barrier(trace::hybrid::HybridScene& scene, const trace::hybrid::MeshRenderSettings& settings) {
    return tracing::fault_barrier(kMeshRenderFault, [&] {
        // An empty image has nothing to render or read back.
        if (settings.width == 0 || settings.height == 0) raise_exception(PyExc_RuntimeError, kMeshRenderFault);
        // Sizes the device or the budget cannot take are refused before the
        // scene's buffers are made.
        auto context = gpu::context::try_ctx();
        // The prefix tells the caller which stage failed: context, size and render errors share
        // one, while scene preparation and tracer creation each have their own.
        if (!context.ok()) tracing::raise_prefixed("hybrid path trace failed: ", context.error());
        auto fits = trace::hybrid::check_main_pass_size((*context)->device(), settings.width, settings.height);
        if (!fits.ok()) tracing::raise_prefixed("hybrid path trace failed: ", fits.error());
        // Has to precede render_mesh, which is handed this same scene.
        auto prepared = scene.prepare_gpu_resources();
        if (!prepared.ok()) tracing::raise_prefixed("hybrid scene preparation failed: ", prepared.error());
        auto tracer = trace::hybrid::HybridPathTracer::create_with_source(shaders::hybrid_kernel());
        if (!tracer.ok()) tracing::raise_prefixed("hybrid path tracer creation failed: ", tracer.error());
        auto image = trace::hybrid::render_mesh(*tracer, scene, settings);
        if (!image.ok()) tracing::raise_prefixed("hybrid path trace failed: ", image.error());
        // Dereferencing the result gives an lvalue, so without the move the whole pixel buffer
        // would be copied.
        return std::move(*image);
    });
}

}  // namespace

// Adds a factory to the catalog; the Python function is made when that factory is called with a
// module.
void contribute_pt_render_gpu_mesh(BindingCatalog& catalog) {
    catalog.add_function("_pt_render_gpu_mesh", [](pyb::module_& m) {
        return pyb::cpp_function(
            [](const pyb::object& width, const pyb::object& height, const pyb::object& vertices,
               const pyb::object& indices, const pyb::object& cam, const pyb::object& seed, const pyb::object& frames,
               const pyb::object& lighting_type, const pyb::object& lighting_intensity,
               const pyb::object& lighting_azimuth, const pyb::object& lighting_elevation, const pyb::object& shadows,
               const pyb::object& shadow_intensity) {
                // Each conversion is wrapped with its argument's name for error reporting. The
                // order matters when several arguments are bad: the scalars come first, then the
                // arrays, and the camera last.
                const std::uint32_t w = tracing::named_argument("width", [&] { return tracing::to_u32(width); });
                const std::uint32_t h = tracing::named_argument("height", [&] { return tracing::to_u32(height); });
                const std::uint32_t seed_value = tracing::named_argument("seed", [&] { return tracing::to_u32(seed); });
                const std::uint32_t frame_count =
                    tracing::named_argument("frames", [&] { return tracing::to_u32(frames); });
                const std::string model =
                    tracing::named_argument("lighting_type", [&] { return tracing::to_str(lighting_type); });
                const float intensity = tracing::named_argument(
                    "lighting_intensity", [&] { return tracing::to_f32(lighting_intensity); });
                const float azimuth =
                    tracing::named_argument("lighting_azimuth", [&] { return tracing::to_f32(lighting_azimuth); });
                const float elevation = tracing::named_argument(
                    "lighting_elevation", [&] { return tracing::to_f32(lighting_elevation); });
                const bool shadows_on = tracing::named_argument("shadows", [&] { return tracing::to_bool(shadows); });
                const float shadow_strength =
                    tracing::named_argument("shadow_intensity", [&] { return tracing::to_f32(shadow_intensity); });

                // The context is requested before the arrays are examined, so its failure is
                // reported ahead of a malformed mesh. The result is not kept; render_in_barrier
                // asks again.
                unwrap(gpu::context::try_ctx());
                const tracing::ArrayValues<float> vertex_values =
                    mesh_array<float>(vertices, "float32", "vertices must be a NumPy array with shape (N,3) float32");
                const tracing::ArrayValues<std::uint32_t> index_values =
                    mesh_array<std::uint32_t>(indices, "uint32", "indices must be a NumPy array with shape (M,3) uint32");
                // Checked before mesh_scene, whose steps of three would misread rows of another
                // width. An array of shape (5,2) passes mesh_array, which checks only the rank,
                // and stops here.
                if (vertex_values.shape[1] != 3) raise_exception(PyExc_ValueError, "vertices must have shape (N,3)");
                if (index_values.shape[1] != 3) raise_exception(PyExc_ValueError, "indices must have shape (M,3)");
                trace::hybrid::HybridScene scene = mesh_scene(vertex_values, index_values);

                // Returns settings with size and camera filled in; the assignments that follow
                // supply the rest before rendering.
                trace::hybrid::MeshRenderSettings settings = mesh_camera(cam, w, h);
                settings.seed = seed_value;
                settings.frames = frame_count;
                settings.lighting = trace::hybrid::lighting_model_named(model);
                settings.intensity = intensity;
                settings.light_dir = trace::hybrid::light_direction(azimuth, elevation);
                settings.shadows = shadows_on;
                settings.shadow_intensity = shadow_strength;

                std::vector<std::uint8_t> rgba = render_in_barrier(scene, settings);
                // Height goes before width here, the reverse of mesh_camera. Both are the same
                // integer type, so a swap would compile unnoticed.
                return frames::rgba8_image_array(std::move(rgba), h, w);
            },
            pyb::name("_pt_render_gpu_mesh"), pyb::scope(m), pyb::arg("width"), pyb::arg("height"),
            pyb::arg("vertices"), pyb::arg("indices"), pyb::arg("cam"), pyb::arg("seed"), pyb::arg("frames"),
            pyb::arg("lighting_type"), pyb::arg("lighting_intensity"), pyb::arg("lighting_azimuth"),
            pyb::arg("lighting_elevation"), pyb::arg("shadows"), pyb::arg("shadow_intensity"),
            pyb::doc(signature_doc("_pt_render_gpu_mesh",
                                   "width, height, vertices, indices, cam, seed, frames, lighting_type, "
                                   "lighting_intensity, lighting_azimuth, lighting_elevation, shadows, "
                                   "shadow_intensity")
                         .c_str()));
    });
}

}  // namespace qv::py::path_tracing
