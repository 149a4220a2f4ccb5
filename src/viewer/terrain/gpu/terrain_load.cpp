// Loading a DEM into the scene. Everything is built aside first (heights,
// heightmap, grid, buffers, bind group) and installed only once all of it
// exists, so a failed load leaves the installed terrain as it was.
#include <cstdio>
#include <filesystem>

#include "formats/files/regular_file.hpp"
#include "formats/tiff/byte_source.hpp"
#include "formats/tiff/tiff_decoder.hpp"
#include "foundation/util/console_lines.hpp"
#include "foundation/util/number_text.hpp"
#include "geo/raster_read/image_decode.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/terrain/gpu/terrain_scene.hpp"
#include "viewer/terrain/terrain_grid.hpp"
#include "viewer/terrain/terrain_uniforms.hpp"

namespace qv::viewer::terrain {

namespace {

// The scene's errors carry the geospatial error's display text unchanged
// ("NotFound: path not found: missing.tif").
Error scene_error(const geo::gis::GisError& error) {
    using Kind = geo::gis::GisError::Kind;
    const std::string text = error.display();
    // The listed kinds blame what the caller passed in, such as a wrong path or an unsupported
    // file type, and become invalid arguments. The remaining kinds become invalid data.
    switch (error.kind()) {
        case Kind::NotFound:
        case Kind::UnsupportedDriver:
        case Kind::InvalidTransform:
        case Kind::InvalidArgument: return Error::invalid_argument(text);
        default: return Error::invalid_data(text);
    }
}

// Band 1 of the file's first image as floats, under the decode budget.
Result<std::vector<float>> decode_heights(std::string_view path) {
    auto file = formats::files::RegularFile::open(path);
    if (!file) {
        const Error& e = file.error();
        // An error that carries a system error keeps it through from_io, so its kind can be told
        // apart; otherwise only the message is left to pass on.
        return unexpected(scene_error(e.io_error() ? geo::gis::GisError::from_io(*e.io_error()) : geo::gis::GisError::io(e.message())));
    }
    // Declared before the decoder that is opened on it, so it is destroyed after the decoder.
    formats::tiff::FileByteSource source(std::move(file).value());
    auto decoder = formats::tiff::TiffDecoder::open(source);
    if (!decoder) return unexpected(scene_error(geo::gis::GisError::from_tiff(decoder.error().text())));
    // The decoder counts bands from 0, so index 0 is band 1.
    auto heights = geo::raster_read::decode_band_as_f32(*decoder, 0, kDemDecodeBudgetBytes);
    if (!heights) return unexpected(scene_error(heights.error()));
    return std::move(heights).value();
}

std::string one_decimal(float v) { return foundation::util::fixed_number(v, 1); }

}  // namespace

// Runs in one fixed order: check the file, decode and clean the heights, create the GPU objects,
// then install. Returns on error are possible only before the install.
Result<void> ViewerTerrainScene::load_terrain(std::string_view path) {
    auto footprint = preflight_terrain_path(path);
    if (!footprint) return unexpected(scene_error(footprint.error()));
    // Copied out now because the footprint is moved into the terrain data further down, while the
    // bind group, the grid and the last log line come after or beside that move.
    const std::uint32_t width = footprint->raster_info.width;
    const std::uint32_t height = footprint->raster_info.height;

    auto heights = decode_heights(path);
    if (!heights) return unexpected(std::move(heights).error());
    // The upload below reads width x height floats from this vector, so a shorter one must not get
    // past here. The product is taken in size_t: 70000 x 70000 is 4.9 billion and would wrap in 32
    // bits.
    if (heights->size() != std::size_t{width} * height)
        return unexpected(Error::invalid_data("DEM samples do not match its size"));
    const auto& nodata = footprint->raster_info.nodata_per_band;
    // The first no-data entry belongs to the band decoded above; a file that lists none is cleaned
    // without one. This comes before the upload and before the heights are moved away, so the
    // texture and the kept CPU copy hold the same values.
    auto range = clean_heights(*heights, nodata.empty() ? std::nullopt : nodata.front());
    if (!range) return unexpected(std::move(range).error());
    foundation::util::print_line_out("[terrain] Height range: " + one_decimal(range->min_h) + " to " + one_decimal(range->max_h) +
                         " (range: " + one_decimal(range->max_h - range->min_h) + ")");

    auto heightmap = gpu::resources::tracked_create_texture(
        device_, gpu::texture_2d("terrain_viewer.heightmap", width, height, WGPUTextureFormat_R32Float,
                                 static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                               WGPUTextureUsage_CopyDst)));
    if (!heightmap) return unexpected(std::move(heightmap).error());
    // Rows are tightly packed at 4 bytes per texel: a DEM 1000 wide has rows of 4000 bytes.
    gpu::write_texture(queue_, {heightmap->texture()}, gpu::bytes_of(std::span<const float>(*heights)),
                       {0, width * 4u, height}, {width, height, 1});

