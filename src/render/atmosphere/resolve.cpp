#include "render/atmosphere/resolve.hpp"

#include "render/atmosphere/bank.hpp"

namespace qv::render::atmosphere {

Result<AtmosphereLutHandle> resolve_atmosphere_luts(const AtmosphereConfig& config,
                                                              const BakeOptions& options) {
    QV_TRY(config.validate());
    auto shipped = load_precomputed_atmosphere_luts(config);
    if (shipped.ok()) return AtmosphereLutHandle::from_luts(std::move(shipped).value());
    // Only a configuration the bank cannot serve is baked; any other error
    // (a ledger refusal, say) would fail the bake the same way.
    if (shipped.error().kind() != ErrorKind::Unsupported) return unexpected(std::move(shipped).error());
    auto baked = bake_atmosphere_luts(config, options);
    QV_TRY(baked);
    return AtmosphereLutHandle::from_luts(std::move(baked).value());
}

}  // namespace qv::render::atmosphere
