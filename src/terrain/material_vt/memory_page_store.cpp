/*
 * Turns one RGBA8 image into a mip chain and cuts square pages out of it on request. from_rgba8()
 * checks the bytes, builds the chain and hashes the base image; page() refuses to work until
 * rebind_tile_geometry() has made a sibling store with a non-zero tile size. Siblings share one
 * immutable chain, so changing the tiling copies no texels. page() relies on contains() for the
 * key's range, then clamps its reads to the level.
 */
#include "terrain/material_vt/memory_page_store.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace qv::terrain::material_vt {

std::vector<MemoryMip> build_mip_chain(std::span<const std::uint8_t> rgba8, std::uint32_t width,
                                       std::uint32_t height) {
    std::vector<MemoryMip> chain;
    chain.push_back({std::vector<std::uint8_t>(rgba8.begin(), rgba8.end()), width, height});
    while (chain.back().width > 1 || chain.back().height > 1) {
        // This reference points into chain, so the push_back below must stay after its last use:
        // growing the vector can move its elements.
        const MemoryMip& src = chain.back();
        const std::uint32_t w = std::max<std::uint32_t>(src.width, 1), h = std::max<std::uint32_t>(src.height, 1);
        MemoryMip next;
        // Subtracting the floored half rounds up: 5 becomes 3, then 2, then 1. A side of 1 stays 1
        // while the other side keeps shrinking.
        next.width = w - w / 2;
        next.height = h - h / 2;
        next.texels.resize(std::size_t{next.width} * next.height * 4);
        for (std::uint32_t y = 0; y < next.height; ++y) {
            for (std::uint32_t x = 0; x < next.width; ++x) {
                std::array<std::uint32_t, 4> sum{};
                std::uint32_t count = 0;
                // Bounding by the source size drops samples past an odd edge. With width 5, x = 2
                // covers only column 4, so count is 2 over two rows and the mean isn't darkened by
                // absent texels.
                for (std::uint32_t sy = 2 * y; sy < std::min(2 * y + 2, src.height); ++sy)
                    for (std::uint32_t sx = 2 * x; sx < std::min(2 * x + 2, src.width); ++sx, ++count)
                        for (std::size_t c = 0; c < 4; ++c)
                            sum[c] += src.texels[(std::size_t{sy} * src.width + sx) * 4 + c];
                // count stays 0 only for an image with one zero side; the divisor of 1 then yields
                // zero-valued texels instead of a division by zero.
                for (std::size_t c = 0; c < 4; ++c)
                    next.texels[(std::size_t{y} * next.width + x) * 4 + c] =
                        static_cast<std::uint8_t>(sum[c] / std::max<std::uint32_t>(count, 1));
            }
        }
        chain.push_back(std::move(next));
    }
    return chain;
}

Result<std::shared_ptr<MemoryPageStore>> MemoryPageStore::from_rgba8(std::span<const std::uint8_t> rgba8,
                                                                     std::uint32_t width, std::uint32_t height) {
    // Two 32-bit sides times 4 can pass 64 bits: a product that wrapped
    // would let a short (even empty) buffer pass as a huge image.
    std::uint64_t expected = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &expected))
        return unexpected(Error::invalid_argument("VT ingest of " + std::to_string(width) + "x" +
                                                  std::to_string(height) +
                                                  " RGBA8 texels exceeds 64-bit byte sizes"));
    if (rgba8.size() != expected)
        return unexpected(Error::invalid_argument("VT ingest size mismatch: expected " + std::to_string(expected) +
                                                  " RGBA8 bytes for " + std::to_string(width) + "x" +
                                                  std::to_string(height) + ", got " + std::to_string(rgba8.size())));
    if (width == 0 || height == 0)
        return unexpected(Error::invalid_argument("VT ingest needs a non-empty image, got " + std::to_string(width) +
                                                  "x" + std::to_string(height)));
    PageStoreMetadata metadata;
    metadata.virtual_width = width;
    metadata.virtual_height = height;
    metadata.family_count = 3;
    auto levels = std::make_shared<const std::vector<MemoryMip>>(build_mip_chain(rgba8, width, height));
    // The constructor is private, which rules out make_shared here. The digest covers the base
    // level's bytes alone and rebinding passes it on, so it identifies the image whatever the
    // tiling.
    return std::shared_ptr<MemoryPageStore>(new MemoryPageStore(foundation::crypto::sha256(rgba8), std::move(levels), metadata));
}

