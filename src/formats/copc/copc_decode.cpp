#include "formats/copc/copc_decode.hpp"

#include <bit>
#include <string>

#include "formats/las/point_colour.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::copc::decode {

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

copc::PointCloudResult<PointBuilder> PointBuilder::start(const copc::CopcHeader& header) {
    if (header.point_record_length < kCoordinateBytes)
        return unexpected(copc::PointCloudError::invalid_copc(
            "point record length " + std::to_string(header.point_record_length) + " cannot hold X, Y and Z"));
    PointBuilder builder(header);
    if (builder.layout_.rgb_offset) builder.points_.colors.emplace();
    return builder;
}

void PointBuilder::reserve(std::uint32_t points) {
    points_.positions.reserve(std::size_t{points} * 3);
    intensities_.reserve(points);
    if (layout_.class_offset) classes_.reserve(points);
    if (points_.colors) channels_.reserve(std::size_t{points} * 3);
}

void PointBuilder::add(std::span<const std::uint8_t> bytes, std::uint32_t count) {
    const std::size_t stride = header_->point_record_length;
    const std::size_t length = bytes.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t base = std::size_t{i} * stride;
        const std::uint8_t* record = bytes.data() + base;
        for (int axis = 0; axis < 3; ++axis) {
            const auto stored = std::bit_cast<std::int32_t>(foundation::util::load_le<std::uint32_t>(record + 4 * axis));
            points_.positions.push_back(static_cast<double>(stored) * header_->scale[axis] + header_->offset[axis]);
        }
        if (base + 14 <= length) intensities_.push_back(foundation::util::load_le<std::uint16_t>(record + 12));
        if (layout_.class_offset && base + *layout_.class_offset < length)
            classes_.push_back(record[*layout_.class_offset]);
        if (layout_.rgb_offset && base + *layout_.rgb_offset + 6 <= length)
            for (int channel = 0; channel < 3; ++channel)
                channels_.push_back(foundation::util::load_le<std::uint16_t>(record + *layout_.rgb_offset + 2 * channel));
    }
}

PointData PointBuilder::finish() && {
    if (points_.colors) {
        const bool eight_bit = las::holds_8_bit_colour(channels_);
        points_.colors->reserve(channels_.size());
        for (const std::uint16_t c : channels_) points_.colors->push_back(las::colour_byte(c, eight_bit));
    }
    if (!intensities_.empty()) points_.intensities = std::move(intensities_);
    if (!classes_.empty()) points_.classifications = std::move(classes_);
    return std::move(points_);
}

copc::PointCloudResult<PointData> parse_uncompressed_points(std::span<const std::uint8_t> bytes, std::uint32_t count,
                                                            const copc::CopcHeader& header) {
    auto builder = PointBuilder::start(header);
    if (!builder) return unexpected(std::move(builder).error());
    const std::uint64_t need = std::uint64_t{count} * header.point_record_length;
    if (bytes.size() < need)
        return unexpected(copc::PointCloudError::invalid_copc(
            "Buffer too small: have " + std::to_string(bytes.size()) + " bytes, need " + std::to_string(need) + " (" +
            std::to_string(count) + " points * " + std::to_string(header.point_record_length) + " record_len)"));
    builder->reserve(count);
    builder->add(bytes, count);
    return std::move(*builder).finish();
}

}  // namespace qv::formats::copc::decode
