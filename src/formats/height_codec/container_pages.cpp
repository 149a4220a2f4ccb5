// The per-page half of container validation: every payload is checked against
// its index entry, its checksum and the container's quality mode before any
// page is decoded.
#include <bit>
#include <cstring>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"

namespace qv::formats::height_codec::format {

namespace {

bool positive_finite_bits(std::uint32_t bits) { return bits >= 0x00000001u && bits <= 0x7F7FFFFFu; }

// The payload header's rules; a failure is the reason of the page's error.
QvxzResult<PageView> check_payload(std::span<const std::uint8_t> payload, const ContainerHeader& h,
                                   const PageIndexEntry& e, float fine, float base) {
    auto refuse = [](std::string message) { return unexpected(QvxzError::invalid_argument(std::move(message))); };
    if (payload.size() < kPageHeaderLength)
        return unexpected(QvxzError::truncated_stream(kPageHeaderLength, payload.size()));
    const std::uint8_t* p = payload.data();
    if (std::memcmp(p, "QVPG", 4) != 0) return refuse("page payload magic must be QVPG");
    if (le::u16(p + 4) != 1) return refuse("page payload version mismatch");
    if (le::u16(p + 6) != e.flags || le::u16(p + 10) != 0 || le::u32(p + 52) != 0)
        return refuse("page payload flags/reserved fields disagree with its container");
    const std::uint8_t base_predictor = p[8];
    const std::uint8_t enhancement_predictor = p[9];
    const std::uint8_t expected_enhancement = h.progressive() ? 2 : base_predictor;
    if (base_predictor > 3 || base_predictor == 2 || enhancement_predictor != expected_enhancement)
        return refuse("invalid base/enhancement predictor ids");
    if (base_predictor != e.predictor) return refuse("payload predictor disagrees with page index");
    PageView view;
    view.entry = e;
    view.token_count = le::u32(p + 32);
    if (view.token_count != e.sample_count) return refuse("page token count disagrees with page index");
    const std::uint32_t fine_bits = le::u32(p + 36);
    const std::uint32_t base_bits = le::u32(p + 40);
    if (!positive_finite_bits(fine_bits) || !positive_finite_bits(base_bits))
        return refuse("invalid page quantization steps");
    const std::uint32_t want_fine = std::bit_cast<std::uint32_t>(fine);
    const std::uint32_t want_base = std::bit_cast<std::uint32_t>(base);
    if (fine_bits != want_fine || base_bits != want_base)
        return refuse("page quantization steps disagree with container epsilon: fine=0x" + hex32(fine_bits) + "/0x" +
                      hex32(want_fine) + " base=0x" + hex32(base_bits) + "/0x" + hex32(want_base));
    view.base_residual_scale = le::i32(p + 44);
    view.enhancement_residual_scale = le::i32(p + 48);
    if (view.base_residual_scale < 1 || view.enhancement_residual_scale < 1)
        return refuse("page residual scales must be in 1..=i32::MAX");
    const std::uint64_t base_length = le::u32(p + 24);
    const std::uint64_t enhancement_length = le::u32(p + 28);
    if (kPageHeaderLength + base_length != e.base_end ||
        kPageHeaderLength + base_length + enhancement_length != e.payload_length)
        return refuse("page layer lengths disagree with the index/payload");
    if (enhancement_length > 0 && (h.base_only() || !h.progressive()))
        return refuse("page quality mode forbids enhancement bytes: " + std::to_string(enhancement_length));
    if (h.progressive() && !h.base_only() && enhancement_length == 0)
        return refuse("refined progressive page is missing its enhancement layer");
    view.plane_a = le::i32(p + 12);
    view.plane_b = le::i32(p + 16);
    view.plane_c = le::i32(p + 20);
    if (base_predictor != 1 && (view.plane_a != 0 || view.plane_b != 0 || view.plane_c != 0))
        return refuse("non-plane predictor carries non-zero plane coefficients");
    view.fine_step = fine;
    view.base_step = base;
    view.enhancement_predictor = enhancement_predictor;
    view.base_layer = payload.subspan(kPageHeaderLength, static_cast<std::size_t>(base_length));
    view.enhancement_layer =
        payload.subspan(kPageHeaderLength + static_cast<std::size_t>(base_length), static_cast<std::size_t>(enhancement_length));
    return view;
}

}  // namespace

QvxzResult<std::vector<PageView>> validate_pages(std::span<const std::uint8_t> bytes, const ContainerHeader& h,
                                                 std::span<const PageIndexEntry> entries) {
    const std::uint64_t n = bytes.size();
    const std::uint64_t tiles_x = h.tiles_x();
    const float fine = h.epsilon * 2.0f;
    const float base = h.progressive() ? h.epsilon * 8.0f : h.epsilon * 2.0f;
    std::uint64_t expected = h.payload_offset;
    std::vector<PageView> views;
    views.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PageIndexEntry& e = entries[i];
        if (e.tile_x != i % tiles_x || e.tile_y != i / tiles_x)
            return unexpected(QvxzError::corrupt_page(i, "page index entries must appear once in canonical row-major order"));
        if (e.payload_offset != expected)
            return unexpected(QvxzError::corrupt_page(i, "payload offset is not canonical/contiguous: expected=" +
                                                             std::to_string(expected) +
                                                             " actual=" + std::to_string(e.payload_offset)));
        // The entry check already ruled out an overflowing end.
        const std::uint64_t end = e.payload_offset + e.payload_length;
        if (end > n) return unexpected(QvxzError::truncated_stream(end, n));
        const auto payload =
            bytes.subspan(static_cast<std::size_t>(e.payload_offset), static_cast<std::size_t>(e.payload_length));
        if (const std::uint32_t actual = crc32(payload); actual != e.crc32)
            return unexpected(QvxzError::corrupt_page(i, "CRC mismatch: stored=0x" + hex32(e.crc32) +
                                                             " actual=0x" + hex32(actual)));
        expected = end;
        auto view = check_payload(payload, h, e, fine, base);
        if (!view) return unexpected(QvxzError::corrupt_page(i, view.error()));
        views.push_back(std::move(view).value());
    }
    if (expected != n)
        return unexpected(QvxzError::invalid_header("container has trailing or missing payload bytes: indexed_end=" +
                                                    std::to_string(expected) + " actual=" + std::to_string(n)));
    return views;
}

}  // namespace qv::formats::height_codec::format
