/*
 * Looks up contract records and gives the text names of their kinds. Names and ranges are reached
 * by visiting the input variant, with the sampler as the one form that has no range, and entry
 * lookup builds on those names. Returned pointers and references point into the records, so they
 * last only as long as the record is neither changed nor destroyed.
 */
#include "shader_check/contract/contract.hpp"

#include <type_traits>

namespace qv::shader_check::contract {

namespace {

// Every alternative but the sampler holds its range as `range`.
template <class Alternative>
constexpr bool kHasRange = !std::is_same_v<Alternative, InputContract::Sampler>;

// A buffer field's name compared with every "[]" left out.
bool equals_without_brackets(std::string_view field, std::string_view name) {
    // Counts the matched characters of the name. For "pages[].lod" against "pages.lod" it stops at
    // 5 while the brackets are skipped, then reaches 9, the full length.
    std::size_t at = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only an adjacent pair is skipped; a "[" followed by anything else must match literally.
        if (field[i] == '[' && i + 1 < field.size() && field[i + 1] == ']') {
            ++i;
            continue;
        }
        if (at >= name.size() || name[at] != field[i]) return false;
        ++at;
    }
    return at == name.size();
}

}  // namespace

const std::string& InputContract::name() const {
    return std::visit(
        [](const auto& input) -> const std::string& {
            // The branch must be resolved at compile time, since a sampler has no range member to
            // name.
            if constexpr (kHasRange<std::decay_t<decltype(input)>>)
                return input.range.name;
            else
                return input.name;
        },
        form);
}

const RangeContract* InputContract::range() const {
    return std::visit(
        [](const auto& input) -> const RangeContract* {
            if constexpr (kHasRange<std::decay_t<decltype(input)>>)
                return &input.range;
            else
                return nullptr;
        },
        form);
}

const InputContract* EntryContract::input(std::string_view wanted) const {
    for (const InputContract& candidate : inputs) {
        if (candidate.name() == wanted) return &candidate;
        // Both tests run on each candidate in turn, so an earlier buffer field matching without
        // brackets wins over a later exact match.
        if (candidate.tag() == InputContract::Tag::BufferField && equals_without_brackets(candidate.name(), wanted))
            return &candidate;
    }
    return nullptr;
}

std::string_view invariant_keyword(InvariantContract::Kind kind) {
    // Indexed by the kind's number, so the order must follow the enumerators.
    static constexpr std::string_view kKeywords[InvariantContract::kKindCount] = {
        "ge", "abs_ge", "norm_ge", "distance_ge", "sum_abs_ge", "difference_ge", "length_product",
        "length_product_u32_cast", "length_product_max1", "additive_texture_budget", "dimensions_cover",
        "same_dimensions", "count_within", "indices_within",
    };
    return kKeywords[static_cast<std::size_t>(kind)];
}

std::string_view expected_kind_name(ExpectedKind kind) {
    switch (kind) {
        case ExpectedKind::Value: return "Value";
        case ExpectedKind::Uniform: return "Uniform";
        case ExpectedKind::Texture: return "Texture";
        case ExpectedKind::Buffer: return "Buffer";
        case ExpectedKind::Sampler: return "Sampler";
    }
    return "Value";
}

}  // namespace qv::shader_check::contract
