/*
 * Fills a settings record whose integer threshold field carries the float 0.25 as raw bits,
 * 0x3E800000.
 */
#include "trace/wavefront/records.hpp"

#include <bit>

namespace qv::trace::wavefront {

RestirSettings default_restir_settings() noexcept {
    RestirSettings settings;
    settings.qmc_mode = 1;
    settings.adaptive_threshold_u32 = std::bit_cast<std::uint32_t>(0.25f);
    return settings;
}

}  // namespace qv::trace::wavefront
