// The page store: one file of splat or point pages of fixed capacity with an
// index at its end, so that a reader fetches any one page with one read.
// Layout (little-endian): a 96-byte header ("QVXPGST1", version 1, kind,
// capacity, SH degree, page count, primitive count, index offset, payload
// start 96, store bounds, 16 reserved bytes), the page payloads back to
// back, then 56 bytes per page of index. The writer replaces its target
// only once the store is complete.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/memory/ledger.hpp"
#include "formats/files/output_file.hpp"
#include "formats/files/regular_file.hpp"
#include "points/splat/page_source.hpp"
#include "points/splat/ply_reader.hpp"

namespace qv::points::splat {

inline constexpr std::uint64_t kPageStoreHeaderBytes = 96;
inline constexpr std::uint64_t kPageIndexEntryBytes = 56;
inline constexpr std::uint64_t kPointRecordBytes = 16;
// A store holds fewer index entries than this; the reader refuses more.
inline constexpr std::uint64_t kMostPageStoreEntries = std::uint64_t{1} << 32;
// The index keeps a page's byte length in 32 bits: no page's records may
// take more bytes than this.
inline constexpr std::uint64_t kMostPageBytes = 0xFFFFFFFFu;

// Bytes of one splat record of the given SH degree: 56, 92, 152 or 236.
constexpr std::uint64_t splat_record_bytes(std::uint32_t sh_degree) noexcept {
    return 44 + 12 * static_cast<std::uint64_t>(sh_degree + 1) * (sh_degree + 1);
}

struct PageIndexEntry {
    std::uint64_t payload_offset = 0;
    std::uint32_t byte_length = 0;
    std::uint32_t count = 0;
    Float3 origin{};
    Float3 bounds_min{};
    Float3 bounds_max{};
};

struct PageStoreSummary {
    std::uint64_t page_count = 0;
    std::uint64_t primitive_count = 0;  // counted once per entry, aliases included
    std::uint64_t payload_bytes = 0;
    std::uint64_t file_bytes = 0;
};

class PageStoreWriter {
public:
    static Result<PageStoreWriter> create(std::string_view path, PageKind kind, std::uint32_t page_capacity,
                                          std::uint32_t sh_degree);

    // One page of every splat of `chunk`, in order; returns its index. A
    // refused page leaves the writer unchanged.
    Result<std::uint32_t> push_splat_page(const SplatChunk& chunk);
    // One page of coloured points (a point store only): each point's offset
    // from the page minimum and its four colour bytes (sRGB red, green, blue
    // and a fourth byte readers ignore). Refusals leave the writer unchanged.
    Result<std::uint32_t> push_point_page(std::span<const Float3> positions,
                                          std::span<const std::array<std::uint8_t, 4>> colours);
    // For other producers: `records` as the next page of `count` primitives
    // with its origin and bounds.
    Result<std::uint32_t> push_page_bytes(std::span<const std::uint8_t> records, std::uint32_t count,
                                          const Float3& origin, const Float3& bounds_min, const Float3& bounds_max);
    // Another entry for the records of page `page`, placed at `origin`.
    // Writes no bytes.
    Result<std::uint32_t> push_alias(std::uint32_t page, const Float3& origin, const Float3& bounds_min,
                                     const Float3& bounds_max);

    // Writes index and header, forces them to storage and puts the store in
    // its target's place. Without it the target is left as it was.
    Result<PageStoreSummary> finish() &&;

    PageKind kind() const noexcept { return kind_; }
    std::uint32_t page_capacity() const noexcept { return capacity_; }
    std::uint32_t sh_degree() const noexcept { return sh_degree_; }
    std::size_t page_count() const noexcept { return entries_.size(); }
    // The entry of page `page` (below page_count()).
    const PageIndexEntry& entry(std::uint32_t page) const { return entries_.at(page); }

private:
    PageStoreWriter() = default;
    void add_entry(const PageIndexEntry& entry);

    std::string path_;
    std::unique_ptr<formats::files::ReplacingOutput> output_;
    std::unique_ptr<formats::files::BufferedWriter> writer_;
    std::vector<PageIndexEntry> entries_;
    std::uint64_t offset_ = kPageStoreHeaderBytes;
    std::uint64_t primitives_ = 0;
    Float3 bounds_min_{};
    Float3 bounds_max_{};
    std::uint32_t capacity_ = 1;
    std::uint32_t sh_degree_ = 0;
    PageKind kind_ = PageKind::Splat;
};

// What a writer of `pages` index entries, whose largest page takes
// `largest_page_bytes` bytes, must settle before any work: the counts the
// reader refuses (Upload "<subject> make <pages> index entries, beyond the
// 4294967295 a page store may hold", "<subject> make pages of <bytes>
// bytes, beyond the 4294967295 a page store entry may hold"), then the
// writer's index (its entries and the index it writes at the end) booked
// in the host-memory ledger for as long as the handle lives (the ledger's
// Budget error).
Result<foundation::memory::ResourceHandle> book_page_store_index(std::string_view subject, std::uint64_t pages,
                                                     std::uint64_t largest_page_bytes);

// Whether the first 8 bytes of a file are a page store's magic.
bool is_page_store_magic(const std::array<std::uint8_t, 8>& head) noexcept;

class PageStoreFile final : public PageSource {
public:
    static Result<PageStoreFile> open(std::string_view path);

    PageKind kind() const override { return kind_; }
    std::uint32_t page_count() const override { return static_cast<std::uint32_t>(entries_.size()); }
    PageMeta meta(std::uint32_t page) const override;
    // Decodes page `page` (below page_count()); safe from several threads:
    // one read per page under the store's lock, decoding outside it.
    Result<SharedPayload> load(std::uint32_t page) const override;
    std::uint64_t logical_primitives() const override { return primitives_; }
    // "page-store[<pages> pages, <primitives> primitives] <path>".
    std::string label() const override;

    std::uint32_t page_capacity() const noexcept { return capacity_; }
    std::uint32_t sh_degree() const noexcept { return sh_degree_; }
    const std::vector<PageIndexEntry>& entries() const noexcept { return entries_; }

private:
    PageStoreFile(formats::files::RegularFile file, foundation::memory::ResourceHandle booking)
        : file_(std::move(file)), booking_(std::move(booking)), mutex_(std::make_unique<std::mutex>()) {}

    std::string path_;
    std::vector<PageIndexEntry> entries_;
    formats::files::RegularFile file_;
    foundation::memory::ResourceHandle booking_;
    std::unique_ptr<std::mutex> mutex_;
    std::uint64_t primitives_ = 0;
    std::uint32_t capacity_ = 1;
    std::uint32_t sh_degree_ = 0;
    PageKind kind_ = PageKind::Splat;
};

}  // namespace qv::points::splat
