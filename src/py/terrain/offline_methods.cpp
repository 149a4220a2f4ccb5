#include "py/terrain/offline_methods.hpp"

#include "py/released_gil.hpp"
#include "py/terrain/render_arguments.hpp"

#include <pybind11/numpy.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "render/frames/offline_results.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/terrain/terrain_params_object.hpp"
#include "terrain/renderer/offline_session.hpp"

namespace qv::py::terrain {

namespace {

namespace pyb = pybind11;
using qv::terrain::renderer::TerrainRenderer;
void begin_offline(TerrainRenderer& renderer, const pyb::object& material_set, const pyb::object& env_maps,
                   const pyb::object& params, const pyb::object& heightmap, const pyb::object& water_mask,
                   const pyb::object& jitter_sequence_samples) {
    RenderArguments args(renderer.scene(), material_set, env_maps, params, heightmap, water_mask);
    qv::terrain::renderer::OfflineBeginRequest request;
    request.material_set = &args.materials;
    request.environment = &args.environment;
    request.params = &args.settings.native;
    request.heightmap = args.heights;
    request.water_mask = args.water;
    if (!jitter_sequence_samples.is_none())
        request.jitter_sequence_samples = u32_argument(jitter_sequence_samples, "jitter_sequence_samples");
    unwrap(qv::terrain::renderer::begin_offline_accumulation(renderer.scene(), request), ErrorText::Bare);
}

render::frames::OfflineBatchResult accumulate(TerrainRenderer& renderer, const pyb::object& sample_count) {
    const std::uint32_t count = u32_argument(sample_count, "sample_count");
    const auto streamed = renderer.streamed_height_pages();
    // The samples take long and touch no Python object; the session's
    // lease keeps other calls off it meanwhile.
    auto batch = [&] {
        ReleasedGil released;
        return qv::terrain::renderer::accumulate_batch(renderer.scene(), count, streamed);
    }();
    auto outcome = unwrap(std::move(batch), ErrorText::Bare);
    return {outcome.total_samples, outcome.batch_time_ms};
}

#ifdef QUARVEX_TEST_HOOKS
// A test's hold on the next metrics readback: armed, the readback stops
// inside its wait, with the interpreter lock released and the session
// still busy, until the test resumes it (or a minute passes). Lets a test
// call in during the wait deterministically instead of racing the GPU for
// the window. One per process: only tests arm it, through the class's
// underscore-named static methods, which exist in test builds only.
class ReadbackHold {
public:
    static ReadbackHold& instance() {
        static ReadbackHold hold;
        return hold;
    }

    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        held_ = false;
        resumed_ = false;
    }

    // Inside the readback wait, without the interpreter lock.
    void stop_here_if_armed() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return resumed_; });
        held_ = false;
    }

    bool wait_until_held(double timeout_s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return held_; });
    }

    void resume() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        resumed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool resumed_ = false;
};
#endif

render::frames::OfflineMetrics metrics(TerrainRenderer& renderer, const pyb::object& target_variance,
                               const pyb::object& tile_size) {
    const float target = static_cast<float>(double_argument(target_variance, "target_variance"));
    const std::uint32_t tile = u32_argument(tile_size, "tile_size");
    // The wait for the GPU runs without the interpreter lock, so other
    // Python threads keep going while the luminance comes back.
    const auto unlocked = [](const std::function<void()>& body) {
        ReleasedGil released;
#ifdef QUARVEX_TEST_HOOKS
        ReadbackHold::instance().stop_here_if_armed();
#endif
        body();
    };
    auto outcome = unwrap(qv::terrain::renderer::read_accumulation_metrics(renderer.scene(), target, tile, unlocked),
                          ErrorText::Bare);
    return {outcome.total_samples, outcome.summary.mean_delta, outcome.summary.p95_delta,
            outcome.summary.max_tile_delta, outcome.summary.converged_tile_ratio};
}

