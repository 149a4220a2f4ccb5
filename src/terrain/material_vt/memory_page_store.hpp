// Pages cut on demand out of an RGBA8 image registered from Python, with a
// mip chain built once at registration. The store starts untiled; binding a
// tile geometry makes a new store that shares the same chain.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "terrain/material_vt/page_store.hpp"

namespace qv::terrain::material_vt {

struct MemoryMip {
    std::vector<std::uint8_t> texels;  // RGBA8, row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Level i + 1 halves level i, rounding up, each texel the truncated mean of
// its 2 x 2 footprint (fewer samples at odd edges); the chain ends at 1 x 1.
std::vector<MemoryMip> build_mip_chain(std::span<const std::uint8_t> rgba8, std::uint32_t width,
                                       std::uint32_t height);

// The largest page side a memory store cuts: no atlas a device offers holds
// a wider slot, and a larger side would only exhaust memory.
inline constexpr std::uint64_t kMaxMemoryPageSide = 16384;

class MemoryPageStore final : public VirtualTextureStore {
public:
    // The bytes must hold width x height RGBA8 texels ("VT ingest size
    // mismatch: expected 64 RGBA8 bytes for 4x4, got 63"); sizes must be
    // non-zero.
    static Result<std::shared_ptr<MemoryPageStore>> from_rgba8(std::span<const std::uint8_t> rgba8,
                                                               std::uint32_t width, std::uint32_t height);

    Result<PageBytes> page(const PageKey& key) const override;
    const PageStoreMetadata& metadata() const override { return metadata_; }
    const foundation::crypto::Sha256Digest& content_hash() const override { return content_hash_; }
    std::uint64_t page_count() const override;
    bool contains(const PageKey& key) const override;
    Result<std::optional<std::shared_ptr<VirtualTextureStore>>> rebind_tile_geometry(
        std::uint32_t tile_size, std::uint32_t tile_border) const override;

    const std::vector<MemoryMip>& levels() const noexcept { return *levels_; }

private:
    MemoryPageStore(foundation::crypto::Sha256Digest hash, std::shared_ptr<const std::vector<MemoryMip>> levels,
                    PageStoreMetadata metadata)
        : content_hash_(hash), levels_(std::move(levels)), metadata_(metadata) {}

    foundation::crypto::Sha256Digest content_hash_{};
    std::shared_ptr<const std::vector<MemoryMip>> levels_;
    PageStoreMetadata metadata_;
};

}  // namespace qv::terrain::material_vt
