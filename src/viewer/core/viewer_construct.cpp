// Building the viewer, in a fixed order: the size, the backend request, the
// instance, the surface, the adapter and what it is, the verification gate,
// the adapter line, the device, the surface configuration, the viewport
// pipelines of the G-buffer, overlay, composite, shadow depth and lit
// passes, the viewport targets, the fallback picture and the shadow map,
// then the record's starting values.
#include <memory>

#include "foundation/core/capabilities.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/instance.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "viewer/core/adapter_report.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/fallback_pipeline.hpp"
#include "viewer/core/frame_rate_manager.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/pointcloud_manager.hpp"
#include "viewer/core/scene_review_manager.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/terrain/terrain_path.hpp"

namespace qv::viewer {

namespace {

Error failure(const Error& error) { return Error::device(error.message()); }

void on_uncaptured_error(gpu::GpuErrorType, std::string_view message) {
    record_degradation("uncaptured_gpu_error", "viewer", message);
    print_line_err("[viewer] uncaptured GPU error: " + std::string(message));
}

}  // namespace

// The managers exist for the viewer's whole life (in declaration order);
// construction fills them.
Viewer::Viewer()
    : picking_(std::make_unique<PickingManager>()),
      labels_(std::make_unique<LabelsManager>()),
      scene_review_(std::make_unique<SceneReviewManager>()),
      fog_(std::make_unique<FogManager>()),
      sky_(std::make_unique<SkyManager>()),
      terrain_(std::make_unique<TerrainManager>()),
      snapshots_(std::make_unique<SnapshotManager>()),
      transparency_taa_(std::make_unique<TransparencyTaaManager>()),
      frame_rate_(std::make_unique<FrameRateManager>()),
      gi_manager_(std::make_unique<GiManager>(*this, effects_, targets_)),
      lighting_manager_(std::make_unique<LightingManager>(*this, effects_, targets_)),
      camera_(std::make_unique<CameraManager>()),
      mesh_manager_(std::make_unique<MeshManager>()),
      geometry_manager_(std::make_unique<GeometryManager>()),
      point_cloud_manager_(std::make_unique<PointCloudManager>()) {}

// The steps of construction, each on the viewer made so far; the first
// that fails ends the construction with its text.
struct ViewerConstruction {
    using Step = Result<void>;

    // 2-8. The requested backend, the instance, the surface, the adapter,
    // what it is, the verification gate and the adapter line.
    static Step open_adapter(Viewer& v) {
        auto pin = gpu::context::requested_backend_from_env();
        if (!pin) return unexpected(failure(pin.error()));
        const gpu::BackendSet backends = *pin ? gpu::BackendSet::of((*pin)->backend) : gpu::BackendSet::all();

        gpu::InstanceOptions instance_options;
        instance_options.backends = backends;
        if (gpu::context::deterministic_mode() && backends == gpu::BackendSet::of(gpu::Backend::Dx12))
            instance_options.flags.debug = true;
        auto instance = gpu::create_instance(instance_options);
        if (!instance) return unexpected(failure(instance.error()));
        v.instance_ = std::move(*instance);

        if (auto attached = v.presentation_->attach(v.instance_); !attached)
            return unexpected(failure(attached.error()));

        gpu::AdapterRequest request;
        request.power_preference = gpu::PowerPreference::HighPerformance;
        request.compatible_surface = v.presentation_->surface();
        auto adapter = gpu::request_adapter(v.instance_, request);
        if (!adapter) return unexpected(failure(adapter.error()));
        if (!*adapter) return unexpected(Error::device("Failed to find suitable adapter"));
        v.adapter_ = std::move(**adapter);

        auto info = gpu::adapter_info(v.adapter_);
        if (!info) return unexpected(failure(info.error()));
        v.adapter_info_ = *info;
        if (*pin && info->backend != (*pin)->backend)
            return unexpected(Error::device("viewer adapter backend " + std::string(gpu::display_name(info->backend)) +
                                            " does not match requested backend '" + (*pin)->value + "'"));

        if (auto refusal = gate_refusal(gpu::context::read_environment_text("RUN_M06_VIEWER_CI"), *info))
            return unexpected(Error::device(*refusal));
        print_line_out(adapter_line(*info));
        return {};
    }

