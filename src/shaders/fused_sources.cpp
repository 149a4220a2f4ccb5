/*
 * Builds one WGSL module as plain text: library texts are loaded, two traversal texts are edited
 * in place, a few declarations are cut out of larger texts, and the pieces are joined in a fixed
 * order. Edits and cuts go by exact text, not by parsing, so a shader source and the anchors or
 * markers that quote it have to change together. The fallible steps run before joining starts, and
 * the first error is returned instead of a partial module. No state is kept between calls, so each
 * call assembles the module again.
 */
#include "shaders/fused_sources.hpp"

#include <vector>

#include "shaders/assembly.hpp"
#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {
namespace {

// One exact-text replacement. The name is a view that is not copied, so it must point at storage
// that outlives the list, as the string literals used here do; anchor and replacement are owned
// because some are built at run time.
struct FusedTextEdit {
    std::string_view name;  // the label, or the anchor itself for a rename
    std::string anchor;
    std::string replacement;
};

std::string fused_indent(int spaces, std::string_view line) { return std::string(spaces, ' ') + std::string(line); }

std::vector<FusedTextEdit> fused_traversal_renames() {
    auto rename = [](std::string_view anchor, std::string_view replacement) {
        return FusedTextEdit{anchor, std::string(anchor), std::string(replacement)};
    };
    // Each anchor runs from "fn " to the opening brace, so it matches the declaration and not the
    // calls. Calls keep the old name and therefore bind to whatever declaration of that name
    // another part of the joined module supplies.
    return {
        rename("fn intersect_hybrid(ray: Ray) -> HybridHitResult {",
               "fn intersect_hybrid_base(ray: Ray) -> HybridHitResult {"),
        rename("fn get_surface_properties(hit: HybridHitResult) -> vec3f {",
               "fn get_surface_properties_base(hit: HybridHitResult) -> vec3f {"),
        rename("fn intersect_shadow_ray(ray: Ray, max_distance: f32) -> bool {",
               "fn intersect_shadow_ray_base(ray: Ray, max_distance: f32) -> bool {"),
        rename("fn intersect_ibl_occlusion_ray(ray: Ray, max_distance: f32) -> bool {",
               "fn intersect_ibl_occlusion_ray_base(ray: Ray, max_distance: f32) -> bool {"),
    };
}

// The terrain traversal's passages the fused code takes over, in the order
// they are applied; indentation is part of each anchor.
std::vector<FusedTextEdit> fused_terrain_edits() {
    const auto l = fused_indent;
    // The anchor is the whole passage, matched byte for byte, so one changed space gives 0 matches
    // and an error. Its replacement is a single call that receives &cand, and the direct writes to
    // cand shown here disappear from the text.
    const std::string candidate_block =
        l(12, "let ndotl = max(dot(n, wi), 0.0);\n") + l(12, "var target_pdf = 0.0;\n") +
        l(12, "if (terrain_luminance(albedo * lighting.light_color * ndotl) > 0.0) {\n") +
        l(16, "target_pdf = 1.0;\n") + l(12, "}\n") + l(12, "if (target_pdf > 0.0) {\n") +
        l(16, "cand.sample = RestirLightSample(hit.point, 0u, wi, terrain_luminance(lighting.light_color), 1u,\n") +
        l(48, "vec3<f32>(0.0));\n") + l(16, "cand.w_sum += target_pdf;\n") + l(16, "cand.m += 1u;\n") +
        l(16, "cand.target_pdf = target_pdf;\n") + l(12, "}\n");
    // No line feed at the end, so the replacement can put its own line in front and then repeat
    // the store; the inserted call gets &cand before the reservoir is written.
    const std::string publish = l(4, "terrain_reservoirs_curr[pix] = cand;");
    // The closing brace belongs to the anchor so that the added call lands after that block, not
    // inside it.
    const std::string aov_line =
        l(12, "textureStore(aov_visibility, coord, vec4<f32>(select(0.0, 1.0, is_hit), 0.0, 0.0, 1.0));\n") +
        l(8, "}\n");
    // This line ends in a line feed and the edit below adds another, so the anchor matches only
    // with one blank line between the two statements.
    const std::string center_ray = l(4, "let ray = Ray(center_camera.origin, 1e-3, center_camera.direction, 1e30);\n");
    const std::string center_hit = l(4, "let hit = intersect_hybrid(ray);");
    // Each edit searches the text left by the edits before it, so a replacement must not create a
    // second copy of a later anchor. The list expects unedited text: on a second run the first
    // edit finds 0 matches, because its camera_flags condition is already gone, and the whole run
    // fails.
    return {
        {"seamless reservoir sun direction",
         l(8, "if (uniforms.camera_flags == 0u && prev_valid) {\n") + l(12, "sun_dir = normalize(prev_r.sample.direction);"),
         l(8, "if (prev_valid) {\n") + l(12, "sun_dir = normalize(prev_r.sample.direction);")},
        {"terrain shading normal seam", "fn terrain_normal_at(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {",
         "fn terrain_normal_at_base(p: vec3<f32>, cx: u32, cz: u32) -> vec3<f32> {"},
        {"ReSTIR candidate target function", candidate_block,
         l(12, "fusion_restir_candidate(&cand, hit.point, n, albedo, wi, &st);\n")},
        {"candidate reservoir publish", publish, l(4, "fusion_restir_publish(&cand);\n") + publish},
        {"sun shading visibility",
         l(12, "var vis = 1.0;\n") + l(12, "if (lighting.shadows_enabled != 0u && intersect_shadow_ray(sray, 1e30)) {\n") +
             l(16, "vis = 0.0;\n") + l(12, "}\n"),
         l(12, "var vis = 1.0;\n") + l(12, "if (lighting.shadows_enabled != 0u) {\n") +
             l(16, "vis = fusion_shading_visibility(sray, prev_valid, prev_r.sample.intensity);\n") + l(12, "}\n")},
        {"sun surface response", l(12, "sun = albedo * sampled_spectrum * nd * vis;"),
         l(12, "sun = fusion_surface_response(n, -rd, sun_dir, albedo) * sampled_spectrum * nd * vis;")},
        {"AOV centre ray", l(8, "let chit = intersect_hybrid(cray);"),
         l(8, "fusion_deterministic = true;\n") + l(8, "let chit = intersect_hybrid(cray);\n") +
             l(8, "fusion_deterministic = false;")},
        {"fused AOVs", aov_line, aov_line + l(8, "fusion_write_aovs(coord, chit, calbedo, is_hit);\n")},
        {"G-buffer centre ray", center_ray + "\n" + center_hit,
         center_ray + "\n" + l(4, "fusion_deterministic = true;\n") + center_hit},
    };
}

Result<std::string> apply_fused_edits(std::string_view text, const std::vector<FusedTextEdit>& edits) {
    // Anchors are written with bare line feeds, so CRLF sources must be normalized before
    // matching. Stripping also removes the final line feed, so an anchor that ends in one can
    // match only where another line follows.
    std::string current = strip_includes(normalize_line_endings(text));
    for (const FusedTextEdit& edit : edits) {
        auto next = replace_exactly_once(current, edit.anchor, edit.replacement, edit.name);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

// Passes the cut block through unchanged, but turns a failure into a render error with the same
// message, so callers see one kind of error from both cuts and edits.
Result<std::string> cut_fused_block(std::string_view text, std::string_view start, std::string_view end,
                                    std::string_view label) {
    auto block = extract_block(text, start, end, label);
    if (!block) return unexpected(Error::render(block.error().message()));
    return block;
}

}  // namespace

std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops only a CR directly before an LF; a lone CR stays. For example "a\r\r\nb" becomes
        // "a\r\nb", since the first CR is followed by another CR.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

Result<std::string> replace_exactly_once(std::string_view text, std::string_view anchor,
                                         std::string_view replacement, std::string_view name) {
    std::size_t count = 0;
    std::size_t found = std::string_view::npos;
    // An empty anchor is found at every position and would never move the search forward, so the
    // loop would not end. Skipping it leaves the count at 0, which is reported as an error below.
    if (!anchor.empty()) {
        for (std::size_t at = text.find(anchor); at != std::string_view::npos;
             at = text.find(anchor, at + anchor.size())) {
            // Keeps the first position while counting on, so the error can state the full number.
            // Matches do not overlap, because the search resumes after the whole anchor: "aa" in
            // "aaa" counts once.
            if (count++ == 0) found = at;
        }
    }
    if (count != 1) {
        return unexpected(Error::render("fused kernel assembly: anchor `" + std::string(name) + "` matched " +
                                        std::to_string(count) +
                                        " times in the hybrid kernel sources (expected exactly 1)"));
    }
    std::string out;
    out.reserve(text.size() + replacement.size());
    // With exactly one match, found is a real position and both cuts stay in range. The
    // replacement is inserted as it is and not searched again, so it may contain the anchor
    // itself, as several terrain edits do.
    out.append(text.substr(0, found));
    out.append(replacement);
    out.append(text.substr(found + anchor.size()));
    return out;
}

Result<std::string> fused_hybrid_traversal(std::string_view traversal) {
    return apply_fused_edits(traversal, fused_traversal_renames());
}

Result<std::string> fused_terrain_traversal(std::string_view terrain_traversal) {
    return apply_fused_edits(terrain_traversal, fused_terrain_edits());
}

// The two parameters let a caller supply its own intersection and occlusion texts while the rest
// comes from the library.
FusedKernelTexts fused_kernel_library_texts(std::string_view gaussian_intersect, std::string_view unified_occlusion) {
    FusedKernelTexts texts;
    texts.determinism = required_text(kDeterminismPath);
    texts.lighting = required_text(kLightingPath);
    texts.volumetric = required_text(kVolumetricPath);
    texts.brdf_common = required_text(kBrdfCommonPath);
    for (std::size_t i = 0; i < kBrdfModelPaths.size(); ++i) texts.brdf_models[i] = required_text(kBrdfModelPaths[i]);
    texts.sdf_primitives = required_text(kSdfPrimitivesPath);
    texts.sdf_operations = required_text(kSdfOperationsPath);
    texts.hybrid_traversal = required_text(kHybridTraversalPath);
    texts.hybrid_terrain_traversal = required_text(kHybridTerrainTraversalPath);
    texts.cie_table = required_text(kCieTablePath);
    texts.spectral_reference = required_text(kVoduzaSpectralReferencePath);
    texts.frame_uniforms = required_text(kFrameUniformsPath);
    texts.hybrid_kernel = required_text(kHybridKernelPath);
    texts.gaussian_intersect = gaussian_intersect;
    texts.unified_occlusion = unified_occlusion;
    return texts;
}

namespace {

constexpr std::string_view kFusedShadingLabel = "BRDF constants + ShadingParamsGPU";
constexpr std::string_view kFusedBrdfConstantsMarker = "const BRDF_LAMBERT: u32 = 0u;";
constexpr std::string_view kFusedAdjacencyMessage =
    "fused kernel assembly: ShadingParamsGPU is no longer adjacent to the BRDF constants in lighting.wgsl";

// The shading record's block. Where the lighting text itself starts with
// the BRDF constants, the block runs from them to the first "};" and must
// hold the record. In this library the constants live in BRDF common (joined
// whole anyway, so they are only checked there) and the record is cut from
// its own first line to the first closing line, which must close it.
Result<std::string> fused_shading_block(std::string_view lighting, std::string_view brdf_common) {
    if (lighting.find(kFusedBrdfConstantsMarker) != std::string_view::npos) {
        auto block = cut_fused_block(lighting, kFusedBrdfConstantsMarker, "};", kFusedShadingLabel);
        if (!block) return block;
        // The block stops at the first "};" after the constants. If another declaration closed
        // with "};" comes between them and the record, the record is not in the block and the cut
        // is refused.
        if (block->find("struct ShadingParamsGPU") == std::string::npos)
            return unexpected(Error::render(kFusedAdjacencyMessage));
        return block;
    }
    // The result serves only as a check that the constant exists and its line ends; BRDF common is
    // joined whole later, so adding this text too would declare the constant twice.
    auto constants = cut_fused_block(brdf_common, kFusedBrdfConstantsMarker, "\n", kFusedShadingLabel);
    if (!constants) return constants;
    auto block = cut_fused_block(lighting, "struct ShadingParamsGPU {", "\n}", kFusedShadingLabel);
    if (!block) return block;
    // Only fields between the braces: a nested declaration means the first
    // closing line belongs to something else.
    const std::string_view body = std::string_view(*block).substr(std::string_view("struct ShadingParamsGPU {").size());
    // The search starts after the record's own brace, so any further brace counts as nested. If
    // the closing brace were indented, the cut would run on to the next one at a line start and
    // take in another declaration, which this catches. These are plain substring tests, so "fn "
    // inside a shader comment is refused as well.
    if (body.find('{') != std::string_view::npos || body.find("struct ") != std::string_view::npos ||
        body.find("fn ") != std::string_view::npos)
        return unexpected(Error::render(kFusedAdjacencyMessage));
    return block;
}

}  // namespace

Result<std::string> assemble_fused_kernel(const FusedKernelTexts& texts) {
    auto traversal = fused_hybrid_traversal(texts.hybrid_traversal);
    if (!traversal) return traversal;
    auto terrain = fused_terrain_traversal(texts.hybrid_terrain_traversal);
    if (!terrain) return terrain;
    // The normalized texts are temporaries that live until this statement ends; that is enough,
    // because the block comes back as its own string and not as a view into them.
    auto shading = fused_shading_block(normalize_line_endings(texts.lighting), normalize_line_endings(texts.brdf_common));
    if (!shading) return shading;
    // The BRDF models build their tangent frames with the lighting text's
    // basis function, which this library keeps beside the shading record.
    auto basis = cut_fused_block(normalize_line_endings(texts.lighting), "fn build_orthonormal_basis(", "\n}",
                                 "build_orthonormal_basis");
    if (!basis) return basis;
    auto volumetric =
        cut_fused_block(normalize_line_endings(texts.volumetric), "struct VolumetricParams {", "\n}", "VolumetricParams");
    if (!volumetric) return volumetric;

    std::vector<std::string> parts;
    parts.reserve(24);
    parts.push_back(normalize_line_endings(texts.determinism));
    // WGSL allows a module-scope name to be declared once, so the joined texts share this PI and
    // none of them may declare another.
    parts.emplace_back("const PI: f32 = 3.14159265359;");
    parts.push_back(std::move(*shading) + "\n" + std::move(*basis));
    parts.push_back(std::move(*volumetric));
    parts.push_back(normalize_line_endings(texts.brdf_common));
    for (std::size_t i = 0; i < texts.brdf_models.size(); ++i) {
        std::string model = normalize_line_endings(texts.brdf_models[i]);
        // Stripping changes bytes even without an include line, because the final line feed goes
        // too: "a\n" joined with "b" gives "a\n\nb", but stripped first it gives "a\nb". Adding or
        // removing a strip on any part therefore alters the module's digest.
        parts.push_back(i + 1 == texts.brdf_models.size() ? strip_includes(model) : std::move(model));
    }
    parts.push_back(normalize_line_endings(texts.sdf_primitives));
    parts.push_back(strip_includes(normalize_line_endings(texts.sdf_operations)));
    parts.push_back(std::move(*traversal));
    parts.push_back(std::move(*terrain));
    parts.push_back(normalize_line_endings(texts.cie_table));
    parts.push_back(normalize_line_endings(texts.spectral_reference));
    parts.push_back(normalize_line_endings(texts.frame_uniforms));
    parts.push_back(strip_includes(normalize_line_endings(texts.hybrid_kernel)));
    parts.push_back(normalize_line_endings(texts.gaussian_intersect));
    parts.push_back(normalize_line_endings(texts.unified_occlusion));

    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The line feed goes between parts only, so the module ends exactly as its last part ends.
        if (i > 0) out.push_back('\n');
        out += parts[i];
    }
    return out;
}

Result<std::string> fused_kernel() {
    return assemble_fused_kernel(
        fused_kernel_library_texts(required_text(kGaussianIntersectPath), required_text(kUnifiedOcclusionPath)));
}

}  // namespace qv::shaders
