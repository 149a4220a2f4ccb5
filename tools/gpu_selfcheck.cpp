// Prints the adapter and back-end of the process GPU context and runs a small
// compute self-check on it. Exit status 0 when the check passes.
#include <cstdio>
#include <filesystem>

#include "gpu/context/gpu_context.hpp"
#include "gpu/diagnostics/compute_selfcheck.hpp"
#include "gpu/webgpu/library.hpp"

int main() {
    // The wgpu wheel of the build's environment (found from this program's
    // own folder), unless the setting says otherwise.
    qv::gpu::set_library_locator([] {
        std::error_code error;
        const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
        return std::optional<std::string>((folder / QUARVEX_WEBGPU_LIBRARY_FROM_TOOL).lexically_normal().string());
    });
    auto ctx = qv::gpu::context::try_ctx();
    if (!ctx) {
        std::fprintf(stderr, "quarvex: %s\n", ctx.error().display().c_str());
        return 1;
    }
    auto info = qv::gpu::adapter_info((*ctx)->adapter);
    if (!info) {
        std::fprintf(stderr, "quarvex: %s\n", info.error().display().c_str());
        return 1;
    }
    std::printf("adapter: %s\n", info->name.c_str());
    std::printf("backend: %s\n", std::string(qv::gpu::display_name(info->backend)).c_str());
    std::printf("device type: %s%s\n", std::string(qv::gpu::display_name(info->device_type)).c_str(),
                (*ctx)->software_fallback ? " (software fallback)" : "");
    auto check = qv::gpu::diagnostics::compute_selfcheck((*ctx)->device(), (*ctx)->queue());
    if (!check) {
        std::printf("compute self-check: FAILED: %s\n", check.error().display().c_str());
        return 1;
    }
    std::printf("compute self-check: ok\n");
    return 0;
}
