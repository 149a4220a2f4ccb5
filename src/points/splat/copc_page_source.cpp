#include "points/splat/copc_page_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::points::splat {
namespace {

std::string copc_key_text(const formats::copc::OctreeKey& key) {
    return std::to_string(key.level) + "-" + std::to_string(key.x) + "-" + std::to_string(key.y) + "-" +
           std::to_string(key.z);
}

// Reservations follow what the pages claim only up to this many points; a
// larger page grows as its nodes deliver.
constexpr std::size_t kReservedPagePoints = 1u << 20;

}  // namespace

Float3 classification_color(std::uint8_t code) noexcept {
    switch (code) {
        case 2: return {0.35f, 0.26f, 0.17f};
        case 3: return {0.25f, 0.42f, 0.16f};
        case 4: return {0.17f, 0.38f, 0.12f};
        case 5: return {0.10f, 0.30f, 0.08f};
        case 6: return {0.55f, 0.52f, 0.50f};
        case 9: return {0.10f, 0.22f, 0.40f};
        case 17: return {0.40f, 0.40f, 0.42f};
        default: return {0.5f, 0.5f, 0.5f};
    }
}

PointPayload copc_node_payload(const formats::copc::decode::PointData& node, const CopcFrame& frame) {
    const std::size_t n = node.positions.size() / 3;
    std::array<double, 3> origin = frame.origin;
    const bool finite = std::isfinite(origin[0]) && std::isfinite(origin[1]) && std::isfinite(origin[2]);
    if (!finite || !(std::hypot(origin[0], origin[1], origin[2]) > std::numeric_limits<double>::min())) {
        origin = {0.0, 0.0, 0.0};
    }
    const bool rgb = node.colors && node.colors->size() >= 3 * n;
    PointPayload payload;
    payload.positions.reserve(n);
    payload.colors.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const float x = static_cast<float>(node.positions[3 * j] - origin[0]);
        const float y = static_cast<float>(node.positions[3 * j + 1] - origin[1]);
        const float z = static_cast<float>(node.positions[3 * j + 2] - origin[2]);
        payload.positions.push_back(frame.swap_axes ? Float3{x, z, -y} : Float3{x, y, z});
        if (rgb) {
            const std::uint8_t* c = node.colors->data() + 3 * j;
            payload.colors.push_back({srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2])});
        } else if (node.classifications && j < node.classifications->size()) {
            payload.colors.push_back(classification_color((*node.classifications)[j]));
        } else if (node.intensities && j < node.intensities->size()) {
            const float grey = static_cast<float>((*node.intensities)[j]) / 65535.0f;
            payload.colors.push_back({grey, grey, grey});
        } else {
            payload.colors.push_back({0.5f, 0.5f, 0.5f});
        }
    }
    return payload;
}

CopcPageSource::CopcPageSource(std::shared_ptr<const CopcNodeReader> nodes, std::string path,
                               std::vector<CopcPage> pages, CopcFrame frame, std::uint64_t logical_points)
    : nodes_(std::move(nodes)),
      path_(std::move(path)),
      pages_(std::move(pages)),
      frame_(frame),
      logical_points_(logical_points) {}

PageMeta CopcPageSource::meta(std::uint32_t page) const {
    const CopcPage& p = pages_.at(page);
    return {p.point_count, p.bounds_min, p.bounds_max, PageKind::Point};
}

Result<std::shared_ptr<const PointPayload>> CopcPageSource::node(const formats::copc::OctreeKey& key) const {
    {
        std::lock_guard lock(cache_mutex_);
        if (cached_ && cached_key_ == key) return cached_;
    }
    auto decoded = nodes_->read_points(key);
    if (!decoded.ok()) {
        return unexpected(Error::upload("COPC " + path_ + ": node " + copc_key_text(key) + ": " +
                                        decoded.error().display()));
    }
    auto payload = std::make_shared<const PointPayload>(copc_node_payload(*decoded, frame_));
    std::lock_guard lock(cache_mutex_);
    cached_key_ = key;
    cached_ = payload;
    return payload;
}

Result<SharedPayload> CopcPageSource::load(std::uint32_t page) const {
    const CopcPage& p = pages_.at(page);
    PointPayload out;
    out.positions.reserve(std::min<std::size_t>(p.point_count, kReservedPagePoints));
    out.colors.reserve(std::min<std::size_t>(p.point_count, kReservedPagePoints));
    for (const CopcNodeRange& range : p.ranges) {
        auto points = node(range.key);
        QV_TRY(points);
        const PointPayload& held = **points;
        const std::uint64_t end = std::uint64_t(range.first) + range.count;
        if (held.positions.size() < end) {
            return unexpected(Error::upload("COPC " + path_ + ": node " + copc_key_text(range.key) + " decoded " +
                                            std::to_string(held.positions.size()) +
                                            " points but the hierarchy promised " + std::to_string(end)));
        }
        out.positions.insert(out.positions.end(), held.positions.begin() + range.first,
                             held.positions.begin() + static_cast<std::ptrdiff_t>(end));
        out.colors.insert(out.colors.end(), held.colors.begin() + range.first,
                          held.colors.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return SharedPayload(std::make_shared<const PagePayload>(std::move(out)));
}

std::string CopcPageSource::label() const {
    return "copc[" + std::to_string(nodes_->node_count()) + " nodes, " + std::to_string(logical_points_) +
           " points] " + path_;
}

}  // namespace qv::points::splat
