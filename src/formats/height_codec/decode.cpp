#include "formats/height_codec/decode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "foundation/core/degradation.hpp"
#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/token_stream.hpp"

namespace qv::height_codec::decode {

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

// Pages decoded in one pass per layer without the intermediate token and
// sample lists. Anything malformed or overflowing makes this route give up,
// and the reference route (decode_page) decodes the page and reports exactly
// what is wrong; on valid pages both give the same bits.
struct FastLayer {
    std::vector<std::int32_t> values;  // lattice value, or the stored bits of a raw or nodata sample
    std::vector<std::uint8_t> kinds;   // SampleKind per sample
    std::uint32_t escapes = 0;         // raw and nodata samples
};

struct FastScratch {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> residuals;  // scaled residual, or the bits of a raw sample
    std::vector<std::uint8_t> kinds;
    std::uint32_t escapes = 0;
    FastLayer base;
    FastLayer fine;
};

constexpr std::uint8_t kLattice = static_cast<std::uint8_t>(SampleKind::Lattice);
constexpr std::uint8_t kRaw = static_cast<std::uint8_t>(SampleKind::Raw);
constexpr std::uint8_t kNodata = static_cast<std::uint8_t>(SampleKind::Nodata);

// Residuals of one layer, already multiplied by the residual scale.
bool fast_residuals(std::span<const std::uint8_t> layer, std::uint32_t n, std::int32_t scale, FastScratch& scratch) {
    if (!rans::decode_layer_bytes_into(layer, scratch.bytes, std::uint64_t{5} * n)) return false;
    const std::vector<std::uint8_t>& bytes = scratch.bytes;
    if (bytes.empty() || bytes.size() > std::uint64_t{5} * n) return false;
    scratch.residuals.resize(n);
    scratch.kinds.assign(n, kLattice);
    scratch.escapes = 0;
    std::int32_t* out = scratch.residuals.data();
    std::uint8_t* kinds = scratch.kinds.data();
    auto scaled = [scale](std::uint32_t token, std::int32_t& value) {
        const std::int64_t d = std::int64_t{unzigzag(token)} * scale;
        if (!fits_i32(d)) return false;
        // A scaled residual whose token would read as an escape is left to
        // the reference route, which treats it as the escape.
        if (zigzag(static_cast<std::int32_t>(d)) >= 0xFFFFFFFDu) return false;
        value = static_cast<std::int32_t>(d);
        return true;
    };
    const std::uint8_t* p = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    std::uint32_t produced = 0;
    auto read = [&](std::uint32_t& value) { return predict::read_unsigned_leb128(bytes, at, value) == nullptr; };
    while (produced < n) {
        const std::uint8_t b = at < size ? p[at] : 0;
        if (at < size && b >= kFirstTokenCode && b < 0x80) {
            ++at;
            if (!scaled(b - kFirstTokenCode, out[produced])) return false;
            ++produced;
            continue;
        }
        std::uint32_t code = 0;
        if (!read(code)) return false;
        if (code == CODE_NODATA) {
            out[produced] = static_cast<std::int32_t>(kDecodedNodataBits);
            kinds[produced++] = kNodata;
            ++scratch.escapes;
        } else if (code == CODE_RAW) {
            if (size - at < 4) return false;
            const std::uint32_t bits = le::u32(p + at);
            at += 4;
            if (!finite_f32_bits(bits)) return false;
            out[produced] = static_cast<std::int32_t>(bits);
            kinds[produced++] = kRaw;
            ++scratch.escapes;
        } else if (code == CODE_RUN) {
            std::uint32_t run_code = 0, run_length = 0;
            if (!read(run_code) || !read(run_length)) return false;
            if (run_length < kMinRunLength || run_length > n - produced) return false;
            if (run_code > 0xFFFFFFFDu) return false;
            if (run_code == 0) {
                std::fill(out + produced, out + produced + run_length, static_cast<std::int32_t>(kDecodedNodataBits));
                std::fill(kinds + produced, kinds + produced + run_length, kNodata);
                scratch.escapes += run_length;
            } else {
                std::int32_t value = 0;
                if (!scaled(run_code - 1u, value)) return false;
                std::fill(out + produced, out + produced + run_length, value);
            }
            produced += run_length;
        } else {
            if (!scaled(code - kFirstTokenCode, out[produced])) return false;
            ++produced;
        }
    }
    return at == size;
}

// Lorenzo over a page without escapes: every neighbour is valid.
bool lorenzo_dense(const std::int32_t* r, std::int32_t* q, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t y = 0; y < h; ++y) {
        std::int32_t* row = q + std::size_t{y} * w;
        const std::int32_t* above = y > 0 ? row - w : nullptr;
        const std::int32_t* res = r + std::size_t{y} * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::int64_t prediction;
            if (x > 0) {
                if (above) {
                    prediction = std::int64_t{row[x - 1]} + above[x] - above[x - 1];
                    if (!fits_i32(prediction)) prediction = 0;
                } else {
                    prediction = row[x - 1];
                }
            } else {
                prediction = above ? above[0] : 0;
            }
            const std::int64_t v = prediction + res[x];
            if (!fits_i32(v)) return false;
            row[x] = static_cast<std::int32_t>(v);
        }
    }
    return true;
}