    // 9. The device: the optional features the adapter has, its own limits;
    // a refused request is tried once more with what the refusal leaves.
    static Step open_device(Viewer& v) {
        auto limits = gpu::adapter_limits(v.adapter_);
        if (!limits) return unexpected(failure(limits.error()));
        v.max_texture_2d_ = limits->max_texture_dimension_2d;
        CapabilitySet caps = CapabilitySet::negotiate(gpu::optional_features_in(gpu::adapter_features(v.adapter_)));
        auto device_options = [&](gpu::FeatureList features) {
            gpu::DeviceOptions options;
            options.label = "Viewer Device";
            options.required_features = std::move(features);
            options.required_limits = *limits;
            options.on_uncaptured_error = &on_uncaptured_error;
            return options;
        };
        auto device = gpu::request_device(v.adapter_, device_options(gpu::requestable_features(caps.granted)));
        if (!device) {
            caps.downgrade_after_request_failure(device.error().message());
            device = gpu::request_device(v.adapter_, device_options(gpu::requestable_features(caps.granted)));
            if (!device) return unexpected(failure(device.error()));
        }
        v.device_ = std::make_unique<gpu::DeviceContext>(std::move(*device));
        return {};
    }

    // 10. The surface configuration at the window's size.
    static Step configure_surface(Viewer& v, PixelSize size) {
        auto surface_caps = v.presentation_->capabilities(v.adapter_);
        if (!surface_caps) return unexpected(failure(surface_caps.error()));
        auto format = choose_surface_format(surface_caps->formats);
        if (!format) return unexpected(Error::device("the window surface offers no texture format for this adapter"));
        if (surface_caps->alpha_modes.empty())
            return unexpected(Error::device("the window surface offers no alpha mode for this adapter"));
        v.surface_config_.format = *format;
        v.surface_config_.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
        v.surface_config_.width = size.width;
        v.surface_config_.height = size.height;
        v.surface_config_.present_mode = v.config_.vsync ? WGPUPresentMode_Fifo : WGPUPresentMode_Immediate;
        v.surface_config_.alpha_mode = surface_caps->alpha_modes.front();
        if (!v.config_.vsync) {
            // Automatic without vsync: the first of mailbox and immediate the
            // surface offers, else the always-available FIFO.
            v.surface_config_.present_mode = WGPUPresentMode_Fifo;
            for (WGPUPresentMode mode : {WGPUPresentMode_Mailbox, WGPUPresentMode_Immediate})
                for (WGPUPresentMode offered : surface_caps->present_modes)
                    if (offered == mode && v.surface_config_.present_mode == WGPUPresentMode_Fifo)
                        v.surface_config_.present_mode = mode;
        }
        if (auto configured = v.presentation_->configure(v.device(), v.surface_config_); !configured)
            return unexpected(failure(configured.error()));
        ++v.surface_configure_count_;
        return {};
    }

    // 11. GPU timing, kept only when it can time something; 12. the
    // screen-space effects. The viewer runs without either when they cannot
    // be made.
    static void make_optional_managers(Viewer& v, PixelSize size) {
        const FeatureSet granted = gpu::optional_features_in(v.device_->features());
        repro::timing::GpuTimingConfig timing_config;
        timing_config.label_prefix = "quarvex";
        timing_config.max_queries_per_frame = 32;
        timing_config.enable_timestamps = granted.contains(OptionalFeature::TimestampQuery);
        timing_config.enable_pipeline_stats = granted.contains(OptionalFeature::PipelineStatisticsQuery);
        timing_config.enable_debug_markers = true;
        auto manager = repro::timing::GpuTimingManager::create(v.device(), v.queue(), timing_config);
        if (!manager)
            print_line_err("[viewer] GPU timing manager unavailable: " + manager.error().display());
        else if (manager->timestamps_enabled() || manager->pipeline_stats_enabled())
            v.gpu_timing_.emplace(std::move(*manager));

        auto effects = render::screen_space::ScreenSpaceEffectsManager::create(v.device(), size.width, size.height);
        if (effects)
            v.effects_.emplace(std::move(*effects));
        else
            print_line_err("Failed to create ScreenSpaceEffectsManager: " + effects.error().display());
    }

