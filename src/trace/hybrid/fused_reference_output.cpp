/*
 * Labels pixels of the finished reference image by matching their albedo to the nearest of three
 * reference colours, with 0 for a pixel that hit nothing. pixel_class does the bounds checks and
 * the classifier then works on plain values.
 */
#include "trace/hybrid/fused_reference_output.hpp"

#include <string>

namespace qv::trace::hybrid {

namespace {

float reference_squared_distance(const std::array<float, 3>& a, const std::array<float, 3>& b) noexcept {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

std::uint8_t render_fused::fused_reference_class(float depth, const std::array<float, 3>& albedo) noexcept {
    // A NaN depth fails this comparison too and counts as a miss.
    if (!(depth > 0.0f)) return 0;
    if (albedo[0] == 0.0f && albedo[1] == 0.0f && albedo[2] == 0.0f) return 0;
    std::uint8_t best = 1;
    float nearest = reference_squared_distance(albedo, kFusedReferenceTerrainAlbedo);
    // Strict comparisons settle ties in favour of the lower class, so terrain wins over splat and
    // splat over LiDAR.
    if (const float d = reference_squared_distance(albedo, kFusedReferenceSplatAlbedo); d < nearest) {
        best = 2;
        nearest = d;
    }
    if (reference_squared_distance(albedo, kFusedReferenceLidarAlbedo) < nearest) best = 3;
    return best;
}

Result<std::uint8_t> FusedReferenceOutput::pixel_class(std::size_t pixel) const {
    // Widened before multiplying, so large images cannot wrap at 32 bits.
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Dividing the size rounds down, so a trailing partial triple is refused: 5 floats cover only
    // pixel 0.
    if (pixel >= pixels || pixel >= depth.size() || pixel >= albedo.size() / 3)
        return unexpected(Error::invalid_argument("pixel " + std::to_string(pixel) + " is outside the " +
                                                  std::to_string(width) + "x" + std::to_string(height) +
                                                  " fused reference image"));
    return render_fused::fused_reference_class(depth[pixel],
                                               {albedo[3 * pixel], albedo[3 * pixel + 1], albedo[3 * pixel + 2]});
}

}  // namespace qv::trace::hybrid
