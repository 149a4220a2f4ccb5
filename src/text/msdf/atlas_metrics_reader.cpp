#include "text/msdf/atlas_metrics_reader.hpp"

#include <array>

#include "foundation/json/record_stream.hpp"

namespace qv::text::msdf {

namespace {

using foundation::json::declared::Decoder;
using foundation::json::declared::MemberDecl;
using foundation::json::declared::Presence;
using foundation::json::declared::StreamDecoder;

template <class P>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
    using record = R;
    using type = T;
};
template <auto Ptr>
using RecordOf = typename MemberPointer<decltype(Ptr)>::record;
template <auto Ptr>
using FieldOf = typename MemberPointer<decltype(Ptr)>::type;

// A value written whenever the record decodes.
template <auto Ptr>
std::optional<std::string> decode_plain(const foundation::json::Value& value, RecordOf<Ptr>& record) {
    auto decoded = Decoder<FieldOf<Ptr>>::decode(value);
    if (!decoded) return std::move(decoded).error();
    record.*Ptr = std::move(decoded).value();
    return std::nullopt;
}
template <auto Ptr>
bool read_plain(foundation::json::RecordStream& stream, RecordOf<Ptr>& record) {
    return StreamDecoder<FieldOf<Ptr>>::read(stream, record.*Ptr);
}

// A std::optional field: null is not given.
template <auto Ptr>
std::optional<std::string> decode_optional(const foundation::json::Value& value, RecordOf<Ptr>& record) {
    if (value.is_null()) {
        (record.*Ptr).reset();
        return std::nullopt;
    }
    auto decoded = Decoder<typename FieldOf<Ptr>::value_type>::decode(value);
    if (!decoded) return std::move(decoded).error();
    record.*Ptr = std::move(decoded).value();
    return std::nullopt;
}
template <auto Ptr>
bool read_optional(foundation::json::RecordStream& stream, RecordOf<Ptr>& record) {
    bool is_null = false;
    if (!stream.next_is_null(is_null)) return false;
    if (is_null) {
        (record.*Ptr).reset();
        return true;
    }
    typename FieldOf<Ptr>::value_type value{};
    if (!StreamDecoder<typename FieldOf<Ptr>::value_type>::read(stream, value)) return false;
    record.*Ptr = std::move(value);
    return true;
}

// The metrics records are never shown in a diagnostic; a member's form is
// its kind only.
template <auto Ptr>
void show_given(std::string& out, const RecordOf<Ptr>&) {
    out += "..";
}

template <auto Ptr>
constexpr MemberDecl<RecordOf<Ptr>> required_member(std::string_view name) {
    return {name, Presence::Required, &decode_plain<Ptr>, &show_given<Ptr>, {}, &read_plain<Ptr>};
}
template <auto Ptr>
constexpr MemberDecl<RecordOf<Ptr>> position_required_member(std::string_view name) {
    return {name, Presence::PositionRequired, &decode_optional<Ptr>, &show_given<Ptr>, {}, &read_optional<Ptr>};
}

// The document read straight into its decoded form: its three maps are read
// entry by entry where they stand in the text.
struct MetricsRecord {
    std::optional<float> font_size;
    std::optional<float> line_height;
    std::optional<float> baseline;
    std::optional<std::uint64_t> channels;
    std::vector<std::pair<std::string, GlyphMetricsJson>> glyphs;
    std::vector<std::pair<std::string, GlyphMetricsJson>> glyphs_by_id;
    std::vector<std::pair<std::string, std::string>> unicode_map;

    static constexpr std::string_view kName = "AtlasMetricsJson";
    static std::span<const MemberDecl<MetricsRecord>> members();
};

// A map of any keys, each value decoded as T; null is not given.
template <class T, std::vector<std::pair<std::string, T>> MetricsRecord::*Ptr>
bool read_map(foundation::json::RecordStream& stream, MetricsRecord& record) {
    auto& entries = record.*Ptr;
    entries.clear();
    bool is_null = false;
    if (!stream.next_is_null(is_null)) return false;
    if (is_null) return true;
    return stream.read_map("a map", [&](const std::string& key) {
        auto& entry = entries.emplace_back(key, T{});
        return StreamDecoder<T>::read(stream, entry.second);
    });
}

template <class T, std::vector<std::pair<std::string, T>> MetricsRecord::*Ptr>
void show_map(std::string& out, const MetricsRecord& record) {
    out += "{";
    out += std::to_string((record.*Ptr).size());
    out += " entries}";
}

template <class T, std::vector<std::pair<std::string, T>> MetricsRecord::*Ptr>
constexpr MemberDecl<MetricsRecord> map_member(std::string_view name) {
    return {name, Presence::Defaulted, nullptr, &show_map<T, Ptr>, {}, &read_map<T, Ptr>};
}

std::span<const MemberDecl<MetricsRecord>> MetricsRecord::members() {
    static const std::array<MemberDecl<MetricsRecord>, 7> table{
        position_required_member<&MetricsRecord::font_size>("font_size"),
        position_required_member<&MetricsRecord::line_height>("line_height"),
        position_required_member<&MetricsRecord::baseline>("baseline"),
        position_required_member<&MetricsRecord::channels>("channels"),
        map_member<GlyphMetricsJson, &MetricsRecord::glyphs>("glyphs"),
        map_member<GlyphMetricsJson, &MetricsRecord::glyphs_by_id>("glyphs_by_id"),
        map_member<std::string, &MetricsRecord::unicode_map>("unicode_map"),
    };
    return table;
}

}  // namespace

std::span<const MemberDecl<GlyphMetricsJson>> GlyphMetricsJson::members() {
    static const std::array<MemberDecl<GlyphMetricsJson>, 9> table{
        required_member<&GlyphMetricsJson::x>("x"),
        required_member<&GlyphMetricsJson::y>("y"),
        required_member<&GlyphMetricsJson::w>("w"),
        required_member<&GlyphMetricsJson::h>("h"),
        position_required_member<&GlyphMetricsJson::ox>("ox"),
        position_required_member<&GlyphMetricsJson::oy>("oy"),
        position_required_member<&GlyphMetricsJson::adv>("adv"),
        position_required_member<&GlyphMetricsJson::font_index>("font_index"),
        position_required_member<&GlyphMetricsJson::glyph_id>("glyph_id"),
    };
    return table;
}

Result<AtlasMetricsJson, std::string> decode_atlas_metrics(std::string_view text) {
    auto record = foundation::json::declared::decode_record_stream<MetricsRecord>(text);
    if (!record) return unexpected(std::move(record).error());
    AtlasMetricsJson out;
    out.font_size = record->font_size;
    out.line_height = record->line_height;
    out.baseline = record->baseline;
    out.channels = record->channels;
    out.glyphs = std::move(record->glyphs);
    out.glyphs_by_id = std::move(record->glyphs_by_id);
    out.unicode_map = std::move(record->unicode_map);
    return out;
}

}  // namespace qv::text::msdf
