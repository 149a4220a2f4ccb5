#include "terrain/material_vt/store_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <tuple>

#include "formats/files/regular_file.hpp"
#include "terrain/material_vt/positional_read.hpp"
#include "terrain/cache/le_bytes.hpp"

namespace qv::terrain::material_vt {

using terrain::cache::read_le_u16;
using terrain::cache::read_le_u32;
using terrain::cache::read_le_u64;

namespace {

// "QVXVT1" and two zero bytes, read as one little-endian word.
constexpr std::uint64_t kStoreMagic = 0x0000'3154'5658'5651ull;

Error store_data_error(std::string message) { return Error::invalid_data(message); }

// The directory order: family, then mip, then the Morton code of (x, y).
std::tuple<std::uint8_t, std::uint8_t, std::uint32_t> directory_order(std::uint8_t family, std::uint8_t mip,
                                                                      std::uint32_t x, std::uint32_t y) {
    return {family, mip, morton2(x, y)};
}

struct StoreHeader {
    std::uint32_t tile_size, tile_border, family_count;
    bool flag;
    std::uint64_t virtual_width, virtual_height, page_count, directory_offset, data_offset, reserved;
    MaterializationPlan plan;
};

Result<StoreHeader> parse_header(std::span<const std::uint8_t> h) {
    if (read_le_u64(h, 0x00) != kStoreMagic) return unexpected(store_data_error("invalid quarvex VT store magic"));
    const std::uint32_t version = read_le_u32(h, 0x08);
    if (version != kStoreVersion)
        return unexpected(store_data_error("unsupported quarvex VT store version " + std::to_string(version)));
    if (read_le_u32(h, 0x0C) != kStoreHeaderBytes)
        return unexpected(store_data_error("invalid quarvex VT header size"));
    StoreHeader s{};
    s.tile_size = read_le_u32(h, 0x10);
    s.tile_border = read_le_u32(h, 0x14);
    s.family_count = read_le_u32(h, 0x18);
    s.flag = (h[0x1C] & 1) != 0;
    s.virtual_width = read_le_u64(h, 0x20);
    s.virtual_height = read_le_u64(h, 0x28);
    s.page_count = read_le_u64(h, 0x30);
    s.directory_offset = read_le_u64(h, 0x38);
    s.data_offset = read_le_u64(h, 0x40);
    s.reserved = read_le_u64(h, 0x48);
    s.plan = {read_le_u32(h, 0x50), read_le_u32(h, 0x54), read_le_u32(h, 0x58)};

    if (s.virtual_width == 0 || s.virtual_height == 0)
        return unexpected(store_data_error("VT virtual dimensions must be non-zero"));
    if (s.tile_size == 0 || (s.tile_size & (s.tile_size - 1)) != 0)
        return unexpected(store_data_error("VT tile_size must be a non-zero power of two"));
    // 32-bit wrapping sum: the BC formats need whole 4 x 4 blocks per page.
    const std::uint64_t doubled = std::min<std::uint64_t>(2ull * s.tile_border, 0xFFFF'FFFFull);
    const std::uint32_t side = s.tile_size + static_cast<std::uint32_t>(doubled);
    if (side % 4 != 0) return unexpected(store_data_error("VT tile_size + 2*tile_border must be BC block aligned"));
    if (s.family_count < 1 || s.family_count > 4)
        return unexpected(store_data_error("VT family_count must be in 1..=4"));
    if (s.directory_offset < kStoreHeaderBytes || s.data_offset < s.directory_offset)
        return unexpected(store_data_error("invalid quarvex VT store offsets"));
    if (s.page_count >= (1ull << 58)) return unexpected(store_data_error("VT directory length overflow"));
    return s;
}

// Pages a store of this geometry can hold: every family's full mip chain,
// each level's grid cut to the Morton-addressable 65536 x 65536 pages.
// Saturates instead of wrapping.
std::uint64_t page_capacity(const StoreHeader& s) {
    PageStoreMetadata geometry;
    geometry.virtual_width = s.virtual_width;
    geometry.virtual_height = s.virtual_height;
    geometry.tile_size = s.tile_size;
    const std::uint32_t tiles_x = store_tiles_x(geometry), tiles_y = store_tiles_y(geometry);
    std::uint64_t per_family = 0;
    for (std::uint32_t mip = 0; mip < store_mip_levels(geometry); ++mip) {
        const std::uint64_t across = std::min(store_page_grid(tiles_x, mip), kMortonAxisLimit);
        const std::uint64_t down = std::min(store_page_grid(tiles_y, mip), kMortonAxisLimit);
        per_family += across * down;  // <= 33 levels of at most 2^32 pages: no overflow
    }
    std::uint64_t total = 0;
    return __builtin_mul_overflow(per_family, s.family_count, &total) ? UINT64_MAX : total;
}

// Appends the entries of one chunk of the directory to `entries`, which
// holds those of the chunks before (the sort order runs across chunks).
Result<void> parse_directory_chunk(std::span<const std::uint8_t> bytes, std::uint64_t data_offset,
                                   std::vector<StoreDirectoryEntry>& entries) {
    for (std::size_t at = 0; at + kStoreEntryBytes <= bytes.size(); at += kStoreEntryBytes) {
        const auto e = bytes.subspan(at, kStoreEntryBytes);
        const std::optional<PageFormat> format = page_format_from_tag(e[0x02]);
        if (!format) return unexpected(store_data_error("unknown VT page format tag " + std::to_string(e[0x02])));
        StoreDirectoryEntry entry;
        entry.family = e[0x00];
        entry.mip = e[0x01];
        entry.format = *format;
        entry.x = read_le_u32(e, 0x04);
        entry.y = read_le_u32(e, 0x08);
        entry.width = read_le_u16(e, 0x0C);
        entry.height = read_le_u16(e, 0x0E);
        entry.offset = read_le_u64(e, 0x10);
        entry.stored_len = read_le_u32(e, 0x18);
        entry.raw_len = read_le_u32(e, 0x1C);
        std::memcpy(entry.sha256.data(), e.data() + 0x20, entry.sha256.size());
        if (entry.offset < data_offset)
            return unexpected(store_data_error("VT page " + debug_text(entry.key()) +
                                               " points inside the header/directory"));
        if (entry.x >= kMortonAxisLimit || entry.y >= kMortonAxisLimit)
            return unexpected(store_data_error("VT page " + debug_text(entry.key()) + " exceeds the " +
                                               std::to_string(kMortonAxisLimit) + "-page Morton addressing limit"));
        if (!entries.empty()) {
            const StoreDirectoryEntry& prev = entries.back();
            if (directory_order(entry.family, entry.mip, entry.x, entry.y) <=
                directory_order(prev.family, prev.mip, prev.x, prev.y))
                return unexpected(store_data_error("VT page directory is not strictly sorted by (family, mip, "
                                                   "morton2) at " +
                                                   debug_text(entry.key())));
        }
        entries.push_back(entry);
    }
    return {};
}

}  // namespace

MmapPageStore::MmapPageStore(std::string path, int fd, std::uint64_t file_size, std::uint64_t cache_capacity)
    : path_(std::move(path)), cache_(cache_capacity), fd_(fd), file_size_(file_size) {}

MmapPageStore::~MmapPageStore() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<MmapPageStore>> MmapPageStore::open_with_cache(std::string_view path,
                                                                       std::uint64_t cache_capacity_bytes) {
    auto file = formats::files::RegularFile::open(path);
    if (!file.ok())
        return unexpected(Error::io("failed to open VT store " + std::string(path) + ": " + file.error().message()));
    const std::uint64_t file_size = file->size();
    // From here the store owns the descriptor and closes it on every failure.
    std::shared_ptr<MmapPageStore> store(
        new MmapPageStore(std::string(path), file->release(), file_size, cache_capacity_bytes));

    std::array<std::uint8_t, kStoreHeaderBytes> header_bytes{};
    if (file_size < kStoreHeaderBytes) return unexpected(Error::io(kStoreEofMessage));
    if (auto read = read_exact_at(store->fd_, header_bytes, 0); !read.ok()) return unexpected(read.error());
    auto header = parse_header(header_bytes);
    if (!header.ok()) return unexpected(header.error());

    // page_count < 2^58, so the length cannot overflow; it must lie inside
    // the file, and the count within what the geometry holds and the cap,
    // before anything is read for it.
    const std::uint64_t directory_len = header->page_count * kStoreEntryBytes;
    if (directory_len > 0 &&
        (header->directory_offset > file_size || directory_len > file_size - header->directory_offset))
        return unexpected(Error::io(kStoreEofMessage));
    const std::uint64_t capacity = page_capacity(*header);
    if (header->page_count > capacity)
        return unexpected(store_data_error(
            "VT store " + store->path_ + " declares " + std::to_string(header->page_count) + " pages, more than the " +
            std::to_string(capacity) + " that " + std::to_string(header->family_count) + " families of " +
            std::to_string(header->virtual_width) + "x" + std::to_string(header->virtual_height) + " texels in " +
            std::to_string(header->tile_size) + "-texel pages hold"));
    if (header->page_count > kMaxStorePages)
        return unexpected(store_data_error("VT store " + store->path_ + " declares " +
                                           std::to_string(header->page_count) + " pages, more than the " +
                                           std::to_string(kMaxStorePages) + " a store may hold"));

    // Read and checked a chunk at a time: a directory of garbage fails at
    // its first bad entry, having cost one chunk.
    std::vector<StoreDirectoryEntry> directory;
    foundation::crypto::Sha256Hasher directory_hash;
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t done = 0; done < header->page_count;) {
        const std::uint64_t count = std::min(kDirectoryChunkEntries, header->page_count - done);
        chunk.resize(count * kStoreEntryBytes);
        if (auto read = read_exact_at(store->fd_, chunk, header->directory_offset + done * kStoreEntryBytes);
            !read.ok())
            return unexpected(read.error());
        if (auto parsed = parse_directory_chunk(chunk, header->data_offset, directory); !parsed.ok())
            return unexpected(parsed.error());
        directory_hash.update(chunk);
        done += count;
    }

