// The raster scene: a height field drawn as a colour-mapped terrain on a
// regular grid into offscreen targets, read back as RGBA8, with optional
// effect families (scene_family.hpp) composed into the same frame.
//
// Every buffer and texture the scene creates is booked to its own
// allocation owner; everything it holds is released with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "render/colormap/gpu/colormap_lut.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "foundation/memory/owners.hpp"
#include "render/overlay/overlay_renderer.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/ssao.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"
#include "scene/raster/scene_camera.hpp"
#include "scene/raster/scene_stats.hpp"
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::scene {

inline constexpr double kClearColor[4] = {0.02, 0.02, 0.03, 1.0};

// Which entry point a frame serves: they differ in their labels only.
enum class FrameKind { Png, Rgba };

struct FrameLabels {
    const char* capture;
    const char* encoder;
    const char* main_pass;
    const char* forward_pass;
    const char* overlay_pass;
    const char* readback;
};
const FrameLabels& frame_labels(FrameKind kind) noexcept;

// The groups the terrain draw binds; the last two only with the full program.
struct TerrainBindings {
    gpu::BindGroup globals, height, lut, tile, cloud_shadows, reflection;
};

struct SceneStats {
    double gpu_memory_mb = 0.0;
    double gpu_memory_peak_mb = 0.0;
    double gpu_memory_budget_mb = 512.0;
    double gpu_utilization = 0.0;
    double frame_time_ms = 0.0;
    std::vector<std::string> passes_enabled;
};

class Scene {
public:
    // `grid` absent gives 128, below 3 gives 2. Every refusal (check_request,
    // then check_frame_size, then a grid whose buffers the device cannot
    // hold) comes before the first GPU object is made and before the host
    // builds the mesh.
    static Result<std::unique_ptr<Scene>> create(std::uint32_t width, std::uint32_t height,
                                                 std::optional<std::uint32_t> grid, std::string_view colormap);
    // The checks create() makes before it needs the device, on their own:
    // an empty frame, a grid past kMaxGrid, and an unknown colour-map name
    // ("Unknown colormap '<name>'. Supported: viridis, magma, terrain"), each
    // an InvalidArgument error.
    static Result<void> check_request(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> grid,
                                      std::string_view colormap);
    // The frame checks create() makes next, on their own, against the
    // process GPU context: a side above the device's largest texture is an
    // InvalidArgument error naming the frame, a frame whose readback the
    // host-visible budget refuses a Budget error. Nothing is created.
    static Result<void> check_frame_size(std::uint32_t width, std::uint32_t height);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // One frame: the families' pre-passes, the main pass (terrain and the
    // families' draws), the forward pass when wanted, the families' post
    // passes, the overlay pass, then the colour target read back as tight
    // RGBA8 rows, top row first. Records its passes and shader uses in an
    // open render capture.
    Result<std::vector<std::uint8_t>> render(FrameKind kind);

    // Refused cameras change no matrix (the render origin may have moved).
    Result<void> set_camera_look_at(const CameraRequest& request);
    // Heights of `rows` x `cols` texels, row after row; replaces the height
    // texture the terrain samples.
    Result<void> set_height_from_r32f(std::span<const float> heights, std::uint32_t rows, std::uint32_t cols);

    // 1, 2, 4 or 8 samples for the main pass, checked against the device.
    // Everything the new count needs (targets, terrain pipeline and groups,
    // the families' main-pass pipelines) is built before anything is
    // replaced: a failure leaves the previous count fully in place.
    Result<std::uint32_t> set_msaa_samples(std::uint32_t samples);

    SceneStats stats() const;
    const GlobalsBlock& last_globals() const noexcept { return last_globals_; }
    std::string_view lut_format_name() const noexcept { return render::colormap::lut_format_name(lut_->format); }

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t grid() const noexcept { return grid_; }
    std::uint32_t index_count() const noexcept { return index_count_; }
    std::uint32_t sample_count() const noexcept { return sample_count_; }
    const SceneCamera& camera() const noexcept { return camera_; }
    GlobalsParams& globals_params() noexcept { return params_; }
    // Writes the Globals block of the current camera and parameters.
    void upload_globals();
    bool terrain_enabled() const noexcept { return terrain_enabled_; }
    // The grid's vertex and index buffers and its one indexed draw, for a
    // family that draws the terrain with its own pipeline and groups.
    void draw_terrain_mesh(gpu::RenderPass& pass) const;
    void set_terrain_enabled(bool on) noexcept { terrain_enabled_ = on; }

    // What families build against and read.
    const foundation::memory::AllocationOwner& allocation_owner() const noexcept { return owner_; }
    const scene::terrain_pipeline::TerrainPipeline& terrain_pipeline() const noexcept { return terrain_; }
    TerrainBindings& terrain_bindings() noexcept { return bindings_; }
    MainPassFormat main_pass_format() const noexcept;
    const Target& color_target() const noexcept { return *color_; }
    const Target& normal_target() const noexcept { return *normal_; }
    const std::optional<Target>& depth_target() const noexcept { return depth_; }
    const gpu::TextureView& height_view() const noexcept { return height_view_; }
    render::overlay::OverlayRenderer& overlay_renderer() noexcept { return *overlay_; }
    // Ambient occlusion: part of every scene, off until switched on.
    SsaoFamily& ssao() noexcept { return *ssao_; }
    const SsaoFamily& ssao() const noexcept { return *ssao_; }

    // The family of type F, if installed.
    template <class F>
    F* find_family() noexcept {
        for (auto& f : families_) {
            if (auto* typed = dynamic_cast<F*>(f.get())) return typed;
        }
        return nullptr;
    }
    template <class F>
    const F* find_family() const noexcept {
        for (const auto& f : families_) {
            if (const auto* typed = dynamic_cast<const F*>(f.get())) return typed;
        }
        return nullptr;
    }
    // Installs `family`, replacing one of the same type.
    void install_family(std::unique_ptr<SceneFamily> family);
    void remove_family(const std::type_info& type);

private:
    Scene() = default;

    Result<void> draw_frame(FrameKind kind, const gpu::Device& device, const gpu::Queue& queue,
                            const gpu::CommandEncoder& encoder, repro::timing::OneShotTiming& timer);
    void draw_terrain(gpu::RenderPass& pass);
    Result<std::vector<std::uint8_t>> read_back(const FrameLabels& labels, const gpu::Device& device,
                                                const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                                                repro::timing::OneShotTiming& timer);
    std::uint64_t memory_bytes() const noexcept;
    void note_memory() noexcept;

    std::uint32_t width_ = 0, height_ = 0, grid_ = 2, index_count_ = 0, sample_count_ = 1;
    foundation::memory::AllocationOwner owner_;
    // Optional only because they are made after the record: always present
    // once create() returned.
    std::optional<Target> color_, normal_;
    std::optional<Target> msaa_color_, msaa_normal_, depth_;
    scene::terrain_pipeline::TerrainPipeline terrain_;
    TerrainBindings bindings_;
    std::optional<gpu::resources::TrackedBuffer> globals_buffer_;
    SceneCamera camera_;
    GlobalsParams params_;
    GlobalsBlock last_globals_{};
    std::optional<gpu::resources::TrackedBuffer> vertex_buffer_, index_buffer_;
    std::optional<render::colormap::ColormapLUT> lut_;
    gpu::TextureView height_view_;
    gpu::Sampler height_sampler_;
    std::optional<gpu::resources::TrackedBuffer> tile_buffer_, tile_slot_buffer_, mosaic_params_buffer_;
    std::optional<render::overlay::OverlayRenderer> overlay_;
    bool terrain_enabled_ = true;
    std::vector<std::unique_ptr<SceneFamily>> families_;
    SsaoFamily* ssao_ = nullptr;  // one of families_, installed by create()
    std::uint64_t peak_memory_bytes_ = 0;
};

}  // namespace qv::scene
