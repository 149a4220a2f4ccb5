/*
 * Opens fonts held in memory with FreeType and answers questions about their glyphs, metrics,
 * outlines, advances and tables, for a single font or for a chain of fallbacks.
 * FontCollection::load checks each font by parsing it and leaves that parsed face idle in the
 * font's FaceMemo. ChainFaces then leases a face when a font is first asked about and holds the
 * lease, whose destructor hands the face back to the memo. Answers that depend on the font's bytes
 * alone go through the memo and are shared by its faces, while the FreeType handles and the copies
 * kept in Impl belong to one user at a time. A face holds its memo only while leased: lease_face
 * attaches it and the lease's destructor detaches it.
 */
#include "text/font/font_collection.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/crypto/sha256.hpp"

namespace qv::text::font {

// Each parsed face has an FT_Library of its own, so two faces used on two threads share no
// FreeType state. The struct lives behind a pointer, so moving a ParsedFace leaves the addresses
// of everything in here unchanged.
struct ParsedFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::shared_ptr<FaceMemo> memo;
    // Read from the face's tables once: the face never changes, and one
    // user at a time holds a parsed face (FT_Get_Sfnt_Table walks a list).
    std::optional<FaceMetrics> metrics;
    // The tables asked for again and again (the layout tables, a few each
    // call), kept by the face as well: asking its user's own face takes no
    // lock. The memo's bytes, so every face of a memo answers alike.
    static constexpr std::size_t kKeptTables = 6;
    std::array<std::pair<std::uint32_t, TableBytes>, kKeptTables> kept_tables;
    // Only entries below this count mean anything; the rest are value-initialized with tag 0 and
    // must not be searched. Entries are appended and never replaced, which held_table relies on
    // for the pointers it gives out.
    std::size_t kept_table_count = 0;
    // Tables held past those (held_table keeps every table it is asked).
    std::vector<std::pair<std::uint32_t, TableBytes>> more_tables;
    // Stays with the face while it is idle, so the next lease finds it without asking the memo.
    std::shared_ptr<void> kept_shaping_data;
    ~Impl() {
        // The face goes before the library that made it, because FT_Done_FreeType also destroys
        // the faces still open in it. Either handle may be null when parse_face gave up halfway.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

ParsedFace::ParsedFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ParsedFace::ParsedFace(ParsedFace&&) noexcept = default;
ParsedFace& ParsedFace::operator=(ParsedFace&&) noexcept = default;
ParsedFace::~ParsedFace() = default;

std::uint16_t ParsedFace::glyph_index(std::uint32_t codepoint) const {
    // Every parsed face of a memo reads the same bytes with the same
    // character map, so the answer is the face's, whichever parsed it.
    if (impl_->memo)
        if (const auto known = impl_->memo->known_glyph(codepoint)) return *known;
    const FT_UInt found = FT_Get_Char_Index(impl_->face, codepoint);
    // Glyph ids are 16 bits wide here, so a larger index counts as glyph 0, the missing glyph,
    // rather than being cut down to some other glyph's id.
    const std::uint16_t glyph = found > 0xFFFF ? 0 : static_cast<std::uint16_t>(found);
    // A 0 is kept too, so a code point the face lacks is also answered from the memo next time, as
    // long as its slot has not been taken by another.
    if (impl_->memo) impl_->memo->keep_glyph(codepoint, glyph);
    return glyph;
}

std::uint16_t ParsedFace::variant_glyph_index(std::uint32_t codepoint, std::uint32_t selector) const {
    // Not put in the memo, whose glyph slots are keyed by the code point alone: a variant stored
    // there would be returned for the plain character. The result is 0 when the font has no such
    // variation sequence.
    const FT_UInt glyph = FT_Face_GetCharVariantIndex(impl_->face, codepoint, selector);
    return glyph > 0xFFFF ? 0 : static_cast<std::uint16_t>(glyph);
}

std::uint32_t ParsedFace::glyph_count() const { return static_cast<std::uint32_t>(impl_->face->num_glyphs); }

static FaceMetrics read_metrics(FT_Face face);

FaceMetrics ParsedFace::metrics() const {
    // Filled in through impl_ although the method is const, so const does not make it fit for two
    // threads at once.
    if (!impl_->metrics) impl_->metrics = read_metrics(impl_->face);
    return *impl_->metrics;
}

static FaceMetrics read_metrics(FT_Face face) {
    FaceMetrics m;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (os2 && os2->version == 0xFFFF) os2 = nullptr;
    m.units_per_em = head ? head->Units_Per_EM : static_cast<std::uint16_t>(face->units_per_EM);
    if (os2) {
        m.typo_ascender = os2->sTypoAscender;
        m.typo_descender = os2->sTypoDescender;
        m.typo_line_gap = os2->sTypoLineGap;
    }
    constexpr FT_UShort kUseTypoMetrics = 1u << 7;
    // The font asks for its typographic values through bit 7 of fsSelection, which OS/2 defines
    // from version 4 on. They are then taken as they are, zeros included, with none of the
    // fallbacks below.
    if (os2 && os2->version >= 4 && (os2->fsSelection & kUseTypoMetrics)) {
        m.ascender = os2->sTypoAscender;
        m.descender = os2->sTypoDescender;
        m.line_gap = os2->sTypoLineGap;
        return m;
    }
    // A missing hhea table reads as zeros and so takes the same fallbacks as one filled with
    // zeros. Ascender and descender fall back separately: hhea 800 and 0 with typo 750, -250 and
    // gap 100 gives ascender 800, descender -250 and, by the last rule, line gap 100.
    const std::int16_t hhea_ascender = hhea ? hhea->Ascender : 0;
    const std::int16_t hhea_descender = hhea ? hhea->Descender : 0;
    m.ascender = hhea_ascender;
    if (m.ascender == 0 && os2) m.ascender = os2->sTypoAscender;
    if (m.ascender == 0 && os2) m.ascender = static_cast<std::int16_t>(os2->usWinAscent);
    m.descender = hhea_descender;
    if (m.descender == 0 && os2) m.descender = os2->sTypoDescender;
    // usWinDescent counts downwards as a positive number, while the other descenders are negative
    // below the baseline: 200 becomes -200.
    if (m.descender == 0 && os2) m.descender = static_cast<std::int16_t>(-static_cast<int>(os2->usWinDescent));
    m.line_gap = hhea ? hhea->Line_Gap : 0;
    // Once either hhea value was zero, its line gap is dropped as well. The typo gap replaces it
    // if the typo ascender or descender is set, otherwise the gap is 0.
    if ((hhea_ascender == 0 || hhea_descender == 0) && os2)
        m.line_gap = (os2->sTypoAscender != 0 || os2->sTypoDescender != 0) ? os2->sTypoLineGap : 0;
    return m;
}

namespace {

// The bool in the walk's state says whether a contour is open, so the first move closes nothing
// and each later one closes the contour before it. Returning 0 tells FreeType to go on; another
// value would end the walk as an error.
int walk_move(const FT_Vector* to, void* user) {
    auto* walk = static_cast<std::pair<PathSink*, bool>*>(user);
    if (walk->second) walk->first->close();
    walk->first->move_to(static_cast<float>(to->x), static_cast<float>(to->y));
    walk->second = true;
    return 0;
}
int walk_line(const FT_Vector* to, void* user) {
    static_cast<std::pair<PathSink*, bool>*>(user)->first->line_to(static_cast<float>(to->x),
                                                                   static_cast<float>(to->y));
    return 0;
}
int walk_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<std::pair<PathSink*, bool>*>(user)->first->quad_to(
        static_cast<float>(c->x), static_cast<float>(c->y), static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}
int walk_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<std::pair<PathSink*, bool>*>(user)->first->curve_to(
        static_cast<float>(c1->x), static_cast<float>(c1->y), static_cast<float>(c2->x),
        static_cast<float>(c2->y), static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}

}  // namespace

bool ParsedFace::outline(std::uint16_t glyph, PathSink& sink) const {
    FT_Face face = impl_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    // A glyph without contours, such as a space, also returns false, so false does not by itself
    // mean a damaged font.
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours <= 0) return false;
    // The two zeros are FreeType's shift and delta: points arrive unchanged, in font units because
    // the glyph was loaded unscaled.
    const FT_Outline_Funcs funcs{walk_move, walk_line, walk_conic, walk_cubic, 0, 0};
    // The walk gives no close: each contour ends where the next begins, the
    // last one at the end of the walk.
    std::pair<PathSink*, bool> walk{&sink, false};
    // The builder may already hold commands from earlier glyphs. If it has 40 and the walk fails
    // after adding 5, it is cut back to 40, so the caller never sees half a glyph.
    const std::size_t before = sink.builder->commands.size();
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) {
        sink.builder->commands.resize(before);
        return false;
    }
    if (walk.second) sink.close();
    return true;
}

