#include "render/height_decode/verification_report.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "foundation/crypto/sha256.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "render/height_decode/gpu_decoder.hpp"

namespace qv::render::height_decode::verify {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;

namespace {

void hash_floats(foundation::crypto::Sha256Hasher& hasher, std::span<const float> values) {
    std::uint8_t chunk[4 * 256];
    for (std::size_t at = 0; at < values.size(); at += 256) {
        const std::size_t count = std::min<std::size_t>(256, values.size() - at);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(values[at + k]);
            for (int b = 0; b < 4; ++b) chunk[4 * k + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
        hasher.update(std::span<const std::uint8_t>(chunk, 4 * count));
    }
}

std::string hex_digest(foundation::crypto::Sha256Hasher& hasher) {
    const foundation::crypto::Sha256Digest digest = hasher.finish();
    return foundation::crypto::to_hex(digest);
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

VerifyFailure codec_failure(const QvxzError& error) { return {error.text()}; }

struct PageGeometry {
    std::uint32_t x0, y0, width, height;
};

PageGeometry geometry(const ContainerHeader& header, const PageIndexEntry& e) {
    return {e.tile_x * header.tile_size, e.tile_y * header.tile_size, e.width, e.height};
}

GpuComparison compare_with_gpu(std::span<const std::uint8_t> data, const ContainerHeader& header,
                               std::span<const PageIndexEntry> entries, std::span<const float> cpu_values,
                               std::vector<std::string> cpu_pages) {
    GpuComparison gpu;
    gpu.cpu_sha256 = values_sha256(cpu_values);
    gpu.cpu_page_sha256 = std::move(cpu_pages);
    auto decoded = height_decode::decode_dem_gpu(data);
    if (!decoded) {
        gpu.error = decoded.error().text();
        return gpu;
    }
    GpuDecoded result;
    result.adapter = decoded->adapter;
    result.elapsed_seconds = decoded->elapsed_seconds;
    result.bit_identical = decoded->values.size() == cpu_values.size();
    for (std::size_t i = 0; result.bit_identical && i < cpu_values.size(); ++i)
        result.bit_identical = same_bits(decoded->values[i], cpu_values[i]);
    for (const PageIndexEntry& e : entries) {
        const PageGeometry g = geometry(header, e);
        result.gpu_page_sha256.push_back(page_sha256(decoded->values, header.width, g.x0, g.y0, g.width, g.height));
    }
    result.gpu_sha256 = values_sha256(decoded->values);
    gpu.decoded = std::move(result);
    return gpu;
}

EncodeOptions reference_options(const ContainerHeader& header) {
    EncodeOptions options;
    options.height_datum = header.height_datum;
    options.epsilon = header.epsilon;
    options.tile_size = header.tile_size;
    options.progressive = header.progressive();
    options.predictor_ablation = false;
    return options;
}

Result<BaseCheck, VerifyFailure> check_base_layer(std::span<const std::uint8_t> data, const ContainerHeader& header,
                                                  std::span<const PageIndexEntry> entries, std::span<const float> source) {
    auto stream = encode::base_only_stream(data);
    if (!stream) return unexpected(codec_failure(stream.error()));
    auto decoded = decode::decode_dem(*stream, header.epsilon);
    if (!decoded) return unexpected(codec_failure(decoded.error()));
    BaseCheck base;
    base.stream_size = stream->size();
    base.base_quality = decoded->base_only;
    for (const PageIndexEntry& e : entries) {
        const PageGeometry g = geometry(header, e);
        const PageError measured =
            page_max_error(source, decoded->values, header.width, g.x0, g.y0, g.width, g.height, header.epsilon);
        BasePageCheck page{e.tile_x, e.tile_y, e.base_max_abs_err, measured.max_abs_err,
                           same_bits(measured.max_abs_err, e.base_max_abs_err)};
        base.max_abs_err = std::max(base.max_abs_err, page.measured_max_abs_err);
        base.stored_errors_match = base.stored_errors_match && page.stored_error_matches;
        base.pages.push_back(page);
    }
    base.within_4epsilon = header.epsilon * 4.0f >= base.max_abs_err;
    return base;
}

}  // namespace

std::string values_sha256(std::span<const float> values) {
    foundation::crypto::Sha256Hasher hasher;
    hash_floats(hasher, values);
    return hex_digest(hasher);
}

std::string page_sha256(std::span<const float> values, std::uint32_t grid_width, std::uint32_t x0, std::uint32_t y0,
                        std::uint32_t page_width, std::uint32_t page_height) {
    foundation::crypto::Sha256Hasher hasher;
    for (std::uint32_t r = 0; r < page_height && page_width > 0; ++r) {
        const std::uint64_t first = (std::uint64_t{y0} + r) * grid_width + x0;
        if (first + page_width > values.size()) break;
        hash_floats(hasher, values.subspan(static_cast<std::size_t>(first), page_width));
    }
    return hex_digest(hasher);
}

PageError page_max_error(std::span<const float> source, std::span<const float> decoded, std::uint32_t grid_width,
                         std::uint32_t x0, std::uint32_t y0, std::uint32_t page_width, std::uint32_t page_height,
                         float epsilon) {
    PageError result;
    for (std::uint32_t r = 0; r < page_height; ++r)
        for (std::uint32_t c = 0; c < page_width; ++c) {
            const std::uint64_t i = (std::uint64_t{y0} + r) * grid_width + x0 + c;
            if (i >= source.size() || i >= decoded.size()) continue;
            const float s = source[i];
            const float d = decoded[i];
            const bool s_nan = std::isnan(s);
            const bool d_nan = std::isnan(d);
            if (s_nan && d_nan) continue;
            if (s_nan != d_nan) {
                // A nodata sample that did not survive the round trip.
                result.max_abs_err = INFINITY;
                result.within_epsilon = false;
                continue;
            }
            const float e = std::fabs(d - s);
            if (e > result.max_abs_err) result.max_abs_err = e;
            if (!(e <= epsilon)) result.within_epsilon = false;
        }
    return result;
}

Result<VerificationReport, VerifyFailure> verify_dem(std::span<const std::uint8_t> data,
                                                     const std::optional<SourceGrid>& source) {
    auto cpu = decode::decode_dem(data);
    if (!cpu) return unexpected(codec_failure(cpu.error()));
    auto prefix = format::parse_prefix(data);
    if (!prefix) return unexpected(codec_failure(prefix.error()));
    const ContainerHeader& header = prefix->header;
    if (source && (source->rows != header.height || source->cols != header.width))
        return unexpected(VerifyFailure{"source shape [" + std::to_string(source->rows) + ", " +
                                        std::to_string(source->cols) + "] does not match QVXZ grid (" +
                                        std::to_string(header.height) + ", " + std::to_string(header.width) + ")"});

    VerificationReport report;
    report.width = cpu->width;
    report.height = cpu->height;
    report.eps = cpu->epsilon;
    report.base_quality = cpu->base_only;
    report.source_checked = source.has_value();
    report.stream_size = data.size();
    if (source) {
        report.max_abs_err = 0.0f;
        report.all_within_epsilon = true;
        report.stored_errors_match = true;
    }
    std::vector<std::string> cpu_pages;
    for (std::size_t i = 0; i < prefix->entries.size(); ++i) {
        const PageIndexEntry& e = prefix->entries[i];
        const PageGeometry g = geometry(header, e);
        PageCheck page;
        page.page = static_cast<std::uint32_t>(i);
        page.page_x = e.tile_x;
        page.page_y = e.tile_y;
        page.crc32 = e.crc32;
        page.stored_max_abs_err = e.max_abs_err;
        if (source) {
            const PageError measured =
                page_max_error(source->values, cpu->values, header.width, g.x0, g.y0, g.width, g.height, cpu->epsilon);
            page.measured_max_abs_err = measured.max_abs_err;
            page.within_epsilon = measured.within_epsilon;
            page.stored_error_matches = same_bits(measured.max_abs_err, e.max_abs_err);
            report.max_abs_err = std::max(*report.max_abs_err, measured.max_abs_err);
            report.all_within_epsilon = *report.all_within_epsilon && measured.within_epsilon;
            report.stored_errors_match = *report.stored_errors_match && *page.stored_error_matches;
        }
        page.cpu_sha256 = page_sha256(cpu->values, header.width, g.x0, g.y0, g.width, g.height);
        cpu_pages.push_back(page.cpu_sha256);
        report.pages.push_back(std::move(page));
    }
    report.gpu = compare_with_gpu(data, header, prefix->entries, cpu->values, std::move(cpu_pages));
    if (!source) return report;

    const EncodeOptions options = reference_options(header);
    if (!header.base_only()) {
        EncodeOptions ablation = options;
        ablation.predictor_ablation = true;
        auto encoded = encode::encode_dem(source->values, header.width, header.height, ablation);
        if (!encoded) return unexpected(codec_failure(encoded.error()));
        report.ablation_stream_size = encoded->size();
    }
    auto baseline = encode::deflate_baseline_size(source->values, header.width, header.height, options);
    if (!baseline) return unexpected(codec_failure(baseline.error()));
    report.baseline_deflate_stream_size = *baseline;
    if ((header.flags & 3u) == FLAG_PROGRESSIVE) {
        auto base = check_base_layer(data, header, prefix->entries, source->values);
        if (!base) return unexpected(std::move(base).error());
        report.base = std::move(*base);
    }
    return report;
}

}  // namespace qv::render::height_decode::verify
