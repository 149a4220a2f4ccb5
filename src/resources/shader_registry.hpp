// The shader registry: every WGSL module the engine creates is labelled and
// registered, process-wide, with the SHA-256 of its text, so that a render
// certificate can name exactly which shader texts made an image. Pipelines
// are created inside validation error scopes, so that a validation error
// becomes a degradation record rather than an uncaptured device error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "gpu/handles.hpp"
#include "gpu/sync.hpp"

namespace qv::shader_registry {

// Replaces every CR LF by LF; a lone CR or LF stays.
std::string normalize_line_ends(std::string_view source);

// 64 lower-case hex digits of the SHA-256 of the normalised source.
std::string shader_digest(std::string_view source);

struct Registration {
    std::string module_label;  // the label, or "label#n" for a new text under a taken label
    std::string digest;
    bool duplicate = false;    // the label was already taken by another text
};

// The registry step of module creation: registers the digest of the
// (already normalised) source under the label, or under the first "label#n"
// (n = 2, 3, ...) that is free or already holds this digest. Entries are
// never replaced or removed.
Registration register_source(std::string_view label, std::string_view normalized_source);

// A module together with the label it was registered under and its digest.
// Uses must be recorded under `label`: a second text under a taken label is
// registered as "label#n", and only that name carries its own digest.
struct LabeledShaderModule {
    gpu::ShaderModule module;
    std::string label;
    std::string digest;
};

// Normalises and registers the source (recording "duplicate_shader_label"
// when the label already named another text), then creates the module
// under the chosen label from the normalised text. WGSL that does not
// compile is a Render error; its registration stays.
RenderResult<LabeledShaderModule> create_labeled_shader_module(const gpu::Device& device, std::string_view label,
                                                               std::string_view source);

// While a render capture is open on this thread, copies the digest
// registered under exactly this label into it; an unknown label records
// "shader_provenance_missing". Outside a capture it does nothing.
void record_shader_use(std::string_view label);
inline void record_shader_use(const LabeledShaderModule& module) { record_shader_use(module.label); }

// A copy of the registry, ordered by label.
std::map<std::string, std::string> shader_hashes_snapshot();

// The calling thread's shader-use capture: opening sets an empty map
// (replacing an open one), taking returns it and leaves none open.
void open_shader_capture();
std::optional<std::map<std::string, std::string>> take_shader_capture();

// What a closed validation scope reported: the error text, if any. A
// captured error is recorded as a "validation_error" degradation named by
// the label and logged at error level; a scope that could not be closed
// counts as an error with its own text.
std::optional<std::string> report_scope_outcome(std::string_view label,
                                                RenderResult<std::optional<std::string>> outcome);

// Runs `create` inside a validation scope and returns its object whatever the
// scope caught (an object made with a validation error is invalid, and using
// it fails later).
template <class Create>
auto with_error_scope(const gpu::Device& device, std::string_view label, Create&& create) {
    gpu::ValidationScope scope(device);
    auto object = std::forward<Create>(create)();
    report_scope_outcome(label, scope.close());
    return object;
}

// Pipelines need a stable label: an unlabelled descriptor is a programming
// error (std::logic_error "render pipelines require a stable label" /
// "compute pipelines require a stable label") and reaches no device.
gpu::RenderPipeline create_render_pipeline_scoped(const gpu::Device& device,
                                                  const WGPURenderPipelineDescriptor& descriptor);
gpu::ComputePipeline create_compute_pipeline_scoped(const gpu::Device& device,
                                                    const WGPUComputePipelineDescriptor& descriptor);
// The pipeline, or the text of the validation error its creation caused
// (recorded and logged as above; the invalid pipeline is dropped).
Result<gpu::ComputePipeline, std::string> try_create_compute_pipeline_scoped(
    const gpu::Device& device, const WGPUComputePipelineDescriptor& descriptor);

}  // namespace qv::shader_registry