namespace {

// Loading the glyph, not only reading hmtx: a glyph whose outline does not
// load has no usable advance either.
std::optional<std::int32_t> unscaled_advance(FT_Face face, std::uint16_t glyph) {
    if (glyph >= face->num_glyphs) return std::nullopt;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    // In font units, since FT_LOAD_NO_SCALE leaves the metrics unscaled.
    return static_cast<std::int32_t>(face->glyph->metrics.horiAdvance);
}

}  // namespace

std::optional<std::int32_t> ParsedFace::advance(std::uint16_t glyph) const {
    if (impl_->memo) {
        // The lock-free read comes first, so the reader is only wrapped and passed on for a glyph
        // not read before. A failed read is not remembered and reaches FreeType again on the next
        // call.
        if (const auto known = impl_->memo->known_advance(glyph, glyph_count())) return known;
        return impl_->memo->advance(glyph, glyph_count(), [&] { return unscaled_advance(impl_->face, glyph); });
    }
    return unscaled_advance(impl_->face, glyph);
}

// The result points into the memo's own array and must not be used after the memo is gone. It is
// empty without a memo or before a first advance has been read, so callers need advance() as the
// way out.
KeptAdvances ParsedFace::known_advances() const {
    if (!impl_->memo) return {};
    return impl_->memo->known_advances(glyph_count());
}

