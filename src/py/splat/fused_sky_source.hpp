// The sky of a fused view from the terrain sky's Hosek-Wilkie tables. The
// tracers may not reach the terrain renderer, so the fused render takes its
// coefficients from its caller; this is the one the bindings hand it.
#pragma once

#include "terrain/sky/hosek_sky.hpp"
#include "trace/hybrid/fused_sky.hpp"

namespace qv::py::splat {

class HosekFusedSkySource final : public trace::hybrid::render_fused::FusedSkySource {
public:
    trace::hybrid::render_fused::FusedSkyCoefficients coefficients(
        const trace::hybrid::render_fused::FusedSkyModel& model) const override {
        const qv::terrain::sky::HosekSkyState state =
            qv::terrain::sky::hosek_rgb_sky(model.turbidity, model.ground_albedo, model.solar_elevation);
        return {state.configs, state.radiances};
    }
};

}  // namespace qv::py::splat
