/*
 * Writes two info lines about the GPU adapter to the log, at most once per process. A once-flag
 * guards the work, which takes the shared GPU context, queries its adapter and formats what it
 * finds; both lines go to the BRDF tile's log target.
 */
#include "render/offscreen/gpu/adapter_log.hpp"

#include <mutex>
#include <string>
#include <string_view>

#include "foundation/util/log.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/backend.hpp"

namespace qv::render::offscreen::debug {
namespace {

// Spells the backend in the lower case used inside the log line. The return after the switch
// covers a value outside the listed enumerators, so the function yields text for whatever it is
// given.
std::string_view lower_case_backend_name(gpu::Backend backend) noexcept {
    switch (backend) {
        case gpu::Backend::Vulkan: return "vulkan";
        case gpu::Backend::Gl: return "gl";
        case gpu::Backend::Metal: return "metal";
        case gpu::Backend::Dx12: return "dx12";
        case gpu::Backend::BrowserWebGpu: return "webgpu";
        case gpu::Backend::Empty: return "empty";
    }
    return "empty";
}

}  // namespace

void log_gpu_info_once() {
    static std::once_flag once;
    // An early return inside the lambda still counts as a completed call, so a failed lookup uses
    // up the flag just as a logged one does.
    std::call_once(once, [] {
        // A context or adapter that cannot be had is not tried again: the log
        // is a courtesy, never a reason to fail a render.
        auto context = gpu::context::try_ctx();
        if (!context.ok()) return;
        auto info = gpu::adapter_info((*context)->adapter);
        if (!info.ok()) return;
        foundation::util::log::record(foundation::util::log::Level::Info, kBrdfTileLogTarget, [&] {
            return "[M0] GPU Adapter: " + info->name + " (" + std::string(lower_case_backend_name(info->backend)) +
                   ")";
        });
        foundation::util::log::record(foundation::util::log::Level::Info, kBrdfTileLogTarget,
                    [&] { return "[M0] Device Type: " + std::string(gpu::display_name(info->device_type)); });
    });
}

}  // namespace qv::render::offscreen::debug
