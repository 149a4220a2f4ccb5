#include "formats/copc/copc_dataset.hpp"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <random>
#include <unordered_set>

#include "formats/copc/copc_decode.hpp"
#include "formats/files/regular_file.hpp"
#include "formats/laz/layered_chunk_decoder.hpp"
#include "formats/laz/laz_vlr.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::formats::copc {

namespace {

constexpr std::size_t kVlrHeaderSize = 54;
constexpr std::size_t kCopcInfoSize = 72;
constexpr std::uint16_t kLaszipRecordId = 22204;

using foundation::util::load_le;

double copc_f64(const std::uint8_t* p) noexcept { return std::bit_cast<double>(load_le<std::uint64_t>(p)); }
std::int32_t copc_i32(const std::uint8_t* p) noexcept { return std::bit_cast<std::int32_t>(load_le<std::uint32_t>(p)); }

PointCloudError copc_io_error(const Error& error) {
    if (const IoError* io = error.io_error()) return PointCloudError::io(*io);
    return PointCloudError::io(IoError::other(error.message()));
}

PointCloudResult<formats::files::RegularFile> copc_open_file(std::string_view path) {
    auto file = formats::files::RegularFile::open(path);
    if (!file) return unexpected(copc_io_error(file.error()));
    return std::move(*file);
}

// Whether [offset, offset + size) lies inside a file of `file_size` bytes,
// computed without overflow.
bool copc_range_in_file(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) noexcept {
    return offset <= file_size && size <= file_size - offset;
}

// Exactly `size` bytes at `offset`; the range is checked against the file's
// length before anything is allocated, so a hostile size asks for nothing.
PointCloudResult<std::vector<std::uint8_t>> copc_read_range(int fd, std::uint64_t file_size, std::uint64_t offset,
                                                            std::uint64_t size) {
    if (!copc_range_in_file(offset, size, file_size)) return unexpected(PointCloudError::unexpected_end());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(PointCloudError::io_from_os(errno));
        }
        // The file shrank since its length was taken.
        if (n == 0) return unexpected(PointCloudError::unexpected_end());
        done += static_cast<std::size_t>(n);
    }
    return out;
}

// The user id: the 16 bytes without trailing NULs. (An id that is not valid
// UTF-8 can equal neither of the two ASCII ids looked for, so it needs no
// decoding to be told apart.)
std::string copc_user_id(const std::uint8_t* bytes) {
    std::size_t length = 16;
    while (length > 0 && bytes[length - 1] == 0) --length;
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

CopcInfo copc_parse_info(const std::uint8_t* p) noexcept {
    CopcInfo info;
    for (int i = 0; i < 3; ++i) info.center[i] = copc_f64(p + 8 * i);
    info.halfsize = copc_f64(p + 24);
    info.spacing = copc_f64(p + 32);
    info.root_hier_offset = load_le<std::uint64_t>(p + 40);
    info.root_hier_size = load_le<std::uint64_t>(p + 48);
    info.gpstime_minimum = copc_f64(p + 56);
    info.gpstime_maximum = copc_f64(p + 64);
    return info;
}

std::uint64_t copc_hash_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return seed;
}

}  // namespace

