// Sources of pages for fused renders: an in-memory splat cloud, a page-store
// file or COPC nodes, behind one interface that page loaders call from
// several threads, and the spatial partition that cuts positions into pages
// of bounded size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "points/splat/gaussian_cloud.hpp"
#include "points/splat/ply_reader.hpp"

namespace qv::points::splat {

enum class PageKind : std::uint8_t { Splat = 0, Point = 1 };

struct PageMeta {
    std::uint32_t count = 0;
    Float3 bounds_min{};
    Float3 bounds_max{};
    PageKind kind = PageKind::Splat;
};

// Points of one page: positions and linear colours.
struct PointPayload {
    std::vector<Float3> positions;
    std::vector<Float3> colors;
};

// What decoding one page yields; immutable and shared once built.
using PagePayload = std::variant<SplatChunk, PointPayload>;
using SharedPayload = std::shared_ptr<const PagePayload>;

class PageSource {
public:
    virtual ~PageSource() = default;
    virtual PageKind kind() const = 0;
    virtual std::uint32_t page_count() const = 0;
    // `page` below page_count().
    virtual PageMeta meta(std::uint32_t page) const = 0;
    virtual Result<SharedPayload> load(std::uint32_t page) const = 0;
    virtual std::uint64_t logical_primitives() const = 0;
    virtual std::string label() const = 0;
};

// sRGB byte to linear light.
float srgb_to_linear(std::uint8_t value) noexcept;

// Cuts `positions` into pages of at most max(capacity, 1) indices by
// recursive splits on the axis of largest extent; every page but the last
// is full, and pages come out lower half first.
std::vector<std::vector<std::uint32_t>> paginate(std::span<const Float3> positions, std::uint32_t capacity);

// The splats `indices` name, in that order, with their band triples.
SplatChunk gather_splats(const GaussianSplatCloud& cloud, std::span<const std::uint32_t> indices);

// The pages of an in-memory cloud.
class SplatCloudSource final : public PageSource {
public:
    SplatCloudSource(std::shared_ptr<const GaussianSplatCloud> cloud, std::uint32_t page_capacity);

    PageKind kind() const override { return PageKind::Splat; }
    std::uint32_t page_count() const override { return static_cast<std::uint32_t>(pages_.size()); }
    PageMeta meta(std::uint32_t page) const override { return metas_.at(page); }
    Result<SharedPayload> load(std::uint32_t page) const override;
    std::uint64_t logical_primitives() const override { return cloud_->count(); }
    std::string label() const override;

    const std::vector<std::vector<std::uint32_t>>& pages() const noexcept { return pages_; }

private:
    std::shared_ptr<const GaussianSplatCloud> cloud_;
    std::vector<std::vector<std::uint32_t>> pages_;
    std::vector<PageMeta> metas_;
};

}  // namespace qv::points::splat