    const TerrainGrid grid = build_terrain_grid(width, height);
    auto vertices = gpu::resources::tracked_create_buffer_init(
        device_, {"terrain_viewer.vertex_buffer", gpu::bytes_of(std::span<const float>(grid.vertices)),
                  WGPUBufferUsage_Vertex});
    if (!vertices) return unexpected(std::move(vertices).error());
    auto indices = gpu::resources::tracked_create_buffer_init(
        device_, {"terrain_viewer.index_buffer", gpu::bytes_of(std::span<const std::uint32_t>(grid.indices)),
                  WGPUBufferUsage_Index});
    if (!indices) return unexpected(std::move(indices).error());
    // Takes the lowest height and the span, not the highest: heights from 200 to 1450 are passed
    // as 200 and 1250. The buffer has CopyDst so that it can be written again after this first
    // fill.
    const TerrainUniforms initial = initial_terrain_uniforms(range->min_h, range->max_h - range->min_h, width, height);
    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device_, {"terrain_viewer.uniform_buffer", gpu::bytes_of(initial),
                  static_cast<WGPUBufferUsage>(WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst)});
    if (!uniforms) return unexpected(std::move(uniforms).error());

    // Only computed here and stored after the install, so a failed load does not use up a
    // generation number.
    const std::uint64_t generation = terrain_generation_ + 1;
    const auto index_count = static_cast<std::uint32_t>(grid.indices.size());
    // The footprint, the heights and the GPU objects are moved from in this statement. Code after
    // it has to go through data, or through the copies of width, height and the index count taken
    // earlier.
    ViewerTerrainData data(loaded_terrain_values(std::move(*footprint), std::move(*heights), *range, index_count,
                                                 generation),
                           std::move(*heightmap), std::move(*vertices), std::move(*indices), std::move(*uniforms));
    // Nearest, because R32Float cannot be filtered in WebGPU without an optional feature.
    auto sampler = gpu::create_sampler(device_, gpu::clamped_sampler("terrain_viewer.sampler", WGPUFilterMode_Nearest));
    if (!sampler) return unexpected(std::move(sampler).error());
    data.sampler = std::move(*sampler);
    // The slots 0, 1 and 2 must agree with bind_group_layout_. The resources come from data, which
    // owns them by now, so the group refers to what gets installed.
    auto group = gpu::create_bind_group(device_, "terrain_viewer.bind_group", bind_group_layout_,
                                        {gpu::buffer_entry(0, data.uniform_buffer.buffer()),
                                         gpu::view_entry(1, data.heightmap_view), gpu::sampler_entry(2, data.sampler)});
    if (!group) return unexpected(std::move(group).error());
    data.bind_group = std::move(*group);

    // The point of no return: all that could fail has succeeded, and the old terrain is released
    // before the new one takes its place.
    terrain_.reset();
    terrain_.emplace(std::move(data));
    terrain_generation_ = generation;
    // The cascades draw the new heightmap; without shadow objects (the
    // basic path) there are no groups and no generation.
    pbr_.shadows.bind_groups = build_shadow_bind_groups_for(*terrain_);
    // Recorded from the same generation as the terrain, so groups built for an earlier heightmap
    // can be told from current ones. 0 stands for no groups.
    shadow_bind_group_generation_ = pbr_.shadows.bind_groups.empty() ? 0 : generation;
    // Puts back an empty report, so the figures of the previous terrain are not shown for the new
    // one.
    ipc_state::update_terrain_volumetrics_report(ipc_state::TerrainVolumetricsReport{});

    foundation::util::print_line_out("[terrain] Loaded " + std::to_string(width) + "x" + std::to_string(height) + " DEM, domain: " +
                         one_decimal(terrain_->min_h) + ".." + one_decimal(terrain_->max_h) + ", grid=" +
                         std::to_string(grid.side) + "x" + std::to_string(grid.side));
    return {};
}

}  // namespace qv::viewer::terrain