std::size_t OctreeKeyHash::operator()(const OctreeKey& key) const noexcept {
    // A 64-bit mix of the four fields over a per-process seed.
    std::uint64_t h = copc_hash_seed();
    for (const std::int32_t v : {key.level, key.x, key.y, key.z}) {
        h ^= static_cast<std::uint32_t>(v);
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

PointCloudResult<VlrContents> read_all_vlrs(int fd, std::uint64_t file_size, std::uint32_t vlr_count) {
    std::optional<std::vector<std::uint8_t>> laszip;
    std::optional<CopcInfo> info;
    // Each record's header and payload are checked against the file before
    // they are read, so a hostile count stops at the end of the file.
    std::uint64_t at = kLas14HeaderSize;
    for (std::uint32_t i = 0; i < vlr_count; ++i) {
        auto head = copc_read_range(fd, file_size, at, kVlrHeaderSize);
        if (!head) return unexpected(std::move(head).error());
        at += kVlrHeaderSize;
        const std::string user_id = copc_user_id(head->data() + 2);
        const std::uint16_t record_id = load_le<std::uint16_t>(head->data() + 18);
        const std::uint16_t length = load_le<std::uint16_t>(head->data() + 20);
        auto payload = copc_read_range(fd, file_size, at, length);
        if (!payload) return unexpected(std::move(payload).error());
        at += length;
        if (user_id == "laszip encoded" && record_id == kLaszipRecordId) {
            laszip = std::move(*payload);
        } else if (user_id == "copc" && record_id == 1 && !info) {
            if (payload->size() < kCopcInfoSize)
                return unexpected(PointCloudError::invalid_copc("COPC VLR too short: " +
                                                                std::to_string(payload->size()) + " bytes (need 72)"));
            info = copc_parse_info(payload->data());
        }
    }
    if (!info) return unexpected(PointCloudError::invalid_copc("Missing COPC VLR"));
    return VlrContents{std::move(laszip), *info};
}

PointCloudResult<CopcDataset> CopcDataset::open(std::string_view path) {
    auto file = copc_open_file(path);
    if (!file) return unexpected(std::move(file).error());
    auto head = copc_read_range(file->fd(), file->size(), 0, kLas14HeaderSize);
    if (!head) return unexpected(std::move(head).error());
    const std::uint8_t* p = head->data();
    if (std::memcmp(p, "LASF", 4) != 0) return unexpected(PointCloudError::invalid_copc("Not a LAS file"));
    CopcHeader header;
    header.point_count = load_le<std::uint64_t>(p + 247);
    for (int i = 0; i < 3; ++i) {
        header.scale[i] = copc_f64(p + 131 + 8 * i);
        header.offset[i] = copc_f64(p + 155 + 8 * i);
        header.max[i] = copc_f64(p + 179 + 16 * i);
        header.min[i] = copc_f64(p + 187 + 16 * i);
    }
    header.vlr_count = load_le<std::uint32_t>(p + 100);
    header.point_record_length = load_le<std::uint16_t>(p + 105);
    header.point_format = p[104];
    auto vlrs = read_all_vlrs(file->fd(), file->size(), header.vlr_count);
    if (!vlrs) return unexpected(std::move(vlrs).error());

    CopcDataset dataset;
    dataset.path = std::string(path);
    dataset.laszip_vlr = std::move(vlrs->laszip_vlr);
    dataset.header = header;
    dataset.info = vlrs->info;
    for (int i = 0; i < 3; ++i) {
        dataset.root_min[i] = dataset.info.center[i] - dataset.info.halfsize;
        dataset.root_max[i] = dataset.info.center[i] + dataset.info.halfsize;
    }
    if (auto loaded = dataset.load_root_hierarchy(); !loaded) return unexpected(std::move(loaded).error());
    return dataset;
}

PointCloudResult<void> CopcDataset::load_root_hierarchy() {
    auto file = copc_open_file(path);
    if (!file) return unexpected(std::move(file).error());
    const std::uint64_t file_size = file->size();
    // Pages to read, in the order they are found; each offset is read once,
    // and pages of a sound file do not overlap, so all of them together
    // hold no more bytes than the file (a bound on the work a file can ask).
    std::deque<std::pair<std::uint64_t, std::uint64_t>> pending{{info.root_hier_offset, info.root_hier_size}};
    std::unordered_set<std::uint64_t> visited{info.root_hier_offset};
    std::uint64_t page_bytes = 0;
    while (!pending.empty()) {
        const auto [offset, size] = pending.front();
        pending.pop_front();
        if (size == 0) continue;
        auto page = copc_read_range(file->fd(), file_size, offset, size);
        if (!page) return unexpected(std::move(page).error());
        page_bytes += size;
        if (page_bytes > file_size)
            return unexpected(PointCloudError::invalid_copc("hierarchy pages hold more bytes than the file"));
        const std::size_t entries = page->size() / kHierarchyEntrySize;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::uint8_t* q = page->data() + e * kHierarchyEntrySize;
            const OctreeKey key{copc_i32(q), copc_i32(q + 4), copc_i32(q + 8), copc_i32(q + 12)};
            const std::uint64_t entry_offset = load_le<std::uint64_t>(q + 16);
            const std::uint32_t byte_size = load_le<std::uint32_t>(q + 24);
            const std::int32_t count = copc_i32(q + 28);
            if (key.level < 0) continue;
            if (count == -1) {
                if (visited.insert(entry_offset).second) pending.emplace_back(entry_offset, byte_size);
                continue;
            }
            if (count <= 0) continue;
            hierarchy[key] = HierarchyEntry{entry_offset, byte_size, count};
        }
    }
    return {};
}

// Decoded records of one compressed node at most (about 7 million points of
// format 7; writers keep nodes far smaller).
constexpr std::uint64_t kMaxDecodedNodeBytes = std::uint64_t{1} << 28;

namespace {

// A compressed node is decoded and turned into points a batch of records at
// a time: the node's raw records are never all in memory at once.
PointCloudResult<copc::decode::PointData> decode_laz_node(std::span<const std::uint8_t> chunk,
                                                         std::span<const laz::LazItem> items, std::uint32_t count,
                                                         const CopcHeader& header) {
    constexpr std::uint32_t kBatch = 4096;
    const auto failed = [](const std::string& reason) {
        return unexpected(PointCloudError::invalid_laz("LAZ decompression failed: " + reason));
    };
    auto decoder = laz::LayeredChunkDecoder::open(chunk, items, count);
    if (!decoder) return failed(decoder.error());
    const std::uint32_t length = decoder->record_length();
    // Nodes of up to a million points get their outputs reserved at once;
    // past that they grow with what decodes (the count is the file's word).
    auto points = copc::decode::PointBuilder::start(header);
    if (!points) return unexpected(std::move(points).error());
    points->reserve(std::min<std::uint32_t>(count, 1u << 20));
    std::vector<std::uint8_t> batch(std::size_t{std::min(count, kBatch)} * length);
    for (std::uint32_t first = 0; first < count; first += kBatch) {
        const std::uint32_t n = std::min(kBatch, count - first);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto done = decoder->next(std::span<std::uint8_t>(batch.data() + std::size_t{i} * length, length));
            if (!done) return failed("record " + std::to_string(first + i) + ": " + done.error());
        }
        points->add(std::span(batch).first(std::size_t{n} * length), n);
    }
    return std::move(*points).finish();
}

}  // namespace

