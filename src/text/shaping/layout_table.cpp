#include "text/shaping/layout_table.hpp"

#include <algorithm>
#include <cstdint>

namespace qv::text::shaping {

#define QV_READ(name, expr)                                   \
    auto name##_read = (expr);                                \
    if (!name##_read) return unexpected(std::move(name##_read).error()); \
    const auto name = *name##_read

Result<LayoutTable, TextError> LayoutTable::parse(std::span<const std::uint8_t> table) {
    // Every span's positioning reads the header again. A well-formed one
    // (all but hostile fonts) is read here with plain tests, each the
    // same as one of the checked reads; any other goes the checked way,
    // which finds the first fault and reports it.
    LayoutTable t(table);
    const ByteReader& r = t.reader_;
    if (r.size() < 10) return parse_checked(table);
    const std::uint16_t major = r.u16_at(0);
    const std::uint16_t minor = r.u16_at(2);
    if (major != 1 || minor > 1 || (minor == 1 && r.size() < 14)) return parse_checked(table);
    const std::size_t header = minor == 0 ? 10 : 14;
    const std::size_t script_list = r.u16_at(4), feature_list = r.u16_at(6), lookup_list = r.u16_at(8);
    const auto inside_header = [&](std::size_t offset) { return offset != 0 && offset < header; };
    if (inside_header(script_list) || inside_header(feature_list) || inside_header(lookup_list))
        return parse_checked(table);
    const auto readable = [&](std::size_t offset) { return offset == 0 || r.fits(offset, 2); };
    if (!readable(feature_list) || !readable(lookup_list) || !readable(script_list)) return parse_checked(table);
    const auto count_at = [&](std::size_t offset) -> std::size_t { return offset == 0 ? 0 : r.u16_at(offset); };
    const std::size_t feature_count = count_at(feature_list), lookup_count = count_at(lookup_list),
                      script_count = count_at(script_list);
    if (!r.fits(script_list + 2, 6 * script_count) || !r.fits(feature_list + 2, 6 * feature_count) ||
        !r.fits(lookup_list + 2, 2 * lookup_count))
        return parse_checked(table);
    t.script_list_ = script_list;
    t.feature_list_ = feature_list;
    t.lookup_list_ = lookup_list;
    t.absent_list_ = script_list == 0 || feature_list == 0 || lookup_list == 0;
    t.feature_count_ = feature_count;
    t.lookup_count_ = lookup_count;
    t.script_count_ = script_count;
    return t;
}

Result<LayoutTable, TextError> LayoutTable::parse_checked(std::span<const std::uint8_t> table) {
    LayoutTable t(table);
    const ByteReader& r = t.reader_;
    if (r.size() < 4) return unexpected(TextError::out_of_bounds(0, 4));
    const std::uint16_t major = r.u16_at(0);
    const std::uint16_t minor = r.u16_at(2);
    if (major != 1 || minor > 1) return unexpected(TextError::malformed("layout header"));
    const std::size_t header = minor == 0 ? 10 : 14;
    if (minor == 1 && r.size() < 14) return unexpected(TextError::out_of_bounds(10, 4));
    QV_READ(script_list, r.u16(4));
    QV_READ(feature_list, r.u16(6));
    QV_READ(lookup_list, r.u16(8));
    // An offset of 0 is an absent list, which a table may have: it holds
    // nothing to apply. Any other offset must point past the header.
    const auto inside_header = [&](std::size_t offset) { return offset != 0 && offset < header; };
    if (inside_header(script_list) || inside_header(feature_list) || inside_header(lookup_list))
        return unexpected(TextError::malformed("layout header"));
    t.script_list_ = script_list;
    t.feature_list_ = feature_list;
    t.lookup_list_ = lookup_list;
    t.absent_list_ = script_list == 0 || feature_list == 0 || lookup_list == 0;
    const auto count_at = [&](std::size_t offset) -> Result<std::uint16_t, TextError> {
        if (offset == 0) return std::uint16_t{0};
        return r.u16(offset);
    };
    QV_READ(feature_count, count_at(feature_list));
    QV_READ(lookup_count, count_at(lookup_list));
    QV_READ(script_count, count_at(script_list));
    QV_TRY(r.need(script_list + 2, 6 * std::size_t{script_count}));
    QV_TRY(r.need(feature_list + 2, 6 * std::size_t{feature_count}));
    QV_TRY(r.need(lookup_list + 2, 2 * std::size_t{lookup_count}));
    t.feature_count_ = feature_count;
    t.lookup_count_ = lookup_count;
    t.script_count_ = script_count;
    return t;
}

std::optional<std::size_t> LayoutTable::feature_index(Tag tag) const {
    for (std::size_t i = 0; i < feature_count_; ++i)
        if (reader_.u32_at(feature_list_ + 2 + 6 * i) == tag) return i;
    return std::nullopt;
}

Result<std::vector<std::uint16_t>, TextError> LayoutTable::feature_lookups(std::size_t index) const {
    if (index >= feature_count_) return unexpected(TextError::malformed("FeatureList"));
    const std::size_t feature = feature_list_ + reader_.u16_at(feature_list_ + 2 + 6 * index + 4);
    QV_READ(count, reader_.u16(feature + 2));
    QV_TRY(reader_.need(feature + 4, 2 * std::size_t{count}));
    std::vector<std::uint16_t> lookups;
    lookups.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t lookup = reader_.u16_at(feature + 4 + 2 * i);
        if (lookup >= lookup_count_) return unexpected(TextError::malformed("LookupList"));
        lookups.push_back(lookup);
    }
    return lookups;
}

bool LayoutTable::lists_script(Tag script) const {
    if (absent_list_) return false;
    for (std::size_t i = 0; i < script_count_; ++i)
        if (reader_.u32_at(script_list_ + 2 + 6 * i) == script) return true;
    return false;
}

Result<std::vector<std::size_t>, TextError> LayoutTable::selected_features(
    Tag script, std::optional<Tag> language, std::span<const FeatureSetting> features) const {
    const ByteReader& r = reader_;
    if (absent_list_) return std::vector<std::size_t>{};
    // The text's script, else the default script (older fonts spell it in
    // lower case), else 'latn', where some fonts keep what they mean for any
    // script. A font that lists none of them (a Devanagari font asked for
    // Latin, or an empty list) has nothing to apply to the text: it is still
    // drawn with its plain glyphs, as OpenType shapers do.
    std::optional<std::size_t> chosen;
    for (Tag wanted : {script, make_tag("DFLT"), make_tag("dflt"), make_tag("latn")}) {
        for (std::size_t i = 0; i < script_count_ && !chosen; ++i)
            if (r.u32_at(script_list_ + 2 + 6 * i) == wanted) chosen = i;
        if (chosen) break;
    }
    if (!chosen) return std::vector<std::size_t>{};
    const std::size_t script_table = script_list_ + r.u16_at(script_list_ + 2 + 6 * *chosen + 4);

    QV_READ(default_lang_sys, r.u16(script_table));
    QV_READ(lang_sys_count, r.u16(script_table + 2));
    std::size_t lang_sys = 0;
    if (language) {
        QV_TRY(r.need(script_table + 4, 6 * std::size_t{lang_sys_count}));
        for (std::size_t i = 0; i < lang_sys_count; ++i) {
            const std::size_t record = script_table + 4 + 6 * i;
            if (r.u32_at(record) == *language) {
                lang_sys = script_table + r.u16_at(record + 4);
                break;
            }
        }
    }
    if (lang_sys == 0) {
        // A script may have language systems only: for other languages it
        // brings no features.
        if (default_lang_sys == 0) return std::vector<std::size_t>{};
        lang_sys = script_table + default_lang_sys;
    }

    // A flag per feature keeps hostile lists of repeated indices linear.
    std::vector<std::size_t> selected;
    std::vector<bool> taken(feature_count_, false);
    auto add = [&](std::size_t index) {
        if (!taken[index]) {
            taken[index] = true;
            selected.push_back(index);
        }
    };
    auto disabled = [&](Tag tag) {
        return std::any_of(features.begin(), features.end(),
                           [&](const FeatureSetting& f) { return f.tag == tag && !f.enabled; });
    };
    QV_READ(required, r.u16(lang_sys + 2));
    QV_READ(index_count, r.u16(lang_sys + 4));
    QV_TRY(r.need(lang_sys + 6, 2 * std::size_t{index_count}));
    if (required != 0xFFFF) {
        if (required >= feature_count_) return unexpected(TextError::malformed("FeatureList"));
        add(required);
    }
    for (std::size_t i = 0; i < index_count; ++i) {
        const std::uint16_t index = r.u16_at(lang_sys + 6 + 2 * i);
        if (index >= feature_count_) return unexpected(TextError::malformed("FeatureList"));
        if (disabled(r.u32_at(feature_list_ + 2 + 6 * index))) continue;
        add(index);
    }
    for (const FeatureSetting& feature : features)
        if (feature.enabled)
            if (auto index = feature_index(feature.tag)) add(*index);
    return selected;
}

Result<std::vector<SelectedLookup>, TextError> LayoutTable::selected_feature_lookups(
    Tag script, std::optional<Tag> language, std::span<const FeatureSetting> features) const {
    QV_READ(selected, selected_features(script, language, features));
    std::vector<SelectedLookup> entries;
    std::vector<std::size_t> entry_of(lookup_count_, SIZE_MAX);  // lookup index -> entry
    for (const std::size_t index : selected) {
        if (index >= feature_count_) return unexpected(TextError::malformed("FeatureList"));
        const Tag tag = reader_.u32_at(feature_list_ + 2 + 6 * index);
        QV_READ(lookups, feature_lookups(index));
        for (const std::uint16_t lookup : lookups) {
            if (entry_of[lookup] == SIZE_MAX) {
                entry_of[lookup] = entries.size();
                entries.push_back({lookup, {tag}});
                continue;
            }
            std::vector<Tag>& tags = entries[entry_of[lookup]].tags;
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
        }
    }
    // OpenType runs lookups in LookupList order, not in the order features
    // name them: fonts rely on it (a reph ligature listed before a below-base
    // one that would otherwise take the same two glyphs).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SelectedLookup& a, const SelectedLookup& b) { return a.lookup_index < b.lookup_index; });
    return entries;
}

Result<std::vector<std::uint16_t>, TextError> LayoutTable::selected_lookup_indices(
    Tag script, std::optional<Tag> language, std::span<const FeatureSetting> features) const {
    QV_READ(entries, selected_feature_lookups(script, language, features));
    std::vector<std::uint16_t> indices;
    indices.reserve(entries.size());
    for (const SelectedLookup& entry : entries) indices.push_back(entry.lookup_index);
    return indices;
}

#undef QV_READ

}  // namespace qv::text::shaping
