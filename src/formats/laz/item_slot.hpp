// The optional item decoders of a LAZ point record: each item kind may stand
// once in a record's item list, and its bytes start where the items before it
// end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "foundation/core/result.hpp"

namespace qv::formats::laz {

// Makes the item's decoder from its arguments and notes its offset in the
// record; "two <what> items" when the list names the kind again.
template <class Decoder, class... Args>
Result<void, std::string> claim_item(std::optional<Decoder>& slot, std::size_t& slot_offset, std::size_t offset,
                                     const char* what, Args&&... args) {
    if (slot) return unexpected("two " + std::string(what) + " items");
    slot.emplace(std::forward<Args>(args)...);
    slot_offset = offset;
    return {};
}

}  // namespace qv::formats::laz