// One layer's samples from its residuals, for any predictor, escapes included.
bool fast_layer(std::uint8_t predictor, std::uint32_t w, PlaneCoefficients plane, const FastLayer* reference,
                FastScratch& scratch, FastLayer& layer) {
    const std::uint32_t n = static_cast<std::uint32_t>(scratch.residuals.size());
    const std::uint32_t h = n / w;
    layer.values.resize(n);
    layer.kinds = scratch.kinds;
    layer.escapes = scratch.escapes;
    const std::int32_t* r = scratch.residuals.data();
    const std::uint8_t* kinds = layer.kinds.data();
    std::int32_t* q = layer.values.data();
    if (layer.escapes == 0) {
        if (predictor == PREDICTOR_LORENZO) return lorenzo_dense(r, q, w, h);
        if (predictor == PREDICTOR_PREVIOUS_LOD && reference && reference->escapes == 0) {
            // Both layers all lattice: fine = 4 × base + residual, no branches.
            const std::int32_t* base = reference->values.data();
            bool in_range = true;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::int64_t v = std::int64_t{4} * base[i] + r[i];
                in_range &= base[i] >= -(1 << 29) && base[i] <= (1 << 29) - 1 && fits_i32(v);
                q[i] = static_cast<std::int32_t>(v);
            }
            return in_range;
        }
    }
    auto valid = [&](std::size_t i) { return kinds[i] == kLattice; };
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            if (kinds[i] != kLattice) {
                q[i] = r[i];
                continue;
            }
            std::int64_t prediction = 0;
            switch (predictor) {
                case PREDICTOR_LORENZO: {
                    const bool has_l = x > 0 && valid(i - 1);
                    const bool has_u = y > 0 && valid(i - w);
                    if (has_l) {
                        prediction = q[i - 1];
                        if (has_u && valid(i - w - 1)) {
                            prediction = std::int64_t{q[i - 1]} + q[i - w] - q[i - w - 1];
                            if (!fits_i32(prediction)) prediction = 0;
                        }
                    } else if (has_u) {
                        prediction = q[i - w];
                    }
                    break;
                }
                case PREDICTOR_PLANE:
                    prediction = std::int64_t{plane.a} * x + std::int64_t{plane.b} * y + plane.c;
                    if (!fits_i32(prediction)) return false;
                    break;
                case PREDICTOR_PREVIOUS_LOD:
                    if (reference && reference->kinds[i] == kLattice) {
                        const std::int32_t v = reference->values[i];
                        if (v < -(1 << 29) || v > (1 << 29) - 1) return false;
                        prediction = std::int64_t{4} * v;
                    }
                    break;
                case PREDICTOR_ZERO: break;
                default: return false;
            }
            const std::int64_t v = prediction + r[i];
            if (!fits_i32(v)) return false;
            q[i] = static_cast<std::int32_t>(v);
        }
    return true;
}

