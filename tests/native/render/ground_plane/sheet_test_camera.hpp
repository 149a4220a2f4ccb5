// A pinhole camera for the flat-sheet picture tests: the projection × view
// the renderers are given, and the ray through a pixel's centre, so that a
// test can say which world point each pixel shows. The view is a plain
// look-at at any distance from the origin (the tests place cameras far out).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "foundation/math/vector.hpp"
#include "render/camera/mat4.hpp"
#include "render/camera/projection.hpp"

namespace qv::sheet_test {

struct TestCamera {
    foundation::math::DVec3 eye;
    foundation::math::DVec3 target;
    foundation::math::DVec3 up;
    float fovy_deg = 90.0f;
    float znear = 0.5f;
    float zfar = 5000.0f;
    std::uint32_t width = 64;
    std::uint32_t height = 64;

    foundation::math::DVec3 forward() const { return normalize(target - eye); }
    foundation::math::DVec3 right() const { return normalize(cross(forward(), up)); }
    foundation::math::DVec3 true_up() const { return cross(right(), forward()); }

    render::camera::Mat4 view_proj() const {
        const foundation::math::DVec3 f = forward(), r = right(), u = true_up();
        render::camera::Mat4 view = render::camera::Mat4::identity();
        for (int c = 0; c < 3; ++c) {
            view.at(0, c) = static_cast<float>(r[c]);
            view.at(1, c) = static_cast<float>(u[c]);
            view.at(2, c) = static_cast<float>(-f[c]);
        }
        view.at(0, 3) = static_cast<float>(-dot(r, eye));
        view.at(1, 3) = static_cast<float>(-dot(u, eye));
        view.at(2, 3) = static_cast<float>(dot(f, eye));
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        return render::camera::checked_perspective(fovy_deg, aspect, znear, zfar).value() * view;
    }

    std::array<float, 3> eye_f() const {
        return {static_cast<float>(eye[0]), static_cast<float>(eye[1]), static_cast<float>(eye[2])};
    }

    // The direction through the centre of pixel (x, y), row 0 at the top.
    foundation::math::DVec3 pixel_ray(std::uint32_t x, std::uint32_t y) const {
        const double t = std::tan(fovy_deg * 3.14159265358979323846 / 360.0);
        const double aspect = static_cast<double>(width) / height;
        const double ndc_x = (x + 0.5) / width * 2.0 - 1.0;
        const double ndc_y = 1.0 - (y + 0.5) / height * 2.0;
        return normalize(forward() + (right() * (ndc_x * t * aspect) + true_up() * (ndc_y * t)));
    }

    // Where the ray through pixel (x, y) meets the plane y = h in front of
    // the camera, if it does.
    std::optional<foundation::math::DVec3> hit_plane(std::uint32_t x, std::uint32_t y, double h) const {
        const foundation::math::DVec3 d = pixel_ray(x, y);
        if (std::abs(d[1]) < 1e-12) return std::nullopt;
        const double s = (h - eye[1]) / d[1];
        if (s <= 0) return std::nullopt;
        return eye + d * s;
    }
};

}  // namespace qv::sheet_test
