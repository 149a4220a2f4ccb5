// Owning wrappers for WebGPU objects. Copies add a reference, destruction
// releases one, both through the loaded entry points.
#pragma once

#include <utility>

#include "gpu/webgpu/library.hpp"

namespace qv::gpu {

template <class Traits>
class Handle {
public:
    using Raw = typename Traits::Raw;

    Handle() noexcept = default;
    // Takes over the reference the caller holds (what every create call returns).
    explicit Handle(Raw raw) noexcept : raw_(raw) {}
    // Takes a new reference, leaving the caller's one untouched.
    static Handle retain(Raw raw) noexcept {
        if (raw) (loaded_api().*Traits::add_ref)(raw);
        return Handle(raw);
    }

    Handle(const Handle& other) noexcept : Handle(retain(other.raw_).detach()) {}
    Handle(Handle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    Handle& operator=(Handle other) noexcept {
        std::swap(raw_, other.raw_);
        return *this;
    }
    ~Handle() { reset(); }

    Raw get() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }
    // Gives up ownership without releasing.
    Raw detach() noexcept { return std::exchange(raw_, nullptr); }
    void reset() noexcept {
        if (Raw raw = detach()) (loaded_api().*Traits::release)(raw);
    }

private:
    Raw raw_ = nullptr;
};

#define QV_GPU_HANDLE(Name)                                                \
    struct Name##Traits {                                                  \
        using Raw = WGPU##Name;                                            \
        static constexpr auto add_ref = &Api::wgpu##Name##AddRef;          \
        static constexpr auto release = &Api::wgpu##Name##Release;         \
    };                                                                     \
    using Name = Handle<Name##Traits>;

QV_GPU_HANDLE(Instance)
QV_GPU_HANDLE(Adapter)
QV_GPU_HANDLE(Surface)
QV_GPU_HANDLE(Device)
QV_GPU_HANDLE(Queue)
QV_GPU_HANDLE(Buffer)
QV_GPU_HANDLE(Texture)
QV_GPU_HANDLE(TextureView)
QV_GPU_HANDLE(Sampler)
QV_GPU_HANDLE(ShaderModule)
QV_GPU_HANDLE(BindGroupLayout)
QV_GPU_HANDLE(BindGroup)
QV_GPU_HANDLE(PipelineLayout)
QV_GPU_HANDLE(RenderPipeline)
QV_GPU_HANDLE(ComputePipeline)
QV_GPU_HANDLE(CommandEncoder)
QV_GPU_HANDLE(CommandBuffer)
QV_GPU_HANDLE(ComputePassEncoder)
QV_GPU_HANDLE(RenderPassEncoder)
QV_GPU_HANDLE(QuerySet)

#undef QV_GPU_HANDLE

}  // namespace qv::gpu
