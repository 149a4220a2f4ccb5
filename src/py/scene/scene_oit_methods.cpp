// Scene's order-independent transparency methods: the switch with its mode
// and quality, the effective mode, hardware support, statistics and the
// weighting parameters.
#include <optional>
#include <tuple>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "scene/raster/gpu/oit_family.hpp"

namespace qv::py {

namespace {

using oit::OitMode;
using oit::OitQuality;
using scene::OitFamily;
using scene::Scene;

constexpr const char* kInvalidQuality = "Invalid quality. Use 'low', 'medium', 'high', or 'ultra'.";

oit::OitSettings& oit_of(Scene& s) {
    auto* family = s.find_family<OitFamily>();
    if (family == nullptr) {
        raise_exception(PyExc_RuntimeError, "Dual-source OIT not enabled. Call enable_dual_source_oit() first.");
    }
    return family->settings();
}

OitQuality quality_named(const std::optional<std::string>& name) {
    if (!name) return OitQuality::Medium;
    const auto quality = oit::oit_quality_named(*name);
    if (!quality) raise_exception(PyExc_ValueError, kInvalidQuality);
    return *quality;
}

void enable_with(Scene& s, const std::optional<std::string>& mode_name,
                 const std::optional<std::string>& quality_name) {
    const auto owner = s.allocation_owner().activate();
    auto ctx = context::try_ctx();
    if (!ctx) raise(ctx.error());
    OitMode mode = OitMode::Automatic;
    if (mode_name && *mode_name != "automatic") {
        const auto named = oit::oit_mode_named(*mode_name);
        if (!named || *named == OitMode::Disabled) {
            raise_exception(PyExc_ValueError, "Invalid mode. Use 'dual_source', 'wboit_fallback', or 'automatic'.");
        }
        mode = *named;
    }
    const OitQuality quality = quality_named(quality_name);
    auto family = OitFamily::create(s, (*ctx)->device(), mode, quality);
    if (!family) {
        raise_exception(PyExc_RuntimeError, "Failed to create dual-source OIT renderer: " + family.error().display());
    }
    s.install_family(std::move(*family));
}

void enable_oit(Scene& s, const pyb::object& mode) {
    const std::optional<std::string> name = optional_text_argument(mode, "mode");
    if (!name || *name == "auto") return enable_with(s, "automatic", "medium");
    if (*name == "wboit") return enable_with(s, "wboit_fallback", "medium");
    if (*name == "dual_source") return enable_with(s, "dual_source", "medium");
    if (*name == "standard" || *name == "disabled") return s.remove_family(typeid(OitFamily));
    raise_exception(PyExc_ValueError,
                    "Invalid OIT mode '" + *name + "'. Use 'standard', 'wboit', 'dual_source', or 'auto'.");
}

// "dual_source", "wboit_fallback" or "disabled": the path that really composes.
std::string effective_mode_name(const oit::OitSettings& settings) {
    return std::string(oit::oit_mode_name(settings.effective_mode()));
}

std::string oit_mode(Scene& s) {
    auto* family = s.find_family<OitFamily>();
    if (family == nullptr) return "disabled";
    switch (family->settings().effective_mode()) {
        case OitMode::DualSource: return "dual_source";
        case OitMode::WboitFallback: return "wboit";
        default: return "disabled";
    }
}

bool dual_source_supported(Scene& s) {
    if (auto* family = s.find_family<OitFamily>()) return family->settings().dual_source_supported();
    auto ctx = context::try_ctx();
    if (!ctx) raise(ctx.error());
    const auto owner = s.allocation_owner().activate();
    auto probe = screen_space::DualSourceOitRenderer::create((*ctx)->device(), 256, 256, scene::kColorFormat);
    return probe ? probe->settings().dual_source_supported() : false;
}

void add_oit_methods(SceneClass& cls) {
    const auto a = [](const char* n) { return pyb::arg(n); };
    const auto is_enabled = [](Scene& s) { return s.find_family<OitFamily>() != nullptr; };
    const auto disable = [](Scene& s) { s.remove_family(typeid(OitFamily)); };
    cls.def(
        "enable_dual_source_oit",
        [](Scene& s, const pyb::object& mode, const pyb::object& quality) {
            const auto m = optional_text_argument(mode, "mode");
            const auto q = optional_text_argument(quality, "quality");
            enable_with(s, m, q);
        },
        pyb::arg("mode") = pyb::none(), pyb::arg("quality") = pyb::none(),
        scene_method_doc("enable_dual_source_oit", "mode=None, quality=None").c_str());
    cls.def("disable_dual_source_oit", disable, scene_method_doc("disable_dual_source_oit", "").c_str());
    cls.def("is_dual_source_oit_enabled", is_enabled, scene_method_doc("is_dual_source_oit_enabled", "").c_str());
    cls.def(
        "set_dual_source_oit_mode",
        [](Scene& s, const pyb::object& mode) {
            const std::string name = text_argument(mode, "mode");
            oit::OitSettings& settings = oit_of(s);
            const auto named = oit::oit_mode_named(name);
            if (!named) {
                raise_exception(PyExc_ValueError,
                                "Invalid mode. Use 'dual_source', 'wboit_fallback', 'automatic', or 'disabled'.");
            }
            settings.set_mode(*named);
        },
        a("mode"), scene_method_doc("set_dual_source_oit_mode", "mode").c_str());
    cls.def("get_dual_source_oit_mode", [](Scene& s) { return effective_mode_name(oit_of(s)); },
            scene_method_doc("get_dual_source_oit_mode", "").c_str());
    cls.def(
        "set_dual_source_oit_quality",
        [](Scene& s, const pyb::object& quality) {
            const std::string name = text_argument(quality, "quality");
            oit::OitSettings& settings = oit_of(s);
            settings.set_quality(quality_named(name));
        },
        a("quality"), scene_method_doc("set_dual_source_oit_quality", "quality").c_str());
    cls.def(
        "get_dual_source_oit_quality",
        [](Scene& s) {
            static const char* const names[] = {"low", "medium", "high", "ultra"};
            return std::string(names[static_cast<std::uint32_t>(oit_of(s).quality()) & 3u]);
        },
        scene_method_doc("get_dual_source_oit_quality", "").c_str());
    cls.def("is_dual_source_supported", &dual_source_supported, scene_method_doc("is_dual_source_supported", "").c_str());
    cls.def(
        "get_dual_source_oit_stats",
        [](Scene& s) {
            const oit::OitStats& st = oit_of(s).stats();
            return std::make_tuple(st.counters[0], st.counters[1], st.counters[2], static_cast<double>(st.figures[0]),
                                   static_cast<double>(st.figures[1]), static_cast<double>(st.figures[2]));
        },
        scene_method_doc("get_dual_source_oit_stats", "").c_str());
    cls.def("enable_oit", &enable_oit, pyb::arg("mode") = "auto", scene_method_doc("enable_oit", "mode='auto'").c_str());
    cls.def("disable_oit", disable, scene_method_doc("disable_oit", "").c_str());
    cls.def("is_oit_enabled", is_enabled, scene_method_doc("is_oit_enabled", "").c_str());
    cls.def("get_oit_mode", &oit_mode, scene_method_doc("get_oit_mode", "").c_str());
    cls.def(
        "set_dual_source_oit_params",
        [](Scene& s, const pyb::object& alpha_correction, const pyb::object& depth_weight_scale,
           const pyb::object& max_fragments, const pyb::object& premultiply_factor) {
            const oit::OitUniforms params{float_argument(alpha_correction, "alpha_correction"),
                                          float_argument(depth_weight_scale, "depth_weight_scale"),
                                          float_argument(max_fragments, "max_fragments"),
                                          float_argument(premultiply_factor, "premultiply_factor")};
            oit_of(s).set_params(params);
        },
        a("alpha_correction"), a("depth_weight_scale"), a("max_fragments"), a("premultiply_factor"),
        scene_method_doc("set_dual_source_oit_params",
                         "alpha_correction, depth_weight_scale, max_fragments, premultiply_factor")
            .c_str());
}

}  // namespace

void contribute_scene_oit(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_oit_methods);
}

}  // namespace qv::py