    // 13. The G-buffer geometry and object overlay, then the composite;
    // 14. the shadow depth pipeline (only with the effects manager); 15. the
    // lit pass, with the stand-in environment until one is loaded; 16. the
    // GI baseline copy and split, with or without the effects.
    static Step make_pipelines(Viewer& v) {
        v.has_geometry_pipeline_ = v.effects_.has_value();
        if (v.effects_) {
            auto geometry =
                create_geometry_pipelines(v.device(), v.effects_->gbuffer().config(), v.surface_config_.format);
            if (!geometry) return unexpected(Error::device(geometry.error().display()));
            v.geometry_manager_->pipelines().emplace(std::move(*geometry));
            auto composite = create_composite_pipeline(v.device(), v.surface_config_.format);
            if (!composite) return unexpected(Error::device(composite.error().display()));
            v.geometry_manager_->composite().emplace(std::move(*composite));
            auto shadow = create_shadow_depth_pipeline(v.device());
            if (!shadow) return unexpected(Error::device(shadow.error().display()));
            v.geometry_manager_->shadow_depth().emplace(std::move(*shadow));
        }

        auto lit = create_lit_resources(v.device());
        if (!lit) return unexpected(Error::device(lit.error().display()));
        LightingManager& lighting = *v.lighting_manager_;
        lighting.lit().emplace(std::move(*lit));
        lighting.env_view() = lighting.lit()->dummy_env_view;
        lighting.env_sampler() = lighting.lit()->dummy_env_sampler;

        auto gi_baseline = create_gi_baseline_pipelines(v.device());
        if (!gi_baseline) return unexpected(Error::device(gi_baseline.error().display()));
        v.gi_manager_->baseline_slot().emplace(std::move(*gi_baseline));
        return {};
    }

    // 15-17. The window-sized targets of the lit, GI, sky and fog stages
    // (the depth target comes with the geometry pipeline), and the fog's
    // other objects, among them the zero fog the composite lays over the
    // scene while fog is off; the sky's objects.
    static Step make_viewport_resources(Viewer& v, PixelSize size) {
        auto targets = prepare_viewport_targets(v.device(), v.max_texture_2d_, size.width, size.height,
                                                v.has_geometry_pipeline_);
        if (!targets) return unexpected(Error::device(targets.error().display()));
        v.targets_ = std::move(*targets);
        if (auto fog = v.fog_->create(v.device()); !fog) return unexpected(std::move(fog).error());
        if (auto sky = v.sky_->create(v.device(), v.queue(), v.surface_config_.format); !sky)
            return unexpected(std::move(sky).error());
        return {};
    }

    // 18. The fallback picture and the text overlay in the surface format.
    static Step make_surface_pipelines(Viewer& v, PixelSize size) {
        v.fallback_pipeline_ = create_fallback_pipeline(v.device(), v.surface_config_.format);
        auto text_overlay = render::overlay::TextOverlayRenderer::create(v.device(), v.surface_config_.format);
        if (!text_overlay) return unexpected(Error::device(text_overlay.error().message()));
        v.text_overlay_.emplace(std::move(*text_overlay));
        v.text_overlay_->uniforms().resolution[0] = static_cast<float>(size.width);
        v.text_overlay_->uniforms().resolution[1] = static_cast<float>(size.height);
        return {};
    }

