// The reprojection functions: reproject_raster (pixels warped into another
// CRS), warped_vrt_info (the same as a virtual raster's metadata, no pixels
// read) and calculate_default_transform (the output grid alone).
#include <optional>
#include <string>

#include "geo/crs/crs_inspection.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/warp/raster_alignment.hpp"
#include "geo/warp/raster_reprojection.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_operation_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {


// None gives no target, which leaves the output resolution to reprojection_grid.
std::optional<geo::gis::ResampleTarget> resolution_of(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    return extract_resample_target(value);
}

// Keeps the two CRSs next to the grid computed from them, so the callers describe in "src_crs" and
// "dst_crs" exactly what the grid was planned with.
struct PlannedGrid {
    geo::crs::CrsSpec src;
    geo::crs::CrsSpec dst;
    geo::warp::ReprojectionGrid grid;
};

// The steps warped_vrt_info and calculate_default_transform share, in their
// order: source CRS, destination CRS, then the grid.
PlannedGrid plan_grid(const geo::gis::RasterInfo& info, const pyb::handle& dst_crs, const pyb::handle& resolution) {
    // The source CRS is taken from the raster's own record; a raster without a usable one fails
    // here, before dst_crs is even parsed.
    geo::crs::CrsSpec src = unwrap_gis(geo::warp::recorded_crs(info));
    geo::crs::CrsSpec dst = required_crs(dst_crs);
    // Converted after both CRSs, so a bad dst_crs is reported ahead of a bad resolution.
    const auto target = resolution_of(resolution);
    geo::warp::ReprojectionGrid grid = unwrap_gis(geo::warp::reprojection_grid(info, src, dst, target));
    return {std::move(src), std::move(dst), grid};
}

// Checks all its arguments, then reads the pixels, then warps them. Only the path is taken from
// `source`: the info used for the warp is the one read together with the pixels, even when the
// caller passed a RasterInfo.
pyb::dict reproject_raster_py(const pyb::object& source, const pyb::object& dst_crs, const pyb::object& resampling,
                              const pyb::object& on_transform_error) {
    // The two options are turned into text first but looked up only after source and dst_crs. An
    // option of the wrong type is therefore reported before a bad source, while an unknown method
    // or policy name is reported after it.
    const auto name = optional_text_argument(resampling, "resampling");
    const auto policy_text = optional_text_argument(on_transform_error, "on_transform_error");
    const std::string path = extract_path_or_info_path(source);
    const geo::crs::CrsSpec dst = required_crs(dst_crs);
    const geo::gis::ResamplingMethod method = resampling_method_argument(name);
    const geo::warp::TransformErrorPolicy policy = unwrap_gis(geo::warp::parse_transform_error_policy(policy_text));
    // Reading and warping are two separate releases of the lock, because unwrapping the read
    // result between them may raise and needs the lock. With the arguments settled above, a wrong
    // option costs no pixel read.
    const auto pixels = unwrap_gis(without_gil([&] { return geo::raster_read::read_raster_data(path); }));
    // `pixels` is captured by reference and has to live until the warp has returned.
    return raster_operation_to_py(unwrap_grid(
        without_gil([&] { return geo::warp::reproject_raster(pixels.info, pixels.array, dst, method, policy); })));
}

pyb::dict warped_vrt_info_py(const pyb::object& source, const pyb::object& dst_crs, const pyb::object& resampling,
                             const pyb::object& resolution) {
    const auto name = optional_text_argument(resampling, "resampling");
    // Unlike reproject_raster, the method name is looked up before the source is examined, so an
    // unknown method is reported first.
    const geo::gis::ResamplingMethod method = resampling_method_argument(name);
    const RasterInfoSource raster = extract_raster_info_source(source);
    const PlannedGrid planned = plan_grid(raster.info, dst_crs, resolution);
    pyb::dict out;
    // The info is derived from the planned grid and the destination CRS; the source info supplies
    // the rest.
    out["info"] = raster_info_to_py_dict(geo::warp::warped_raster_info(raster.info, planned.grid, planned.dst));
    out["driver"] = pyb::str("VRT");
    out["is_virtual"] = pyb::bool_(true);
    out["materialized"] = pyb::bool_(false);
    // The method is only echoed by name: neither plan_grid nor warped_raster_info receives it, so
    // changing it leaves "info" the same.
    out["resampling"] = pyb::str(std::string(method.name()));
    out["src_crs"] = crs_inspection_to_py(geo::crs::inspect_crs_spec(planned.src));
    out["dst_crs"] = crs_inspection_to_py(geo::crs::inspect_crs_spec(planned.dst));
    out["warnings"] = pyb::list();
    return out;
}

// Takes the same planning path as warped_vrt_info, so equal inputs give both functions the same
// grid.
pyb::dict calculate_default_transform_py(const pyb::object& src_info, const pyb::object& dst_crs,
                                         const pyb::object& resolution) {
    const RasterInfoSource raster = extract_raster_info_source(src_info);
    const PlannedGrid planned = plan_grid(raster.info, dst_crs, resolution);
    // A reference into `planned`, which lives until the function returns. These are the bounds of
    // the output grid in the destination CRS, not those of the source.
    const geo::gis::Bounds& b = planned.grid.bounds;
    pyb::dict out;
    out["transform"] = transform_to_py_tuple(planned.grid.transform);
    out["width"] = pyb::int_(planned.grid.width);
    out["height"] = pyb::int_(planned.grid.height);
    out["bounds"] = pyb::make_tuple(b.left, b.bottom, b.right, b.top);
    out["src_crs"] = crs_inspection_to_py(geo::crs::inspect_crs_spec(planned.src));
    out["dst_crs"] = crs_inspection_to_py(geo::crs::inspect_crs_spec(planned.dst));
    return out;
}

}  // namespace

// The arguments after pyb::kw_only() can be passed by keyword only; the "*" in each signature text
// says the same to the reader and has to move along with it.
void contribute_reprojection(BindingCatalog& catalog) {
    add_function(catalog, "reproject_raster", "source, dst_crs, *, resampling=None, on_transform_error=None",
                 &reproject_raster_py, pyb::arg("source"), pyb::arg("dst_crs"), pyb::kw_only(),
                 pyb::arg("resampling") = pyb::none(), pyb::arg("on_transform_error") = pyb::none());
    add_function(catalog, "warped_vrt_info", "source, dst_crs, *, resampling=None, resolution=None",
                 &warped_vrt_info_py, pyb::arg("source"), pyb::arg("dst_crs"), pyb::kw_only(),
                 pyb::arg("resampling") = pyb::none(), pyb::arg("resolution") = pyb::none());
    add_function(catalog, "calculate_default_transform", "src_info, dst_crs, *, resolution=None",
                 &calculate_default_transform_py, pyb::arg("src_info"), pyb::arg("dst_crs"), pyb::kw_only(),
                 pyb::arg("resolution") = pyb::none());
}

}  // namespace qv::py::gis
