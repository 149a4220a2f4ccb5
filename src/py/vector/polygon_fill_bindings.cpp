// vector_render_polygons_fill_py: polygons with holes, given as NumPy point
// rings, fitted into an offscreen image (or taken as clip coordinates) and
// filled with one colour for all or one per polygon. Every call makes its
// renderer, buffers and target anew and releases them before it returns.
// The stroke colour and width reach the renderer but draw nothing; `cache`
// is accepted and ignored.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/vector/numpy_matrix_view.hpp"
#include "py/vector/vector_readback_arrays.hpp"
#include "py/vector/vector_runtime_error.hpp"
#include "py/vector/vector_sequence_arguments.hpp"
#include "render/vector/polygon_fill_render.hpp"
#include "render/vector/polygon_fit.hpp"
#include "render/vector/vector_scene.hpp"
#include "repro/certificate/capture.hpp"
#include "vector/store/coordinate_rows.hpp"

namespace qv::py::vector {

namespace {

namespace vstore = ::qv::vector::store;

// Used when fill_rgba is None; a polygon with its own entry in the colour list does not see it.
constexpr std::array<float, 4> kPolygonFillDefaultFill{0.2f, 0.4f, 0.8f, 1.0f};
constexpr std::array<float, 4> kPolygonFillDefaultStroke{0.0f, 0.0f, 0.0f, 1.0f};

// The value is moved out of the result, which is therefore taken as an rvalue. The error branch
// must not return, because the next line dereferences the result without another check.
template <class T>
T polygon_fill_value_or_raise(Result<T>&& result) {
    if (!result.ok()) vector_runtime_err(result.error());
    return std::move(*result);
}

void polygon_fill_ok_or_raise(Result<void>&& result) {
    if (!result.ok()) vector_runtime_err(result.error());
}

// The arrays themselves are kept: the rings are read from them in place.
std::vector<pyb::array_t<double, 0>> polygon_fill_ring_arrays(const pyb::handle& value, const char* name) {
    // Each array_t holds a reference to its NumPy array, so the memory stays alive for as long as
    // this vector does, even if the caller's sequence was a temporary one.
    std::vector<pyb::array_t<double, 0>> rings;
    for (const pyb::object& item : sequence_argument(value, name)) rings.push_back(typed_array_argument<double>(item, name, 2));
    return rings;
}

// The view points into the array's own memory, so the array must outlive the parse. A ring the
// parser refuses is raised as a vector runtime error.
vstore::VectorRing polygon_fill_ring(const pyb::array_t<double, 0>& array) {
    return polygon_fill_value_or_raise(vstore::parse_polygon_from_numpy(numpy_matrix_view(array)));
}

// Sizes, arrays, single colours and flags are converted before the certified render starts. The
// parsing of the rings and the per-polygon colour list happen inside it, so their errors come
// later than those of any other argument.
pyb::object vector_render_polygons_fill(const pyb::object& width_value, const pyb::object& height_value,
                                        const pyb::object& exteriors_value, const pyb::object& holes_value,
                                        const pyb::object& fill_value, const pyb::object& stroke_value,
                                        const pyb::object& stroke_width_value, const pyb::object& fill_list_value,
                                        const pyb::object& ndc_value, const pyb::object& certificate,
                                        const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const auto exteriors = polygon_fill_ring_arrays(exteriors_value, "exteriors");
    std::vector<std::vector<pyb::array_t<double, 0>>> holes;
    // Entry i holds the holes of exterior i. None for the whole argument means no polygon has
    // holes.
    if (!holes_value.is_none()) {
        for (const pyb::object& entry : sequence_argument(holes_value, "holes"))
            holes.push_back(polygon_fill_ring_arrays(entry, "holes"));
    }
    const std::array<float, 4> base_fill =
        fill_value.is_none() ? kPolygonFillDefaultFill : float4_argument(fill_value, "fill_rgba");
    const std::array<float, 4> stroke =
        stroke_value.is_none() ? kPolygonFillDefaultStroke : float4_argument(stroke_value, "stroke_rgba");
    const float stroke_width = stroke_width_value.is_none() ? 1.0f : float_argument(stroke_width_value, "stroke_width");
    // None counts as false, so the polygons are fitted to the image unless the caller asks for
    // clip coordinates.
    const bool ndc = !ndc_value.is_none() && bool_argument(ndc_value, "coordinates_are_ndc");

    return certified_render({.label = "vector_render_polygons_fill_py"}, certificate, [&]() -> pyb::object {
        std::vector<vstore::PolygonDef> polygons;
        // The capacity is set once up front, so the emplace_back calls below do not move polygons
        // already filled in.
        polygons.reserve(exteriors.size());
        for (std::size_t i = 0; i < exteriors.size(); ++i) {
            vstore::PolygonDef& polygon = polygons.emplace_back();
            polygon.exterior = polygon_fill_ring(exteriors[i]);
            // The hole list may be shorter than the exteriors: with three exteriors and one entry,
            // polygons 1 and 2 stay solid. Entries past the last exterior were converted but are
            // not used.
            if (i < holes.size())
                for (const auto& hole : holes[i]) polygon.holes.push_back(polygon_fill_ring(hole));
        }
        // Changes the coordinates in place, so it must run before the upload and before the view
        // matrix is computed from the same polygons further down. Running it later would leave the
        // buffers and the matrix in disagreement.
        if (!ndc) render::vector::normalise_polygons(polygons);
        const auto fills = vector_tuple_list<4>(fill_list_value);
        // With two colours for three polygons, polygons 0 and 1 take their own and polygon 2 takes
        // base_fill. Surplus colours are ignored. The colours sit in the polygon styles, so they
        // have to be set before the upload.
        for (std::size_t i = 0; i < polygons.size(); ++i) polygons[i].style.fill_color = i < fills.size() ? fills[i] : base_fill;

        const render::vector::DeviceQueue gpu = vector_device_queue_or_raise();
        const render::vector::UploadedPolygons uploaded =
            polygon_fill_value_or_raise(render::vector::upload_polygon_fill(gpu.device, gpu.queue, polygons));
        // The frame is checked before the target texture is made, so a size that is refused ends
        // the call here. The label is the one the readback below uses.
        polygon_fill_ok_or_raise(
            render::vector::check_vector_frame(gpu.device, "zk.Vector.PolygonFill.Read", width, height));
        const render::vector::VectorTarget target =
            rgba_target_or_raise(gpu.device, "zk.Vector.PolygonFill.Final", width, height);
        render::vector::PolygonFillDraw draw;
        // Clip coordinates need no transform, hence the identity; otherwise the matrix is derived
        // from the normalised polygons and the image size.
        draw.transform = ndc ? foundation::math::Mat4::identity() : render::vector::compute_polygon_view_proj(polygons, width, height);
        draw.fill_color = base_fill;
        draw.stroke_width = stroke_width;
        draw.stroke_color = stroke;
        // The same count also serves as the draw count in the fallback certificate entry below.
        draw.polygon_count = static_cast<std::uint32_t>(polygons.size());
        auto timer = polygon_fill_value_or_raise(
            render::vector::render_timed_polygon_fill(gpu.device, gpu.queue, uploaded, target.view, draw));
        // Read back before the pass is recorded, so a failed readback raises without leaving an
        // entry from here.
        pyb::object image = read_rgba_texture_to_py(
            gpu.device, gpu.queue, target.texture.texture(), width, height,
            {"zk.Vector.PolygonFill.Copy", "zk.Vector.PolygonFill.Read", "map_async cancelled"});
        // The first test covers a render that returned no timer, the second a timer that could not
        // deliver its times. Either way the pass is still listed: three polygons give an entry of
        // 0 ms with 3 draws. The short circuit keeps an absent timer from being dereferenced.
        if (!timer || !std::move(*timer).record_into_certificate())
            repro::certificate::record_pass("vector.polygon_fill", 0.0, draw.polygon_count);
        return image;
    });
}

}  // namespace

void contribute_vector_polygon_fill(BindingCatalog& catalog) {
    using pyb::arg;
    // One None object serves as the default of each optional argument. pybind11 matches the names
    // to the C++ parameters by position, so their order here must follow the function's parameter
    // list, and the signature text has to be kept in step by hand.
    const auto none = pyb::none();
    add_documented_function(
        catalog, "vector_render_polygons_fill_py",
        "width, height, exteriors, holes=None, fill_rgba=None, stroke_rgba=None, stroke_width=None, "
        "fill_rgba_list=None, coordinates_are_ndc=None, certificate=None, cache=None",
        "Fills polygons with holes (NumPy rings) into a (height, width, 4) uint8 image.",
        &vector_render_polygons_fill, arg("width"), arg("height"), arg("exteriors"), arg("holes") = none,
        arg("fill_rgba") = none, arg("stroke_rgba") = none, arg("stroke_width") = none,
        arg("fill_rgba_list") = none, arg("coordinates_are_ndc") = none, arg("certificate") = none,
        arg("cache") = none);
}

}  // namespace qv::py::vector
