// Scene's image-based lighting methods: the family's switch and tier, the
// environment image, the maps and their report, and two material checks
// evaluated on the host.
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/light_gbuffer.hpp"
#include "scene/raster/gpu/ibl_family.hpp"
#include "scene/settings/ibl_helpers.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::IblFamily;
using qv::scene::Scene;

// The family is present from a successful enable_ibl until disable_ibl removes it. The methods
// that need it call this, even those that use nothing from it, so they share one RuntimeError for
// the disabled state.
IblFamily& ibl_of(Scene& s) {
    auto* family = s.find_family<IblFamily>();
    if (family == nullptr) raise_scene_runtime(qv::scene::settings::ibl_not_enabled());
    return *family;
}

// The result holds a pointer to the context, hence the two dereferences. A failure here goes
// through raise(), not through the family's bare-message form.
const gpu::context::GpuContext& ibl_gpu() {
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    return **ctx;
}

// Goes from name to level to renderer tier; get_ibl_quality walks the same two steps backwards. A
// refused name leaves through family_value, which makes an InvalidArgument a ValueError and any
// other kind a RuntimeError.
render::ibl::IBLQuality ibl_tier_named(const std::string& name) {
    return qv::scene::settings::ibl_quality(family_value(qv::scene::settings::quality_level_from_name(name)));
}

// Builds everything in locals and installs the family last. A bad name, a missing device or a
// failed initialisation therefore raises before install_family, and a family that was already
// installed stays in place.
void enable_ibl(Scene& s, const pyb::object& quality) {
    // An explicit None means the same as leaving the argument out. Anything else must pass
    // text_argument before the GPU is touched.
    const std::string name = quality.is_none() ? std::string("medium") : text_argument(quality, "quality");
    // The activation is held in a named variable so that it lasts to the end of the function and
    // covers the GPU work below; an unnamed temporary would end at this line.
    const auto owner = s.allocation_owner().activate();
    const gpu::context::GpuContext& gpu = ibl_gpu();
    // The name is resolved after the device lookup, so with no device an unknown quality reports
    // the device error first.
    const render::ibl::IBLQuality tier = ibl_tier_named(name);
    auto renderer = render::ibl::IBLRenderer::create(gpu.device(), tier);
    if (!renderer) raise(renderer.error());
    // The renderer's failures reach the caller as its own text.
    if (auto ready = renderer->initialize(gpu.device(), gpu.queue()); !ready) {
        raise_exception(PyExc_RuntimeError, ready.error().message());
    }
    // The renderer is moved into the family here and must not be used afterwards.
    auto family = IblFamily::create(s, gpu.device(), std::move(*renderer));
    if (!family) raise(family.error());
    s.install_family(std::move(*family));
}

// Checks the family first, then the name, and touches the renderer only when both are good, so an
// unknown quality leaves the current tier alone. Without the family, even a bad name gives the
// RuntimeError.
void set_ibl_quality(Scene& s, const SettingValues& values) {
    const std::string& name = values.text(0);
    IblFamily& family = ibl_of(s);
    const render::ibl::IBLQuality tier = ibl_tier_named(name);
    const auto owner = s.allocation_owner().activate();
    // The tier has to be set before initialize runs, because that call remakes the maps for the
    // tier the renderer then holds.
    family.renderer().set_quality(tier);
    const gpu::context::GpuContext& gpu = ibl_gpu();
    family_check(family.initialize(gpu.device(), gpu.queue()));
}

// All three arguments are converted before the family is looked up, so a wrong type is a TypeError
// even while lighting is off. The data length is not compared with the size here; a refusal comes
// back from load_environment through family_check. A 4 by 2 image needs 24 floats as RGB or 32 as
// RGBA.
void load_environment_map(Scene& s, const pyb::object& hdr_data, const pyb::object& width,
                          const pyb::object& height) {
    const std::vector<float> samples = float_list_argument(hdr_data, "hdr_data");
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    IblFamily& family = ibl_of(s);
    const auto owner = s.allocation_owner().activate();
    const gpu::context::GpuContext& gpu = ibl_gpu();
    family_check(family.load_environment(gpu.device(), gpu.queue(), samples, w, h));
}

