// The vector overlay's self-contained renders from Python: points and
// polylines given as sequences, drawn with weighted blended transparency
// (optionally followed by eye-dome lighting), into a pick-id map, or both;
// and a built-in demo scene. Every call builds its scene, targets and timing
// anew and releases them before it returns, on success and on failure.
// Coordinates are clip space, sizes and widths pixels.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/vector/vector_readback_arrays.hpp"
#include "py/vector/vector_runtime_error.hpp"
#include "py/vector/vector_sequence_arguments.hpp"
#include "render/vector/vector_encoder.hpp"
#include "render/vector/vector_pass_timing.hpp"
#include "render/vector/vector_scene.hpp"
#include "render/vector/weighted_oit.hpp"
#include "repro/certificate/capture.hpp"

namespace qv::py::vector {

namespace {

using render::vector::Point2;
using render::vector::Rgba;
using render::vector::UploadedVectorScene;

// Moves the value out of a result or raises its error. vector_runtime_err must not return, because
// the result is dereferenced right after the check.
template <class T>
T vector_value_or_raise(Result<T>&& result) {
    if (!result.ok()) vector_runtime_err(result.error());
    return std::move(*result);
}

// The counterpart for steps that yield no value, such as the frame check and the submissions.
void vector_ok_or_raise(Result<void>&& result) {
    if (!result.ok()) vector_runtime_err(result.error());
}

// None and an empty sequence both give an empty list, which the scene builder reads as "use the
// default for each item".
std::vector<float> vector_float_list(const pyb::handle& value) {
    std::vector<float> out;
    if (value.is_none()) return out;
    for (const pyb::object& item : vector_sequence_items(value)) out.push_back(interpreter_f32(item));
    return out;
}

// Polylines as sequences of (x, y) tuples; the first failing item ends the
// conversion with its own error.
std::vector<std::vector<Point2>> extract_polylines(const pyb::handle& value) {
    std::vector<std::vector<Point2>> out;
    // A missing argument means no polylines, not an error, so a scene of points alone can be
    // drawn.
    if (value.is_none()) return out;
    for (const pyb::object& item : vector_sequence_items(value)) out.push_back(vector_tuple_list<2>(item));
    return out;
}

// Opaque white, for points past the end of the colour list.
constexpr Rgba kDefaultPointColor{1.0f, 1.0f, 1.0f, 1.0f};
// In pixels, for points past the end of the size list.
constexpr float kDefaultPointSize = 8.0f;

// The positions alone decide how many points there are. Colours and sizes are matched by index and
// may be shorter: three points with sizes [4] get 4, 8 and 8. Surplus colours and sizes are
// ignored.
std::vector<render::vector::PointDef> vector_point_defs(const std::vector<Point2>& xy, const std::vector<Rgba>& rgba,
                                                       const std::vector<float>& sizes) {
    std::vector<render::vector::PointDef> defs(xy.size());
    for (std::size_t i = 0; i < xy.size(); ++i) {
        defs[i].position = xy[i];
        defs[i].style.fill_color = i < rgba.size() ? rgba[i] : kDefaultPointColor;
        // The outline is fixed at opaque black, 1 pixel wide; no argument from Python changes it.
        defs[i].style.stroke_color = {0.0f, 0.0f, 0.0f, 1.0f};
        defs[i].style.stroke_width = 1.0f;
        defs[i].style.point_size = i < sizes.size() ? sizes[i] : kDefaultPointSize;
    }
    return defs;
}

// The scene arguments, converted in the order callers see their errors in.
struct VectorSceneArguments {
    std::vector<render::vector::PointDef> points;
    std::vector<render::vector::PolylineDef> polylines;
};

// Each conversion is a statement of its own because C++ leaves the order of function arguments
// open. Written inside the final call, a scene with two bad arguments could report either one.
VectorSceneArguments vector_styled_scene(const pyb::object& points_xy, const pyb::object& point_rgba,
                                         const pyb::object& point_size, const pyb::object& polylines,
                                         const pyb::object& polyline_rgba, const pyb::object& stroke_width) {
    const auto xy = vector_tuple_list<2>(points_xy);
    const auto rgba = vector_tuple_list<4>(point_rgba);
    const auto sizes = vector_float_list(point_size);
    // Not const, since the paths are moved into the polyline definitions below.
    auto paths = extract_polylines(polylines);
    const auto line_rgba = vector_tuple_list<4>(polyline_rgba);
    const auto widths = vector_float_list(stroke_width);
    // Colours and widths are handed over as they came; pairing them with the paths is left to
    // build_poly_defs.
    return {vector_point_defs(xy, rgba, sizes), render::vector::build_poly_defs(std::move(paths), line_rgba, widths)};
}

// The frame is checked before the scene's buffers are made; the segments
// are clipped to its view.
UploadedVectorScene upload_vector_scene(const VectorSceneArguments& scene, std::uint32_t width,
                                        std::uint32_t height, const char* readback_label) {
    // The uploaded scene carries this device and queue, and the render functions take both from
    // it, so one render does not mix devices.
    const render::vector::DeviceQueue gpu = vector_device_queue_or_raise();
    vector_ok_or_raise(render::vector::check_vector_frame(gpu.device, readback_label, width, height));
    // The frame size is part of the upload because of the clipping, so a scene uploaded for one
    // size must not be drawn at another.
    return vector_value_or_raise(render::vector::upload_vector_scene(gpu.device, gpu.queue, scene.points,
                                                                    scene.polylines, {width, height}));
}

// One entry of the fallback list: what the certificate names the pass and how many draws it
// reports when there is no measured time.
struct VectorTimedPass {
    const char* label;
    std::uint32_t draw_calls;
};

// The measured passes, or each with 0 ms when they could not be measured.
void record_vector_passes(render::vector::VectorPassTiming&& timing, std::initializer_list<VectorTimedPass> passes) {
    // Takes the timing by rvalue and uses it up, so it must be the last use. The early return
    // keeps a measured pass from being recorded a second time with 0 ms.
    if (std::move(timing).record_into_certificate()) return;
    for (const VectorTimedPass& pass : passes) repro::certificate::record_pass(pass.label, 0.0, pass.draw_calls);
}

// The accumulation pass of a transparency render, submitted and waited for.
void vector_accumulate(const UploadedVectorScene& scene, const render::vector::WeightedOIT& oit,
                       const render::vector::VectorPassTiming& timing,
                       const std::optional<std::pair<std::uint32_t, std::uint32_t>>& reservation,
                       const char* encoder_label) {
    // Accumulation has an encoder and a submission of its own, and its wait ends before the caller
    // starts to encode the compose pass that reads its targets. The timestamps are not resolved
    // here, as later passes have still to write theirs.
    render::vector::VectorEncoder encoder(scene, encoder_label);
    encoder.accumulate(oit, timing.pass_timestamps(reservation));
    vector_ok_or_raise(encoder.submit_and_wait());
}

// The format has four 8-bit channels, in line with the (height, width, 4) uint8 image that is read
// back in the end.
render::vector::WeightedOIT vector_oit_targets(const UploadedVectorScene& scene, std::uint32_t width,
                                              std::uint32_t height) {
    return vector_value_or_raise(
        render::vector::WeightedOIT::create(scene.device, width, height, WGPUTextureFormat_RGBA8Unorm));
}

// The capacity is the number of passes the caller goes on to reserve: 2 for the plain transparency
// render, 3 where lighting or picking is added. A new timed pass needs a larger number as well as
// its own reservation.
render::vector::VectorPassTiming vector_timing(const UploadedVectorScene& scene, std::uint32_t capacity) {
    return vector_value_or_raise(render::vector::VectorPassTiming::create(scene.device, scene.queue, capacity));
}

// The default starts at 1 because 0 marks a pixel where nothing was drawn. A given value is used
// unchanged.
std::uint32_t vector_base_pick_id(const pyb::object& value) {
    return value.is_none() ? 1u : u32_argument(value, "base_pick_id");
}

// Runs in a fixed order: convert and upload the scene, make the targets, prepare and flush,
// accumulate, compose, read back, record. The sizes are converted before the certified render
// begins, the scene's sequences inside it.
pyb::object vector_render_oit_py(const pyb::object& width_value, const pyb::object& height_value,
                                 const pyb::object& points_xy, const pyb::object& point_rgba,
                                 const pyb::object& point_size, const pyb::object& polylines,
                                 const pyb::object& polyline_rgba, const pyb::object& stroke_width,
                                 const pyb::object& certificate, const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    return certified_render({.label = "vector_render_oit_py"}, certificate, [&]() -> pyb::object {
        const VectorSceneArguments args =
            vector_styled_scene(points_xy, point_rgba, point_size, polylines, polyline_rgba, stroke_width);
        // The scene owns what the passes draw from, so it is declared ahead of the targets, timing
        // and encoders and is destroyed after them.
        const UploadedVectorScene scene = upload_vector_scene(args, width, height, "zk.Vector.RenderOIT.Read");
        const render::vector::WeightedOIT oit = vector_oit_targets(scene, width, height);
        const render::vector::VectorTarget final_target =
            rgba_target_or_raise(scene.device, "zk.Vector.RenderOIT.Final", width, height);
        // Depends on the frame size, and comes once per render, before the first encoder.
        render::vector::prepare_oit_scene(scene, width, height);
        // Sends the prepared data on before the accumulation pass that draws from it is submitted.
        scene.flush_uploads();
        render::vector::VectorPassTiming timing = vector_timing(scene, 2);
        // Both slots are reserved before any encoding, because each pass needs its reservation at
        // the moment it is encoded.
        const auto accumulation = timing.reserve("vector.oit");
        const auto compose = timing.reserve("vector.oit.compose");
        vector_accumulate(scene, oit, timing, accumulation, "zk.Vector.RenderOIT.AccumulationEncoder");
        {
            render::vector::VectorEncoder encoder(scene, "zk.Vector.RenderOIT.ComposeEncoder");
            encoder.compose(oit, "zk.Vector.RenderOIT.Compose", final_target.view, timing.pass_timestamps(compose));
            // Must follow the last timed pass and come before the submission, as the resolve is
            // itself a command in this encoder. Placed earlier, it would miss the compose pass.
            encoder.resolve(timing);
            // The last submission waits for idle, so the image and the timestamps are both
            // complete when they are read below.
            vector_ok_or_raise(encoder.submit_and_wait_idle());
        }
        // The encoder's block has closed by now, so nothing is being encoded when the copy is
        // made. The last string is the error text if the mapping never answers.
        pyb::object image = read_rgba_texture_to_py(
            scene.device, scene.queue, final_target.texture.texture(), width, height,
            {"zk.Vector.RenderOIT.Copy", "zk.Vector.RenderOIT.Read", "map_async cancelled"});
        // The 1s are draw counts for the fallback entries. Recording comes after the readback, so
        // a failed read raises before any pass is recorded here.
        record_vector_passes(std::move(timing), {{"vector.oit", 1}, {"vector.oit.compose", 1}});
        return image;
    });
}

// The transparency render with one more pass: the composed image becomes the input of the lighting
// pass, which writes to a second target, and only that one is read back.
pyb::object vector_render_oit_edl_py(const pyb::object& width_value, const pyb::object& height_value,
                                     const pyb::object& points_xy, const pyb::object& point_rgba,
                                     const pyb::object& point_size, const pyb::object& polylines,
                                     const pyb::object& polyline_rgba, const pyb::object& stroke_width,
                                     const pyb::object& strength_value, const pyb::object& radius_value,
                                     const pyb::object& certificate, const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    // Strength and radius are converted before the certified render, so a bad value here is
    // reported ahead of any error in the scene's sequences.
    const float raw_strength = float_argument(strength_value, "edl_strength");
    const float raw_radius = float_argument(radius_value, "edl_radius_px");
    // NaN fails both comparisons and takes the floor too.
    const float strength = raw_strength >= 0.0f ? raw_strength : 0.0f;
    // Written as a test for the accepted range, not with std::max, so that the NaN case is decided
    // by the comparison. A radius of 0.25 becomes 1 and a radius of 3 stays 3, just as a strength
    // of -2 becomes 0.
    const float radius = raw_radius >= 1.0f ? raw_radius : 1.0f;
    return certified_render({.label = "vector_render_oit_edl_py"}, certificate, [&]() -> pyb::object {
        const VectorSceneArguments args =
            vector_styled_scene(points_xy, point_rgba, point_size, polylines, polyline_rgba, stroke_width);
        const UploadedVectorScene scene = upload_vector_scene(args, width, height, "zk.Vector.RenderOITEDL.Read");
        const render::vector::WeightedOIT oit = vector_oit_targets(scene, width, height);
        // Held in an optional so that it can be released before the readback, while the rest of
        // the render's objects live on.
        std::optional<render::vector::VectorTarget> final_target =
            rgba_target_or_raise(scene.device, "zk.Vector.RenderOITEDL.Final", width, height);
        // A second target is needed because WebGPU does not let a pass sample the texture it is
        // drawing into.
        const render::vector::VectorTarget output =
            rgba_target_or_raise(scene.device, "zk.Vector.RenderOITEDL.Output", width, height);
        render::vector::prepare_oit_scene(scene, width, height);
        scene.flush_uploads();
        // Three slots, one each for accumulation, compose and lighting.
        render::vector::VectorPassTiming timing = vector_timing(scene, 3);
        const auto accumulation = timing.reserve("vector.oit");
        const auto compose = timing.reserve("vector.oit.compose");
        const auto edl = timing.reserve("vector.edl");
        vector_accumulate(scene, oit, timing, accumulation, "zk.Vector.RenderOITEDL.AccumulationEncoder");
        {
            render::vector::VectorEncoder encoder(scene, "zk.Vector.RenderOITEDL.ComposeEncoder");
            encoder.compose(oit, "zk.Vector.RenderOITEDL.Compose", final_target->view,
                            timing.pass_timestamps(compose));
            // Submitted and waited for without a resolve, since the lighting pass has not written
            // its timestamps yet.
            vector_ok_or_raise(encoder.submit_and_wait());
        }
        {
            // Bound to the composed image's view. It is declared before the encoder, so it is
            // destroyed after it and stays valid through the submission.
            const render::vector::EdlPass lighting =
                vector_value_or_raise(oit.create_edl_pipeline(scene.device, final_target->view, strength, radius));
            render::vector::VectorEncoder encoder(scene, "zk.Vector.RenderOITEDL.PostEncoder");
            encoder.eye_dome(lighting, "zk.Vector.RenderOITEDL.Pass", output.view, timing.pass_timestamps(edl));
            // The one resolve for all three passes, placed in the encoder that holds the last of
            // them.
            encoder.resolve(timing);
            vector_ok_or_raise(encoder.submit_and_wait_idle());
        }
        // The lighting pass was the last reader of the composed image and its submission has gone
        // idle, so the texture can be given up before the readback makes its own buffers and
        // array.
        final_target.reset();
        pyb::object image = read_rgba_texture_to_py(
            scene.device, scene.queue, output.texture.texture(), width, height,
            {"zk.Vector.RenderOITEDL.Copy", "zk.Vector.RenderOITEDL.Read", "map_async cancelled"});
        // Names and order match the three reservations above; the two lists must be kept in step
        // when a pass is added.
        record_vector_passes(std::move(timing), {{"vector.oit", 1}, {"vector.oit.compose", 1}, {"vector.edl", 1}});
        return image;
    });
}

// Takes no colours, sizes or widths, because the map holds ids. It skips the transparency targets
// and the preparation for them entirely.
pyb::object vector_render_pick_map_py(const pyb::object& width_value, const pyb::object& height_value,
                                      const pyb::object& points_xy, const pyb::object& polylines,
                                      const pyb::object& base_value, const pyb::object& certificate,
                                      const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    // With base 1, two points and two segments, the points get ids 1 and 2 and the segments 3 and
    // 4, as the segments are numbered on from the point count.
    const std::uint32_t base = vector_base_pick_id(base_value);
    return certified_render({.label = "vector_render_pick_map_py"}, certificate, [&]() -> pyb::object {
        const auto xy = vector_tuple_list<2>(points_xy);
        auto paths = extract_polylines(polylines);
        // Empty style lists put each point at the default size of 8 pixels, so a point drawn
        // larger in another render covers fewer pixels in this map.
        const VectorSceneArguments args{vector_point_defs(xy, {}, {}),
                                        render::vector::build_poly_defs(std::move(paths), {}, {})};
        const UploadedVectorScene scene = upload_vector_scene(args, width, height, "zk.Vector.RenderPick.Read");
        const render::vector::VectorTarget pick =
            pick_target_or_raise(scene.device, "zk.Vector.RenderPick.Pick", width, height);
        // The helper does the encoding and submission itself, which is why no encoder or timing
        // object is set up here. It may hand back no timer.
        auto timer = vector_value_or_raise(render::vector::render_timed_pick_map(scene, pick.view, width, height, base));
        pyb::object map = read_u32_texture_to_py(
            scene.device, scene.queue, pick.texture.texture(), width, height,
            {"zk.Vector.RenderPick.Copy", "zk.Vector.RenderPick.Read", "map_async cancelled"});
        // An absent timer and one that fails to record lead to the same fallback, an entry of 0 ms
        // with one draw. The short circuit guards the dereference.
        if (!timer || !std::move(*timer).record_into_certificate()) repro::certificate::record_pass("vector.pick", 0.0, 1);
        return map;
    });
}

// Draws the image and the ids from one uploaded scene at one size, so pixel (x, y) of the map
// belongs to the same pixel of the image.
pyb::object vector_render_oit_and_pick_py(const pyb::object& width_value, const pyb::object& height_value,
                                          const pyb::object& points_xy, const pyb::object& point_rgba,
                                          const pyb::object& point_size, const pyb::object& polylines,
                                          const pyb::object& polyline_rgba, const pyb::object& stroke_width,
                                          const pyb::object& base_value, const pyb::object& certificate,
                                          const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    const std::uint32_t base = vector_base_pick_id(base_value);
    return certified_render({.label = "vector_render_oit_and_pick_py"}, certificate, [&]() -> pyb::object {
        const VectorSceneArguments args =
            vector_styled_scene(points_xy, point_rgba, point_size, polylines, polyline_rgba, stroke_width);
        // One frame check serves both targets: they have the same size, and an RGBA8 pixel and a
        // uint32 id both take 4 bytes.
        const UploadedVectorScene scene = upload_vector_scene(args, width, height, "zk.Vector.Combine.FinalRead");
        const render::vector::WeightedOIT oit = vector_oit_targets(scene, width, height);
        const render::vector::VectorTarget final_target =
            rgba_target_or_raise(scene.device, "zk.Vector.Combine.Final", width, height);
        const render::vector::VectorTarget pick =
            pick_target_or_raise(scene.device, "zk.Vector.Combine.Pick", width, height);
        render::vector::prepare_oit_scene(scene, width, height);
        scene.flush_uploads();
        render::vector::VectorPassTiming timing = vector_timing(scene, 3);
        const auto accumulation = timing.reserve("vector.oit");
        const auto compose = timing.reserve("vector.oit.compose");
        const auto pick_pass = timing.reserve("vector.pick");
        vector_accumulate(scene, oit, timing, accumulation, "zk.Vector.Combine.AccumulationEncoder");
        {
            // Compose and pick share an encoder and one submission. They write to separate
            // targets, so neither needs to wait for the other's result.
            render::vector::VectorEncoder encoder(scene, "zk.Vector.Combine.PostEncoder");
            encoder.compose(oit, "zk.Vector.Combine.Compose", final_target.view, timing.pass_timestamps(compose));
            // The scene's own style sizes apply here, unlike in the pick-only render, so the
            // pickable area follows the point sizes the caller gave.
            encoder.pick("zk.Vector.Combine.PickPass", pick.view, timing.pass_timestamps(pick_pass), width, height,
                         base);
            encoder.resolve(timing);
            // The pick pass receives its frame size and base id after the first flush, so the
            // uploads are flushed again before the commands that use them are submitted.
            scene.flush_uploads();
            vector_ok_or_raise(encoder.submit_and_wait_idle());
        }
        // The two readbacks carry different cancel messages, so the error tells which of them
        // never got its answer.
        pyb::object image = read_rgba_texture_to_py(
            scene.device, scene.queue, final_target.texture.texture(), width, height,
            {"zk.Vector.Combine.CopyFinal", "zk.Vector.Combine.FinalRead", "final map cancelled"});
        // If this second read fails, the finished image is dropped too; the caller gets both or an
        // exception.
        pyb::object map = read_u32_texture_to_py(
            scene.device, scene.queue, pick.texture.texture(), width, height,
            {"zk.Vector.Combine.CopyPick", "zk.Vector.Combine.PickRead", "pick map cancelled"});
        record_vector_passes(std::move(timing), {{"vector.oit", 1}, {"vector.oit.compose", 1}, {"vector.pick", 1}});
        return pyb::make_tuple(image, map);
    });
}

// Follows the same path as the combined render, but with a scene built in C++ and with a single id
// read back in place of the whole pick map.
pyb::object vector_oit_and_pick_demo(const pyb::object& width_value, const pyb::object& height_value,
                                     const pyb::object& certificate, const pyb::object& /*cache*/) {
    const std::uint32_t width = u32_argument(width_value, "width");
    const std::uint32_t height = u32_argument(height_value, "height");
    return certified_render({.label = "vector_oit_and_pick_demo"}, certificate, [&]() -> pyb::object {
        // There are no sequences to convert, so the frame size is the only argument that shapes
        // the result.
        const VectorSceneArguments args{render::vector::demo_points(), render::vector::demo_polylines()};
        const UploadedVectorScene scene = upload_vector_scene(args, width, height, "zk.Vector.Demo.FinalRead");
        const render::vector::WeightedOIT oit = vector_oit_targets(scene, width, height);
        const render::vector::VectorTarget final_target =
            rgba_target_or_raise(scene.device, "zk.Vector.Demo.Final", width, height);
        const render::vector::VectorTarget pick =
            pick_target_or_raise(scene.device, "zk.Vector.Demo.Pick", width, height);
        render::vector::prepare_oit_scene(scene, width, height);
        scene.flush_uploads();
        render::vector::VectorPassTiming timing = vector_timing(scene, 3);
        // The draw counts are given with the reservations here. The same 2, 1 and 2 appear again
        // in the fallback list at the end, and the two must agree or the certificate would depend
        // on whether timing worked.
        const auto accumulation = timing.reserve_with_draw_calls("vector.demo.oit", 2);
        const auto compose = timing.reserve_with_draw_calls("vector.demo.compose", 1);
        const auto pick_pass = timing.reserve_with_draw_calls("vector.demo.pick", 2);
        vector_accumulate(scene, oit, timing, accumulation, "zk.Vector.Demo.AccumulationEncoder");
        {
            render::vector::VectorEncoder encoder(scene, "zk.Vector.Demo.PostEncoder");
            encoder.compose(oit, "zk.Vector.Demo.Compose", final_target.view, timing.pass_timestamps(compose));
            // The base is fixed at 1, so an id of 0 at the centre means that nothing was drawn
            // there.
            encoder.pick("zk.Vector.Demo.PickPass", pick.view, timing.pass_timestamps(pick_pass), width, height, 1);
            encoder.resolve(timing);
            // As in the combined render, flushed once more after the pick pass is encoded and
            // before the submission.
            scene.flush_uploads();
            vector_ok_or_raise(encoder.submit_and_wait_idle());
        }
        pyb::object image = read_rgba_texture_to_py(
            scene.device, scene.queue, final_target.texture.texture(), width, height,
            {"zk.Vector.Demo.CopyFinal", "zk.Vector.Demo.FinalRead", "map_async cancelled"});
        // Integer division picks the pixel: a 5 by 4 frame reads (2, 2) and a 1 by 1 frame reads
        // (0, 0). For any size of at least 1 the half is below the size, so the position is inside
        // the texture.
        const std::uint32_t centre_id =
            read_single_u32_pixel_or_raise(scene.device, scene.queue, pick.texture.texture(), width / 2, height / 2);
        record_vector_passes(std::move(timing),
                             {{"vector.demo.oit", 2}, {"vector.demo.compose", 1}, {"vector.demo.pick", 2}});
        // The id is returned as a plain Python int, not as a NumPy scalar or array.
        return pyb::make_tuple(image, pyb::int_(centre_id));
    });
}

}  // namespace

// Each entry states its parameters twice, once as signature text and once as pyb::arg values. Only
// the latter take effect, matched to the C++ parameters by position, so a change to a function's
// parameters has to be made in three places.
void contribute_vector_renders(BindingCatalog& catalog) {
    using pyb::arg;
    // None stands for "not given" throughout, and each function turns it into its own default: an
    // empty list, or a base id of 1.
    const auto none = pyb::none();
    add_documented_function(
        catalog, "vector_render_oit_py",
        "width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, polyline_rgba=None, "
        "stroke_width=None, certificate=None, cache=None",
        "Draws points and polylines with weighted blended transparency into a (height, width, 4) uint8 image.",
        &vector_render_oit_py, arg("width"), arg("height"), arg("points_xy") = none, arg("point_rgba") = none,
        arg("point_size") = none, arg("polylines") = none, arg("polyline_rgba") = none,
        arg("stroke_width") = none, arg("certificate") = none, arg("cache") = none);
    // The two lighting parameters have real numbers as defaults, not None, and go straight to
    // float_argument, which is given no None case here.
    add_documented_function(
        catalog, "vector_render_oit_edl_py",
        "width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, polyline_rgba=None, "
        "stroke_width=None, edl_strength=1.5, edl_radius_px=1.0, certificate=None, cache=None",
        "The transparency render followed by eye-dome lighting; a strength below 0 is 0, a radius below 1 is 1.",
        &vector_render_oit_edl_py, arg("width"), arg("height"), arg("points_xy") = none, arg("point_rgba") = none,
        arg("point_size") = none, arg("polylines") = none, arg("polyline_rgba") = none,
        arg("stroke_width") = none, arg("edl_strength") = 1.5, arg("edl_radius_px") = 1.0,
        arg("certificate") = none, arg("cache") = none);
    add_documented_function(
        catalog, "vector_render_pick_map_py",
        "width, height, points_xy=None, polylines=None, base_pick_id=None, certificate=None, cache=None",
        "A (height, width) uint32 map of pick ids: point i is base + i, segment j base + points + j, 0 nothing; "
        "base defaults to 1.",
        &vector_render_pick_map_py, arg("width"), arg("height"), arg("points_xy") = none, arg("polylines") = none,
        arg("base_pick_id") = none, arg("certificate") = none, arg("cache") = none);
    // Returns a tuple of two arrays, so the order (image, pick map) is part of what callers depend
    // on.
    add_documented_function(
        catalog, "vector_render_oit_and_pick_py",
        "width, height, points_xy=None, point_rgba=None, point_size=None, polylines=None, polyline_rgba=None, "
        "stroke_width=None, base_pick_id=None, certificate=None, cache=None",
        "The transparency image and the pick map of one scene: (image, pick map).", &vector_render_oit_and_pick_py,
        arg("width"), arg("height"), arg("points_xy") = none, arg("point_rgba") = none, arg("point_size") = none,
        arg("polylines") = none, arg("polyline_rgba") = none, arg("stroke_width") = none,
        arg("base_pick_id") = none, arg("certificate") = none, arg("cache") = none);
    // Takes no base id or scene arguments; certificate and cache are there as in the other
    // renders, and cache is ignored.
    add_documented_function(catalog, "vector_oit_and_pick_demo", "width, height, certificate=None, cache=None",
                            "Renders the built-in demo scene: (image, pick id at the centre pixel).",
                            &vector_oit_and_pick_demo, arg("width"), arg("height"), arg("certificate") = none,
                            arg("cache") = none);
}

}  // namespace qv::py::vector
