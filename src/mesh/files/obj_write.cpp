#include "mesh/files/obj_write.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "formats/files/output_file.hpp"
#include "mesh/files/library_path.hpp"
#include "mesh/files/obj_names.hpp"
#include "mesh/files/obj_number_text.hpp"

namespace qv::mesh::files {

namespace {

constexpr std::size_t kObjBufferBytes = 8 * 1024;

// Lines gathered in a string and handed to the file's buffered writer.
class ObjTextOut {
public:
    explicit ObjTextOut(formats::files::OutputFile& file) : writer_(file, kObjBufferBytes) {}

    std::string& line() {
        line_.clear();
        return line_;
    }
    Result<void> put() {
        line_ += '\n';
        return writer_.write(std::span(reinterpret_cast<const std::uint8_t*>(line_.data()), line_.size()));
    }
    Result<void> flush() { return writer_.flush(); }

private:
    formats::files::BufferedWriter writer_;
    std::string line_;
};

void append_numbers(std::string& out, std::span<const float> values) {
    for (float v : values) {
        out += ' ';
        append_obj_number(out, v);
    }
}

// For each triangle, the name of its group of one kind, or none.
using Assignment = std::vector<const std::string*>;

Result<Assignment> assign(const FaceGroups& groups, std::size_t triangles, std::string_view kind) {
    Assignment names;
    if (groups.empty()) return names;
    names.assign(triangles, nullptr);
    for (const auto& [name, list] : groups)
        for (std::uint32_t t : list) {
            if (t >= triangles)
                return unexpected(Error::render("export: " + std::string(kind) + " group '" + name +
                                                "' references triangle " + std::to_string(t) + " (out of " +
                                                std::to_string(triangles) + ")"));
            // A triangle listed under two names keeps the first.
            if (!names[t]) names[t] = &name;
        }
    return names;
}

// Control characters first: their message says more about a name such as
// "a\tb" than the white space one would.
std::optional<Error> refuse_name(std::string_view name) {
    if (auto refused = refuse_control_characters(name)) return refused;
    return refuse_white_space(name);
}

Result<void> check_names(const std::vector<ObjMaterial>& materials,
                         std::initializer_list<const FaceGroups*> group_maps) {
    for (const ObjMaterial& m : materials) {
        if (auto refused = refuse_name(m.name)) return unexpected(std::move(*refused));
        if (m.diffuse_texture)
            if (auto refused = refuse_name(*m.diffuse_texture)) return unexpected(std::move(*refused));
    }
    for (const FaceGroups* groups : group_maps)
        for (const auto& entry : *groups)
            if (auto refused = refuse_name(entry.first)) return unexpected(std::move(*refused));
    return {};
}

Result<void> check_vertices(const mesh::TriangleMesh& mesh) {
    const std::size_t n = mesh.vertex_count();
    const std::size_t corners = mesh.triangle_count() * 3;
    for (std::size_t c = 0; c < corners; ++c)
        if (mesh.indices[c] >= n)
            return unexpected(Error::render("export: triangle " + std::to_string(c / 3) + " references vertex " +
                                            std::to_string(mesh.indices[c]) + " (out of " + std::to_string(n) +
                                            ")"));
    return {};
}

Result<void> write_library(formats::files::OutputFile& file, const std::vector<ObjMaterial>& materials) {
    ObjTextOut out(file);
    for (const ObjMaterial& m : materials) {
        out.line() = "newmtl " + m.name;
        QV_TRY(out.put());
        append_numbers(out.line() = "Kd", m.diffuse_color);
        QV_TRY(out.put());
        append_numbers(out.line() = "Ka", m.ambient_color);
        QV_TRY(out.put());
        append_numbers(out.line() = "Ks", m.specular_color);
        QV_TRY(out.put());
        if (m.diffuse_texture) {
            out.line() = "map_Kd " + *m.diffuse_texture;
            QV_TRY(out.put());
        }
        // Every block, the last one too, ends in an empty line.
        out.line();
        QV_TRY(out.put());
    }
    return out.flush();
}

// The statement of one kind written before a triangle whose name differs
// from the one in force; a triangle without a name changes nothing.
Result<void> switch_group(ObjTextOut& out, const Assignment& names, std::size_t t, const std::string*& current,
                          std::string_view statement) {
    if (names.empty() || !names[t]) return {};
    if (current && *current == *names[t]) return {};
    current = names[t];
    std::string& line = out.line();
    line.append(statement).append(" ").append(*current);
    return out.put();
}

void append_corner(std::string& line, std::uint64_t vertex, bool uvs, bool normals) {
    const std::string number = std::to_string(vertex);
    line += ' ';
    line += number;
    if (uvs || normals) {
        line += '/';
        if (uvs) line += number;
        if (normals) (line += '/') += number;
    }
}

struct GroupTables {
    Assignment material, g, o;
};

Result<void> write_geometry(formats::files::OutputFile& file, const mesh::TriangleMesh& mesh, const GroupTables& tables,
                            const std::string* library) {
    ObjTextOut out(file);
    if (library) {
        out.line() = "mtllib " + *library;
        QV_TRY(out.put());
    }
    const std::size_t n = mesh.vertex_count();
    const bool uvs = mesh.uvs.size() == n && n > 0;
    const bool normals = mesh.normals.size() == n && n > 0;
    for (const auto& p : mesh.positions) {
        append_numbers(out.line() = "v", p);
        QV_TRY(out.put());
    }
    if (uvs)
        for (const auto& t : mesh.uvs) {
            append_numbers(out.line() = "vt", t);
            QV_TRY(out.put());
        }
    if (normals)
        for (const auto& v : mesh.normals) {
            append_numbers(out.line() = "vn", v);
            QV_TRY(out.put());
        }
    const std::string *g = nullptr, *o = nullptr, *material = nullptr;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        QV_TRY(switch_group(out, tables.g, t, g, "g"));
        QV_TRY(switch_group(out, tables.o, t, o, "o"));
        QV_TRY(switch_group(out, tables.material, t, material, "usemtl"));
        std::string& line = out.line() = "f";
        for (std::size_t k = 0; k < 3; ++k) append_corner(line, std::uint64_t{mesh.indices[3 * t + k]} + 1, uvs, normals);
        QV_TRY(out.put());
    }
    return out.flush();
}

// The OBJ file and its library take their places by two renames, the
// library's first. A folder in either place would fail its rename, the
// OBJ file's only after the library was replaced: both are refused first,
// as the rename would refuse them.
Result<void> check_not_folder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return unexpected(Error::from_os(EISDIR));
    return {};
}

