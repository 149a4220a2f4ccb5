// The geometry stage of a frame: the mesh into the G-buffer from the
// (jittered) frame camera, the fog, the screen-space effects, the lit pass, the
// temporal resolve, then the composite of the chosen view onto the surface
// and, with a snapshot pending, into a snapshot texture as well. It returns
// the gate flags the secondary paths decide with.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/context/environment.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "render/taa/jitter_state.hpp"
#include "viewer/core/camera_manager.hpp"
#include "viewer/core/camera_matrices.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/geometry_passes.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/mesh_manager.hpp"
#include "viewer/core/sky_fog_passes.hpp"
#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/fog_manager.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/sky_manager.hpp"
#include "viewer/core/transparency_taa_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

foundation::math::Vec3 relative(const foundation::math::DVec3& p, const foundation::math::DVec3& origin) {
    return {static_cast<float>(p[0] - origin[0]), static_cast<float>(p[1] - origin[1]),
            static_cast<float>(p[2] - origin[2])};
}

const char* flag(bool b) { return b ? "true" : "false"; }

void append_debug_log(const std::string& line) {
    // Written only where the user asked for it; nothing lands in the
    // working directory otherwise. Open or write errors are ignored.
    const auto path = gpu::context::read_environment_text("QUARVEX_VIEWER_DEBUG_LOG");
    if (!path || path->empty()) return;
    // Append mode keeps earlier lines, and closing the file on each call leaves no handle open
    // between frames.
    if (std::FILE* f = std::fopen(path->c_str(), "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

}  // namespace

// Prefers the cached camera, so that the view, the projection and the eye position taken during
// one frame agree; without a cached one each call selects it anew. The result is a copy.
camera::FrameCamera Viewer::current_frame_camera() const {
    return camera_->cached() ? *camera_->cached() : selected_frame_camera();
}

foundation::math::Mat4 Viewer::frame_view_matrix() const {
    const camera::FrameCamera camera = current_frame_camera();
    // Eye and target are taken relative to the anchor, and object_model_matrix shifts the object's
    // translation by the same origin. The two must stay in the same space, or the mesh would move
    // against the camera. The up vector is a direction and so is not shifted.
    return foundation::math::look_at(relative(camera.eye, anchor_.origin), relative(camera.target, anchor_.origin),
                         foundation::math::Vec3{camera.up[0], camera.up[1], camera.up[2]});
}

foundation::math::Mat4 Viewer::object_model_matrix() const {
    const foundation::math::Vec3 t = relative(mesh_manager_->object_transform().translation, anchor_.origin);
    return model_matrix(t, {mesh_manager_->object_transform().rotation[0], mesh_manager_->object_transform().rotation[1], mesh_manager_->object_transform().rotation[2], mesh_manager_->object_transform().rotation[3]},
                        foundation::math::Vec3{mesh_manager_->object_transform().scale[0], mesh_manager_->object_transform().scale[1], mesh_manager_->object_transform().scale[2]});
}

// Width and height are in pixels. The max keeps the aspect division away from a zero height. The
// jitter is added only when the caller asks for it and it is enabled, so an unjittered projection
// can still be had while temporal resolving is in use.
foundation::math::Mat4 Viewer::frame_projection(std::uint32_t width, std::uint32_t height, bool jittered) const {
    const camera::FrameCamera camera = current_frame_camera();
    const float aspect = static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
    foundation::math::Mat4 p =
        foundation::math::perspective(camera.fov_y_deg * 3.14159265f / 180.0f, aspect, camera.znear, camera.zfar);
    if (jittered && transparency_taa_->jitter().enabled) {
        // Clip space is 2 units wide over the whole target, so an offset in pixels becomes 2 x
        // offset / size: 0.5 at a width of 1000 adds 0.001, half a pixel. It goes into the column
        // multiplied by view z, so the perspective division cancels the depth and the shift on
        // screen is the same at every distance.
        p.at(0, 2) += 2.0f * transparency_taa_->jitter().offset[0] / static_cast<float>(width);
        p.at(1, 2) += 2.0f * transparency_taa_->jitter().offset[1] / static_cast<float>(height);
    }
    return p;
}

const std::optional<GateFlags>& Viewer::last_gate_flags() const { return geometry_manager_->last_gates(); }
std::uint64_t Viewer::object_overlay_draw_count() const { return geometry_manager_->overlay_draw_count(); }
std::uint64_t Viewer::geometry_pass_count() const { return geometry_manager_->geometry_pass_count(); }
const std::string& Viewer::last_composite_source() const { return geometry_manager_->last_composite_source(); }
const std::optional<CompositePipeline>& Viewer::composite_pipeline() const { return geometry_manager_->composite(); }

// The mesh manager's bind group must exist, since it is dereferenced unchecked; gbuffer_pass tests
// it before it records the pass.
void GeometryPasses::draw_mesh(const Viewer& v, gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline) {
    GeometryPasses::draw_mesh(v, pass, pipeline, *v.mesh_manager_->bind_group());
}

// The vertex buffer must exist, while the index buffer may be absent, which selects the plain draw
// by vertex count. The group has to fit the pipeline's own layout for group 0.
void GeometryPasses::draw_mesh(const Viewer& v, gpu::RenderPass& pass, const gpu::RenderPipeline& pipeline, const gpu::BindGroup& group) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, v.mesh_manager_->mesh().vertex_buffer->buffer());
    if (v.mesh_manager_->mesh().index_buffer) {
        // Indices are read as 32-bit values, so the mesh's index buffer has to hold that type.
        pass.set_index_buffer(v.mesh_manager_->mesh().index_buffer->buffer(), WGPUIndexFormat_Uint32);
        pass.draw_indexed(v.mesh_manager_->mesh().index_count, 1);
    } else {
        pass.draw(v.mesh_manager_->mesh().vertex_count, 1);
    }
}

