// A runtime without a GPU half, over stores that hold chosen pages.
#pragma once

#include <functional>
#include <memory>

#include "terrain/material_vt/runtime.hpp"

namespace qv::terrain::material_vt::testing {

// A store whose pages are whatever `holds` says; it serves no bytes.
class FakeStore final : public VirtualTextureStore {
public:
    explicit FakeStore(std::function<bool(const PageKey&)> holds) : holds_(std::move(holds)) {}
    Result<PageBytes> page(const PageKey&) const override {
        return unexpected(Error::unsupported("fake store serves no bytes"));
    }
    const PageStoreMetadata& metadata() const override { return metadata_; }
    const foundation::crypto::Sha256Digest& content_hash() const override { return hash_; }
    std::uint64_t page_count() const override { return 0; }
    bool contains(const PageKey& key) const override { return holds_(key); }

private:
    std::function<bool(const PageKey&)> holds_;
    PageStoreMetadata metadata_;
    foundation::crypto::Sha256Digest hash_{};
};

inline SharedPageStore store_holding_all() {
    return std::make_shared<FakeStore>([](const PageKey&) { return true; });
}

inline SharedPageStore store_from_mip(std::uint32_t first_mip) {
    return std::make_shared<FakeStore>([first_mip](const PageKey& k) { return k.mip >= first_mip; });
}

// 4 x 4 tiles of 4 texels (16 x 16 virtual texels), 3 mips, an atlas of
// 4 x 4 slots, every family enabled.
inline RuntimeConfig small_config(std::uint32_t material_count = 1) {
    RuntimeConfig c;
    c.virtual_size_px = {16, 16};
    c.tile_size = 4;
    c.tile_border = 0;
    c.atlas_size = 16;
    c.material_count = material_count;
    c.mip_count = 3;
    c.tiles_x = 4;
    c.tiles_y = 4;
    c.capacity_pages = 16;
    c.residency_budget_mb = 1.0f;
    c.family_mask = 0b111;
    c.use_feedback = true;
    return c;
}

inline std::unique_ptr<TerrainMaterialVTRuntime> make_runtime(const RuntimeConfig& config) {
    auto rt = TerrainMaterialVTRuntime::create(config);
    return rt.ok() ? std::move(rt).value() : nullptr;
}

inline void add_source(TerrainMaterialVTRuntime& rt, std::uint32_t family, std::uint32_t material,
                       SharedPageStore store) {
    foundation::crypto::Sha256Digest hash{};
    hash[0] = static_cast<std::uint8_t>(0xA0 + 4 * family + material);
    rt.prepared_sources[{family, material}] = PreparedVTSource{std::move(store), hash, 1 + 4 * family + material};
}

// Marks a tile resident in the slot cache and its page-table entry.
inline void make_resident(TerrainMaterialVTRuntime& rt, const TileKey& key) {
    rt.tile_cache.insert_tile(rt.tile_cache_id(key));
    const std::uint32_t nx = tiles_at_mip(rt.tiles_x, key.mip_level);
    rt.page_tables[rt.level_index(key.family_slot, key.material_index, key.mip_level)][key.x + nx * key.y] =
        PageTableEntry{0.25f, 0.5f, 1, 1.0f};
}

}  // namespace qv::terrain::material_vt::testing
