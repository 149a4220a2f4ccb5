#include "text/labels/font_collection.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <limits>

namespace qv::labels {

struct FontCollection::Faces {
    struct Font {
        std::string source;
        // FreeType reads the face from these bytes for as long as it lives.
        std::vector<std::uint8_t> bytes;
        FT_Face face = nullptr;
    };
    FT_Library library = nullptr;
    std::vector<Font> fonts;

    ~Faces() {
        for (Font& font : fonts)
            if (font.face) FT_Done_Face(font.face);
        if (library) FT_Done_FreeType(library);
    }
};

FontCollection::FontCollection(std::unique_ptr<Faces> faces) : faces_(std::move(faces)) {}
FontCollection::FontCollection(FontCollection&&) noexcept = default;
FontCollection& FontCollection::operator=(FontCollection&&) noexcept = default;
FontCollection::~FontCollection() = default;

Result<FontCollection, std::string> FontCollection::load(std::vector<FontRequest> requests) {
    auto faces = std::make_unique<Faces>();
    if (FT_Init_FreeType(&faces->library) != 0) return unexpected(std::string("FreeType could not start"));
    faces->fonts.reserve(requests.size());
    for (FontRequest& request : requests) {
        Faces::Font& font = faces->fonts.emplace_back();
        font.source = std::move(request.source);
        font.bytes = std::move(request.bytes);
        if (font.bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()) ||
            FT_New_Memory_Face(faces->library, font.bytes.data(), static_cast<FT_Long>(font.bytes.size()), 0,
                               &font.face) != 0) {
            font.face = nullptr;
            return unexpected("Invalid font data in " + font.source);
        }
    }
    return FontCollection(std::move(faces));
}

std::size_t FontCollection::size() const noexcept { return faces_ ? faces_->fonts.size() : 0; }

std::vector<std::string> FontCollection::sources() const {
    std::vector<std::string> out;
    if (faces_)
        for (const auto& font : faces_->fonts) out.push_back(font.source);
    return out;
}

}  // namespace qv::labels
