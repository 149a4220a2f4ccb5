/*
 * Decodes a point-cloud tile into per-point arrays. decode_pnts lets read_tile_payload split the
 * payload, takes the point count from the feature table, and runs one extract function per
 * property over the same table and binary body. Each of them finds its bytes through
 * property_bytes, whose range check precedes every allocation sized by the point count. Positions
 * are required; the other properties come back as an empty optional when absent or unreadable.
 */
#include "points/tiles3d/pnts.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "foundation/util/le_bytes.hpp"

namespace qv::points::tiles3d {

namespace {

// A global vector: an array of exactly three JSON numbers; anything else
// counts as absent.
std::optional<std::array<double, 3>> global_vector(const foundation::json::Value& feature_table, std::string_view name) {
    // All or nothing, unlike volume_component: [1, 2] or [1, 2, "3"] yields no vector, so callers
    // never see a partly filled one.
    const foundation::json::Value* value = find_member(feature_table, name);
    if (value == nullptr || value->kind != foundation::json::Kind::Array || value->elements.size() != 3) return std::nullopt;
    std::array<double, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!value->elements[i].is_number()) return std::nullopt;
        out[i] = value->elements[i].as_double();
    }
    return out;
}

// One component of the quantisation volume, element by element: a short or
// partly malformed array still gives the components it has.
double volume_component(const foundation::json::Value& feature_table, std::string_view name, std::size_t i, double fallback) {
    // A scale of [2, "x"] with a fallback of 1 gives 2, 1, 1: the second element is no number and
    // the third does not exist.
    const foundation::json::Value* value = find_member(feature_table, name);
    if (value == nullptr || value->kind != foundation::json::Kind::Array || i >= value->elements.size() ||
        !value->elements[i].is_number())
        return fallback;
    return value->elements[i].as_double();
}

// The property's data when `count` elements of `width` bytes fit in the body
// from its offset.
std::optional<std::span<const std::uint8_t>> property_bytes(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body, std::string_view name,
                                                            std::uint64_t count, std::uint64_t width) {
    // The offset is 0 both for a property without byteOffset and for one that is not in the table,
    // so callers check that the property exists before they rely on the result.
    const std::uint64_t offset = property_byte_offset(feature_table, name);
    // For 100 points of 12 bytes at offset 40 the body must hold at least 1240 bytes. Once this
    // passes, count * width is no larger than the body, so the product and the casts below are
    // exact.
    if (!elements_fit(offset, count, width, body.size())) return std::nullopt;
    return body.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count * width));
}

