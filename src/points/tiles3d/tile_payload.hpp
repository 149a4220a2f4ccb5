// The container shared by the b3dm and pnts tile payloads: a 28-byte header,
// then a feature table (JSON text and binary body), then a batch table (JSON
// text and binary body), back to back. The decoders of both formats read it
// here, from bytes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "foundation/json/json_value.hpp"
#include "points/tiles3d/tiles3d_error.hpp"

namespace qv::points::tiles3d {

// The first 28 bytes of a payload: seven little-endian u32.
struct TilePayloadHeader {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    // As declared; never compared with the real length.
    std::uint32_t byte_length = 0;
    std::uint32_t feature_table_json_byte_length = 0;
    std::uint32_t feature_table_binary_byte_length = 0;
    std::uint32_t batch_table_json_byte_length = 0;
    std::uint32_t batch_table_binary_byte_length = 0;
};

enum class TilePayloadFormat { B3dm, Pnts };

struct TilePayloadSections {
    TilePayloadHeader header;
    // Members of every object ordered by name (byte-wise), a repeated name
    // keeping its last value. An empty JSON section is an empty object.
    foundation::json::Value feature_table;
    // The feature table's binary body, a view into the payload.
    std::span<const std::uint8_t> feature_table_body;
    // Nothing when the batch table's JSON section is empty.
    std::optional<foundation::json::Value> batch_table;
    // Where the bytes after the batch table's binary body start (the
    // embedded model of a b3dm).
    std::uint64_t end = 0;
};

// Checks the header (size, magic, version), then cuts out and decodes the
// sections the format reads; a section that reaches past the payload is
// refused. Faults are of the format's kind, or of kind JSON for a table
// that is UTF-8 but no JSON text.
Result<TilePayloadSections, Tiles3dError> read_tile_payload(std::span<const std::uint8_t> payload,
                                                            TilePayloadFormat format);

// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8
// byte sequence from index I" for the first fault of `bytes`; nothing when
// they are valid UTF-8.
std::optional<std::string> utf8_fault_text(std::string_view bytes);

// A JSON text of any type with whitespace around it (a table, or the
// document of an embedded model), its objects ordered as
// `TilePayloadSections` holds them.
Result<foundation::json::Value, Tiles3dError> parse_payload_json(std::string_view text);

// The member `name` of an object; nothing for another value or a missing
// member. Meant for values ordered as above (one member per name).
const foundation::json::Value* find_member(const foundation::json::Value& object, std::string_view name);

// A JSON integer of at least 0, as u64; nothing otherwise (a float with a
// whole value included).
std::optional<std::uint64_t> non_negative_integer(const foundation::json::Value* value);

// Where a feature-table property's data start in the binary body: its
// "byteOffset" when the property is an object and that is a non-negative
// integer, else 0.
std::uint64_t property_byte_offset(const foundation::json::Value& feature_table, std::string_view name);

// Whether `count` elements of `width` bytes from `offset` fit in `size`
// bytes, without overflow whatever the numbers.
bool elements_fit(std::uint64_t offset, std::uint64_t count, std::uint64_t width, std::uint64_t size);

// A table as Python gets it: compact JSON text, members in the order held,
// integers as integers, other numbers in their shortest round-trip form.
std::string table_text(const foundation::json::Value& table);

}  // namespace qv::points::tiles3d
