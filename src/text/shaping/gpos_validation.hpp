// Bounds and format checks of GPOS subtables on the raw table bytes, run
// before a lookup is applied so that a damaged font stops the span instead
// of being applied halfway. Offsets are absolute within the table unless a
// parameter says it is relative to a base.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/result.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

// Types other than 1, 2, 4, 5 and 6 pass unchecked.
Result<void, TextError> validate_subtable(const std::uint8_t* bytes, std::size_t length, std::uint16_t lookup_type,
                                          std::size_t subtable);

// One value record at `record`; device offsets are relative to `subtable`.
Result<void, TextError> validate_value(const std::uint8_t* bytes, std::size_t length, std::size_t subtable,
                                       std::size_t record, std::uint16_t value_format);

// An offset of 0 means no anchor (or no device) and passes.
Result<void, TextError> validate_anchor(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                        std::uint16_t anchor_offset);
Result<void, TextError> validate_device(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                        std::uint16_t device_offset);

// A row count at `array`, then rows × class_count anchor offsets relative
// to the array.
Result<void, TextError> validate_anchor_matrix(const std::uint8_t* bytes, std::size_t length, std::size_t array,
                                               std::uint16_t class_count);

// `count` anchor offsets from `first`, relative to `base`.
Result<void, TextError> validate_anchor_offsets(const std::uint8_t* bytes, std::size_t length, std::size_t base,
                                                std::size_t first, std::size_t count);

// Bytes of a value record: two for each of the eight defined format bits.
std::size_t value_record_size(std::uint16_t value_format);

}  // namespace qv::text::shaping
