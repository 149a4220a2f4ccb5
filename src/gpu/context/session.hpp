// A handle on the process GPU context that lets its creator choose the
// backend before the context exists. Every session shares the one context.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::context {

class Session {
public:
    // Why a session could not be opened: a refusal of the request itself, or
    // the context's creation error.
    struct Refusal {
        enum class Kind { WindowUnsupported, BackendConflict } kind;
        std::string message;
    };
    using OpenFailure = std::variant<Refusal, Error>;

    static Result<Session, OpenFailure> open(bool window, const std::optional<std::string>& backend);

    // Read from the adapter anew at every call.
    Result<gpu::AdapterInfo> adapter_info() const;
    Result<std::string> info() const;
    bool window() const noexcept { return false; }

private:
    explicit Session(gpu::Adapter adapter) : adapter_(std::move(adapter)) {}
    gpu::Adapter adapter_;
};

}  // namespace qv::gpu::context
