// glTF and GLB files, read the way the viewer and Python read them: every
// input either fails with an error or gives a mesh whose triangles name its
// vertices, whose attributes are whole or absent, and whose primitives name
// materials the asset lists. Buffer URIs resolve beside the input's path
// (/proc/self/fd), so the folder rule and the file checks run as well.
#include <cstddef>
#include <cstdint>

#include "mesh/import/gltf_read.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto imported = qv::mesh::import::import_gltf_with_metadata(qv::fuzz::input_file().write(data, size));
    if (!imported) return 0;
    const qv::mesh::TriangleMesh& mesh = imported->mesh;
    const std::size_t n = mesh.positions.size();
    QV_FUZZ_CHECK(n > 0 && !mesh.indices.empty() && mesh.indices.size() % 3 == 0);
    for (const std::uint32_t i : mesh.indices) QV_FUZZ_CHECK(i < n);
    QV_FUZZ_CHECK(mesh.normals.empty() || mesh.normals.size() == n);
    QV_FUZZ_CHECK(mesh.uvs.empty() || mesh.uvs.size() == n);
    QV_FUZZ_CHECK(mesh.tangents.empty() || mesh.tangents.size() == n);
    for (const auto& material : imported->primitive_materials)
        QV_FUZZ_CHECK(!material || *material < imported->materials.size());
    for (const auto& summary : imported->materials)
        QV_FUZZ_CHECK(summary.has_base_color_texture == summary.base_color_texture.has_value() &&
                      summary.has_emissive_texture == summary.emissive_texture.has_value());
    return 0;
}