// Serves two readers of the camera: the mesh shaders through the geometry buffer and the effects
// through CameraParams. The pipelines and the effects manager must exist. Call it once per
// rendered view, because it also replaces the stored previous matrix: a second call with the same
// matrices would hand the effects a previous matrix equal to the current one, which describes no
// motion.
void GeometryPasses::upload_geometry_camera(Viewer& v, const foundation::math::Mat4& view, const foundation::math::Mat4& model, const foundation::math::Mat4& proj) {
    // The mesh shaders get the model already folded into the view, whereas the effects below get
    // the view alone.
    gpu::write_value(v.queue(), v.geometry_manager_->pipelines()->camera.buffer(), GeometryCamera{view * model, proj});

    render::screen_space::CameraParams camera;
    camera.view_matrix = view;
    camera.inv_view_matrix = foundation::math::inverse(view);
    camera.proj_matrix = proj;
    camera.inv_proj_matrix = foundation::math::inverse(proj);
    // The reference points at the stored matrix, so last frame's value has to be copied out here,
    // before the end of the function overwrites it.
    foundation::math::Mat4& previous = v.camera_->previous_view_projection_model();
    std::copy(previous.begin(), previous.end(), camera.prev_view_proj_matrix.begin());
    camera.camera_pos = foundation::math::to_array(relative(v.current_frame_camera().eye, v.anchor_.origin));
    // Keeps the low 32 bits of the frame count, so the index wraps to zero after 4294967295.
    camera.frame_index = static_cast<std::uint32_t>(v.frame_count_);
    camera.jitter_offset = {v.transparency_taa_->jitter().offset[0], v.transparency_taa_->jitter().offset[1]};
    v.effects_->update_camera(v.queue(), camera);
    // Includes the model, so the previous matrix carries the object's movement as well as the
    // camera's.
    const foundation::math::Mat4 view_proj_model = proj * (view * model);
    std::copy(view_proj_model.begin(), view_proj_model.end(), previous.begin());
}

