// The assembled default kernel: each SDF placeholder and each traversal
// function line that later assemblies rename occurs exactly once, no
// include line survives, and the seven texts keep their order.
#include "shaders/hybrid_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/library.hpp"
#include "trace/hybrid/sdf_kernel.hpp"

namespace qv::trace::hybrid {
namespace {

std::size_t occurrences(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

TEST(HybridKernelSource, PlaceholdersAndRenamedFunctionLinesOccurOnce) {
    const std::string kernel = shaders::hybrid_kernel();
    for (const std::string_view needle :
         {sdf_scene::kEnabledPlaceholder, sdf_scene::kMinPlaceholder, sdf_scene::kMaxPlaceholder,
          sdf_scene::kBodyPlaceholder, std::string_view("fn intersect_hybrid(ray: Ray) -> HybridHitResult {"),
          std::string_view("fn get_surface_properties(hit: HybridHitResult) -> vec3f {"),
          std::string_view("fn intersect_shadow_ray(ray: Ray, max_distance: f32) -> bool {"),
          std::string_view("fn intersect_ibl_occlusion_ray(ray: Ray, max_distance: f32) -> bool {")}) {
        EXPECT_EQ(occurrences(kernel, needle), 1u) << needle;
    }
    EXPECT_EQ(occurrences(kernel, "#include"), 0u);
}

// The terrain passages later assemblies edit, with their indentation.
TEST(HybridKernelSource, TheEditedTerrainPassagesOccurOnce) {
    const std::string terrain(shaders::required_text(shaders::kHybridTerrainTraversalPath));
    const std::string candidate =
        "            let ndotl = max(dot(n, wi), 0.0);\n"
        "            var target_pdf = 0.0;\n"
        "            if (terrain_luminance(albedo * lighting.light_color * ndotl) > 0.0) {\n"
        "                target_pdf = 1.0;\n"
        "            }\n"
        "            if (target_pdf > 0.0) {\n"
        "                cand.sample = RestirLightSample(hit.point, 0u, wi, terrain_luminance(lighting.light_color), 1u,\n"
        "                                                vec3<f32>(0.0));\n"
        "                cand.w_sum += target_pdf;\n"
        "                cand.m += 1u;\n"
        "                cand.target_pdf = target_pdf;\n"
        "            }\n";
    for (const std::string& needle : std::vector<std::string>{
             "        if (uniforms.camera_flags == 0u && prev_valid) {\n"
             "            sun_dir = normalize(prev_r.sample.direction);",
             "fn terrain_normal_at(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {",
             candidate,
             "    terrain_reservoirs_curr[pix] = cand;",
             "            var vis = 1.0;\n"
             "            if (lighting.shadows_enabled != 0u && intersect_shadow_ray(sray, 1e30)) {\n"
             "                vis = 0.0;\n"
             "            }\n",
             "            sun = albedo * sampled_spectrum * nd * vis;",
             "        let chit = intersect_hybrid(cray);",
             "            textureStore(aov_visibility, coord, vec4<f32>(select(0.0, 1.0, is_hit), 0.0, 0.0, 1.0));\n"
             "        }\n",
             "    let ray = Ray(center_camera.origin, 1e-3, center_camera.direction, 1e30);\n"
             "\n"
             "    let hit = intersect_hybrid(ray);"}) {
        EXPECT_EQ(occurrences(terrain, needle), 1u) << needle;
    }
}

TEST(HybridKernelSource, TheSevenTextsAreJoinedInOrder) {
    const std::string kernel = shaders::hybrid_kernel();
    std::size_t previous = 0;
    for (const std::string_view marker :
         {std::string_view("struct SdfPrimitive {"), std::string_view("fn apply_csg_operation("),
          std::string_view("fn intersect_sdf("), std::string_view("fn main_terrain("),
          std::string_view("const VODUZA_REF_CIE:"), std::string_view("fn main_voduza_spectral_reference("), std::string_view("fn main(")}) {
        const std::size_t at = kernel.find(marker);
        ASSERT_NE(at, std::string::npos) << marker;
        EXPECT_GE(at, previous) << marker;
        previous = at;
    }
    // The first text is taken verbatim.
    const std::string_view primitives = shaders::required_text(shaders::kSdfPrimitivesPath);
    EXPECT_EQ(kernel.substr(0, primitives.size()), primitives);
}

}  // namespace
}  // namespace qv::trace::hybrid