    store->content_hash_ = directory_hash.finish();
    store->directory_ = std::move(directory);
    store->metadata_ = {header->virtual_width, header->virtual_height, header->reserved, header->tile_size,
                        header->tile_border,   header->family_count,   header->flag};
    store->plan_ = header->plan;
    if (auto valid = store->plan_.validate(store->metadata_); !valid.ok()) return unexpected(valid.error());
    const MmapPageStore& self = *store;
    auto complete = validate_materialization(
        self.plan_, self.metadata_,
        [&self](std::uint32_t family, std::uint32_t mip, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                std::uint32_t h) { return self.count_in_region(family, mip, x0, y0, w, h); });
    if (!complete.ok()) return unexpected(complete.error());
    return store;
}

std::uint64_t MmapPageStore::count_in_region(std::uint32_t family, std::uint32_t mip, std::uint32_t x0,
                                             std::uint32_t y0, std::uint32_t w, std::uint32_t h) const {
    // Entries are unique per (family, mip, x, y), so counting the directory
    // equals probing every page of the rectangle; the sorted directory
    // holds each (family, mip) as one run, so only that run is scanned.
    if (family > 0xFF || mip > 0xFF) return 0;
    const auto f = static_cast<std::uint8_t>(family), m = static_cast<std::uint8_t>(mip);
    const auto first = std::lower_bound(directory_.begin(), directory_.end(), std::make_pair(f, m),
                                        [](const StoreDirectoryEntry& e, const std::pair<std::uint8_t, std::uint8_t>& k) {
                                            return std::make_pair(e.family, e.mip) < k;
                                        });
    std::uint64_t found = 0;
    for (auto it = first; it != directory_.end() && it->family == f && it->mip == m; ++it)
        if (it->x >= x0 && it->x - x0 < w && it->y >= y0 && it->y - y0 < h) ++found;
    return found;
}

const StoreDirectoryEntry* MmapPageStore::entry(const PageKey& key) const {
    if (key.x >= kMortonAxisLimit || key.y >= kMortonAxisLimit || directory_.empty()) return nullptr;
    const auto wanted = directory_order(key.family, key.mip, key.x, key.y);
    const auto it = std::lower_bound(directory_.begin(), directory_.end(), wanted,
                                     [](const StoreDirectoryEntry& e, const auto& order) {
                                         return directory_order(e.family, e.mip, e.x, e.y) < order;
                                     });
    if (it == directory_.end() || directory_order(it->family, it->mip, it->x, it->y) != wanted) return nullptr;
    return &*it;
}

std::uint64_t MmapPageStore::cached_bytes() const {
    std::lock_guard lock(cache_mutex_);
    return cache_.bytes();
}

std::size_t MmapPageStore::cached_pages() const {
    std::lock_guard lock(cache_mutex_);
    return cache_.size();
}

Result<PageBytes> MmapPageStore::page(const PageKey& key) const {
    {
        std::lock_guard lock(cache_mutex_);
        if (auto cached = cache_.get(key)) return std::move(*cached);
    }
    const StoreDirectoryEntry* e = entry(key);
    if (!e) return unexpected(Error::invalid_argument("VT page not found: " + debug_text(key)));
    // A payload that would run past the end of the file is refused before
    // a buffer of its declared length exists.
    if (e->offset > file_size_ || e->stored_len > file_size_ - e->offset)
        return unexpected(Error::io(kStoreEofMessage));
    // A payload this store cannot decode is refused before it is read.
    if (e->stored_len != e->raw_len)
        return unexpected(Error::unsupported("VT page " + debug_text(key) +
                                             " uses unsupported secondary compression (stored=" +
                                             std::to_string(e->stored_len) + ", raw=" + std::to_string(e->raw_len) +
                                             ")"));
    std::vector<std::uint8_t> bytes(e->stored_len, 0);
    if (auto read = read_exact_at(fd_, bytes, e->offset); !read.ok()) return unexpected(read.error());
    const foundation::crypto::Sha256Digest got = foundation::crypto::sha256(bytes);
    if (got != e->sha256)
        return unexpected(store_data_error("VT page SHA-256 mismatch for " + debug_text(key) + ": expected " +
                                           foundation::crypto::to_hex(e->sha256) + ", got " + foundation::crypto::to_hex(got)));
    auto page = PageBytes::create(e->format, e->width, e->height, std::move(bytes));
    if (!page.ok()) return unexpected(page.error());
    {
        std::lock_guard lock(cache_mutex_);
        cache_.insert(key, *page);
    }
    return page;
}

}  // namespace qv::terrain::material_vt
