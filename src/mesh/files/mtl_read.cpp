/*
 * Reads a material library statement by statement into one open material, which moves to the list
 * when the next "newmtl" or the end of the file closes it. The list remembers where it put each
 * name, so a repeated name overwrites in place and only a new one counts against the limit. An
 * error from the reader or the list ends the parse, and the materials gathered so far are dropped.
 */
#include "mesh/files/mtl_read.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "mesh/files/number_words.hpp"
#include "mesh/files/statement_reader.hpp"

namespace qv::mesh::files {

namespace {

// Word 0 is the statement itself. Components fall back one by one: "Kd 0.5" gives (0.5, 0.8, 0.8).
std::array<float, 3> colour_words(const std::vector<std::string_view>& words, float fallback) {
    return {f32_word_or(words, 1, fallback), f32_word_or(words, 2, fallback), f32_word_or(words, 3, fallback)};
}

class MaterialList {
public:
    explicit MaterialList(std::size_t max_materials) : max_materials_(max_materials) {}

    Result<void> store(ObjMaterial material) {
        const auto at = index_.find(material.name);
        if (at != index_.end()) {
            materials_[at->second] = std::move(material);
            return {};
        }
        if (materials_.size() >= max_materials_)
            return unexpected(
                Error::render("MTL library holds more than " + std::to_string(max_materials_) + " materials"));
        // The name must be copied into the map before the next line moves the material away, and
        // the size read here is the position that push fills.
        index_.emplace(material.name, materials_.size());
        materials_.push_back(std::move(material));
        return {};
    }
    std::vector<ObjMaterial> take() && { return std::move(materials_); }

private:
    std::size_t max_materials_;
    std::vector<ObjMaterial> materials_;
    // Name to position in materials_; entries are not removed, so positions stay valid.
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

Result<std::vector<ObjMaterial>> parse_mtl_file(std::string_view path, std::size_t max_materials) {
    auto reader = StatementReader::open(path);
    QV_TRY(reader);
    MaterialList materials(max_materials);
    std::optional<ObjMaterial> current;
    for (;;) {
        auto more = reader->next();
        QV_TRY(more);
        if (!*more) break;
        const auto& words = reader->words();
        const std::string_view statement = words[0];
        if (statement == "newmtl") {
            if (current) QV_TRY(materials.store(std::move(*current)));
            current.emplace();
            if (words.size() > 1) current->name = std::string(words[1]);
        } else if (!current) {
            continue;
        } else if (statement == "Kd") {
            current->diffuse_color = colour_words(words, 0.8f);
        } else if (statement == "Ka") {
            current->ambient_color = colour_words(words, 0.0f);
        } else if (statement == "Ks") {
            current->specular_color = colour_words(words, 0.0f);
        } else if (statement == "map_Kd") {
            // Options such as -s are not told apart from the name.
            if (words.size() > 1) current->diffuse_texture = std::string(words[1]);
        }
    }
    // No "newmtl" follows the last material, so it is stored here.
    if (current) QV_TRY(materials.store(std::move(*current)));
    return std::move(materials).take();
}

}  // namespace qv::mesh::files
