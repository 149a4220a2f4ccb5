// A colour ramp built from user colour stops: the sorted stops, the value
// domain they span and the look-up texture of the baked palette, which the
// ramp shares with whoever else draws with it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/colormap/color_stops.hpp"
#include "render/colormap/gpu/colormap_lut.hpp"
#include "foundation/core/error.hpp"

namespace qv::render::colormap {

class Colormap1D {
public:
    Colormap1D(std::vector<ColorStop> stops, std::shared_ptr<const ColormapLUT> lut, float min, float max)
        : stops_(std::move(stops)), lut_(std::move(lut)), min_(min), max_(max) {}

    // Uploads the baked palette (bake_color_stops) as the ramp's look-up
    // texture; its error is the texture's.
    static Result<Colormap1D> create(const gpu::Device& device, const gpu::Queue& queue, BakedColormap baked,
                                           float min, float max, bool srgb);

    const std::vector<ColorStop>& stops() const noexcept { return stops_; }
    const std::shared_ptr<const ColormapLUT>& lut() const noexcept { return lut_; }
    std::pair<float, float> domain() const noexcept { return {min_, max_}; }
    // How many hold the look-up texture, this ramp included.
    long lut_refs() const noexcept { return lut_.use_count(); }

    // "Colormap1D(stops=2, domain=(0.000, 1.000), lut_refs=1)".
    std::string repr() const;

private:
    std::vector<ColorStop> stops_;
    std::shared_ptr<const ColormapLUT> lut_;
    float min_;
    float max_;
};

}  // namespace qv::render::colormap
