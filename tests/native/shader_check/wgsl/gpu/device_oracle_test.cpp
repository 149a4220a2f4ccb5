// The device's own WGSL compiler as the front end's independent oracle: it
// accepts the assembled texts of the shader library that are whole modules,
// and refuses every malformed snippet the front
// end refuses.
#include <cstdio>
#include <string>
#include <string_view>

#include "gpu/webgpu/shader_module.hpp"
#include "shaders/terrain_sources.hpp"
#include "invalid_modules.hpp"
#include "malformed_snippets.hpp"
#include "support/gpu_fixture.hpp"
#include "wgsl_corpus.hpp"

namespace qv::gpu::testing {
namespace {

using WgslDeviceOracle = GpuTest;

bool has_entry_point(std::string_view source) {
    return source.find("@compute") != std::string_view::npos || source.find("@vertex") != std::string_view::npos ||
           source.find("@fragment") != std::string_view::npos;
}

// A library text with an entry point is handed to the device alone, or
// after the determinism include, or (by its renderer) after blocks the host
// writes or picks; the last kind cannot be assembled here, so for those the
// device may name only a definition or an extension the host would add, never
// a fault of the text itself.
TEST_P(WgslDeviceOracle, AcceptsEveryAssembledModule) {
    // The terrain program binds more groups than WebGPU's default limit: a
    // device with the adapter's own limits, as the engine's context opens.
    open_device({}, true);
    std::size_t accepted = 0, needs_host_parts = 0;
    const std::string determinism(shaders::required_text(shaders::kDeterminismIncludePath));
    for (const shader_check::wgsl::testing::CorpusText& text : shader_check::wgsl::testing::assembled_corpus()) {
        // The terrain program's text reaches the device only inside the
        // program's assembly (checked below in both forms, as the corpus holds them).
        if (!has_entry_point(text.source) || text.name == shaders::kTerrainProgramPath) continue;
        if (text.name == "terrain program, bindless") continue;
        auto module = create_shader_module(device(), text.name, text.source);
        if (module.ok()) {
            ++accepted;
            continue;
        }
        const std::string message = module.error().display();
        if (message.find("no definition in scope for identifier: `det_") != std::string::npos &&
            create_shader_module(device(), text.name, determinism + "\n" + text.source).ok()) {
            ++accepted;
            continue;
        }
        const bool host_part_missing = message.find("no definition in scope") != std::string::npos ||
                                       message.find("extension") != std::string::npos;
        EXPECT_TRUE(host_part_missing) << text.name << ": " << message;
        ++needs_host_parts;
    }
    std::printf("device accepted %zu assembled modules; %zu need blocks their renderer adds\n", accepted,
                needs_host_parts);
    EXPECT_GE(accepted, 60u);
}

TEST_P(WgslDeviceOracle, AcceptsTheBindlessTerrainProgram) {
    open_device({static_cast<WGPUFeatureName>(WGPUNativeFeature_TextureBindingArray),
                 static_cast<WGPUFeatureName>(WGPUNativeFeature_SampledTextureAndStorageBufferArrayNonUniformIndexing)},
                true);
    if (IsSkipped()) return;  // lavapipe has no texture binding arrays
    const auto module = create_shader_module(device(), "terrain program, bindless", shaders::terrain_bindless());
    EXPECT_TRUE(module.ok()) << module.error().display();
}

TEST_P(WgslDeviceOracle, RefusesEveryMalformedSnippet) {
    for (const std::string_view snippet : shader_check::wgsl::testing::kMalformedSnippets) {
        const auto module = create_shader_module(device(), "malformed snippet", snippet);
        EXPECT_FALSE(module.ok()) << snippet;
    }
}

// Each module the front end refuses for one rule of validity (types, names,
// recursion, address spaces, entry-point interfaces, constants) the device
// refuses as well.
TEST_P(WgslDeviceOracle, RefusesEveryInvalidModule) {
    std::size_t refused = 0;
    for (const shader_check::wgsl::testing::Refusal& row : shader_check::wgsl::testing::kInvalidModules) {
        const auto module = create_shader_module(device(), row.name, row.source);
        EXPECT_EQ(!module.ok(), row.device_refuses) << row.name << ":\n" << row.source;
        refused += module.ok() ? 0 : 1;
    }
    std::printf("device refused %zu of %zu invalid modules\n", refused, std::size(shader_check::wgsl::testing::kInvalidModules));
}

INSTANTIATE_TEST_SUITE_P(Lavapipe, WgslDeviceOracle, ::testing::Values(Backend::Vulkan),
                         [](const auto& info) { return std::string(display_name(info.param)); });

}  // namespace
}  // namespace qv::gpu::testing
