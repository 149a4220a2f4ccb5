/*
 * Ties shader labels to the SHA-256 digests of their texts and creates modules and pipelines under
 * stable labels. A source has its line ends normalised, is registered, and is then handed to the
 * device under the label the registry settled on. The registry is shared by the whole process
 * behind a mutex, while a capture belongs to one thread. Between opening and taking a capture,
 * recorded shader uses copy their digests from the registry into it. Pipeline creation passes
 * errors through and also reports those that are not invalid arguments.
 */
#include "gpu/resources/shader_registry.hpp"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "foundation/crypto/sha256.hpp"
#include "gpu/resources/shader_text_recorder.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "foundation/util/log.hpp"

namespace qv::gpu::resources::shader_registry {
namespace {

constexpr std::string_view kLogTarget = "quarvex::core::shader_registry";

// Guards `registry`. It is held around map work only, never while hashing a source or recording a
// degradation.
std::mutex registry_mutex;
// Module label to digest. Entries are added but not changed or removed here, so a label keeps its
// meaning for the life of the process.
std::map<std::string, std::string, std::less<>> registry;
// Empty means that no capture is open, while an empty map means one is open with nothing recorded
// yet. Being per thread, it needs no lock, and uses on other threads don't reach it.
thread_local std::optional<std::map<std::string, std::string>> render_capture;

std::string digest_of_normalized(std::string_view normalized) {
    return foundation::crypto::to_hex(foundation::crypto::sha256(normalized));
}

}  // namespace

// Only a carriage return directly before a line feed is dropped: "a\r\nb" becomes "a\nb", and a
// lone "\r" stays.
std::string normalize_line_ends(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
        out.push_back(source[i]);
    }
    return out;
}

// Normalises just as module creation does, so a text saved with either line ending matches the
// registered digest.
std::string shader_digest(std::string_view source) { return digest_of_normalized(normalize_line_ends(source)); }

// Hashes the text as given, so the caller must normalise it first. Say text A registers as "sky":
// a different text B then gets "sky#2", and a third gets "sky#3". Registering A or B again returns
// the same label as before, though B is still flagged as a duplicate.
Registration register_source(std::string_view label, std::string_view normalized_source) {
    Registration result{std::string(label), digest_of_normalized(normalized_source), false};
    std::lock_guard lock(registry_mutex);
    auto it = registry.find(label);
    if (it == registry.end()) {
        registry.emplace(result.module_label, result.digest);
        return result;
    }
    if (it->second == result.digest) return result;
    result.duplicate = true;
    // The lock is held from the search through the insertion, so two threads can't claim one
    // suffix for different texts. The loop ends at the first label that is free or already holds
    // this digest.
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

Result<LabeledShaderModule> create_labeled_shader_module(const gpu::Device& device, std::string_view label,
                                                               std::string_view source) {
    const std::string normalized = normalize_line_ends(source);
    // The entry stays even if the device refuses the module below; another try with the same text
    // gets the same label.
    Registration registration = register_source(label, normalized);
    if (registration.duplicate) {
        record_degradation("duplicate_shader_label", label,
                           "two distinct WGSL sources share a label; certificate keys may be ambiguous");
    }
    auto module = gpu::create_shader_module(device, registration.module_label, normalized);
    QV_TRY(module);
    // Reached only once the device has accepted the module, and placed before the return because
    // that moves the label and digest away.
    record_accepted_shader_text(registration.module_label, registration.digest, normalized);
    return LabeledShaderModule{std::move(*module), std::move(registration.module_label),
                               std::move(registration.digest)};
}

// Does nothing unless this thread has a capture open. The label must be the one registration
// returned, suffix included, or the digest of another text would be recorded.
void record_shader_use(std::string_view label) {
    if (!render_capture) return;
    // The digest is copied out so that the lock is released before anything is recorded.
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
    if (render_capture) (*render_capture)[std::string(label)] = std::move(*digest);
}

std::map<std::string, std::string> shader_hashes_snapshot() {
    std::lock_guard lock(registry_mutex);
    return {registry.begin(), registry.end()};
}

// Opening again while a capture is open discards what it held and starts empty.
void open_shader_capture() { render_capture.emplace(); }

std::optional<std::map<std::string, std::string>> take_shader_capture() {
    // The exchange also closes the capture; merely moving the optional out would leave it engaged,
    // and later uses would still be recorded.
    return std::exchange(render_capture, std::nullopt);
}

// The parts are assembled from the paths in the order given, and the joined text is registered as
// one source under `label`.
Result<LabeledShaderModule> create_library_module(const gpu::Device& device, std::string_view label,
                                                  std::initializer_list<std::string_view> library_paths) {
    std::vector<shaders::ShaderPart> parts;
    for (std::string_view path : library_paths) parts.push_back({path, shaders::required_text(path), true});
    return create_labeled_shader_module(device, label, shaders::assemble_parts(parts));
}

namespace {

// Reports a failed pipeline twice, as a degradation and in the log; the callers still return the
// error itself.
void record_refusal(std::string_view label, const Error& error) {
    // A description the layer refused before the device saw it is the caller's
    // fault, not the device's verdict.
    if (error.kind() == ErrorKind::InvalidArgument) return;
    const std::string message = error.message();
    record_degradation("validation_error", label, message);
    foundation::util::log::record(foundation::util::log::Level::Error, kLogTarget,
                [&] { return "wgpu-native validation error while creating '" + std::string(label) + "': " + message; });
}

}  // namespace

Result<gpu::RenderPipeline> create_render_pipeline_scoped(const gpu::Device& device,
                                                          const gpu::RenderPipelineSpec& spec) {
    // A missing label is a mistake in the calling code, so it throws instead of coming back as a
    // Result error.
    if (spec.label.empty()) throw std::logic_error("render pipelines require a stable label");
    auto pipeline = gpu::create_render_pipeline(device, spec);
    if (!pipeline) record_refusal(spec.label, pipeline.error());
    return pipeline;
}

// Collects a pipeline whose creation was started in the background. The label serves only the
// check and the report here, so it should be the one the pipeline was started with.
Result<gpu::RenderPipeline> take_render_pipeline_scoped(gpu::BackgroundRenderPipeline& pending,
                                                        std::string_view label) {
    if (label.empty()) throw std::logic_error("render pipelines require a stable label");
    auto pipeline = pending.take();
    if (!pipeline) record_refusal(label, pipeline.error());
    return pipeline;
}

Result<gpu::ComputePipeline> create_compute_pipeline_scoped(const gpu::Device& device,
                                                            const gpu::ComputePipelineSpec& spec) {
    if (spec.label.empty()) throw std::logic_error("compute pipelines require a stable label");
    auto pipeline = gpu::create_compute_pipeline(device, spec);
    // The error is only read here, so the caller gets the same failure that was reported.
    if (!pipeline) record_refusal(spec.label, pipeline.error());
    return pipeline;
}

}  // namespace qv::gpu::resources::shader_registry
