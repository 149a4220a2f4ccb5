#include "viewer/core/obj_mesh.hpp"

#include "mesh/files/obj_read.hpp"

namespace qv::viewer {

Result<mesh::TriangleMesh> read_obj_mesh(std::string_view path) {
    auto file = mesh::files::import_obj(path);
    if (!file) return unexpected(std::move(file).error());
    if (file->mesh.triangle_count() == 0) return unexpected(Error::invalid_data("OBJ file has no faces"));
    return std::move(file->mesh);
}

}  // namespace qv::viewer
