// The G-buffer dump: the normals and material as pictures, the first
// levels of the depth pyramid side by side, the pass file of computed
// facts, and the G-buffer record merged into the report.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/capture/gbuffer_dump.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/capture/report_meta.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

// One pyramid level as f32 depths, rows top first.
Result<std::vector<float>> read_pyramid_level(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::Texture& pyramid, std::uint32_t level,
                                              const capture::LevelSize& size) {
    const std::uint32_t row = gpu::readback::align_copy_bpr(size.width * 4);
    const std::uint64_t bytes = std::uint64_t{row} * size.height;
    auto staging = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("p5.hzb.staging", bytes));
    if (!staging) return unexpected(std::move(staging).error());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "p5.hzb.read.enc");
    gpu::copy_texture_to_buffer(encoder, gpu::TextureRegion{pyramid, level},
                                gpu::BufferImage{staging->buffer(), gpu::TexelLayout{0, row, size.height}},
                                gpu::Extent3D{size.width, size.height, 1});
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    auto mapped = gpu::map_read(device, staging->buffer(), 0, bytes);
    if (!mapped) return unexpected(std::move(mapped).error());
    std::vector<float> depths(std::size_t{size.width} * size.height);
    for (std::uint32_t y = 0; y < size.height; ++y)
        std::memcpy(&depths[std::size_t{y} * size.width], mapped->data() + std::size_t{y} * row,
                    std::size_t{size.width} * 4);
    return depths;
}

}  // namespace

Result<void> GiManager::dump_gbuffer_artifacts() {
    if (auto made = capture::ensure_report_directory(); !made)
        return unexpected(std::move(made).error().with_context("creating reports/p5"));
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    const render::screen_space::GBuffer& g = effects_->gbuffer();
    const std::uint32_t width = g.width(), height = g.height();

    auto normal_bytes =
        gpu::readback::read_texture_tight(device(), queue(), g.normal(), width, height, WGPUTextureFormat_RGBA16Float);
    if (!normal_bytes) return unexpected(std::move(normal_bytes).error().with_context("read normals"));
    const std::vector<float> normals = foundation::util::halves_to_floats(*normal_bytes);
    QV_TRY(capture::write_report_image("p5_gbuffer_normals.png",
                                       {capture::normals_picture(normals, width, height), width, height}));

    auto material =
        gpu::readback::read_texture_tight(device(), queue(), g.material(), width, height, WGPUTextureFormat_RGBA8Unorm);
    if (!material) return unexpected(std::move(material).error().with_context("read material"));
    QV_TRY(capture::write_report_image("p5_gbuffer_material.png", {std::move(*material), width, height}));

    const render::screen_space::HzbPyramid* pyramid = effects_->pyramid();
    if (!pyramid) return unexpected(Error::render("HZB not initialized"));
    const std::vector<capture::LevelSize> levels = capture::dumped_levels(width, height, pyramid->mip_count());
    capture::DepthMosaic mosaic(levels);
    const float far_plane = viewer_.current_frame_camera().zfar;
    std::vector<float> minima;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        auto depths = read_pyramid_level(device(), queue(), pyramid->texture(), static_cast<std::uint32_t>(i),
                                         levels[i]);
        if (!depths) return unexpected(std::move(depths).error());
        minima.push_back(mosaic.place_level(i, *depths, far_plane));
    }
    QV_TRY(capture::write_report_image("p5_gbuffer_depth_mips.png", mosaic.image()));

    capture::PassFacts facts;
    facts.depth_min_monotone = capture::depth_min_monotone(minima);
    facts.normals_len_rms = capture::normals_length_rms(normals);
    // The baseline lighting twice over the same G-buffer, compared byte for
    // byte: the captures' comparisons rest on it being repeatable.
    std::vector<std::uint8_t> runs[2];
    for (std::vector<std::uint8_t>& run : runs) {
        if (facts.baseline_unavailable.size()) break;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "p5.gi.baseline.repeat");
        auto recorded = record_gi_baseline(encoder);
        auto commands = recorded ? gpu::finish_commands(device(), encoder)
                                 : Result<gpu::CommandBuffer>(unexpected(std::move(recorded).error()));
        if (!commands) {
            facts.baseline_unavailable = commands.error().message();
            break;
        }
        gpu::submit(queue(), {&*commands});
        const Target* hdr = targets_.find("viewer.gi.baseline.hdr");
        auto bytes = gpu::readback::read_texture_tight(device(), queue(), hdr->texture, hdr->width(), hdr->height(),
                                                  WGPUTextureFormat_RGBA16Float);
        if (!bytes) {
            facts.baseline_unavailable = bytes.error().message();
            break;
        }
        run = std::move(*bytes);
    }
    if (facts.baseline_unavailable.empty()) facts.baseline_bit_identical = runs[0] == runs[1];
    if (auto written = capture::write_report_text("p5_PASS.txt", capture::pass_file_text(facts)); !written)
        return unexpected(std::move(written).error().with_context("write PASS"));

    const capture::GbufferRecord record{viewer_.adapter_info_.name,
                                        width,
                                        height,
                                        pyramid->mip_count(),
                                        gpu::readback::texture_format_name(g.config().material_format),
                                        gpu::readback::texture_format_name(g.config().normal_format)};
    QV_TRY(capture::write_p5_meta([&](capture::Json& report) { capture::merge_gbuffer_record(report, record); }));
    print_line_out("[P5] Wrote reports/p5 artifacts");
    return {};
}

}  // namespace qv::viewer
