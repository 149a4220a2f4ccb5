// Pages of LiDAR points drawn from the nodes of a COPC dataset: each page is
// a list of point ranges of octree nodes, decoded on demand, moved into the
// scene's frame and coloured (sRGB colours, else a class palette, else
// intensity). One decoded node is kept so that consecutive ranges of the
// same node, within a page or across pages loaded in turn, decode it once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "formats/copc/copc_dataset.hpp"
#include "formats/copc/copc_decode.hpp"
#include "points/splat/page_source.hpp"

namespace qv::points::splat {

// `count` points of node `key` from its point `first` on.
struct CopcNodeRange {
    formats::copc::OctreeKey key;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct CopcPage {
    std::vector<CopcNodeRange> ranges;
    Float3 bounds_min{};
    Float3 bounds_max{};
    std::uint32_t point_count = 0;  // the ranges' counts summed
};

// What the page source asks of a COPC dataset; the dataset is one, and
// tests put a counting one in its place.
class CopcNodeReader {
public:
    virtual ~CopcNodeReader() = default;
    virtual formats::copc::PointCloudResult<formats::copc::decode::PointData> read_points(
        const formats::copc::OctreeKey& key) const = 0;
    // Nodes in the dataset's hierarchy.
    virtual std::size_t node_count() const = 0;
};

class CopcDatasetNodes final : public CopcNodeReader {
public:
    explicit CopcDatasetNodes(formats::copc::CopcDataset dataset) : dataset_(std::move(dataset)) {}
    formats::copc::PointCloudResult<formats::copc::decode::PointData> read_points(
        const formats::copc::OctreeKey& key) const override {
        return dataset_.read_points(key);
    }
    std::size_t node_count() const override { return dataset_.hierarchy.size(); }

private:
    formats::copc::CopcDataset dataset_;
};

// Frame rules of the conversion: positions are taken relative to `origin`
// when it is finite and longer than the smallest normal double, and stored
// as (x, z, -y) with `swap_axes`.
struct CopcFrame {
    std::array<double, 3> origin{};
    bool swap_axes = false;
};

// One decoded node as points in the frame, with one linear colour each.
PointPayload copc_node_payload(const formats::copc::decode::PointData& node, const CopcFrame& frame);

// Linear colour of a LAS class code: the palette for 2..17, grey otherwise.
Float3 classification_color(std::uint8_t code) noexcept;

class CopcPageSource final : public PageSource {
public:
    CopcPageSource(std::shared_ptr<const CopcNodeReader> nodes, std::string path, std::vector<CopcPage> pages,
                   CopcFrame frame, std::uint64_t logical_points);

    PageKind kind() const override { return PageKind::Point; }
    std::uint32_t page_count() const override { return static_cast<std::uint32_t>(pages_.size()); }
    PageMeta meta(std::uint32_t page) const override;
    // Safe from several threads: the cache lock is held only to look up or
    // replace the kept node, never while decoding.
    Result<SharedPayload> load(std::uint32_t page) const override;
    std::uint64_t logical_primitives() const override { return logical_points_; }
    // "copc[<nodes> nodes, <points> points] <path>".
    std::string label() const override;

private:
    Result<std::shared_ptr<const PointPayload>> node(const formats::copc::OctreeKey& key) const;

    std::shared_ptr<const CopcNodeReader> nodes_;
    std::string path_;
    std::vector<CopcPage> pages_;
    CopcFrame frame_;
    std::uint64_t logical_points_ = 0;
    mutable std::mutex cache_mutex_;
    mutable std::optional<formats::copc::OctreeKey> cached_key_;
    mutable std::shared_ptr<const PointPayload> cached_;
};

}  // namespace qv::points::splat
