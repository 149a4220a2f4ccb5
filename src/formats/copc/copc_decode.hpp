// Point records of a COPC node turned into world positions and attributes.
// Raw records are parsed here; compressed nodes are first decompressed into
// raw records of the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/copc/copc_dataset.hpp"
#include "formats/copc/point_cloud_error.hpp"

namespace qv::formats::copc::decode {

struct PointData {
    std::vector<double> positions;                         // x, y, z per point, world units
    // r, g, b per point, 8 bits each: the values themselves where every
    // channel of the node fits 8 bits, else their high bytes
    // (formats/las/point_colour.hpp).
    std::optional<std::vector<std::uint8_t>> colors;
    std::optional<std::vector<std::uint16_t>> intensities;  // absent when none was taken
    std::optional<std::vector<std::uint8_t>> classifications;
};

// Where a record of a point format keeps its values.
struct RecordLayout {
    std::optional<std::size_t> class_offset;  // absent for a format the table does not know
    std::optional<std::size_t> rgb_offset;    // absent without colours
};

// The layout of the format byte as stored: its low six bits select the
// format (LAZ writers set the top two). Unknown formats give neither class
// nor colour.
RecordLayout record_layout(std::uint8_t point_format) noexcept;

// Points gathered from records in batches (a compressed node is decoded a
// batch at a time). Attributes come out as parse_uncompressed_points gives
// them: intensities and classes absent when none was taken, colours present
// (maybe empty) for formats that have them.
class PointBuilder {
public:
    // Fails for a record length that cannot hold X, Y and Z.
    static copc::PointCloudResult<PointBuilder> start(const copc::CopcHeader& header);
    // Room for `points` more points (the caller bounds the number).
    void reserve(std::uint32_t points);
    // `count` records of the header's record length, back to back in `bytes`.
    void add(std::span<const std::uint8_t> bytes, std::uint32_t count);
    PointData finish() &&;

private:
    explicit PointBuilder(const copc::CopcHeader& header)
        : header_(&header), layout_(record_layout(header.point_format)) {}
    const copc::CopcHeader* header_;
    RecordLayout layout_;
    PointData points_;
    // The 16-bit channels as stored, until finish() knows their depth.
    std::vector<std::uint16_t> channels_;
    std::vector<std::uint16_t> intensities_;
    std::vector<std::uint8_t> classes_;
};

// `count` records of `header.point_record_length` bytes each from `bytes`.
copc::PointCloudResult<PointData> parse_uncompressed_points(std::span<const std::uint8_t> bytes, std::uint32_t count,
                                                            const copc::CopcHeader& header);

}  // namespace qv::formats::copc::decode
