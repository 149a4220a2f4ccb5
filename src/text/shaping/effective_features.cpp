#include "text/shaping/effective_features.hpp"

#include <algorithm>

#include "text/shaping/byte_reader.hpp"

namespace qv::text::shaping {

namespace {

constexpr Tag kCommon[] = {make_tag("abvm"), make_tag("blwm"), make_tag("calt"), make_tag("ccmp"),
                           make_tag("clig"), make_tag("curs"), make_tag("dist"), make_tag("kern"),
                           make_tag("liga"), make_tag("mark"), make_tag("mkmk"), make_tag("rlig")};
constexpr Tag kDevanagari[] = {make_tag("abvs"), make_tag("akhn"), make_tag("blwf"), make_tag("blws"),
                               make_tag("cjct"), make_tag("half"), make_tag("haln"), make_tag("nukt"),
                               make_tag("pref"), make_tag("pres"), make_tag("pstf"), make_tag("psts"),
                               make_tag("rkrf"), make_tag("rphf"), make_tag("vatu")};
constexpr Tag kArabic[] = {make_tag("fina"), make_tag("init"), make_tag("isol"), make_tag("medi")};

template <std::size_t N>
bool listed(const Tag (&tags)[N], Tag tag) {
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

bool on_by_default(Tag script, Tag tag) {
    if (listed(kCommon, tag)) return true;
    if (script == make_tag("deva") && listed(kDevanagari, tag)) return true;
    if (script == make_tag("arab") && listed(kArabic, tag)) return true;
    return false;
}

}  // namespace

Result<std::vector<FeatureSetting>, TextError> effective_features(std::span<const std::uint8_t> table, Tag script,
                                                                  bool language_given, Tag language,
                                                                  std::span<const FeatureSetting> settings) {
    (void)language;  // the language's own system brings its lookups in
    const ByteReader reader(table);
    if (reader.size() < 8) return unexpected(TextError::out_of_bounds(6, 2));
    const std::size_t feature_list = reader.u16_at(6);
    if (feature_list == 0) return std::vector<FeatureSetting>{};  // no FeatureList: no features
    auto count = reader.u16(feature_list);
    if (!count) return unexpected(std::move(count).error());
    std::vector<FeatureSetting> out;
    out.reserve(*count);
    const Tag locl = make_tag("locl");
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t record = feature_list + 2 + 6 * i;
        auto tag = reader.u32(record);
        if (!tag) return unexpected(std::move(tag).error());
        const auto setting = std::find_if(settings.begin(), settings.end(),
                                          [&](const FeatureSetting& s) { return s.tag == *tag; });
        bool enabled;
        if (setting != settings.end())
            enabled = setting->enabled;
        else if (*tag == locl && language_given)
            enabled = true;
        else
            enabled = on_by_default(script, *tag);
        if (*tag == locl && enabled && language_given) continue;
        out.push_back({*tag, enabled});
    }
    return out;
}

}  // namespace qv::text::shaping
