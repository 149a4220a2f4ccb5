// hybrid_render: the CPU preview of an SDF scene, one sphere-traced ray per
// pixel coloured by material. The scene and camera are copied into native
// values first; the interpreter lock stays held (nothing here waits).
#include <array>
#include <string_view>
#include <utility>

#include "mesh/sdf/sdf_preview.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing/sdf_objects.hpp"
#include "py/path_tracing_arguments.hpp"

namespace qv::py::path_tracing {

namespace {

// A camera dictionary's key, else an attribute of that name; an absent
// value keeps the default, a present one that does not convert raises.
qv::mesh::sdf::PreviewCamera preview_camera(const pyb::handle& camera) {
    qv::mesh::sdf::PreviewCamera out;
    constexpr std::string_view kPreviewCameraKeys[] = {"origin", "target", "up", "fov_degrees"};
    refuse_unknown_keys(camera, "camera", kPreviewCameraKeys);
    const auto vector = [&](const char* key, qv::mesh::sdf::Vec3& into) {
        if (const auto value = tracing::key_or_attribute(camera, key)) {
            const std::array<float, 3> v = tracing::to_f32_triple(*value);
            into = {v[0], v[1], v[2]};
        }
    };
    vector("origin", out.origin);
    vector("target", out.target);
    vector("up", out.up);
    if (const auto fov = tracing::key_or_attribute(camera, "fov_degrees")) out.fov_degrees = tracing::to_f32(*fov);
    return out;
}

qv::mesh::sdf::SdfScene preview_scene(const pyb::object& scene) {
    if (scene.is_none()) return {};
    return tracing::named_argument("scene", [&] {
        if (!pyb::isinstance<qv::mesh::sdf::SdfScene>(scene))
            throw pyb::type_error("'" + std::string(Py_TYPE(scene.ptr())->tp_name) +
                                  "' object cannot be converted to 'SdfScene'");
        return scene.cast<qv::mesh::sdf::SdfScene>();
    });
}

}  // namespace

void contribute_hybrid_render(BindingCatalog& catalog) {
    catalog.add_function("hybrid_render", [](pyb::module_& m) {
        // The scene's class must exist before a scene can be read.
        sdf_scene_type(m);
        return pyb::cpp_function(
            [](const pyb::object& width, const pyb::object& height, const pyb::object& scene,
               const pyb::object& camera) {
                const std::uint32_t w = tracing::named_argument("width", [&] { return tracing::to_u32(width); });
                const std::uint32_t h = tracing::named_argument("height", [&] { return tracing::to_u32(height); });
                // The size decides before the scene or camera is looked at.
                unwrap(qv::mesh::sdf::check_preview_size(w, h));
                const qv::mesh::sdf::SdfScene copy = preview_scene(scene);
                const qv::mesh::sdf::PreviewCamera view = camera.is_none() ? qv::mesh::sdf::PreviewCamera{} : preview_camera(camera);
                std::vector<std::uint8_t> rgba = unwrap(qv::mesh::sdf::render_sdf_preview(copy, view, w, h));
                return frames::rgba8_image_array(std::move(rgba), h, w);
            },
            pyb::name("hybrid_render"), pyb::scope(m), pyb::arg("width"), pyb::arg("height"),
            pyb::arg("scene") = pyb::none(), pyb::arg("camera") = pyb::none(),
            pyb::doc(signature_doc("hybrid_render", "width, height, scene=None, camera=None").c_str()));
    });
}

}  // namespace qv::py::path_tracing
