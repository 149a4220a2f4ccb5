/*
 * Splits a b3dm or pnts payload into its header, feature table, binary body and batch table, and
 * supplies the lookups and range check that the decoders build on. read_tile_payload walks the
 * sections in stored order, comparing each end with the payload size before it takes a view. JSON
 * sections pass through read_table, which checks the UTF-8, then parses, then sorts the members by
 * name. The binary body stays a view into the payload, so the caller must keep those bytes alive.
 */
#include "points/tiles3d/tile_payload.hpp"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/json_writer.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::points::tiles3d {

namespace {

// Seven 32-bit fields: 7 * 4 = 28. The feature table's JSON starts right behind them.
constexpr std::size_t kHeaderBytes = 28;
// The same depth as tileset documents: arrays and objects inside one
// another, the outermost counting as one.
constexpr std::size_t kMaxTableNesting = 127;

// Puts the first letter in the lowest byte, to match a little-endian load of the same four bytes:
// "b3dm" gives 0x6D643362. The array of 5 is four letters and the terminator. Each char goes
// through uint8_t first, so a negative char could not spread its sign into the upper bytes.
constexpr std::uint32_t magic_word(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3])) << 24;
}

Tiles3dError format_fault(TilePayloadFormat format, std::string detail) {
    return format == TilePayloadFormat::B3dm ? Tiles3dError::invalid_b3dm(std::move(detail))
                                             : Tiles3dError::invalid_pnts(std::move(detail));
}

// Reads four bytes unchecked, so the caller must have tested the size. A payload that starts with
// "glTF" shows as [103, 108, 84, 70], which stays printable whatever the bytes are.
std::string magic_list(std::span<const std::uint8_t> bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

// The length of the valid prefix of a multi-byte sequence that the next
// byte breaks, as the UTF-8 decoders of most languages count it: a lead
// byte that starts no sequence is a fault of one byte.
struct Utf8Fault {
    // Position of the lead byte, not of the byte that broke the sequence.
    std::size_t index;
    std::size_t length;  // 0: the text ends inside the sequence
};

// Strict UTF-8: overlong forms, surrogates and code points past U+10FFFF are faults. The lead byte
// fixes the width and, for some leads, a narrower range for the second byte; later bytes need only
// be 0x80 to 0xBF.
std::optional<Utf8Fault> first_utf8_fault(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t second_low = 0x80, second_high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
        // characters.
        if (lead >= 0xC2 && lead <= 0xDF) {
            width = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            width = 3;
            // A smaller second byte would be an overlong form: E0 9F BF would spell U+07FF, which
            // fits in two bytes. The 0x90 bound after 0xF0 does the same for four-byte sequences.
            if (lead == 0xE0) second_low = 0xA0;
            if (lead == 0xED) second_high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            width = 4;
            if (lead == 0xF0) second_low = 0x90;
            if (lead == 0xF4) second_high = 0x8F;  // nothing past U+10FFFF
        } else {
            // Reached by a continuation byte with no lead before it, by 0xC0 and 0xC1, and by 0xF5
            // and above.
            return Utf8Fault{i, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            // Tested anew for each byte, so a sequence counts as incomplete only if all the bytes
            // it does have are valid. E2 82 at the end gives length 0, while E2 41 is a fault of
            // length 1.
            if (i + k >= size) return Utf8Fault{i, 0};
            const std::uint8_t low = k == 1 ? second_low : std::uint8_t{0x80};
            const std::uint8_t high = k == 1 ? second_high : std::uint8_t{0xBF};
            // k is the number of good bytes so far, lead included: E2 82 41 at index 0 gives index
            // 0 and length 2.
            if (bytes[i + k] < low || bytes[i + k] > high) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

// Orders every object's members by name, keeping the last of a repeated
// name, with an explicit stack so the depth of the value costs no frames.
void order_members(foundation::json::Value& root) {
    std::vector<foundation::json::Value*> pending{&root};
    while (!pending.empty()) {
        foundation::json::Value* value = pending.back();
        pending.pop_back();
        // The equal sizes let one index address both a name and its element.
        if (value->kind == foundation::json::Kind::Object && value->names.size() == value->elements.size()) {
            // Sorts positions instead of the members, so that names and elements can be moved in
            // step. The stable sort leaves equal names in document order, which puts the last one
            // written at the end of its run.
            std::vector<std::size_t> order(value->names.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            // Byte-wise: std::string compares its chars as unsigned.
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return value->names[a] < value->names[b]; });
            std::vector<std::string> names;
            std::vector<foundation::json::Value> elements;
            names.reserve(order.size());
            elements.reserve(order.size());
            for (std::size_t k = 0; k < order.size(); ++k) {
                const std::size_t at = order[k];
                // Members a:1, b:2, a:3 sort to positions 0, 2, 1. Position 0 is skipped because
                // the next name is also a, leaving a:3, b:2. The comparison reads only names that
                // have not been moved yet.
                if (k + 1 < order.size() && value->names[order[k + 1]] == value->names[at]) continue;
                names.push_back(std::move(value->names[at]));
                elements.push_back(std::move(value->elements[at]));
            }
            value->names = std::move(names);
            value->elements = std::move(elements);
        }
        // Must follow the rebuild, since pointers taken earlier would refer to elements that were
        // moved away. From here on this vector is not resized; later rounds change its elements in
        // place. Arrays also come through here, so objects inside them are sorted too.
        for (foundation::json::Value& element : value->elements) pending.push_back(&element);
    }
}

// Bad UTF-8 is reported under the tile format's error kind with the table's name, before the
// parser sees the text; a syntax error comes back as a JSON error instead.
Result<foundation::json::Value, Tiles3dError> read_table(std::span<const std::uint8_t> bytes, TilePayloadFormat format,
                                             const char* table) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto fault = utf8_fault_text(text))
        return unexpected(format_fault(format, std::string("Invalid UTF-8 in ") + table + ": " + *fault));
    return parse_payload_json(text);
}

}  // namespace

