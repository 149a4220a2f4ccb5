/*
 * Splits the payload into its tables and passes the bytes after them through the GLB reader and
 * the mesh extractor. The first stage to fail ends the decode with its own error.
 */
#include "points/tiles3d/b3dm.hpp"

#include "points/tiles3d/glb_container.hpp"
#include "points/tiles3d/gltf_mesh_data.hpp"

namespace qv::points::tiles3d {

Result<B3dmPayload, Tiles3dError> decode_b3dm(std::span<const std::uint8_t> payload) {
    auto sections = read_tile_payload(payload, TilePayloadFormat::B3dm);
    if (!sections.ok()) return unexpected(std::move(sections).error());
    TilePayloadSections& tables = sections.value();
    // The returned buffer is a view into payload, which must stay alive until the mesh is
    // extracted.
    auto glb = read_glb(payload.subspan(static_cast<std::size_t>(tables.end)));
    if (!glb.ok()) return unexpected(std::move(glb).error());
    auto mesh = extract_mesh_data(glb.value().document, glb.value().buffer);
    if (!mesh.ok()) return unexpected(std::move(mesh).error());
    MeshData& data = mesh.value();
    // Initialises by position, so the order must match the members of B3dmPayload.
    return B3dmPayload{tables.header,
                       std::move(tables.feature_table),
                       std::move(tables.batch_table),
                       std::move(data.positions),
                       std::move(data.normals),
                       std::move(data.colors),
                       std::move(data.indices),
                       std::move(data.batch_ids)};
}

}  // namespace qv::points::tiles3d
