#include "terrain/renderer/inputs/visibility_oracle/oracle_json.hpp"

#include "foundation/util/json_text.hpp"

namespace qv::terrain::renderer {

namespace json = foundation::util::json;

namespace {

std::string coordinate(float value) {
    return json::double_number(static_cast<double>(value)).value_or("null");
}

template <class Items, class WriteItem>
std::string array_of(const Items& items, WriteItem write_item) {
    json::ArrayWriter array;
    for (const auto& item : items) array.item(write_item(item));
    return array.finish();
}

}  // namespace

std::string visibility_oracle_json(const CpuVisibilityOracle& oracle) {
    const std::string identities = array_of(oracle.identities, [](const render::picking::VisibilityIdentity& id) {
        return json::ArrayWriter()
            .item(json::unsigned_number(id.tile_id))
            .item(json::unsigned_number(id.triangle_id))
            .finish();
    });
    const std::string indices = array_of(oracle.triangles, [](const std::array<std::uint32_t, 3>& triangle) {
        return array_of(triangle, [](std::uint32_t index) { return json::unsigned_number(index); });
    });
    const std::string vertices = array_of(oracle.vertices, [](const foundation::math::Vec3& vertex) {
        return array_of(foundation::math::to_array(vertex), coordinate);
    });
    return json::ObjectWriter()
        .member("identities", identities)
        .member("indices", indices)
        .member("lod_comparison", oracle.lod_comparison)
        .member("vertices", vertices)
        .finish();
}

}  // namespace qv::terrain::renderer
