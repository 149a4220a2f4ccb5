#include "mesh/import/gltf_read.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "foundation/math/normal_matrix.hpp"
#include "foundation/util/log.hpp"
#include "mesh/import/gltf_accessor.hpp"
#include "mesh/import/gltf_document.hpp"

namespace qv::mesh::import {

namespace {

// Node transforms are column-major, as glTF stores them and as the math
// library's matrices are laid out.
using foundation::math::DMat4;

// A mesh node may be placed by many nodes, so a small file can describe a
// huge merged mesh: refuse it past this many bytes of vertex and index data.
constexpr std::uint64_t kMaxMergedBytes = 2ull << 30;
// Positions, normals, texture coordinates and tangents of one vertex.
constexpr std::uint64_t kVertexBytes = 4 * (3 + 3 + 2 + 4);

constexpr std::string_view kLogTarget = "quarvex::mesh::import::gltf";

struct MeshUnderConstruction {
    mesh::TriangleMesh mesh;
    std::vector<std::optional<std::uint64_t>> primitive_materials;
    // Point and line primitives met (each once, however many nodes place
    // it): a triangle mesh has no place for them.
    std::unordered_set<const tinygltf::Primitive*> left_out;
};

// The triangles of a strip or a fan as a triangle list, each with the
// winding glTF gives it: a strip's odd triangles swap their last two
// corners, so that all face the same way as the first; a fan's triangle i
// is (i + 1, i + 2, 0). Fewer than three corners make no triangle.
std::vector<std::uint32_t> triangle_list(int mode, const std::vector<std::uint32_t>& corners) {
    std::vector<std::uint32_t> out;
    if (corners.size() < 3) return out;
    out.reserve(3 * (corners.size() - 2));
    for (std::size_t i = 0; i + 2 < corners.size(); ++i) {
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
            out.insert(out.end(), {corners[i + 1], corners[i + 2], corners[0]});
        } else {
            const std::size_t odd = i % 2;
            out.insert(out.end(), {corners[i], corners[i + 1 + odd], corners[i + 2 - odd]});
        }
    }
    return out;
}

DMat4 local_transform(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        DMat4 m{};
        for (int i = 0; i < 16; ++i) m[i] = node.matrix[static_cast<std::size_t>(i)];
        return m;
    }
    DMat4 m = DMat4::identity();
    if (node.scale.size() == 3) {
        DMat4 s = DMat4::identity();
        s[0] = node.scale[0], s[5] = node.scale[1], s[10] = node.scale[2];
        m = s;
    }
    if (node.rotation.size() == 4) {
        const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        DMat4 r = DMat4::identity();
        r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y + z * w), r[2] = 2 * (x * z - y * w);
        r[4] = 2 * (x * y - z * w), r[5] = 1 - 2 * (x * x + z * z), r[6] = 2 * (y * z + x * w);
        r[8] = 2 * (x * z + y * w), r[9] = 2 * (y * z - x * w), r[10] = 1 - 2 * (x * x + y * y);
        m = r * m;
    }
    if (node.translation.size() == 3) {
        DMat4 t = DMat4::identity();
        t[12] = node.translation[0], t[13] = node.translation[1], t[14] = node.translation[2];
        m = t * m;
    }
    return m;
}

// Unit length unless it is zero (a degenerate direction stays as it is).
foundation::math::DVec3 renormalised(foundation::math::DVec3 v) {
    const double length_squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (length_squared > 0) {
        const double length = std::sqrt(length_squared);
        v.x /= length, v.y /= length, v.z /= length;
    }
    return v;
}

// An optional attribute of the primitive, empty when it is missing,
// unreadable or not one per vertex.
std::vector<float> vertex_attribute(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                    const char* semantic, int type, int width, Components components,
                                    std::size_t vertices) {
    const auto it = primitive.attributes.find(semantic);
    if (it == primitive.attributes.end()) return {};
    auto read = read_float_elements(model, it->second, type, width, components);
    if (!read || read->size() != vertices * static_cast<std::size_t>(width)) return {};
    return std::move(*read);
}

