#include "render/vector_coverage/coverage_execution.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "foundation/crypto/sha256.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/vector_coverage/coverage_failpoints.hpp"
#include "render/vector_coverage/coverage_try.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::vector_coverage {
namespace {

namespace cov = ::qv::vector::coverage;

constexpr std::string_view kBinPass = "vector.coverage.bin";
constexpr std::string_view kRasterPass = "vector.coverage.raster";
constexpr std::string_view kResolvePass = "vector.coverage.resolve";
constexpr std::uint32_t kStageRetries = 3;
constexpr std::uint32_t kRasterMarker = 1;
constexpr std::uint32_t kResolveMarker = 2;

Error readback_refusal(std::uint64_t required) {
    return Error::budget("vector_coverage_readback_budget: required=" + std::to_string(required) +
                         " budget=" + std::to_string(kCoverageRenderBudget) + "; refusing to truncate");
}

Result<gpu::SubmissionIndex> submit_and_wait(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::CommandEncoder& encoder) {
    QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
    const gpu::SubmissionIndex index = gpu::submit(queue, {&commands});
    gpu::poll_until(device, index);
    return index;
}

Result<std::vector<std::uint32_t>> copy_and_map(const gpu::Device& device, const gpu::Queue& queue,
                                                const char* encoder_label, const gpu::Buffer& source,
                                                const gpu::Buffer& readback, std::uint64_t bytes) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, encoder_label);
    gpu::copy_buffer_to_buffer(encoder, source, 0, readback, 0, bytes);
    QV_TRY(submit_and_wait(device, queue, encoder));
    return map_buffer(device, readback, bytes);
}

std::vector<float> as_floats(const std::vector<std::uint32_t>& words) {
    std::vector<float> values(words.size());
    std::memcpy(values.data(), words.data(), words.size() * sizeof(float));
    return values;
}

std::uint64_t sum_counts(const std::vector<std::uint32_t>& counts) {
    std::uint64_t sum = 0;
    for (const std::uint32_t c : counts) sum += c;
    return sum;
}

std::uint8_t to_byte(float unit) {
    const float scaled = std::round(std::clamp(unit, 0.0f, 1.0f) * 255.0f);  // half away from zero
    return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

std::string retry_consequence(std::uint32_t n, std::string_view what) {
    return "adapter required " + std::to_string(n) + " verified retry submission(s) before " + std::string(what);
}

bool first_bin_dispatch_dropped() {
#ifdef QUARVEX_COVERAGE_FAILPOINTS
    return failpoints::armed().drop_first_bin_dispatch;
#else
    return false;
#endif
}

bool raster_dispatch_dropped(std::uint32_t submission) {
#ifdef QUARVEX_COVERAGE_FAILPOINTS
    return submission < failpoints::armed().drop_raster_dispatches;
#else
    (void)submission;
    return false;
#endif
}

// Submits the stage until its marker bit shows in error word 3, at most
// three times; returns the resubmissions it took.
template <class Encode>
Result<std::uint32_t> run_marked_stage(const gpu::Device& device, const gpu::Queue& queue, const CoverageBins& bins,
                                       const gpu::Buffer& error_readback, repro::timing::OneShotTiming& timer, bool timed,
                                       const char* encoder_label, std::string_view pass, bool needs_proof,
                                       std::uint32_t marker, std::string_view missing_status, Encode&& encode) {
    for (std::uint32_t submission = 0; submission < kStageRetries; ++submission) {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, encoder_label);
        std::optional<repro::timing::TimingScope> scope;
        if (timed && submission == 0) scope = timer.begin(encoder, pass);
        encode(encoder, submission);
        if (timed && submission == 0) timer.end(encoder, scope, 1);
        QV_TRY(submit_and_wait(device, queue, encoder));
        QV_TRY_ASSIGN(words, read_error_words(device, queue, bins, error_readback));
        if (!needs_proof || (words[3] & marker) != 0) return submission;
    }
    return unexpected(Error::render("{\"status\":\"" + std::string(missing_status) + "\",\"attempts\":3}"));
}

}  // namespace

