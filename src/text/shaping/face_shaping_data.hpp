// What shaping keeps for a face in the face's memo, so that a label shaped
// every frame does not derive it again: the glyph sets of its GSUB and
// GPOS lookups, and the lookups chosen for each script, language and
// feature settings seen so far. Safe from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/devanagari.hpp"
#include "text/shaping/gpos_glyph_index.hpp"
#include "text/shaping/layout_table.hpp"
#include "text/shaping/lookup_glyph_sets.hpp"
#include "text/shaping/opentype_views.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"
#include "text/shaping/tag.hpp"

namespace qv::text::shaping {

// What the lookups of one table are chosen by.
struct LookupChoiceKey {
    Tag script = 0;
    std::optional<Tag> language;
    std::vector<FeatureSetting> features;

    bool operator<(const LookupChoiceKey& other) const;
};

// A lookup choice as a shaping call reads it: where the face keeps it (it
// lives as long as the face's data, which the call's leased face holds),
// read in place without a count to keep; one made for the call alone
// (past the face's cap, or for a face without data) is held here.
template <class Value>
class KeptChoice {
public:
    explicit KeptChoice(const Value* kept) noexcept : value_(kept) {}
    explicit KeptChoice(std::shared_ptr<const Value> own) noexcept : value_(own.get()), own_(std::move(own)) {}

    const Value& operator*() const noexcept { return *value_; }
    const Value* operator->() const noexcept { return value_; }
    const Value* get() const noexcept { return value_; }
    // Whether the face keeps it (its address then holds as long as the
    // face's data), not the call.
    bool kept_by_face() const noexcept { return !own_; }

private:
    const Value* value_ = nullptr;
    std::shared_ptr<const Value> own_;
};

class FaceShapingData {
public:
    // Set once the lookups it speaks for are known to read well in the
    // face's memo (which only ever adds lookups), so that later passes
    // skip the check; kept with what it marks, copied with it.
    struct Validated {
        mutable std::atomic<bool> all{false};
        Validated() = default;
        Validated(const Validated& other) : all(other.all.load(std::memory_order_acquire)) {}
        Validated& operator=(const Validated& other) {
            all.store(other.all.load(std::memory_order_acquire), std::memory_order_release);
            return *this;
        }
    };
    // Every glyph some of a table's lookups can apply at (their glyph
    // sets together), as bits by glyph id and as a digest; not known where
    // one of them may apply at any glyph. A span none of whose glyphs is
    // among them is changed by none of those lookups.
    struct LookupReach {
        bool known = false;
        std::vector<std::uint64_t> words;
        GlyphDigest digest = GlyphDigest::full();

        // The glyph sets of `indices` (each has .lookup_index, or is one).
        template <class Indices>
        static LookupReach of(const LookupGlyphSets& sets, const Indices& indices) {
            LookupReach reach;
            GlyphDigest digest;
            for (const auto& entry : indices) {
                const GlyphSet& set = sets.of_lookup(lookup_index_of(entry));
                if (set.every()) return LookupReach{};
                digest.add_digest(set.digest());
                const auto bits = set.words();
                if (bits.size() > reach.words.size()) reach.words.resize(bits.size(), 0);
                for (std::size_t w = 0; w < bits.size(); ++w) reach.words[w] |= bits[w];
            }
            reach.known = true;
            reach.digest = digest;
            return reach;
        }
        // Whether none of `glyphs` (records with a glyph_id) is reached;
        // `glyphs_digest`, where given, is theirs.
        template <class Glyphs>
        bool none_of(const Glyphs& glyphs, const GlyphDigest* glyphs_digest = nullptr) const {
            if (!known) return false;
            if (glyphs_digest && !glyphs_digest->may_share_with(digest)) return true;
            for (const auto& g : glyphs) {
                const std::size_t word = g.glyph_id >> 6;
                if (word < words.size() && ((words[word] >> (g.glyph_id & 63)) & 1u) != 0) return false;
            }
            return true;
        }

    private:
        static std::size_t lookup_index_of(std::uint16_t index) { return index; }
        static std::size_t lookup_index_of(const SelectedLookup& stage) { return stage.lookup_index; }
    };
    // The GSUB lookups chosen for a key, as the stages a pass runs, with
    // the glyphs they reach (none known for a face without glyph sets).
    struct Stages {
        std::vector<SelectedLookup> lookups;
        LookupReach reach;
        // Set once a pass ran every stage, each lookup validated in the
        // face's memo.
        Validated ran_all;
    };
    // The GPOS lookups chosen for a key, likewise.
    struct LookupIndices {
        std::vector<std::uint16_t> lookups;
        LookupReach reach;
        // Set once a pass ran (or passed by) every lookup, each validated
        // in the face's memo.
        Validated ran_all;
    };

    explicit FaceShapingData(const text::font::ParsedFace& face);

