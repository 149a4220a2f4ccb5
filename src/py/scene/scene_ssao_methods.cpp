// Scene's ambient-occlusion methods: the switch and the three parameters.
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// Binds the scene's ambient occlusion, which is reached through s.ssao() with no enabling step to
// create it first. The switch returns the state read back after the change, and the parameters are
// clamped before they are stored and sent through the GPU queue.
bool set_ssao_enabled(Scene& s, const pyb::object& enabled) {
    s.ssao().set_enabled(bool_argument(enabled, "enabled"));
    return s.ssao().enabled();
}

// Returns what is stored, so after a set the numbers may differ from those passed in, as they were
// clamped.
std::tuple<double, double, double> get_ssao_parameters(const Scene& s) {
    const qv::scene::SsaoParameters& p = s.ssao().parameters();
    return {p.radius, p.intensity, p.bias};
}

void set_ssao_parameters(Scene& s, const pyb::object& radius, const pyb::object& intensity,
                         const pyb::object& bias) {
    // All three are converted before the context is requested, so a wrong argument is refused by
    // name first and changes nothing.
    const double r = double_argument(radius, "radius");
    const double i = double_argument(intensity, "intensity");
    const double b = double_argument(bias, "bias");
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    // The setter needs the queue, hence a GPU context, even while the effect is switched off.
    s.ssao().set_parameters((*ctx)->queue(), qv::scene::clamped_ssao_parameters(r, i, b));
}

void add_ssao_methods(SceneClass& cls) {
    cls.def("ssao_enabled", [](const Scene& s) { return s.ssao().enabled(); }, "ssao_enabled()\n--\n\n");
    cls.def("set_ssao_enabled", &set_ssao_enabled, pyb::arg("enabled"), "set_ssao_enabled(, enabled)\n--\n\n");
    cls.def("get_ssao_parameters", &get_ssao_parameters, "get_ssao_parameters()\n--\n\n");
    cls.def("set_ssao_parameters", &set_ssao_parameters, pyb::arg("radius"), pyb::arg("intensity"), pyb::arg("bias"),
            "set_ssao_parameters(, radius, intensity, bias=0.025)\n--\n\n");
}

}  // namespace

void contribute_scene_ssao(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_ssao_methods);
}

}  // namespace qv::py::scene
