// The splat module functions: a 3D Gaussian Splatting PLY file loaded as a
// GaussianSplatCloud, and the CPU evaluation of one ray against one
// anisotropic Gaussian, the reference the GPU splat intersection is held to.
#include <pybind11/pybind11.h>

#include <limits>

#include "points/splat/cloud_ply_file.hpp"
#include "points/splat/ray_gaussian.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/splat/splat_cloud_object.hpp"

namespace qv::py {

namespace {

constexpr const char* kLoadSplatsProse =
    "Load a 3D Gaussian Splatting `.ply` (`x y z`, `scale_0..2`, `rot_0..3`,\n"
    "`opacity`, `f_dc_0..2`, `f_rest_*`).";
constexpr const char* kRayGaussianParams =
    "origin, direction, center, scale, rotation, opacity, *, tmin=0.0, tmax=..., kappa=4.0";
constexpr const char* kRayGaussianProse =
    "The analytic ray / anisotropic-Gaussian intersection (CPU mirror of\n"
    "gaussian_intersect.wgsl) for one splat.";

pyb::object load_gaussian_splats(const pyb::object& path) {
    return wrap_splat_cloud(unwrap(splat::load_splat_ply(text_argument(path, "path"))));
}

pyb::dict splat_ray_gaussian(const pyb::object& origin, const pyb::object& direction, const pyb::object& center,
                             const pyb::object& scale, const pyb::object& rotation, const pyb::object& opacity,
                             const pyb::object& tmin, const pyb::object& tmax, const pyb::object& kappa) {
    const auto o = float3_argument(origin, "origin");
    const auto d = float3_argument(direction, "direction");
    const auto c = float3_argument(center, "center");
    const auto s = float3_argument(scale, "scale");
    const auto q = float4_argument(rotation, "rotation");
    const float alpha = float_argument(opacity, "opacity");
    splat::GaussianRaySegment segment;
    segment.tmin = float_argument(tmin, "tmin");
    segment.tmax = float_argument(tmax, "tmax");
    segment.kappa = float_argument(kappa, "kappa");
    const splat::GaussianRayHit hit = unwrap(splat::ray_gaussian_response(o, d, c, s, q, alpha, segment));
    pyb::dict out;
    out["t_star"] = hit.t_star;
    out["g_star"] = hit.g_star;
    out["a"] = hit.a;
    out["response"] = hit.response;
    out["t_hit"] = hit.t_hit;
    out["transmittance"] = hit.transmittance;
    return out;
}

}  // namespace

// The float defaults are made when the module is, not kept by the catalog
// past the interpreter's life.
void contribute_splat_functions(BindingCatalog& catalog) {
    add_documented_function(catalog, "load_gaussian_splats", "path", kLoadSplatsProse, &load_gaussian_splats,
                            pyb::arg("path"));
    catalog.add_function("splat_ray_gaussian", [](pyb::module_& m) {
        return pyb::cpp_function(
            &splat_ray_gaussian, pyb::name("splat_ray_gaussian"), pyb::scope(m), pyb::arg("origin"),
            pyb::arg("direction"), pyb::arg("center"), pyb::arg("scale"), pyb::arg("rotation"), pyb::arg("opacity"),
            pyb::kw_only(), pyb::arg("tmin") = 0.0, pyb::arg("tmax") = std::numeric_limits<double>::infinity(),
            pyb::arg("kappa") = 4.0,
            pyb::doc(signature_doc("splat_ray_gaussian", kRayGaussianParams, kRayGaussianProse).c_str()));
    });
}

}  // namespace qv::py
