#include "formats/copc/copc_decode.hpp"

#include <bit>
#include <string>

#include "foundation/util/le_bytes.hpp"

namespace qv::formats::copc_decode {

namespace {

// X, Y and Z take the first 12 bytes of every record.
constexpr std::size_t kCoordinateBytes = 12;

}  // namespace

RecordLayout record_layout(std::uint8_t point_format) noexcept {
    switch (point_format & 0x3F) {
        case 0:
        case 1:
        case 4: return {15, std::nullopt};
        case 2: return {15, 20};
        case 3:
        case 5: return {15, 28};
        case 6:
        case 9: return {16, std::nullopt};
        case 7:
        case 8:
        case 10: return {16, 30};
        default: return {};
    }
}

copc::PointCloudResult<PointData> parse_uncompressed_points(std::span<const std::uint8_t> bytes, std::uint32_t count,
                                                            const copc::CopcHeader& header) {
    const std::size_t stride = header.point_record_length;
    if (stride < kCoordinateBytes)
        return unexpected(copc::PointCloudError::invalid_copc("point record length " + std::to_string(stride) +
                                                              " cannot hold X, Y and Z"));
    const std::uint64_t need = std::uint64_t{count} * stride;
    if (bytes.size() < need)
        return unexpected(copc::PointCloudError::invalid_copc(
            "Buffer too small: have " + std::to_string(bytes.size()) + " bytes, need " + std::to_string(need) + " (" +
            std::to_string(count) + " points * " + std::to_string(stride) + " record_len)"));
    const RecordLayout layout = record_layout(header.point_format);
    PointData out;
    out.positions.reserve(std::size_t{count} * 3);
    std::vector<std::uint16_t> intensities;
    std::vector<std::uint8_t> classes;
    intensities.reserve(count);
    if (layout.class_offset) classes.reserve(count);
    if (layout.rgb_offset) out.colors.emplace().reserve(std::size_t{count} * 3);
    const std::size_t length = bytes.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t base = std::size_t{i} * stride;
        const std::uint8_t* record = bytes.data() + base;
        for (int axis = 0; axis < 3; ++axis) {
            const auto stored = std::bit_cast<std::int32_t>(util::load_le<std::uint32_t>(record + 4 * axis));
            out.positions.push_back(static_cast<double>(stored) * header.scale[axis] + header.offset[axis]);
        }
        if (base + 14 <= length) intensities.push_back(util::load_le<std::uint16_t>(record + 12));
        if (layout.class_offset && base + *layout.class_offset < length) classes.push_back(record[*layout.class_offset]);
        if (layout.rgb_offset && base + *layout.rgb_offset + 6 <= length)
            for (int channel = 0; channel < 3; ++channel)
                out.colors->push_back(record[*layout.rgb_offset + 2 * channel + 1]);
    }
    if (!intensities.empty()) out.intensities = std::move(intensities);
    if (!classes.empty()) out.classifications = std::move(classes);
    return out;
}

}  // namespace qv::formats::copc_decode
