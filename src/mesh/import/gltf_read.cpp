#include "mesh/import/gltf_read.hpp"

#include <tiny_gltf.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/files/regular_file.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/normal_matrix.hpp"

namespace qv::gltf_read {

namespace {

// Whole glTF, GLB or buffer files above this are refused before anything
// is allocated.
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

// Node transforms are column-major, as glTF stores them and as the math
// library's matrices are laid out.
using math::DMat4;

Result<std::vector<unsigned char>> read_bytes(const std::string& path) {
    auto text = formats::read_regular_file(path, kMaxFileBytes, "glTF file");
    if (!text) return unexpected(std::move(text).error());
    return std::vector<unsigned char>(text->begin(), text->end());
}

// The part of `path` below `folder` when it stays there: relative, without
// a ".." step; empty otherwise.
std::string inside_folder(const std::string& path, const std::string& folder) {
    const std::string lead = folder + "/";
    if (path.size() <= lead.size() || path.compare(0, lead.size(), lead) != 0) return {};
    const std::string rest = path.substr(lead.size());
    if (rest.front() == '/' || rest.find('\0') != std::string::npos) return {};
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (rest.compare(start, end - start, "..") == 0 && end - start == 2) return {};
        start = end + 1;
    }
    return rest;
}

bool file_exists(const std::string& path, void* folder) {
    if (inside_folder(path, *static_cast<const std::string*>(folder)).empty()) return false;
    return static_cast<bool>(formats::RegularFile::open(path));
}

std::string keep_path(const std::string& path, void*) { return path; }

bool read_whole_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* folder) {
    if (inside_folder(path, *static_cast<const std::string*>(folder)).empty()) {
        if (err) *err += "URI leaves the glTF folder: " + path + "\n";
        return false;
    }
    auto bytes = read_bytes(path);
    if (!bytes) {
        if (err) *err += bytes.error().message() + "\n";
        return false;
    }
    *out = std::move(*bytes);
    return true;
}

bool write_nothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "glTF import writes no files\n";
    return false;
}

// Images are left undecoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

DMat4 local_transform(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        DMat4 m{};
        for (int i = 0; i < 16; ++i) m[i] = node.matrix[i];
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

// The elements of an accessor as floats (`width` per element), checked to
// lie inside their buffer view and buffer.
Result<std::vector<float>> read_accessor(const tinygltf::Model& model, int index, int type, int width) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size())
        return unexpected(Error::invalid_data("glTF accessor index out of range"));
    const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
    if (a.sparse.isSparse) return unexpected(Error::unsupported("sparse glTF accessors are not supported"));
    if (a.type != type) return unexpected(Error::invalid_data("glTF accessor has the wrong element type"));
    std::size_t component = 0;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: component = 4; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: component = 4; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: component = 2; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: component = 1; break;
        default: return unexpected(Error::unsupported("glTF accessor component type is not supported"));
    }
    if (a.bufferView < 0 || static_cast<std::size_t>(a.bufferView) >= model.bufferViews.size())
        return unexpected(Error::invalid_data("glTF accessor has no buffer view"));
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size())
        return unexpected(Error::invalid_data("glTF buffer view has no buffer"));
    const std::vector<unsigned char>& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    const std::size_t element = component * static_cast<std::size_t>(width);
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
    const std::size_t count = a.count;
    if (stride < element) return unexpected(Error::invalid_data("glTF buffer view stride is too small"));
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        return unexpected(Error::invalid_data("glTF buffer view reaches past its buffer"));
    if (count > (std::numeric_limits<std::uint32_t>::max)() || count > view.byteLength)
        return unexpected(Error::invalid_data("glTF accessor reaches past its buffer view"));
    if (count != 0 && (a.byteOffset > view.byteLength ||
                       (count - 1) * stride + element > view.byteLength - a.byteOffset))
        return unexpected(Error::invalid_data("glTF accessor reaches past its buffer view"));
    std::vector<float> out;
    out.reserve(count * static_cast<std::size_t>(width));
    const unsigned char* base = data.data() + view.byteOffset + a.byteOffset;
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < width; ++k) {
            const unsigned char* p = base + i * stride + static_cast<std::size_t>(k) * component;
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
                float f;
                std::memcpy(&f, p, 4);
                out.push_back(f);
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
                std::uint32_t u;
                std::memcpy(&u, p, 4);
                out.push_back(static_cast<float>(u));
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                std::uint16_t u;
                std::memcpy(&u, p, 2);
                out.push_back(static_cast<float>(u));
            } else {
                out.push_back(static_cast<float>(*p));
            }
        }
    return out;
}