std::string beside(std::string_view obj_path, const std::string& name) {
    const std::string_view folder = folder_part(obj_path);
    if (folder.empty()) return name;
    return std::string(folder) + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

std::string mtl_file_name(std::string_view obj_path) {
    const std::size_t slash = obj_path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? obj_path : obj_path.substr(slash + 1);
    if (file.empty() || file == "." || file == "..") return "materials.mtl";
    const std::size_t dot = file.rfind('.');
    // ".hidden" keeps its only dot; "b.c.obj" loses the last part.
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
    // The "mtllib" line names it as one word, the only word the reader
    // keeps.
    std::string name = white_space_to_underscores(stem) + ".mtl";
    // An OBJ path ending in ".mtl" would name its own library: the library
    // would be written, then replaced by the OBJ file that names itself.
    if (name == file) name += ".mtl";
    return name;
}

Result<void> export_obj_with_metadata(std::string_view path, const mesh::TriangleMesh& mesh,
                                      const std::vector<ObjMaterial>& materials, const FaceGroups& material_groups,
                                      const FaceGroups& g_groups, const FaceGroups& o_groups) {
    QV_TRY(check_names(materials, {&material_groups, &g_groups, &o_groups}));
    const std::size_t triangles = mesh.triangle_count();
    GroupTables tables;
    auto material = assign(material_groups, triangles, "material");
    QV_TRY(material);
    auto g = assign(g_groups, triangles, "g");
    QV_TRY(g);
    auto o = assign(o_groups, triangles, "o");
    QV_TRY(o);
    tables.material = std::move(*material);
    tables.g = std::move(*g);
    tables.o = std::move(*o);
    QV_TRY(check_vertices(mesh));

    const std::string obj_path(path);
    QV_TRY(check_not_folder(obj_path));
    std::optional<formats::files::ReplacingOutput> library;
    std::string library_name;
    if (!materials.empty()) {
        library_name = mtl_file_name(path);
        const std::string library_path = beside(path, library_name);
        QV_TRY(check_not_folder(library_path));
        auto begun = formats::files::ReplacingOutput::begin(library_path);
        QV_TRY(begun);
        library.emplace(std::move(begun).value());
        QV_TRY(write_library(library->file(), materials));
    }
    auto obj = formats::files::ReplacingOutput::begin(path);
    QV_TRY(obj);
    QV_TRY(write_geometry(obj->file(), mesh, tables, library ? &library_name : nullptr));
    if (library) QV_TRY(library->commit());
    return obj->commit();
}

}  // namespace qv::mesh::files