// The bytes 61 FF give "invalid utf-8 sequence of 1 bytes from index 1"; the wording does not
// change for a single byte.
std::optional<std::string> utf8_fault_text(std::string_view bytes) {
    const auto fault = first_utf8_fault(bytes);
    if (!fault) return std::nullopt;
    if (fault->length == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->index);
    return "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
           std::to_string(fault->index);
}

// Deeper nesting than the limit fails as a JSON error. Sorting comes after parsing, so lookups in
// the returned value meet each name of an object once.
Result<foundation::json::Value, Tiles3dError> parse_payload_json(std::string_view text) {
    auto parsed = foundation::json::parse_nested_within(text, kMaxTableNesting);
    if (!parsed.ok()) return unexpected(Tiles3dError::json(parsed.error().text()));
    foundation::json::Value value = std::move(parsed).value();
    order_members(value);
    return value;
}

// With a JSON length of 100, a body of 240, batch JSON of 50 and a batch body of 10, the sections
// start at 28, 128, 368 and 418, and end is 428. The first check that fails determines the error.
Result<TilePayloadSections, Tiles3dError> read_tile_payload(std::span<const std::uint8_t> payload,
                                                            TilePayloadFormat format) {
    // Comes first because the seven loads and magic_list read without checks of their own.
    if (payload.size() < kHeaderBytes) return unexpected(format_fault(format, "File too small for header"));
    TilePayloadSections sections;
    TilePayloadHeader& header = sections.header;
    const std::uint8_t* p = payload.data();
    header.magic = foundation::util::load_le<std::uint32_t>(p);
    header.version = foundation::util::load_le<std::uint32_t>(p + 4);
    header.byte_length = foundation::util::load_le<std::uint32_t>(p + 8);
    header.feature_table_json_byte_length = foundation::util::load_le<std::uint32_t>(p + 12);
    header.feature_table_binary_byte_length = foundation::util::load_le<std::uint32_t>(p + 16);
    header.batch_table_json_byte_length = foundation::util::load_le<std::uint32_t>(p + 20);
    header.batch_table_binary_byte_length = foundation::util::load_le<std::uint32_t>(p + 24);

    const std::uint32_t expected = format == TilePayloadFormat::B3dm ? magic_word("b3dm") : magic_word("pnts");
    // Tested before the version, so a payload of another format is reported by its magic and not
    // by whatever its next four bytes hold.
    if (header.magic != expected) return unexpected(format_fault(format, "Invalid magic: " + magic_list(payload)));
    if (header.version != 1)
        return unexpected(format_fault(format, "Unsupported version: " + std::to_string(header.version)));

    // Seven u32 lengths add up to less than 2^35: the sums cannot overflow.
    const std::uint64_t size = payload.size();
    auto reaches_past_end = [&](std::uint64_t need) {
        return format_fault(format, "section lengths reach past the end of the payload: need " +
                                        std::to_string(need) + " bytes, have " + std::to_string(size));
    };
    // Held in 64 bits so that the additions below are not done in 32, where a large length would
    // wrap to a small offset.
    const std::uint64_t json_length = header.feature_table_json_byte_length;
    const std::uint64_t body_start = kHeaderBytes + json_length;
    if (body_start > size) return unexpected(reaches_past_end(body_start));
    if (json_length > 0) {
        auto table = read_table(payload.subspan(kHeaderBytes, json_length), format, "feature table");
        if (!table.ok()) return unexpected(std::move(table).error());
        sections.feature_table = std::move(table).value();
    } else {
        // No JSON stands for an object without members, so lookups simply find nothing;
        // decode_pnts then reports the missing POINTS_LENGTH.
        sections.feature_table.kind = foundation::json::Kind::Object;
    }

    const std::uint64_t body_length = header.feature_table_binary_byte_length;
    const std::uint64_t batch_start = body_start + body_length;
    // A b3dm never reads the body: only the sections after it must fit.
    if (format == TilePayloadFormat::Pnts) {
        if (batch_start > size) return unexpected(reaches_past_end(batch_start));
        sections.feature_table_body = payload.subspan(body_start, body_length);
    } else if (batch_start <= size) {
        // A b3dm body that does not fit is left empty instead of refused at this point. Such a
        // payload still fails below, as later offsets are never smaller than batch_start.
        sections.feature_table_body = payload.subspan(body_start, body_length);
    }

    const std::uint64_t batch_length = header.batch_table_json_byte_length;
    const std::uint64_t batch_body_start = batch_start + batch_length;
    // With a length of 0 the batch table stays absent, which differs from a table that holds an
    // empty object.
    if (batch_length > 0) {
        if (batch_body_start > size) return unexpected(reaches_past_end(batch_body_start));
        auto table = read_table(payload.subspan(batch_start, batch_length), format, "batch table");
        if (!table.ok()) return unexpected(std::move(table).error());
        sections.batch_table = std::move(table).value();
    }

    // Only b3dm requires end to lie inside the payload. For pnts the batch table's binary part is
    // not checked, so end may exceed the size there.
    sections.end = batch_body_start + header.batch_table_binary_byte_length;
    if (format == TilePayloadFormat::B3dm && sections.end > size) return unexpected(reaches_past_end(sections.end));
    return sections;
}