// The pass is opened and ended even without a mesh, since its clears are what empties the targets.
// With a vertex buffer, the geometry pipeline and the bind group must both exist, as neither is
// checked here.
void GeometryPasses::record_geometry_pass(Viewer& v, const gpu::CommandEncoder& encoder, std::string_view label,
                                          const gpu::TextureView& depth_view) {
    const render::screen_space::GBuffer& gbuffer = v.effects_->gbuffer();
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    // The order follows the colour targets of the geometry pipeline: normal, material, depth. The
    // last is a colour target holding depth for later passes to sample and is separate from the
    // depth attachment set below.
    for (const gpu::TextureView* view : {&gbuffer.normal_view(), &gbuffer.material_view(), &gbuffer.depth_view()}) {
        gpu::ColorAttachment a;
        a.view = *view;
        a.load = WGPULoadOp_Clear;
        a.store = WGPUStoreOp_Store;
        a.clear = {0.0, 0.0, 0.0, 1.0};
        spec.colors.push_back(std::move(a));
    }
    gpu::DepthAttachment depth;
    depth.view = depth_view;
    // 1.0 is the far end of the depth range, so with the pipeline's Less test the first fragment
    // nearer than the far plane is kept.
    depth.depth_clear = 1.0f;
    spec.depth = depth;
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    if (v.mesh_manager_->mesh().vertex_buffer) {
        GeometryPasses::draw_mesh(v, pass, *v.geometry_manager_->pipelines()->geometry);
        // Counts passes that drew the mesh; one that only cleared is left out.
        ++v.geometry_manager_->geometry_pass_count();
    }
    pass.end();
}

// The steps of the geometry stage, each on the viewer's state.
struct GeometryStage {
    // The effects' switches and the lit colour the later steps read.
    struct EffectsRun {
        bool ssr_on = false;
        bool ssao_on = false;
        // Borrowed from the viewer's targets, and null when there is no lit target; the steps that
        // read it test for that.
        const Target* lit_output = nullptr;
    };

    // The composite pass onto `target` through `group`.
    static void composite_into(Viewer& v, const gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                               const gpu::BindGroup& group, std::string_view label) {
        // The composite and its pipeline must exist; render_geometry_stage returns before this
        // step without them. The target needs the colour format the pipeline was built for.
        gpu::RenderPassSpec spec;
        spec.label = std::string(label);
        gpu::ColorAttachment colour;
        colour.view = target;
        colour.load = WGPULoadOp_Clear;
        colour.store = WGPUStoreOp_Store;
        colour.clear = {0.0, 0.0, 0.0, 1.0};
        spec.colors.push_back(std::move(colour));
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        pass.set_pipeline(*v.geometry_manager_->composite()->pipeline);
        pass.set_bind_group(0, group);
        // No vertex buffer is bound, so the shader has to derive its three vertices from the
        // vertex index.
        pass.draw(3, 1);
        pass.end();
    }

