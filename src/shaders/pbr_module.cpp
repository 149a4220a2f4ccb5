/*
 * Builds the mesh shading module in layers: the shadow texts are joined first, their bind group is
 * renumbered, and the result then enters the final join as a single part ahead of the lighting
 * library and the program.
 */
#include "shaders/pbr_module.hpp"

#include <array>

#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. A 9-character match at 10 replaced by 9 characters resumes at 19. The
    // pattern must not be empty, since an empty one is found at every position and the loop would
    // not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string shadow_sampling_text() {
    const std::array<ShaderPart, 5> parts = {
        ShaderPart{kDeterminismIncludePath, required_text(kDeterminismIncludePath), false},
        ShaderPart{"src/shaders/includes/shadow_moments.wgsl", required_text("src/shaders/includes/shadow_moments.wgsl"),
                   false},
        ShaderPart{kCsmUniformsPath, required_text(kCsmUniformsPath), false},
        ShaderPart{kPoissonDiskPath, required_text(kPoissonDiskPath), false},
        ShaderPart{"src/shaders/shadows.wgsl", required_text("src/shaders/shadows.wgsl"), false},
    };
    return assemble_parts(parts);
}

std::string pbr_shadow_text() {
    std::string text = shadow_sampling_text();
    // Done before the join, so group 2 declarations in the other library texts keep their number.
    replace_all(text, "@group(2)", "@group(3)");
    return text;
}

std::string pbr_module() {
    const std::string shadow_text = pbr_shadow_text();
    constexpr std::array<std::string_view, 15> kLibrary = {
        "src/shaders/lights.wgsl",
        "src/shaders/brdf/common.wgsl",
        "src/shaders/brdf/lambert.wgsl",
        "src/shaders/brdf/phong.wgsl",
        "src/shaders/brdf/oren_nayar.wgsl",
        "src/shaders/brdf/cook_torrance.wgsl",
        "src/shaders/brdf/disney_principled.wgsl",
        "src/shaders/brdf/ashikhmin_shirley.wgsl",
        "src/shaders/brdf/ward.wgsl",
        "src/shaders/brdf/toon.wgsl",
        "src/shaders/brdf/minnaert.wgsl",
        "src/shaders/brdf/dispatch.wgsl",
        "src/shaders/lighting.wgsl",
        "src/shaders/lighting_ibl.wgsl",
        "src/shaders/includes/tonemap_common.wgsl",
    };
    // One shadow part, 15 library parts and the program make 17; a path added to kLibrary means
    // raising this size and the program's index 16 as well.
    std::array<ShaderPart, 17> parts;
    parts[0] = ShaderPart{"src/shaders/shadows.wgsl", shadow_text, false};
    for (std::size_t i = 0; i < kLibrary.size(); ++i) {
        const std::string_view path = kLibrary[i];
        const bool strip = path == "src/shaders/brdf/dispatch.wgsl" || path == "src/shaders/lighting.wgsl";
        parts[i + 1] = ShaderPart{path, required_text(path), strip};
    }
    parts[16] = ShaderPart{kPbrProgramPath, required_text(kPbrProgramPath), true};
    return assemble_parts(parts);
}

}  // namespace qv::shaders
