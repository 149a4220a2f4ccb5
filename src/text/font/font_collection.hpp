// A font chain: faces taken from shared font-file bytes, tried in order for
// every code point the earlier faces do not map. Immutable once loaded, so
// any number of threads may read one collection; every operation opens its
// own parsed face from the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/face_memo.hpp"
#include "text/font/font_error.hpp"
#include "text/font/path_sink.hpp"

namespace qv::text::font {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct FontRequest {
    std::string name;  // the file as given or found, for messages
    FontBytes data;
    std::uint32_t face_index = 0;
};

struct FontData {
    std::string name;
    FontBytes data;
    std::uint32_t face_index = 0;
    std::array<std::uint8_t, 32> sha256{};  // of the whole file
    std::shared_ptr<FaceMemo> memo;         // set by the collection's load
};

struct FaceDescriptor {
    std::array<std::uint8_t, 32> sha256{};
    bool operator==(const FaceDescriptor&) const = default;
};

// Unscaled, in the face's font units.
struct FaceMetrics {
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;
    std::optional<std::int16_t> typo_ascender;
    std::optional<std::int16_t> typo_descender;
    std::optional<std::int16_t> typo_line_gap;
    bool operator==(const FaceMetrics&) const = default;
};

// One face opened from its bytes (which must outlive it).
class ParsedFace {
public:
    ParsedFace(ParsedFace&&) noexcept;
    ParsedFace& operator=(ParsedFace&&) noexcept;
    ~ParsedFace();

    // 0 when the character map has no glyph for the code point.
    std::uint16_t glyph_index(std::uint32_t codepoint) const;
    // The glyph of a variation sequence (the code point and a variation
    // selector) from the character map's sequences; 0 when it lists none.
    std::uint16_t variant_glyph_index(std::uint32_t codepoint, std::uint32_t selector) const;
    FaceMetrics metrics() const;
    // False when the glyph has no outline (empty, or no glyph data).
    bool outline(std::uint16_t glyph, PathSink& sink) const;
    // The unscaled horizontal advance, none when the face has none.
    std::optional<std::int32_t> advance(std::uint16_t glyph) const;
    // The advances the face's memo has read already (empty without a
    // memo): where they hold none, advance() reads it.
    KeptAdvances known_advances() const;
    // A table's raw bytes by tag (first character most significant); none
    // when the face lacks it.
    std::optional<std::vector<std::uint8_t>> table(std::uint32_t tag) const;
    // The same, shared: read once per face when the face has a memo.
    TableBytes shared_table(std::uint32_t tag) const;
    // shared_table's bytes, held by this parsed face for as long as it
    // lives (a lease's user reads them with no count to keep); none when
    // the face lacks the table.
    const std::vector<std::uint8_t>* held_table(std::uint32_t tag) const;
    // The face's memo, none for a face parsed without one.
    FaceMemo* memo() const;
    // The memo's shaping data (FaceMemo::shaping_data), kept by the face as
    // well so that asking again takes no lock; none without a memo.
    std::shared_ptr<void> shaping_data(const std::function<std::shared_ptr<void>()>& make) const;
    // The same, held by this parsed face for as long as it lives.
    void* held_shaping_data(const std::function<std::shared_ptr<void>()>& make) const;
    std::uint32_t glyph_count() const;

private:
    friend class FontCollection;
    friend class FaceLease;
    struct Impl;
    explicit ParsedFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A parsed face for one user: borrowed from its face's memo and returned
// there when dropped, so that a face is parsed once for many calls. The
// face holds its memo while leased, and the lease takes it back from the
// face when it returns it: no second count of the memo to keep.
class FaceLease {
public:
    explicit FaceLease(std::unique_ptr<ParsedFace> face);
    FaceLease(FaceLease&&) noexcept = default;
    FaceLease& operator=(FaceLease&&) noexcept = default;
    ~FaceLease();

    const ParsedFace& operator*() const { return *face_; }
    const ParsedFace* operator->() const { return face_.get(); }

private:
    std::unique_ptr<ParsedFace> face_;
};

class FontCollection {
public:
    // Every request parsed in order; the first that does not parse ends the
    // load with InvalidFont. An empty list gives an empty chain.
    static Result<FontCollection, TextError> load(std::vector<FontRequest> requests);
    static Result<ParsedFace, TextError> parse_face(const FontData& font);
    // parse_face's face, taken from the face's idle ones when there is one.
    static Result<FaceLease, TextError> lease_face(const FontData& font);

    const std::vector<FontData>& fonts() const noexcept { return fonts_; }

    // The first face, in chain order, that maps the code point to a glyph
    // other than 0: (font index, glyph id).
    Result<std::pair<std::size_t, std::uint16_t>, TextError> glyph_for(std::uint32_t codepoint) const;
    Result<FaceMetrics, TextError> metrics(std::size_t font_index) const;
    // In font units, y down.
    Result<PathBuilder, TextError> outline(std::size_t font_index, std::uint16_t glyph) const;
    std::vector<FaceDescriptor> descriptors() const;

private:
    std::vector<FontData> fonts_;
};

// The collection's glyph, metrics and outline operations for many calls in
// a row: each face is parsed once, when first needed, instead of once per
// call. Same results and errors. For one thread; the collection must
// outlive it.
class ChainFaces {
public:
    explicit ChainFaces(const FontCollection& collection);

    Result<std::pair<std::size_t, std::uint16_t>, TextError> glyph_for(std::uint32_t codepoint) {
        // Asked for every character of every call, and most are the first
        // face's: its memo's kept glyph answers without a call (the face's
        // glyph_index would give the same answer from the same memo).
        if (first_memo_)
            if (const auto known = first_memo_->known_glyph(codepoint); known && *known != 0)
                return std::pair<std::size_t, std::uint16_t>{0, *known};
        return glyph_for_in_chain(codepoint);
    }
    // The first face's glyph for the code point when its memo holds one
    // other than 0 (what glyph_for then answers, at chain index 0); else 0.
    std::uint16_t known_first_glyph(std::uint32_t codepoint) const {
        return first_memo_ ? first_memo_->known_glyph_or_0(codepoint) : 0;
    }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // The face at a chain index, read on first use.
    Result<const ParsedFace*, TextError> face_at(std::size_t font_index);
    Result<FaceMetrics, TextError> metrics(std::size_t font_index);
    Result<PathBuilder, TextError> outline(std::size_t font_index, std::uint16_t glyph);
    // The unscaled horizontal advance; MissingAdvance when the face has none.
    Result<std::int32_t, TextError> advance(std::size_t font_index, std::uint16_t glyph);

private:
    Result<std::pair<std::size_t, std::uint16_t>, TextError> glyph_for_in_chain(std::uint32_t codepoint);
    Result<const ParsedFace*, TextError> face(std::size_t font_index);
    std::optional<FaceLease>& slot(std::size_t font_index) {
        return font_index < kInlineFaces ? first_[font_index] : more_[font_index - kInlineFaces];
    }

    // Most chains are a face or two: their leases live here, so that a
    // short call allocates nothing to hold them.
    static constexpr std::size_t kInlineFaces = 4;
    const FontCollection* collection_;
    std::size_t size_;
    std::array<std::optional<FaceLease>, kInlineFaces> first_;
    std::vector<std::optional<FaceLease>> more_;
    // The first face's memo once that face is leased; none before, or for
    // a face parsed without one.
    FaceMemo* first_memo_ = nullptr;
};

}  // namespace qv::text::font
