#include "viewer/ipc_records/vector_vertices.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace qv::viewer::ipc {

namespace {

constexpr std::size_t kLanes = 8;

}  // namespace

Decoded<ViewerVectorVertex> decode_vector_vertex(const json::Value& value) {
    if (value.kind != json::Kind::Array) return unexpected(invalid_type(value, "a sequence"));
    std::vector<double> lanes;
    lanes.reserve(value.elements.size());
    for (const json::Value& lane : value.elements) {
        if (!lane.is_number()) return unexpected(invalid_type(lane, "f64"));
        lanes.push_back(lane.as_double());
    }
    if (lanes.size() != kLanes)
        return unexpected("vector vertex must contain exactly 8 lanes, got " + std::to_string(lanes.size()));
    for (std::size_t i = 0; i < 7; ++i) {
        if (!std::isfinite(lanes[i])) return unexpected(std::string("vector XYZ/RGBA lanes must be finite"));
    }
    for (std::size_t i = 3; i < 7; ++i) {
        if (lanes[i] < 0.0 || lanes[i] > 1.0)
            return unexpected(std::string("vector RGBA lanes must be finite values in [0, 1]"));
    }
    const double id = lanes[7];
    // -0.0 compares equal to 0 and passes as id 0.
    if (!std::isfinite(id) || id < 0.0 || std::trunc(id) != id ||
        id > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return unexpected(std::string("vector feature ID must be an integer in [0, u32::MAX]"));
    ViewerVectorVertex vertex;
    vertex.position = {lanes[0], lanes[1], lanes[2]};
    vertex.color = {static_cast<float>(lanes[3]), static_cast<float>(lanes[4]), static_cast<float>(lanes[5]),
                    static_cast<float>(lanes[6])};
    vertex.feature_id = static_cast<std::uint32_t>(id);
    return vertex;
}

Decoded<std::vector<ViewerVectorVertex>> decode_vector_vertices(const json::Value& value) {
    return Decoder<std::vector<ViewerVectorVertex>>::decode(value);
}

}  // namespace qv::viewer::ipc
