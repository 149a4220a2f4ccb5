#include "terrain/params/sampling_settings.hpp"

namespace qv::terrain::params {

std::uint32_t clamp_anisotropy(std::int64_t requested) noexcept {
    if (requested < 1) return 1;
    if (requested > 16) return 16;
    return static_cast<std::uint32_t>(requested);
}

}  // namespace qv::terrain::params