Result<std::uint64_t> readback_required_bytes(std::uint64_t coverage_bytes, std::uint64_t pixels,
                                              std::uint64_t tiles, std::uint64_t resolve_total) {
    if (tiles >= (std::uint64_t{1} << 62))
        return unexpected(Error::budget("vector_coverage_readback_budget: tile-count overflow"));
    const Error byte_overflow = Error::budget("vector_coverage_readback_budget: byte-count overflow");
    constexpr std::uint64_t kMax = ~std::uint64_t{0};
    if (pixels > kMax / 16) return unexpected(byte_overflow);
    if (coverage_bytes > kMax - pixels * 16) return unexpected(byte_overflow);
    std::uint64_t total = coverage_bytes + pixels * 16;
    if (total >= kMax - 15) return unexpected(byte_overflow);
    const std::uint64_t extra = 16 + tiles * 4;
    if (total > kMax - extra) return unexpected(byte_overflow);
    total += extra;
    if (total > kMax - resolve_total)
        return unexpected(Error::budget("vector_coverage_readback_budget: total-byte overflow"));
    total += resolve_total;
    if (total > kCoverageRenderBudget) return unexpected(readback_refusal(total));
    return total;
}

Result<std::vector<std::uint32_t>> map_buffer(const gpu::Device& device, const gpu::Buffer& buffer,
                                              std::uint64_t size) {
    auto mapping = gpu::BufferMapping::request(device, buffer, gpu::MapMode::Read, 0, size);
    if (!mapping) return unexpected(Error::readback("ROZOV map failed: " + mapping.error().message()));
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const std::optional<gpu::MapOutcome> outcome = mapping->outcome();
    if (!outcome) return unexpected(Error::readback("ROZOV map callback was cancelled"));
    if (outcome->status != gpu::MapStatus::Success) {
        const std::string reason =
            outcome->message.empty() ? std::string(gpu::map_status_name(outcome->status)) : outcome->message;
        return unexpected(Error::readback("ROZOV map failed: " + reason));
    }
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    std::vector<std::uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    mapping->release();
    return words;
}

Result<std::vector<std::uint32_t>> read_bin_counts(const gpu::Device& device, const gpu::Queue& queue,
                                                   const CoverageBins& bins, const gpu::Buffer& readback,
                                                   std::uint64_t byte_count) {
    return copy_and_map(device, queue, "zk.Vector.Coverage.BinVerifyEncoder", bins.tile_counts.buffer(), readback,
                        byte_count);
}

Result<std::array<std::uint32_t, 4>> read_error_words(const gpu::Device& device, const gpu::Queue& queue,
                                                      const CoverageBins& bins, const gpu::Buffer& readback) {
    QV_TRY_ASSIGN(words, copy_and_map(device, queue, "zk.Vector.Coverage.StageVerifyEncoder",
                                      bins.error_words.buffer(), readback, 16));
    if (words.size() != 4) return unexpected(Error::readback("ROZOV stage block is not four words"));
    return std::array<std::uint32_t, 4>{words[0], words[1], words[2], words[3]};
}

std::vector<std::uint8_t> linear_to_straight_rgba8(std::span<const float> values) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() / 4 * 4);
    for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
        const float alpha = std::clamp(values[i + 3], 0.0f, 1.0f);
        const float inverse = alpha > 0.0f ? 1.0f / alpha : 0.0f;
        for (std::size_t c = 0; c < 3; ++c) bytes.push_back(to_byte(values[i + c] * inverse));
        bytes.push_back(to_byte(alpha));
    }
    return bytes;
}