pyb::tuple resolve(TerrainRenderer& renderer) {
    auto resolved = unwrap(qv::terrain::renderer::resolve_offline_hdr(renderer.scene()), ErrorText::Bare);
    return pyb::make_tuple(frames::hdr_frame_to_python(std::move(resolved.hdr)), frames::aov_frame_to_python(std::move(resolved.aov)));
}

pyb::object upload(TerrainRenderer& renderer, const pyb::object& data, const pyb::object& size) {
    const pyb::array array = float32_array_argument(data, "data");
    const auto extent =
        pair_argument<std::uint32_t>(size, "size", [](const pyb::handle& v) { return u32_argument(v, "size"); });
    std::vector<std::int64_t> shape(static_cast<std::size_t>(array.ndim()));
    for (std::size_t i = 0; i < shape.size(); ++i) shape[i] = array.shape(static_cast<pyb::ssize_t>(i));
    const FloatRows rows = row_major_floats(array);
    return frames::hdr_frame_to_python(unwrap(qv::terrain::renderer::upload_hdr_frame(
                                          renderer.scene(), shape, {rows.data(), static_cast<std::size_t>(rows.size())},
                                          extent[0], extent[1]),
                                      ErrorText::Bare));
}

pyb::object tonemap(TerrainRenderer& renderer, const pyb::object& hdr_frame) {
    const auto& hdr = instance_argument<render::frames::HdrFrame>(hdr_frame, "hdr_frame", "HdrFrame");
    return frames::frame_to_python(unwrap(qv::terrain::renderer::tonemap_offline_hdr(renderer.scene(), hdr), ErrorText::Bare));
}

}  // namespace

void add_offline_accumulation_methods(pyb::class_<TerrainRenderer>& cls) {
    cls.def("begin_offline_accumulation", &begin_offline, pyb::arg("material_set"), pyb::arg("env_maps"),
            pyb::arg("params"), pyb::arg("heightmap"), pyb::arg("water_mask") = pyb::none(),
            pyb::arg("jitter_sequence_samples") = pyb::none(),
            "begin_offline_accumulation($self, material_set, env_maps, params, heightmap, water_mask=None, "
            "jitter_sequence_samples=None)\n--\n\n");
    cls.def("accumulate_batch", &accumulate, pyb::arg("sample_count"), "accumulate_batch($self, sample_count)\n--\n\n");
    cls.def("read_accumulation_metrics", &metrics, pyb::arg("target_variance"), pyb::arg("tile_size") = 16,
            "read_accumulation_metrics($self, target_variance, tile_size=...)\n--\n\n");
    cls.def("resolve_offline_hdr", &resolve, "resolve_offline_hdr($self)\n--\n\n");
    cls.def("upload_hdr_frame", &upload, pyb::arg("data"), pyb::arg("size"), "upload_hdr_frame($self, data, size)\n--\n\n");
    cls.def("tonemap_offline_hdr", &tonemap, pyb::arg("hdr_frame"), "tonemap_offline_hdr($self, hdr_frame)\n--\n\n");
#ifdef QUARVEX_TEST_HOOKS
    cls.def_static("_debug_hold_next_metrics_readback", [] { ReadbackHold::instance().arm(); },
                   "_debug_hold_next_metrics_readback()\n--\n\n");
    cls.def_static(
        "_debug_wait_for_held_metrics_readback",
        [](double timeout_s) {
            ReleasedGil released;
            return ReadbackHold::instance().wait_until_held(timeout_s);
        },
        pyb::arg("timeout_s"), "_debug_wait_for_held_metrics_readback(timeout_s)\n--\n\n");
    cls.def_static("_debug_resume_metrics_readback", [] { ReadbackHold::instance().resume(); },
                   "_debug_resume_metrics_readback()\n--\n\n");
#endif
    cls.def(
        "end_offline_accumulation",
        [](TerrainRenderer& r) { unwrap(qv::terrain::renderer::end_offline_accumulation(r.scene()), ErrorText::Bare); },
        "end_offline_accumulation($self)\n--\n\n");
}

}  // namespace qv::py::terrain