std::uint64_t MemoryPageStore::page_count() const {
    const std::uint32_t tx = store_tiles_x(metadata_), ty = store_tiles_y(metadata_);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < levels_->size(); ++i)
        total += std::uint64_t{store_page_grid(tx, i)} * store_page_grid(ty, i);
    return total;
}

// tile_size is tested first, so an untiled store holds no page. key.mip isn't compared with the
// chain length; page() covers that by clamping its level index.
bool MemoryPageStore::contains(const PageKey& key) const {
    return metadata_.tile_size != 0 && key.x < store_page_grid(store_tiles_x(metadata_), key.mip) &&
           key.y < store_page_grid(store_tiles_y(metadata_), key.mip);
}

Result<PageBytes> MemoryPageStore::page(const PageKey& key) const {
    if (metadata_.tile_size == 0)
        return unexpected(Error::invalid_argument(
            "in-RAM VT store has no committed tiling; rebind_tile_geometry must run first"));
    if (!contains(key)) return unexpected(Error::invalid_argument("in-RAM VT store has no page " + debug_text(key)));
    const MemoryMip& level = (*levels_)[std::min<std::size_t>(key.mip, levels_->size() - 1)];
    // The sum is taken in 64 bits so a huge border can't wrap to a small side. A tile of 128 with
    // border 4 gives 136, hence 136 x 136 x 4 = 73984 bytes.
    const std::uint64_t side = std::uint64_t{metadata_.tile_size} +
                               std::min<std::uint64_t>(2ull * metadata_.tile_border, 0xFFFF'FFFFull);
    if (side > kMaxMemoryPageSide)
        return unexpected(Error::invalid_argument("in-RAM VT store page side " + std::to_string(side) +
                                                  " exceeds " + std::to_string(kMaxMemoryPageSide) + " texels"));
    std::vector<std::uint8_t> bytes(side * side * 4);
    // Coordinates in 64 bits: page origins can lie far outside the level.
    const std::int64_t x0 = std::int64_t{key.x} * metadata_.tile_size - metadata_.tile_border;
    const std::int64_t y0 = std::int64_t{key.y} * metadata_.tile_size - metadata_.tile_border;
    for (std::uint64_t i = 0; i < side; ++i) {
        // Clamping repeats the edge texels in borders and past the image. With tile 128 and border
        // 4, page x = 1 starts at 124; on a level 200 wide, columns 200 to 259 all read column
        // 199.
        const std::int64_t sy = std::clamp<std::int64_t>(y0 + static_cast<std::int64_t>(i), 0, level.height - 1);
        for (std::uint64_t j = 0; j < side; ++j) {
            const std::int64_t sx = std::clamp<std::int64_t>(x0 + static_cast<std::int64_t>(j), 0, level.width - 1);
            const std::uint8_t* src = level.texels.data() + (static_cast<std::size_t>(sy) * level.width + sx) * 4;
            std::copy(src, src + 4, bytes.data() + (i * side + j) * 4);
        }
    }
    const auto side32 = static_cast<std::uint32_t>(side);
    return PageBytes::create(PageFormat::Rgba8Srgb, side32, side32, std::move(bytes));
}

Result<std::optional<std::shared_ptr<VirtualTextureStore>>> MemoryPageStore::rebind_tile_geometry(
    std::uint32_t tile_size, std::uint32_t tile_border) const {
    if (tile_size == 0) return unexpected(Error::invalid_argument("VT atlas tile size must be > 0"));
    // An empty optional means the geometry is already in place and the caller keeps using the
    // store it has.
    if (metadata_.tile_size == tile_size && metadata_.tile_border == tile_border)
        return std::optional<std::shared_ptr<VirtualTextureStore>>{};
    PageStoreMetadata metadata = metadata_;
    metadata.tile_size = tile_size;
    metadata.tile_border = tile_border;
    return std::optional<std::shared_ptr<VirtualTextureStore>>(
        std::shared_ptr<VirtualTextureStore>(new MemoryPageStore(content_hash_, levels_, metadata)));
}

}  // namespace qv::terrain::material_vt
