// Scene's order-independent transparency methods: the switch with its mode
// and quality, the effective mode, hardware support, statistics and the
// weighting parameters.
#include <optional>
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "scene/raster/gpu/oit_family.hpp"

namespace qv::py::scene {

namespace {

using render::oit::OitMode;
using render::oit::OitQuality;
using qv::scene::OitFamily;
using qv::scene::Scene;

// Lets Python switch a Scene's order-independent transparency on and off, choose its mode and
// quality, and read back its state. The installed OitFamily is the shared state: enabling builds a
// new one and installs it, disabling removes it, and its presence is what "enabled" means. Two
// sets of names cover the same family, the dual_source_oit methods with long mode names and the
// shorter oit methods, which translate and then use the same code. Methods that change or read
// settings go through oit_of and raise RuntimeError until a family has been installed.
constexpr const char* kInvalidQuality = "Invalid quality. Use 'low', 'medium', 'high', or 'ultra'.";

// Gives access to the settings of the installed family. Callers use the reference within one call
// and do not store it, since enabling again or disabling changes which family the scene holds.
render::oit::OitSettings& oit_of(Scene& s) {
    auto* family = s.find_family<OitFamily>();
    if (family == nullptr) {
        raise_exception(PyExc_RuntimeError, "Dual-source OIT not enabled. Call enable_dual_source_oit() first.");
    }
    return family->settings();
}

// Only a missing name selects Medium. A name that is present but unknown, including a wrongly
// spelled one, raises ValueError instead of falling back.
OitQuality quality_named(const std::optional<std::string>& name) {
    if (!name) return OitQuality::Medium;
    const auto quality = render::oit::oit_quality_named(*name);
    if (!quality) raise_exception(PyExc_ValueError, kInvalidQuality);
    return *quality;
}

// Builds a complete family first and installs it last, so an invalid name or a failed creation
// leaves the scene's present family as it was. The context is fetched before the names are read,
// so without a GPU that error comes first.
void enable_with(Scene& s, const std::optional<std::string>& mode_name,
                 const std::optional<std::string>& quality_name) {
    // Held to the end of the function so that creating and installing the family both happen under
    // the scene's allocation owner.
    const auto owner = s.allocation_owner().activate();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    OitMode mode = OitMode::Automatic;
    // A missing mode and "automatic" both keep the initial value and skip the lookup.
    if (mode_name && *mode_name != "automatic") {
        const auto named = render::oit::oit_mode_named(*mode_name);
        // The lookup can also return Disabled, which is refused because this path only turns
        // transparency on. The null test has to precede the dereference.
        if (!named || *named == OitMode::Disabled) {
            raise_exception(PyExc_ValueError, "Invalid mode. Use 'dual_source', 'wboit_fallback', or 'automatic'.");
        }
        mode = *named;
    }
    const OitQuality quality = quality_named(quality_name);
    // The mode passed on may still be Automatic; what it resolves to is read later through
    // effective_mode.
    auto family = OitFamily::create(s, (*ctx)->device(), mode, quality);
    if (!family) {
        raise_exception(PyExc_RuntimeError, "Failed to create dual-source OIT renderer: " + family.error().display());
    }
    // Reached only with a valid family; the move hands its ownership to the scene.
    s.install_family(std::move(*family));
}

// Translates the short names into the long ones that enable_with takes. The long form
// "wboit_fallback" is not accepted here, just as "wboit" is not translated in the dual_source_oit
// methods.
void enable_oit(Scene& s, const pyb::object& mode) {
    const std::optional<std::string> name = optional_text_argument(mode, "mode");
    // Each enabling branch builds a new family at medium quality, so a preset such as "high"
    // chosen earlier is not carried over and has to be set again.
    if (!name || *name == "auto") return enable_with(s, "automatic", "medium");
    if (*name == "wboit") return enable_with(s, "wboit_fallback", "medium");
    if (*name == "dual_source") return enable_with(s, "dual_source", "medium");
    // Turning off needs no GPU context, so this branch never asks for one.
    if (*name == "standard" || *name == "disabled") return s.remove_family(typeid(OitFamily));
    raise_exception(PyExc_ValueError,
                    "Invalid OIT mode '" + *name + "'. Use 'standard', 'wboit', 'dual_source', or 'auto'.");
}

// "dual_source", "wboit_fallback" or "disabled": the path that really composes.
std::string effective_mode_name(const render::oit::OitSettings& settings) {
    return std::string(render::oit::oit_mode_name(settings.effective_mode()));
}

// Answers in the words that enable_oit accepts, hence "wboit" rather than "wboit_fallback". With
// no family it returns "disabled", whereas get_dual_source_oit_mode raises.
std::string oit_mode(Scene& s) {
    auto* family = s.find_family<OitFamily>();
    if (family == nullptr) return "disabled";
    // Switches on the effective mode, not the requested one, so a scene set to automatic reports
    // the path it resolved to.
    switch (family->settings().effective_mode()) {
        case OitMode::DualSource: return "dual_source";
        case OitMode::WboitFallback: return "wboit";
        default: return "disabled";
    }
}

// Works whether or not transparency is on. A missing GPU raises, while a renderer that cannot be
// created counts as "not supported" and gives false.
bool dual_source_supported(Scene& s) {
    // An installed family already knows the answer, which avoids creating a renderer for the
    // question.
    if (auto* family = s.find_family<OitFamily>()) return family->settings().dual_source_supported();
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    // Declared before probe, so it is destroyed after it: the trial renderer is both created and
    // released while the scene's owner is active.
    const auto owner = s.allocation_owner().activate();
    // A throwaway 256 by 256 renderer, made just to read its support flag and dropped on return;
    // nothing is installed in the scene.
    auto probe = render::screen_space::DualSourceOitRenderer::create((*ctx)->device(), 256, 256, qv::scene::kColorFormat);
    return probe ? probe->settings().dual_source_supported() : false;
}

// The docstrings of the order-independent transparency methods, after their text signatures.

constexpr MethodDoc kEnableDualSourceOitDoc{
    "Turn order-independent transparency on, with dual-source blending where the device has it. It configures order-independent transparency; no Python method hands translucent surfaces to it, so pixels do not change.",
    "mode: \"automatic\" (None), \"dual_source\" or \"wboit_fallback\" (weighted blended OIT).\n"
    "quality: \"low\", \"medium\" (None), \"high\" or \"ultra\".",
    "None.",
    "ValueError: another mode or quality.\n"
    "RuntimeError: no GPU device, or the renderer could not be made."};

// The null second string stands for a method without arguments, and the exceptions string at the
// end is left out.
constexpr MethodDoc kDisableDualSourceOitDoc{
    "Turn order-independent transparency off.",
    nullptr,
    "None."};

constexpr MethodDoc kIsDualSourceOitEnabledDoc{
    "Whether order-independent transparency is on.",
    nullptr,
    "A bool."};

// Unlike the enabling method, this one lists "disabled" as a valid mode.
constexpr MethodDoc kSetDualSourceOitModeDoc{
    "Change the transparency mode.",
    "mode: \"automatic\", \"dual_source\", \"wboit_fallback\" or \"disabled\".",
    "None.",
    "RuntimeError: dual-source OIT is not enabled.\n"
    "ValueError: another mode."};

constexpr MethodDoc kGetDualSourceOitModeDoc{
    "The mode in effect.",
    nullptr,
    "A str: \"disabled\", \"dual_source\" or \"wboit_fallback\" (automatic resolves to one of the two).",
    "RuntimeError: dual-source OIT is not enabled."};

constexpr MethodDoc kGetDualSourceOitQualityDoc{
    "The quality preset.",
    nullptr,
    "A str: \"low\", \"medium\", \"high\" or \"ultra\".",
    "RuntimeError: dual-source OIT is not enabled."};

constexpr MethodDoc kIsDualSourceSupportedDoc{
    "Whether the device supports dual-source blending.",
    nullptr,
    "A bool.",
    "RuntimeError: no GPU device."};

constexpr MethodDoc kGetDualSourceOitStatsDoc{
    "The transparency renderer's statistics.",
    nullptr,
    "A tuple of six values: three ints, then three floats.",
    "RuntimeError: dual-source OIT is not enabled."};

constexpr MethodDoc kEnableOitDoc{
    "Turn order-independent transparency on by a short name. It configures order-independent transparency; no Python method hands translucent surfaces to it, so pixels do not change.",
    "mode: \"auto\" (None), \"wboit\" or \"dual_source\"; \"standard\" or \"disabled\" turn it off.",
    "None.",
    "ValueError: another mode.\n"
    "RuntimeError: no GPU device, or the renderer could not be made."};

constexpr MethodDoc kDisableOitDoc{
    "Turn order-independent transparency off.",
    nullptr,
    "None."};

constexpr MethodDoc kIsOitEnabledDoc{
    "Whether order-independent transparency is on.",
    nullptr,
    "A bool."};

constexpr MethodDoc kGetOitModeDoc{
    "The transparency mode in effect, by short name.",
    nullptr,
    "A str: \"disabled\", \"dual_source\" or \"wboit\"."};

constexpr MethodDoc kSetDualSourceOitParamsDoc{
    "Accept blending parameters; they are checked and not applied.",
    "alpha_correction, depth_weight_scale, max_fragments, premultiply_factor: floats.",
    "None.",
    "TypeError: an argument that is not a number.\n"
    "RuntimeError: dual-source OIT is not enabled."};

// SettingKind::Text makes add_setters deliver the argument as a string, which the action reads
// with text rather than number.
constexpr SceneSetter kOitSetters[] = {
    {"set_dual_source_oit_quality", {{{"quality", SettingKind::Text}}},
     "Change the quality preset.",
     "quality: \"low\", \"medium\", \"high\" or \"ultra\".",
     "RuntimeError: dual-source OIT is not enabled.\n"
     "ValueError: another quality.",
     [](Scene& s, const SettingValues& values) {
         const std::string& name = values.text(0);
         // The family is looked up before the name is judged, so an unknown quality on a scene
         // without a family raises RuntimeError, not ValueError.
         render::oit::OitSettings& settings = oit_of(s);
         // The name is always present here, so the Medium default in quality_named does not apply.
         // The installed family is changed in place rather than rebuilt.
         settings.set_quality(quality_named(name));
     }},
};

void add_oit_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    // Tests for the family alone and ignores its mode. Together with disable it is registered
    // twice, under the long and the short names, so each pair behaves identically.
    const auto is_enabled = [](Scene& s) { return s.find_family<OitFamily>() != nullptr; };
    const auto disable = [](Scene& s) { s.remove_family(typeid(OitFamily)); };
    cls.def(
        "enable_dual_source_oit",
        [](Scene& s, const pyb::object& mode, const pyb::object& quality) {
            // Both arguments are converted before enable_with runs, so a wrong type is reported
            // before any GPU work.
            const auto m = optional_text_argument(mode, "mode");
            const auto q = optional_text_argument(quality, "quality");
            enable_with(s, m, q);
        },
        pyb::arg("mode") = pyb::none(), pyb::arg("quality") = pyb::none(),
        scene_method_doc("enable_dual_source_oit", "mode=None, quality=None", kEnableDualSourceOitDoc).c_str());
    cls.def("disable_dual_source_oit", disable, scene_method_doc("disable_dual_source_oit", "",
                                                                 kDisableDualSourceOitDoc).c_str());
    cls.def("is_dual_source_oit_enabled", is_enabled, scene_method_doc("is_dual_source_oit_enabled", "",
                                                                       kIsDualSourceOitEnabledDoc).c_str());
    cls.def(
        "set_dual_source_oit_mode",
        [](Scene& s, const pyb::object& mode) {
            const std::string name = text_argument(mode, "mode");
            // With no family installed this raises before the mode name is examined.
            render::oit::OitSettings& settings = oit_of(s);
            const auto named = render::oit::oit_mode_named(name);
            if (!named) {
                raise_exception(PyExc_ValueError,
                                "Invalid mode. Use 'dual_source', 'wboit_fallback', 'automatic', or 'disabled'.");
            }
            // Changes the settings only. Even "disabled" leaves the family installed, so
            // is_dual_source_oit_enabled still returns true; disable_dual_source_oit is what
            // removes it.
            settings.set_mode(*named);
        },
        a("mode"), scene_method_doc("set_dual_source_oit_mode", "mode", kSetDualSourceOitModeDoc).c_str());
    cls.def("get_dual_source_oit_mode", [](Scene& s) { return effective_mode_name(oit_of(s)); },
            scene_method_doc("get_dual_source_oit_mode", "", kGetDualSourceOitModeDoc).c_str());
    add_setters<kOitSetters>(cls);
    cls.def(
        "get_dual_source_oit_quality",
        [](Scene& s) {
            static const char* const names[] = {"low", "medium", "high", "ultra"};
            // The order of names must follow the numeric values of OitQuality. The mask keeps the
            // index between 0 and 3, so the read stays inside the array: a value of 5 would give 5
            // & 3 = 1.
            return std::string(names[static_cast<std::uint32_t>(oit_of(s).quality()) & 3u]);
        },
        scene_method_doc("get_dual_source_oit_quality", "", kGetDualSourceOitQualityDoc).c_str());
    cls.def("is_dual_source_supported", &dual_source_supported, scene_method_doc("is_dual_source_supported", "",
                                                                                 kIsDualSourceSupportedDoc).c_str());
    cls.def(
        "get_dual_source_oit_stats",
        [](Scene& s) {
            // A reference is enough because make_tuple copies the six values before the lambda
            // returns. The order, counters and then figures, is what Python callers unpack.
            const render::oit::OitStats& st = oit_of(s).stats();
            return std::make_tuple(st.counters[0], st.counters[1], st.counters[2], static_cast<double>(st.figures[0]),
                                   static_cast<double>(st.figures[1]), static_cast<double>(st.figures[2]));
        },
        scene_method_doc("get_dual_source_oit_stats", "", kGetDualSourceOitStatsDoc).c_str());
    // The default is the text "auto", and enable_oit treats an explicit None the same way.
    cls.def("enable_oit", &enable_oit, pyb::arg("mode") = "auto", scene_method_doc("enable_oit", "mode='auto'",
                                                                                   kEnableOitDoc).c_str());
    cls.def("disable_oit", disable, scene_method_doc("disable_oit", "", kDisableOitDoc).c_str());
    cls.def("is_oit_enabled", is_enabled, scene_method_doc("is_oit_enabled", "", kIsOitEnabledDoc).c_str());
    cls.def("get_oit_mode", &oit_mode, scene_method_doc("get_oit_mode", "", kGetOitModeDoc).c_str());
    cls.def(
        "set_dual_source_oit_params",
        [](Scene& s, const pyb::object& alpha_correction, const pyb::object& depth_weight_scale,
           const pyb::object& max_fragments, const pyb::object& premultiply_factor) {
            // Braces convert the four arguments left to right, so the first bad one is named.
            // Their order must match the fields of OitUniforms.
            const render::oit::OitUniforms params{float_argument(alpha_correction, "alpha_correction"),
                                          float_argument(depth_weight_scale, "depth_weight_scale"),
                                          float_argument(max_fragments, "max_fragments"),
                                          float_argument(premultiply_factor, "premultiply_factor")};
            // The family is looked up after the conversions, so a wrong type raises TypeError even
            // when transparency is off.
            oit_of(s).set_params(params);
        },
        a("alpha_correction"), a("depth_weight_scale"), a("max_fragments"), a("premultiply_factor"),
        scene_method_doc("set_dual_source_oit_params",
                         "alpha_correction, depth_weight_scale, max_fragments, premultiply_factor",
                         kSetDualSourceOitParamsDoc)
            .c_str());
}

}  // namespace

void contribute_scene_oit(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Registers the function that adds the methods; the address is all that leaves the anonymous
    // namespace.
    add_scene_methods(&add_oit_methods);
}

}  // namespace qv::py::scene
