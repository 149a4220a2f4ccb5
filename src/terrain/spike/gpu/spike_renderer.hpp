// The tiled terrain spike renderer: its own device, the grid mesh, the
// uniform blocks and bind groups of its pipeline, a colour and a normal
// target, and the settings that feed the Globals block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/colormap/gpu/colormap_lut.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/device.hpp"
#include "terrain/height_streaming/height_loader.hpp"
#include "terrain/height_streaming/overlay_loader.hpp"
#include "terrain/height_streaming/gpu/color_mosaic.hpp"
#include "terrain/height_streaming/gpu/height_mosaic.hpp"
#include "terrain/height_streaming/gpu/page_table.hpp"
#include "geo/height_tiles/tiling_system.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/spike/gpu/spike_pipeline.hpp"
#include "terrain/spike/spike_globals.hpp"

namespace qv::terrain::spike {

inline constexpr const char* kMainPassLabel = "terrain_spike.main";
// What the colour target shows where no terrain is drawn.
inline constexpr double kClearColor[4] = {0.02, 0.02, 0.03, 1.0};

// Bytes per row of the colour target's readback: 4 * width rounded up to 256.
std::uint32_t readback_pitch(std::uint32_t width) noexcept;

// Byte image of the shader's MosaicParams: the height mosaic's slot grid.
struct MosaicParams {
    float inv_tiles_x = 1.0f;
    float inv_tiles_y = 1.0f;
    std::uint32_t tiles_x = 1;
    std::uint32_t tiles_y = 1;
};

// Byte image of the shader's OverlayParams: the draped colour mosaic.
struct OverlayParams {
    float enabled = 0.0f;
    float alpha = 0.0f;
    float unused[2] = {0.0f, 0.0f};
    std::uint32_t tile_px = 0;
    std::uint32_t tiles_x = 0;
    std::uint32_t tiles_y = 0;
    // The finest level any tile is resident at: the shader's lookup walks
    // from there towards the root, one table probe per level.
    std::uint32_t finest_lod = 0;
};
static_assert(sizeof(OverlayParams) == 32);

class SpikeRenderer {
public:
    // An unknown colour-map name is an InvalidArgument error
    // "Unknown colormap '<name>'. Supported: viridis, magma, terrain". Every
    // size refusal (an empty or 32-bit-overflowing frame or grid, a side
    // above the adapter's largest texture, a readback the host-visible budget
    // refuses, a mesh buffer above the adapter's largest buffer) comes before
    // the device is opened and before the host builds the mesh.
    static Result<std::unique_ptr<SpikeRenderer>> create(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t grid, std::string_view colormap);

    SpikeSettings& settings() noexcept { return settings_; }
    const GlobalsImage& uniforms() const noexcept { return uniforms_; }
    // Writes the settings' image to the uniform buffer (taking effect with
    // the next submission) and keeps it as `uniforms()`.
    void upload_globals();

    // Draws the grid, with the colour mosaic's resident tiles draped over it,
    // and returns the colour target as tight RGBA8 rows, top row first
    // (sRGB-encoded bytes). Records the main pass and the height mosaic's
    // codec figures for an open render capture.
    Result<std::vector<std::uint8_t>> render_rgba();

    // Absent until enabled; replacing it drops every cached tile.
    std::optional<geo::height_tiles::TilingSystem>& tiling() noexcept { return tiling_; }
    const std::optional<geo::height_tiles::TilingSystem>& tiling() const noexcept { return tiling_; }
    // Background readers of height and colour tiles; absent until enabled.
    std::optional<terrain::height_streaming::AsyncTileLoader>& height_loader() noexcept { return height_loader_; }
    std::optional<terrain::height_streaming::AsyncOverlayLoader>& overlay_loader() noexcept { return overlay_loader_; }
    const std::optional<terrain::height_streaming::AsyncTileLoader>& height_loader() const noexcept { return height_loader_; }
    const std::optional<terrain::height_streaming::AsyncOverlayLoader>& overlay_loader() const noexcept {
        return overlay_loader_;
    }