namespace {

// The raster, resolve and readback totals of one band's plan, as the stages
// will count them: a band past the budget is refused before any of its GPU
// objects exist.
Result<void> check_band_budget(const cov::CoverageGeometry& geometry, const cov::BinLayout& layout,
                               const cov::CoverageRasterPlan& plan) {
    QV_TRY_ASSIGN(raster_total, raster_required_bytes(geometry, layout, plan));
    const std::uint64_t pixels = std::uint64_t{geometry.width} * plan.band.rows;
    std::uint64_t resolved = 0, coverage = 0, resolve_total = 0;
    if (__builtin_mul_overflow(pixels, 16, &resolved) ||
        __builtin_mul_overflow(pixels, geometry.layers.size() * 4, &coverage) ||
        __builtin_add_overflow(raster_total, resolved + geometry.layers.size() * 16 + 32, &resolve_total))
        return unexpected(Error::budget("vector_coverage_resolve_budget: total-byte overflow"));
    if (resolve_total > kCoverageRenderBudget)
        return unexpected(Error::budget("vector_coverage_resolve_budget: required=" + std::to_string(resolve_total) +
                                        " budget=" + std::to_string(kCoverageRenderBudget) +
                                        "; refusing to truncate"));
    QV_TRY(readback_required_bytes(coverage, pixels, std::uint64_t{layout.tile_count} * layout.layer_count,
                                   resolve_total));
    return {};
}

// Renders the frame's bands one after another into one output: the bins
// once, then per band its raster tables (the given whole-frame plan, or
// each band's made as it is reached), raster, resolve and readback, its
// coverage and colour copied to the band's rows. Every band's GPU objects
// are released before the next band's are made.
Result<CoverageRenderOutput> render_bands(const gpu::Device& device, const gpu::Queue& queue,
                                          const cov::CoverageGeometry& geometry, const cov::BinLayout& layout,
                                          std::span<const cov::RowBand> bands, const cov::CoverageRasterPlan* whole) {
    const auto started = std::chrono::steady_clock::now();
    if (whole) {
        if (std::uint64_t{whole->band.first_row} + whole->band.rows > geometry.height)
            return unexpected(Error::render("vector_coverage_raster_internal: row band outside the frame"));
        QV_TRY(check_band_budget(geometry, layout, *whole));
    }
    QV_TRY_ASSIGN(binner, CoverageBinner::create(device));
    QV_TRY_ASSIGN(bins, binner.create_bins(device, geometry, layout));
    QV_TRY_ASSIGN(rasterizer, CoverageRasterizer::create(device));
    QV_TRY_ASSIGN(resolver, CoverageResolver::create(device));

    const std::uint64_t width = geometry.width;
    const std::uint64_t pixels = width * geometry.height;
    const std::uint64_t layers = geometry.layers.size();
    const std::uint64_t tiles = std::uint64_t{layout.tile_count} * layout.layer_count;

    constexpr WGPUBufferUsage kReadback = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    const auto readback_buffer = [&](const char* label, std::uint64_t size) {
        return gpu::resources::tracked_create_buffer(device, {.label = label, .size = size, .usage = kReadback});
    };
    QV_TRY_ASSIGN(error_back, readback_buffer("zk.Vector.Coverage.ErrorReadback", 16));
    QV_TRY_ASSIGN(counts_back, readback_buffer("zk.Vector.Coverage.TileCountReadback", bins.tile_counter_bytes));

    auto timer = repro::timing::OneShotTiming::for_device(device, queue);

    // Bin stage, then its proof: the device's membership total.
    {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Coverage.BinEncoder");
        const auto scope = timer.begin(encoder, kBinPass);
        binner.encode(encoder, bins, first_bin_dispatch_dropped() ? 0 : bins.primitive_count);
        timer.end(encoder, scope, 1);
        QV_TRY(submit_and_wait(device, queue, encoder));
    }
    QV_TRY_ASSIGN(counts, read_bin_counts(device, queue, bins, counts_back.buffer(), bins.tile_counter_bytes));
    std::uint64_t written = sum_counts(counts);
    std::uint32_t bin_retries = 0;
    while (written != layout.measured_memberships && bin_retries < kStageRetries) {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Coverage.BinRetryEncoder");
        binner.encode(encoder, bins, bins.primitive_count);
        QV_TRY(submit_and_wait(device, queue, encoder));
        ++bin_retries;
        QV_TRY_ASSIGN(again, read_bin_counts(device, queue, bins, counts_back.buffer(), bins.tile_counter_bytes));
        counts = std::move(again);
        written = sum_counts(counts);
    }
    if (written != layout.measured_memberships)
        return unexpected(Error::render("{\"status\":\"vector_coverage_bin_dispatch_mismatch\",\"measured_memberships\":" +
                                        std::to_string(layout.measured_memberships) +
                                        ",\"written_memberships\":" + std::to_string(written) +
                                        ",\"attempts\":" + std::to_string(bin_retries + 1) + "}"));
    if (bin_retries > 0)
        record_degradation("dispatch_retry", kBinPass,
                           retry_consequence(bin_retries, "the measured membership count was complete"));

    CoverageRenderOutput out;
    if (bands.size() == 1) {
        out.coverage.reserve(pixels * layers);
        out.resolved.reserve(pixels * 4);
    } else {
        out.coverage.assign(pixels * layers, 0.0f);
        out.resolved.assign(pixels * 4, 0.0f);
    }
    std::uint32_t raster_retries = 0, resolve_retries = 0;
    std::array<std::uint32_t, 4> words{};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        std::optional<cov::CoverageRasterPlan> made;
        if (!whole) {
            QV_TRY_ASSIGN(band_plan, cov::build_raster_plan(geometry, bands[b]));
            made = std::move(band_plan);
            QV_TRY(check_band_budget(geometry, layout, *made));
        }
        const cov::CoverageRasterPlan& plan = whole ? *whole : *made;
        const std::uint64_t band_pixels = width * plan.band.rows;
        if (b > 0) {
            // The bins' overflow word was read after the first band; the
            // markers and overflow words start again for this one.
            const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Coverage.BandEncoder");
            gpu::clear_buffer(encoder, bins.error_words.buffer());
            QV_TRY(submit_and_wait(device, queue, encoder));
        }
        QV_TRY_ASSIGN(raster, rasterizer.prepare_compiled(device, bins, geometry, plan));
        QV_TRY_ASSIGN(resolve, resolver.prepare(device, bins, raster, geometry));
        QV_TRY_ASSIGN(allocation_bytes,
                      readback_required_bytes(raster.coverage_bytes, band_pixels, tiles, resolve.total_bytes));
        out.allocation_bytes = std::max(out.allocation_bytes, allocation_bytes);
        QV_TRY_ASSIGN(coverage_back, readback_buffer("zk.Vector.Coverage.Readback",
                                                     std::max<std::uint64_t>(raster.coverage_bytes, 4)));
        QV_TRY_ASSIGN(resolved_back, readback_buffer("zk.Vector.Coverage.ResolvedReadback", band_pixels * 16));
        // Only the first band is timed: one measurement a pass.
        QV_TRY_ASSIGN(band_raster_retries,
                      run_marked_stage(device, queue, bins, error_back.buffer(), timer, b == 0,
                                       "zk.Vector.Coverage.RasterEncoder", kRasterPass, raster.dispatch_count != 0,
                                       kRasterMarker, "vector_coverage_raster_dispatch_missing",
                                       [&](const gpu::CommandEncoder& encoder, std::uint32_t submission) {
                                           if (raster_dispatch_dropped(submission)) {
                                               gpu::clear_buffer(encoder, raster.output.buffer());
                                               return;
                                           }
                                           rasterizer.encode(encoder, raster);
                                       }));
        QV_TRY_ASSIGN(band_resolve_retries,
                      run_marked_stage(device, queue, bins, error_back.buffer(), timer, b == 0,
                                       "zk.Vector.Coverage.ResolveEncoder", kResolvePass,
                                       resolve.resolve_pixel_count != 0, kResolveMarker,
                                       "vector_coverage_resolve_dispatch_missing",
                                       [&](const gpu::CommandEncoder& encoder, std::uint32_t) {
                                           resolver.encode(encoder, resolve);
                                       }));
        raster_retries += band_raster_retries;
        resolve_retries += band_resolve_retries;
        {
            gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Coverage.ReadbackEncoder");
            gpu::copy_buffer_to_buffer(encoder, raster.output.buffer(), 0, coverage_back.buffer(), 0,
                                       std::max<std::uint64_t>(raster.coverage_bytes, 4));
            gpu::copy_buffer_to_buffer(encoder, resolve.output.buffer(), 0, resolved_back.buffer(), 0,
                                       band_pixels * 16);
            gpu::copy_buffer_to_buffer(encoder, bins.error_words.buffer(), 0, error_back.buffer(), 0, 16);
            if (b == 0) {
                QV_TRY(timer.submit(queue, std::move(encoder)));
            } else {
                QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
                gpu::submit(queue, {&commands});
            }
            gpu::poll(device, gpu::PollMode::UntilIdle);
        }
        QV_TRY_ASSIGN(band_words, map_buffer(device, error_back.buffer(), 16));
        if (band_words.size() != 4) return unexpected(Error::readback("ROZOV error block is not four words"));
        if (band_words[0] != 0 || band_words[1] != 0 || band_words[2] != 0)
            return unexpected(Error::render(
                "{\"status\":\"vector_coverage_overflow\",\"bin\":" + std::to_string(band_words[0]) +
                ",\"active_list\":" + std::to_string(band_words[1]) + ",\"breakpoints\":" +
                std::to_string(band_words[2]) + ",\"dispatch_stage_bits\":" + std::to_string(band_words[3]) + "}"));
        words = {band_words[0], band_words[1], band_words[2], band_words[3]};

        QV_TRY_ASSIGN(coverage_words, map_buffer(device, coverage_back.buffer(), coverage_back.size()));
        QV_TRY_ASSIGN(resolved_words, map_buffer(device, resolved_back.buffer(), band_pixels * 16));
        const std::vector<float> band_coverage = as_floats(coverage_words);
        const std::vector<float> band_resolved = as_floats(resolved_words);
        if (bands.size() == 1) {
            out.coverage.assign(band_coverage.begin(), band_coverage.begin() + static_cast<std::ptrdiff_t>(
                                                                                 raster.coverage_bytes / 4));
            out.resolved = band_resolved;
        } else {
            // Each layer's plane of the band goes to the band's rows of that
            // layer's plane of the frame.
            for (std::uint64_t l = 0; l < layers; ++l)
                std::memcpy(out.coverage.data() + l * pixels + std::uint64_t{plan.band.first_row} * width,
                            band_coverage.data() + l * band_pixels, band_pixels * sizeof(float));
            std::memcpy(out.resolved.data() + std::uint64_t{plan.band.first_row} * width * 4, band_resolved.data(),
                        band_pixels * 16);
        }
        out.active_pixel_count += raster.dispatch_count;
        out.resolve_pixel_count += raster.resolve_pixel_count;
    }
    if (!std::move(timer).record_into_certificate())
        for (const std::string_view pass : {kBinPass, kRasterPass, kResolvePass})
            repro::certificate::record_pass(pass, 0.0, 1);
    if (raster_retries > 0)
        record_degradation("dispatch_retry", kRasterPass,
                           retry_consequence(raster_retries, "the raster stage marker was observed"));
    if (resolve_retries > 0)
        record_degradation("dispatch_retry", kResolvePass,
                           retry_consequence(resolve_retries, "the resolve stage marker was observed"));

