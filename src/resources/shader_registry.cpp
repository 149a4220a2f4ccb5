/*
 * Keeps a process-wide map from shader label to text digest and creates shader modules and
 * pipelines around it. Module creation normalises the text, registers its digest and builds the
 * module under the name the registry chose. Later, record_shader_use copies digests from that
 * shared map into a capture belonging to the calling thread, which open_shader_capture starts and
 * take_shader_capture ends. Pipeline creation is separate from the map: it runs inside a
 * validation scope whose outcome goes through report_scope_outcome.
 */
#include "resources/shader_registry.hpp"

#include <mutex>
#include <stdexcept>

#include "core/degradation.hpp"
#include "gpu/shader_module.hpp"
#include "gpu/wgpu_strings.hpp"
#include "util/log.hpp"
#include "crypto/sha256.hpp"

namespace qv::shader_registry {
namespace {

constexpr std::string_view kLogTarget = "quarvex::core::shader_registry";

// Guards registry only. The capture below is thread-local and needs no lock.
std::mutex registry_mutex;
// The transparent comparator lets find take a string_view without building a string.
std::map<std::string, std::string, std::less<>> registry;
// Empty optional means no capture is open; an empty map means one is open but no shader has been
// recorded yet.
thread_local std::optional<std::map<std::string, std::string>> render_capture;

std::string digest_of_normalized(std::string_view normalized) {
    return crypto::to_hex(crypto::sha256(normalized));
}

// Only a null data pointer counts as a missing label.
void require_label(WGPUStringView label, const char* message) {
    if (label.data == nullptr) throw std::logic_error(message);
}

}  // namespace

std::string normalize_line_ends(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The bound check keeps a CR at the very end of the text from looking past it; such a CR
        // is kept.
        if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
        out.push_back(source[i]);
    }
    return out;
}

std::string shader_digest(std::string_view source) { return digest_of_normalized(normalize_line_ends(source)); }

// Expects text that has already been through normalize_line_ends; otherwise the same shader with
// other line ends would get another digest and be taken for a duplicate.
Registration register_source(std::string_view label, std::string_view normalized_source) {
    Registration result{std::string(label), digest_of_normalized(normalized_source), false};
    // Hashing is done before the lock is taken. The lock then covers both search and insertion, so
    // two threads cannot claim the same free name.
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(label);
    if (it == registry.end()) {
        registry.emplace(result.module_label, result.digest);
        return result;
    }
    if (it->second == result.digest) return result;
    result.duplicate = true;
    // Example: "blur" holds text A. Text B finds "blur#2" free and takes it, text C passes it and
    // takes "blur#3", and B registered again stops at "blur#2" without a new entry. In all three
    // cases duplicate is true.
    for (std::uint64_t n = 2;; ++n) {
        std::string suffixed = std::string(label) + "#" + std::to_string(n);
        auto found = registry.find(suffixed);
        if (found == registry.end()) {
            registry.emplace(suffixed, result.digest);
            result.module_label = std::move(suffixed);
            return result;
        }
        if (found->second == result.digest) {
            result.module_label = std::move(suffixed);
            return result;
        }
    }
}

RenderResult<LabeledShaderModule> create_labeled_shader_module(const gpu::Device& device, std::string_view label,
                                                               std::string_view source) {
    const std::string normalized = normalize_line_ends(source);
    Registration registration = register_source(label, normalized);
    // Also true when a known second text is registered again, so the degradation is recorded on
    // each such creation, not just the first.
    if (registration.duplicate) {
        record_degradation("duplicate_shader_label", label,
                           "two distinct WGSL sources share a label; certificate keys may be ambiguous");
    }
    auto module = gpu::create_shader_module(device, registration.module_label, normalized);
    QV_TRY(module);
    return LabeledShaderModule{std::move(*module), std::move(registration.module_label),
                               std::move(registration.digest)};
}

void record_shader_use(std::string_view label) {
    if (!render_capture) return;
    // The digest is copied out so that the lock is released before a degradation is recorded.
    std::optional<std::string> digest;
    {
        std::lock_guard lock(registry_mutex);
        auto it = registry.find(label);
        if (it != registry.end()) digest = it->second;
    }
    if (!digest) {
        record_degradation("shader_provenance_missing", label,
                           "a used pipeline referenced an unregistered shader module");
        return;
    }
    // Using the same shader again rewrites the same digest, since registry entries do not change.
    if (render_capture) (*render_capture)[std::string(label)] = std::move(*digest);
}

std::map<std::string, std::string> shader_hashes_snapshot() {
    std::lock_guard lock(registry_mutex);
    // Built from iterators because the registry's comparator makes it a different map type from
    // the one returned.
    return {registry.begin(), registry.end()};
}

void open_shader_capture() { render_capture.emplace(); }

std::optional<std::map<std::string, std::string>> take_shader_capture() {
    // A plain move would leave the optional engaged with a moved-from map, and the capture would
    // still count as open.
    return std::exchange(render_capture, std::nullopt);
}

// Reduces three outcomes to one optional: a failed close gives its own error text, a captured
// error gives the device's text, and a clean scope gives nothing and records nothing.
std::optional<std::string> report_scope_outcome(std::string_view label,
                                                RenderResult<std::optional<std::string>> outcome) {
    std::optional<std::string> message;
    if (!outcome.ok())
        message = outcome.error().display();
    else
        message = std::move(*outcome);
    if (!message) return std::nullopt;
    record_degradation("validation_error", label, *message);
    log::record(log::Level::Error, kLogTarget, [&] {
        return "wgpu-native validation error while creating '" + std::string(label) + "': " + *message;
    });
    return message;
}

gpu::RenderPipeline create_render_pipeline_scoped(const gpu::Device& device,
                                                  const WGPURenderPipelineDescriptor& descriptor) {
    // Checked before the scope is opened and the device is called, so the throw leaves no
    // validation scope behind.
    require_label(descriptor.label, "render pipelines require a stable label");
    return with_error_scope(device, gpu::from_wgpu(descriptor.label), [&] {
        return gpu::RenderPipeline(gpu::loaded_api().wgpuDeviceCreateRenderPipeline(device.get(), &descriptor));
    });
}

gpu::ComputePipeline create_compute_pipeline_scoped(const gpu::Device& device,
                                                    const WGPUComputePipelineDescriptor& descriptor) {
    require_label(descriptor.label, "compute pipelines require a stable label");
    return with_error_scope(device, gpu::from_wgpu(descriptor.label), [&] {
        return gpu::ComputePipeline(gpu::loaded_api().wgpuDeviceCreateComputePipeline(device.get(), &descriptor));
    });
}

// Opens its own scope instead of using with_error_scope, which drops the message that this
// function has to return. The scope must be open before the create call and closed after it to
// catch that call's error.
Result<gpu::ComputePipeline, std::string> try_create_compute_pipeline_scoped(
    const gpu::Device& device, const WGPUComputePipelineDescriptor& descriptor) {
    require_label(descriptor.label, "compute pipelines require a stable label");
    gpu::ValidationScope scope(device);
    gpu::ComputePipeline pipeline(gpu::loaded_api().wgpuDeviceCreateComputePipeline(device.get(), &descriptor));
    if (auto message = report_scope_outcome(gpu::from_wgpu(descriptor.label), scope.close()))
        return unexpected(std::move(*message));
    return pipeline;
}

}  // namespace qv::shader_registry
