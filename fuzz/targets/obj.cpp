// Wavefront OBJ files and MTL libraries: statements, face corners and their
// relative indices, attribute padding and the three kinds of groups. Each
// input is read both as an OBJ file and as an MTL library; whatever the
// reader makes must be a mesh every consumer can index safely.
#include <cstddef>
#include <cstdint>

#include "mesh/files/mtl_read.hpp"
#include "mesh/files/obj_read.hpp"
#include "support/check.hpp"
#include "support/input_file.hpp"

namespace {

void check_groups(const qv::mesh::files::FaceGroups& groups, std::size_t triangles) {
    for (const auto& [name, list] : groups)
        for (std::size_t i = 0; i < list.size(); ++i) {
            QV_FUZZ_CHECK(list[i] < triangles);
            QV_FUZZ_CHECK(i == 0 || list[i - 1] < list[i]);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = qv::fuzz::input_file().write(data, size);
    if (const auto file = qv::mesh::files::import_obj(path)) {
        const auto& mesh = file->mesh;
        const std::size_t n = mesh.positions.size();
        QV_FUZZ_CHECK(mesh.indices.size() % 3 == 0);
        for (std::uint32_t i : mesh.indices) QV_FUZZ_CHECK(i < n);
        QV_FUZZ_CHECK(mesh.normals.empty() || mesh.normals.size() == n);
        QV_FUZZ_CHECK(mesh.uvs.empty() || mesh.uvs.size() == n);
        QV_FUZZ_CHECK(mesh.tangents.empty());
        const std::size_t triangles = mesh.triangle_count();
        check_groups(file->groups, triangles);
        check_groups(file->g_groups, triangles);
        check_groups(file->o_groups, triangles);
    }
    (void)qv::mesh::files::parse_mtl_file(path);
    return 0;
}
