#include "gpu/webgpu/pipelines.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/compile_headroom.hpp"
#include "gpu/webgpu/error_scopes.hpp"
#include "gpu/webgpu/object_cache.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"
#include "foundation/util/early_exit.hpp"
#include "foundation/util/fork_safe_registry.hpp"

namespace qv::gpu {
namespace {

WGPUBlendComponent native(const BlendComponent& component) {
    return WGPUBlendComponent{component.operation, component.source, component.destination};
}

WGPUStencilFaceState native(const StencilFace& face) {
    return WGPUStencilFaceState{face.compare, face.fail, face.depth_fail, face.pass};
}

Result<void> check_stage(const std::string& pipeline, const char* stage, const ShaderStage& shader) {
    if (!shader.module)
        return unexpected(Error::invalid_argument(pipeline + " has no shader module for its " + stage + " stage"));
    if (shader.entry_point.empty())
        return unexpected(Error::invalid_argument(pipeline + " names no entry point for its " + stage + " stage"));
    return {};
}

// Constants in the order given: the same values in another order are
// another description, and compile once more, which is harmless.
void describe(CacheKey& key, const ShaderStage& stage) {
    key.object(stage.module).text(stage.entry_point).number(stage.constants.size());
    for (const PipelineConstant& constant : stage.constants) {
        std::uint64_t bits = 0;
        static_assert(sizeof(bits) == sizeof(constant.value));
        std::memcpy(&bits, &constant.value, sizeof(bits));
        key.text(constant.name).number(bits);
    }
}

std::vector<WGPUConstantEntry> native_constants(const ShaderStage& stage) {
    std::vector<WGPUConstantEntry> entries;
    entries.reserve(stage.constants.size());
    for (const PipelineConstant& constant : stage.constants) {
        WGPUConstantEntry entry = WGPU_CONSTANT_ENTRY_INIT;
        entry.key = to_wgpu(constant.name);
        entry.value = constant.value;
        entries.push_back(entry);
    }
    return entries;
}

void describe(CacheKey& key, const BlendComponent& component) {
    key.number(component.operation).number(component.source).number(component.destination);
}

void describe(CacheKey& key, const StencilFace& face) {
    key.number(face.compare).number(face.fail).number(face.depth_fail).number(face.pass);
}

// Every field of the description, in declaration order; an empty layout
// (derived from the shaders) is identity 0.
CacheKey render_pipeline_key(const RenderPipelineSpec& spec) {
    CacheKey key;
    key.text(spec.label).object(spec.layout);
    describe(key, spec.vertex);
    key.number(spec.vertex_buffers.size());
    for (const VertexBufferLayout& buffer : spec.vertex_buffers) {
        key.number(buffer.stride).number(buffer.step).number(buffer.attributes.size());
        for (const VertexAttribute& attribute : buffer.attributes)
            key.number(attribute.format).number(attribute.offset).number(attribute.location);
    }
    key.flag(spec.fragment.has_value());
    if (spec.fragment) describe(key, *spec.fragment);
    key.number(spec.targets.size());
    for (const ColorTarget& target : spec.targets) {
        key.number(target.format).flag(target.blend.has_value()).number(target.write_mask);
        if (target.blend) {
            describe(key, target.blend->color);
            describe(key, target.blend->alpha);
        }
    }
    key.number(spec.topology).number(spec.strip_index_format).number(spec.front_face).number(spec.cull);
    key.flag(spec.unclipped_depth).flag(spec.depth_stencil.has_value());
    if (spec.depth_stencil) {
        const DepthStencilState& d = *spec.depth_stencil;
        key.number(d.format).flag(d.depth_write).number(d.depth_compare);
        key.number(static_cast<std::uint32_t>(d.depth_bias)).real(d.depth_bias_slope_scale).real(d.depth_bias_clamp);
        describe(key, d.stencil_front);
        describe(key, d.stencil_back);
        key.number(d.stencil_read_mask).number(d.stencil_write_mask);
    }
    key.number(spec.multisample.count).number(spec.multisample.mask).flag(spec.multisample.alpha_to_coverage);
    return key;
}

}  // namespace

BlendState alpha_blending() noexcept {
    return BlendState{{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
                      {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
}

BlendState premultiplied_alpha_blending() noexcept {
    return BlendState{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha},
                      {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};
}

BlendState additive_blending() noexcept {
    return BlendState{{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One},
                      {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_One}};
}

namespace {

// The device's pipeline for the description: checked under an error scope
// (a Render error for what it refuses), or, unscoped, whatever handle the
// device returned, valid or not.
Result<RenderPipeline> native_render_pipeline(const Device& device, const RenderPipelineSpec& spec, bool scoped) {
    std::vector<std::vector<WGPUVertexAttribute>> attributes;
    std::vector<WGPUVertexBufferLayout> buffers;
    attributes.reserve(spec.vertex_buffers.size());
    for (const VertexBufferLayout& layout : spec.vertex_buffers) {
        std::vector<WGPUVertexAttribute>& native_attributes = attributes.emplace_back();
        for (const VertexAttribute& attribute : layout.attributes) {
            WGPUVertexAttribute a = WGPU_VERTEX_ATTRIBUTE_INIT;
            a.format = attribute.format;
            a.offset = attribute.offset;
            a.shaderLocation = attribute.location;
            native_attributes.push_back(a);
        }
        WGPUVertexBufferLayout buffer = WGPU_VERTEX_BUFFER_LAYOUT_INIT;
        buffer.stepMode = layout.step;
        buffer.arrayStride = layout.stride;
        buffer.attributeCount = native_attributes.size();
        buffer.attributes = native_attributes.data();
        buffers.push_back(buffer);
    }

    std::vector<WGPUBlendState> blends;
    blends.reserve(spec.targets.size());
    std::vector<WGPUColorTargetState> targets;
    for (const ColorTarget& target : spec.targets) {
        WGPUColorTargetState state = WGPU_COLOR_TARGET_STATE_INIT;
        state.format = target.format;
        state.writeMask = target.write_mask;
        if (target.blend) {
            blends.push_back(WGPUBlendState{native(target.blend->color), native(target.blend->alpha)});
            state.blend = &blends.back();
        }
        targets.push_back(state);
    }

    WGPUFragmentState fragment = WGPU_FRAGMENT_STATE_INIT;
    WGPUDepthStencilState depth = WGPU_DEPTH_STENCIL_STATE_INIT;
    WGPURenderPipelineDescriptor descriptor = WGPU_RENDER_PIPELINE_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu(spec.label);
    descriptor.layout = spec.layout.get();
    descriptor.vertex.module = spec.vertex.module.get();
    descriptor.vertex.entryPoint = to_wgpu(spec.vertex.entry_point);
    const std::vector<WGPUConstantEntry> vertex_constants = native_constants(spec.vertex);
    descriptor.vertex.constantCount = vertex_constants.size();
    descriptor.vertex.constants = vertex_constants.data();
    descriptor.vertex.bufferCount = buffers.size();
    descriptor.vertex.buffers = buffers.data();
    descriptor.primitive.topology = spec.topology;
    descriptor.primitive.stripIndexFormat = spec.strip_index_format;
    descriptor.primitive.frontFace = spec.front_face;
    descriptor.primitive.cullMode = spec.cull;
    descriptor.primitive.unclippedDepth = spec.unclipped_depth ? WGPU_TRUE : WGPU_FALSE;
    if (spec.depth_stencil) {
        const DepthStencilState& d = *spec.depth_stencil;
        depth.format = d.format;
        depth.depthWriteEnabled = d.depth_write ? WGPUOptionalBool_True : WGPUOptionalBool_False;
        depth.depthCompare = d.depth_compare;
        depth.stencilFront = native(d.stencil_front);
        depth.stencilBack = native(d.stencil_back);
        depth.stencilReadMask = d.stencil_read_mask;
        depth.stencilWriteMask = d.stencil_write_mask;
        depth.depthBias = d.depth_bias;
        depth.depthBiasSlopeScale = d.depth_bias_slope_scale;
        depth.depthBiasClamp = d.depth_bias_clamp;
        descriptor.depthStencil = &depth;
    }
    descriptor.multisample.count = spec.multisample.count;
    descriptor.multisample.mask = spec.multisample.mask;
    descriptor.multisample.alphaToCoverageEnabled = spec.multisample.alpha_to_coverage ? WGPU_TRUE : WGPU_FALSE;
    std::vector<WGPUConstantEntry> fragment_constants;
    if (spec.fragment) {
        fragment_constants = native_constants(*spec.fragment);
        fragment.constantCount = fragment_constants.size();
        fragment.constants = fragment_constants.data();
        fragment.module = spec.fragment->module.get();
        fragment.entryPoint = to_wgpu(spec.fragment->entry_point);
        fragment.targetCount = targets.size();
        fragment.targets = targets.data();
        descriptor.fragment = &fragment;
    }
    QV_TRY(check_compile_headroom(object_name("render pipeline", spec.label)));
    auto create = [&] { return RenderPipeline(loaded_api().wgpuDeviceCreateRenderPipeline(device.get(), &descriptor)); };
    if (!scoped) return create();
    return create_checked(device, "render pipeline", spec.label, create);
}

Result<RenderPipeline> compile_render_pipeline(const Device& device, const RenderPipelineSpec& spec) {
    return native_render_pipeline(device, spec, true);
}

// What create_render_pipeline refuses before the device sees the description.
Result<void> check_render_pipeline_spec(const RenderPipelineSpec& spec) {
    const std::string name = object_name("render pipeline", spec.label);
    if (spec.label.empty()) return unexpected(Error::invalid_argument("render pipelines need a label"));
    QV_TRY(check_stage(name, "vertex", spec.vertex));
    if (spec.fragment) QV_TRY(check_stage(name, "fragment", *spec.fragment));
    if (!spec.fragment && !spec.targets.empty())
        return unexpected(Error::invalid_argument(name + " has colour targets but no fragment stage"));
    if (!is_valid_sample_count(spec.multisample.count))
        return unexpected(Error::invalid_argument(name + " may have 1, 2, 4, 8 or 16 samples, not " +
                                                  std::to_string(spec.multisample.count)));
    return {};
}

}  // namespace

Result<RenderPipeline> create_render_pipeline(const Device& device, const RenderPipelineSpec& spec) {
    QV_TRY(check_render_pipeline_spec(spec));
    return find_or_create<RenderPipeline>(device, render_pipeline_key(spec), [&] {
        return compile_render_pipeline(device, spec);
    });
}

namespace {

// Side compiles may outlive the call that started them (a scene's default
// programs compile until a frame takes them, and a scene a program never
// frees never joins them). The process's exit waits for those still
// running, bounded, before its statics (the driver's compiler among them)
// are torn down. A forked child has none of them running.
struct RunningSideCompiles {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
    std::size_t started = 0;
};

RunningSideCompiles& running_side_compiles() { return foundation::util::fork_safe_registry<RunningSideCompiles>(); }

constexpr std::chrono::seconds kSideCompileExitBound{60};

void wait_for_side_compiles_at_exit() {
    RunningSideCompiles& compiles = running_side_compiles();
    std::unique_lock lock(compiles.mutex);
    compiles.finished.wait_for(lock, kSideCompileExitBound, [&] { return compiles.running == 0; });
}

void side_compile_started() {
    foundation::util::run_early_at_exit(&wait_for_side_compiles_at_exit);
    RunningSideCompiles& compiles = running_side_compiles();
    std::lock_guard lock(compiles.mutex);
    ++compiles.running;
    ++compiles.started;
}

void side_compile_over() noexcept {
    RunningSideCompiles& compiles = running_side_compiles();
    {
        std::lock_guard lock(compiles.mutex);
        --compiles.running;
    }
    compiles.finished.notify_all();
}

}  // namespace

namespace detail {

// One description compiled (or not) for every owner that started it on the
// same device while it was in flight: scenes built one after another on a
// device start the same default programs, each seconds of a software
// rasteriser's time.
struct SideCompile {
    Device device;
    RenderPipelineSpec spec;
    bool on_side = false;        // a thread was started for it
    pid_t process = ::getpid();  // the process that thread runs in
    std::string in_flight_key;   // empty: not listed among the compiles in flight
    std::thread thread;
    std::mutex join_mutex;  // its owners may wait for it from several threads at once
    RenderPipeline made;    // written by the thread, read after the join
    std::atomic<bool> over{false};  // the thread has done its work

    SideCompile() = default;
    SideCompile(const SideCompile&) = delete;
    SideCompile& operator=(const SideCompile&) = delete;
    ~SideCompile();

    void join() noexcept {
        std::lock_guard lock(join_mutex);
        if (thread.joinable()) thread.join();
    }
};

}  // namespace detail

using detail::SideCompile;

namespace {

// The compiles a later start may share, by device and description. An
// entry lives as long as one of its owners (who keep the device and every
// object the description names, so no identity in a key is reused
// meanwhile); a forked child starts with none.
struct SideCompilesInFlight {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<SideCompile>> compiles;
};

SideCompilesInFlight& side_compiles_in_flight() { return foundation::util::fork_safe_registry<SideCompilesInFlight>(); }

}  // namespace

SideCompile::~SideCompile() {
    if (in_flight_key.empty()) return;
    SideCompilesInFlight& in_flight = side_compiles_in_flight();
    std::lock_guard lock(in_flight.mutex);
    // A start that found this entry expired has listed its own compile in its place.
    const auto it = in_flight.compiles.find(in_flight_key);
    if (it != in_flight.compiles.end() && it->second.expired()) in_flight.compiles.erase(it);
}

namespace {

std::string in_flight_key(const Device& device, const CacheKey& description) {
    const auto identity = reinterpret_cast<std::uintptr_t>(device.get());
    std::string key(sizeof identity, '\0');
    std::memcpy(key.data(), &identity, sizeof identity);
    return key + description.bytes();
}

// Starts the thread that compiles `compile`'s description; false when the
// system refuses the thread (take() then compiles in place).
bool start_side_thread(SideCompile& compile) {
    SideCompile* s = &compile;
    try {
        side_compile_started();
        try {
            s->thread = std::thread([s] {
                // Nothing may escape the thread (that would end the
                // process): a failure here (out of memory) leaves nothing
                // made, and take() then compiles in place, where the
                // failure reaches the caller.
                try {
                    // What the device refuses here reaches no scope another
                    // thread has open (gpu/webgpu/error_scopes.hpp).
                    const detail::SideThreadMark side;
                    s->made = *native_render_pipeline(s->device, s->spec, false);
                } catch (...) {
                    s->made = RenderPipeline();
                }
                s->over.store(true, std::memory_order_release);
                side_compile_over();
            });
            return true;
        } catch (const std::system_error&) {
            side_compile_over();
        }
    } catch (const std::system_error&) {
    }
    return false;
}

// The compile in flight for the same description on the same device, or
// `fresh` started on the side and listed for later starts to share.
std::shared_ptr<SideCompile> start_or_share(std::shared_ptr<SideCompile> fresh, const CacheKey& description) {
    if (!description.keyable()) {
        fresh->on_side = start_side_thread(*fresh);
        return fresh;
    }
    std::string key = in_flight_key(fresh->device, description);
    SideCompilesInFlight& in_flight = side_compiles_in_flight();
    std::lock_guard lock(in_flight.mutex);
    auto [it, added] = in_flight.compiles.try_emplace(key);
    if (!added) {
        if (std::shared_ptr<SideCompile> running = it->second.lock()) return running;
    }
    // Started under the lock, so that two starts of one description at once
    // still make one compile.
    fresh->on_side = start_side_thread(*fresh);
    if (!fresh->on_side) {
        in_flight.compiles.erase(it);
        return fresh;
    }
    it->second = fresh;
    fresh->in_flight_key = std::move(key);
    return fresh;
}

}  // namespace

struct BackgroundRenderPipeline::State {
    std::shared_ptr<SideCompile> compile;
    bool taken = false;
};

// A forked child has a copy of a compile started before the fork but not
// its thread, which it could never join; the driver's locks that thread
// held may stay held in the child.
bool BackgroundRenderPipeline::started_in_another_process() const noexcept {
    return state_ && state_->compile->on_side && state_->compile->process != ::getpid();
}

// A forked child abandons what it holds of a compile started before the
// fork, never destroying it: releasing its GPU objects could wait on those
// locks. Otherwise the compile is waited for, and goes with its last owner.
void BackgroundRenderPipeline::release_state() noexcept {
    if (started_in_another_process()) {
        (void)state_.release();
        return;
    }
    if (state_) state_->compile->join();
    state_.reset();
}

BackgroundRenderPipeline::BackgroundRenderPipeline(std::unique_ptr<State> state) : state_(std::move(state)) {}
BackgroundRenderPipeline::BackgroundRenderPipeline(BackgroundRenderPipeline&&) noexcept = default;
BackgroundRenderPipeline& BackgroundRenderPipeline::operator=(BackgroundRenderPipeline&& other) noexcept {
    if (this != &other) {
        release_state();
        state_ = std::move(other.state_);
    }
    return *this;
}

BackgroundRenderPipeline::~BackgroundRenderPipeline() { release_state(); }

BackgroundRenderPipeline BackgroundRenderPipeline::start(const Device& device, RenderPipelineSpec spec) {
    // Everything is allocated before a thread starts: a compile dropped
    // with its thread still joinable would end the process.
    auto state = std::make_unique<State>();
    state->compile = std::make_shared<SideCompile>();
    SideCompile& compile = *state->compile;
    compile.device = device;
    compile.spec = std::move(spec);
    if (check_render_pipeline_spec(compile.spec).ok()) {
        const CacheKey description = render_pipeline_key(compile.spec);
        if (!is_kept<RenderPipeline>(device, description))
            state->compile = start_or_share(std::move(state->compile), description);
    }
    return BackgroundRenderPipeline(std::move(state));
}

bool BackgroundRenderPipeline::running() const noexcept {
    return state_ && !state_->taken && state_->compile->on_side;
}

bool BackgroundRenderPipeline::compiling() const noexcept {
    return state_ && state_->compile->on_side && !state_->compile->over.load(std::memory_order_acquire);
}

Result<RenderPipeline> BackgroundRenderPipeline::take() {
    if (!state_ || state_->taken)
        return unexpected(Error::invalid_argument("a pipeline compiled on the side is taken once"));
    if (started_in_another_process())
        return unexpected(Error::unsupported("a pipeline compiled on the side before a fork cannot be taken after it"));
    state_->taken = true;
    SideCompile& s = *state_->compile;
    s.join();
    QV_TRY(check_render_pipeline_spec(s.spec));
    return find_or_create<RenderPipeline>(s.device, render_pipeline_key(s.spec), [&]() -> Result<RenderPipeline> {
        if (s.made) {
            ValidationScope scope(s.device);
            const BindGroupLayout probe = bind_group_layout_of(s.made, 0);
            auto verdict = scope.close();
            // A copy: the compile's other owners take the same object.
            if (verdict && !*verdict && probe) return s.made;
        }
        return compile_render_pipeline(s.device, s.spec);
    });
}

Result<ComputePipeline> create_compute_pipeline(const Device& device, const ComputePipelineSpec& spec) {
    if (spec.label.empty()) return unexpected(Error::invalid_argument("compute pipelines need a label"));
    QV_TRY(check_stage(object_name("compute pipeline", spec.label), "compute", spec.compute));
    CacheKey key;
    key.text(spec.label).object(spec.layout);
    describe(key, spec.compute);
    return find_or_create<ComputePipeline>(device, std::move(key), [&]() -> Result<ComputePipeline> {
        WGPUComputePipelineDescriptor descriptor = WGPU_COMPUTE_PIPELINE_DESCRIPTOR_INIT;
        descriptor.label = to_wgpu(spec.label);
        descriptor.layout = spec.layout.get();
        descriptor.compute.module = spec.compute.module.get();
        descriptor.compute.entryPoint = to_wgpu(spec.compute.entry_point);
        const std::vector<WGPUConstantEntry> constants = native_constants(spec.compute);
        descriptor.compute.constantCount = constants.size();
        descriptor.compute.constants = constants.data();
        QV_TRY(check_compile_headroom(object_name("compute pipeline", spec.label)));
        return create_checked(device, "compute pipeline", spec.label, [&] {
            return ComputePipeline(loaded_api().wgpuDeviceCreateComputePipeline(device.get(), &descriptor));
        });
    });
}

std::size_t side_compiles_running() {
    RunningSideCompiles& compiles = running_side_compiles();
    std::lock_guard lock(compiles.mutex);
    return compiles.running;
}

std::size_t side_compiles_started() {
    RunningSideCompiles& compiles = running_side_compiles();
    std::lock_guard lock(compiles.mutex);
    return compiles.started;
}

BindGroupLayout bind_group_layout_of(const RenderPipeline& pipeline, std::uint32_t index) {
    return BindGroupLayout(loaded_api().wgpuRenderPipelineGetBindGroupLayout(pipeline.get(), index));
}

BindGroupLayout bind_group_layout_of(const ComputePipeline& pipeline, std::uint32_t index) {
    return BindGroupLayout(loaded_api().wgpuComputePipelineGetBindGroupLayout(pipeline.get(), index));
}

}  // namespace qv::gpu
