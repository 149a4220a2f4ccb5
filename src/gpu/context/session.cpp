/*
 * Settles the backend question first and only then asks for the process context. A named backend
 * is compared with the context that already exists, or else written to the environment variable
 * that context creation reads. The session keeps just the adapter, and its queries go back to that
 * adapter.
 */
#include "gpu/context/session.hpp"

#include <cstdlib>

#include "gpu/context/device_caps.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/context/gpu_context.hpp"

namespace qv::gpu::context {

Result<Session, Session::OpenFailure> Session::open(bool window, const std::optional<std::string>& backend) {
    // Checked before anything else, so a refused window request neither creates a context nor
    // changes the environment.
    if (window) {
        return unexpected(OpenFailure(Refusal{Refusal::Kind::WindowUnsupported,
                                        "Windowed sessions not yet supported. Use window=False for offscreen "
                                        "rendering."}));
    }
    if (backend) {
        const std::string wanted = lower_name(*backend);
        if (const GpuContext* ctx = existing_ctx()) {
            auto info = gpu::adapter_info(ctx->adapter);
            if (!info) return unexpected(OpenFailure(std::move(info).error()));
            const std::string current = lower_name(gpu::display_name(info->backend));
            // An existing context cannot change backend, so a differing name is refused, while a
            // matching one falls through and shares that context.
            if (current != wanted) {
                return unexpected(OpenFailure(Refusal{
                    Refusal::Kind::BackendConflict,
                    "Session(backend='" + *backend + "') conflicts with the already-initialized '" + current +
                        "' GPU context. Set " + kBackendListVariable + " before first use instead."}));
            }
        } else {
            // The context reads the pin when it is created, which happens
            // right below; a text that names no backend fails that creation.
            ::setenv(kBackendListVariable, wanted.c_str(), 1);
        }
    }
    // Has to follow the setenv above, because a context created earlier would not have seen the
    // requested backend.
    auto ctx = try_ctx();
    if (!ctx) return unexpected(OpenFailure(std::move(ctx).error()));
    return Session((*ctx)->adapter);
}

Result<gpu::AdapterInfo> Session::adapter_info() const { return gpu::adapter_info(adapter_); }

Result<std::string> Session::info() const {
    auto a = adapter_info();
    if (!a) return unexpected(std::move(a).error());
    return "Session(backend=" + std::string(gpu::display_name(a->backend)) + ", device='" + a->name +
           "', type=" + std::string(gpu::display_name(a->device_type)) + ", window=false)";
}

}  // namespace qv::gpu::context
