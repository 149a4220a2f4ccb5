/*
 * Decodes the JSON metrics of a glyph atlas in two steps: the text is streamed into a private
 * record, whose fields are then handed over to the public result. Member tables drive the reading,
 * pairing each JSON name with the field it fills. The three maps bring their own read function,
 * because their keys are data and not names known beforehand. A failed read gives an error text
 * and no result.
 */
#include "viewer/labels/atlas_metrics.hpp"

#include <array>

#include "foundation/json/record_stream.hpp"

namespace qv::viewer::label_atlas {

namespace {

using ipc::MemberDecl;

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
bool read_map(json::RecordStream& stream, MetricsRecord& record) {
    auto& entries = record.*Ptr;
    // Clearing comes before the null test, so a null leaves the list empty whatever it held.
    entries.clear();
    bool is_null = false;
    if (!stream.next_is_null(is_null)) return false;
    if (is_null) return true;
    return stream.read_map("a map", [&](const std::string& key) {
        // Appends without looking for an earlier entry of the same key, in the order the keys are
        // delivered. The reference holds until the next emplace_back, and the value is read before
        // that.
        auto& entry = entries.emplace_back(key, T{});
        return ipc::StreamDecoder<T>::read(stream, entry.second);
    });
}

template <class T, std::vector<std::pair<std::string, T>> MetricsRecord::*Ptr>
void show_map(std::string& out, const MetricsRecord& record) {
    // Shows the size alone, "{3 entries}" for three, and none of the contents.
    out += "{";
    out += std::to_string((record.*Ptr).size());
    out += " entries}";
}

template <class T, std::vector<std::pair<std::string, T>> MetricsRecord::*Ptr>
constexpr MemberDecl<MetricsRecord> map_member(std::string_view name) {
    // The field is a template argument, so each map gets plain functions of its own, whose
    // addresses fit in the table without captured state.
    return {name, ipc::Presence::Defaulted, nullptr, &show_map<T, Ptr>, {}, &read_map<T, Ptr>};
}

std::span<const MemberDecl<MetricsRecord>> MetricsRecord::members() {
    // Static, because the returned span only points at the table and would dangle if it were an
    // ordinary local. The length is fixed, so an eighth member needs it raised.
    static const std::array<MemberDecl<MetricsRecord>, 7> table{
        ipc::position_required_member<&MetricsRecord::font_size>("font_size"),
        ipc::position_required_member<&MetricsRecord::line_height>("line_height"),
        ipc::position_required_member<&MetricsRecord::baseline>("baseline"),
        ipc::position_required_member<&MetricsRecord::channels>("channels"),
        map_member<GlyphMetricsJson, &MetricsRecord::glyphs>("glyphs"),
        map_member<GlyphMetricsJson, &MetricsRecord::glyphs_by_id>("glyphs_by_id"),
        map_member<std::string, &MetricsRecord::unicode_map>("unicode_map"),
    };
    return table;
}

}  // namespace

// Describes one glyph, the value type of both glyphs and glyphs_by_id.
std::span<const MemberDecl<GlyphMetricsJson>> GlyphMetricsJson::members() {
    static const std::array<MemberDecl<GlyphMetricsJson>, 9> table{
        ipc::required_member<&GlyphMetricsJson::x>("x"),
        ipc::required_member<&GlyphMetricsJson::y>("y"),
        ipc::required_member<&GlyphMetricsJson::w>("w"),
        ipc::required_member<&GlyphMetricsJson::h>("h"),
        ipc::position_required_member<&GlyphMetricsJson::ox>("ox"),
        ipc::position_required_member<&GlyphMetricsJson::oy>("oy"),
        ipc::position_required_member<&GlyphMetricsJson::adv>("adv"),
        ipc::position_required_member<&GlyphMetricsJson::font_index>("font_index"),
        ipc::position_required_member<&GlyphMetricsJson::glyph_id>("glyph_id"),
    };
    return table;
}

Result<AtlasMetricsJson, std::string> decode_atlas_metrics(std::string_view text) {
    auto record = ipc::decode_record_stream<MetricsRecord>(text);
    if (!record) return unexpected(std::move(record).error());
    AtlasMetricsJson out;
    // An optional that was not given stays empty; no default is filled in here.
    out.font_size = record->font_size;
    out.line_height = record->line_height;
    out.baseline = record->baseline;
    out.channels = record->channels;
    // The record is not used again, so its maps are moved rather than copied.
    out.glyphs = std::move(record->glyphs);
    out.glyphs_by_id = std::move(record->glyphs_by_id);
    out.unicode_map = std::move(record->unicode_map);
    return out;
}

}  // namespace qv::viewer::label_atlas