// Any value may be passed: one that is not an object has no members. The pointer refers into the
// object and is valid only while that object is neither changed nor destroyed.
const foundation::json::Value* find_member(const foundation::json::Value& object, std::string_view name) {
    if (object.kind != foundation::json::Kind::Object) return nullptr;
    for (std::size_t i = 0; i < object.names.size() && i < object.elements.size(); ++i) {
        if (object.names[i] == name) return &object.elements[i];
    }
    return nullptr;
}

// Accepts null so that it can wrap find_member directly. Numbers of any other kind are refused,
// not rounded.
std::optional<std::uint64_t> non_negative_integer(const foundation::json::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->kind == foundation::json::Kind::Unsigned) return value->unsigned_integer;
    if (value->kind == foundation::json::Kind::Signed && value->signed_integer >= 0)
        return static_cast<std::uint64_t>(value->signed_integer);
    return std::nullopt;
}

std::uint64_t property_byte_offset(const foundation::json::Value& feature_table, std::string_view name) {
    const foundation::json::Value* property = find_member(feature_table, name);
    if (property == nullptr) return 0;
    return non_negative_integer(find_member(*property, "byteOffset")).value_or(0);
}

// Divides the remaining space instead of multiplying count by width, which could overflow. With
// size 100, offset 40 and width 12, 60 / 12 = 5, so five elements fit and six do not. An offset
// equal to the size is accepted for a count of 0.
bool elements_fit(std::uint64_t offset, std::uint64_t count, std::uint64_t width, std::uint64_t size) {
    // Must precede the subtraction, which would wrap to a huge value for an offset past the end.
    if (offset > size) return false;
    if (width == 0) return true;
    return count <= (size - offset) / width;
}

std::string table_text(const foundation::json::Value& table) { return foundation::json::compact_text(table); }

}  // namespace qv::points::tiles3d
