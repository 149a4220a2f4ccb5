// The light data the initial-candidate kernel samples: light samples, their
// alias table and their selection probabilities, built from the scene's
// directional light weighted by its luminous power.
#pragma once

#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/restir/types.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::restir {

struct LightTables {
    std::vector<restir::LightSample> samples;
    std::vector<restir::AliasEntry> alias_entries;
    std::vector<float> probabilities;
};

// The light's weight is intensity x Rec. 709 luminance of its colour, times
// its importance when that is positive, clamped at 0. Its sample points
// toward the light (the negated direction) with type 1.
LightTables light_tables(const wavefront::DirectionalLight& light);

struct LightBuffers {
    gpu::resources::TrackedBuffer samples;        // "restir-light-samples-buffer"
    gpu::resources::TrackedBuffer alias_entries;  // "restir-alias-entries-buffer"
    gpu::resources::TrackedBuffer probabilities;  // "restir-light-probs-buffer"
};

// The tables in three storage buffers, created in that order; the first
// creation that fails is returned and the buffers made before it released.
Result<LightBuffers> build_light_samples_and_alias(const gpu::Device& device, const wavefront::DirectionalLight& light);

}  // namespace qv::trace::restir
