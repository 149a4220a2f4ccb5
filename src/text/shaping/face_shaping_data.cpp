#include "text/shaping/face_shaping_data.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

namespace qv::text::shaping {

namespace {

// Choices kept per table and face; past this, settings are chosen afresh.
constexpr std::size_t kMaxKeptChoices = 64;

LookupGlyphSets sets_of(const text::font::ParsedFace& face, Tag tag, LookupGlyphSets::Table kind) {
    const auto bytes = face.shared_table(tag);
    return bytes ? LookupGlyphSets::of(*bytes, kind) : LookupGlyphSets{};
}

template <class Value>
Result<std::shared_ptr<const Value>, TextError> kept_choice(
    std::mutex& mutex, std::map<LookupChoiceKey, std::shared_ptr<const Value>>& kept, const LookupChoiceKey& key,
    const std::function<Result<Value, TextError>()>& choose) {
    {
        const std::lock_guard lock(mutex);
        if (const auto found = kept.find(key); found != kept.end()) return found->second;
    }
    auto chosen = choose();
    if (!chosen) return unexpected(std::move(chosen).error());
    auto shared = std::make_shared<const Value>(std::move(*chosen));
    const std::lock_guard lock(mutex);
    if (kept.size() < kMaxKeptChoices) kept.try_emplace(key, shared);
    return std::shared_ptr<const Value>(std::move(shared));
}

}  // namespace

bool LookupChoiceKey::operator<(const LookupChoiceKey& other) const {
    if (std::tie(script, language) != std::tie(other.script, other.language))
        return std::tie(script, language) < std::tie(other.script, other.language);
    // Compared in place: every shaping call looks its key up, and copies of
    // the settings would allocate at each step of the search.
    return std::lexicographical_compare(features.begin(), features.end(), other.features.begin(),
                                        other.features.end(), [](const FeatureSetting& a, const FeatureSetting& b) {
                                            return std::tie(a.tag, a.enabled) < std::tie(b.tag, b.enabled);
                                        });
}

namespace {

std::vector<std::optional<LookupView>> gsub_lookups_of(const text::font::ParsedFace& face) {
    std::vector<std::optional<LookupView>> out;
    const auto bytes = face.shared_table(make_tag("GSUB"));
    const auto view = bytes ? GsubView::parse(*bytes) : std::nullopt;
    if (!view) return out;
    out.reserve(view->lookup_count());
    for (std::size_t i = 0; i < view->lookup_count(); ++i) out.push_back(view->lookup(i));
    return out;
}

GposGlyphIndex gpos_index_of(const text::font::ParsedFace& face) {
    const auto bytes = face.shared_table(make_tag("GPOS"));
    return bytes ? GposGlyphIndex::of(*bytes) : GposGlyphIndex{};
}

}  // namespace

FaceShapingData::FaceShapingData(const text::font::ParsedFace& face)
    : gdef_bytes_(face.shared_table(make_tag("GDEF"))),
      gdef_(gdef_bytes_ ? GdefView::parse_kept(*gdef_bytes_) : std::nullopt),
      gsub_lookups_(gsub_lookups_of(face)),
      gsub_sets_(sets_of(face, make_tag("GSUB"), LookupGlyphSets::Table::Gsub)),
      gpos_sets_(sets_of(face, make_tag("GPOS"), LookupGlyphSets::Table::Gpos)),
      gpos_index_(gpos_index_of(face)) {}

Result<std::shared_ptr<const FaceShapingData::Stages>, TextError> FaceShapingData::gsub_stages(
    const LookupChoiceKey& key, const std::function<Result<Stages, TextError>()>& choose) {
    return kept_choice(mutex_, gsub_stages_, key, choose);
}

Result<std::shared_ptr<const FaceShapingData::LookupIndices>, TextError> FaceShapingData::gpos_lookups(
    const LookupChoiceKey& key, const std::function<Result<LookupIndices, TextError>()>& choose) {
    return kept_choice(mutex_, gpos_lookups_, key, choose);
}

Result<std::shared_ptr<const FaceShapingData::DevanagariRules>, TextError> FaceShapingData::devanagari_rules(
    const LookupChoiceKey& key, const std::function<Result<DevanagariRules, TextError>()>& choose) {
    return kept_choice(mutex_, devanagari_rules_, key, choose);
}

std::shared_ptr<FaceShapingData> face_shaping_data(const text::font::ParsedFace& face) {
    auto data = face.shaping_data([&face] { return std::make_shared<FaceShapingData>(face); });
    if (!data) return nullptr;
    return std::static_pointer_cast<FaceShapingData>(std::move(data));
}

}  // namespace qv::text::shaping
