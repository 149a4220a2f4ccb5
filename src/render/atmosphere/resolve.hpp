// Tables for any valid configuration: the shipped bank where it can serve
// the configuration, the offline bake where it refuses it.
#pragma once

#include "render/atmosphere/bake.hpp"
#include "render/atmosphere/runtime_handle.hpp"

namespace qv::render::atmosphere {

Result<AtmosphereLutHandle> resolve_atmosphere_luts(const AtmosphereConfig& config,
                                                              const BakeOptions& options = {});

}  // namespace qv::render::atmosphere
