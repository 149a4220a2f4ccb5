/*
 * Joins lists of library texts for the wavefront tracer, inserting a renamed copy of the shared
 * frame block wherever a list names the binding text. The shade kernel is one such list.
 */
#include "shaders/path_tracing_sources.hpp"

#include <array>
#include <stdexcept>
#include <vector>

#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {

std::string path_tracing_shade_kernel() {
    static constexpr std::array<std::string_view, 7> kParts = {
        "src/shaders/path_tracing/records.wgsl",        kWavefrontUniformsPath,
        "src/shaders/path_tracing/scene_bindings.wgsl", "src/shaders/path_tracing/accumulate.wgsl",
        "src/shaders/path_tracing/common.wgsl",         "src/shaders/path_tracing/bsdf.wgsl",
        kPathTracingShadePath,
    };
    return join_wavefront_texts(kParts);
}

std::string wavefront_frame_block() {
    static constexpr std::string_view kStored = "\n    aov_flags: u32,\n";
    static constexpr std::string_view kWavefront = "\n    spp: u32,\n";
    std::string text(required_text(kFrameUniformsPath));
    const std::size_t at = text.find(kStored);
    // The second search starts one past the first hit, so a repeated line throws too. The test for
    // npos must come first, because npos + 1 wraps to 0.
    if (at == std::string::npos || text.find(kStored, at + 1) != std::string::npos)
        throw std::logic_error("the frame block's word 3 is not declared once as `aov_flags: u32`");
    return text.replace(at, kStored.size(), kWavefront);
}

std::string join_wavefront_texts(std::span<const std::string_view> paths) {
    // Built before the loop even when no path needs it, so a malformed frame block throws for
    // every list.
    const std::string block = wavefront_frame_block();
    std::vector<ShaderPart> parts;
    parts.reserve(paths.size() + 1);
    for (std::string_view path : paths) {
        if (path == kWavefrontUniformsPath) parts.push_back({kFrameUniformsPath, block, false});
        parts.push_back({path, required_text(path), false});
    }
    return assemble_parts(parts);
}

}  // namespace qv::shaders
