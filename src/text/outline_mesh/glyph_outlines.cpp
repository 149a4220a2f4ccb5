#include "text/outline_mesh/glyph_outlines.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <exception>
#include <memory>

#include "text/outline_mesh/contour_orientation.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::text::outline_mesh {
namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryHandle = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryCloser>;
using FaceHandle = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceCloser>;

// Where the outline walk writes: font units scaled, y flipped, pen added.
// FreeType is C: an exception must not unwind through it, so the callbacks
// keep what they throw (running out of memory) in `failure`, stop the walk,
// and it is thrown again once FreeType has returned.
struct Placement {
    OutlinePath* path;
    float scale;
    float pen_x;
    float pen_y;
    std::exception_ptr failure = nullptr;

    Point place(const FT_Vector* v) const {
        return {static_cast<float>(v->x) * scale + pen_x, -static_cast<float>(v->y) * scale + pen_y};
    }
    std::vector<Segment>* open_segments() {
        // An outline that draws before moving starts a contour at the origin.
        if (path->contours.empty()) path->contours.push_back(Contour{{pen_x, pen_y}, {}});
        return &path->contours.back().segments;
    }
};

// Runs one step of the walk; a throw ends the walk with FreeType's
// "out of memory".
template <class Step>
int walk_step(void* user, Step step) noexcept {
    auto& placement = *static_cast<Placement*>(user);
    try {
        step(placement);
        return 0;
    } catch (...) {
        placement.failure = std::current_exception();
        return FT_Err_Out_Of_Memory;
    }
}

int move_to(const FT_Vector* to, void* user) noexcept {
    return walk_step(user, [&](Placement& p) { p.path->contours.push_back(Contour{p.place(to), {}}); });
}
int line_to(const FT_Vector* to, void* user) noexcept {
    return walk_step(user, [&](Placement& p) {
        p.open_segments()->push_back(Segment{SegmentKind::Line, {}, {}, p.place(to)});
    });
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) noexcept {
    return walk_step(user, [&](Placement& p) {
        p.open_segments()->push_back(Segment{SegmentKind::Quadratic, p.place(control), {}, p.place(to)});
    });
}
int cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) noexcept {
    return walk_step(user, [&](Placement& p) {
        p.open_segments()->push_back(
            Segment{SegmentKind::Cubic, p.place(control1), p.place(control2), p.place(to)});
    });
}

}  // namespace

Result<OutlinePath> lay_out_text(std::span<const std::uint8_t> font, std::string_view text, float size_px) {
    const Error invalid = Error::invalid_data("Invalid font data");
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) return unexpected(Error::unsupported("FreeType could not start"));
    const LibraryHandle library(raw_library);
    FT_Face raw_face = nullptr;
    if (font.empty() ||
        FT_New_Memory_Face(raw_library, font.data(), static_cast<FT_Long>(font.size()), 0, &raw_face) != 0)
        return unexpected(invalid);
    const FaceHandle face(raw_face);
    if (!FT_IS_SCALABLE(raw_face) || raw_face->units_per_EM == 0) return unexpected(invalid);

    const float scale = std::max(size_px / static_cast<float>(raw_face->units_per_EM), 1e-6f);
    const float line_height = raw_face->height > 0 ? static_cast<float>(raw_face->height) * scale : size_px;

    static const FT_Outline_Funcs kWalk = {move_to, line_to, conic_to, cubic_to, 0, 0};
    OutlinePath path;
    Placement placement{&path, scale, 0.0f, 0.0f};
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = foundation::util::decode_utf8_at(text, at);
        const char32_t c = decoded ? decoded->value : 0xFFFFFFFFu;
        at += decoded ? decoded->length : 1;
        if (c == U'\n') {
            placement.pen_x = 0.0f;
            placement.pen_y += line_height;
            continue;
        }
        const FT_UInt glyph = decoded ? FT_Get_Char_Index(raw_face, c) : 0;
        if (glyph == 0) continue;  // missing from the font: no outline and no advance
        if (FT_Load_Glyph(raw_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
        const FT_GlyphSlot slot = raw_face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            const std::size_t first = path.contours.size();
            // A glyph whose outline cannot be walked keeps what it drew so far.
            FT_Outline_Decompose(&slot->outline, &kWalk, &placement);
            if (placement.failure) std::rethrow_exception(placement.failure);
            orient_like_truetype(path, first);
        }
        placement.pen_x += static_cast<float>(slot->advance.x) * scale;
    }
    return path;
}

}  // namespace qv::text::outline_mesh
