// The material page-store file ("QVXVT1", version 2): a 96-byte header, a
// directory of 64-byte entries sorted by (family, mip, morton2(x, y)), and
// raw page payloads, each checked against its SHA-256 on every read from
// disk. Every length the file declares is held against the file's size and
// the page count against what the store's geometry can hold and an absolute
// cap before anything is allocated for it, and the directory is read and
// checked in chunks, so a hostile or truncated file fails with a message
// instead of exhausting memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/material_vt/page_cache.hpp"
#include "terrain/material_vt/page_store.hpp"

namespace qv::terrain::material_vt {

inline constexpr std::uint64_t kStoreHeaderBytes = 96;
inline constexpr std::uint64_t kStoreEntryBytes = 64;
inline constexpr std::uint32_t kStoreVersion = 2;
// Page coordinates must fit the 16 bits per axis that morton2 interleaves.
inline constexpr std::uint32_t kMortonAxisLimit = 65536;
// Pages one store file may list: a million pages of 128 x 128 texels are
// 2^34 texels (64 GiB of RGBA), far beyond any material, while their
// directory (64 MiB on disk, about as much in memory) stays affordable to
// read.
inline constexpr std::uint64_t kMaxStorePages = 1ull << 20;
// Directory entries read and checked at a time (256 KiB).
inline constexpr std::uint64_t kDirectoryChunkEntries = 4096;

struct StoreDirectoryEntry {
    std::uint64_t offset = 0;
    foundation::crypto::Sha256Digest sha256{};
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t family = 0;
    std::uint8_t mip = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stored_len = 0;
    std::uint32_t raw_len = 0;
    PageFormat format = PageFormat::Rgba8Srgb;

    PageKey key() const noexcept { return {family, mip, x, y}; }
};

// Named for the store's role (a read-only view of a packed file); the
// file is read with positional reads, never mapped.
class MmapPageStore final : public VirtualTextureStore {
public:
    // Opens a regular file only, without waiting on whatever the path names.
    static Result<std::shared_ptr<MmapPageStore>> open_with_cache(std::string_view path,
                                                                  std::uint64_t cache_capacity_bytes);
    ~MmapPageStore() override;
    MmapPageStore(const MmapPageStore&) = delete;
    MmapPageStore& operator=(const MmapPageStore&) = delete;

    const StoreDirectoryEntry* entry(const PageKey& key) const;
    const std::string& path() const noexcept { return path_; }
    const std::vector<StoreDirectoryEntry>& directory() const noexcept { return directory_; }
    const MaterializationPlan& plan() const noexcept { return plan_; }
    // Bytes and pages held by the decoded-page cache.
    std::uint64_t cached_bytes() const;
    std::size_t cached_pages() const;

    Result<PageBytes> page(const PageKey& key) const override;
    const PageStoreMetadata& metadata() const override { return metadata_; }
    const foundation::crypto::Sha256Digest& content_hash() const override { return content_hash_; }
    std::uint64_t page_count() const override { return directory_.size(); }
    bool contains(const PageKey& key) const override { return entry(key) != nullptr; }
    std::uint32_t min_materialized_mip() const override { return plan_.coarse_min_mip; }

private:
    MmapPageStore(std::string path, int fd, std::uint64_t file_size, std::uint64_t cache_capacity);
    // Directory entries of (family, mip) inside a page rectangle.
    std::uint64_t count_in_region(std::uint32_t family, std::uint32_t mip, std::uint32_t x0, std::uint32_t y0,
                                  std::uint32_t w, std::uint32_t h) const;

    std::string path_;
    std::vector<StoreDirectoryEntry> directory_;
    PageStoreMetadata metadata_;
    foundation::crypto::Sha256Digest content_hash_{};
    mutable std::mutex cache_mutex_;
    mutable PageCache cache_;
    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    MaterializationPlan plan_;
};

}  // namespace qv::terrain::material_vt
