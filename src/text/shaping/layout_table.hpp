// The common header of a GSUB or GPOS table (ScriptList, FeatureList,
// LookupList) and the choice of lookups for a script, a language and the
// effective features. A borrowed view: it lives no longer than the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/byte_reader.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

// A selected lookup and the feature tags that brought it in.
struct SelectedLookup {
    std::uint16_t lookup_index = 0;
    std::vector<Tag> tags;
    bool operator==(const SelectedLookup&) const = default;
};

class LayoutTable {
public:
    static Result<LayoutTable, TextError> parse(std::span<const std::uint8_t> table);
    // The same answer with every read checked on its own: what parse does
    // for a header that is not well formed, and its reference in tests.
    static Result<LayoutTable, TextError> parse_checked(std::span<const std::uint8_t> table);

    std::span<const std::uint8_t> data() const noexcept { return reader_.bytes(); }
    std::size_t length() const noexcept { return reader_.size(); }
    std::size_t script_list() const noexcept { return script_list_; }
    std::size_t feature_list() const noexcept { return feature_list_; }
    std::size_t lookup_list() const noexcept { return lookup_list_; }
    std::size_t feature_count() const noexcept { return feature_count_; }
    std::size_t lookup_count() const noexcept { return lookup_count_; }

    std::optional<std::size_t> feature_index(Tag tag) const;
    // Whether the ScriptList has a record of exactly this tag.
    bool lists_script(Tag script) const;
    Result<std::vector<std::uint16_t>, TextError> feature_lookups(std::size_t feature_index) const;
    Result<std::vector<SelectedLookup>, TextError> selected_feature_lookups(
        Tag script, std::optional<Tag> language, std::span<const FeatureSetting> features) const;
    Result<std::vector<std::uint16_t>, TextError> selected_lookup_indices(
        Tag script, std::optional<Tag> language, std::span<const FeatureSetting> features) const;

private:
    explicit LayoutTable(std::span<const std::uint8_t> table) : reader_(table) {}
    Result<std::vector<std::size_t>, TextError> selected_features(Tag script, std::optional<Tag> language,
                                                                  std::span<const FeatureSetting> features) const;

    ByteReader reader_;
    std::size_t script_list_ = 0;
    std::size_t feature_list_ = 0;
    std::size_t lookup_list_ = 0;
    std::size_t feature_count_ = 0;
    std::size_t lookup_count_ = 0;
    std::size_t script_count_ = 0;
    bool absent_list_ = false;  // a list's offset is 0: nothing applies
};

}  // namespace qv::text::shaping