    const LookupGlyphSets& gsub_glyph_sets() const noexcept { return gsub_sets_; }
    // Every GSUB lookup as GsubView reads it from the face's GSUB bytes.
    const std::vector<std::optional<LookupView>>& gsub_lookups() const noexcept { return gsub_lookups_; }
    const LookupGlyphSets& gpos_glyph_sets() const noexcept { return gpos_sets_; }
    // The face's GPOS coverage and class tables by glyph id.
    const GposGlyphIndex& gpos_glyph_index() const noexcept { return gpos_index_; }
    // The face's GDEF with its glyph classes by glyph id; none when the face
    // has no usable GDEF.
    const GdefView* gdef() const noexcept { return gdef_ ? &*gdef_ : nullptr; }
    // The bytes that view reads (the face's GDEF); none without a GDEF.
    std::optional<std::span<const std::uint8_t>> gdef_bytes() const noexcept {
        if (!gdef_bytes_) return std::nullopt;
        return std::span<const std::uint8_t>(*gdef_bytes_);
    }

    // The choice `choose` makes for the key, kept after its first success
    // (an error is given again by choosing again). Callers that vary their
    // settings without end get choices made afresh past a fixed number.
    Result<KeptChoice<Stages>, TextError> gsub_stages(const LookupChoiceKey& key,
                                                      const std::function<Result<Stages, TextError>()>& choose);
    Result<KeptChoice<LookupIndices>, TextError> gpos_lookups(
        const LookupChoiceKey& key, const std::function<Result<LookupIndices, TextError>()>& choose);

    // A span takes both tables' choices: the pair the thread last kept
    // for this face and key comes back in one look-up of the thread's,
    // where each would take its own. Only choices the face keeps are kept
    // so; a member is null where the face has no such table. A Devanagari
    // span's GSUB choice is its rules (which hold its stages).
    struct DevanagariRules;
    struct SpanChoices {
        const Stages* gsub = nullptr;
        const LookupIndices* gpos = nullptr;
        const DevanagariRules* devanagari = nullptr;
    };
    // Whether the thread keeps a pair for the key, then put in `out`.
    bool thread_span_choices(const LookupChoiceKey& key, SpanChoices& out) const;
    void keep_span_choices(const LookupChoiceKey& key, SpanChoices choices) const;

    // How the face's Devanagari is shaped under a key: whether its 'rphf'
    // lookups form a reph, whether its lookups sit under the older script
    // tag only, and which consonants it gives below- or post-base forms.
    // Kept as the choices above are.
    // With them, the order in which the substitution phases run the
    // chosen GSUB stages (indices into the key's gsub_stages): the basic
    // forming features as (feature, stage) by feature then stage, the
    // presentation ones as (stage, its features other than those).
    struct DevanagariRules {
        bool forms_reph = false;
        bool older_model = false;
        ConsonantForms consonant_forms;
        bool stage_order_known = false;
        std::size_t stage_count = 0;  // of the stages ordered
        std::vector<std::pair<std::uint8_t, std::uint32_t>> basic_stages;
        std::vector<std::pair<std::uint32_t, std::vector<Tag>>> presentation_stages;
        // By presentation stage: 1 where one of its features reaches every
        // glyph (no per-glyph tag test needed).
        std::vector<std::uint8_t> presentation_every_glyph;
        // The same lookups, one entry for each run of one in either phase
        // (the basic ones first, in their order), with what decides
        // whether a pass passes it by, read from the face's data once:
        // a word's passes run a few of some thirty lookups, and walking
        // this array costs less than looking each one up. Empty for rules
        // made without the face's data.
        struct PlannedLookup {
            GlyphDigest digest;               // its glyph set's
            const GlyphSet* set = nullptr;     // the face's
            const LookupView* view = nullptr;  // the face's kept view; null: none kept
            std::uint32_t lookup_index = 0;
            std::uint32_t stage = 0;  // basic: its feature's index; presentation: its stage's
            bool passable = false;    // its glyph set is not every glyph
            bool every_glyph = false;  // its stage reaches every glyph (the base forms' tags in use)
        };
        std::vector<PlannedLookup> planned;
        // The face's stages the rules were ordered from, where the face
        // keeps them (null otherwise): a span takes them from here instead
        // of looking the key up again.
        const Stages* stages = nullptr;
        std::size_t planned_basic = 0;  // the first entries, those of the basic phase
        // Set once a pass ran every stage of its phase with each lookup
        // validated in the face's memo: later passes of that phase skip the
        // check stage by stage.
        Validated basic_validated, presentation_validated;
    };
    Result<KeptChoice<DevanagariRules>, TextError> devanagari_rules(
        const LookupChoiceKey& key, const std::function<Result<DevanagariRules, TextError>()>& choose);

private:
    text::font::TableBytes gdef_bytes_;  // what gdef_ reads
    std::optional<GdefView> gdef_;
    std::vector<std::optional<LookupView>> gsub_lookups_;
    LookupGlyphSets gsub_sets_;
    LookupGlyphSets gpos_sets_;
    GposGlyphIndex gpos_index_;
    std::uint64_t serial_;  // this data's own number, for what threads keep of it
    std::mutex mutex_;
    std::map<LookupChoiceKey, std::shared_ptr<const Stages>> gsub_stages_;
    std::map<LookupChoiceKey, std::shared_ptr<const LookupIndices>> gpos_lookups_;
    std::map<LookupChoiceKey, std::shared_ptr<const DevanagariRules>> devanagari_rules_;
};

// The face's data from its memo, made on first request; none for a face
// parsed without a memo.
std::shared_ptr<FaceShapingData> face_shaping_data(const text::font::ParsedFace& face);
// The same, held by the parsed face for as long as it lives.
FaceShapingData* held_face_shaping_data(const text::font::ParsedFace& face);

}  // namespace qv::text::shaping
