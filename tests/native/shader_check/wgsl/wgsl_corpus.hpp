// The WGSL texts the engine hands to the device, assembled from the shader
// library for the front end's tests: every library text with the texts its
// include lines name (recursively, each once) joined in front of it, and
// the terrain program's two forms; the fused kernel's last part is read
// inside the assembled fused kernel.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/double_float/harness.hpp"
#include "gpu/double_float/host.hpp"
#include "shaders/assembly.hpp"
#include "shaders/fused_sources.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"

namespace qv::shader_check::wgsl::testing {

struct CorpusText {
    std::string name;
    std::string source;
};

// The library path an include line of the text at `from` names, or "".
inline std::string included_path(std::string_view from, std::string_view line) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string_view::npos || close <= open) return {};
    std::string folder(from.substr(0, from.rfind('/')));
    std::string_view rest = line.substr(open + 1, close - open - 1);
    while (rest.substr(0, 3) == "../") {
        folder = folder.substr(0, folder.rfind('/'));
        rest.remove_prefix(3);
    }
    std::string path = folder + "/" + std::string(rest);
    if (!shaders::library_text(path)) path = "src/shaders/" + std::string(rest);
    return shaders::library_text(path) ? path : std::string();
}

inline void gather_parts(const std::string& path, std::set<std::string>& seen, std::vector<std::string>& order) {
    if (!seen.insert(path).second) return;
    const std::string_view text = *shaders::library_text(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.substr(first, 8) == "#include") {
            const std::string included = included_path(path, line);
            if (!included.empty()) gather_parts(included, seen, order);
        }
        start = end + 1;
    }
    order.push_back(path);
}

inline std::string assembled_library_text(const std::string& path) {
    std::set<std::string> seen;
    std::vector<std::string> order;
    gather_parts(path, seen, order);
    std::vector<shaders::ShaderPart> parts;
    for (const std::string& part : order) parts.push_back({part, *shaders::library_text(part), true});
    return shaders::assemble_parts(parts);
}

inline std::vector<CorpusText> assembled_corpus() {
    std::vector<CorpusText> corpus;
    for (const auto& text : shaders::library_texts()) {
        const std::string path(text.path);
        // The double-float library has placeholders the harness fills in.
        if (path == "src/shaders/double_float/dd.wgsl") continue;
        // The unified occlusion text is the fused kernel's last part and
        // names the records of the texts before it: it is read in place.
        if (path == shaders::kUnifiedOcclusionPath) {
            auto fused = shaders::fused_kernel();
            corpus.push_back({path, fused ? *fused : std::string("fused kernel assembly failed")});
            continue;
        }
        corpus.push_back({path, assembled_library_text(path)});
    }
    for (const auto variant : {gpu::double_float::TwoProdVariant::Fma, gpu::double_float::TwoProdVariant::Split}) {
        corpus.push_back({"double-float harness, " + std::string(gpu::double_float::report_name(variant)),
                          gpu::double_float::assemble_with_entry(
                              variant, shaders::required_text(gpu::double_float::kHarnessProgramPath))});
    }
    corpus.push_back({"terrain program", shaders::terrain_program()});
    corpus.push_back({"terrain program, bindless", shaders::terrain_bindless()});
    return corpus;
}

}  // namespace qv::shader_check::wgsl::testing
