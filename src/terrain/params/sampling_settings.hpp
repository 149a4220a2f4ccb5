// The terrain material sampler: anisotropy, filters and address modes.
#pragma once

#include <cstdint>

#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

struct SamplingSettingsNative {
    std::uint32_t anisotropy = 1;  // 1 to 16
    FilterModeNative mag_filter = FilterModeNative::Linear;
    FilterModeNative min_filter = FilterModeNative::Linear;
    FilterModeNative mip_filter = FilterModeNative::Linear;
    AddressModeNative address_u = AddressModeNative::Repeat;
    AddressModeNative address_v = AddressModeNative::Repeat;
    AddressModeNative address_w = AddressModeNative::Repeat;

    bool operator==(const SamplingSettingsNative&) const = default;
};

// Any requested anisotropy into 1 to 16 (0 and negative counts give 1).
std::uint32_t clamp_anisotropy(std::int64_t requested) noexcept;

}  // namespace qv::terrain::params
