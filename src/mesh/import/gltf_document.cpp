#include "mesh/import/gltf_document.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "formats/files/contained_path.hpp"
#include "formats/files/regular_file.hpp"
#include "foundation/json/json_reader.hpp"

namespace qv::mesh::import {

namespace {

// Whole glTF, GLB or buffer files above this are refused before anything
// is allocated.
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;

Error fault(const std::string& message) { return Error::io(message); }

std::string num(std::uint64_t n) { return std::to_string(n); }

// ---- The GLB container -------------------------------------------------

struct Container {
    std::string_view json;
    std::optional<std::string_view> bin;
    std::size_t length = 0;  // bytes of the file the container claims
};

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The JSON and binary chunks of a GLB file, each checked to lie inside the
// file before its length is trusted.
Result<Container> split_glb(std::string_view bytes) {
    if (bytes.size() < 12) return unexpected(fault("GLB file is shorter than its 12-byte header"));
    if (read_u32(bytes, 0) != kGlbMagic) return unexpected(fault("GLB file does not start with glTF"));
    if (const std::uint32_t version = read_u32(bytes, 4); version != 2)
        return unexpected(fault("GLB version " + num(version) + " is not 2"));
    const std::uint64_t length = read_u32(bytes, 8);
    if (length > bytes.size())
        return unexpected(fault("GLB header claims " + num(length) + " bytes, the file holds " + num(bytes.size())));
    if (length < 20) return unexpected(fault("GLB file holds no JSON chunk"));
    const std::uint64_t json_length = read_u32(bytes, 12);
    if (read_u32(bytes, 16) != kJsonChunk) return unexpected(fault("GLB first chunk is not JSON"));
    if (json_length == 0) return unexpected(fault("GLB JSON chunk is empty"));
    if (json_length > length - 20)
        return unexpected(fault("GLB JSON chunk of " + num(json_length) + " bytes reaches past the end of the file"));
    Container out;
    out.length = static_cast<std::size_t>(length);
    out.json = bytes.substr(20, static_cast<std::size_t>(json_length));
    const std::uint64_t next = 20 + json_length;
    if (next == length) return out;
    if (length - next < 8) return unexpected(fault("GLB chunk header at byte " + num(next) + " is cut short"));
    const std::uint64_t bin_length = read_u32(bytes, static_cast<std::size_t>(next));
    if (bin_length > length - next - 8)
        return unexpected(fault("GLB chunk of " + num(bin_length) + " bytes at byte " + num(next) +
                                " reaches past the end of the file"));
    if (read_u32(bytes, static_cast<std::size_t>(next + 4)) == kBinChunk)
        out.bin = bytes.substr(static_cast<std::size_t>(next + 8), static_cast<std::size_t>(bin_length));
    return out;
}

// ---- Members of the raw JSON --------------------------------------------

const foundation::json::Value* member(const foundation::json::Value& object, std::string_view name) {
    if (object.kind != foundation::json::Kind::Object) return nullptr;
    for (std::size_t i = 0; i < object.names.size(); ++i)
        if (object.names[i] == name) return &object.elements[i];
    return nullptr;
}

// The objects of an array member; none when it is absent.
Result<std::vector<const foundation::json::Value*>> objects(const foundation::json::Value& root, std::string_view name) {
    std::vector<const foundation::json::Value*> out;
    const foundation::json::Value* list = member(root, name);
    if (!list) return out;
    if (list->kind != foundation::json::Kind::Array) return unexpected(fault("glTF " + std::string(name) + " is not an array"));
    for (const foundation::json::Value& item : list->elements) {
        if (item.kind != foundation::json::Kind::Object)
            return unexpected(fault("glTF " + std::string(name) + " holds a value that is not an object"));
        out.push_back(&item);
    }
    return out;
}

// A non-negative integer member, `fallback` when absent; nothing when it is
// absent without a fallback or is anything else.
std::optional<std::uint64_t> count_member(const foundation::json::Value& object, std::string_view name,
                                          std::optional<std::uint64_t> fallback = std::nullopt) {
    const foundation::json::Value* value = member(object, name);
    if (!value) return fallback;
    if (value->kind != foundation::json::Kind::Unsigned) return std::nullopt;
    return value->unsigned_integer;
}

// ---- Buffer URIs ---------------------------------------------------------

// Percent escapes decoded exactly as the reader decodes buffer URIs before
// it asks for the file, so that the name checked is the name opened.
std::string percent_decoded(const std::string& uri) {
    const auto hex = [](char c) -> unsigned {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
        return 0;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '+') {
            out += ' ';
        } else if (uri[i] == '%' && uri.size() > i + 2) {
            out += static_cast<char>(hex(uri[i + 1]) << 4 | hex(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// The file below the asset's folder that a relative URI names; nothing for
// a scheme ("http:", "file:"), an absolute path or a ".." step.
std::optional<std::string> relative_file(const std::string& uri) {
    // A scheme ends the first segment with a colon.
    const std::size_t colon = uri.find(':');
    if (colon != std::string::npos && colon < uri.find('/')) return std::nullopt;
    std::string name = percent_decoded(uri);
    if (!formats::files::is_plain_relative_name(name)) return std::nullopt;
    return name;
}

// The path the reader asks for: the folder joined to the name.
std::string joined(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The files the reader may open: each buffer file once, under the exact
// path checked. Buffers are loaded before images, so by the time the
// reader reaches an image URI nothing is left to open.
struct FileAccess {
    std::map<std::string, int> buffer_reads;
};

bool may_open(const std::string& path, void* access) {
    const auto& reads = static_cast<FileAccess*>(access)->buffer_reads;
    const auto it = reads.find(path);
    return it != reads.end() && it->second > 0;
}

std::string keep_path(const std::string& path, void*) { return path; }

bool read_buffer_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* access) {
    auto& reads = static_cast<FileAccess*>(access)->buffer_reads;
    const auto it = reads.find(path);
    if (it == reads.end() || it->second <= 0) {
        if (err) *err += "glTF import opens no file but its buffers: " + path + "\n";
        return false;
    }
    --it->second;
    auto bytes = formats::files::read_regular_file(path, kMaxFileBytes, "glTF buffer file");
    if (!bytes) {
        if (err) *err += bytes.error().message() + "\n";
        return false;
    }
    out->assign(bytes->begin(), bytes->end());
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

// Every buffer's byteLength against the bytes that will hold it, every
// buffer file against the folder rule and its size, the buffers' total
// against the bytes the asset holds, and every buffer view against its
// buffer's byteLength: all before the reader allocates. The reader copies
// the binary chunk into each buffer that uses it and reads a file once per
// buffer naming it, so each buffer fitting its source is not enough: only
// buffer 0 may use the chunk, and all buffers together may ask for no more
// than the chunk, each distinct file once and the data URIs hold.
Result<void> check_buffers(const foundation::json::Value& root, const Container* glb, const std::string& folder,
                           FileAccess& access) {
    auto buffers = objects(root, "buffers");
    if (!buffers) return unexpected(std::move(buffers).error());
    std::vector<std::uint64_t> lengths;
    std::uint64_t total = 0;
    std::uint64_t held = 0;  // bytes the chunk, the distinct files and the data URIs hold
    std::set<std::pair<dev_t, ino_t>> files;  // by identity: links and other names of one file count once
    for (std::size_t i = 0; i < buffers->size(); ++i) {
        const foundation::json::Value& buffer = *(*buffers)[i];
        const std::string label = "glTF buffer " + num(i);
        const std::optional<std::uint64_t> length = count_member(buffer, "byteLength");
        if (!length || *length == 0) return unexpected(fault(label + " has no byteLength of at least 1"));
        lengths.push_back(*length);
        // Every earlier length was held to its source's size (at most
        // kMaxFileBytes) before this one was added: the sum cannot wrap.
        total += *length;
        const foundation::json::Value* uri = member(buffer, "uri");
        if (!uri) {
            if (!glb || !glb->bin) return unexpected(fault(label + " has no uri and the file no binary chunk"));
            if (i != 0) return unexpected(fault(label + " has no uri and only buffer 0 can use the binary chunk"));
            if (*length > glb->bin->size())
                return unexpected(fault(label + " byteLength " + num(*length) + " is larger than the binary chunk of " +
                                        num(glb->bin->size()) + " bytes"));
            held += glb->bin->size();
            continue;
        }
        if (uri->kind != foundation::json::Kind::String) return unexpected(fault(label + " uri is not a string"));
        const std::string& text = uri->string;
        if (text.rfind("data:", 0) == 0) {
            if (!tinygltf::IsDataURI(text)) return unexpected(fault(label + " data URI is not base64 octets"));
            // Base64 holds three bytes in four characters.
            if (*length > text.size() / 4 * 3)
                return unexpected(fault(label + " byteLength " + num(*length) + " is larger than its data URI holds"));
            held += text.size() / 4 * 3;
            continue;
        }
        const std::optional<std::string> name = relative_file(text);
        // A link inside the folder may not lead out of it; a name that
        // resolves to nothing is left to the open, which says so.
        if (!name || formats::files::resolve_inside_folder(folder, *name).kind == formats::files::ContainedPathKind::Outside)
            return unexpected(fault(label + " URI leaves the asset's folder: " + text));
        const std::string path = joined(folder, *name);
        auto file = formats::files::RegularFile::open(path);
        if (!file) return unexpected(fault(label + ": " + file.error().message()));
        if (file->size() > kMaxFileBytes)
            return unexpected(fault(label + " file is larger than " + num(kMaxFileBytes) + " bytes: " + path));
        if (*length > file->size())
            return unexpected(fault(label + " byteLength " + num(*length) + " is larger than its file of " +
                                    num(file->size()) + " bytes: " + path));
        ++access.buffer_reads[path];
        struct stat status {};
        if (::fstat(file->fd(), &status) != 0) return unexpected(fault(label + " file cannot be examined: " + path));
        if (files.insert({status.st_dev, status.st_ino}).second) held += file->size();
    }
    if (total > held)
        return unexpected(fault("glTF buffers total " + num(total) + " bytes, more than the " + num(held) +
                                " bytes the asset holds"));
    auto views = objects(root, "bufferViews");
    if (!views) return unexpected(std::move(views).error());
    for (std::size_t v = 0; v < views->size(); ++v) {
        const foundation::json::Value& view = *(*views)[v];
        const std::optional<std::uint64_t> buffer = count_member(view, "buffer");
        const std::optional<std::uint64_t> offset = count_member(view, "byteOffset", 0);
        const std::optional<std::uint64_t> length = count_member(view, "byteLength");
        if (!buffer || !offset || !length || *buffer >= lengths.size())
            return unexpected(fault("glTF buffer view " + num(v) + " is malformed"));
        if (*offset > lengths[*buffer] || *length > lengths[*buffer] - *offset)
            return unexpected(fault("glTF buffer view " + num(v) + " reaches past buffer " + num(*buffer)));
    }
    return {};
}

// ---- The loaded document -------------------------------------------------

bool in_range(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

std::uint64_t element_bytes(int component_type, int type) {
    const int component = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(component_type));
    const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type));
    return component > 0 && components > 0 ? static_cast<std::uint64_t>(component) * static_cast<std::uint64_t>(components)
                                           : 0;
}

// Whether `count` elements of `element` bytes, `stride` apart, starting at
// `offset`, fit in a view of `view_length` bytes.
bool fits(std::uint64_t offset, std::uint64_t count, std::uint64_t stride, std::uint64_t element,
          std::uint64_t view_length) {
    if (count == 0) return offset <= view_length;
    if (offset > view_length || count > view_length) return false;
    return (count - 1) * stride + element <= view_length - offset;
}

// `available`: the bytes of all buffers, the most data any accessor can fill.
Result<void> check_accessor(const tinygltf::Model& model, std::size_t index, std::uint64_t available) {
    const tinygltf::Accessor& a = model.accessors[index];
    const std::string label = "glTF accessor " + num(index);
    const std::uint64_t element = element_bytes(a.componentType, a.type);
    if (element == 0) return unexpected(fault(label + " has an unknown component or element type"));
    if (a.bufferView >= 0) {
        if (!in_range(a.bufferView, model.bufferViews.size()))
            return unexpected(fault(label + " refers to a missing buffer view"));
        const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
        const std::uint64_t stride = view.byteStride != 0 ? view.byteStride : element;
        if (stride < element) return unexpected(fault(label + " has a stride shorter than its elements"));
        if (!fits(a.byteOffset, a.count, stride, element, view.byteLength))
            return unexpected(fault(label + " of " + num(a.count) + " elements reaches past its buffer view"));
    } else if (a.sparse.isSparse && a.count > available / element) {
        // Nothing stores the elements a sparse accessor does not substitute:
        // refuse to make more of them than the file could have held.
        return unexpected(fault(label + " has more elements than the asset's buffers hold"));
    }
    if (!a.sparse.isSparse) return {};
    const auto& s = a.sparse;
    if (s.count < 1 || static_cast<std::uint64_t>(s.count) > a.count)
        return unexpected(fault(label + " has a sparse count outside 1.." + num(a.count)));
    const int index_type = s.indices.componentType;
    if (index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        index_type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return unexpected(fault(label + " has sparse indices that are not unsigned integers"));
    const std::uint64_t index_bytes = element_bytes(index_type, TINYGLTF_TYPE_SCALAR);
    if (!in_range(s.indices.bufferView, model.bufferViews.size()) || !in_range(s.values.bufferView, model.bufferViews.size()))
        return unexpected(fault(label + " has sparse data in a missing buffer view"));
    const auto& index_view = model.bufferViews[static_cast<std::size_t>(s.indices.bufferView)];
    const auto& value_view = model.bufferViews[static_cast<std::size_t>(s.values.bufferView)];
    if (s.indices.byteOffset < 0 || s.values.byteOffset < 0 ||
        !fits(static_cast<std::uint64_t>(s.indices.byteOffset), static_cast<std::uint64_t>(s.count), index_bytes,
              index_bytes, index_view.byteLength) ||
        !fits(static_cast<std::uint64_t>(s.values.byteOffset), static_cast<std::uint64_t>(s.count), element, element,
              value_view.byteLength))
        return unexpected(fault(label + " has sparse data that reaches past its buffer view"));
    return {};
}

// Every index of the document within its list, the nodes a forest, and
// every accessor inside its buffer view: what the import then relies on.
Result<void> check_model(const tinygltf::Model& model) {
    for (std::size_t v = 0; v < model.bufferViews.size(); ++v) {
        const tinygltf::BufferView& view = model.bufferViews[v];
        if (!in_range(view.buffer, model.buffers.size()))
            return unexpected(fault("glTF buffer view " + num(v) + " refers to a missing buffer"));
        const std::size_t size = model.buffers[static_cast<std::size_t>(view.buffer)].data.size();
        if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
            return unexpected(fault("glTF buffer view " + num(v) + " reaches past buffer " + num(view.buffer)));
    }
    std::uint64_t available = 0;
    for (const tinygltf::Buffer& b : model.buffers) available += b.data.size();
    for (std::size_t i = 0; i < model.accessors.size(); ++i)
        if (auto ok = check_accessor(model, i, available); !ok) return ok;
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
        for (const tinygltf::Primitive& p : model.meshes[m].primitives) {
            const std::string label = "glTF mesh " + num(m);
            for (const auto& [semantic, accessor] : p.attributes)
                if (!in_range(accessor, model.accessors.size()))
                    return unexpected(fault(label + " attribute " + semantic + " refers to a missing accessor"));
            if (p.indices != -1 && !in_range(p.indices, model.accessors.size()))
                return unexpected(fault(label + " indices refer to a missing accessor"));
            if (p.material != -1 && !in_range(p.material, model.materials.size()))
                return unexpected(fault(label + " refers to a missing material"));
        }
    std::vector<int> parents(model.nodes.size(), 0);
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh != -1 && !in_range(node.mesh, model.meshes.size()))
            return unexpected(fault("glTF node " + num(n) + " refers to a missing mesh"));
        for (int child : node.children) {
            if (!in_range(child, model.nodes.size()))
                return unexpected(fault("glTF node " + num(n) + " refers to a missing child"));
            // One parent each (and never itself) keeps every walk from a root
            // finite and each node visited once.
            if (static_cast<std::size_t>(child) == n)
                return unexpected(fault("glTF node " + num(n) + " is its own child; the nodes do not form a tree"));
            if (++parents[static_cast<std::size_t>(child)] > 1)
                return unexpected(fault("glTF node " + num(static_cast<std::size_t>(child)) +
                                        " has more than one parent; the nodes do not form a tree"));
        }
    }
    if (model.defaultScene != -1 && !in_range(model.defaultScene, model.scenes.size()))
        return unexpected(fault("glTF default scene " + std::to_string(model.defaultScene) + " does not exist"));
    for (std::size_t s = 0; s < model.scenes.size(); ++s) {
        std::vector<bool> listed(model.nodes.size(), false);
        for (int root : model.scenes[s].nodes) {
            if (!in_range(root, model.nodes.size()))
                return unexpected(fault("glTF scene " + num(s) + " refers to a missing node"));
            if (parents[static_cast<std::size_t>(root)] != 0 || listed[static_cast<std::size_t>(root)])
                return unexpected(fault("glTF scene " + num(s) + " lists node " + std::to_string(root) +
                                        " that is not a single root"));
            listed[static_cast<std::size_t>(root)] = true;
        }
    }
    for (std::size_t t = 0; t < model.textures.size(); ++t)
        if (model.textures[t].source != -1 && !in_range(model.textures[t].source, model.images.size()))
            return unexpected(fault("glTF texture " + num(t) + " refers to a missing image"));
    for (std::size_t m = 0; m < model.materials.size(); ++m) {
        const tinygltf::Material& material = model.materials[m];
        const std::string label = "glTF material " + num(m);
        if (material.alphaMode != "OPAQUE" && material.alphaMode != "MASK" && material.alphaMode != "BLEND")
            return unexpected(fault(label + " has an unknown alphaMode: " + material.alphaMode));
        const std::pair<int, int> references[] = {
            {material.pbrMetallicRoughness.baseColorTexture.index, material.pbrMetallicRoughness.baseColorTexture.texCoord},
            {material.pbrMetallicRoughness.metallicRoughnessTexture.index,
             material.pbrMetallicRoughness.metallicRoughnessTexture.texCoord},
            {material.normalTexture.index, material.normalTexture.texCoord},
            {material.occlusionTexture.index, material.occlusionTexture.texCoord},
            {material.emissiveTexture.index, material.emissiveTexture.texCoord},
        };
        for (const auto& [texture, tex_coord] : references) {
            if (texture != -1 && !in_range(texture, model.textures.size()))
                return unexpected(fault(label + " refers to a missing texture"));
            if (tex_coord < 0) return unexpected(fault(label + " names a negative texture coordinate set"));
        }
    }
    return {};
}

}  // namespace

Result<GltfDocument> read_gltf_document(const std::string& path) {
    auto read = formats::files::read_regular_file(path, kMaxFileBytes, "glTF file");
    if (!read) {
        if (read.error().kind() == ErrorKind::Io) return unexpected(std::move(read).error());
        return unexpected(fault(read.error().message()));
    }
    const std::string_view bytes = *read;
    std::string folder = ".";
    if (const auto slash = path.rfind('/'); slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);

    const bool binary = bytes.size() >= 4 && read_u32(bytes, 0) == kGlbMagic;
    Container glb;
    if (binary) {
        auto split = split_glb(bytes);
        if (!split) return unexpected(std::move(split).error());
        glb = *split;
    }
    const std::string_view text = binary ? glb.json : bytes;
    // The engine's reader bounds the nesting, which the glTF reader walks
    // recursively in extras and extensions.
    auto root = foundation::json::parse(text);
    if (!root) return unexpected(fault("glTF JSON is malformed: " + root.error().text()));
    if (root->kind != foundation::json::Kind::Object) return unexpected(fault("glTF JSON is not an object"));

    FileAccess access;
    if (auto checked = check_buffers(*root, binary ? &glb : nullptr, folder, access); !checked)
        return unexpected(std::move(checked).error());

    GltfDocument out;
    auto materials = objects(*root, "materials");
    if (!materials) return unexpected(std::move(materials).error());
    for (const foundation::json::Value* material : *materials) {
        out.material_named.push_back(member(*material, "name") != nullptr);
        out.material_states_alpha_cutoff.push_back(member(*material, "alphaCutoff") != nullptr);
    }

    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{};
    fs.FileExists = &may_open;
    fs.ExpandFilePath = &keep_path;
    fs.ReadWholeFile = &read_buffer_file;
    fs.WriteWholeFile = &write_nothing;
    fs.user_data = &access;
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&skip_image, nullptr);
    std::string err, warn;
    const bool ok = binary ? loader.LoadBinaryFromMemory(&out.model, &err, &warn,
                                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         static_cast<unsigned int>(glb.length), folder)
                           : loader.LoadASCIIFromString(&out.model, &err, &warn, text.data(),
                                                        static_cast<unsigned int>(text.size()), folder);
    if (!ok) {
        while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
        return unexpected(fault(err.empty() ? "malformed glTF file: " + path : err));
    }
    // A file that requires an extension means it cannot be read without it
    // (quantized or compressed attributes): name it rather than read wrongly.
    for (const std::string& required : out.model.extensionsRequired)
        if (required != "KHR_texture_transform" && required != "KHR_materials_unlit")
            return unexpected(Error::render("glTF requires the extension " + required + ", which is not supported"));
    if (out.model.materials.size() != out.material_named.size())
        return unexpected(fault("glTF materials could not all be read"));
    if (auto checked = check_model(out.model); !checked) return unexpected(std::move(checked).error());
    return out;
}

}  // namespace qv::mesh::import
