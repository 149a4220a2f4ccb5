/*
 * Uploads a baked palette as a look-up texture and joins it, behind a shared pointer, with the
 * sorted stops and the domain in one ramp, which can also describe itself as text.
 */
#include "render/colormap/gpu/colormap1d.hpp"

#include <cstdio>

namespace qv::render::colormap {

namespace {

// Three decimals (domains are finite by construction).
std::string three_decimals(float value) {
    // Wide enough for any finite float: a sign, 39 digits, the point, three decimals and the
    // terminator make 45 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

}  // namespace

Result<Colormap1D> Colormap1D::create(const gpu::Device& device, const gpu::Queue& queue, BakedColormap baked,
                                            float min, float max, bool srgb) {
    auto lut = ColormapLUT::new_single_palette(device, queue, baked.palette, srgb);
    if (!lut) return unexpected(std::move(lut).error());
    return Colormap1D(std::move(baked.stops), std::make_shared<const ColormapLUT>(std::move(*lut)), min, max);
}

std::string Colormap1D::repr() const {
    return "Colormap1D(stops=" + std::to_string(stops_.size()) + ", domain=(" + three_decimals(min_) + ", " +
           three_decimals(max_) + "), lut_refs=" + std::to_string(lut_refs()) + ")";
}

}  // namespace qv::render::colormap