std::optional<std::vector<std::uint8_t>> ParsedFace::table(std::uint32_t tag) const {
    FT_ULong length = 0;
    // With no buffer and a length of 0, FreeType only reports the table's size; the second call
    // copies the bytes. A table that is present but empty gives an empty vector, and only a
    // missing or unreadable one gives nullopt.
    if (FT_Load_Sfnt_Table(impl_->face, tag, 0, nullptr, &length) != 0) return std::nullopt;
    // FreeType drops directory entries that run past the file; the check
    // here keeps the allocation bounded by the bytes whatever it does.
    if (length > impl_->face->stream->size) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    if (length && FT_Load_Sfnt_Table(impl_->face, tag, 0, bytes.data(), &length) != 0) return std::nullopt;
    return bytes;
}

TableBytes ParsedFace::shared_table(std::uint32_t tag) const {
    Impl& impl = *impl_;
    for (std::size_t i = 0; i < impl.kept_table_count; ++i)
        if (impl.kept_tables[i].first == tag) return impl.kept_tables[i].second;
    auto read = [&] { return table(tag); };
    // Without a memo nothing is kept here, so each call reads and allocates the table anew.
    if (!impl.memo) {
        auto bytes = read();
        return bytes ? std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)) : nullptr;
    }
    TableBytes bytes = impl.memo->table(tag, read);
    // A null for a table the face lacks is kept like any other answer, so its absence is not
    // looked up again either. When the array is full, a seventh tag goes to the memo at each call.
    if (impl.kept_table_count < Impl::kKeptTables) impl.kept_tables[impl.kept_table_count++] = {tag, bytes};
    return bytes;
}

// Gives a plain pointer that stays good as long as this parsed face, because the entry owning the
// bytes is never removed. Growing more_tables moves the shared pointers, not the vectors they own.
// Null means the face has no such table.
const std::vector<std::uint8_t>* ParsedFace::held_table(std::uint32_t tag) const {
    Impl& impl = *impl_;
    for (std::size_t i = 0; i < impl.kept_table_count; ++i)
        if (impl.kept_tables[i].first == tag) return impl.kept_tables[i].second.get();
    for (const auto& [held, bytes] : impl.more_tables)
        if (held == tag) return bytes.get();
    TableBytes bytes = shared_table(tag);
    const std::vector<std::uint8_t>* held = bytes.get();
    // (shared_table keeps it among the first tables when there is room.)
    const bool kept = std::any_of(impl.kept_tables.begin(), impl.kept_tables.begin() + impl.kept_table_count,
                                  [&](const auto& entry) { return entry.first == tag; });
    // Reached for a seventh tag, or for any tag when there is no memo. Without this entry the
    // bytes could be freed on return and the pointer would dangle.
    if (!kept) impl.more_tables.emplace_back(tag, std::move(bytes));
    return held;
}

FaceMemo* ParsedFace::memo() const { return impl_->memo.get(); }

