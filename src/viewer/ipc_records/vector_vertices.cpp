/*
 * Decodes overlay vertices either from a parsed JSON value or straight from the request stream.
 * Both paths collect the lanes as doubles in a fixed array while counting them, then share
 * vertex_from_lanes, so they accept the same vertices and give the same texts for count and range
 * faults. A lane that is not a number is refused during collection, before those checks run.
 */
#include "viewer/ipc_records/vector_vertices.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qv::viewer::ipc_records {

namespace {

constexpr std::size_t kLanes = 8;

}  // namespace

namespace {

// The checks of a vertex whose lanes have all been read as numbers: `count`
// of them, the first eight in `lanes`.
Decoded<commands::ViewerVectorVertex> vertex_from_lanes(const std::array<double, kLanes>& lanes, std::size_t count) {
    // Tested first, since lanes that were not sent are still zero in the array and would pass the
    // checks below.
    if (count != kLanes) return unexpected("vector vertex must contain exactly 8 lanes, got " + std::to_string(count));
    // Stops before lane 7, the feature id, which has its own test and text.
    for (std::size_t i = 0; i < 7; ++i) {
        if (!std::isfinite(lanes[i])) return unexpected(std::string("vector XYZ/RGBA lanes must be finite"));
    }
    // NaN would slip through these comparisons, as both are false for it; the finite check above
    // has already refused it.
    for (std::size_t i = 3; i < 7; ++i) {
        if (lanes[i] < 0.0 || lanes[i] > 1.0)
            return unexpected(std::string("vector RGBA lanes must be finite values in [0, 1]"));
    }
    // The range and whole-number tests make the later cast to 32 bits exact: 4294967295 passes,
    // 4294967296 and 1.5 are refused.
    const double id = lanes[7];
    // -0.0 compares equal to 0 and passes as id 0.
    if (!std::isfinite(id) || id < 0.0 || std::trunc(id) != id ||
        id > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return unexpected(std::string("vector feature ID must be an integer in [0, u32::MAX]"));
    commands::ViewerVectorVertex vertex;
    // Position lanes are passed on as doubles; the colour lanes are narrowed to float.
    vertex.position = {lanes[0], lanes[1], lanes[2]};
    vertex.color = {static_cast<float>(lanes[3]), static_cast<float>(lanes[4]), static_cast<float>(lanes[5]),
                    static_cast<float>(lanes[6])};
    vertex.feature_id = static_cast<std::uint32_t>(id);
    return vertex;
}

}  // namespace

Decoded<commands::ViewerVectorVertex> decode_vector_vertex(const foundation::json::Value& value) {
    if (value.kind != foundation::json::Kind::Array) return unexpected(invalid_type(value, "a sequence"));
    std::array<double, kLanes> lanes{};
    std::size_t count = 0;
    for (const foundation::json::Value& lane : value.elements) {
        if (!lane.is_number()) return unexpected(invalid_type(lane, "f64"));
        // Lanes past the eighth are counted but not stored, so an array of ten is reported as "got
        // 10" without writing outside the buffer.
        if (count < kLanes) lanes[count] = lane.as_double();
        ++count;
    }
    return vertex_from_lanes(lanes, count);
}

Decoded<std::vector<commands::ViewerVectorVertex>> decode_vector_vertices(const foundation::json::Value& value) {
    return Decoder<std::vector<commands::ViewerVectorVertex>>::decode(value);
}

}  // namespace qv::viewer::ipc_records

namespace qv::foundation::json::declared {

bool StreamDecoder<viewer::commands::ViewerVectorVertex>::read(RecordStream& stream, viewer::commands::ViewerVectorVertex& out) {
    std::array<double, viewer::ipc_records::kLanes> lanes{};
    std::size_t count = 0;
    if (!stream.read_sequence("a sequence", [&](std::size_t) {
            Value lane;
            if (!stream.read_plain(lane)) return false;
            // Placed at the end of the offending lane, whereas count and range faults are known
            // only once the whole array has been read.
            if (!lane.is_number()) return stream.fail_at(invalid_type(lane, "f64"), lane.end_line, lane.end_column);
            if (count < viewer::ipc_records::kLanes) lanes[count] = lane.as_double();
            ++count;
            return true;
        }))
        return false;
    auto vertex = viewer::ipc_records::vertex_from_lanes(lanes, count);
    if (!vertex) return stream.fail_on_last_byte(std::move(vertex).error());
    // Written only after every check, so a refused vertex leaves the caller's value untouched.
    out = *vertex;
    return true;
}

}  // namespace qv::foundation::json::declared