    // 1-2. The gates, logged while a snapshot is pending, reported once.
    static GateFlags gate_flags(Viewer& v, bool snapshot_active, bool identity) {
        // The gates only report. The stage goes on or stops by its own tests, so a missing vertex
        // buffer gives vb=false and yet the fog and the effects still run.
        GateFlags gates;
        gates.gi = v.effects_.has_value();
        gates.pipe = v.geometry_manager_->pipelines() && v.geometry_manager_->pipelines()->geometry.has_value();
        // The camera buffer and the layout are plain members of GeometryPipelines, present
        // whenever it is, so cam and bgl always agree. Only pipe can be false on its own, when the
        // geometry pipeline was refused.
        gates.cam = v.geometry_manager_->pipelines().has_value();
        gates.vb = v.mesh_manager_->mesh().vertex_buffer.has_value();
        gates.z = v.targets_.find("viewer.gbuf.z") != nullptr;
        gates.bgl = v.geometry_manager_->pipelines().has_value();
        if (snapshot_active) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "[D1-GATE] frame=%llu gi=%s pipe=%s cam=%s vb=%s z=%s bgl=%s idx_cnt=%u transform_identity=%s\n",
                          static_cast<unsigned long long>(v.frame_count_), flag(gates.gi), flag(gates.pipe),
                          flag(gates.cam), flag(gates.vb), flag(gates.z), flag(gates.bgl), v.mesh_manager_->mesh().index_count,
                          flag(identity));
            append_debug_log(line);
        }
        // The flag stays set after the first report, so a viewer missing an input does not print
        // on every frame; a different gate failing later is not printed either.
        if (!gates.all() && !v.geometry_manager_->render_gate_reported()) {
            char line[160];
            std::snprintf(line, sizeof line, "[viewer-debug] render gate: gi=%s pipe=%s cam=%s vb=%s z=%s bgl=%s",
                          flag(gates.gi), flag(gates.pipe), flag(gates.cam), flag(gates.vb), flag(gates.z),
                          flag(gates.bgl));
            print_line_err(line);
            v.geometry_manager_->render_gate_reported() = true;
        }
        return gates;
    }

    // 5. The G-buffer pass from the jittered frame camera; the jitter moves
    // on to the next frame's offset.
    static void gbuffer_pass(Viewer& v, const gpu::CommandEncoder& encoder, const Target& depth_target,
                             bool snapshot_active, bool identity) {
        // Without a mesh nothing below happens: no camera upload, no step of the jitter, and the
        // G-buffer keeps its former contents.
        if (!v.mesh_manager_->mesh().vertex_buffer) return;
        const std::uint32_t width = v.surface_config_.width, height = v.surface_config_.height;
        const foundation::math::Mat4 view = v.frame_view_matrix();
        const foundation::math::Mat4 model = v.object_model_matrix();
        const foundation::math::Mat4 proj = v.frame_projection(width, height, true);
        if (snapshot_active) {
            const ObjectTransform& object = v.mesh_manager_->object_transform();
            char line[256];
            std::snprintf(line, sizeof line,
                          "[D1-GEOM] frame=%llu transform_identity=%s index_count=%u trans=[%.3f,%.3f,%.3f] "
                          "scale=[%.3f,%.3f,%.3f]\n",
                          static_cast<unsigned long long>(v.frame_count_), flag(identity), v.mesh_manager_->mesh().index_count,
                          object.translation[0], object.translation[1], object.translation[2],
                          static_cast<double>(object.scale[0]), static_cast<double>(object.scale[1]),
                          static_cast<double>(object.scale[2]));
            append_debug_log(line);
        }
        // Has to run before the jitter advances: the projection above already holds the current
        // offset, and the upload passes that same offset to the effects. Advancing first would
        // give them an offset the geometry was not drawn with.
        GeometryPasses::upload_geometry_camera(v, view, model, proj);

        // The offset the next frame's projection uses.
        v.transparency_taa_->advance_jitter();

        // The fallback can fail and leave the group missing, and the pipeline may have been
        // refused, hence both tests before the pass that dereferences them.
        GeometryPasses::ensure_geometry_bind_group_fallback(v);
        if (v.geometry_manager_->pipelines()->geometry && v.mesh_manager_->bind_group())
            GeometryPasses::record_geometry_pass(v, encoder, "viewer.geom", depth_target.view);
    }

    // 7. The lit pass before reflections, then the effects over the depth.
    static EffectsRun effects(Viewer& v, const gpu::CommandEncoder& encoder, const Target& depth_target) {
        EffectsRun run;
        const auto& enabled = v.effects_->enabled_effects();
        // An effect counts as on only when it is in the enabled list. Code that uses its targets
        // also checks that its object exists.
        run.ssr_on = std::find(enabled.begin(), enabled.end(), render::screen_space::ScreenSpaceEffect::SSR) !=
                     enabled.end();
        run.ssao_on = std::find(enabled.begin(), enabled.end(), render::screen_space::ScreenSpaceEffect::SSAO) !=
                      enabled.end();
        run.lit_output = v.targets_.find("viewer.lit.output");
        // Reflections sample the lit colour, so the lit pass must be recorded before the effects
        // run. Its output is handed to the reflections each frame as a fresh view.
        if (run.ssr_on) {
            v.lighting_manager_->run_lit_pass(encoder, "viewer.lit.compute.pre_ssr");
            if (auto* ssr = v.effects_->ssr(); ssr && run.lit_output)
                ssr->set_scene_colour(run.lit_output->texture.create_view());
        }
        // The depth pyramid is built from the depth just drawn and must precede execute, whose
        // effects may read it. The result of execute is dropped, so a failing effect does not stop
        // the composite.
        v.effects_->build_hzb(v.device(), encoder, depth_target.view);
        (void)v.effects_->execute(v.device(), encoder);
        return run;
    }

    // 8. The temporal resolve of the lit colour; whether it ran.
    static bool temporal_resolve(Viewer& v, const gpu::CommandEncoder& encoder, const Target* lit_output) {
        auto& taa = v.transparency_taa_->taa_slot();
        // Without a resolver, with it disabled or without a lit target nothing is recorded, and
        // false makes the Lit view show the unresolved colour.
        if (!taa || !taa->enabled() || !lit_output) return false;
        const render::screen_space::GBuffer& gbuffer = v.effects_->gbuffer();
        taa->settings().jitter_offset = {v.transparency_taa_->jitter().offset[0],
                                         v.transparency_taa_->jitter().offset[1]};
        taa->settings().frame_index = static_cast<std::uint32_t>(v.frame_count_);
        auto ran = taa->execute(v.device(), encoder, v.queue(), lit_output->view, gbuffer.velocity_view(),
                                gbuffer.depth_view());
        // An error counts the same as a resolve that did not run, so the history is shown only
        // after a success.
        return ran && *ran;
    }

    // 9. The composite's colour source by the view mode, named in
    // the geometry manager's `last_composite_source()`.
    static const gpu::TextureView* composite_source(Viewer& v, const EffectsRun& run, bool taa_ran,
                                                    bool snapshot_active) {
        auto& effects = *v.effects_;
        const render::screen_space::GBuffer& gbuffer = effects.gbuffer();
        // Albedo is the starting choice, and it remains whenever a mode's own source is missing.
        // The result is therefore never null: Gi mode with Composite but no GI target, for
        // example, shows albedo.
        const gpu::TextureView* source = &gbuffer.material_view();
        v.geometry_manager_->last_composite_source() = "albedo";
        // Sets the view and its name together so that they cannot disagree. It keeps the address
        // of the view it gets, so that view must belong to an object that outlives this call.
        auto pick = [&](const gpu::TextureView& view, const char* name) {
            source = &view;
            v.geometry_manager_->last_composite_source() = name;
        };
        switch (v.viz_mode_) {
            case commands::VizMode::Material:
                // With a snapshot pending, Material shows the bare albedo, on the surface as well
                // as in the snapshot. Otherwise reflections win over occlusion: with both enabled
                // and present, the source is "ssr" and occlusion is not looked at.
                if (!snapshot_active) {
                    if (run.ssr_on && effects.ssr())
                        pick(effects.ssr()->targets().composited.view, "ssr");
                    else if (v.gi_manager_->ssao_composite() && run.ssao_on && effects.ssao())
                        pick(effects.ssao()->targets().composited.view, "ssao");
                }
                break;
            case commands::VizMode::Normal: pick(gbuffer.normal_view(), "normal"); break;
            case commands::VizMode::Depth: pick(gbuffer.depth_view(), "depth"); break;
            case commands::VizMode::Gi: {
                const auto* ssgi = effects.ssgi();
                const gpu::TextureView* ssgi_result = nullptr;
                // The accumulated history is the result while temporal filtering is on, the
                // upscaled target while it is off. Without the effect the pointer stays null, and
                // the cases below test it.
                if (ssgi)
                    ssgi_result = ssgi->settings().temporal_enabled != 0 ? &ssgi->targets().working.history.view
                                                                         : &ssgi->targets().upscaled.view;
                switch (v.gi_manager_->viz_mode()) {
                    case commands::GiVizMode::None:
                        // With no GI view chosen, filtered reflections come first, then indirect
                        // light, then the albedo.
                        if (effects.ssr())
                            pick(effects.ssr()->targets().filtered.view, "ssr_filtered");
                        else if (ssgi_result)
                            pick(*ssgi_result, "ssgi");
                        break;
                    case commands::GiVizMode::Composite:
                        if (const Target* gi = v.targets_.find("viewer.gi.output.hdr")) pick(gi->view, "gi_output");
                        break;
                    case commands::GiVizMode::Ao:
                        if (effects.ssao()) pick(effects.ssao()->targets().resolved.view, "ssao_resolved");
                        break;
                    case commands::GiVizMode::Ssgi:
                        if (ssgi_result) pick(*ssgi_result, "ssgi");
                        break;
                    case commands::GiVizMode::Ssr:
                        // Falls back to the lit colour, so the view still shows a shaded scene
                        // without the reflections object.
                        if (effects.ssr())
                            pick(effects.ssr()->targets().final_colour.view, "ssr_final");
                        else if (run.lit_output)
                            pick(run.lit_output->view, "lit");
                        break;
                }
                break;
            }
            case commands::VizMode::Lit: {
                auto& taa = v.transparency_taa_->taa_slot();
                // The resolved image is the history entry at the resolver's current index, so it
                // is read only when the resolve ran this frame.
                if (taa_ran)
                    pick(taa->history_view(taa->history_index()), "taa");
                else if (run.lit_output)
                    pick(run.lit_output->view, "lit");
                break;
            }
        }
        return source;
    }

    // 10a. The composite's uniform block, made the first time and rewritten
    // after; false when it could not be made.
    static bool write_composite_uniform(Viewer& v) {
        // Must run before composite_group, which dereferences the buffer. Reusing one buffer also
        // keeps its handle the same between frames; a new buffer each time would change the cache
        // key and miss every cached group.
        CompParams params;
        params.far_plane = v.config_.zfar;
        // A switch passed to the shader as a float: 1 with the sky enabled, 0 without.
        params.sky_where_empty = v.sky_->settings().enabled ? 1.0f : 0.0f;
        if (v.geometry_manager_->composite_uniform()) {
            gpu::write_value(v.queue(), v.geometry_manager_->composite_uniform()->buffer(), params);
            return true;
        }
        auto buffer = gpu::resources::tracked_create_buffer_init(
            v.device(), gpu::BufferInitSpec{"viewer.comp.uniform", gpu::bytes_of(params),
                                            WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
        if (!buffer) {
            print_line_err("[viewer] failed to allocate comp uniform: " + buffer.error().display());
            return false;
        }
        v.geometry_manager_->composite_uniform().emplace(std::move(*buffer));
        return true;
    }

    // 10b. The composite's bind group over the sky, the depth, the fog, the
    // uniform and the source, cached by those five; none when it could not
    // be made (or there is no sky target).
    static const gpu::BindGroup* composite_group(Viewer& v, const gpu::TextureView& source) {
        // The pointer returned leads into the cache vector, and a later call may add an entry and
        // move the others, so use it before calling again.
        const Target* sky = v.targets_.find("viewer.sky.output");
        if (!sky) return nullptr;
        const render::screen_space::GBuffer& gbuffer = v.effects_->gbuffer();
        const gpu::TextureView& fog = v.composite_fog_view();
        // The key lists the objects in binding order 0 to 4. The same object may appear twice: in
        // Depth mode the depth view fills slots 1 and 4. A changed source or fog view gives
        // another key and so another group.
        const std::array<const void*, 5> key{sky->view.get(), gbuffer.depth_view().get(), fog.get(),
                                             v.geometry_manager_->composite_uniform()->buffer().get(), source.get()};
        for (const auto& [k, g] : v.geometry_manager_->composite_bind_groups())
            if (k == key) return &g;
        auto made = gpu::create_bind_group(
            v.device(), "viewer.comp.bg.cached", v.geometry_manager_->composite()->layout,
            {gpu::view_entry(0, sky->view), gpu::view_entry(1, gbuffer.depth_view()), gpu::view_entry(2, fog),
             gpu::buffer_entry(3, v.geometry_manager_->composite_uniform()->buffer()), gpu::view_entry(4, source)});
        // A failure is not cached, so the next frame tries again.
        if (!made) {
            print_line_err("[viewer] failed to build composite bind group: " + made.error().display());
            return nullptr;
        }
        v.geometry_manager_->composite_bind_groups().emplace_back(key, std::move(*made));
        return &v.geometry_manager_->composite_bind_groups().back().second;
    }

    // 10c. The composite onto the surface and, with a snapshot pending,
    // into the snapshot's texture.
    static void composite(Viewer& v, const gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                          const gpu::BindGroup& group, bool snapshot_active) {
        // The surface is drawn first, so a failure to make the snapshot texture costs only the
        // snapshot and not the frame.
        composite_into(v, encoder, surface, group, "viewer.comp.pass");
        if (!snapshot_active) return;
        // Takes the surface's size and format because the same pipeline and bind group draw into
        // it. RenderAttachment allows that pass and CopySrc allows the pixels to be copied out
        // afterwards.
        auto texture = gpu::resources::tracked_create_texture(
            v.device(), gpu::texture_2d("viewer.snapshot.offscreen", v.surface_config_.width,
                                        v.surface_config_.height, v.surface_config_.format,
                                        WGPUTextureUsage_CopySrc | WGPUTextureUsage_RenderAttachment));
        if (!texture) {
            print_line_err("[viewer] failed to allocate snapshot texture: " + texture.error().display());
            return;
        }
        composite_into(v, encoder, texture->create_view(), group, "viewer.comp.pass.snapshot");
        // Handed to the snapshot manager only after its pass is recorded, replacing any earlier
        // target, so that the texture outlives this function.
        v.snapshots_->target().emplace(std::move(*texture));
    }
};

// Records the steps in a fixed order, each reading what earlier ones wrote: G-buffer, fog,
// effects, lit pass, temporal resolve, composite. Every exit returns the gates as found at the
// start. They describe the inputs and not the outcome, so all of them can be true although no
// composite was drawn.
GateFlags GeometryPasses::render_geometry_stage(Viewer& v, const gpu::CommandEncoder& encoder, const gpu::TextureView& surface,
                                                bool snapshot_active) {
    const bool identity = v.object_transform_is_identity();
    const GateFlags gates = GeometryStage::gate_flags(v, snapshot_active, identity);

    // 3. The geometry bind group over an albedo a scene set-up provided.
    // Without one, the white fallback below makes it: a zero albedo would
    // draw every untextured mesh black and leave the lit pass nothing to
    // light.
    if (!v.mesh_manager_->bind_group() && v.mesh_manager_->albedo().texture) {
        // A failure is printed and passed over, since gbuffer_pass later tries the white fallback.
        if (auto built = GeometryPasses::ensure_geom_bind_group(v); !built)
            print_line_err("[viewer] failed to build geometry bind group: " + built.error().display());
    }

    // 4. Nothing more without the effects, the depth target or the layout.
    const Target* depth_target = v.targets_.find("viewer.gbuf.z");
    // These three are dereferenced unchecked by the steps below. The other gates are left to the
    // steps themselves.
    if (!v.effects_ || !depth_target || !v.geometry_manager_->pipelines()) return gates;

    GeometryStage::gbuffer_pass(v, encoder, *depth_target, snapshot_active, identity);
    // 6. The fog over the depth just drawn.
    SkyFogPasses::render_fog(v, encoder);
    const GeometryStage::EffectsRun run = GeometryStage::effects(v, encoder, *depth_target);
    // Without a composite pipeline the surface stays untouched here, though the G-buffer, fog and
    // effects are already recorded.
    if (!v.geometry_manager_->composite() || !v.geometry_manager_->composite()->pipeline) return gates;
    // With reflections on, this is the second lit pass of the frame, recorded after the effects.
    // It has to precede the temporal resolve, which takes the lit colour as input.
    if (v.viz_mode_ == commands::VizMode::Lit) v.lighting_manager_->run_lit_pass(encoder, "viewer.lit.compute");
    const bool taa_ran = GeometryStage::temporal_resolve(v, encoder, run.lit_output);
    const gpu::TextureView* source = GeometryStage::composite_source(v, run, taa_ran, snapshot_active);
    if (!GeometryStage::write_composite_uniform(v)) return gates;
    if (const gpu::BindGroup* group = GeometryStage::composite_group(v, *source))
        GeometryStage::composite(v, encoder, surface, *group, snapshot_active);
    return gates;
}

const gpu::TextureView& Viewer::composite_fog_view() const {
    // The view returned is part of the composite's cache key, so a switch to another fog view
    // selects or builds a matching bind group.
    return fog_->composite_view(targets_, scene_.fog.enabled);
}

}  // namespace qv::viewer
