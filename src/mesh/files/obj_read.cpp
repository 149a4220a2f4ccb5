/*
 * Turns OBJ statements into one triangle mesh in a single pass. The import loop hands statements
 * to a builder, which collects raw positions, texture coordinates and normals in separate lists
 * and makes mesh vertices only when a face asks for them. A face's corner words become keys, the
 * keys are resolved against the lists as they stand at that line, and a map from resolved corners
 * to vertex numbers lets equal corners share a vertex. Statements must arrive in file order, since
 * negative indices and the current groups depend on what came before.
 */
#include "mesh/files/obj_read.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/core/interruption.hpp"
#include "mesh/files/library_path.hpp"
#include "mesh/files/mtl_read.hpp"
#include "mesh/files/number_words.hpp"
#include "mesh/files/statement_reader.hpp"

namespace qv::mesh::files {

namespace {

// A corner's references resolved to zero-based list positions; kAbsent
// where the corner names no texture coordinate or normal.
struct ResolvedCorner {
    static constexpr std::uint64_t kAbsent = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t position;
    std::uint64_t texcoord;
    std::uint64_t normal;
    bool operator==(const ResolvedCorner&) const = default;
};

// Mixes in the same three fields that the equality compares, so equal corners hash alike. kAbsent
// goes in like any other value, which keeps "7" and "7//2" separate entries.
struct ResolvedCornerHash {
    std::size_t operator()(const ResolvedCorner& c) const noexcept {
        std::uint64_t h = c.position * 0x9E3779B97F4A7C15ull;
        h ^= (c.texcoord + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2));
        h ^= (c.normal + 0x85EBCA77C2B2AE63ull + (h << 6) + (h >> 2));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The three references of a corner word as written ("7", "7/3", "7//2",
// "7/3/2"): 1-based, negative from the end of what was read, 0 when not
// given.
struct VertexKey {
    std::int32_t position = 0;
    std::int32_t texcoord = 0;
    std::int32_t normal = 0;
};

// Cuts the word at its slashes. "7//2" gives the pieces "7", "" and "2", and the empty one reads
// as 0, so the key is (7, 0, 2). A word with fewer slashes leaves the remaining pieces 0, and
// anything behind a third slash is ignored.
VertexKey corner_key(std::string_view word) {
    std::array<std::int32_t, 3> pieces{};
    std::size_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t slash = word.find('/', start);
        pieces[k] = index_piece(word.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                    : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return {pieces[0], pieces[1], pieces[2]};
}

Error parse_error(std::uint64_t line, std::string_view what) {
    return Error::render("OBJ parse error at line " + std::to_string(line) + ": " + std::string(what));
}

// The current name of one kind of group and where its triangles go.
class GroupCursor {
public:
    explicit GroupCursor(FaceGroups& groups) : groups_(groups) {}
    void select(std::string_view name) {
        // A name met again continues its old list, and a name that gets no faces still leaves an
        // empty entry. The pointer may be kept because std::map does not move its values when
        // other names are added.
        current_ = &groups_.try_emplace(std::string(name)).first->second;
    }
    void clear() { current_ = nullptr; }
    void add(std::uint32_t triangle) {
        if (current_) current_->push_back(triangle);
    }

private:
    FaceGroups& groups_;
    std::vector<std::uint32_t>* current_ = nullptr;
};

class ObjBuilder {
public:
    explicit ObjBuilder(std::string_view path) : path_(path) {}

    // Needs at least one word. Statements not named here are passed over without an error.
    // Whatever is kept from the words is copied or converted, so the builder holds no view into
    // them afterwards.
    Result<void> statement(const std::vector<std::string_view>& words, std::uint64_t line) {
        const std::string_view s = words[0];
        if (s == "v") {
            positions_.push_back({f32_word_or(words, 1, 0), f32_word_or(words, 2, 0), f32_word_or(words, 3, 0)});
        } else if (s == "vt") {
            texcoords_.push_back({f32_word_or(words, 1, 0), f32_word_or(words, 2, 0)});
        } else if (s == "vn") {
            normals_.push_back({f32_word_or(words, 1, 0), f32_word_or(words, 2, 0), f32_word_or(words, 3, 0)});
        } else if (s == "f") {
            return face(words, line);
        } else if (s == "usemtl") {
            // Without a name the current material stays.
            if (words.size() > 1) material_.select(words[1]);
        } else if (s == "g") {
            if (words.size() > 1) g_group_.select(words[1]);
            else g_group_.clear();
        } else if (s == "o") {
            if (words.size() > 1) o_group_.select(words[1]);
            else o_group_.clear();
        } else if (s == "mtllib") {
            if (words.size() > 1) return add_library(words[1], line);
        }
        return {};
    }

    ObjImport finish() && { return std::move(result_); }

private:
    Result<void> face(const std::vector<std::string_view>& words, std::uint64_t line) {
        const std::size_t count = words.size() - 1;
        if (count < 3) return unexpected(parse_error(line, "face has fewer than 3 vertices"));
        keys_.clear();
        for (std::size_t i = 1; i < words.size(); ++i) {
            keys_.push_back(corner_key(words[i]));
            if (keys_.back().position == 0) return unexpected(parse_error(line, "face vertex missing position index"));
        }
        // The count is at least 3 here, so the subtraction cannot wrap. Numbers run from 0 to 2^32
        // - 1, which allows exactly 2^32 triangles. Testing the whole face at once means no part
        // of it has been added when it is refused.
        if (triangle_count_ + (count - 2) > std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1)
            return unexpected(parse_error(line, "more triangles than 32-bit triangle numbers can name"));
        // A fan from corner 0 meets the corners in the order 0, 1, 2, ...,
        // so resolving them in that order numbers new vertices as the fan
        // would.
        corner_vertices_.clear();
        for (const VertexKey& key : keys_) {
            auto vertex = vertex_of(key, line);
            QV_TRY(vertex);
            corner_vertices_.push_back(*vertex);
        }
        auto& indices = result_.mesh.indices;
        // Corners 0, 1, 2, 3 give the triangles (0, 1, 2) and (0, 2, 3): count - 2 in all, none of
        // them using a vertex before every corner has resolved.
        for (std::size_t m = 1; m + 1 < count; ++m) {
            indices.push_back(corner_vertices_[0]);
            indices.push_back(corner_vertices_[m]);
            indices.push_back(corner_vertices_[m + 1]);
            // The number is also the triangle's place in the index list, starting at 3t, so the
            // count must go up once for every three indices pushed.
            const auto t = static_cast<std::uint32_t>(triangle_count_++);
            material_.add(t);
            g_group_.add(t);
            o_group_.add(t);
        }
        return {};
    }

    // The zero-based entry `index` names among `read` entries, or nothing
    // when it lies outside them.
    static std::optional<std::uint64_t> resolve(std::int32_t index, std::size_t read) {
        // With 5 entries read, 5 and -1 both name entry 4, and -5 names entry 0; 6 and -6 give 5
        // and -1, which the check below turns away. The 64-bit arithmetic keeps the sums from
        // overflowing. An index of 0 would land one past the end, so it yields nothing too.
        const std::int64_t at = index > 0 ? std::int64_t{index} - 1 : static_cast<std::int64_t>(read) + index;
        if (at < 0 || static_cast<std::uint64_t>(at) >= read) return std::nullopt;
        return static_cast<std::uint64_t>(at);
    }

    static Error out_of_bounds(std::uint64_t line, const char* what, std::int32_t index, std::size_t read) {
        return parse_error(line, std::string(what) + " index " + std::to_string(index) + " out of bounds (1..=" +
                                     std::to_string(read) + ")");
    }

    // Gives the vertex number for a corner, making the vertex on first use. The map is keyed by
    // resolved positions rather than by the written indices, so with 5 positions read "5" and "-1"
    // find the same vertex.
    Result<std::uint32_t> vertex_of(const VertexKey& key, std::uint64_t line) {
        ResolvedCorner corner{ResolvedCorner::kAbsent, ResolvedCorner::kAbsent, ResolvedCorner::kAbsent};
        const auto position = resolve(key.position, positions_.size());
        if (!position) return unexpected(out_of_bounds(line, "position", key.position, positions_.size()));
        corner.position = *position;
        if (key.texcoord != 0) {
            const auto texcoord = resolve(key.texcoord, texcoords_.size());
            if (!texcoord) return unexpected(out_of_bounds(line, "texcoord", key.texcoord, texcoords_.size()));
            corner.texcoord = *texcoord;
        }
        if (key.normal != 0) {
            const auto normal = resolve(key.normal, normals_.size());
            if (!normal) return unexpected(out_of_bounds(line, "normal", key.normal, normals_.size()));
            corner.normal = *normal;
        }
        // One call both searches and inserts. The 0 is a placeholder until the real number is
        // written at the end.
        const auto [at, added] = vertices_.try_emplace(corner, 0u);
        if (!added) return at->second;

        mesh::TriangleMesh& mesh = result_.mesh;
        const std::size_t k = mesh.positions.size();
        if (k > std::numeric_limits<std::uint32_t>::max()) {
            // The placeholder must not stay behind, or this corner would seem to be vertex 0.
            vertices_.erase(at);
            return unexpected(parse_error(line, "more vertices than 32-bit indices can name"));
        }
        mesh.positions.push_back(positions_[corner.position]);
        if (corner.texcoord != ResolvedCorner::kAbsent) {
            // The uv list is either empty or as long as the positions were before this vertex. If
            // the first uv comes with vertex 3, entries 0 to 2 are filled with zeros and the new
            // one becomes entry 3; after that the list keeps pace and this resize does nothing.
            // The normals below follow the same rule.
            if (mesh.uvs.size() < k) mesh.uvs.resize(k, {0.0f, 0.0f});
            mesh.uvs.push_back(texcoords_[corner.texcoord]);
        } else if (!mesh.uvs.empty()) {
            mesh.uvs.push_back({0.0f, 0.0f});
        }
        if (corner.normal != ResolvedCorner::kAbsent) {
            if (mesh.normals.size() < k) mesh.normals.resize(k, {0.0f, 0.0f, 0.0f});
            mesh.normals.push_back(normals_[corner.normal]);
        } else if (!mesh.normals.empty()) {
            mesh.normals.push_back({0.0f, 0.0f, 1.0f});
        }
        at->second = static_cast<std::uint32_t>(k);
        return static_cast<std::uint32_t>(k);
    }

    Result<void> add_library(std::string_view name, std::uint64_t line) {
        // A library that is missing, unreadable or outside the OBJ file's
        // folder adds no materials and is no error.
        const auto path = material_library_path(path_, name);
        if (!path) return {};
        // A library named again (under any name that resolves to it) would
        // only repeat its materials: each is read once per import.
        if (!libraries_read_.insert(*path).second) return {};
        // The budget holds for all libraries together; the library reader
        // refuses (as its one Render error) before storing past it.
        auto materials = parse_mtl_file(*path, kMaxMaterials - result_.materials.size());
        // The remaining budget cannot wrap below zero, because a library returns no more than it
        // was allowed: with 65000 materials held, the next may bring 536. Errors of other kinds
        // are dropped here, and since the path is already marked as read, the library is not tried
        // again.
        if (!materials) {
            if (materials.error().kind() == ErrorKind::Render)
                return unexpected(parse_error(line, "material libraries hold more than " +
                                                        std::to_string(kMaxMaterials) + " materials"));
            return {};
        }
        // Names are not compared across libraries, so two libraries that define the same name both
        // leave an entry.
        for (ObjMaterial& m : *materials) result_.materials.push_back(std::move(m));
        return {};
    }

    // A view only: the caller's path must outlive the builder.
    std::string_view path_;
    std::unordered_set<std::string> libraries_read_;
    ObjImport result_;
    std::vector<std::array<float, 3>> positions_;
    std::vector<std::array<float, 2>> texcoords_;
    std::vector<std::array<float, 3>> normals_;
    std::unordered_map<ResolvedCorner, std::uint32_t, ResolvedCornerHash> vertices_;
    // The cursors refer to maps inside result_, so result_ has to be declared before them, and a
    // copied or moved builder would have cursors still tied to the old one.
    GroupCursor material_{result_.groups};
    GroupCursor g_group_{result_.g_groups};
    GroupCursor o_group_{result_.o_groups};
    std::uint64_t triangle_count_ = 0;
    std::vector<VertexKey> keys_;
    std::vector<std::uint32_t> corner_vertices_;
};

// Statements read between two questions whether to stop.
constexpr std::uint64_t kStatementsBetweenInterruptChecks = 4096;

}  // namespace

Result<ObjImport> import_obj(std::string_view path) {
    auto reader = StatementReader::open(path);
    QV_TRY(reader);
    ObjBuilder builder(path);
    // Counting from 1 puts the first question after statement 4096, not before any work is done.
    for (std::uint64_t statements = 1;; ++statements) {
        auto more = reader->next();
        QV_TRY(more);
        if (!*more) break;
        QV_TRY(builder.statement(reader->words(), reader->line_number()));
        // A big file's statements take long: asked after every run of them
        // rather than every line, the stop costs nothing per statement.
        if (statements % kStatementsBetweenInterruptChecks == 0 && interrupt_requested())
            return unexpected(interrupted_error("the OBJ read at line " + std::to_string(reader->line_number())));
    }
    // Moves the result out and leaves the builder spent. On the error returns above, the partly
    // built mesh is discarded with it.
    return std::move(builder).finish();
}

}  // namespace qv::mesh::files
