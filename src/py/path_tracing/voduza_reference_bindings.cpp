// hybrid_render_voduza_spectral_reference: the GPU spectral atmosphere
// reference over a DEM, on one tracer the process creates on first use.
// Every argument is converted first; the render runs inside a render
// capture and hands its certificate to the package when one is asked for
// (a certificate also makes the render time its dispatch). The interpreter
// lock stays held for the whole call; the shared tracer holds only layouts
// and pipelines, which renders on other threads (let in while a degradation
// sink runs Python) may use at the same time.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/path_tracing_arguments.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/voduza_reference_desc.hpp"

namespace qv::py::path_tracing {

namespace {

constexpr const char* kVoduzaFunctionName = "hybrid_render_voduza_spectral_reference";
constexpr const char* kVoduzaParameters =
    "heightmap, width, height, cam, spacing=..., exaggeration=1.0, sun_azimuth_deg=90.0, sun_elevation_deg=10.0, "
    "sun_intensity=20.0, turbidity=2.0, ozone_du=300.0, mie_g=0.8, ground_albedo=0.3, spp=64, seed=7, enabled=True, "
    "variance_threshold=1e-3, certificate=None, cache=None";
constexpr const char* kVoduzaProse =
    "Run the independent GPU spectral atmosphere reference over a real DEM.\n"
    "\n"
    "The returned `mean_xyz` is the unclipped per-pixel estimator and\n"
    "`linear_rgb` is its untonemapped, non-negative public rendering form.\n"
    "`variance` is the maximum per-pixel estimated variance of the sample-mean\n"
    "luminance; the exact seed and SPP used by the dispatch are returned too.";

// The process's tracer: filled by the first creation that succeeds and kept
// for the process (as the kernel's shared placeholders are); a failed
// creation leaves it empty for the next call to try again. Only touched
// with the interpreter lock held.
trace::hybrid::HybridPathTracer* voduza_shared_tracer_slot = nullptr;

// Test builds: the tracers created so far and a failure armed for the next
// creation.
std::uint32_t voduza_tracer_creations = 0;
bool voduza_fail_next_tracer_creation = false;

const trace::hybrid::HybridPathTracer& voduza_shared_tracer() {
    if (voduza_shared_tracer_slot != nullptr) return *voduza_shared_tracer_slot;
    if (voduza_fail_next_tracer_creation) {
        voduza_fail_next_tracer_creation = false;
        raise(Error::device("spectral reference tracer creation failed (armed by a test)"));
    }
    auto made = trace::hybrid::HybridPathTracer::create();
    if (!made.ok()) raise(made.error());
    // A degradation recorded during the creation may run Python and let
    // another thread in, which may have filled the slot meanwhile: the first
    // tracer stays, this one is dropped. (A tracer is never changed after
    // its creation, so renders may share it.)
    if (voduza_shared_tracer_slot != nullptr) return *voduza_shared_tracer_slot;
    voduza_shared_tracer_slot = new trace::hybrid::HybridPathTracer(std::move(*made));
    ++voduza_tracer_creations;
    return *voduza_shared_tracer_slot;
}

std::uint32_t voduza_axis_length(std::size_t length) {
    return length > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                              : static_cast<std::uint32_t>(length);
}

// Absent or None: no certificate; a bool: itself; anything else (a path):
// a certificate is wanted.
bool voduza_certificate_flag(const pyb::object& certificate) {
    if (certificate.is_none()) return false;
    if (pyb::isinstance<pyb::bool_>(certificate)) return certificate.cast<bool>();
    const pyb::module_ numpy = pyb::module_::import("numpy");
    if (pyb::isinstance(certificate, numpy.attr("bool_"))) return pyb::bool_(certificate).cast<bool>();
    return true;
}

pyb::array_t<float> voduza_image(const std::vector<float>& values, std::uint32_t width, std::uint32_t height) {
    pyb::array_t<float> out({pyb::ssize_t(height), pyb::ssize_t(width), pyb::ssize_t(3)});
    std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(float));
    return out;
}

pyb::object hybrid_render_voduza_spectral_reference(
    const pyb::object& heightmap, const pyb::object& width, const pyb::object& height, const pyb::object& cam,
    const pyb::object& spacing, const pyb::object& exaggeration, const pyb::object& sun_azimuth_deg,
    const pyb::object& sun_elevation_deg, const pyb::object& sun_intensity, const pyb::object& turbidity,
    const pyb::object& ozone_du, const pyb::object& mie_g, const pyb::object& ground_albedo, const pyb::object& spp,
    const pyb::object& seed, const pyb::object& enabled, const pyb::object& variance_threshold,
    const pyb::object& certificate, const pyb::object& /*cache: accepted, not used*/) {
    using tracing::named_argument;
    const tracing::ArrayValues<float> heights =
        named_argument("heightmap", [&] { return tracing::to_array<float>(heightmap, 2, "float32"); });
    trace::hybrid::VoduzaSpectralReferenceDesc desc;
    desc.width = named_argument("width", [&] { return tracing::to_u32(width); });
    desc.height = named_argument("height", [&] { return tracing::to_u32(height); });
    // Its camera has no exposure: the spectral result is radiance.
    constexpr std::string_view kVoduzaCameraKeys[] = {"fov_y", "origin", "look_at", "up"};
    const pyb::dict camera = named_argument("cam", [&] { return tracing::to_dict(cam, kVoduzaCameraKeys, "cam"); });
    const std::array<float, 2> grid = named_argument("spacing", [&] { return tracing::to_f32_pair(spacing); });
    desc.spacing = {grid[0], grid[1]};
    desc.exaggeration = named_argument("exaggeration", [&] { return tracing::to_f32(exaggeration); });
    desc.sun_azimuth_deg = named_argument("sun_azimuth_deg", [&] { return tracing::to_f32(sun_azimuth_deg); });
    desc.sun_elevation_deg = named_argument("sun_elevation_deg", [&] { return tracing::to_f32(sun_elevation_deg); });
    desc.sun_intensity = named_argument("sun_intensity", [&] { return tracing::to_f32(sun_intensity); });
    desc.turbidity = named_argument("turbidity", [&] { return tracing::to_f32(turbidity); });
    desc.ozone_du = named_argument("ozone_du", [&] { return tracing::to_f32(ozone_du); });
    desc.mie_g = named_argument("mie_g", [&] { return tracing::to_f32(mie_g); });
    desc.ground_albedo = named_argument("ground_albedo", [&] { return tracing::to_f32(ground_albedo); });
    desc.spp = named_argument("spp", [&] { return tracing::to_u32(spp); });
    desc.seed = named_argument("seed", [&] { return tracing::to_u32(seed); });
    desc.enabled = named_argument("enabled", [&] { return tracing::to_bool(enabled); });
    desc.variance_threshold =
        named_argument("variance_threshold", [&] { return tracing::to_f32(variance_threshold); });

    return certified_render({.label = kVoduzaFunctionName}, certificate, [&]() -> pyb::object {
        unwrap(gpu::context::try_ctx());
        desc.fov_y = tracing::dict_value_or(camera, "fov_y", 20.0f, tracing::to_f32);
        desc.gpu_timing = voduza_certificate_flag(certificate);
        desc.heights = heights.values;
        desc.dem_height = voduza_axis_length(heights.shape[0]);
        desc.dem_width = voduza_axis_length(heights.shape[1]);
        const auto triple = [&](const char* key, std::array<float, 3> fallback) {
            return tracing::dict_value_or(camera, key, fallback, tracing::to_f32_triple);
        };
        desc.origin = triple("origin", {0.0f, 1.0f, 0.0f});
        desc.look_at = triple("look_at", {1.0f, 1.0f, 0.0f});
        desc.up = triple("up", {0.0f, 1.0f, 0.0f});
        const trace::hybrid::HybridPathTracer& tracer = voduza_shared_tracer();
        const trace::hybrid::VoduzaSpectralReferenceOutput out = unwrap(tracer.render_voduza_spectral_reference(desc));

        pyb::dict result;
        result["mean_xyz"] = voduza_image(out.mean_xyz, desc.width, desc.height);
        result["linear_rgb"] = voduza_image(out.linear_rgb, desc.width, desc.height);
        result["variance"] = pyb::float_(static_cast<double>(out.variance));
        result["converged"] = pyb::bool_(out.converged);
        result["seed"] = pyb::int_(out.seed);
        result["spp"] = pyb::int_(out.spp);
        result["terrain_primary_hits"] = pyb::int_(out.terrain_primary_hits);
        result["gpu_resource_bytes"] = pyb::int_(out.gpu_resource_bytes);
        result["environment"] = pyb::str("black");
        result["wavelength_count"] = pyb::int_(trace::hybrid::kVoduzaWavelengthCount);
        result["max_depth"] = pyb::int_(trace::hybrid::kVoduzaMaxDepth);
        return result;
    });
}

#ifdef QUARVEX_TEST_HOOKS
// `_voduza_reference_tracer_for_test(fail_next_creation=False)`: the number
// of shared tracers created so far; True arms a failure of the next
// creation.
std::uint32_t voduza_reference_tracer_for_test(bool fail_next_creation) {
    if (fail_next_creation) voduza_fail_next_tracer_creation = true;
    return voduza_tracer_creations;
}
#endif

}  // namespace