// Decodes the page straight into the grid; false hands it to the reference route.
bool fast_page_into(const PageView& page, bool base_only, FastScratch& scratch, float* grid, std::size_t stride) {
    const std::uint32_t n = page.token_count;
    const std::uint32_t w = page.entry.width;
    if (w == 0 || n % w != 0) return false;
    if (!fast_residuals(page.base_layer, n, page.base_residual_scale, scratch)) return false;
    const PlaneCoefficients plane{page.plane_a, page.plane_b, page.plane_c};
    if (!fast_layer(page.entry.predictor, w, plane, nullptr, scratch, scratch.base)) return false;
    const bool refined = (page.entry.flags & FLAG_PROGRESSIVE) && !base_only;
    if (refined) {
        if (!fast_residuals(page.enhancement_layer, n, page.enhancement_residual_scale, scratch)) return false;
        if (!fast_layer(page.enhancement_predictor, w, {}, &scratch.base, scratch, scratch.fine)) return false;
    }
    const FastLayer& result = refined ? scratch.fine : scratch.base;
    const float step = base_only ? page.base_step : page.fine_step;
    std::uint32_t nodata = 0;
    for (std::uint32_t i = 0; i < n; ++i) nodata += result.kinds[i] == kNodata;
    if (nodata != page.entry.nodata_count) return false;
    const std::int32_t* q = result.values.data();
    for (std::uint32_t y = 0; y < page.entry.height; ++y) {
        float* row = grid + y * stride;
        const std::size_t first = std::size_t{y} * w;
        if (result.escapes == 0) {
            for (std::uint32_t x = 0; x < w; ++x) row[x] = static_cast<float>(q[first + x]) * step;
        } else {
            for (std::uint32_t x = 0; x < w; ++x)
                row[x] = result.kinds[first + x] == kLattice
                             ? static_cast<float>(q[first + x]) * step
                             : std::bit_cast<float>(static_cast<std::uint32_t>(q[first + x]));
        }
    }
    return true;
}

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

QvxzResult<DecodedDem> decode_dem(std::span<const std::uint8_t> bytes, std::optional<float> expected_epsilon) {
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

    DecodedDem dem;
    dem.values.assign(std::size_t{h.width} * h.height, std::bit_cast<float>(kDecodedNodataBits));
    const bool base_only = h.base_only();
    FastScratch scratch;
    for (std::size_t i = 0; i < pages->size(); ++i) {
        const PageView& page = (*pages)[i];
        const std::size_t x0 = std::size_t{page.entry.tile_x} * h.tile_size;
        const std::size_t y0 = std::size_t{page.entry.tile_y} * h.tile_size;
        if (fast_page_into(page, base_only, scratch, dem.values.data() + y0 * h.width + x0, h.width)) continue;
        auto heights = decode_page(page, base_only);
        if (!heights) return unexpected(QvxzError::corrupt_page(i, heights.error()));
        std::uint32_t nodata = 0;
        for (const float v : *heights) nodata += v != v;
        if (nodata != page.entry.nodata_count)
            return unexpected(QvxzError::corrupt_page(i, "payload nodata count " + std::to_string(nodata) +
                                                             " disagrees with page index " +
                                                             std::to_string(page.entry.nodata_count)));
        for (std::uint32_t r = 0; r < page.entry.height; ++r)
            std::memcpy(dem.values.data() + (y0 + r) * h.width + x0, heights->data() + std::size_t{r} * page.entry.width,
                        sizeof(float) * page.entry.width);
    }
    if (base_only)
        record_degradation("base_quality", "qvxz_unrefined_pages",
                           "terrain heights were decoded from the progressive base layer at a declared 4*epsilon bound");
    dem.height_datum = h.height_datum;
    dem.width = h.width;
    dem.height = h.height;
    dem.epsilon = h.epsilon;
    dem.base_only = base_only;
    dem.page_count = h.page_count;
    return dem;
}

}  // namespace qv::height_codec::decode
