// decode_b3dm_py and decode_pnts_py: a tile payload given as bytes, decoded
// into a dict of its tables (as JSON text) and NumPy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <vector>

#include "points/tiles3d/b3dm.hpp"
#include "points/tiles3d/pnts.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

namespace qv::py::tiles3d {

namespace {

// Turns one tile payload, passed as Python bytes, into a dict. Each decode function takes the
// bytes argument, runs the matching decoder, raises ValueError if that fails, and then fills the
// dict from the decoded payload. The small helpers map C++ values to Python: vectors become
// arrays, and absent optionals become None, so a key is present even when the tile lacks that
// data. Because the arrays are moved out of the payload, counts and derived values have to be read
// before the move that empties their source.
template <class T>
pyb::object tile_payload_array(std::vector<T>&& values) {
    // The length is taken before the move, since a moved-from vector no longer has a dependable
    // size.
    const auto size = static_cast<pyb::ssize_t>(values.size());
    return qv::py::frames::owned_array(std::move(values), {size});
}

template <class T>
pyb::object tile_payload_optional_array(std::optional<std::vector<T>>&& values) {
    if (!values) return pyb::none();
    return tile_payload_array(std::move(*values));
}

// The tuple is only a step on the way: pyb::list turns it into a three-item list, so Python gets a
// mutable list of floats.
pyb::object tile_payload_vector(const std::optional<std::array<double, 3>>& vector) {
    if (!vector) return pyb::none();
    return pyb::list(pyb::make_tuple((*vector)[0], (*vector)[1], (*vector)[2]));
}

pyb::object tile_payload_batch_table(const std::optional<qv::foundation::json::Value>& table) {
    if (!table) return pyb::none();
    return pyb::str(points::tiles3d::table_text(*table));
}

// Takes the result as an rvalue so that the payload, with its large vectors, is moved out and not
// copied. The decoder's own message becomes the ValueError text.
template <class T>
T tile_payload_or_raise(qv::Result<T, qv::points::tiles3d::Tiles3dError>&& decoded) {
    if (!decoded.ok()) raise_exception(PyExc_ValueError, decoded.error().message());
    return std::move(decoded).value();
}

pyb::dict decode_b3dm_payload(const pyb::object& data_object) {
    const auto data = exact_bytes_argument(data_object, "data");
    points::tiles3d::B3dmPayload payload = tile_payload_or_raise(points::tiles3d::decode_b3dm(data));
    pyb::dict result;
    result["version"] = payload.header.version;
    result["byte_length"] = payload.header.byte_length;
    result["feature_table"] = points::tiles3d::table_text(payload.feature_table);
    result["batch_table"] = tile_payload_batch_table(payload.batch_table);
    // Positions and indices are flat, three values per vertex and three per triangle: 72 position
    // values give 24 vertices, and 36 indices give 12 triangles. Both counts must be computed
    // before the moves below.
    result["vertex_count"] = payload.positions.size() / 3;
    result["triangle_count"] = payload.indices.size() / 3;
    result["positions"] = tile_payload_array(std::move(payload.positions));
    result["normals"] = tile_payload_optional_array(std::move(payload.normals));
    result["colors"] = tile_payload_optional_array(std::move(payload.colors));
    result["indices"] = tile_payload_array(std::move(payload.indices));
    result["batch_ids"] = tile_payload_optional_array(std::move(payload.batch_ids));
    return result;
}

pyb::dict decode_pnts_payload(const pyb::object& data_object) {
    const auto data = exact_bytes_argument(data_object, "data");
    points::tiles3d::PntsPayload payload = tile_payload_or_raise(points::tiles3d::decode_pnts(data));
    pyb::dict result;
    result["version"] = payload.header.version;
    result["byte_length"] = payload.header.byte_length;
    result["point_count"] = payload.point_count;
    result["feature_table"] = points::tiles3d::table_text(payload.feature_table);
    result["batch_table"] = tile_payload_batch_table(payload.batch_table);
    // world_positions() reads the payload, so it has to run before the next statement moves
    // payload.positions away. Swapping the two would compute the world positions from a moved-from
    // vector.
    result["positions"] = tile_payload_array(payload.world_positions());
    result["relative_positions"] = tile_payload_array(std::move(payload.positions));
    result["rtc_center"] = tile_payload_vector(payload.rtc_center);
    result["quantized_volume_offset"] = tile_payload_vector(payload.quantized_volume_offset);
    result["quantized_volume_scale"] = tile_payload_vector(payload.quantized_volume_scale);
    result["colors"] = tile_payload_optional_array(std::move(payload.colors));
    result["colors_rgba"] = tile_payload_optional_array(std::move(payload.colors_rgba));
    result["normals"] = tile_payload_optional_array(std::move(payload.normals));
    result["batch_ids"] = tile_payload_optional_array(std::move(payload.batch_ids));
    return result;
}

}  // namespace

// The "data" text is what the signature shows, while pyb::arg sets the real keyword; the two are
// written separately and must be kept the same.
void contribute_tiles3d_payloads(BindingCatalog& catalog) {
    add_function(catalog, "decode_b3dm_py", "data", &decode_b3dm_payload, pyb::arg("data"));
    add_function(catalog, "decode_pnts_py", "data", &decode_pnts_payload, pyb::arg("data"));
}

}  // namespace qv::py::tiles3d