void contribute_voduza_spectral_reference(BindingCatalog& catalog) {
    catalog.add_function(kVoduzaFunctionName, [](pyb::module_& m) {
        return pyb::cpp_function(
            &hybrid_render_voduza_spectral_reference, pyb::name(kVoduzaFunctionName), pyb::scope(m),
            pyb::arg("heightmap"), pyb::arg("width"), pyb::arg("height"), pyb::arg("cam"),
            pyb::arg("spacing") = pyb::make_tuple(1.0, 1.0), pyb::arg("exaggeration") = pyb::float_(1.0),
            pyb::arg("sun_azimuth_deg") = pyb::float_(90.0), pyb::arg("sun_elevation_deg") = pyb::float_(10.0),
            pyb::arg("sun_intensity") = pyb::float_(20.0), pyb::arg("turbidity") = pyb::float_(2.0),
            pyb::arg("ozone_du") = pyb::float_(300.0), pyb::arg("mie_g") = pyb::float_(0.8),
            pyb::arg("ground_albedo") = pyb::float_(0.3), pyb::arg("spp") = pyb::int_(64),
            pyb::arg("seed") = pyb::int_(7), pyb::arg("enabled") = pyb::bool_(true),
            pyb::arg("variance_threshold") = pyb::float_(1e-3), pyb::arg("certificate") = pyb::none(),
            pyb::arg("cache") = pyb::none(),
            pyb::doc(signature_doc(kVoduzaFunctionName, kVoduzaParameters, kVoduzaProse).c_str()));
    });
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_voduza_reference_tracer_for_test", "fail_next_creation=False",
                 &voduza_reference_tracer_for_test, pyb::arg("fail_next_creation") = false);
#endif
}

}  // namespace qv::py::path_tracing
