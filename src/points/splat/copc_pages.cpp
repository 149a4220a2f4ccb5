#include "points/splat/copc_pages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "foundation/memory/ledger.hpp"
#include "points/splat/page_store.hpp"

namespace qv::points::splat {
namespace {

using formats::copc::OctreeKey;

std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t> unsigned_key(const OctreeKey& key) {
    return {static_cast<std::uint32_t>(key.level), static_cast<std::uint32_t>(key.x),
            static_cast<std::uint32_t>(key.y), static_cast<std::uint32_t>(key.z)};
}

// x in bit 0, y in bit 1 and z in bit 2 of each triple, from the low 21
// bits of each coordinate.
std::uint64_t morton_code(const OctreeKey& key) {
    std::uint64_t code = 0;
    const std::uint32_t axes[3] = {static_cast<std::uint32_t>(key.x), static_cast<std::uint32_t>(key.y),
                                   static_cast<std::uint32_t>(key.z)};
    for (int bit = 0; bit < 21; ++bit) {
        for (int a = 0; a < 3; ++a) code |= static_cast<std::uint64_t>((axes[a] >> bit) & 1u) << (3 * bit + a);
    }
    return code;
}

Error copc_error(std::string_view path, const std::string& message) {
    return Error::upload("COPC " + std::string(path) + ": " + message);
}

Error too_many_pages(std::string_view path, std::uint32_t capacity, const std::string& pages) {
    return copc_error(path, "pages of " + std::to_string(capacity) + " points make " + pages + " pages, beyond the " +
                                std::to_string(kMostPageStoreEntries - 1) + " a page source may hold");
}

CopcPage page_of(const CopcNode& node, std::uint32_t first, std::uint32_t count) {
    return CopcPage{{CopcNodeRange{node.key, first, count}}, node.box.min, node.box.max, count};
}

}  // namespace

Aabb copc_key_box(const OctreeKey& key, const std::array<double, 3>& root_min, const std::array<double, 3>& root_max,
                  const CopcFrame& frame) {
    std::array<double, 3> lo = root_min;
    std::array<double, 3> hi = root_max;
    const std::uint32_t axes[3] = {static_cast<std::uint32_t>(key.x), static_cast<std::uint32_t>(key.y),
                                   static_cast<std::uint32_t>(key.z)};
    // A level beyond the key's 32 bits adds no more halvings.
    const int levels = std::clamp(key.level, 0, 32);
    for (int bit = levels - 1; bit >= 0; --bit) {
        for (int a = 0; a < 3; ++a) {
            const double mid = (lo[a] + hi[a]) * 0.5;
            if ((axes[a] >> bit) & 1u) {
                lo[a] = mid;
            } else {
                hi[a] = mid;
            }
        }
    }
    const auto to_frame = [&](const std::array<double, 3>& corner) {
        std::array<float, 3> p;
        for (int a = 0; a < 3; ++a) p[a] = static_cast<float>(corner[a] - frame.origin[a]);
        if (frame.swap_axes) p = {p[0], p[2], -p[1]};
        return p;
    };
    const auto first = to_frame(lo);
    const auto second = to_frame(hi);
    Aabb box;
    for (int a = 0; a < 3; ++a) {
        // The sign flip of the swap turns the corners around on the new z.
        box.min[a] = std::min(first[a], second[a]);
        box.max[a] = std::max(first[a], second[a]);
    }
    return box;
}

std::vector<CopcNode> copc_nodes(const formats::copc::CopcDataset& dataset, const CopcFrame& frame,
                                 std::uint64_t& total) {
    total = 0;
    std::vector<CopcNode> nodes;
    nodes.reserve(dataset.hierarchy.size());
    for (const auto& [key, entry] : dataset.hierarchy) {
        if (entry.point_count <= 0) continue;
        const auto count = static_cast<std::uint32_t>(entry.point_count);
        total += count;
        nodes.push_back({key, count, copc_key_box(key, dataset.root_min, dataset.root_max, frame)});
    }
    return nodes;
}

Result<std::vector<CopcPage>> pack_copc_nodes(std::vector<CopcNode> nodes, std::uint32_t capacity,
                                              std::string_view path) {
    if (capacity == 0) return unexpected(Error::upload("COPC page capacity must be > 0"));
    const std::uint32_t large_from = capacity / 2;
    std::vector<CopcNode> large;
    std::vector<CopcNode> small;
    for (auto& node : nodes) {
        if (node.count == 0) continue;
        (node.count >= large_from ? large : small).push_back(node);
    }
    std::stable_sort(large.begin(), large.end(),
                     [](const CopcNode& l, const CopcNode& r) { return unsigned_key(l.key) < unsigned_key(r.key); });
    std::stable_sort(small.begin(), small.end(), [](const CopcNode& l, const CopcNode& r) {
        const auto key = [](const CopcNode& n) {
            return std::make_tuple(static_cast<std::uint32_t>(n.key.level), morton_code(n.key),
                                   static_cast<std::uint32_t>(n.key.x), static_cast<std::uint32_t>(n.key.y),
                                   static_cast<std::uint32_t>(n.key.z));
        };
        return key(l) < key(r);
    });
    // The counts come from the file: the page list they ask for is checked
    // against the host budget before any of it is made.
    std::uint64_t most_pages = small.size();
    std::uint64_t small_points = 0;
    for (const auto& node : large) most_pages += (static_cast<std::uint64_t>(node.count) + capacity - 1) / capacity;
    for (const auto& node : small) small_points += node.count;
    // Every large node's pages and at least the small points' share of full
    // pages: a source numbers its pages in 32 bits, so a list that long
    // could never be read.
    const std::uint64_t fewest_pages = most_pages - small.size() + (small_points + capacity - 1) / capacity;
    if (fewest_pages >= kMostPageStoreEntries) {
        return unexpected(too_many_pages(path, capacity, "at least " + std::to_string(fewest_pages)));
    }
    const std::uint64_t list_bytes = most_pages * (sizeof(CopcPage) + sizeof(CopcNodeRange));
    auto booking = foundation::memory::tracked_host_allocation(list_bytes, "copc-page-list");
    if (!booking.ok()) return unexpected(std::move(booking).error());
    std::vector<CopcPage> pages;
    for (const auto& node : large) {
        for (std::uint64_t start = 0; start < node.count; start += capacity) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, node.count - start));
            pages.push_back(page_of(node, static_cast<std::uint32_t>(start), count));
        }
    }
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    std::optional<CopcPage> open;
    std::int32_t open_level = 0;
    for (const auto& node : small) {
        if (!open || node.key.level != open_level ||
            static_cast<std::uint64_t>(open->point_count) + node.count > capacity) {
            if (open) pages.push_back(std::move(*open));
            open = CopcPage{{}, {kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}, 0};
            open_level = node.key.level;
        }
        open->ranges.push_back({node.key, 0, node.count});
        widen_bounds(open->bounds_min, open->bounds_max, node.box.min, node.box.max);
        open->point_count += node.count;
    }
    if (open) pages.push_back(std::move(*open));
    if (pages.empty()) return unexpected(copc_error(path, "the hierarchy contains no points"));
    if (pages.size() >= kMostPageStoreEntries) {
        return unexpected(too_many_pages(path, capacity, std::to_string(pages.size())));
    }
    return pages;
}

Result<std::shared_ptr<const CopcPageSource>> open_copc_page_source(const std::string& path,
                                                                    const std::array<double, 3>& origin, bool z_up,
                                                                    std::uint32_t capacity) {
    for (const double c : origin) {
        if (!std::isfinite(c)) return unexpected(Error::upload("point cloud frame origin must be finite"));
    }
    auto dataset = formats::copc::CopcDataset::open(path);
    if (!dataset) return unexpected(copc_error(path, dataset.error().display()));
    const CopcFrame frame{origin, z_up};
    std::uint64_t total = 0;
    std::vector<CopcNode> nodes = copc_nodes(*dataset, frame, total);
    auto pages = pack_copc_nodes(std::move(nodes), capacity, path);
    if (!pages) return unexpected(std::move(pages).error());
    auto reader = std::make_shared<const CopcDatasetNodes>(std::move(dataset).value());
    return std::shared_ptr<const CopcPageSource>(
        std::make_shared<const CopcPageSource>(std::move(reader), path, std::move(pages).value(), frame, total));
}

}  // namespace qv::points::splat
