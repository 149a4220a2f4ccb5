// QVXZ height containers: header, page index, page headers, the rANS token
// layers and reconstruction of every page.
//
// An input that starts with the magic is a container as it stands, so that
// the checksum refusals stay covered. Any other input is a mode byte and a
// container whose header and page CRCs are recomputed before decoding: a
// mutated payload then reaches the page decoders instead of stopping at its
// checksum. Every page the fast route decodes must then give the bits of the
// reference route (decode_page), on the scalar and the vector passes, alone
// and batched as the whole-grid decoder batches them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/fast_page.hpp"
#include "formats/height_codec/vector_decode.hpp"
#include "support/check.hpp"

namespace {

namespace hc = qv::formats::height_codec;

std::uint32_t u32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | std::uint64_t{u32(p + 4)} << 32; }
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header CRC (over the header with its CRC field zeroed, then the
// datum) and every page CRC the index can reach, as the encoder writes them.
void reseal(std::vector<std::uint8_t>& b) {
    const std::size_t n = b.size();
    if (n < hc::kHeaderLength) return;
    const std::uint64_t datum = u32(b.data() + 32);
    if (datum > n - hc::kHeaderLength) return;
    std::memset(b.data() + 52, 0, 4);
    put_u32(b.data() + 52, hc::format::crc32(std::span(b.data(), hc::kHeaderLength + datum)));
    const std::uint64_t index = hc::kHeaderLength + datum;
    const std::uint32_t pages = u32(b.data() + 28);
    for (std::uint64_t i = 0; i < pages && index + hc::kIndexEntryLength * (i + 1) <= n; ++i) {
        std::uint8_t* entry = b.data() + index + hc::kIndexEntryLength * i;
        const std::uint64_t offset = u64(entry + 16);
        const std::uint64_t length = u32(entry + 24);
        if (offset > n || length > n - offset) continue;
        put_u32(entry + 32, hc::format::crc32(std::span(b.data() + offset, length)));
    }
}

// Inputs whose pages all passed validation (the fast route's entry), and
// pages the fast route decoded: printed at exit when QUARVEX_FUZZ_STATS is set.
std::uint64_t validated_inputs = 0;
std::uint64_t fast_pages = 0;
struct Stats {
    ~Stats() {
        if (std::getenv("QUARVEX_FUZZ_STATS"))
            std::fprintf(stderr, "height_container: %llu inputs validated, %llu pages decoded on the fast route\n",
                         static_cast<unsigned long long>(validated_inputs),
                         static_cast<unsigned long long>(fast_pages));
    }
} stats;

void differential(std::span<const std::uint8_t> bytes) {
    auto prefix = hc::format::parse_prefix(bytes);
    if (!prefix) return;
    auto pages = hc::format::validate_pages(bytes, prefix->header, prefix->entries);
    if (!pages) return;
    ++validated_inputs;
    const bool base_only = prefix->header.base_only();
    const std::size_t count = pages->size();
    std::vector<std::vector<float>> reference(count);
    std::vector<std::uint8_t> ok_bytes(count);
    bool* ok = reinterpret_cast<bool*>(ok_bytes.data());
    for (std::size_t i = 0; i < count; ++i) {
        auto heights = hc::decode::decode_page((*pages)[i], base_only);
        if (!heights) continue;
        std::uint32_t nodata = 0;
        for (const float v : *heights) nodata += v != v;
        // The whole-grid decoder refuses a page whose nodata count disagrees
        // with its index entry, whichever route decoded it.
        ok[i] = nodata == (*pages)[i].entry.nodata_count;
        reference[i] = std::move(*heights);
    }
    const std::span<const bool> reference_ok(ok, count);
    const std::uint8_t* end = bytes.data() + bytes.size();
    // Pages [first, first + n) decoded together on the fast route, each it
    // accepts compared with the reference route's heights.
    const auto run = [&](std::size_t first, std::size_t n, bool avx2) {
        hc::decode::FastPageDecoder fast(avx2);
        std::vector<std::vector<float>> grids(n);
        float* origins[hc::decode::FastPageDecoder::kBatchPages];
        bool decoded[hc::decode::FastPageDecoder::kBatchPages];
        // Pages of one batch share a stride: lay them out as rows of the
        // widest page.
        std::size_t stride = 1;
        for (std::size_t k = 0; k < n; ++k) stride = std::max<std::size_t>(stride, (*pages)[first + k].entry.width);
        for (std::size_t k = 0; k < n; ++k) {
            grids[k].assign(stride * (*pages)[first + k].entry.height, -1.0f);
            origins[k] = grids[k].data();
        }
        fast.decode_batch_into(pages->data() + first, n, base_only, origins, stride, end, decoded);
        for (std::size_t k = 0; k < n; ++k) {
            if (!decoded[k]) continue;
            ++fast_pages;
            const std::size_t i = first + k;
            // A page the fast route takes is one the reference route takes too.
            QV_FUZZ_CHECK(reference_ok[i]);
            const hc::PageIndexEntry& e = (*pages)[i].entry;
            for (std::size_t r = 0; r < e.height; ++r)
                QV_FUZZ_CHECK(std::memcmp(grids[k].data() + r * stride, reference[i].data() + r * e.width,
                                          sizeof(float) * e.width) == 0);
        }
    };
    const bool avx2 = hc::avx2_decoding_enabled();
    for (std::size_t i = 0; i < count; ++i) {
        run(i, 1, false);
        if (avx2) run(i, 1, true);
    }
    constexpr std::size_t kBatch = hc::decode::FastPageDecoder::kBatchPages;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t n = std::min(kBatch, count - first);
        if (n < 2) break;
        run(first, n, false);
        if (avx2) run(first, n, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    std::vector<std::uint8_t> resealed;
    if (size < 4 || std::memcmp(data, "QVXZ", 4) != 0) {
        if (size == 0) return 0;
        resealed.assign(data + 1, data + size);
        reseal(resealed);
        bytes = resealed;
    }
    const auto dem = hc::decode::decode_dem(bytes);
    if (dem) QV_FUZZ_CHECK(dem->values.size() == std::size_t{dem->width} * dem->height);
    differential(bytes);
    return 0;
}
