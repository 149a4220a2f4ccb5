#include "render/height_decode/page_batches.hpp"

#include <bit>
#include <limits>

#include "formats/height_codec/predict.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;

namespace {

constexpr std::uint64_t kU32Limit = std::numeric_limits<std::uint32_t>::max();

bool fits_i32_wide(__int128 v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// Adds `amount` to a u32 total, refusing a sum beyond u32.
QvxzResult<void> advance(std::uint32_t& total, std::uint64_t amount, const char* what) {
    if (std::uint64_t{total} + amount > kU32Limit) return unexpected(QvxzError::invalid_header(what));
    total = static_cast<std::uint32_t>(total + amount);
    return {};
}

std::uint32_t path_mode(std::uint8_t flags) {
    if (flags & PAGE_FLAG_DIRECT_TOKENS) return 2;
    if (flags & PAGE_FLAG_LOW_BARRIER) return 1;
    return 0;
}

}  // namespace

QvxzResult<PreparedLayer> parse_layer(std::span<const std::uint8_t> bytes, std::uint32_t expected_samples,
                                      std::uint64_t page) {
    auto parsed = rans::parse_layer(bytes);
    if (!parsed) return unexpected(QvxzError::corrupt_page(page, parsed.error()));
    const rans::LayerView& layer = *parsed;
    if (layer.layer_length != bytes.size() || layer.decoded_length == 0 ||
        layer.decoded_length > std::uint64_t{5} * expected_samples || layer.state0 < kRansLowerBound ||
        layer.state1 < kRansLowerBound)
        return unexpected(QvxzError::corrupt_page(page, "invalid canonical rANS layer"));
    return PreparedLayer{layer};
}

QvxzResult<void> pack_layer(const PreparedLayer& prepared, std::uint32_t first_word,
                            std::span<std::uint32_t> descriptor, PreparedBatch& batch) {
    const rans::LayerView& layer = prepared.layer;
    const std::uint64_t lane_words = layer.lane0.size() + layer.lane1.size();
    if (batch.compressed.size() + lane_words > kU32Limit || batch.tables.size() + kTableWords > kU32Limit)
        return unexpected(QvxzError::invalid_header("batch lane words overflow"));
    const auto lane0_at = static_cast<std::uint32_t>(batch.compressed.size());
    batch.compressed.insert(batch.compressed.end(), layer.lane0.begin(), layer.lane0.end());
    const auto lane1_at = static_cast<std::uint32_t>(batch.compressed.size());
    batch.compressed.insert(batch.compressed.end(), layer.lane1.begin(), layer.lane1.end());

    // Slot to byte value, then each value's frequency and cumulative start:
    // the shader builds no table of its own.
    const auto table_at = static_cast<std::uint32_t>(batch.tables.size());
    batch.tables.resize(batch.tables.size() + kTableWords, 0);
    std::uint32_t* table = batch.tables.data() + table_at;
    std::uint32_t cumulative = 0;
    for (std::uint32_t v = 0; v < 256; ++v) {
        const std::uint32_t f = layer.frequencies[v];
        for (std::uint32_t k = 0; k < f && cumulative + k < kRansTotal; ++k) table[cumulative + k] = v;
        table[4096 + v] = f;
        table[4352 + v] = cumulative;
        cumulative += f;
    }

    const std::uint32_t scratch_at = batch.byte_scratch_words;
    QV_TRY(advance(batch.byte_scratch_words, layer.decoded_length, "batch byte scratch overflow"));
    std::uint32_t* words = descriptor.data() + first_word;
    words[0] = layer.decoded_length;
    words[1] = layer.state0;
    words[2] = layer.state1;
    words[3] = lane0_at;
    words[4] = static_cast<std::uint32_t>(layer.lane0.size());
    words[5] = lane1_at;
    words[6] = static_cast<std::uint32_t>(layer.lane1.size());
    words[7] = table_at;
    words[8] = scratch_at;
    return {};
}

QvxzResult<void> check_plane_fits_i32(const PageView& page, std::uint64_t index) {
    const std::uint32_t w = page.entry.width;
    const std::uint32_t h = page.entry.height;
    const __int128 a = static_cast<__int128>(page.plane_a) * (w > 0 ? w - 1 : 0);
    const __int128 b = static_cast<__int128>(page.plane_b) * (h > 0 ? h - 1 : 0);
    const __int128 c = page.plane_c;
    for (const __int128 v : {a, b, a + b, a + c, b + c, a + b + c})
        if (!fits_i32_wide(v))
            return unexpected(QvxzError::corrupt_page(index, "plane predictor arithmetic exceeds GPU i32"));
    return {};
}

QvxzResult<std::vector<PreparedBatch>> prepare_batches(const ContainerHeader& header, std::span<const PageView> pages) {
    std::vector<PreparedBatch> batches;
    const bool base_only = header.base_only();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i % kMaxBatchPages == 0) {
            batches.emplace_back();
            batches.back().first_page = static_cast<std::uint32_t>(i);
        }
        PreparedBatch& batch = batches.back();
        const PageView& page = pages[i];
        const PageIndexEntry& e = page.entry;
        if (e.predictor == PREDICTOR_PLANE) QV_TRY(check_plane_fits_i32(page, i));
        if (page.token_count != std::uint64_t{e.width} * e.height || page.token_count > kMaxPageSamples)
            return unexpected(QvxzError::corrupt_page(i, "page does not fit one GPU workgroup"));
        auto base = parse_layer(page.base_layer, page.token_count, i);
        if (!base) return unexpected(std::move(base).error());
        const bool refined = (e.flags & FLAG_PROGRESSIVE) && !base_only;

