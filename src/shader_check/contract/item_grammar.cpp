/*
 * Turns one colon-separated contract item into an input, an output range or an invariant. Each
 * parser splits the item, chooses by part count and keyword, and for most forms hands the parts to
 * a helper. The helpers index the parts without testing the count, so the count tested in the
 * parser is what keeps them in bounds. Only the item's text is judged here, not whether a name
 * exists in the shader. The first error ends the parse.
 */
#include "shader_check/contract/item_grammar.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {

namespace {

using Parts = std::vector<std::string_view>;

ContractResult<InputContract> texture_input(const Parts& parts) {
    auto rank = positive_u32(parts[4], "texture rank");
    if (!rank) return pass_on(std::move(rank).error());
    // Five parts come before the dimensions: "texture:t:0:1:2:min1:w" has seven, so the rank must
    // be 2. The subtraction cannot wrap, because parse_input sends only items of five parts or
    // more.
    if (rank.value() != parts.size() - 5)
        return contract_failure("texture " + std::string(parts[1]) + " rank does not match its dimensions");
    auto texels = range(parts[1], parts[2], parts[3]);
    if (!texels) return pass_on(std::move(texels).error());
    InputContract::Texture texture{std::move(texels).value(), {}};
    for (std::size_t i = 5; i < parts.size(); ++i) {
        const std::string_view dimension = parts[i];
        // "min4" passes "4" on as the count. The prefix claims every word that starts with these
        // letters, so a symbol cannot: "min_w" is read as a minimum and fails on "_w".
        if (dimension.starts_with("min")) {
            auto texels_at_least = positive_u32(dimension.substr(3), "texture minimum dimension");
            if (!texels_at_least) return pass_on(std::move(texels_at_least).error());
            texture.dimensions.emplace_back().form.emplace<DimensionContract::Minimum>().texels = texels_at_least.value();
            continue;
        }
        // A bare count would be read as an exact size, which the verifier
        // cannot know of a bound texture: only minima and symbols.
        if (read_u32(dimension)) return contract_failure("texture dimensions are symbolic or explicit minima (for example min1)");
        auto symbol = parse_symbol(dimension, "texture dimension");
        if (!symbol) return pass_on(std::move(symbol).error());
        texture.dimensions.emplace_back().form.emplace<DimensionContract::Symbolic>().name = std::move(symbol).value();
    }
    return InputContract{std::move(texture)};
}

ContractResult<InputContract> buffer_input(const Parts& parts) {
    auto elements = range(parts[1], parts[2], parts[3]);
    if (!elements) return pass_on(std::move(elements).error());
    const std::string_view length = parts[4];
    BufferLength declared;
    // Compared before the symbol branch, so "dynamic" can never name a symbolic length.
    if (length == "dynamic") {
        declared.form = BufferLength::Dynamic{};
    } else if (read_u32(length)) {
        // The first read only tells a count from a symbol. The second may still refuse the number,
        // and then the item fails; it is not tried again as a symbol.
        auto count = positive_u32(length, "buffer length");
        if (!count) return pass_on(std::move(count).error());
        declared.form = BufferLength::Fixed{count.value()};
    } else {
        auto symbol = parse_symbol(length, "buffer length");
        if (!symbol) return pass_on(std::move(symbol).error());
        declared.form = BufferLength::Symbolic{std::move(symbol).value()};
    }
    return InputContract{InputContract::Buffer{std::move(declared), std::move(elements).value()}};
}

// Serves the inputs that consist of a keyword, a name and two bounds. They differ only in the type
// wrapped around the range.
template <class Variant>
ContractResult<InputContract> ranged_input(const Parts& parts) {
    auto declared = range(parts[1], parts[2], parts[3]);
    if (!declared) return pass_on(std::move(declared).error());
    return InputContract{Variant{std::move(declared).value()}};
}

// The names of an invariant must all be nonempty, checked left to right.
bool names_present(const Parts& parts, std::size_t first, std::size_t end) {
    // The end is exclusive and must not exceed the number of parts; an empty span counts as
    // present.
    for (std::size_t i = first; i < end; ++i)
        if (parts[i].empty()) return false;
    return true;
}

ContractResult<float> invariant_bound(std::string_view text) {
    auto bound = read_f32(text);
    // The reader's own message is kept as the cause, so the message itself stays the same for
    // every unreadable bound.
    if (!bound) return contract_failure("invalid invariant bound", std::move(bound).error().message);
    // Turns away a NaN or an infinity that the reader let through as a float.
    if (!std::isfinite(bound.value())) return contract_failure("invariant bound must be finite");
    return bound;
}

Unexpected<ContractError> empty_name() { return contract_failure("invariant value name is empty"); }

template <class Kind>
ContractResult<InvariantContract> name_and_bound(const Parts& parts) {
    // The name is tested before the bound, so an item with both wrong reports the name.
    if (!names_present(parts, 1, 2)) return empty_name();
    auto bound = invariant_bound(parts[2]);
    if (!bound) return pass_on(std::move(bound).error());
    return InvariantContract{Kind{std::string(parts[1]), bound.value()}};
}

template <class Kind>
ContractResult<InvariantContract> pair_and_bound(const Parts& parts) {
    // Parts 1 and 2 are the names and part 3 is the bound. Their order is kept in the invariant,
    // which matters for a difference.
    if (!names_present(parts, 1, 3)) return empty_name();
    auto bound = invariant_bound(parts[3]);
    if (!bound) return pass_on(std::move(bound).error());
    return InvariantContract{Kind{std::string(parts[1]), std::string(parts[2]), bound.value()}};
}

template <class Kind>
ContractResult<InvariantContract> name_pair(const Parts& parts) {
    if (!names_present(parts, 1, 3)) return empty_name();
    return InvariantContract{Kind{std::string(parts[1]), std::string(parts[2])}};
}

template <class Kind>
ContractResult<InvariantContract> name_triple(const Parts& parts) {
    if (!names_present(parts, 1, 4)) return empty_name();
    return InvariantContract{Kind{std::string(parts[1]), std::string(parts[2]), std::string(parts[3])}};
}

// Reads a buffer, a constant and then the factors, strictly from left to right:
// "length_product_max1:buf:4:w:h" gives buffer buf, constant 4 and factors w and h. The caller
// asks for at least four parts, so there is at least one factor.
ContractResult<InvariantContract> length_product_max1(const Parts& parts) {
    if (!names_present(parts, 1, 2)) return empty_name();
    auto constant = positive_u32(parts[2], "length product constant");
    if (!constant) return pass_on(std::move(constant).error());
    if (!names_present(parts, 3, parts.size())) return empty_name();
    InvariantContract::LengthProductMax1 product{std::string(parts[1]), constant.value(), {}};
    for (std::size_t i = 3; i < parts.size(); ++i) product.factors.emplace_back(parts[i]);
    return InvariantContract{std::move(product)};
}

// Part 1 is the output, parts 2 to 5 are the four sources, and part 6 is the budget.
ContractResult<InvariantContract> additive_texture_budget(const Parts& parts) {
    if (!names_present(parts, 1, 6)) return empty_name();
    auto budget = invariant_bound(parts[6]);
    if (!budget) return pass_on(std::move(budget).error());
    return InvariantContract{InvariantContract::AdditiveTextureBudget{
        std::string(parts[1]),
        {std::string(parts[2]), std::string(parts[3]), std::string(parts[4]), std::string(parts[5])},
        budget.value()}};
}

}  // namespace