    out.rgba = linear_to_straight_rgba8(out.resolved);
    out.output_sha256 = foundation::crypto::sha256_hex(
        std::string_view(reinterpret_cast<const char*>(out.rgba.data()), out.rgba.size()));

    out.measured_memberships = layout.measured_memberships;
    out.written_memberships = written;
    out.populated_tiles = static_cast<std::uint64_t>(
        std::count_if(counts.begin(), counts.end(), [](std::uint32_t c) { return c != 0; }));
    out.primitive_count = geometry.primitives.size();
    out.line_count = static_cast<std::uint64_t>(std::count_if(
        geometry.primitives.begin(), geometry.primitives.end(),
        [](const cov::PrimitiveRecord& r) { return r.kind() != cov::kPrimitiveArc; }));
    out.arc_count = out.primitive_count - out.line_count;
    out.tile_columns = layout.tile_columns;
    out.tile_rows = layout.tile_rows;
    out.tile_capacity = layout.tile_capacity;
    out.dispatch_retries = bin_retries + raster_retries + resolve_retries;
    out.structured_errors = {words[0], words[1], words[2], 0u};
    const auto elapsed = std::chrono::steady_clock::now() - started;
    out.wall_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    return out;
}

}  // namespace

Result<CoverageRenderOutput> render_prepared_coverage(const gpu::Device& device, const gpu::Queue& queue,
                                                      const cov::CoverageGeometry& geometry,
                                                      const cov::BinLayout& layout,
                                                      const cov::CoverageRasterPlan& plan) {
    return render_bands(device, queue, geometry, layout, std::span<const cov::RowBand>(&plan.band, 1), &plan);
}

Result<CoverageRenderOutput> render_compiled_coverage(const gpu::Device& device, const gpu::Queue& queue,
                                                      const cov::CoverageCompiledScene& scene) {
    if (scene.bands.size() <= 1)
        return render_prepared_coverage(device, queue, scene.geometry, scene.bin_layout, scene.plan);
    return render_bands(device, queue, scene.geometry, scene.bin_layout, scene.bands, nullptr);
}

}  // namespace qv::render::vector_coverage