Result<std::vector<std::uint32_t>> read_indices(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor* a = index >= 0 && static_cast<std::size_t>(index) < model.accessors.size()
                                      ? &model.accessors[static_cast<std::size_t>(index)]
                                      : nullptr;
    if (a && a->componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        return unexpected(Error::invalid_data("glTF indices must be integers"));
    auto values = read_accessor(model, index, TINYGLTF_TYPE_SCALAR, 1);
    if (!values) return unexpected(std::move(values).error());
    std::vector<std::uint32_t> out(values->size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint32_t>((*values)[i]);
    if (a->componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        // Re-read exactly, as floats round values above 2^24.
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a->bufferView)];
        const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : 4;
        for (std::size_t i = 0; i < out.size(); ++i)
            std::memcpy(&out[i], data.data() + view.byteOffset + a->byteOffset + i * stride, 4);
    }
    return out;
}

struct Placed {
    int node;
    DMat4 world;
};

Result<void> append_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, const DMat4& world,
                              mesh::TriangleMesh& out, bool& all_normals, bool& all_uvs) {
    const auto pos_it = prim.attributes.find("POSITION");
    if (pos_it == prim.attributes.end()) return unexpected(Error::invalid_data("glTF primitive has no positions"));
    auto positions = read_accessor(model, pos_it->second, TINYGLTF_TYPE_VEC3, 3);
    if (!positions) return unexpected(std::move(positions).error());
    const std::size_t count = positions->size() / 3;
    std::vector<std::uint32_t> indices;
    if (prim.indices >= 0) {
        auto read = read_indices(model, prim.indices);
        if (!read) return unexpected(std::move(read).error());
        indices = std::move(*read);
    } else {
        indices.resize(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    if (indices.size() % 3 != 0) return unexpected(Error::invalid_data("glTF triangle list has a partial triangle"));
    for (std::uint32_t i : indices)
        if (i >= count) return unexpected(Error::invalid_data("glTF index refers to a missing vertex"));
    const std::size_t base = out.positions.size();
    if (base + count > (std::numeric_limits<std::uint32_t>::max)())
        return unexpected(Error::invalid_data("glTF scene has too many vertices"));

    std::vector<float> normals, uvs;
    if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
        auto read = read_accessor(model, it->second, TINYGLTF_TYPE_VEC3, 3);
        if (!read) return unexpected(std::move(read).error());
        if (read->size() == count * 3) normals = std::move(*read);
    }
    if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
        if (it->second < 0 || static_cast<std::size_t>(it->second) >= model.accessors.size())
            return unexpected(Error::invalid_data("glTF accessor index out of range"));
        const auto& acc = model.accessors[static_cast<std::size_t>(it->second)];
        if (acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            auto read = read_accessor(model, it->second, TINYGLTF_TYPE_VEC2, 2);
            if (!read) return unexpected(std::move(read).error());
            if (read->size() == count * 2) uvs = std::move(*read);
        }
    }
    if (normals.empty()) all_normals = false;
    if (uvs.empty()) all_uvs = false;

    // Normals go through the inverse transpose of the upper 3x3: its
    // cofactor matrix times the determinant's sign, since they are
    // renormalised.
    const auto& m = world;
    const math::Cofactors<double> cofactors = math::cofactors(world);
    const double det = cofactors.determinant;
    const double sign = det < 0 ? -1.0 : 1.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = (*positions)[i * 3], y = (*positions)[i * 3 + 1], z = (*positions)[i * 3 + 2];
        out.positions.push_back({static_cast<float>(m[0] * x + m[4] * y + m[8] * z + m[12]),
                                 static_cast<float>(m[1] * x + m[5] * y + m[9] * z + m[13]),
                                 static_cast<float>(m[2] * x + m[6] * y + m[10] * z + m[14])});
        if (!normals.empty()) {
            const math::DVec3 n = cofactors.matrix * math::DVec3{normals[i * 3], normals[i * 3 + 1], normals[i * 3 + 2]};
            double nx = sign * n.x;
            double ny = sign * n.y;
            double nz = sign * n.z;
            const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (len > 0) nx /= len, ny /= len, nz /= len;
            out.normals.push_back({static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
        }
        if (!uvs.empty()) out.uvs.push_back({uvs[i * 2], uvs[i * 2 + 1]});
    }
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const std::uint32_t b = static_cast<std::uint32_t>(base);
        // A mirroring transform turns the winding; keep the front faces front.
        out.indices.push_back(b + indices[t]);
        out.indices.push_back(b + indices[det < 0 ? t + 2 : t + 1]);
        out.indices.push_back(b + indices[det < 0 ? t + 1 : t + 2]);
    }
    return {};
}

}  // namespace

