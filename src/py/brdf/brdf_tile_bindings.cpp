// render_brdf_tile and render_brdf_tile_overrides: one lit sphere rendered
// offscreen for inspecting a BRDF model, returned as a (height, width, 4)
// uint8 array. Both convert their arguments and share brdf_tile_render;
// names, presets and clamps are the engine's (render/offscreen), the
// rendering is render/offscreen/gpu's. The interpreter lock stays held.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "render/offscreen/brdf_tile_arguments.hpp"
#include "render/offscreen/gpu/brdf_tile_render.hpp"

namespace qv::py::brdf {

namespace {

// The arguments as Python passed them, in the functions' order.
struct BrdfTileCall {
    // These are borrowed handles that hold no reference, so a call record must not outlive the
    // Python call that filled it. Both entry points fill it by position from a braced list, and
    // since all fields have the same type, a swapped pair would still compile and send values to
    // the wrong setting. Change the field order only together with both lists.
    pyb::handle model, roughness, width, height;
    pyb::handle ndf_only, g_only, dfg_only, spec_only, roughness_visualize;
    pyb::handle exposure, light_intensity, base_color;
    pyb::handle clearcoat, clearcoat_roughness, sheen, sheen_tint, specular_tint;
    pyb::handle debug_dot_products, debug_lambert_only, debug_diffuse_only, debug_d, debug_spec_no_nl, debug_energy;
    pyb::handle debug_angle_sweep, debug_angle_component, debug_no_srgb, output_mode, metallic_override, mode;
    pyb::handle wi3_debug_mode, wi3_debug_roughness, sphere_sectors, sphere_stacks;
    pyb::handle light_dir;   // None for render_brdf_tile
    pyb::handle debug_kind;  // None for render_brdf_tile: kind 0
    pyb::handle certificate;
};

// The text as passed and lower-cased by Python (full Unicode rules).
render::offscreen::brdf_tile::TileName brdf_tile_name(const pyb::handle& value, const char* name) {
    // Converting first means that lower() is only looked up on a value text_argument has accepted.
    // Both spellings go on to the engine: "GGX" yields the pair "GGX" and "ggx".
    const std::string as_passed = text_argument(value, name);
    const std::string lowered = text_argument(value.attr("lower")(), name);
    return {as_passed, lowered};
}

// Conversion follows the order of the Python parameters, and the first one that throws ends it, so
// with several bad arguments the leftmost is reported. The exception is debug_kind in
// render_brdf_tile_overrides, which that entry converts before calling in here. The quoted names
// are the Python parameter names, so a renamed parameter has to be renamed here too.
render::offscreen::brdf_tile::TileArguments brdf_tile_arguments(const BrdfTileCall& c) {
    render::offscreen::brdf_tile::TileArguments a;
    a.model = brdf_tile_name(c.model, "model");
    a.roughness = float_argument(c.roughness, "roughness");
    a.width = u32_argument(c.width, "width");
    a.height = u32_argument(c.height, "height");
    // A reference into the result: the boolean switches are collected in this nested struct, while
    // numbers, colours and names sit directly on the arguments.
    auto& f = a.flags;
    f.ndf_only = bool_argument(c.ndf_only, "ndf_only");
    f.g_only = bool_argument(c.g_only, "g_only");
    f.dfg_only = bool_argument(c.dfg_only, "dfg_only");
    f.spec_only = bool_argument(c.spec_only, "spec_only");
    f.roughness_visualize = bool_argument(c.roughness_visualize, "roughness_visualize");
    a.exposure = float_argument(c.exposure, "exposure");
    a.light_intensity = float_argument(c.light_intensity, "light_intensity");
    a.base_color = float3_tuple_argument(c.base_color, "base_color");
    a.clearcoat = float_argument(c.clearcoat, "clearcoat");
    a.clearcoat_roughness = float_argument(c.clearcoat_roughness, "clearcoat_roughness");
    a.sheen = float_argument(c.sheen, "sheen");
    a.sheen_tint = float_argument(c.sheen_tint, "sheen_tint");
    a.specular_tint = float_argument(c.specular_tint, "specular_tint");
    f.debug_dot_products = bool_argument(c.debug_dot_products, "debug_dot_products");
    f.debug_lambert_only = bool_argument(c.debug_lambert_only, "debug_lambert_only");
    f.debug_diffuse_only = bool_argument(c.debug_diffuse_only, "debug_diffuse_only");
    f.debug_d = bool_argument(c.debug_d, "debug_d");
    f.debug_spec_no_nl = bool_argument(c.debug_spec_no_nl, "debug_spec_no_nl");
    f.debug_energy = bool_argument(c.debug_energy, "debug_energy");
    f.debug_angle_sweep = bool_argument(c.debug_angle_sweep, "debug_angle_sweep");
    a.debug_angle_component = u32_argument(c.debug_angle_component, "debug_angle_component");
    f.debug_no_srgb = bool_argument(c.debug_no_srgb, "debug_no_srgb");
    a.output_mode = u32_argument(c.output_mode, "output_mode");
    // The field is simply called metallic, while the text handed to the converter keeps the name
    // the Python caller used.
    a.metallic = float_argument(c.metallic_override, "metallic_override");
    // None leaves the field as TileArguments initialises it, so the engine can tell an absent mode
    // from a given one. Converting None as text would lose that distinction.
    if (!c.mode.is_none()) a.mode = brdf_tile_name(c.mode, "mode");
    a.wi3_debug_mode = u32_argument(c.wi3_debug_mode, "wi3_debug_mode");
    a.wi3_debug_roughness = float_argument(c.wi3_debug_roughness, "wi3_debug_roughness");
    a.sphere_sectors = u32_argument(c.sphere_sectors, "sphere_sectors");
    a.sphere_stacks = u32_argument(c.sphere_stacks, "sphere_stacks");
    // As with mode, None leaves the field untouched. render_brdf_tile passes None here on every
    // call, so only the overrides entry can set a light direction.
    if (!c.light_dir.is_none()) a.light_dir = float3_tuple_argument(c.light_dir, "light_dir");
    // None arrives only from render_brdf_tile and stands for kind 0. From the overrides entry
    // comes an int that was already converted once, so a debug_kind of 3 is wrapped as a Python
    // int and read back here as 3.
    a.debug_kind = c.debug_kind.is_none() ? 0u : u32_argument(c.debug_kind, "debug_kind");
    return a;
}

// The common body of both Python functions: it converts the arguments, has the engine turn them
// into a request, renders inside certified_render and wraps the bytes as an array.
pyb::array brdf_tile_render(const BrdfTileCall& call) {
    // The request is completed before certified_render is entered, so a bad argument is reported
    // without the certificate or the GPU context being touched.
    const render::offscreen::brdf_tile::BrdfTileRequest request =
        unwrap(render::offscreen::brdf_tile::request_from_arguments(brdf_tile_arguments(call)));
    return certified_render({.label = "render_brdf_tile"}, call.certificate, [&] {
        // Fetched inside the callback, after the arguments have passed. A failure here goes
        // through unwrap and so does not get the "Failed to render BRDF tile" prefix used below.
        const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
        auto rendered = render::offscreen::brdf_tile::render_brdf_tile_offscreen(ctx->device(), ctx->queue(), request);
        // One exception type for every failure of the render, a budget
        // refusal included.
        if (!rendered) {
            // The message puts the prefix in front of the engine's own text, and the original
            // error stays attached as the cause. This has to leave the function, because the code
            // below reads the rendered bytes without another test.
            raise_as(PyExc_RuntimeError,
                     Error::render("Failed to render BRDF tile: " + rendered.error().message())
                         .caused_by(rendered.error()),
                     ErrorText::Bare);
        }
        // Widening the width first makes the whole product 64-bit. A 40000 by 30000 tile needs
        // 4,800,000,000 bytes, which would wrap in 32 bits. A 512 by 256 tile gives 524,288.
        const std::uint64_t expected = std::uint64_t{request.width} * request.height * 4;
        // The size is compared before the buffer is handed over, so the array's shape is never
        // laid over a buffer of another length.
        if (rendered->size() != expected) {
            raise_exception(PyExc_RuntimeError, "Buffer size mismatch: got " + std::to_string(rendered->size()) +
                                                    " bytes, expected " + std::to_string(expected));
        }
        // Height comes before width because the array is indexed by row first. The buffer is
        // moved, so rendered must not be read after this.
        return frames::rgba8_image_array(std::move(*rendered), request.height, request.width);
    });
}

// The parameters both functions share, before light_dir and debug_kind.
constexpr const char* kBrdfTileSharedParameters =
    "model, roughness, width, height, ndf_only=False, g_only=False, dfg_only=False, spec_only=False, "
    "roughness_visualize=False, exposure=1.0, light_intensity=0.8, base_color=..., clearcoat=0.0, "
    "clearcoat_roughness=0.0, sheen=0.0, sheen_tint=0.0, specular_tint=0.0, debug_dot_products=False, "
    "debug_lambert_only=False, debug_diffuse_only=False, debug_d=False, debug_spec_no_nl=False, "
    "debug_energy=False, debug_angle_sweep=False, debug_angle_component=2, debug_no_srgb=False, output_mode=1, "
    "metallic_override=0.0, mode=None, wi3_debug_mode=0, wi3_debug_roughness=0.0, sphere_sectors=64, "
    "sphere_stacks=32";

using BrdfTileArg = const pyb::object&;

// Hands the keyword arguments the two tile entries share, with their
// defaults and in their order (kBrdfTileSharedParameters spells them for the
// docstrings), to the entry's maker.
template <class Make>
pyb::cpp_function with_shared_tile_arguments(Make make) {
    // pybind11 pairs these with the parameters of the bound lambda by position, so their order
    // must match both lambdas below as well as the docstring text. The first four have no default
    // and are therefore required. The defaults become Python objects when this runs, once for each
    // function built, and are then reused by its calls. The docstring prints base_color as "..."
    // while the real default is the tuple (0.5, 0.5, 0.5).
    return make(pyb::arg("model"), pyb::arg("roughness"),
                pyb::arg("width"), pyb::arg("height"), pyb::arg("ndf_only") = false, pyb::arg("g_only") = false,
                pyb::arg("dfg_only") = false, pyb::arg("spec_only") = false, pyb::arg("roughness_visualize") = false,
                pyb::arg("exposure") = pyb::float_(1.0), pyb::arg("light_intensity") = pyb::float_(0.8),
                pyb::arg("base_color") = pyb::make_tuple(0.5, 0.5, 0.5), pyb::arg("clearcoat") = pyb::float_(0.0),
                pyb::arg("clearcoat_roughness") = pyb::float_(0.0), pyb::arg("sheen") = pyb::float_(0.0),
                pyb::arg("sheen_tint") = pyb::float_(0.0), pyb::arg("specular_tint") = pyb::float_(0.0),
                pyb::arg("debug_dot_products") = false, pyb::arg("debug_lambert_only") = false,
                pyb::arg("debug_diffuse_only") = false, pyb::arg("debug_d") = false,
                pyb::arg("debug_spec_no_nl") = false, pyb::arg("debug_energy") = false,
                pyb::arg("debug_angle_sweep") = false, pyb::arg("debug_angle_component") = 2,
                pyb::arg("debug_no_srgb") = false, pyb::arg("output_mode") = 1,
                pyb::arg("metallic_override") = pyb::float_(0.0), pyb::arg("mode") = pyb::none(),
                pyb::arg("wi3_debug_mode") = 0, pyb::arg("wi3_debug_roughness") = pyb::float_(0.0),
                pyb::arg("sphere_sectors") = 64, pyb::arg("sphere_stacks") = 32);
}

}  // namespace

// Registers a factory for each of the two functions under its Python name; the function objects
// are made later, when a factory is called with the module. Registering either name a second time
// makes the catalog throw.
void contribute_brdf_tile(BindingCatalog& catalog) {
    // Float and tuple defaults are heap objects: made with the module.
    catalog.add_function("render_brdf_tile", [](pyb::module_& m) {
        // Only the tail that differs between the two functions is added here. It must list the
        // same names, in the same order, as the arguments given after the shared ones below.
        const std::string params = std::string(kBrdfTileSharedParameters) + ", certificate=None, cache=None";
        // The maker is called at once, before this factory returns, so capturing the module and
        // the parameter text by reference is sound. The shared arguments arrive as a pack that is
        // expanded ahead of certificate and cache, matching the lambda's parameter order.
        return with_shared_tile_arguments([&](auto... shared) {
        return pyb::cpp_function(
            [](BrdfTileArg model, BrdfTileArg roughness, BrdfTileArg width, BrdfTileArg height, BrdfTileArg ndf_only, BrdfTileArg g_only, BrdfTileArg dfg_only, BrdfTileArg spec_only,
               BrdfTileArg roughness_visualize, BrdfTileArg exposure, BrdfTileArg light_intensity, BrdfTileArg base_color, BrdfTileArg clearcoat,
               BrdfTileArg clearcoat_roughness, BrdfTileArg sheen, BrdfTileArg sheen_tint, BrdfTileArg specular_tint, BrdfTileArg debug_dot_products,
               BrdfTileArg debug_lambert_only, BrdfTileArg debug_diffuse_only, BrdfTileArg debug_d, BrdfTileArg debug_spec_no_nl, BrdfTileArg debug_energy,
               BrdfTileArg debug_angle_sweep, BrdfTileArg debug_angle_component, BrdfTileArg debug_no_srgb, BrdfTileArg output_mode,
               BrdfTileArg metallic_override, BrdfTileArg mode, BrdfTileArg wi3_debug_mode, BrdfTileArg wi3_debug_roughness, BrdfTileArg sphere_sectors,
               BrdfTileArg sphere_stacks, BrdfTileArg certificate, BrdfTileArg /*cache*/) {
                // The two None values fill the light_dir and debug_kind slots, which leaves the
                // light direction unset and selects kind 0. They are temporaries that last until
                // brdf_tile_render returns, which is long enough for the borrowed handles in the
                // record.
                return brdf_tile_render(
                    {model, roughness, width, height, ndf_only, g_only, dfg_only, spec_only, roughness_visualize,
                     exposure, light_intensity, base_color, clearcoat, clearcoat_roughness, sheen, sheen_tint,
                     specular_tint, debug_dot_products, debug_lambert_only, debug_diffuse_only, debug_d,
                     debug_spec_no_nl, debug_energy, debug_angle_sweep, debug_angle_component, debug_no_srgb,
                     output_mode, metallic_override, mode, wi3_debug_mode, wi3_debug_roughness, sphere_sectors,
                     sphere_stacks, pyb::none(), pyb::none(), certificate});
            },
            pyb::name("render_brdf_tile"), pyb::scope(m), shared..., pyb::arg("certificate") = pyb::none(),
            pyb::arg("cache") = pyb::none(), pyb::doc(signature_doc("render_brdf_tile", params).c_str()));
        });
    });
    // The same function with two more parameters placed before certificate. After the 33 shared
    // parameters, the 34th positional argument is therefore light_dir here but certificate in
    // render_brdf_tile; passing certificate by keyword works for both.
    catalog.add_function("render_brdf_tile_overrides", [](pyb::module_& m) {
        const std::string params =
            std::string(kBrdfTileSharedParameters) + ", light_dir=None, debug_kind=0, certificate=None, cache=None";
        // Runs the shared helper again, so this function gets its own set of default objects,
        // equal in value to those of render_brdf_tile.
        return with_shared_tile_arguments([&](auto... shared) {
        return pyb::cpp_function(
            [](BrdfTileArg model, BrdfTileArg roughness, BrdfTileArg width, BrdfTileArg height, BrdfTileArg ndf_only, BrdfTileArg g_only, BrdfTileArg dfg_only, BrdfTileArg spec_only,
               BrdfTileArg roughness_visualize, BrdfTileArg exposure, BrdfTileArg light_intensity, BrdfTileArg base_color, BrdfTileArg clearcoat,
               BrdfTileArg clearcoat_roughness, BrdfTileArg sheen, BrdfTileArg sheen_tint, BrdfTileArg specular_tint, BrdfTileArg debug_dot_products,
               BrdfTileArg debug_lambert_only, BrdfTileArg debug_diffuse_only, BrdfTileArg debug_d, BrdfTileArg debug_spec_no_nl, BrdfTileArg debug_energy,
               BrdfTileArg debug_angle_sweep, BrdfTileArg debug_angle_component, BrdfTileArg debug_no_srgb, BrdfTileArg output_mode,
               BrdfTileArg metallic_override, BrdfTileArg mode, BrdfTileArg wi3_debug_mode, BrdfTileArg wi3_debug_roughness, BrdfTileArg sphere_sectors,
               BrdfTileArg sphere_stacks, BrdfTileArg light_dir, BrdfTileArg debug_kind, BrdfTileArg certificate, BrdfTileArg /*cache*/) {
                // debug_kind is a number here; None is not accepted for it.
                const std::uint32_t kind = u32_argument(debug_kind, "debug_kind");
                // The number converted above is wrapped in a new Python int because the record
                // holds Python handles. Passing the caller's object straight through would let
                // None reach brdf_tile_arguments, where it would count as kind 0. The wrapped int,
                // like the rest of the list, has to live only until this call returns.
                return brdf_tile_render(
                    {model, roughness, width, height, ndf_only, g_only, dfg_only, spec_only, roughness_visualize,
                     exposure, light_intensity, base_color, clearcoat, clearcoat_roughness, sheen, sheen_tint,
                     specular_tint, debug_dot_products, debug_lambert_only, debug_diffuse_only, debug_d,
                     debug_spec_no_nl, debug_energy, debug_angle_sweep, debug_angle_component, debug_no_srgb,
                     output_mode, metallic_override, mode, wi3_debug_mode, wi3_debug_roughness, sphere_sectors,
                     sphere_stacks, light_dir, pyb::int_(kind), certificate});
            },
            pyb::name("render_brdf_tile_overrides"), pyb::scope(m), shared..., pyb::arg("light_dir") = pyb::none(),
            pyb::arg("debug_kind") = 0, pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
            pyb::doc(signature_doc("render_brdf_tile_overrides", params).c_str()));
        });
    });
}

}  // namespace qv::py::brdf
