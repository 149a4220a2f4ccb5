#include "terrain/renderer/passes/water_reflection/water_reflection_matrix.hpp"

namespace qv::terrain_renderer {

// Each product passes through a volatile, so that no compiler may fuse it
// with the sum: a fused multiply-add rounds once where this rounds twice.
Mat4Groups mul_mat4(const Mat4Groups& a, const Mat4Groups& b) noexcept {
    Mat4Groups c{};
    for (int i = 0; i < 4; ++i) {
        std::array<float, 4> acc{0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            for (int j = 0; j < 4; ++j) {
                const volatile float product = a[i][k] * b[k][j];
                acc[j] = acc[j] + product;
            }
        }
        c[i] = acc;
    }
    return c;
}

Mat4Groups mat4_groups(const camera::Mat4& m) noexcept {
    Mat4Groups g{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) g[c][r] = m.at(r, c);
    return g;
}

camera::Mat4 mat4_of_groups(const Mat4Groups& g) noexcept {
    camera::Mat4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.at(r, c) = g[c][r];
    return m;
}

}  // namespace qv::terrain_renderer
