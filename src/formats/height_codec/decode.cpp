#include "formats/height_codec/decode.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "foundation/core/degradation.hpp"
#include "formats/height_codec/fast_page.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/token_stream.hpp"
#include "formats/height_codec/vector_decode.hpp"
#include "foundation/util/first_failure.hpp"
#include "foundation/util/huge_pages.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::formats::height_codec::decode {

namespace {

QvxzResult<std::vector<QuantizedSample>> decode_layer_samples(std::span<const std::uint8_t> layer, std::uint32_t n,
                                                              std::int32_t scale, std::uint32_t width,
                                                              std::uint8_t predictor, PlaneCoefficients plane,
                                                              std::optional<std::span<const QuantizedSample>> reference,
                                                              const char* which) {
    auto tokens = decode_token_layer(layer, n);
    if (!tokens) return unexpected(std::move(tokens).error());
    auto scaled = predict::denormalize_residual_tokens(*tokens, scale);
    if (!scaled) return unexpected(std::move(scaled).error());
    auto samples = predict::decode_residual_tokens(*scaled, width, predictor, plane, reference);
    if (!samples) return unexpected(std::move(samples).error());
    if (samples->size() != n)
        return unexpected(QvxzError::invalid_argument(std::string(which) + " predictor decoded " +
                                                      std::to_string(samples->size()) + " samples, expected " +
                                                      std::to_string(n)));
    return samples;
}

// A page decodes in some tens of microseconds, about what starting a thread
// costs: a thread is worth it from a few pages on.
constexpr std::size_t kPagesPerThread = 4;

}  // namespace

QvxzResult<std::vector<std::uint32_t>> decode_token_layer(std::span<const std::uint8_t> layer,
                                                          std::uint32_t expected_samples) {
    std::vector<std::uint8_t> bytes;
    QV_TRY(rans::decode_layer_bytes_into(layer, bytes, std::uint64_t{5} * expected_samples));
    return predict::unpack_residual_tokens(bytes, expected_samples);
}

QvxzResult<std::vector<float>> decode_page(const PageView& page, bool base_only) {
    const std::uint32_t n = page.token_count;
    const std::uint32_t width = page.entry.width;
    const PlaneCoefficients plane{page.plane_a, page.plane_b, page.plane_c};
    auto samples = decode_layer_samples(page.base_layer, n, page.base_residual_scale, width, page.entry.predictor, plane,
                                        std::nullopt, "base");
    if (!samples) return unexpected(std::move(samples).error());
    const bool refined = (page.entry.flags & FLAG_PROGRESSIVE) && !base_only;
    if (refined) {
        auto fine = decode_layer_samples(page.enhancement_layer, n, page.enhancement_residual_scale, width,
                                         page.enhancement_predictor, PlaneCoefficients{},
                                         std::span<const QuantizedSample>(*samples), "enhancement");
        if (!fine) return unexpected(std::move(fine).error());
        samples = std::move(fine);
    }
    const float step = base_only ? page.base_step : page.fine_step;
    std::vector<float> heights(n);
    for (std::uint32_t i = 0; i < n; ++i) heights[i] = dequantize((*samples)[i], step);
    return heights;
}

// Counted for the tests: a valid page the fast route gives up on decodes
// all the same, only slower.
static std::atomic<std::uint64_t> reference_pages{0};

std::uint64_t reference_route_pages() noexcept { return reference_pages.load(std::memory_order_relaxed); }

// A page the fast route gave up on, decoded by the reference route into the
// grid; the error, if any, names the page.
static std::optional<QvxzError> reference_page_into(const PageView& page, bool base_only, std::size_t index, float* grid,
                                             std::size_t stride) {
    reference_pages.fetch_add(1, std::memory_order_relaxed);
    auto heights = decode_page(page, base_only);
    if (!heights) return QvxzError::corrupt_page(index, heights.error());
    std::uint32_t nodata = 0;
    for (const float v : *heights) nodata += v != v;
    if (nodata != page.entry.nodata_count)
        return QvxzError::corrupt_page(index, "payload nodata count " + std::to_string(nodata) +
                                                  " disagrees with page index " + std::to_string(page.entry.nodata_count));
    for (std::uint32_t r = 0; r < page.entry.height; ++r)
        std::memcpy(grid + r * stride, heights->data() + std::size_t{r} * page.entry.width,
                    sizeof(float) * page.entry.width);
    return std::nullopt;
}

