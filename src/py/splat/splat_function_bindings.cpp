// The splat module functions: a 3D Gaussian Splatting PLY file loaded as a
// GaussianSplatCloud, and the CPU evaluation of one ray against one
// anisotropic Gaussian, the reference the GPU splat intersection is held to.
#include <pybind11/pybind11.h>

#include <limits>

#include "points/splat/cloud_ply_file.hpp"
#include "points/splat/ply_store_build.hpp"
#include "points/splat/ray_gaussian.hpp"
#include "points/splat/synthetic_point_field.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"
#include "py/splat/page_store_summary_py.hpp"
#include "py/splat/splat_cloud_object.hpp"

namespace qv::py::splat {

namespace {

// Raw help text for the docstring; the backticks and line breaks reach Python's help() as written.
constexpr const char* kLoadSplatsProse =
    "Load a 3D Gaussian Splatting `.ply` (`x y z`, `scale_0..2`, `rot_0..3`,\n"
    "`opacity`, `f_dc_0..2`, `f_rest_*`).";
// Signature text for the docstring only. The working defaults are the pyb::arg values in
// contribute_splat_functions, so a change to one must be repeated in the other. The "..." after
// tmax stands for the infinity given there.
constexpr const char* kRayGaussianParams =
    "origin, direction, center, scale, rotation, opacity, *, tmin=0.0, tmax=..., kappa=4.0";
constexpr const char* kRayGaussianProse =
    "The analytic ray / anisotropic-Gaussian intersection (CPU mirror of\n"
    "gaussian_intersect.wgsl) for one splat.";

// The path is converted first, so a bad argument raises before the file is touched. A failed load
// raises from unwrap, and wrap_splat_cloud then takes the loaded cloud as an rvalue, without a
// copy being asked for here.
pyb::object load_gaussian_splats(const pyb::object& path) {
    return wrap_splat_cloud(unwrap(points::splat::load_splat_ply(text_argument(path, "path"))));
}

// Arguments are converted in signature order, so when several are bad the first one is the one
// reported. Each converter gets the Python parameter name for its message.
pyb::dict splat_ray_gaussian(const pyb::object& origin, const pyb::object& direction, const pyb::object& center,
                             const pyb::object& scale, const pyb::object& rotation, const pyb::object& opacity,
                             const pyb::object& tmin, const pyb::object& tmax, const pyb::object& kappa) {
    const auto o = float3_argument(origin, "origin");
    const auto d = float3_argument(direction, "direction");
    const auto c = float3_argument(center, "center");
    const auto s = float3_argument(scale, "scale");
    const auto q = float4_argument(rotation, "rotation");
    const float alpha = float_argument(opacity, "opacity");
    // The three keyword-only values travel together as the segment; the geometry and opacity are
    // passed separately.
    points::splat::GaussianRaySegment segment;
    segment.tmin = float_argument(tmin, "tmin");
    segment.tmax = float_argument(tmax, "tmax");
    segment.kappa = float_argument(kappa, "kappa");
    // A refused input raises here, before the dict exists, so Python sees either all six keys or
    // an exception.
    const points::splat::GaussianRayHit hit = unwrap(points::splat::ray_gaussian_response(o, d, c, s, q, alpha, segment));
    pyb::dict out;
    out["t_star"] = hit.t_star;
    out["g_star"] = hit.g_star;
    out["a"] = hit.a;
    out["response"] = hit.response;
    out["t_hit"] = hit.t_hit;
    out["transmittance"] = hit.transmittance;
    return out;
}

// These defaults are repeated as pyb::arg values at registration and must agree with them. The
// budget 268435456 is 256 * 1024 * 1024 bytes, or 256 MiB.
constexpr const char* kBuildStoreParams = "ply_path, out_path, page_capacity=4096, memory_budget_bytes=268435456";
constexpr const char* kBuildStoreProse =
    "Build an out-of-core splat page store from a PLY file that never has to fit\n"
    "in memory, by an external bucketed sort bounded by the memory budget.";
// Like the other signature texts this sets no default itself. The grid has 496 * 496 = 246016
// cells; at one full page of 4096 primitives per cell that makes 1007681536, the billion the prose
// speaks of.
constexpr const char* kSyntheticFieldParams =
    "path, *, page_capacity=4096, template_pages=16, grid=(496, 496), cell_size=16.0, origin=(0.0, 0.0, 0.0), "
    "thickness=1.5, hole=(0.0, 0.0, 0.0, 0.0), seed=0";
constexpr const char* kSyntheticFieldProse =
    "Write a tiled point field whose index aliases a few on-disk payload pages\n"
    "across a large grid, a billion-primitive index for out-of-core tests.";

pyb::dict build_splat_page_store(const pyb::object& ply_path, const pyb::object& out_path,
                                 const pyb::object& page_capacity, const pyb::object& memory_budget_bytes) {
    // All Python objects are turned into native values before the build starts, because none of
    // them may be touched once the GIL is released.
    const std::string ply = text_argument(ply_path, "ply_path");
    const std::string out = text_argument(out_path, "out_path");
    const std::uint32_t capacity = u32_argument(page_capacity, "page_capacity");
    const std::uint64_t budget = u64_argument(memory_budget_bytes, "memory_budget_bytes");
    // The lambda limits how long the GIL is released: `released` is destroyed on return, so the
    // lock is held again before unwrap may raise or the dict is built. Widening that scope would
    // run Python API calls without the GIL.
    Result<points::splat::PageStoreSummary> built = [&] {
        ReleasedGil released;
        return points::splat::build_splat_page_store_from_ply(ply, out, capacity, budget);
    }();
    return page_store_summary_py(unwrap(std::move(built)));
}

// Fills one native field description from the keyword arguments, then writes it in the same
// convert, release, unwrap order as build_splat_page_store.
pyb::dict write_synthetic_point_field(const pyb::object& path, const pyb::object& page_capacity,
                                      const pyb::object& template_pages, const pyb::object& grid,
                                      const pyb::object& cell_size, const pyb::object& origin,
                                      const pyb::object& thickness, const pyb::object& hole, const pyb::object& seed) {
    const std::string file = text_argument(path, "path");
    points::splat::SyntheticPointField field;
    field.page_capacity = u32_argument(page_capacity, "page_capacity");
    field.template_pages = u32_argument(template_pages, "template_pages");
    // Both grid entries go through the u32 conversion and report errors under the one name "grid",
    // not by position.
    field.grid = pair_argument<std::uint32_t>(grid, "grid", [](const pyb::handle& v) { return u32_argument(v, "grid"); });
    field.cell_size = float_argument(cell_size, "cell_size");
    field.origin = float3_tuple_argument(origin, "origin");
    field.thickness = float_argument(thickness, "thickness");
    // The loop below reads box[0] to box[3], so the length 4 asked for here and the loop bound
    // must change together. The values arrive as doubles and are narrowed to float.
    const std::vector<double> box = number_tuple_argument(hole, "hole", 4);
    for (std::size_t i = 0; i < 4; ++i) field.hole[i] = static_cast<float>(box[i]);
    field.seed = u32_argument(seed, "seed");
    // The lambda uses only `file` and `field`, both native, so it can run while other Python
    // threads hold the GIL.
    Result<points::splat::PageStoreSummary> written = [&] {
        ReleasedGil released;
        return points::splat::write_synthetic_point_field(file, field);
    }();
    return page_store_summary_py(unwrap(std::move(written)));
}

}  // namespace

// The float defaults are made when the module is, not kept by the catalog
// past the interpreter's life.
void contribute_splat_functions(BindingCatalog& catalog) {
    add_documented_function(catalog, "load_gaussian_splats", "path", kLoadSplatsProse, &load_gaussian_splats,
                            pyb::arg("path"));
    // No kw_only marker here: page_capacity and memory_budget_bytes may also be passed by
    // position, so their order is part of the Python interface.
    add_documented_function(catalog, "build_splat_page_store", kBuildStoreParams, kBuildStoreProse,
                            &build_splat_page_store, pyb::arg("ply_path"), pyb::arg("out_path"),
                            pyb::arg("page_capacity") = 4096, pyb::arg("memory_budget_bytes") = 268435456ull);
    // Everything after path is keyword-only. The signature_doc string is a temporary, which is
    // enough because pybind11 copies the text while the function is being created.
    catalog.add_function("write_synthetic_point_field", [](pyb::module_& m) {
        return pyb::cpp_function(
            &write_synthetic_point_field, pyb::name("write_synthetic_point_field"), pyb::scope(m), pyb::arg("path"),
            pyb::kw_only(), pyb::arg("page_capacity") = 4096, pyb::arg("template_pages") = 16,
            pyb::arg("grid") = pyb::make_tuple(496, 496), pyb::arg("cell_size") = 16.0,
            pyb::arg("origin") = pyb::make_tuple(0.0, 0.0, 0.0), pyb::arg("thickness") = 1.5,
            pyb::arg("hole") = pyb::make_tuple(0.0, 0.0, 0.0, 0.0), pyb::arg("seed") = 0,
            pyb::doc(signature_doc("write_synthetic_point_field", kSyntheticFieldParams, kSyntheticFieldProse).c_str()));
    });
    // The six values describing the ray and the Gaussian are required and may be positional; tmin,
    // tmax and kappa are keyword-only. With the infinite tmax default the segment has no far end
    // unless the caller sets one.
    catalog.add_function("splat_ray_gaussian", [](pyb::module_& m) {
        return pyb::cpp_function(
            &splat_ray_gaussian, pyb::name("splat_ray_gaussian"), pyb::scope(m), pyb::arg("origin"),
            pyb::arg("direction"), pyb::arg("center"), pyb::arg("scale"), pyb::arg("rotation"), pyb::arg("opacity"),
            pyb::kw_only(), pyb::arg("tmin") = 0.0, pyb::arg("tmax") = std::numeric_limits<double>::infinity(),
            pyb::arg("kappa") = 4.0,
            pyb::doc(signature_doc("splat_ray_gaussian", kRayGaussianParams, kRayGaussianProse).c_str()));
    });
}

}  // namespace qv::py::splat
