// Test builds only: `_coverage_plan_for_test` compiles a coverage scene text
// and hands back its raster tables (baselines, dispatch pixels, resolve
// pixels), so the tests can judge them against an independent polygon
// library; `_coverage_scene_compilations_for_test` tells how many scenes the
// process has compiled, so the tests can see a cached scene compile nothing.
// Built into the module only when the build compiles the tests
// (QUARVEX_TEST_HOOKS); a release module has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "vector/coverage/compiled_scene.hpp"
#include "vector/coverage/geometry_ingest.hpp"
#include "vector/coverage/scene_json.hpp"

#endif

namespace qv::py::vector {

#ifdef QUARVEX_TEST_HOOKS

namespace {

namespace vcov = ::qv::vector::coverage;

pyb::dict coverage_plan_for_test(const pyb::object& scene_json) {
    const std::string text = text_argument(scene_json, "scene_json");
    const vcov::CoverageSceneInput scene = unwrap(vcov::decode_coverage_scene(text));
    auto compiled = unwrap(vcov::compile_coverage_geometry(unwrap(vcov::ingest_coverage_scene(scene))));
    const vcov::CoverageRasterPlan& plan = compiled->plan;
    pyb::list baselines;
    for (const std::int32_t b : plan.tile_baselines) baselines.append(b);
    pyb::list dispatch;
    for (const auto& record : plan.pixel_dispatch) dispatch.append(record.pixel_offset);
    pyb::list resolve;
    for (const std::uint32_t p : plan.resolve_pixels) resolve.append(p);
    pyb::dict out;
    out["width"] = compiled->geometry.width;
    out["height"] = compiled->geometry.height;
    out["records"] = compiled->geometry.primitives.size();
    out["baselines"] = baselines;
    out["dispatch"] = dispatch;
    out["simple_dispatch_count"] = plan.simple_dispatch_count;
    out["resolve_pixels"] = resolve;
    return out;
}

std::uint64_t coverage_scene_compilations_for_test() { return vcov::coverage_scene_compilations(); }

}  // namespace

#endif

void contribute_coverage_plan_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_coverage_plan_for_test", "scene_json", &coverage_plan_for_test, pyb::arg("scene_json"));
    add_function(catalog, "_coverage_scene_compilations_for_test", "", &coverage_scene_compilations_for_test);
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::vector
