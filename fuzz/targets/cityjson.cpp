// CityJSON city models: the document's shape, the vertex list and its
// transform, levels of detail, Solid and MultiSurface boundaries, rings
// with holes filled in their own planes, and the attribute rules. Whatever
// the reader makes must be meshes every consumer can index safely.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mesh/cityjson/cityjson_read.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto model = qv::mesh::cityjson::parse_cityjson(std::span<const std::uint8_t>(data, size));
    if (!model) return 0;
    const std::string* previous = nullptr;
    for (const qv::mesh::cityjson::BuildingGeom& building : model->buildings) {
        QV_FUZZ_CHECK(previous == nullptr || *previous < building.id);
        previous = &building.id;
        QV_FUZZ_CHECK(building.positions.size() % 3 == 0);
        QV_FUZZ_CHECK(building.indices.size() % 3 == 0);
        QV_FUZZ_CHECK(!building.indices.empty());
        const std::size_t vertices = building.positions.size() / 3;
        QV_FUZZ_CHECK(building.normals.size() == building.positions.size());
        for (std::uint32_t i : building.indices) QV_FUZZ_CHECK(i < vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            const float x = building.normals[3 * v], y = building.normals[3 * v + 1], z = building.normals[3 * v + 2];
            if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
                QV_FUZZ_CHECK(std::fabs(x * x + y * y + z * z - 1.0f) < 1e-3f);
        }
    }
    return 0;
}