        const std::size_t at = batch.descriptors.size();
        batch.descriptors.resize(at + kDescriptorWords, 0);
        std::span<std::uint32_t> d(batch.descriptors.data() + at, kDescriptorWords);
        d[0] = e.width;
        d[1] = e.height;
        d[2] = header.width;
        d[3] = e.tile_x * header.tile_size;
        d[4] = e.tile_y * header.tile_size;
        d[7] = refined ? 0 : 1;
        d[8] = e.predictor;
        d[9] = page.enhancement_predictor;
        d[10] = std::bit_cast<std::uint32_t>(page.fine_step);
        // The step of an unrefined page's heights, the one the CPU decoder
        // uses: the base step in a base-only container, the fine step
        // otherwise (they are equal without progressive layers).
        d[11] = std::bit_cast<std::uint32_t>(base_only ? page.base_step : page.fine_step);
        d[12] = static_cast<std::uint32_t>(page.plane_a);
        d[13] = static_cast<std::uint32_t>(page.plane_b);
        d[14] = static_cast<std::uint32_t>(page.plane_c);
        QV_TRY(pack_layer(*base, kBaseLayerWord, d, batch));
        if (refined && !page.enhancement_layer.empty()) {
            auto enhancement = parse_layer(page.enhancement_layer, page.token_count, i);
            if (!enhancement) return unexpected(std::move(enhancement).error());
            QV_TRY(pack_layer(*enhancement, kEnhancementLayerWord, d, batch));
        }
        d[33] = batch.sample_words;
        d[34] = static_cast<std::uint32_t>(page.base_residual_scale);
        d[35] = batch.sample_words;
        d[36] = static_cast<std::uint32_t>(page.enhancement_residual_scale);
        d[37] = path_mode(e.flags);
        d[38] = page.token_count;
        d[39] = e.nodata_count;
        QV_TRY(advance(batch.sample_words, page.token_count, "batch sample count overflow"));
        batch.all_low_barrier = batch.all_low_barrier && (e.flags & PAGE_FLAG_LOW_BARRIER) != 0;
        ++batch.page_count;
    }
    return batches;
}

}  // namespace qv::render::height_decode