std::shared_ptr<void> ParsedFace::shaping_data(const std::function<std::shared_ptr<void>()>& make) const {
    // Without a memo, make is not called at all and the caller has to do without shared data.
    if (!impl_->memo) return nullptr;
    if (!impl_->kept_shaping_data) impl_->kept_shaping_data = impl_->memo->shaping_data(make);
    return impl_->kept_shaping_data;
}

// Same data as shaping_data, but borrowed: no reference count is touched, and the pointer holds
// only while this face keeps its copy.
void* ParsedFace::held_shaping_data(const std::function<std::shared_ptr<void>()>& make) const {
    if (!impl_->memo) return nullptr;
    if (!impl_->kept_shaping_data) impl_->kept_shaping_data = impl_->memo->shaping_data(make);
    return impl_->kept_shaping_data.get();
}

Result<ParsedFace, TextError> FontCollection::parse_face(const FontData& font) {
    auto invalid = [&] { return unexpected(TextError::invalid_font(font.name, font.face_index)); };
    // FreeType takes the size and the face index as FT_Long, so values beyond its range are
    // refused before the casts below could change them.
    if (!font.data || font.data->size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()) ||
        font.face_index > static_cast<std::uint32_t>(std::numeric_limits<FT_Long>::max()))
        return invalid();
    auto impl = std::make_unique<ParsedFace::Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        impl->library = nullptr;
        return invalid();
    }
    // FreeType reads the buffer in place and does not copy it, so font.data has to outlive every
    // read through this face.
    if (FT_New_Memory_Face(impl->library, font.data->data(), static_cast<FT_Long>(font.data->size()),
                           static_cast<FT_Long>(font.face_index), &impl->face) != 0) {
        impl->face = nullptr;
        return invalid();
    }
    // OpenType and TrueType only: the other formats FreeType knows have no
    // tables for shaping.
    if (!FT_IS_SFNT(impl->face)) return invalid();
    impl->memo = font.memo;
    return ParsedFace(std::move(impl));
}

FaceLease::FaceLease(std::unique_ptr<ParsedFace> face) : face_(std::move(face)) {}

// An idle face, kept by its memo, must not own the memo back: that cycle
// would keep the face, its FreeType state and the memo alive after the
// last collection sharing them is gone. The lease that takes it again
// gives it the memo back. (A face without a memo is dropped.)
FaceLease::~FaceLease() {
    // A lease that was moved from holds no face and has nothing to give back.
    if (!face_) return;
    // Moved into a local first: this detaches the face and also keeps the memo alive through the
    // call below, even if the face held the last reference to it.
    const std::shared_ptr<FaceMemo> memo = std::move(face_->impl_->memo);
    if (memo) memo->return_idle_face(std::move(face_));
}

Result<FaceLease, TextError> FontCollection::lease_face(const FontData& font) {
    if (font.memo) {
        if (auto idle = font.memo->take_idle_face()) {
            // Without this the face would bypass the memo for glyphs and advances, and the lease's
            // destructor would drop it instead of returning it.
            idle->impl_->memo = font.memo;
            return FaceLease(std::move(idle));
        }
    }
    auto parsed = parse_face(font);
    if (!parsed) return unexpected(std::move(parsed).error());
    return FaceLease(std::make_unique<ParsedFace>(std::move(*parsed)));
}

// All or nothing: the first font that does not parse ends the load with its error, and the fonts
// before it are discarded.
Result<FontCollection, TextError> FontCollection::load(std::vector<FontRequest> requests) {
    FontCollection collection;
    collection.fonts_.reserve(requests.size());
    for (FontRequest& request : requests) {
        FontData font{std::move(request.name), std::move(request.data), request.face_index, {},
                      std::make_shared<FaceMemo>()};
        auto parsed = parse_face(font);
        if (!parsed) return unexpected(std::move(parsed).error());
        // The face parsed to check the font is the first user's: kept idle
        // (without its memo, as every idle face) instead of parsed again.
        auto face = std::make_unique<ParsedFace>(std::move(*parsed));
        face->impl_->memo.reset();
        font.memo->return_idle_face(std::move(face));
        // Comes after the parse, which has already refused null data, so the dereference here is
        // sound.
        font.sha256 = foundation::crypto::sha256(std::span<const std::uint8_t>(font.data->data(), font.data->size()));
        collection.fonts_.push_back(std::move(font));
    }
    return collection;
}

Result<std::pair<std::size_t, std::uint16_t>, TextError> FontCollection::glyph_for(std::uint32_t codepoint) const {
    // The temporary leases what it needs and gives it back when the call ends; the result is a
    // value and points into no face. For many questions in a row, one ChainFaces held by the
    // caller saves the repeated leasing.
    return ChainFaces(*this).glyph_for(codepoint);
}