namespace {

// The validated container decoded into the grid that `storage(samples)`
// gives, each sample written once; metadata into `dem`.
template <class Storage>
QvxzResult<void> decode_dem_with(std::span<const std::uint8_t> bytes, std::optional<float> expected_epsilon,
                                 DecodedDem& dem, Storage&& storage) {
    auto prefix = format::parse_prefix(bytes);
    if (!prefix) return unexpected(std::move(prefix).error());
    const ContainerHeader& h = prefix->header;
    if (expected_epsilon) {
        const std::uint32_t requested = std::bit_cast<std::uint32_t>(*expected_epsilon);
        const std::uint32_t stored = std::bit_cast<std::uint32_t>(h.epsilon);
        if (requested != stored) return unexpected(QvxzError::epsilon_mismatch(requested, stored));
    }
    auto pages = format::validate_pages(bytes, h, prefix->entries);
    if (!pages) return unexpected(std::move(pages).error());

    // Every sample belongs to exactly one page (the validated index tiles the
    // grid), so each is written once; a failed decode returns no grid.
    const std::size_t samples = std::size_t{h.width} * h.height;
    float* const grid = storage(samples);
    const bool base_only = h.base_only();
    // Pages decode independently, each into its own part of the grid, on as
    // many threads as there are chunks of pages worth a thread. A failure is
    // reported for the first failing page in page order, whatever the
    // threads did: pages after a known failure are skipped, those before it
    // are all decoded.
    const std::size_t count = pages->size();
    const bool avx2 = avx2_decoding_enabled();
    const bool refined = h.progressive() && !base_only;
    foundation::util::FirstFailure<QvxzError> failure;
    const auto decode_pages = [&](std::size_t begin, std::size_t end) {
        FastPageDecoder fast(avx2);
        constexpr std::size_t kBatch = FastPageDecoder::kBatchPages;
        // Pages of one size batched together (the grid's last column and row
        // are narrower), so that their layers step together to the end; among
        // those, pages of like layer lengths, which decode to like lengths:
        // where raw escapes are dense in some pages and not in others (heights
        // on the error bound in parts of a grid), a batch of unlike ones
        // leaves its longest layers stepping alone, a group at a time.
        std::vector<std::size_t> order(end - begin);
        for (std::size_t i = begin; i < end; ++i) order[i - begin] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const PageView& pa = (*pages)[a];
            const PageView& pb = (*pages)[b];
            if (pa.token_count != pb.token_count) return pa.token_count > pb.token_count;
            return pa.base_layer.size() > pb.base_layer.size();
        });
        for (std::size_t next = 0; next < order.size();) {
            PageView batch_pages[kBatch];
            float* origins[kBatch];
            bool decoded[kBatch];
            std::size_t index[kBatch];
            // The last 16 to 19 pages as a batch of 8 and one of the rest
            // rather than 12 and 4 to 7: two vector groups of four layers
            // step much faster than a lone group, whose steps wait on each
            // other.
            const std::size_t pages_left = order.size() - next;
            std::size_t take = pages_left >= 16 && pages_left < 20 ? 8 : kBatch;
            // A refined page much smaller than the batch's first starts a
            // batch of its own: its layers, ending long before the others,
            // would leave their groups short and the rest of those groups'
            // layers to the scalar steps.
            const auto smaller = [&](const PageView& page, const PageView& first) {
                return refined && 4 * std::uint64_t{page.token_count} < 3 * std::uint64_t{first.token_count};
            };
            if (refined) {
                // More than six refined pages step their base and fine layers
                // as two batches, whose groups of four are full only for a
                // multiple of four pages; seven, nine, ten or eleven go as six
                // (one batch of twelve layers) and the rest.
                std::size_t similar = 1;
                while (similar < take && next + similar < order.size() &&
                       !smaller((*pages)[order[next + similar]], (*pages)[order[next]]))
                    ++similar;
                if (similar > 6 && similar % 4 != 0) take = 6;
            }
            std::size_t batch = 0;
            for (; batch < take && next < order.size(); ++next) {
                const std::size_t i = order[next];
                if (!failure.comes_first(i)) continue;
                const PageView& page = (*pages)[i];
                if (batch > 0 && smaller(page, batch_pages[0])) break;
                index[batch] = i;
                batch_pages[batch] = page;
                const std::size_t x0 = std::size_t{page.entry.tile_x} * h.tile_size;
                const std::size_t y0 = std::size_t{page.entry.tile_y} * h.tile_size;
                origins[batch++] = grid + y0 * h.width + x0;
            }
            fast.decode_batch_into(batch_pages, batch, base_only, origins, h.width, bytes.data() + bytes.size(),
                                   decoded);
            for (std::size_t k = 0; k < batch; ++k) {
                const std::size_t i = index[k];
                if (decoded[k] || !failure.comes_first(i)) continue;
                auto error = reference_page_into((*pages)[i], base_only, i, origins[k], h.width);
                if (error) failure.record(i, std::move(*error));
            }
        }
    };
    const unsigned threads = static_cast<unsigned>(
        std::clamp<std::size_t>((count + kPagesPerThread - 1) / kPagesPerThread, 1, foundation::util::usable_thread_count()));
    // Small chunks, several per thread, so that a thread held up by the
    // rest of the machine leaves its share to the others; each whole
    // batches of pages, whose layers the decoder steps together. A grid of
    // a few batches is split no coarser than a thread's share, so that
    // every thread gets pages.
    const std::size_t share = (count + threads - 1) / threads;
    const std::size_t chunk =
        std::min(share, std::max<std::size_t>(1, count / (std::size_t{threads} * 4 * FastPageDecoder::kBatchPages)) *
                                FastPageDecoder::kBatchPages);
    if (threads <= 1) {
        decode_pages(0, count);
    } else {
        foundation::util::parallel_chunks(count, chunk, threads, decode_pages);
    }
    if (auto error = failure.take()) return unexpected(std::move(*error));
    if (base_only)
        record_degradation("base_quality", "qvxz_unrefined_pages",
                           "terrain heights were decoded from the progressive base layer at a declared 4*epsilon bound");
    dem.height_datum = h.height_datum;
    dem.width = h.width;
    dem.height = h.height;
    dem.epsilon = h.epsilon;
    dem.base_only = base_only;
    dem.page_count = h.page_count;
    return {};
}

}  // namespace

QvxzResult<DecodedDem> decode_dem(std::span<const std::uint8_t> bytes, std::optional<float> expected_epsilon) {
    DecodedDem dem;
    QV_TRY(decode_dem_with(bytes, expected_epsilon, dem, [&](std::size_t samples) {
        // A large grid is handed to the caller whole: huge pages spare it
        // most of the page faults of its first touch (the zero fill).
        dem.values.reserve(samples);
        foundation::util::prefer_huge_pages(dem.values.data(), samples * sizeof(float));
        dem.values.resize(samples);
        return dem.values.data();
    }));
    return dem;
}

QvxzResult<UninitialisedGrid> decode_dem_uninitialised(std::span<const std::uint8_t> bytes,
                                                       std::optional<float> expected_epsilon) {
    UninitialisedGrid out;
    QV_TRY(decode_dem_with(bytes, expected_epsilon, out.dem, [&](std::size_t samples) {
        // Default-initialised floats: no fill. Huge pages spare a large grid
        // most of the page faults of its first touch (the decode's writes).
        out.grid.reset(new float[samples]);
        foundation::util::prefer_huge_pages(out.grid.get(), samples * sizeof(float));
        return out.grid.get();
    }));
    return out;
}

}  // namespace qv::formats::height_codec::decode
