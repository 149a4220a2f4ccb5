/*
 * Settles which optional GPU features are in use and records what is lost without the others. One
 * table gives each feature its key and the consequence of its absence, and every function here
 * walks it, so a new row takes part in all of them. Negotiation comes first and fills the granted
 * set; the downgrade is for when the request made with that set fails, and empties it.
 */
#include "foundation/core/capabilities.hpp"

#include "foundation/core/degradation.hpp"

namespace qv {

// Built once on the first call and kept for the program's life, so the reference stays valid. The
// array's length is kOptionalFeatureCount: surplus rows do not compile, but missing ones would be
// filled in silently and walked like the rest.
const std::array<OptionalFeatureInfo, kOptionalFeatureCount>& optional_feature_table() {
    static const std::array<OptionalFeatureInfo, kOptionalFeatureCount> table = {{
        {OptionalFeature::TimestampQuery, "timestamp_query",
         "per-pass GPU timings unavailable; certificate passes[].gpu_ms will be 0"},
        {OptionalFeature::PipelineStatisticsQuery, "pipeline_statistics_query",
         "pipeline_stats absent from certificate passes[]"},
        {OptionalFeature::TextureBindingArray, "texture_binding_array",
         "terrain LUT texture-array bind path disabled; single-LUT rebind path used"},
        {OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing,
         "sampled_texture_and_storage_buffer_array_non_uniform_indexing",
         "non-uniform descriptor indexing unavailable; bindless paths disabled"},
        {OptionalFeature::ShaderPrimitiveIndex, "shader_primitive_index",
         "@builtin(primitive_index) unavailable; the terrain visibility-buffer write pass cannot compile"},
        {OptionalFeature::TextureCompressionBc, "texture_compression_bc",
         "BC-compressed textures cannot upload natively; loader reports unsupported"},
        {OptionalFeature::Float32Filterable, "float32_filterable",
         "float32 textures sample without filtering (nearest)"},
        {OptionalFeature::IndirectFirstInstance, "indirect_first_instance",
         "indirect draws with non-zero first_instance unavailable"},
        {OptionalFeature::MultiDrawIndirect, "multi_draw_indirect",
         "terrain indirect draws are issued in a CPU loop instead of one multi-draw call"},
        {OptionalFeature::MultiDrawIndirectCount, "multi_draw_indirect_count",
         "terrain compacted indirect counts cannot drive one GPU multi-draw call; a CPU draw loop is used"},
    }};
    return table;
}

FeatureSet FeatureSet::all() {
    FeatureSet s;
    for (const auto& row : optional_feature_table()) s.insert(row.feature);
    return s;
}

CapabilitySet CapabilitySet::negotiate(FeatureSet adapter_features) {
    CapabilitySet caps;
    caps.wanted = FeatureSet::all();
    for (const auto& row : optional_feature_table()) {
        // Only features with a row here can be granted; others the adapter offers are ignored.
        if (adapter_features.contains(row.feature)) {
            caps.granted.insert(row.feature);
        } else {
            record_degradation("capability_absent", row.key, row.consequence);
        }
    }
    return caps;
}

// Records the cause first, then each feature that had been granted. Those the adapter lacked were
// recorded by negotiate and are not repeated: with two of the ten absent, negotiate records two
// and this adds one plus eight. The wanted set stays as it was.
void CapabilitySet::downgrade_after_request_failure(std::string_view error_text) {
    record_degradation("capability_request_failed", "negotiated_features", error_text);
    for (const auto& row : optional_feature_table()) {
        if (granted.contains(row.feature)) record_degradation("capability_absent", row.key, row.consequence);
    }
    // Cleared only after the loop, which needs the old set to know what was lost.
    granted = FeatureSet();
}

// Names come out in table order, whatever order the set was filled in, and an empty set gives an
// empty list. Any set may be passed, not just the wanted one.
std::vector<std::string_view> CapabilitySet::wanted_names(FeatureSet set) {
    std::vector<std::string_view> names;
    for (const auto& row : optional_feature_table()) {
        if (set.contains(row.feature)) names.push_back(row.key);
    }
    return names;
}

}  // namespace qv