PointCloudResult<copc::decode::PointData> CopcDataset::read_points(const OctreeKey& key) const {
    const auto found = hierarchy.find(key);
    if (found == hierarchy.end()) return unexpected(PointCloudError::invalid_copc("Node not in hierarchy"));
    const HierarchyEntry entry = found->second;
    auto file = copc_open_file(path);
    if (!file) return unexpected(std::move(file).error());
    auto bytes = copc_read_range(file->fd(), file->size(), entry.offset, entry.byte_size);
    if (!bytes) return unexpected(std::move(bytes).error());
    const auto count = static_cast<std::uint32_t>(entry.point_count);
    const std::uint64_t expected = std::uint64_t{count} * header.point_record_length;
    if (laszip_vlr) {
        // Node data of a file with the laszip record is always compressed:
        // a chunk of one or two points is larger than their raw records.
        auto description = laz::parse_laz_vlr(*laszip_vlr);
        if (!description)
            return unexpected(PointCloudError::invalid_laz("Failed to parse LAZ VLR: " + description.error()));
        if (description->compressor != laz::Compressor::LayeredChunked)
            return unexpected(PointCloudError::invalid_laz("Failed to create LAZ decompressor: compressor " +
                                                           std::to_string(static_cast<int>(description->compressor)) +
                                                           " does not code POINT14 items"));
        if (description->record_length() != header.point_record_length)
            return unexpected(PointCloudError::invalid_laz(
                "Failed to create LAZ decompressor: the items make records of " +
                std::to_string(description->record_length()) + " bytes, the header says " +
                std::to_string(header.point_record_length)));
        // Arithmetic coding has no floor of bytes per point, so the byte
        // size cannot bound the count; the decoded records are capped instead.
        if (expected > kMaxDecodedNodeBytes)
            return unexpected(PointCloudError::invalid_laz("LAZ decompression failed: a node of " +
                                                           std::to_string(count) + " points is too large to decode"));
        return decode_laz_node(*bytes, description->items, count, header);
    }
    if (entry.byte_size < expected)
        return unexpected(PointCloudError::invalid_laz("Data is LAZ-compressed but no laszip VLR found in file"));
    return copc::decode::parse_uncompressed_points(*bytes, count, header);
}

}  // namespace qv::formats::copc
