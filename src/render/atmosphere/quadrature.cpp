#include "render/atmosphere/quadrature.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace qv::render::atmosphere {

namespace {

struct GaussLegendreRing {
    float mu;
    float sine;  // tabulated with the node: recomputing it from mu differs in the last digits
    float weight;
};

// The upper half of the 16-point rule on [-1, 1]; the lower rings mirror it.
constexpr GaussLegendreRing kUpperRings[8] = {
    {0.09501251f, 0.99547607f, 0.1894506f},   {0.28160354f, 0.95953083f, 0.18260342f},
    {0.45801678f, 0.88894355f, 0.16915652f},  {0.61787623f, 0.7862754f, 0.14959599f},
    {0.7554044f, 0.6552589f, 0.12462897f},    {0.8656312f, 0.5006822f, 0.09515851f},
    {0.944575f, 0.32829565f, 0.062253524f},   {0.9894009f, 0.14520948f, 0.02715246f},
};

std::vector<QuadratureDirection> build_quadrature() {
    std::vector<QuadratureDirection> table;
    table.reserve(32);
    const float azimuth_step = 0.19634955f;  // 2 pi / 32 in single precision
    for (std::size_t ring = 0; ring < kQuadratureRings; ++ring) {
        const GaussLegendreRing& node = ring < 8 ? kUpperRings[7 - ring] : kUpperRings[ring - 8];
        const float mu = ring < 8 ? -node.mu : node.mu;
        for (std::size_t k = 0; k < kQuadratureAzimuths; ++k) {
            const double phi = (static_cast<double>(k) + 0.5) * 2.0 * std::numbers::pi / 32.0;
            const float cos_phi = static_cast<float>(std::cos(phi));
            const float sin_phi = static_cast<float>(std::sin(phi));
            table.push_back({cos_phi * node.sine, mu, sin_phi * node.sine, node.weight * azimuth_step});
        }
    }
    return table;
}

}  // namespace

std::span<const QuadratureDirection, kQuadratureSize> angular_quadrature() {
    // Built by the first caller; concurrent first callers wait for it.
    static const std::vector<QuadratureDirection> table = build_quadrature();
    return std::span<const QuadratureDirection, kQuadratureSize>(table.data(), kQuadratureSize);
}

}  // namespace qv::render::atmosphere