Result<GltfImport> import_gltf_with_metadata(std::string_view path_view) {
    const std::string path(path_view);
    auto bytes = read_bytes(path);
    if (!bytes) return unexpected(std::move(bytes).error());
    std::string folder = ".";
    if (const auto slash = path.rfind('/'); slash != std::string::npos) folder = slash == 0 ? "" : path.substr(0, slash);

    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{};
    fs.FileExists = &file_exists;
    fs.ExpandFilePath = &keep_path;
    fs.ReadWholeFile = &read_whole_file;
    fs.WriteWholeFile = &write_nothing;
    fs.user_data = &folder;
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&skip_image, nullptr);

    tinygltf::Model model;
    std::string err, warn;
    const bool binary = bytes->size() >= 4 && std::memcmp(bytes->data(), "glTF", 4) == 0;
    const std::string base_dir = folder.empty() ? "/" : folder;
    bool ok = false;
    if (binary) {
        if (bytes->size() > (std::numeric_limits<unsigned int>::max)())
            return unexpected(Error::invalid_data("GLB file is too large: " + path));
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes->data(), static_cast<unsigned int>(bytes->size()),
                                         base_dir);
    } else {
        ok = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes->data()),
                                        static_cast<unsigned int>(bytes->size()), base_dir);
    }
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        return unexpected(Error::invalid_data(err.empty() ? "malformed glTF file: " + path : err));
    }

    std::vector<int> roots;
    if (!model.scenes.empty()) {
        const std::size_t scene = model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) < model.scenes.size()
                                      ? static_cast<std::size_t>(model.defaultScene)
                                      : 0;
        roots = model.scenes[scene].nodes;
    } else {
        std::vector<bool> child(model.nodes.size(), false);
        for (const auto& n : model.nodes)
            for (int c : n.children)
                if (c >= 0 && static_cast<std::size_t>(c) < child.size()) child[static_cast<std::size_t>(c)] = true;
        for (std::size_t i = 0; i < child.size(); ++i)
            if (!child[i]) roots.push_back(static_cast<int>(i));
    }

    GltfImport out;
    bool all_normals = true, all_uvs = true;
    std::vector<bool> visited(model.nodes.size(), false);
    std::vector<Placed> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, DMat4::identity()});
    while (!stack.empty()) {
        const Placed at = stack.back();
        stack.pop_back();
        if (at.node < 0 || static_cast<std::size_t>(at.node) >= model.nodes.size())
            return unexpected(Error::invalid_data("glTF node index out of range"));
        if (visited[static_cast<std::size_t>(at.node)])
            return unexpected(Error::invalid_data("glTF node is reached twice; the nodes do not form a tree"));
        visited[static_cast<std::size_t>(at.node)] = true;
        const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(at.node)];
        const DMat4 world = at.world * local_transform(node);
        NodeRecord record{node.name, {}};
        for (int i = 0; i < 16; ++i) record.world[static_cast<std::size_t>(i)] = static_cast<float>(world[static_cast<std::size_t>(i)]);
        out.nodes.push_back(std::move(record));
        if (node.mesh >= 0) {
            if (static_cast<std::size_t>(node.mesh) >= model.meshes.size())
                return unexpected(Error::invalid_data("glTF node refers to a missing mesh"));
            for (const tinygltf::Primitive& prim : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
                if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;
                if (auto added = append_primitive(model, prim, world, out.mesh, all_normals, all_uvs); !added)
                    return unexpected(std::move(added).error());
            }
        }
        for (auto c = node.children.rbegin(); c != node.children.rend(); ++c) stack.push_back({*c, world});
    }
    if (out.mesh.indices.empty()) return unexpected(Error::invalid_data("glTF scene has no triangles: " + path));
    if (!all_normals) out.mesh.normals.clear();
    if (!all_uvs) out.mesh.uvs.clear();

    for (const tinygltf::Material& m : model.materials) {
        MaterialRecord record{m.name, {}};
        const auto& f = m.pbrMetallicRoughness.baseColorFactor;
        for (std::size_t i = 0; i < 4; ++i) record.base_color[i] = i < f.size() ? static_cast<float>(f[i]) : 1.0f;
        out.materials.push_back(std::move(record));
    }
    return out;
}

}  // namespace qv::gltf_read
