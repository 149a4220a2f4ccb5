#include "formats/height_codec/encode.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "foundation/util/parallel_chunks.hpp"

namespace qv::formats::height_codec::encode {

namespace {

QvxzResult<void> check_value_count(std::size_t count, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t expected = std::uint64_t{width} * height;
    if (count != expected)
        return unexpected(QvxzError::invalid_argument("DEM contains " + std::to_string(count) + " values, expected " +
                                                      std::to_string(expected)));
    return {};
}

// One page's samples copied out of the grid, in canonical page order.
std::vector<PageJob> cut_pages(std::span<const float> values, const ContainerHeader& h) {
    std::vector<PageJob> jobs;
    jobs.reserve(h.page_count);
    const std::uint32_t tile = h.tile_size;
    for (std::uint32_t ty = 0; ty < h.tiles_y(); ++ty) {
        for (std::uint32_t tx = 0; tx < h.tiles_x(); ++tx) {
            PageJob job;
            job.tile_x = tx;
            job.tile_y = ty;
            job.width = std::min<std::uint32_t>(tile, h.width - tile * tx);
            job.height = std::min<std::uint32_t>(tile, h.height - tile * ty);
            job.samples.resize(std::size_t{job.width} * job.height);
            for (std::uint32_t r = 0; r < job.height; ++r) {
                const float* row = values.data() + (std::size_t{tile} * ty + r) * h.width + std::size_t{tile} * tx;
                std::memcpy(job.samples.data() + std::size_t{r} * job.width, row, sizeof(float) * job.width);
            }
            job.nodata_count = static_cast<std::uint32_t>(
                std::count_if(job.samples.begin(), job.samples.end(), [](float v) { return std::isnan(v); }));
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

struct ChunkOutcome {
    std::optional<QvxzResult<std::vector<EncodedPageJob>>> result;  // empty: the worker died
};

void encode_chunk(std::span<const PageJob> jobs, const EncodeOptions& options, ChunkOutcome& outcome) {
    try {
        std::vector<EncodedPageJob> pages;
        pages.reserve(jobs.size());
        for (const PageJob& job : jobs) {
            auto page = encode_page(job, options);
            if (!page) {
                outcome.result.emplace(unexpected(std::move(page).error()));
                return;
            }
            pages.push_back(std::move(page).value());
        }
        outcome.result.emplace(std::move(pages));
    } catch (...) {
        outcome.result.reset();
    }
}

}  // namespace

std::size_t chunk_size(std::size_t page_count, unsigned hardware_threads) {
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(page_count, std::max(1u, hardware_threads)));
    return std::max<std::size_t>(1, (page_count + workers - 1) / workers);
}

QvxzResult<std::vector<std::uint8_t>> encode_dem(std::span<const float> values, std::uint32_t width,
                                                 std::uint32_t height, const EncodeOptions& options) {
    return encode_dem_with_threads(values, width, height, options, foundation::util::usable_thread_count());
}

QvxzResult<std::vector<std::uint8_t>> encode_dem_with_threads(std::span<const float> values, std::uint32_t width,
                                                              std::uint32_t height, const EncodeOptions& options,
                                                              unsigned max_threads) {
    QV_TRY(check_value_count(values.size(), width, height));
    auto header = ContainerHeader::create(width, height, options.tile_size, options.progressive ? 1 : 0,
                                          options.height_datum, options.epsilon);
    if (!header) return unexpected(std::move(header).error());
    const std::vector<PageJob> jobs = cut_pages(values, *header);

    const std::size_t chunk = chunk_size(jobs.size(), max_threads);
    const std::size_t chunks = (jobs.size() + chunk - 1) / chunk;
    std::vector<ChunkOutcome> outcomes(chunks);
    auto chunk_jobs = [&](std::size_t c) {
        return std::span<const PageJob>(jobs).subspan(c * chunk, std::min(chunk, jobs.size() - c * chunk));
    };
    if (chunks == 1) {
        encode_chunk(chunk_jobs(0), options, outcomes[0]);
    } else {
        // Joined when the vector goes out of scope, also on the way out of an error.
        std::vector<std::jthread> workers;
        workers.reserve(chunks);
        for (std::size_t c = 0; c < chunks; ++c) {
            try {
                workers.emplace_back([&, c] { encode_chunk(chunk_jobs(c), options, outcomes[c]); });
            } catch (const std::system_error&) {
                // The platform refused another thread: this one takes the
                // chunk, which changes neither the bytes nor the error.
                encode_chunk(chunk_jobs(c), options, outcomes[c]);
            }
        }
    }

    std::vector<EncodedPageJob> pages;
    pages.reserve(jobs.size());
    for (ChunkOutcome& outcome : outcomes) {
        if (!outcome.result) return unexpected(QvxzError::invalid_argument("QVXZ page encoder thread panicked"));
        if (!*outcome.result) return unexpected(std::move(*outcome.result).error());
        for (EncodedPageJob& page : outcome.result->value()) pages.push_back(std::move(page));
    }

    std::vector<PageIndexEntry> entries;
    entries.reserve(pages.size());
    std::uint64_t offset = header->payload_offset;
    for (const EncodedPageJob& page : pages) {
        if (page.payload.size() > kU32Max)
            return unexpected(QvxzError::invalid_argument("page payload exceeds u32 length"));
        PageIndexEntry e;
        e.payload_offset = offset;
        e.tile_x = page.tile_x;
        e.tile_y = page.tile_y;
        e.payload_length = static_cast<std::uint32_t>(page.payload.size());
        e.base_end = page.base_end;
        e.crc32 = format::crc32(page.payload);
        e.max_abs_err = page.max_abs_err;
        e.base_max_abs_err = page.base_max_abs_err;
        e.sample_count = page.width * page.height;
        e.nodata_count = page.nodata_count;
        e.width = static_cast<std::uint16_t>(page.width);
        e.height = static_cast<std::uint16_t>(page.height);
        e.predictor = page.predictor;
        e.flags = page.flags;
        if (offset > std::numeric_limits<std::uint64_t>::max() - page.payload.size())
            return unexpected(QvxzError::invalid_argument("container payload overflow"));
        offset += page.payload.size();
        entries.push_back(e);
    }
    auto out = format::write_prefix(*header, entries);
    if (!out) return unexpected(std::move(out).error());
    out->reserve(static_cast<std::size_t>(offset));
    for (const EncodedPageJob& page : pages) out->insert(out->end(), page.payload.begin(), page.payload.end());
    return out;
}

QvxzResult<std::vector<std::uint8_t>> base_only_stream(std::span<const std::uint8_t> bytes) {
    if (auto decoded = decode::decode_dem(bytes); !decoded) return unexpected(std::move(decoded).error());
    auto prefix = format::parse_prefix(bytes);
    if (!prefix) return unexpected(std::move(prefix).error());
    ContainerHeader header = prefix->header;
    if ((header.flags & 3u) != FLAG_PROGRESSIVE)
        return unexpected(QvxzError::invalid_argument("base-only rewrite requires a refined progressive stream"));
    header.flags |= FLAG_BASE_ONLY;
    const std::uint64_t n = bytes.size();
    std::uint64_t running = header.payload_offset;
    std::vector<PageIndexEntry> entries = prefix->entries;
    std::vector<std::vector<std::uint8_t>> payloads;
    payloads.reserve(entries.size());
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PageIndexEntry& e = entries[i];
        if (e.payload_offset > kMax - e.payload_length)
            return unexpected(QvxzError::corrupt_page(i, "payload range overflow"));
        if (e.payload_offset > kMax - e.base_end)
            return unexpected(QvxzError::corrupt_page(i, "base payload range overflow"));
        const std::uint64_t end = e.payload_offset + e.payload_length;
        if (end > n || e.payload_offset + e.base_end > end) return unexpected(QvxzError::truncated_stream(end, n));
        const auto payload = bytes.subspan(static_cast<std::size_t>(e.payload_offset), e.payload_length);
        if (format::crc32(payload) != e.crc32)
            return unexpected(QvxzError::corrupt_page(i, "CRC mismatch before base-only rewrite"));
        std::vector<std::uint8_t> cut(payload.begin(), payload.begin() + e.base_end);
        const std::uint8_t flags = static_cast<std::uint8_t>((e.flags & 12u) | 3u);
        le::put_u16(cut.data() + 6, flags);
        le::put_u32(cut.data() + 28, 0);
        e.flags = flags;
        e.payload_offset = running;
        e.payload_length = e.base_end;
        e.crc32 = format::crc32(cut);
        if (running > kMax - e.base_end) return unexpected(QvxzError::invalid_argument("base-only container overflow"));
        running += e.base_end;
        payloads.push_back(std::move(cut));
    }
    auto out = format::write_prefix(header, entries);
    if (!out) return unexpected(std::move(out).error());
    for (const auto& payload : payloads) out->insert(out->end(), payload.begin(), payload.end());
    return out;
}

QvxzResult<std::uint64_t> deflate_baseline_size(std::span<const float> values, std::uint32_t width,
                                                std::uint32_t height, const EncodeOptions& options) {
    QV_TRY(check_value_count(values.size(), width, height));
    auto header = ContainerHeader::create(width, height, options.tile_size, 0, options.height_datum, options.epsilon);
    if (!header) return unexpected(std::move(header).error());
    const float eps = options.epsilon;
    std::uint64_t total = 0;
    for (const PageJob& job : cut_pages(values, *header)) {
        auto q = predict::quantize_source(job.samples, eps + eps, eps);
        if (!q) return unexpected(std::move(q).error());
        auto tokens = predict::encode_residual_tokens(*q, job.width, PREDICTOR_LORENZO, {}, std::nullopt);
        if (!tokens) return unexpected(std::move(tokens).error());
        std::vector<std::uint8_t> raw(tokens->size() * 4);
        for (std::size_t i = 0; i < tokens->size(); ++i) le::put_u32(raw.data() + 4 * i, (*tokens)[i]);
        uLongf packed_length = compressBound(raw.size());
        std::vector<std::uint8_t> packed(packed_length);
        const int status = compress2(packed.data(), &packed_length, raw.data(), raw.size(), 9);
        if (status != Z_OK)
            return unexpected(QvxzError::invalid_argument(std::string("baseline zlib finish failed: ") + zError(status)));
        if (total > std::numeric_limits<std::uint64_t>::max() - packed_length)
            return unexpected(QvxzError::invalid_argument("baseline size overflow"));
        total += packed_length;
    }
    return total;
}

}  // namespace qv::formats::height_codec::encode
