// A COPC dataset: a LAS 1.4 file whose points are grouped into the nodes of
// an octree, described by the COPC info record among the variable-length
// records and by hierarchy pages mapping node keys to byte ranges. Opening
// reads the header, the records and every hierarchy page; the dataset keeps
// the path, not an open file, and never changes afterwards, so one dataset
// may be read from several threads (each read opens its own handle).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/copc/point_cloud_error.hpp"

namespace qv::formats::copc {

struct OctreeKey {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    friend bool operator==(const OctreeKey&, const OctreeKey&) = default;
};

struct OctreeKeyHash {
    std::size_t operator()(const OctreeKey& key) const noexcept;
};

struct HierarchyEntry {
    std::uint64_t offset = 0;      // absolute file offset of the node's points
    std::uint32_t byte_size = 0;   // bytes of the node's points
    std::int32_t point_count = 0;  // > 0 for every stored entry
};

struct CopcHeader {
    std::uint64_t point_count = 0;
    std::array<double, 3> scale{};
    std::array<double, 3> offset{};
    std::array<double, 3> min{};
    std::array<double, 3> max{};
    std::uint32_t vlr_count = 0;
    std::uint16_t point_record_length = 0;
    // As stored: LAZ writers set bits 6 and 7; the record layout is chosen
    // by the low six bits.
    std::uint8_t point_format = 0;
};

struct CopcInfo {
    std::array<double, 3> center{};
    double halfsize = 0.0;
    double spacing = 0.0;
    std::uint64_t root_hier_offset = 0;
    std::uint64_t root_hier_size = 0;
    double gpstime_minimum = 0.0;
    double gpstime_maximum = 0.0;
};

struct VlrContents {
    std::optional<std::vector<std::uint8_t>> laszip_vlr;
    CopcInfo info;
};

// Bytes of the LAS 1.4 header; the records start right after it.
inline constexpr std::size_t kLas14HeaderSize = 375;
// Bytes of one hierarchy page entry.
inline constexpr std::size_t kHierarchyEntrySize = 32;

}  // namespace qv::formats::copc

namespace qv::formats::copc::decode {
struct PointData;
}  // namespace qv::formats::copc::decode

namespace qv::formats::copc {

class CopcDataset {
public:
    static PointCloudResult<CopcDataset> open(std::string_view path);

    // Fills `hierarchy` from the root page and every child page it leads
    // to (entries of point count -1), each page read once.
    PointCloudResult<void> load_root_hierarchy();

    PointCloudResult<copc::decode::PointData> read_points(const OctreeKey& key) const;

    std::string path;
    std::optional<std::vector<std::uint8_t>> laszip_vlr;
    std::unordered_map<OctreeKey, HierarchyEntry, OctreeKeyHash> hierarchy;
    CopcHeader header;
    CopcInfo info;
    std::array<double, 3> root_min{};
    std::array<double, 3> root_max{};
};

// Reads `vlr_count` records from offset 375 of the open file `fd` of
// `file_size` bytes: the last laszip record's payload and the first COPC
// info record.
PointCloudResult<VlrContents> read_all_vlrs(int fd, std::uint64_t file_size, std::uint32_t vlr_count);

}  // namespace qv::formats::copc
