#include "shaders/fused_sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {
namespace {

std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

std::string with_crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The default texts with stand-ins for the two fused texts.
FusedKernelTexts fused_test_texts() {
    return fused_kernel_library_texts("// gaussian intersection\n", "// unified occlusion\n");
}

std::string fused_error_of(const FusedKernelTexts& texts) {
    auto kernel = assemble_fused_kernel(texts);
    if (kernel) return "assembled";
    EXPECT_EQ(kernel.error().kind(), ErrorKind::Render);
    return kernel.error().message();
}

// The contract with the shaders the fused kernel edits: every anchor of the
// default texts matches exactly once, so an edit of those shaders that
// breaks the assembly fails here.
TEST(FusedKernelAssembly, EveryAnchorOfTheDefaultTextsMatchesOnce) {
    auto kernel = assemble_fused_kernel(fused_test_texts());
    ASSERT_TRUE(kernel) << kernel.error().message();
    for (const std::string_view once : {
             "fn intersect_hybrid_base(ray: Ray) -> HybridHitResult {",
             "fn get_surface_properties_base(hit: HybridHitResult) -> vec3f {",
             "fn intersect_shadow_ray_base(ray: Ray, max_distance: f32) -> bool {",
             "fn intersect_ibl_occlusion_ray_base(ray: Ray, max_distance: f32) -> bool {",
             "fn terrain_normal_at_base(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {",
             "        if (prev_valid) {\n            sun_dir = normalize(prev_r.sample.direction);",
             "            fusion_restir_candidate(&cand, hit.point, n, albedo, wi, &st);\n",
             "    fusion_restir_publish(&cand);\n    terrain_reservoirs_curr[pix] = cand;",
             "                vis = fusion_shading_visibility(sray, prev_valid, prev_r.sample.intensity);\n",
             "sun = fusion_surface_response(n, -rd, sun_dir, albedo) * sampled_spectrum * nd * vis;",
             "        fusion_deterministic = true;\n        let chit = intersect_hybrid(cray);\n"
             "        fusion_deterministic = false;",
             "        }\n        fusion_write_aovs(coord, chit, calbedo, is_hit);\n",
             "    fusion_deterministic = true;\n    let hit = intersect_hybrid(ray);",
             "// gaussian intersection\n\n// unified occlusion\n",
         }) {
        EXPECT_EQ(occurrences(*kernel, once), 1u) << once;
    }
    // The originals are gone; the base kernel's callers now reach the fused names.
    EXPECT_EQ(occurrences(*kernel, "fn intersect_hybrid("), 0u);
    EXPECT_EQ(occurrences(*kernel, "let ndotl = max(dot(n, wi), 0.0);"), 0u);
    EXPECT_EQ(occurrences(*kernel, "intersect_shadow_ray(sray, 1e30)"), 0u);
    EXPECT_EQ(occurrences(*kernel, "#include"), 0u);
}

TEST(FusedKernelAssembly, DeclaresEveryConstantAndStructOnce) {
    auto kernel = assemble_fused_kernel(fused_test_texts());
    ASSERT_TRUE(kernel) << kernel.error().message();
    for (const std::string_view once : {"const PI: f32", "struct ShadingParamsGPU {", "struct VolumetricParams {",
                                        "const BRDF_LAMBERT: u32", "const BRDF_HAIR: u32", "fn eval_brdf(",
                                        "struct Ray {", "struct HybridHitResult {", "fn intersect_terrain(",
                                        "struct Uniforms {", "fn build_orthonormal_basis("}) {
        EXPECT_EQ(occurrences(*kernel, once), 1u) << once;
    }
    // The kernel starts with the determinism helpers and keeps the default
    // kernel's texts in their order.
    EXPECT_TRUE(kernel->starts_with(required_text(kDeterminismPath).substr(0, 64)));
    const std::size_t kernel_text = kernel->find(required_text(kHybridKernelPath).substr(0, 40));
    EXPECT_LT(kernel->find("fn intersect_hybrid_base("), kernel->find("fn terrain_normal_at_base("));
    EXPECT_LT(kernel->find("fn terrain_normal_at_base("), kernel_text);
    EXPECT_LT(kernel_text, kernel->find("// gaussian intersection"));
}

TEST(FusedKernelAssembly, TheLibraryKernelDefinesEachFusedNameOnce) {
    auto kernel = fused_kernel();
    ASSERT_TRUE(kernel) << kernel.error().message();
    for (const std::string_view once :
         {"fn intersect_hybrid_base(", "fn intersect_hybrid(", "fn get_surface_properties(",
          "fn get_surface_properties_base(", "fn intersect_shadow_ray(", "fn intersect_ibl_occlusion_ray(",
          "fn terrain_normal_at(", "fn terrain_normal_at_base(", "var<private> fusion_deterministic",
          "struct FusionNode {", "struct FusionUniforms {", "const FUSION_TLAS_STACK", "const GAUSSIAN_SH_C0",
          "fn gaussian_response(", "fn fusion_closest_hit(", "fn fusion_restir_candidate(", "fn fusion_write_aovs(",
          "const PI: f32", "struct ShadingParamsGPU {", "struct VolumetricParams {"}) {
        EXPECT_EQ(occurrences(*kernel, once), 1u) << once;
    }
}

TEST(FusedKernelAssembly, CrlfTextsAssembleAsTheirLfForms) {
    const FusedKernelTexts lf = fused_test_texts();
    std::vector<std::string> store;
    store.reserve(32);
    auto crlf = [&](std::string_view text) { return std::string_view(store.emplace_back(with_crlf(text))); };
    FusedKernelTexts mixed = lf;
    mixed.hybrid_traversal = crlf(lf.hybrid_traversal);
    mixed.hybrid_terrain_traversal = crlf(lf.hybrid_terrain_traversal);
    mixed.lighting = crlf(lf.lighting);
    mixed.volumetric = crlf(lf.volumetric);
    mixed.brdf_common = crlf(lf.brdf_common);
    mixed.brdf_models[9] = crlf(lf.brdf_models[9]);
    mixed.frame_uniforms = crlf(lf.frame_uniforms);
    mixed.hybrid_kernel = crlf(lf.hybrid_kernel);
    mixed.unified_occlusion = crlf(lf.unified_occlusion);
    auto expected = assemble_fused_kernel(lf);
    auto got = assemble_fused_kernel(mixed);
    ASSERT_TRUE(expected) << expected.error().message();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *expected);
    EXPECT_EQ(normalize_line_endings("a\r\nb\rc\r\r\n"), "a\nb\rc\r\n");
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out(text);
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

TEST(FusedKernelAssembly, AnchorsThatDoNotMatchOnceAreNamed) {
    const FusedKernelTexts base = fused_test_texts();
    const std::string signature = "fn intersect_hybrid(ray: Ray) -> HybridHitResult {";
    const std::string twice = std::string(base.hybrid_traversal) + "\n" + signature + "\n}\n";
    const std::string no_publish =
        replaced(base.hybrid_terrain_traversal, "    terrain_reservoirs_curr[pix] = cand;", "");
    const std::string reindented =
        replaced(base.hybrid_terrain_traversal, "            sun = albedo * sampled_spectrum * nd * vis;",
                 "          sun = albedo * sampled_spectrum * nd * vis;");
    const std::string no_seam = replaced(base.hybrid_terrain_traversal,
                                         "fn terrain_normal_at(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {",
                                         "fn terrain_normal_at(p: vec3f, cx: u32, cz: u32) -> vec3f {");
    struct Case {
        const std::string* traversal;
        const std::string* terrain;
        std::string message;
    };
    const auto anchor = [](std::string_view name, int count) {
        return "fused kernel assembly: anchor `" + std::string(name) + "` matched " + std::to_string(count) +
               " times in the hybrid kernel sources (expected exactly 1)";
    };
    for (const Case& c : std::vector<Case>{
             {&twice, nullptr, anchor(signature, 2)},
             {nullptr, &no_publish, anchor("candidate reservoir publish", 0)},
             {nullptr, &reindented, anchor("sun surface response", 0)},
             {nullptr, &no_seam, anchor("terrain shading normal seam", 0)},
         }) {
        FusedKernelTexts texts = base;
        if (c.traversal) texts.hybrid_traversal = *c.traversal;
        if (c.terrain) texts.hybrid_terrain_traversal = *c.terrain;
        EXPECT_EQ(fused_error_of(texts), c.message);
    }
}

TEST(FusedKernelAssembly, BlocksMustBeFoundAndTheShadingRecordClosedByItsOwnBrace) {
    const FusedKernelTexts base = fused_test_texts();
    const std::string adjacency =
        "fused kernel assembly: ShadingParamsGPU is no longer adjacent to the BRDF constants in lighting.wgsl";
    // A lighting text that holds the constants: the block runs to the first "};".
    const std::string constants_first =
        "const BRDF_LAMBERT: u32 = 0u;\nconst BRDF_HAIR: u32 = 12u;\nstruct Other {\n    x: f32,\n};\n"
        "struct ShadingParamsGPU {\n    brdf: u32,\n};\n";
    const std::string constants_adjacent =
        "const BRDF_LAMBERT: u32 = 0u;\nstruct ShadingParamsGPU {\n    brdf: u32,\n};\n"
        "fn build_orthonormal_basis(n: vec3<f32>) -> mat3x3<f32> {\n    return mat3x3<f32>();\n}\n";
    const std::string unclosed = replaced(base.lighting, "    _reserved: f32,\n}", "    _reserved: f32,\nfn g() {\n}");
    const std::string no_volumetric = replaced(base.volumetric, "struct VolumetricParams {", "struct FogParams {");
    const std::string no_record = replaced(base.lighting, "struct ShadingParamsGPU {", "struct ShadingRecord {");
    const std::string no_constants = replaced(base.brdf_common, "const BRDF_LAMBERT: u32 = 0u;", "");
    struct Case {
        const std::string* lighting;
        const std::string* volumetric;
        const std::string* common;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {&constants_first, nullptr, nullptr, adjacency},
             {&constants_adjacent, nullptr, nullptr, "assembled"},
             {&unclosed, nullptr, nullptr, adjacency},
             {nullptr, &no_volumetric, nullptr,
              "fused kernel assembly: block `VolumetricParams` not found in its source shader"},
             {&no_record, nullptr, nullptr,
              "fused kernel assembly: block `BRDF constants + ShadingParamsGPU` not found in its source shader"},
             {nullptr, nullptr, &no_constants,
              "fused kernel assembly: block `BRDF constants + ShadingParamsGPU` not found in its source shader"},
         }) {
        FusedKernelTexts texts = base;
        if (c.lighting) texts.lighting = *c.lighting;
        if (c.volumetric) texts.volumetric = *c.volumetric;
        if (c.common) texts.brdf_common = *c.common;
        EXPECT_EQ(fused_error_of(texts), c.message);
    }
}

}  // namespace
}  // namespace qv::shaders
