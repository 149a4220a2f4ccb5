// _pt_render_gpu: the megakernel sphere path tracer from Python. A private,
// lenient entry: a scene that is not a sequence renders no spheres, and the
// camera's optional values fall back to their defaults when they do not
// convert. Every argument is converted before any GPU work; the render runs
// inside the fault barrier. The interpreter lock stays held for the call.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing_arguments.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/megakernel/render.hpp"
#include "trace/megakernel/sphere_records.hpp"

namespace qv::py::path_tracing {

namespace {

constexpr const char* kPtRenderFault = "GPU path tracer panicked; no fallback image was emitted";
constexpr const char* kPtRenderFailed = "GPU path tracer failed: ";
// 128 MiB of sphere records, the default storage binding limit: a sequence
// that goes on past it is refused rather than collected without end.
constexpr std::size_t kPtMaxSpheres = std::size_t{1} << 21;

// The scene's items, or none when the scene is a string, not a sequence,
// or its iteration raises.
std::vector<pyb::object> pt_scene_items(const pyb::handle& scene) {
    std::vector<pyb::object> items;
    if (PyUnicode_Check(scene.ptr()) || !PySequence_Check(scene.ptr())) return items;
    PyObject* iterator = PyObject_GetIter(scene.ptr());
    if (!iterator) {
        clear_conversion_error();
        return items;
    }
    const pyb::object owned = pyb::reinterpret_steal<pyb::object>(iterator);
    while (PyObject* item = PyIter_Next(iterator)) {
        items.push_back(pyb::reinterpret_steal<pyb::object>(item));
        if (items.size() > kPtMaxSpheres)
            raise_exception(PyExc_ValueError, "scene has more than " + std::to_string(kPtMaxSpheres) + " spheres");
    }
    if (PyErr_Occurred()) {
        clear_conversion_error();
        items.clear();
    }
    return items;
}

trace::megakernel::SphereMat pt_sphere(const pyb::handle& item) {
    if (!PyDict_Check(item.ptr())) raise_exception(PyExc_ValueError, "scene items must be dicts");
    const pyb::dict sphere = pyb::reinterpret_borrow<pyb::dict>(item);
    constexpr std::string_view kSphereKeys[] = {"center", "radius", "albedo", "metallic", "roughness",
                                                "emissive", "ior",  "ax",     "ay"};
    refuse_unknown_keys(sphere, "scene item", kSphereKeys);
    trace::megakernel::SphereMat record;
    const std::optional<pyb::object> center = tracing::detail::dict_item(sphere, "center");
    if (!center) raise_exception(PyExc_ValueError, "sphere missing 'center'");
    record.center = tracing::to_f32_triple(*center);
    const std::optional<pyb::object> radius = tracing::detail::dict_item(sphere, "radius");
    if (!radius) raise_exception(PyExc_ValueError, "sphere missing 'radius'");
    record.radius = tracing::to_f32(*radius);
    record.albedo = tracing::dict_value_or(sphere, "albedo", record.albedo, tracing::to_f32_triple);
    record.metallic = tracing::dict_value_or(sphere, "metallic", record.metallic, tracing::to_f32);
    record.roughness = tracing::dict_value_or(sphere, "roughness", record.roughness, tracing::to_f32);
    record.emissive = tracing::dict_value_or(sphere, "emissive", record.emissive, tracing::to_f32_triple);
    record.ior = tracing::dict_value_or(sphere, "ior", record.ior, tracing::to_f32);
    record.ax = tracing::dict_value_or(sphere, "ax", record.ax, tracing::to_f32);
    record.ay = tracing::dict_value_or(sphere, "ay", record.ay, tracing::to_f32);
    return record;
}

trace::hybrid::FrameUniforms pt_camera(const pyb::handle& cam, std::uint32_t width, std::uint32_t height,
                                std::uint32_t seed) {
    refuse_unknown_keys(cam, "cam", tracing::kAspectCameraKeys);
    const std::array<float, 3> origin = tracing::to_f32_triple(tracing::required_item(cam, "origin"));
    const std::array<float, 3> look_at = tracing::to_f32_triple(tracing::required_item(cam, "look_at"));
    const std::array<float, 3> up = tracing::lenient_item<std::array<float, 3>>(cam, "up", tracing::to_f32_triple)
                                        .value_or(std::array<float, 3>{0.0f, 1.0f, 0.0f});
    // Radians: 45.0 is the default as it stands, not 45 degrees.
    const float fov_y = tracing::lenient_item<float>(cam, "fov_y", tracing::to_f32).value_or(45.0f);
    const float aspect = tracing::lenient_item<float>(cam, "aspect", tracing::to_f32)
                             .value_or(static_cast<float>(width) / static_cast<float>(height));
    const float exposure = tracing::lenient_item<float>(cam, "exposure", tracing::to_f32).value_or(1.0f);
    return trace::megakernel::camera_uniforms(width, height, origin, trace::hybrid::look_at_basis(origin, look_at, up), fov_y,
                                       aspect, exposure, seed);
}

pyb::object pt_render_gpu(const pyb::object& width, const pyb::object& height, const pyb::object& scene,
                          const pyb::object& cam, const pyb::object& seed, const pyb::object& frames) {
    const std::uint32_t w = tracing::named_argument("width", [&] { return tracing::to_u32(width); });
    const std::uint32_t h = tracing::named_argument("height", [&] { return tracing::to_u32(height); });
    const std::uint32_t seed_value = tracing::named_argument("seed", [&] { return tracing::to_u32(seed); });
    // Converted and then unused: the kernel renders one frame.
    (void)tracing::named_argument("_frames", [&] { return tracing::to_u32(frames); });

    std::vector<trace::megakernel::SphereMat> spheres;
    for (const pyb::object& item : pt_scene_items(scene)) spheres.push_back(pt_sphere(item));
    const trace::hybrid::FrameUniforms uniforms = pt_camera(cam, w, h, seed_value);

    // An empty image has nothing to dispatch or read back.
    if (w == 0 || h == 0) raise_exception(PyExc_RuntimeError, kPtRenderFault);
    auto context = gpu::context::try_ctx();
    if (!context.ok()) tracing::raise_prefixed(kPtRenderFailed, context.error());
    std::vector<std::uint8_t> rgba = tracing::fault_barrier(kPtRenderFault, [&] {
        auto image = trace::megakernel::render_spheres(uniforms, spheres);
        if (!image.ok()) tracing::raise_prefixed(kPtRenderFailed, image.error());
        return std::move(*image);
    });
    return frames::rgba8_image_array(std::move(rgba), h, w);
}

}  // namespace

void contribute_pt_render_gpu(BindingCatalog& catalog) {
    catalog.add_function("_pt_render_gpu", [](pyb::module_& m) {
        return pyb::cpp_function(&pt_render_gpu, pyb::name("_pt_render_gpu"), pyb::scope(m), pyb::arg("width"),
                                 pyb::arg("height"), pyb::arg("scene"), pyb::arg("cam"), pyb::arg("seed"),
                                 pyb::arg("_frames"),
                                 pyb::doc(signature_doc("_pt_render_gpu", "width, height, scene, cam, seed, _frames")
                                              .c_str()));
    });
}

}  // namespace qv::py::path_tracing