// Takes the unused SettingValues because the setter table calls its functions with that signature.
void generate_ibl_textures(Scene& s, const SettingValues&) {
    IblFamily& family = ibl_of(s);
    const auto owner = s.allocation_owner().activate();
    const gpu::context::GpuContext& gpu = ibl_gpu();
    family_check(family.regenerate(gpu.device(), gpu.queue()));
}

std::tuple<std::string, std::string, std::string> ibl_texture_info(Scene& s) {
    const render::ibl::IBLRenderer& r = ibl_of(s).renderer();
    // The report is worked out from the tier and from which maps exist. The three flags must stay
    // in the order irradiance, specular, BRDF, which is also the order of the returned strings.
    const auto info = qv::scene::settings::ibl_texture_info(
        r.quality(), {r.irradiance_map() != nullptr, r.specular_map() != nullptr, r.brdf_lut() != nullptr});
    return {info[0], info[1], info[2]};
}

// The docstrings of the image-based-lighting methods, after their text signatures.

constexpr MethodDoc kEnableIblDoc{
    "Turn image-based lighting on: a new renderer at a quality tier, its maps made from the current environment (a built-in one until one is loaded).",
    "quality: \"low\", \"medium\", \"high\" or \"ultra\"; None for \"medium\".",
    "None.",
    "ValueError: another quality.\n"
    "RuntimeError: no GPU device, or the maps could not be made."};

constexpr MethodDoc kIsIblEnabledDoc{
    "Whether image-based lighting is on.",
    nullptr,
    "A bool."};

constexpr MethodDoc kLoadEnvironmentMapDoc{
    "Load an equirectangular HDR image as the environment and remake the maps.",
    "hdr_data: a flat list of floats, RGB or RGBA per pixel, row by row.\n"
    "width, height: the image size in pixels.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: image-based lighting is not enabled, a zero size, or a data length other than width * height * 3 or * 4."};

constexpr MethodDoc kGetIblQualityDoc{
    "The current quality tier.",
    nullptr,
    "A str: \"low\", \"medium\", \"high\" or \"ultra\".",
    "RuntimeError: image-based lighting is not enabled."};

constexpr MethodDoc kIsIblInitializedDoc{
    "Whether the lighting maps are ready.",
    nullptr,
    "A bool.",
    "RuntimeError: image-based lighting is not enabled."};

constexpr MethodDoc kGetIblTextureInfoDoc{
    "The sizes of the lighting maps.",
    nullptr,
    "A tuple of three str (irradiance cube, specular cube, BRDF look-up), \"Not generated\" for a map not yet made.",
    "RuntimeError: image-based lighting is not enabled."};

constexpr MethodDoc kSampleBrdfLutDoc{
    "A CPU approximation of one BRDF look-up: ((1 - n)^5 (1 - r), r n), both clamped to [0, 1] first.",
    "n_dot_v: the cosine of the view angle.\n"
    "roughness: the surface roughness.",
    "A tuple of two floats.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: image-based lighting is not enabled."};

constexpr MethodDoc kTestIblMaterialDoc{
    "The reflectance at normal incidence of a material: base colour * metallic + (1 - metallic) * 0.04.",
    "metallic: in [0, 1] (clamped).\n"
    "roughness: accepted; it does not change the result.\n"
    "r, g, b: the base colour.",
    "A tuple of three floats.",
    "TypeError: an argument of the wrong type.\n"
    "RuntimeError: image-based lighting is not enabled."};