    // Which loader a tile side is checked for.
    enum class LoaderKind { Height, Overlay };
    // The checks a loader of tile_resolution-sided tiles gets before it is
    // made, so that no tile is read at a size no upload takes: a side above
    // the device's largest texture (no mosaic slot could hold it), another
    // side than the slots of the mosaic its tiles go to when that mosaic
    // exists, and more host memory for the tiles the loader may hold at once
    // (terrain::height_streaming::loader_peak_bytes) than the 512 MiB host budget.
    // Each is an InvalidArgument error naming tile_resolution.
    Result<void> check_loader_tiles(LoaderKind kind, std::uint32_t tile_resolution, std::uint64_t max_in_flight,
                                    std::uint64_t workers) const;

    // A new, empty height mosaic read by the grid (slot `TileSlot` of it),
    // replacing any previous one. When the filtering asked for differs from
    // the pipeline's, the pipeline and every bind group are rebuilt.
    Result<void> enable_height_mosaic(const terrain::height_streaming::HeightMosaicConfig& config, bool filter_linear);
    // A page table for the mosaic's slots, filled from its residency.
    Result<void> enable_page_table();
    // One streaming step: the tiles of `lod` the camera sees, nearest first,
    // made resident in the mosaic from the tile cache (loading or requesting
    // what it lacks) with at most `max_uploads` uploads. Needs the tiling.
    Result<std::vector<geo::height_tiles::TileId>> stream_height_tiles(const geo::height_tiles::TileCamera& camera,
                                                                  std::uint32_t lod, std::size_t max_uploads);
    bool has_height_mosaic() const noexcept { return height_mosaic_.has_value(); }
    // Mutable so that whoever decodes compressed height tiles into it can
    // leave their codec figures, which renders report.
    std::optional<terrain::height_streaming::HeightMosaic>& height_mosaic() noexcept { return height_mosaic_; }
    const std::optional<terrain::height_streaming::HeightMosaic>& height_mosaic() const noexcept { return height_mosaic_; }

    // A new, empty colour mosaic draped over the grid by the next renders,
    // replacing any previous one (whose tiles are gone). A refusal keeps the
    // previous mosaic.
    Result<void> enable_overlay_mosaic(const terrain::height_streaming::ColorMosaicConfig& config, bool srgb,
                                       bool filter_linear);
    // One overlay streaming step: the tiles of `lod` the camera sees, nearest
    // first; resident ones are marked used, missing ones requested from the
    // overlay loader, finished ones (at most `max_uploads`) uploaded, and
    // neighbours read ahead. Needs the tiling, the colour mosaic and the
    // overlay loader.
    Result<std::vector<geo::height_tiles::TileId>> stream_overlay_tiles(const geo::height_tiles::TileCamera& camera,
                                                                   std::uint32_t lod, std::size_t max_uploads);
    const std::optional<terrain::height_streaming::ColorMosaic>& color_mosaic() const noexcept { return color_mosaic_; }
    bool height_filterable() const noexcept { return height_filterable_; }

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t grid() const noexcept { return grid_; }
    std::uint32_t vertex_count() const noexcept { return vertex_count_; }
    std::uint32_t index_count() const noexcept { return index_count_; }
    std::string_view lut_format() const noexcept { return render::colormap::lut_format_name(lut_.format); }

private:
    SpikeRenderer(gpu::DeviceContext context, SpikePipeline pipeline, render::colormap::ColormapLUT lut,
                  gpu::resources::TrackedBuffer vertices, gpu::resources::TrackedBuffer indices, gpu::resources::TrackedBuffer ubo,
                  gpu::resources::TrackedBuffer tile_ubo, gpu::resources::TrackedBuffer tile_slot_ubo,
                  gpu::resources::TrackedBuffer mosaic_params_ubo, gpu::resources::TrackedTexture color,
                  gpu::resources::TrackedTexture normal);