    // 19. The sun's cascaded shadow map: four cascades of 2048 texels out
    //     to the far plane, depth bias 0.0001, slope bias 0.001, a 3-tap
    //     filter. (The near plane comes with each cascade fit; the split
    //     blend is the fit's own.) Then one depth bind group per cascade slot.
    static Step make_shadow_map(Viewer& v) {
        render::shadows::CsmConfig shadow_config;
        shadow_config.cascade_count = 4;
        shadow_config.shadow_map_size = 2048;
        shadow_config.max_shadow_distance = v.config_.zfar;
        shadow_config.depth_bias = 0.0001f;
        shadow_config.slope_bias = 0.001f;
        shadow_config.pcf_kernel_size = 3;
        auto shadow_map = render::shadows::CsmRenderer::create(v.device(), shadow_config);
        if (!shadow_map) return unexpected(Error::device(shadow_map.error().message()));
        v.shadow_map_.emplace(std::move(*shadow_map));
        if (v.geometry_manager_->shadow_depth() && v.geometry_manager_->shadow_depth()->pipeline) {
            for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
                auto group = gpu::create_bind_group(
                    v.device(), "viewer.csm.depth.bg", v.geometry_manager_->shadow_depth()->layout,
                    {gpu::buffer_entry(0, v.geometry_manager_->shadow_depth()->camera.buffer(), i * kShadowSlotStride,
                                       sizeof(ViewerShadowUniforms))});
                if (!group) return unexpected(Error::device(group.error().display()));
                v.geometry_manager_->shadow_bind_groups().push_back(std::move(*group));
            }
        }
        return {};
    }

    // The sky settings the environment asks for (once per viewer); 20. the
    // frame clock; 21. the auto-snapshot path, exactly as read; the built-in
    // captures; 24. the reflections take the viewer's settings.
    static void set_starting_values(Viewer& v) {
        v.sky_->read_environment(v.queue());

        v.snapshots_->set_auto_path(gpu::context::read_environment_text("QUARVEX_AUTO_SNAPSHOT_PATH"));
        v.frame_rate_->start(v.config_.title);
        for (std::size_t k = 0; k < kCaptureKindCount; ++k)
            v.capture_procedures_[k] = default_capture_procedure(static_cast<CaptureKind>(k));

        v.lighting_manager_->sync_ssr_params_to_gi();
    }
};

Result<std::unique_ptr<Viewer>> Viewer::create(std::unique_ptr<Presentation> presentation, ViewerConfig config) {
    // Typed terrain lines and remote terrain requests check their DEM
    // before a load is queued.
    terrain::install_terrain_path_check();
    std::unique_ptr<Viewer> v(new Viewer());
    v->presentation_ = std::move(presentation);
    v->config_ = std::move(config);

    // 1. The window's inner size; a window of no area still gets 1 x 1
    //    targets, which the first resize event replaces.
    PixelSize size = v->presentation_->inner_size();
    size.width = std::max<std::uint32_t>(size.width, 1);
    size.height = std::max<std::uint32_t>(size.height, 1);

    using C = ViewerConstruction;
    if (auto step = C::open_adapter(*v); !step) return unexpected(std::move(step).error());
    if (auto step = C::open_device(*v); !step) return unexpected(std::move(step).error());
    if (auto step = C::configure_surface(*v, size); !step) return unexpected(std::move(step).error());
    C::make_optional_managers(*v, size);
    if (auto step = C::make_pipelines(*v); !step) return unexpected(std::move(step).error());
    if (auto step = C::make_viewport_resources(*v, size); !step) return unexpected(std::move(step).error());
    if (auto step = C::make_surface_pipelines(*v, size); !step) return unexpected(std::move(step).error());
    if (auto step = C::make_shadow_map(*v); !step) return unexpected(std::move(step).error());
    C::set_starting_values(*v);
    return v;
}

Result<void> Viewer::start_terrain_scene() { return terrain_->start_renderer_scene(device(), queue(), adapter_); }

Viewer::~Viewer() {
    // GPU objects go before the device, the surface before the window's
    // handles go away with the presentation.
    terrain_->release_renderer_scene();
    snapshots_->target().reset();
    geometry_manager_->release_composite_groups();
    mesh_manager_->release();
    lighting_manager_->drop_lit_bind_group();
    transparency_taa_->release();
    lighting_manager_->release_environment();
    fog_->release();
    sky_->release();
    lighting_manager_->release_lit();
    gi_manager_->release_baseline();
    geometry_manager_->release_pipelines();
    shadow_map_.reset();
    text_overlay_.reset();
    effects_.reset();
    gpu_timing_.reset();
    targets_.targets.clear();
    fallback_pipeline_.reset();
    device_.reset();
    adapter_.reset();
    presentation_.reset();
    instance_.reset();
}

}  // namespace qv::viewer
