// The shader registry: every WGSL module the engine creates is labelled and
// registered, process-wide, with the SHA-256 of its text, so that a render
// certificate can name exactly which shader texts made an image. Pipelines
// the device refuses leave a degradation record as well as an error.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::gpu::resources::shader_registry {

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
Result<LabeledShaderModule> create_labeled_shader_module(const gpu::Device& device, std::string_view label,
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

// Modules assembled from library texts (gpu's full-screen triangle, the
// determinism include, an area's shared include, then the kernel), joined
// by one newline each with their `#include` lines removed, then created as
// create_labeled_shader_module does.
Result<LabeledShaderModule> create_library_module(const gpu::Device& device, std::string_view label,
                                                        std::initializer_list<std::string_view> library_paths);

// Pipelines through the GPU layer with a record of what the device refused:
// a refusal is recorded as a "validation_error" degradation named by the
// label (its consequence the error's message) and logged at error level,
// then returned. Pipelines need a stable label: an unlabelled description is a
// programming error (std::logic_error "render pipelines require a stable
// label" / "compute pipelines require a stable label") and reaches no device.
Result<gpu::RenderPipeline> create_render_pipeline_scoped(const gpu::Device& device,
                                                          const gpu::RenderPipelineSpec& spec);
// A pipeline compiled on the side (gpu::BackgroundRenderPipeline), taken
// with what it refuses recorded as create_render_pipeline_scoped records it.
Result<gpu::RenderPipeline> take_render_pipeline_scoped(gpu::BackgroundRenderPipeline& pending,
                                                        std::string_view label);
Result<gpu::ComputePipeline> create_compute_pipeline_scoped(const gpu::Device& device,
                                                            const gpu::ComputePipelineSpec& spec);

}  // namespace qv::gpu::resources::shader_registry