// Whether the primitive went into the mesh; an error for indices the mesh
// cannot take.
Result<bool> read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive, const DMat4& world,
                            MeshUnderConstruction& out) {
    // Strips and fans are triangles too, as lists once read; points and
    // lines are left out (and counted, so that the caller can say so).
    const int mode = primitive.mode == -1 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        out.left_out.insert(&primitive);
        return false;
    }
    std::optional<std::uint64_t> material;
    if (primitive.material >= 0) material = static_cast<std::uint64_t>(primitive.material);
    const auto position_it = primitive.attributes.find("POSITION");
    if (position_it == primitive.attributes.end()) return false;
    auto positions = read_float_elements(model, position_it->second, TINYGLTF_TYPE_VEC3, 3, Components::Float);
    if (!positions || positions->empty()) return false;
    const std::size_t count = positions->size() / 3;
    const std::vector<float> normals =
        vertex_attribute(model, primitive, "NORMAL", TINYGLTF_TYPE_VEC3, 3, Components::Float, count);
    const std::vector<float> uvs =
        vertex_attribute(model, primitive, "TEXCOORD_0", TINYGLTF_TYPE_VEC2, 2, Components::FloatOrNormalized, count);
    const std::vector<float> tangents =
        vertex_attribute(model, primitive, "TANGENT", TINYGLTF_TYPE_VEC4, 4, Components::Float, count);

    std::vector<std::uint32_t> indices;
    std::optional<std::vector<std::uint32_t>> stored;
    if (primitive.indices >= 0) {
        if (!holds_unsigned_scalars(model, primitive.indices))
            return unexpected(Error::render("glTF primitive indices must be unsigned bytes, shorts or ints"));
        stored = read_index_elements(model, primitive.indices);
    }
    if (stored) {
        indices = std::move(*stored);
        // A partial triangle would shift every later triangle of the mesh.
        if (mode == TINYGLTF_MODE_TRIANGLES && indices.size() % 3 != 0)
            return unexpected(Error::render("glTF triangle list has a partial triangle"));
        for (std::uint32_t i : indices)
            if (i >= count)
                return unexpected(Error::render("glTF primitive index " + std::to_string(i) + " out of range for " +
                                                std::to_string(count) + " vertices"));
    } else if (count % 3 == 0 || mode != TINYGLTF_MODE_TRIANGLES) {
        // Without indices the vertices in order are the corners; a triangle
        // list whose count is not whole triangles gives vertices and no
        // triangle.
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    // A strip or fan of n corners becomes 3 (n - 2) indices: the merged size
    // is checked before that list is made.
    const std::size_t list_size =
        mode == TINYGLTF_MODE_TRIANGLES ? indices.size() : indices.size() < 3 ? 0 : 3 * (indices.size() - 2);

    mesh::TriangleMesh& m = out.mesh;
    const std::size_t base = m.positions.size();
    if (base + count > (std::numeric_limits<std::uint32_t>::max)())
        return unexpected(Error::render("glTF scene has too many vertices"));
    if ((base + count) * kVertexBytes + (m.indices.size() + list_size) * 4 > kMaxMergedBytes)
        return unexpected(Error::render("glTF scene is larger than " + std::to_string(kMaxMergedBytes) +
                                        " bytes once merged"));
    if (mode != TINYGLTF_MODE_TRIANGLES) indices = triangle_list(mode, indices);

    // Normals go through the inverse transpose of the linear part: its
    // cofactor matrix times the determinant's sign, as they are renormalised.
    // Tangents lie in the surface and go through the linear part itself, so
    // both stay perpendicular under uneven scale. A mirroring transform turns
    // the tangent frame's handedness.
    const DMat4& w = world;
    const foundation::math::Cofactors<double> cofactors = foundation::math::cofactors(world);
    const bool mirrored = cofactors.determinant < 0;
    const double sign = mirrored ? -1.0 : 1.0;
    const bool keep_normals = normals.size() == count * 3 && m.normals.size() == base;
    const bool keep_uvs = uvs.size() == count * 2 && m.uvs.size() == base;
    const bool keep_tangents = tangents.size() == count * 4 && m.tangents.size() == base;
    if (!keep_normals) m.normals.clear();
    if (!keep_uvs) m.uvs.clear();
    if (!keep_tangents) m.tangents.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const double x = (*positions)[i * 3], y = (*positions)[i * 3 + 1], z = (*positions)[i * 3 + 2];
        m.positions.push_back({static_cast<float>(w[0] * x + w[4] * y + w[8] * z + w[12]),
                               static_cast<float>(w[1] * x + w[5] * y + w[9] * z + w[13]),
                               static_cast<float>(w[2] * x + w[6] * y + w[10] * z + w[14])});
        if (keep_normals) {
            const foundation::math::DVec3 n = cofactors.matrix * foundation::math::DVec3{normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]};
            const foundation::math::DVec3 u = renormalised({sign * n.x, sign * n.y, sign * n.z});
            m.normals.push_back({static_cast<float>(u.x), static_cast<float>(u.y), static_cast<float>(u.z)});
        }
        if (keep_uvs) m.uvs.push_back({uvs[i * 2], uvs[i * 2 + 1]});
        if (keep_tangents) {
            const double tx = tangents[i * 4], ty = tangents[i * 4 + 1], tz = tangents[i * 4 + 2];
            const foundation::math::DVec3 t = renormalised({w[0] * tx + w[4] * ty + w[8] * tz, w[1] * tx + w[5] * ty + w[9] * tz,
                                                w[2] * tx + w[6] * ty + w[10] * tz});
            const float handedness = mirrored ? -tangents[i * 4 + 3] : tangents[i * 4 + 3];
            m.tangents.push_back({static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.z), handedness});
        }
    }
    const std::uint32_t b = static_cast<std::uint32_t>(base);
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        // A mirroring transform turns the winding; keep the front faces front.
        m.indices.push_back(b + indices[t]);
        m.indices.push_back(b + indices[mirrored ? t + 2 : t + 1]);
        m.indices.push_back(b + indices[mirrored ? t + 1 : t + 2]);
    }
    out.primitive_materials.push_back(material);
    return true;
}

