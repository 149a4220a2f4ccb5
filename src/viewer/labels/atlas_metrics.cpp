#include "viewer/labels/atlas_metrics.hpp"

#include <array>

#include "foundation/json/json_reader.hpp"

namespace qv::viewer::label_atlas {

namespace {

using ipc::MemberDecl;

std::string placed(std::string message, const json::Value& where) {
    return message + " at line " + std::to_string(where.line) + " column " + std::to_string(where.column);
}

// The document's own members, with its three maps kept as parsed values so
// that a fault inside a glyph record can name that record's place.
struct MetricsRecord {
    std::optional<float> font_size;
    std::optional<float> line_height;
    std::optional<float> baseline;
    std::optional<std::uint64_t> channels;
    JsonMap glyphs;
    JsonMap glyphs_by_id;
    JsonMap unicode_map;

    static constexpr std::string_view kName = "AtlasMetricsJson";
    static std::span<const MemberDecl<MetricsRecord>> members();
};

template <JsonMap MetricsRecord::*Ptr>
std::optional<std::string> decode_map(const json::Value& value, MetricsRecord& record) {
    if (value.is_null()) return std::nullopt;
    if (value.kind != json::Kind::Object) return ipc::invalid_type(value, "a map");
    JsonMap& map = record.*Ptr;
    map.entries.clear();
    map.entries.reserve(value.elements.size());
    for (std::size_t i = 0; i < value.elements.size(); ++i) map.entries.emplace_back(value.names[i], value.elements[i]);
    return std::nullopt;
}

template <JsonMap MetricsRecord::*Ptr>
std::optional<std::string> decode_map_text(const json::CheckedText& text, std::size_t at, std::size_t depth,
                                           std::size_t, MetricsRecord& record) {
    return decode_map<Ptr>(text.value(at, depth), record);
}

template <JsonMap MetricsRecord::*Ptr>
void show_map(std::string& out, const MetricsRecord& record) {
    out += "{";
    out += std::to_string((record.*Ptr).entries.size());
    out += " entries}";
}

template <JsonMap MetricsRecord::*Ptr>
constexpr MemberDecl<MetricsRecord> map_member(std::string_view name) {
    return {name, ipc::Presence::Defaulted, &decode_map<Ptr>, &show_map<Ptr>, &decode_map_text<Ptr>};
}

std::span<const MemberDecl<MetricsRecord>> MetricsRecord::members() {
    static const std::array<MemberDecl<MetricsRecord>, 7> table{
        ipc::position_required_member<&MetricsRecord::font_size>("font_size"),
        ipc::position_required_member<&MetricsRecord::line_height>("line_height"),
        ipc::position_required_member<&MetricsRecord::baseline>("baseline"),
        ipc::position_required_member<&MetricsRecord::channels>("channels"),
        map_member<&MetricsRecord::glyphs>("glyphs"),
        map_member<&MetricsRecord::glyphs_by_id>("glyphs_by_id"),
        map_member<&MetricsRecord::unicode_map>("unicode_map"),
    };
    return table;
}

Result<std::vector<std::pair<std::string, GlyphMetricsJson>>, std::string> decode_glyphs(const JsonMap& map) {
    std::vector<std::pair<std::string, GlyphMetricsJson>> out;
    out.reserve(map.entries.size());
    for (const auto& [key, value] : map.entries) {
        auto glyph = ipc::decode_record<GlyphMetricsJson>(value);
        if (!glyph) return unexpected(placed(std::move(glyph).error(), value));
        out.emplace_back(key, std::move(glyph).value());
    }
    return out;
}

}  // namespace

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
    auto parsed = json::parse(text);
    if (!parsed) return unexpected(parsed.error().text());
    const json::Value& document = *parsed;
    auto record = ipc::decode_record<MetricsRecord>(document);
    if (!record) return unexpected(placed(std::move(record).error(), document));

    AtlasMetricsJson out;
    out.font_size = record->font_size;
    out.line_height = record->line_height;
    out.baseline = record->baseline;
    out.channels = record->channels;
    auto glyphs = decode_glyphs(record->glyphs);
    if (!glyphs) return unexpected(std::move(glyphs).error());
    out.glyphs = std::move(glyphs).value();
    auto by_id = decode_glyphs(record->glyphs_by_id);
    if (!by_id) return unexpected(std::move(by_id).error());
    out.glyphs_by_id = std::move(by_id).value();
    for (const auto& [key, value] : record->unicode_map.entries) {
        auto identity = ipc::decode_string(value);
        if (!identity) return unexpected(placed(std::move(identity).error(), value));
        out.unicode_map.emplace_back(key, std::move(identity).value());
    }
    return out;
}

}  // namespace qv::viewer::label_atlas