    gpu::DeviceContext context_;
    SpikePipeline pipeline_;
    render::colormap::ColormapLUT lut_;
    gpu::resources::TrackedBuffer vertex_buffer_;
    gpu::resources::TrackedBuffer index_buffer_;
    gpu::resources::TrackedBuffer ubo_;
    gpu::resources::TrackedBuffer tile_ubo_;
    gpu::resources::TrackedBuffer tile_slot_ubo_;
    gpu::resources::TrackedBuffer mosaic_params_ubo_;
    gpu::resources::TrackedTexture color_texture_;
    gpu::resources::TrackedTexture normal_texture_;
    gpu::TextureView color_view_;
    gpu::TextureView normal_view_;
    gpu::TextureView height_view_;
    gpu::Sampler height_sampler_;
    gpu::BindGroup bg_globals_;
    gpu::BindGroup bg_height_;
    gpu::BindGroup bg_lut_;
    gpu::BindGroup bg_tile_;
    struct BindGroups {
        gpu::BindGroup globals, height, lut, tile;
    };
    // What group 2 drapes: a colour mosaic with its page table and params,
    // or the placeholders while there is none.
    struct OverlayBinding {
        const gpu::TextureView* view;
        const gpu::Sampler* sampler;
        const gpu::Buffer* pages;
    };
    OverlayBinding current_overlay() const;
    // The four bind groups for `pipeline` over the given height source, page
    // table and overlay; nothing of the renderer changes, so a failure leaves
    // the pipeline and its groups a consistent pair.
    Result<BindGroups> make_bind_groups(const SpikePipeline& pipeline, const gpu::TextureView& height_view,
                                        const gpu::Sampler& height_sampler, const gpu::Buffer& page_table,
                                        const OverlayBinding& overlay) const;
    // A loader whose tiles have another side than the slots of the mosaic
    // they go to (the mosaic or the loader was replaced since) is refused
    // before a streaming step requests anything: InvalidArgument.
    static Result<void> check_loader_matches_mosaic(LoaderKind kind, std::uint32_t loader_side,
                                                    std::uint32_t slot_side);
    // Writes the codec figures of the height mosaic's tiles into the open
    // render capture.
    void record_codec_evidence() const;
    void use_bind_groups(BindGroups groups);
    // Publishes the colour mosaic's residency: its page table and the finest
    // resident level in the overlay block.
    void publish_overlay_pages();
    Result<void> create_overlay_placeholders();
    void write_mosaic_params(std::uint32_t tiles_x, std::uint32_t tiles_y);

    std::optional<geo::height_tiles::TilingSystem> tiling_;
    std::optional<terrain::height_streaming::HeightMosaic> height_mosaic_;
    std::optional<terrain::height_streaming::PageTable> page_table_;
    // Binds where no page table exists yet; untracked, it lives through the group.
    gpu::Buffer page_table_placeholder_;
    std::vector<geo::height_tiles::TileId> needed_height_tiles_;
    std::optional<terrain::height_streaming::AsyncTileLoader> height_loader_;
    std::optional<terrain::height_streaming::AsyncOverlayLoader> overlay_loader_;
    std::optional<terrain::height_streaming::ColorMosaic> color_mosaic_;
    // Publishes the colour mosaic's residency to the grid shader.
    std::optional<terrain::height_streaming::PageTable> overlay_pages_;
    // The tiles seen by the last successful overlay streaming step.
    std::vector<geo::height_tiles::TileId> overlay_last_visible_;
    // Overlay switch, alpha and slot grid (OverlayParams); off until a
    // colour mosaic exists. Untracked, like the placeholders bound in its
    // place: they are part of the pipeline's wiring, not streamed data.
    gpu::Buffer overlay_params_;
    gpu::TextureView overlay_placeholder_view_;
    gpu::Sampler overlay_placeholder_sampler_;
    SpikeSettings settings_;
    GlobalsImage uniforms_{};
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t grid_ = 2;
    std::uint32_t vertex_count_ = 0;
    std::uint32_t index_count_ = 0;
    bool height_filterable_ = false;
};

}  // namespace qv::terrain::spike