// The subtree of `root` (depth first, a node's own primitives before its
// children's) without recursion; whether any primitive went in. The
// document's checks make the nodes a forest, so every walk ends.
Result<bool> read_node(const tinygltf::Model& model, int root, MeshUnderConstruction& out) {
    struct Placed {
        int node;
        DMat4 parent;
    };
    bool imported = false;
    std::vector<Placed> stack{{root, DMat4::identity()}};
    while (!stack.empty()) {
        const Placed at = stack.back();
        stack.pop_back();
        const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(at.node)];
        const DMat4 world = at.parent * local_transform(node);
        if (node.mesh >= 0)
            for (const tinygltf::Primitive& primitive : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
                auto added = read_primitive(model, primitive, world, out);
                if (!added) return unexpected(std::move(added).error());
                imported = imported || *added;
            }
        for (auto c = node.children.rbegin(); c != node.children.rend(); ++c) stack.push_back({*c, world});
    }
    return imported;
}

std::optional<GltfTextureTransform> texture_transform(const tinygltf::ExtensionMap& extensions) {
    const auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end()) return std::nullopt;
    const tinygltf::Value& v = it->second;
    GltfTextureTransform out;
    if (!v.IsObject()) return out;
    // Members of another form keep the extension's defaults, like absent ones.
    const auto pair = [&v](const char* name, std::array<float, 2>& into) {
        if (!v.Has(name)) return;
        const tinygltf::Value& p = v.Get(name);
        if (!p.IsArray() || p.ArrayLen() != 2 || !p.Get(0).IsNumber() || !p.Get(1).IsNumber()) return;
        into = {static_cast<float>(p.Get(0).GetNumberAsDouble()), static_cast<float>(p.Get(1).GetNumberAsDouble())};
    };
    pair("offset", out.offset);
    pair("scale", out.scale);
    if (v.Has("rotation") && v.Get("rotation").IsNumber())
        out.rotation = static_cast<float>(v.Get("rotation").GetNumberAsDouble());
    if (v.Has("texCoord") && v.Get("texCoord").IsInt() && v.Get("texCoord").GetNumberAsInt() >= 0)
        out.tex_coord = static_cast<std::uint32_t>(v.Get("texCoord").GetNumberAsInt());
    return out;
}

// A texture whose source image is not given (only an extension's image)
// names nothing this summary can point at, so it counts as no texture.
std::optional<GltfTextureSlot> texture_slot(const tinygltf::Model& model, int texture, int tex_coord,
                                            const tinygltf::ExtensionMap& extensions) {
    if (texture < 0) return std::nullopt;
    const int source = model.textures[static_cast<std::size_t>(texture)].source;
    if (source < 0) return std::nullopt;
    return GltfTextureSlot{static_cast<std::uint64_t>(texture), static_cast<std::uint64_t>(source),
                           static_cast<std::uint32_t>(tex_coord), texture_transform(extensions)};
}

