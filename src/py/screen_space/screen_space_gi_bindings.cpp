// ScreenSpaceGI: a stand-alone effects manager on the process GPU context.
// Python picks the enabled effects, resizes the G-buffer and submits one
// execution; results stay in the manager's textures.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "render/screen_space/effects_manager.hpp"

namespace qv::py::screen_space {
namespace {

using render::screen_space::ScreenSpaceEffect;
using render::screen_space::ScreenSpaceEffectsManager;

// The C++ object behind one Python ScreenSpaceGI. The manager owns the effects and their targets;
// width and height record the last size that was put in place, by create or by a completed resize.
struct PyScreenSpaceGI {
    ScreenSpaceEffectsManager manager;
    std::uint32_t width;
    std::uint32_t height;
};

// Looked up again by each method that needs the GPU, so no object stores the context. A failed
// lookup leaves through raise; otherwise the first dereference opens the result and the second
// reaches the context it points to.
const gpu::context::GpuContext& gpu_context() {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    return **ctx;
}

// Joins the caller's prefix to the display text of the error, so that a failure inside the manager
// reaches Python as a RuntimeError naming the operation, such as "resize failed: " and then the
// cause.
[[noreturn]] void raise_runtime(const std::string& prefix, const Error& error) {
    raise_exception(PyExc_RuntimeError, prefix + error_text(error, ErrorText::Display));
}

// Factory for __init__. Both sizes are converted before the context is looked up, so a bad width
// is reported even where no GPU is available. pybind11 takes ownership of the returned pointer and
// deletes it with the Python object.
PyScreenSpaceGI* create(const pyb::object& width_value, const pyb::object& height_value) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const gpu::context::GpuContext& ctx = gpu_context();
    auto manager = ScreenSpaceEffectsManager::create(ctx.device(), width, height);
    if (!manager) raise_runtime("failed to create GI manager: ", manager.error());
    return new PyScreenSpaceGI{std::move(*manager), width, height};
}

// Shared body of the three enable methods. The name in what only serves the error text, as in
// "enable_ssr failed: ...". The SSR parameters are set after enable_effect has succeeded, so a
// failed call leaves them alone.
void enable(PyScreenSpaceGI& self, ScreenSpaceEffect effect, const char* what) {
    const gpu::context::GpuContext& ctx = gpu_context();
    if (auto enabled = self.manager.enable_effect(ctx.device(), effect); !enabled)
        raise_runtime(std::string(what) + " failed: ", enabled.error());
    // The reflection chain runs only while its owner opens it; this object
    // has no reflection settings of its own, so it opens the chain with the
    // manager's defaults (64 steps, thickness 0.05). Without this,
    // enable_ssr would be accepted and never draw.
    if (effect == ScreenSpaceEffect::SSR) {
        // Written on each enable_ssr call, so calling it again sets the same defaults again.
        render::screen_space::SsrParams params;
        params.enabled = true;
        self.manager.set_ssr_params(ctx.queue(), params);
    }
}

// Full Unicode lower-casing, as str.lower() does it.
std::string lowered(const pyb::handle& text) { return pyb::str(text).attr("lower")().cast<std::string>(); }

// Matches the name without regard to case: "SSAO" and "ssao" both pick SSAO. It needs no GPU
// context, unlike the other methods.
void disable(PyScreenSpaceGI& self, const pyb::object& effect_value) {
    const std::string name = text_argument(effect_value, "effect");
    // text_argument has to come first: pyb::str would turn an object of another type into text
    // here. The original spelling in name is kept for the error message.
    const std::string lower = lowered(effect_value);
    std::optional<ScreenSpaceEffect> effect;
    if (lower == "ssao") effect = ScreenSpaceEffect::SSAO;
    if (lower == "ssgi") effect = ScreenSpaceEffect::SSGI;
    if (lower == "ssr") effect = ScreenSpaceEffect::SSR;
    if (!effect) raise_exception(PyExc_ValueError, "unknown effect: " + name);
    self.manager.disable_effect(*effect);
}

// The G-buffer and every chain's targets follow the new size together; a
// failure leaves the object as it was.
void resize(PyScreenSpaceGI& self, const pyb::object& width_value, const pyb::object& height_value) {
    // Nothing in self changes until both sizes are converted, the context is found and
    // prepare_resize has succeeded; each of these can raise before that point.
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const gpu::context::GpuContext& ctx = gpu_context();
    auto prepared = self.manager.prepare_resize(ctx.device(), width, height);
    if (!prepared) raise_runtime("resize failed: ", prepared.error());
    // The commit consumes the prepared targets and reports no error, which is why the recorded
    // size can follow it without a check.
    self.manager.commit_resize(ctx.queue(), std::move(*prepared));
    self.width = width;
    self.height = height;
}

// Submits the work under a fixed label and returns None to Python; only a failure is looked at
// here.
void execute(PyScreenSpaceGI& self) {
    const gpu::context::GpuContext& ctx = gpu_context();
    if (auto done = self.manager.execute_and_submit(ctx.device(), ctx.queue(), "PyScreenSpaceGI.execute"); !done)
        raise_runtime("execute failed: ", done.error());
}

pyb::object screen_space_gi_type(pyb::module_& m) {
    // The lambda runs on the first call only, and later calls return the same class object
    // whatever module they pass. pybind11 refuses to register one C++ type twice, so building the
    // class again would throw.
    static pyb::object type = [&] {
        pyb::class_<PyScreenSpaceGI> cls(m, "ScreenSpaceGI", "ScreenSpaceGI(width=1280, height=720)\n--\n\n");
        cls.def(pyb::init(&create), pyb::arg("width") = 1280, pyb::arg("height") = 720);
        cls.def(
            "enable_ssao", [](PyScreenSpaceGI& self) { enable(self, ScreenSpaceEffect::SSAO, "enable_ssao"); },
            "enable_ssao($self)\n--\n\nEnable SSAO");
        cls.def(
            "enable_ssgi", [](PyScreenSpaceGI& self) { enable(self, ScreenSpaceEffect::SSGI, "enable_ssgi"); },
            "enable_ssgi($self)\n--\n\nEnable SSGI");
        cls.def(
            "enable_ssr", [](PyScreenSpaceGI& self) { enable(self, ScreenSpaceEffect::SSR, "enable_ssr"); },
            "enable_ssr($self)\n--\n\nEnable SSR");
        cls.def("disable", &disable, pyb::arg("effect"),
                "disable($self, effect)\n--\n\nDisable an effect by name: \"ssao\", \"ssgi\", or \"ssr\"");
        cls.def("resize", &resize, pyb::arg("width"), pyb::arg("height"),
                "resize($self, width, height)\n--\n\nResize underlying GBuffer to a new size");
        cls.def("execute", &execute, "execute($self)\n--\n\nExecute enabled GI passes for the current frame");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Passes the builder function, not a built class, so registering the name creates no Python type
// by itself.
void contribute_screen_space(BindingCatalog& catalog) { catalog.add_class("ScreenSpaceGI", &screen_space_gi_type); }

}  // namespace qv::py::screen_space
