// What OBJ files and their MTL libraries say besides geometry: materials,
// and faces grouped by material ("usemtl"), by group ("g") and by object
// ("o").
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::mesh::files {

struct ObjMaterial {
    std::string name;
    std::array<float, 3> diffuse_color{};
    std::array<float, 3> ambient_color{};
    std::array<float, 3> specular_color{};
    // The texture name exactly as the library writes it, not resolved.
    std::optional<std::string> diffuse_texture;
};

// A name and the numbers of its triangles (triangle t is made of the mesh's
// indices 3t, 3t + 1 and 3t + 2).
using FaceGroups = std::map<std::string, std::vector<std::uint32_t>>;

}  // namespace qv::mesh::files