Result<FaceMetrics, TextError> FontCollection::metrics(std::size_t font_index) const {
    return ChainFaces(*this).metrics(font_index);
}

Result<PathBuilder, TextError> FontCollection::outline(std::size_t font_index, std::uint16_t glyph) const {
    return ChainFaces(*this).outline(font_index, glyph);
}

// Keeps a pointer to the collection, which must therefore outlive this object. No face is leased
// yet. more_ is sized from size_, so size_ has to be declared before it in the class.
ChainFaces::ChainFaces(const FontCollection& collection)
    : collection_(&collection),
      size_(collection.fonts().size()),
      more_(size_ > kInlineFaces ? size_ - kInlineFaces : 0) {}

// Does not check the index; callers must have compared it with size_. A failed lease leaves the
// slot empty, so a later call tries again. The pointer returned stays good while the slot holds
// its lease.
Result<const ParsedFace*, TextError> ChainFaces::face(std::size_t font_index) {
    std::optional<FaceLease>& lease = slot(font_index);
    if (!lease) {
        auto parsed = FontCollection::lease_face(collection_->fonts()[font_index]);
        if (!parsed) return unexpected(std::move(parsed).error());
        lease.emplace(std::move(*parsed));
        // Borrowed from the lease just stored, which owns a reference to the memo.
        if (font_index == 0) first_memo_ = (*lease)->memo();
    }
    return &**lease;
}

Result<const ParsedFace*, TextError> ChainFaces::face_at(std::size_t font_index) {
    if (font_index >= size_) return unexpected(TextError::invalid_font_index(font_index));
    return face(font_index);
}

Result<std::pair<std::size_t, std::uint16_t>, TextError> ChainFaces::glyph_for_in_chain(std::uint32_t codepoint) {
    const auto& fonts = collection_->fonts();
    // The first face with a nonzero glyph wins, and later faces are not even leased: if font 0
    // gives 0 and font 1 gives 37, the answer is {1, 37} and font 2 stays untouched. A face that
    // cannot be parsed ends the search with its error instead of being skipped.
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        auto parsed = face(i);
        if (!parsed) return unexpected(std::move(parsed).error());
        if (const std::uint16_t glyph = (*parsed)->glyph_index(codepoint); glyph != 0)
            return std::pair<std::size_t, std::uint16_t>{i, glyph};
    }
    std::vector<std::string> chain;
    chain.reserve(fonts.size());
    for (const FontData& font : fonts) chain.push_back(font.name);
    return unexpected(TextError::missing_glyph(codepoint, std::move(chain)));
}

Result<FaceMetrics, TextError> ChainFaces::metrics(std::size_t font_index) {
    if (font_index >= size_) return unexpected(TextError::invalid_font_index(font_index));
    auto parsed = face(font_index);
    if (!parsed) return unexpected(std::move(parsed).error());
    return (*parsed)->metrics();
}

Result<PathBuilder, TextError> ChainFaces::outline(std::size_t font_index, std::uint16_t glyph) {
    if (font_index >= size_) return unexpected(TextError::invalid_font_index(font_index));
    auto parsed = face(font_index);
    if (!parsed) return unexpected(std::move(parsed).error());
    PathBuilder path;
    PathSink sink{&path, 0, 0, 1};
    // Glyphs without contours end here too, so a caller drawing text has to expect this error for
    // a space.
    if (!(*parsed)->outline(glyph, sink)) return unexpected(TextError::missing_outline(font_index, glyph));
    return path;
}

Result<std::int32_t, TextError> ChainFaces::advance(std::size_t font_index, std::uint16_t glyph) {
    if (font_index >= size_) return unexpected(TextError::invalid_font_index(font_index));
    auto parsed = face(font_index);
    if (!parsed) return unexpected(std::move(parsed).error());
    const auto units = (*parsed)->advance(glyph);
    if (!units) return unexpected(TextError::missing_advance(font_index, glyph));
    return *units;
}

std::vector<FaceDescriptor> FontCollection::descriptors() const {
    std::vector<FaceDescriptor> out;
    out.reserve(fonts_.size());
    // In the order of fonts_, so a font index also picks its descriptor.
    for (const FontData& font : fonts_) out.push_back({font.sha256});
    return out;
}

}  // namespace qv::text::font
