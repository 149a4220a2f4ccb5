#include "shaders/path_tracing_sources.hpp"

#include <array>
#include <vector>

#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {

std::string path_tracing_shade_kernel() {
    static constexpr std::array<std::string_view, 7> kParts = {
        "src/shaders/path_tracing/records.wgsl",    "src/shaders/path_tracing/uniforms.wgsl",
        "src/shaders/path_tracing/scene_bindings.wgsl", "src/shaders/path_tracing/accumulate.wgsl",
        "src/shaders/path_tracing/common.wgsl",     "src/shaders/path_tracing/bsdf.wgsl",
        kPathTracingShadePath,
    };
    std::vector<ShaderPart> parts;
    for (std::string_view path : kParts) parts.push_back({path, required_text(path), false});
    return assemble_parts(parts);
}

}  // namespace qv::shaders
