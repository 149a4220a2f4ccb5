/*
 * Validates the settings held by the Python-facing object, converts them to the native record and
 * estimates shadow-map memory from that record. The estimate runs the full conversion first, so
 * settings that fail a check yield the same error from both calls.
 */
#include "render/shadows/settings.hpp"

namespace qv::render::shadows {

namespace {

// Moment-map bytes per texel counted by the memory estimate.
std::uint64_t moment_bytes_per_texel(ShadowTechnique technique) {
    // Techniques outside the moment group add nothing, leaving just the depth map in the estimate.
    switch (technique) {
        case ShadowTechnique::VSM: return 8;
        case ShadowTechnique::EVSM:
        case ShadowTechnique::MSM: return 16;
        default: return 0;
    }
}


}  // namespace

Result<ShadowSettings> PyShadowSettings::to_native() const {
    const auto tech = technique_from_exact_name(technique);
    if (!tech) return unexpected(Error::invalid_argument("Unknown shadow technique: " + technique));
    // Zero is tested ahead of the power-of-two check, which would also refuse it but with a less
    // direct message.
    if (map_res == 0) return unexpected(Error::invalid_argument("map_res must be greater than zero"));
    if (map_res > 4096)
        return unexpected(Error::invalid_argument("map_res must be <= 4096, got " + std::to_string(map_res)));
    // 3000 passes the upper limit yet has several bits set and is refused; 2048 has one and
    // passes.
    if (!std::has_single_bit(map_res))
        return unexpected(Error::invalid_argument("map_res must be power of two, got " + std::to_string(map_res)));
    // These three values are checked for PCSS alone; under another technique they are copied into
    // the record as they are, negative ones included.
    if (*tech == ShadowTechnique::PCSS) {
        if (pcss_blocker_radius < 0.0f)
            return unexpected(Error::invalid_argument("pcss_blocker_radius must be non-negative"));
        if (pcss_filter_radius < 0.0f)
            return unexpected(Error::invalid_argument("pcss_filter_radius must be non-negative"));
        if (light_size <= 0.0f) return unexpected(Error::invalid_argument("light_size must be positive for PCSS"));
    }
    if (is_moment_technique(*tech) && moment_bias <= 0.0f)
        return unexpected(Error::invalid_argument("moment_bias must be positive for moment-based techniques"));

    ShadowSettings record;
    record.tech = static_cast<std::uint32_t>(*tech);
    record.map_res = map_res;
    record.bias = bias;
    record.normal_bias = normal_bias;
    record.softness = softness;
    record.pcss_blocker_radius = pcss_blocker_radius;
    record.pcss_filter_radius = pcss_filter_radius;
    record.light_size = light_size;
    record.moment_bias = moment_bias;
    return record;
}

Result<double> PyShadowSettings::memory_mb() const {
    auto record = to_native();
    QV_TRY(record);
    // Widened to 64 bits before squaring. At 2048 there are 4194304 texels: PCF counts 4 bytes
    // each, 16 MiB, and VSM 4 + 8 bytes, 48 MiB. The figure covers a single layer, not one per
    // cascade.
    const std::uint64_t r = record->map_res;
    const std::uint64_t texels = r * r;
    const std::uint64_t bytes =
        texels * 4 + texels * moment_bytes_per_texel(static_cast<ShadowTechnique>(record->tech));
    return static_cast<double>(bytes) / 1048576.0;
}

}  // namespace qv::render::shadows