ContractResult<InputContract> parse_input(std::string_view item) {
    const Parts parts = split_all(item, ':');
    const std::string_view keyword = parts[0];
    // A four-part item with another keyword matches nothing further down either, and ends as
    // malformed.
    if (parts.size() == 4) {
        if (keyword == "value") return ranged_input<InputContract::Value>(parts);
        if (keyword == "uniform") return ranged_input<InputContract::Uniform>(parts);
        if (keyword == "buffer_field") {
            if (parts[1].find("[]") == std::string_view::npos)
                return contract_failure("buffer field " + std::string(parts[1]) + " must include [] after the buffer name");
            return ranged_input<InputContract::BufferField>(parts);
        }
    }
    // Five parts are a texture without dimensions: refused by its rank.
    if (parts.size() >= 5 && keyword == "texture") return texture_input(parts);
    if (parts.size() == 5 && keyword == "buffer") return buffer_input(parts);
    // A sampler has no values to bound, so its name is all it carries.
    if (parts.size() == 2 && keyword == "sampler" && !parts[1].empty())
        return InputContract{InputContract::Sampler{std::string(parts[1])}};
    return contract_failure("malformed input " + foundation::util::debug_quote(item));
}

ContractResult<RangeContract> parse_output(std::string_view item) {
    const Parts parts = split_all(item, ':');
    // An output has no keyword in front. "color:0:1" and "color:0:1:nan" are accepted; any other
    // fourth part is malformed, not ignored.
    if (parts.size() != 3 && !(parts.size() == 4 && parts[3] == "nan"))
        return contract_failure("malformed output " + foundation::util::debug_quote(item));
    auto declared = range(parts[0], parts[1], parts[2]);
    if (!declared) return declared;
    // A fourth part can only be "nan" by now, so the count alone decides.
    declared.value().allow_nan = parts.size() == 4;
    return declared;
}

ContractResult<InvariantContract> parse_invariant(std::string_view item) {
    using I = InvariantContract;
    const Parts parts = split_all(item, ':');
    const std::string_view keyword = parts[0];
    // The count is matched before the keyword, so a known keyword with a wrong number of parts,
    // such as "ge:x", is reported as unsupported and never reaches a helper that would read past
    // the end.
    switch (parts.size()) {
        case 3:
            if (keyword == "ge") return name_and_bound<I::Ge>(parts);
            if (keyword == "abs_ge") return name_and_bound<I::AbsGe>(parts);
            if (keyword == "norm_ge") return name_and_bound<I::NormGe>(parts);
            if (keyword == "count_within") return name_pair<I::CountWithin>(parts);
            if (keyword == "indices_within") return name_pair<I::IndicesWithin>(parts);
            if (keyword == "same_dimensions") return name_pair<I::SameDimensions>(parts);
            break;
        case 4:
            if (keyword == "sum_abs_ge") return pair_and_bound<I::SumAbsGe>(parts);
            if (keyword == "distance_ge") return pair_and_bound<I::DistanceGe>(parts);
            if (keyword == "difference_ge") return pair_and_bound<I::DifferenceGe>(parts);
            if (keyword == "length_product") return name_triple<I::LengthProduct>(parts);
            if (keyword == "length_product_u32_cast") return name_triple<I::LengthProductU32Cast>(parts);
            if (keyword == "dimensions_cover") return name_triple<I::DimensionsCover>(parts);
            break;
        case 7:
            if (keyword == "additive_texture_budget") return additive_texture_budget(parts);
            break;
        default:
            break;
    }
    // This kind takes any number of factors, so it is tested after the switch. Items of four or
    // seven parts reach it through the break of their case: with four factors the item has seven
    // parts.
    if (parts.size() >= 4 && keyword == "length_product_max1") return length_product_max1(parts);
    return contract_failure("unsupported invariant " + foundation::util::debug_quote(item));
}

}  // namespace qv::shader_check::contract