// The rows with a function of their own reach the family through ibl_of and raise when it is
// missing. disable_ibl removes by type and makes no such check, so its row lists no errors.
constexpr SceneSetter kIblSetters[] = {
    {"disable_ibl", {}, "Turn image-based lighting off and release its maps and environment.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::remove_light_family(s, typeid(IblFamily)); }},
    {"set_ibl_quality", {{{"quality", SettingKind::Text}}},
     "Change the quality tier and remake the maps.",
     "quality: \"low\", \"medium\", \"high\" or \"ultra\".",
     "RuntimeError: image-based lighting is not enabled.\n"
     "ValueError: another quality.",
     &set_ibl_quality},
    {"generate_ibl_textures", {{}},
     "Remake the irradiance cube, the specular cube and the BRDF look-up texture from the current environment.",
     nullptr,
     "RuntimeError: image-based lighting is not enabled.",
     &generate_ibl_textures},
};

void add_ibl_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    // The parameter is a plain Python object, which is what lets None through to enable_ibl beside
    // the "medium" default.
    cls.def("enable_ibl", &enable_ibl, pyb::arg("quality") = "medium",
            scene_method_doc("enable_ibl", "quality='medium'", kEnableIblDoc).c_str());
    add_setters<kIblSetters>(cls);
    // Tests the pointer itself, since ibl_of would raise in the very case that has to return
    // False.
    cls.def("is_ibl_enabled", [](Scene& s) { return s.find_family<IblFamily>() != nullptr; },
            scene_method_doc("is_ibl_enabled", "", kIsIblEnabledDoc).c_str());
    cls.def("load_environment_map", &load_environment_map, a("hdr_data"), a("width"), a("height"),
            scene_method_doc("load_environment_map", "hdr_data, width, height", kLoadEnvironmentMapDoc).c_str());
    cls.def(
        "get_ibl_quality",
        [](Scene& s) {
            // Maps the renderer's tier back to the level whose name the caller can hand to
            // set_ibl_quality.
            const auto level = qv::scene::settings::ibl_quality_level(ibl_of(s).renderer().quality());
            return std::string(qv::scene::settings::quality_level_name(level));
        },
        scene_method_doc("get_ibl_quality", "", kGetIblQualityDoc).c_str());
    cls.def("is_ibl_initialized", [](Scene& s) { return ibl_of(s).renderer().is_initialized(); },
            scene_method_doc("is_ibl_initialized", "", kIsIblInitializedDoc).c_str());
    cls.def("get_ibl_texture_info", &ibl_texture_info, scene_method_doc("get_ibl_texture_info", "",
                                                                        kGetIblTextureInfoDoc).c_str());
    cls.def(
        "sample_brdf_lut",
        [](Scene& s, const pyb::object& n_dot_v, const pyb::object& roughness) {
            // Conversion comes before the enabled check, so a wrong type is reported as a
            // TypeError whether or not lighting is on.
            const float n = float_argument(n_dot_v, "n_dot_v");
            const float r = float_argument(roughness, "roughness");
            // Called only for its error when lighting is off; the result below depends on the two
            // numbers alone. By the docstring's formula, n = 0.5 and r = 0.5 give (0.03125 * 0.5,
            // 0.25), that is (0.015625, 0.25).
            ibl_of(s);
            const auto v = qv::scene::settings::sample_brdf_lut(n, r);
            return std::make_tuple(static_cast<double>(v[0]), static_cast<double>(v[1]));
        },
        a("n_dot_v"), a("roughness"), scene_method_doc("sample_brdf_lut", "n_dot_v, roughness",
                                                       kSampleBrdfLutDoc).c_str());
    cls.def(
        "test_ibl_material",
        [](Scene& s, const pyb::object& metallic, const pyb::object& roughness, const pyb::object& r,
           const pyb::object& g, const pyb::object& b) {
            const float m = float_argument(metallic, "metallic");
            (void)float_argument(roughness, "roughness");  // must be a number; F0 does not depend on it
            const float cr = float_argument(r, "r");
            const float cg = float_argument(g, "g");
            const float cb = float_argument(b, "b");
            // Again only the enabled check; no map or renderer state enters the result.
            ibl_of(s);
            // With metallic 0.5 and a red of 0.8, the docstring's formula gives 0.8 * 0.5 + 0.5 *
            // 0.04 = 0.42 for the red channel.
            const auto f0 = qv::scene::settings::ibl_material_f0(m, cr, cg, cb);
            return std::make_tuple(static_cast<double>(f0[0]), static_cast<double>(f0[1]),
                                   static_cast<double>(f0[2]));
        },
        a("metallic"), a("roughness"), a("r"), a("g"), a("b"),
        scene_method_doc("test_ibl_material", "metallic, roughness, r, g, b", kTestIblMaterialDoc).c_str());
}

}  // namespace

void contribute_scene_ibl(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // The methods are added by the function passed here, which receives the class object this
    // function does not have.
    add_scene_methods(&add_ibl_methods);
}

}  // namespace qv::py::scene
