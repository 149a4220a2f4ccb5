// Test builds only: `_fused_paging_for_test(frames, **keywords)` builds the
// fused scene from the keywords of the fused render functions, creates its
// GPU state on the process device and runs one frame per list of page ids
// in `frames` (the rays of that frame visit those pages, ticks 1, 2, ...),
// each followed by page servicing. It returns the reports as (misses,
// requested, admitted, deferred) tuples and the final paging statistics, so
// that residency can be exercised from Python before a fused kernel exists.
// A release module (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/owners.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/exceptions.hpp"
#include "py/splat/fused_scene_arguments.hpp"
#include "py/splat/fused_test_keywords.hpp"
#include "py/splat/paging_dict.hpp"
#include "trace/fused/fused_gpu.hpp"

#endif

namespace qv::py::splat {

#ifdef QUARVEX_TEST_HOOKS

namespace {

// Frames and visits a caller may ask for in one call.
constexpr std::size_t kPagingTestMaxFrames = 4096;
constexpr std::size_t kPagingTestMaxVisits = std::size_t{1} << 20;

std::uint32_t paging_test_page_id(pyb::handle page) {
    if (!pyb::isinstance<pyb::int_>(page) || pyb::isinstance<pyb::bool_>(page))
        throw pyb::type_error("_fused_paging_for_test(): page ids must be integers");
    const auto id = pyb::reinterpret_borrow<pyb::int_>(page);
    if (id < pyb::int_(0) || id > pyb::int_(0xFFFFFFFFu))
        throw pyb::value_error("_fused_paging_for_test(): page id " + std::string(pyb::str(id)) +
                               " is outside 0 to 4294967295");
    return pyb::cast<std::uint32_t>(id);
}

std::vector<std::vector<std::uint32_t>> paging_test_frames(const pyb::sequence& frames) {
    if (frames.size() > kPagingTestMaxFrames)
        throw pyb::value_error("_fused_paging_for_test(): " + std::to_string(frames.size()) +
                               " frames exceed the limit of " + std::to_string(kPagingTestMaxFrames));
    std::vector<std::vector<std::uint32_t>> out;
    out.reserve(frames.size());
    std::size_t visits = 0;
    for (const pyb::handle frame : frames) {
        if (!pyb::isinstance<pyb::sequence>(frame) || pyb::isinstance<pyb::str>(frame))
            throw pyb::type_error("_fused_paging_for_test(): each frame must be a sequence of page ids");
        const auto pages = pyb::reinterpret_borrow<pyb::sequence>(frame);
        visits += pages.size();
        if (visits > kPagingTestMaxVisits)
            throw pyb::value_error("_fused_paging_for_test(): more than " + std::to_string(kPagingTestMaxVisits) +
                                   " page visits");
        std::vector<std::uint32_t>& ids = out.emplace_back();
        ids.reserve(pages.size());
        for (const pyb::handle page : pages) ids.push_back(paging_test_page_id(page));
    }
    return out;
}

pyb::tuple fused_paging_for_test(const pyb::sequence& frames, const pyb::kwargs& keywords) {
    FusedSceneKeywords scene;
    FusionKeywords fusion;
    take_fused_test_keywords(keywords, "_fused_paging_for_test", scene, fusion);
    const std::vector<std::vector<std::uint32_t>> visits = paging_test_frames(frames);
    const points::splat::FusionParams params = fused_params_from_keywords(fusion);
    const points::splat::FusedSceneRequest request = fused_scene_request(scene);
    const points::splat::SceneInputs inputs = build_fused_scene(request, params);
    const gpu::context::GpuContext& ctx = *unwrap(gpu::context::try_ctx());

    std::vector<points::splat::ServiceReport> reports;
    points::splat::PagingStats stats;
    {
        pyb::gil_scoped_release released;
        auto fused = trace::fused::FusedGpu::create(ctx.device(), ctx.queue(), inputs.scene, {}, foundation::memory::AllocationOwner());
        if (!fused) {
            pyb::gil_scoped_acquire held;
            raise(fused.error());
        }
        Result<void> step = (*fused)->publish_table();
        for (std::size_t frame = 0; step && frame < visits.size(); ++frame) {
            step = (*fused)->simulate_visits(visits[frame]);
            if (!step) break;
            auto report = (*fused)->service(frame + 1);
            if (!report) {
                step = unexpected(std::move(report).error());
                break;
            }
            reports.push_back(*report);
        }
        stats = (*fused)->paging_stats();
        if (!step) {
            pyb::gil_scoped_acquire held;
            raise(step.error());
        }
    }
    pyb::list out;
    for (const points::splat::ServiceReport& r : reports) out.append(pyb::make_tuple(r.misses, r.requested, r.admitted, r.deferred));
    return pyb::make_tuple(out, paging_dict(stats));
}

}  // namespace

#endif

void contribute_fused_paging_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    catalog.add_function("_fused_paging_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(&fused_paging_for_test, pyb::name("_fused_paging_for_test"), pyb::scope(m),
                                 pyb::arg("frames"),
                                 pyb::doc(signature_doc("_fused_paging_for_test", "frames, **keywords").c_str()));
    });
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::splat
