#include "text/shaping/face_shaping_data.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <tuple>
#include <utility>

#include "foundation/util/thread_object.hpp"

namespace qv::text::shaping {

namespace {

// Choices kept per table and face; past this, settings are chosen afresh.
constexpr std::size_t kMaxKeptChoices = 64;

LookupGlyphSets sets_of(const text::font::ParsedFace& face, Tag tag, LookupGlyphSets::Table kind) {
    const auto bytes = face.shared_table(tag);
    return bytes ? LookupGlyphSets::of(*bytes, kind) : LookupGlyphSets{};
}

// Every face's data has its own number, never reused, so that what a
// thread keeps of one face is never taken for another's.
std::atomic<std::uint64_t> data_serials{0};

bool same_key(const LookupChoiceKey& a, const LookupChoiceKey& b) {
    return a.script == b.script && a.language == b.language &&
           std::equal(a.features.begin(), a.features.end(), b.features.begin(), b.features.end(),
                      [](const FeatureSetting& x, const FeatureSetting& y) {
                          return x.tag == y.tag && x.enabled == y.enabled;
                      });
}

// The last few choices a thread was handed, by face and key: a thread
// shaping with one face and settings call after call (labels, a text
// column) finds its choice without the face's lock or a search of its map.
template <class Held>
struct ThreadChoices {
    struct Entry {
        std::uint64_t owner = 0;  // the face data's number; 0: empty
        LookupChoiceKey key;
        Held value{};
    };
    static constexpr std::size_t kEntries = 4;
    std::array<Entry, kEntries> entries;
    std::size_t next = 0;

    const Held* find(std::uint64_t owner, const LookupChoiceKey& key) const {
        for (const Entry& entry : entries)
            if (entry.owner == owner && same_key(entry.key, key)) return &entry.value;
        return nullptr;
    }
    void keep(std::uint64_t owner, const LookupChoiceKey& key, const Held& value) {
        Entry& entry = entries[next];
        next = (next + 1) % kEntries;
        entry.owner = owner;
        entry.key.script = key.script;
        entry.key.language = key.language;
        entry.key.features.assign(key.features.begin(), key.features.end());
        entry.value = value;
    }
};

template <class Value>
ThreadChoices<std::shared_ptr<const Value>>& thread_choices() {
    return foundation::util::thread_object<ThreadChoices<std::shared_ptr<const Value>>>();
}

// A span's two choices, read in place: the face's maps never drop what
// they hold, and the face data's number is never reused, so an entry
// found under a live face data's number points into it.
ThreadChoices<FaceShapingData::SpanChoices>& thread_span_choice_entries() {
    return foundation::util::thread_object<ThreadChoices<FaceShapingData::SpanChoices>>();
}

// A choice the face's map holds is never dropped before the face data:
// it is handed out in place (the thread's entries only ever hold those).
template <class Value>
Result<KeptChoice<Value>, TextError> kept_choice(
    std::uint64_t owner, std::mutex& mutex, std::map<LookupChoiceKey, std::shared_ptr<const Value>>& kept,
    const LookupChoiceKey& key, const std::function<Result<Value, TextError>()>& choose) {
    auto& mine = thread_choices<Value>();
    if (const auto* known = mine.find(owner, key)) return KeptChoice<Value>(known->get());
    {
        const std::lock_guard lock(mutex);
        if (const auto found = kept.find(key); found != kept.end()) {
            mine.keep(owner, key, found->second);
            return KeptChoice<Value>(found->second.get());
        }
    }
    auto chosen = choose();
    if (!chosen) return unexpected(std::move(chosen).error());
    auto shared = std::make_shared<const Value>(std::move(*chosen));
    const std::lock_guard lock(mutex);
    // (Only a choice the face keeps is kept by the thread: settings varied
    // without end are chosen afresh, as before.) Another thread may have
    // kept its own for the key meanwhile: that one is the face's.
    if (const auto [at, added] = kept.size() < kMaxKeptChoices ? kept.try_emplace(key, shared)
                                                              : std::pair{kept.find(key), false};
        at != kept.end()) {
        if (added) mine.keep(owner, key, shared);
        return KeptChoice<Value>(at->second.get());
    }
    return KeptChoice<Value>(std::shared_ptr<const Value>(std::move(shared)));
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
      gpos_index_(gpos_index_of(face)),
      serial_(data_serials.fetch_add(1, std::memory_order_relaxed) + 1) {}

Result<KeptChoice<FaceShapingData::Stages>, TextError> FaceShapingData::gsub_stages(
    const LookupChoiceKey& key, const std::function<Result<Stages, TextError>()>& choose) {
    return kept_choice(serial_, mutex_, gsub_stages_, key, choose);
}

Result<KeptChoice<FaceShapingData::LookupIndices>, TextError> FaceShapingData::gpos_lookups(
    const LookupChoiceKey& key, const std::function<Result<LookupIndices, TextError>()>& choose) {
    return kept_choice(serial_, mutex_, gpos_lookups_, key, choose);
}

bool FaceShapingData::thread_span_choices(const LookupChoiceKey& key, SpanChoices& out) const {
    const SpanChoices* known = thread_span_choice_entries().find(serial_, key);
    if (!known) return false;
    out = *known;
    return true;
}

void FaceShapingData::keep_span_choices(const LookupChoiceKey& key, SpanChoices choices) const {
    thread_span_choice_entries().keep(serial_, key, choices);
}

Result<KeptChoice<FaceShapingData::DevanagariRules>, TextError> FaceShapingData::devanagari_rules(
    const LookupChoiceKey& key, const std::function<Result<DevanagariRules, TextError>()>& choose) {
    return kept_choice(serial_, mutex_, devanagari_rules_, key, choose);
}

std::shared_ptr<FaceShapingData> face_shaping_data(const text::font::ParsedFace& face) {
    auto data = face.shaping_data([&face] { return std::make_shared<FaceShapingData>(face); });
    if (!data) return nullptr;
    return std::static_pointer_cast<FaceShapingData>(std::move(data));
}

FaceShapingData* held_face_shaping_data(const text::font::ParsedFace& face) {
    return static_cast<FaceShapingData*>(
        face.held_shaping_data([&face] { return std::make_shared<FaceShapingData>(face); }));
}

}  // namespace qv::text::shaping
