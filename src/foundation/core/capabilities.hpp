// The optional device features the engine asks for. A device is never
// refused for lacking one: each missing feature becomes a degradation record
// saying what the engine does without it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

enum class OptionalFeature : std::uint8_t {
    TimestampQuery,
    PipelineStatisticsQuery,
    TextureBindingArray,
    SampledTextureAndStorageBufferArrayNonUniformIndexing,
    ShaderPrimitiveIndex,
    TextureCompressionBc,
    Float32Filterable,
    IndirectFirstInstance,
    MultiDrawIndirect,
    MultiDrawIndirectCount,
};

inline constexpr std::size_t kOptionalFeatureCount = 10;

struct OptionalFeatureInfo {
    OptionalFeature feature;
    std::string_view key;
    std::string_view consequence;
};

// The ten features in their fixed order (the order of every name list and
// of the degradation records).
const std::array<OptionalFeatureInfo, kOptionalFeatureCount>& optional_feature_table();

class FeatureSet {
public:
    constexpr FeatureSet() = default;
    static FeatureSet all();
    void insert(OptionalFeature f) { bits_ |= bit(f); }
    bool contains(OptionalFeature f) const { return (bits_ & bit(f)) != 0; }
    bool empty() const { return bits_ == 0; }
    bool operator==(const FeatureSet&) const = default;

private:
    static constexpr std::uint32_t bit(OptionalFeature f) { return 1u << static_cast<unsigned>(f); }
    std::uint32_t bits_ = 0;
};

struct CapabilitySet {
    FeatureSet wanted;   // always all ten
    FeatureSet granted;  // what the device is (to be) created with

    // Records a "capability_absent" degradation for each feature the adapter
    // lacks and grants the rest.
    static CapabilitySet negotiate(FeatureSet adapter_features);
    // After a failed device request: records the failure and, for every
    // feature that had been granted, its absence; then grants nothing.
    void downgrade_after_request_failure(std::string_view error_text);
    // Keys of the set's features, in table order.
    static std::vector<std::string_view> wanted_names(FeatureSet set);
};

}  // namespace qv