template <std::size_t N>
std::array<float, N> factor(const std::vector<double>& stated, const std::array<float, N>& fallback) {
    std::array<float, N> out = fallback;
    for (std::size_t i = 0; i < N && i < stated.size(); ++i) out[i] = static_cast<float>(stated[i]);
    return out;
}

std::vector<GltfMaterialSummary> collect_materials(const GltfDocument& document) {
    const tinygltf::Model& model = document.model;
    std::vector<GltfMaterialSummary> out;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& m = model.materials[i];
        const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
        GltfMaterialSummary s;
        s.index = i;
        if (document.material_named[i]) s.name = m.name;
        s.base_color_factor = factor<4>(pbr.baseColorFactor, {1.0f, 1.0f, 1.0f, 1.0f});
        s.metallic_factor = static_cast<float>(pbr.metallicFactor);
        s.roughness_factor = static_cast<float>(pbr.roughnessFactor);
        s.alpha_mode = m.alphaMode;
        if (document.material_states_alpha_cutoff[i]) s.alpha_cutoff = static_cast<float>(m.alphaCutoff);
        s.double_sided = m.doubleSided;
        s.emissive_factor = factor<3>(m.emissiveFactor, {0.0f, 0.0f, 0.0f});
        s.base_color_texture = texture_slot(model, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord,
                                            pbr.baseColorTexture.extensions);
        s.metallic_roughness_texture =
            texture_slot(model, pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord,
                         pbr.metallicRoughnessTexture.extensions);
        s.normal_texture =
            texture_slot(model, m.normalTexture.index, m.normalTexture.texCoord, m.normalTexture.extensions);
        s.occlusion_texture =
            texture_slot(model, m.occlusionTexture.index, m.occlusionTexture.texCoord, m.occlusionTexture.extensions);
        s.emissive_texture =
            texture_slot(model, m.emissiveTexture.index, m.emissiveTexture.texCoord, m.emissiveTexture.extensions);
        s.has_base_color_texture = s.base_color_texture.has_value();
        s.has_metallic_roughness_texture = s.metallic_roughness_texture.has_value();
        s.has_normal_texture = s.normal_texture.has_value();
        s.has_occlusion_texture = s.occlusion_texture.has_value();
        s.has_emissive_texture = s.emissive_texture.has_value();
        s.unlit = m.extensions.count("KHR_materials_unlit") != 0;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

Result<GltfImport> import_gltf_with_metadata(std::string_view path) {
    auto document = read_gltf_document(std::string(path));
    if (!document) return unexpected(std::move(document).error());
    const tinygltf::Model& model = document->model;

    MeshUnderConstruction out;
    std::optional<std::size_t> scene;
    if (model.defaultScene >= 0) scene = static_cast<std::size_t>(model.defaultScene);
    else if (!model.scenes.empty()) scene = 0;
    bool imported = false;
    if (scene)
        for (int root : model.scenes[*scene].nodes) {
            auto added = read_node(model, root, out);
            if (!added) return unexpected(std::move(added).error());
            imported = imported || *added;
        }
    // Without a scene that places a triangle, every mesh as stored.
    if (!imported)
        for (const tinygltf::Mesh& mesh : model.meshes)
            for (const tinygltf::Primitive& primitive : mesh.primitives)
                if (auto added = read_primitive(model, primitive, DMat4::identity(), out); !added)
                    return unexpected(std::move(added).error());
    if (out.mesh.positions.empty() || out.mesh.indices.empty()) {
        if (!out.left_out.empty())
            return unexpected(Error::render("glTF contains no triangle primitives; point and line primitives left out: " +
                                            std::to_string(out.left_out.size())));
        return unexpected(Error::render("glTF contains no mesh primitives"));
    }
    if (!out.left_out.empty())
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
            return "glTF point and line primitives left out of the mesh: " + std::to_string(out.left_out.size());
        });
    return GltfImport{std::move(out.mesh), collect_materials(*document), std::move(out.primitive_materials)};
}

}  // namespace qv::mesh::import