std::optional<std::vector<std::uint8_t>> byte_property(const foundation::json::Value& feature_table,
                                                       std::span<const std::uint8_t> body, std::string_view name,
                                                       std::uint32_t point_count, std::uint64_t channels) {
    // Without this test an absent property would be read from offset 0, and the first bytes of the
    // body would pass for colours.
    if (find_member(feature_table, name) == nullptr) return std::nullopt;
    const auto bytes = property_bytes(feature_table, body, name, point_count, channels);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// Zero, negative zero included, gives 1 and never 0, so multiplying by the result changes only the
// sign of a folded component and not its size.
float sign_not_negative(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

// Works on a copy, so positions keeps the stored values and repeated calls give the same answer.
// With a centre of (100, 0, 0) the point (1, 2, 3) becomes (101, 2, 3). The loop bound stops at
// the last whole triple.
std::vector<double> PntsPayload::world_positions() const {
    std::vector<double> world = positions;
    if (rtc_center) {
        for (std::size_t i = 0; i + 2 < world.size(); i += 3) {
            world[i] += (*rtc_center)[0];
            world[i + 1] += (*rtc_center)[1];
            world[i + 2] += (*rtc_center)[2];
        }
    }
    return world;
}

// The first property present decides: a POSITION that does not fit is an error even when a usable
// POSITION_QUANTIZED stands beside it.
Result<std::vector<double>, Tiles3dError> extract_positions(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count) {
    // Widened before multiplying, because three times a 32-bit count can exceed 32 bits. Nothing
    // is allocated with it until the bytes are known to be there.
    const std::size_t values = static_cast<std::size_t>(point_count) * 3;
    if (find_member(feature_table, "POSITION") != nullptr) {
        const auto bytes = property_bytes(feature_table, body, "POSITION", point_count, 12);
        if (!bytes) return unexpected(Tiles3dError::invalid_pnts("POSITION buffer overrun"));
        std::vector<double> out(values);
        for (std::size_t i = 0; i < values; ++i) out[i] = foundation::util::load_le_f32(bytes->data() + 4 * i);
        return out;
    }
    if (find_member(feature_table, "POSITION_QUANTIZED") != nullptr) {
        const auto bytes = property_bytes(feature_table, body, "POSITION_QUANTIZED", point_count, 6);
        if (!bytes) return unexpected(Tiles3dError::invalid_pnts("POSITION_QUANTIZED buffer overrun"));
        // Without a volume the offset is 0 and the scale 1 on each axis, which leaves the points
        // in the unit cube.
        double offset[3], scale[3];
        for (std::size_t c = 0; c < 3; ++c) {
            offset[c] = volume_component(feature_table, "QUANTIZED_VOLUME_OFFSET", c, 0.0);
            scale[c] = volume_component(feature_table, "QUANTIZED_VOLUME_SCALE", c, 1.0);
        }
        std::vector<double> out(values);
        for (std::size_t i = 0; i < values; ++i) {
            const double q = foundation::util::load_le<std::uint16_t>(bytes->data() + 2 * i);
            // Maps 0 to the offset and 65535 to offset + scale. For example 13107 is a fifth of
            // the range, so a scale of 10 and an offset of 5 give 0.2 * 10 + 5 = 7. The values run
            // x, y, z, x and so on, hence i % 3 selects the axis.
            out[i] = q / 65535.0 * scale[i % 3] + offset[i % 3];
        }
        return out;
    }
    return unexpected(Tiles3dError::invalid_pnts("No POSITION or POSITION_QUANTIZED found"));
}

std::optional<std::vector<std::uint8_t>> extract_colors_rgb(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count) {
    return byte_property(feature_table, body, "RGB", point_count, 3);
}

std::optional<std::vector<std::uint8_t>> extract_colors_rgba(const foundation::json::Value& feature_table,
                                                             std::span<const std::uint8_t> body,
                                                             std::uint32_t point_count) {
    return byte_property(feature_table, body, "RGBA", point_count, 4);
}

// As with positions, the first property present decides: a NORMAL that does not fit leaves the
// normals out, and NORMAL_OCT16P is not tried in its place.
std::optional<std::vector<float>> extract_normals(const foundation::json::Value& feature_table,
                                                  std::span<const std::uint8_t> body, std::uint32_t point_count) {
    const std::size_t count = point_count;
    if (find_member(feature_table, "NORMAL") != nullptr) {
        const auto bytes = property_bytes(feature_table, body, "NORMAL", count, 12);
        if (!bytes) return std::nullopt;
        std::vector<float> out(count * 3);
        // These floats are passed on as stored; only the octahedral branch below divides by the
        // length.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = foundation::util::load_le_f32(bytes->data() + 4 * i);
        return out;
    }
    if (find_member(feature_table, "NORMAL_OCT16P") != nullptr) {
        const auto bytes = property_bytes(feature_table, body, "NORMAL_OCT16P", count, 2);
        if (!bytes) return std::nullopt;
        std::vector<float> out(count * 3);
        for (std::size_t i = 0; i < count; ++i) {
            // Maps the bytes 0 to 255 onto -1 to 1. No byte gives exactly 0: 127 and 128 fall just
            // below and just above it.
            float x = static_cast<float>((*bytes)[2 * i]) / 255.0f * 2.0f - 1.0f;
            float y = static_cast<float>((*bytes)[2 * i + 1]) / 255.0f * 2.0f - 1.0f;
            const float z = 1.0f - std::fabs(x) - std::fabs(y);
            // A negative z marks a direction in the lower half, whose triangles are folded
            // outwards over the corners of the square. Bytes (255, 255) give x = y = 1 and z = -1;
            // both folded values are 0, and the normal is (0, 0, -1).
            if (z < 0.0f) {
                // Both folded values need the old x and y, so they are computed before either is
                // overwritten.
                const float folded_x = (1.0f - std::fabs(y)) * sign_not_negative(x);
                const float folded_y = (1.0f - std::fabs(x)) * sign_not_negative(y);
                x = folded_x;
                y = folded_y;
            }
            // Never zero: z is 1 when x and y are, and a fold keeps |z| = 1 - |x| - |y| > 0.
            const float length = std::sqrt(x * x + y * y + z * z);
            out[3 * i] = x / length;
            out[3 * i + 1] = y / length;
            out[3 * i + 2] = z / length;
        }
        return out;
    }
    return std::nullopt;
}

// A present property can still yield nothing, either for an unknown component type or for data
// past the body's end.
std::optional<std::vector<std::uint32_t>> extract_batch_ids(const foundation::json::Value& feature_table,
                                                            std::span<const std::uint8_t> body,
                                                            std::uint32_t point_count) {
    const foundation::json::Value* property = find_member(feature_table, "BATCH_ID");
    if (property == nullptr) return std::nullopt;
    std::string_view component_type = "UNSIGNED_SHORT";
    // A componentType that is not a string keeps the default, whereas an unknown string ends in
    // nullopt below. The view refers into the feature table, which outlives this call.
    if (const foundation::json::Value* type = find_member(*property, "componentType"); type && type->kind == foundation::json::Kind::String)
        component_type = type->string;
    std::uint64_t width = 0;
    if (component_type == "UNSIGNED_BYTE")
        width = 1;
    else if (component_type == "UNSIGNED_SHORT")
        width = 2;
    else if (component_type == "UNSIGNED_INT")
        width = 4;
    else
        return std::nullopt;
    const auto bytes = property_bytes(feature_table, body, "BATCH_ID", point_count, width);
    if (!bytes) return std::nullopt;
    std::vector<std::uint32_t> out(point_count);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = bytes->data() + width * i;
        out[i] = width == 1 ? *p : width == 2 ? foundation::util::load_le<std::uint16_t>(p) : foundation::util::load_le<std::uint32_t>(p);
    }
    return out;
}

Result<PntsPayload, Tiles3dError> decode_pnts(std::span<const std::uint8_t> payload) {
    auto sections = read_tile_payload(payload, TilePayloadFormat::Pnts);
    if (!sections.ok()) return unexpected(std::move(sections).error());
    TilePayloadSections& tables = sections.value();
    // Refers into tables and is used by every extraction below, which is why the feature table is
    // moved out only at the end.
    const foundation::json::Value& table = tables.feature_table;
    // A count past 32 bits is as malformed as a missing one.
    const auto points_length = non_negative_integer(find_member(table, "POINTS_LENGTH"));
    if (!points_length || *points_length > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Tiles3dError::invalid_pnts("Missing POINTS_LENGTH"));
    // The range test above makes this cast exact. A count of 0 is valid, but a position property
    // must still be present.
    const auto point_count = static_cast<std::uint32_t>(*points_length);

    PntsPayload result;
    result.header = tables.header;
    result.point_count = point_count;
    result.rtc_center = global_vector(table, "RTC_CENTER");
    // Done before the optional properties, so a tile without usable positions fails before their
    // arrays are built.
    auto positions = extract_positions(table, tables.feature_table_body, point_count);
    if (!positions.ok()) return unexpected(std::move(positions).error());
    result.positions = std::move(positions).value();
    // Read again with the strict rule: a volume array of two numbers leaves this field empty
    // although extract_positions used both of them.
    result.quantized_volume_offset = global_vector(table, "QUANTIZED_VOLUME_OFFSET");
    result.quantized_volume_scale = global_vector(table, "QUANTIZED_VOLUME_SCALE");
    result.colors = extract_colors_rgb(table, tables.feature_table_body, point_count);
    result.colors_rgba = extract_colors_rgba(table, tables.feature_table_body, point_count);
    result.normals = extract_normals(table, tables.feature_table_body, point_count);
    result.batch_ids = extract_batch_ids(table, tables.feature_table_body, point_count);
    // Moving the table any earlier would leave the lookups above searching a moved-from value.
    result.feature_table = std::move(tables.feature_table);
    result.batch_table = std::move(tables.batch_table);
    return result;
}

}  // namespace qv::points::tiles3d
