/*
 * Turns one directional light into the three tables the candidate kernel samples and uploads them
 * as storage buffers. light_tables does the arithmetic on the host without touching the device,
 * and build_light_samples_and_alias passes its result through create_with once per table. The
 * tables are parallel: entry 0 of each describes the same light.
 */
#include "trace/restir/light_data.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "gpu/webgpu/buffers.hpp"
#include "trace/restir/alias_table.hpp"

namespace qv::trace::restir {

namespace {

// The coefficients sum to 1, so white (1, 1, 1) gives 1, while (1, 0.5, 0) gives 0.2126 + 0.3576 =
// 0.5702.
float luminance(const float (&rgb)[3]) noexcept { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

template <class T>
Result<gpu::resources::TrackedBuffer> create_with(const gpu::Device& device, std::string label, const std::vector<T>& values) {
    return gpu::resources::tracked_create_buffer_init(
        device, {std::move(label), gpu::bytes_of(std::span<const T>(values)),
                 WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst});
}

}  // namespace

LightTables light_tables(const wavefront::DirectionalLight& light) {
    const float base = light.intensity * luminance(light.color);
    // An importance of 0 or below leaves the weight at base rather than switching the light off.
    // Importance steers selection alone: sample.intensity below is taken from base without it.
    const float weight = light.importance > 0.0f ? std::max(base * light.importance, 0.0f) : std::max(base, 0.0f);
    restir::LightSample sample;
    sample.light_index = 0;
    for (int axis = 0; axis < 3; ++axis) sample.direction[axis] = -light.direction[axis];
    sample.intensity = std::max(base, 0.0f);
    sample.light_type = restir::kLightDirectional;

    LightTables tables;
    tables.samples = {sample};
    const std::vector<float> weights = {weight};
    tables.alias_entries = alias_table(weights);
    float total = 0.0f;
    for (float w : weights) total += w;
    // A total of 0 would divide 0 by 0, so black lights share the probability evenly. With the
    // single weight here, both branches give 1.
    for (float w : weights)
        tables.probabilities.push_back(total > 0.0f ? w / total : 1.0f / static_cast<float>(weights.size()));
    return tables;
}

Result<LightBuffers> build_light_samples_and_alias(const gpu::Device& device, const wavefront::DirectionalLight& light) {
    const LightTables tables = light_tables(light);
    auto samples = create_with(device, "restir-light-samples-buffer", tables.samples);
    if (!samples.ok()) return unexpected(samples.error());
    auto alias_entries = create_with(device, "restir-alias-entries-buffer", tables.alias_entries);
    if (!alias_entries.ok()) return unexpected(alias_entries.error());
    auto probabilities = create_with(device, "restir-light-probs-buffer", tables.probabilities);
    if (!probabilities.ok()) return unexpected(probabilities.error());
    return LightBuffers{std::move(*samples), std::move(*alias_entries), std::move(*probabilities)};
}

}  // namespace qv::trace::restir
