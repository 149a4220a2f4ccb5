/*
 * Turns a scene and a camera into an RGBA image by marching a ray through the centre of each
 * pixel. After the size check, the renderer builds one evaluator for the scene's last node and one
 * camera basis, and shares both across all pixels. Each ray advances by the distance the evaluator
 * reports until it hits, leaves the range or runs out of steps, and the material found selects a
 * palette colour.
 */
#include "mesh/sdf/sdf_preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace qv::mesh::sdf {

namespace {

constexpr float kStartDistance = 0.001f;
constexpr float kHitDistance = 0.001f;
constexpr float kMinStep = 0.0001f;
constexpr float kFarDistance = 100.0f;
constexpr int kMaxSteps = 128;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kSky{153, 178, 229};
constexpr std::array<Rgb, 5> kPalette{{{230, 153, 76}, {204, 51, 51}, {51, 204, 51}, {51, 51, 204}, {210, 210, 210}}};

// Materials past the palette share its first colour.
Rgb material_colour(std::uint32_t material) noexcept {
    return material < kPalette.size() ? kPalette[material] : kPalette[0];
}

// A zero length gives an infinite inverse and an infinite length gives 0; both, and a NaN, yield
// the zero vector, which callers detect with is_zero.
Vec3 normalize_or_zero(Vec3 v) noexcept {
    const float inverse = 1.0f / foundation::math::length(v);
    if (std::isfinite(inverse) && inverse > 0.0f) return v * inverse;
    return {};
}

bool is_zero(Vec3 v) noexcept { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

Vec3 or_fallback(Vec3 v, Vec3 fallback) noexcept { return is_zero(v) ? fallback : v; }

// Whether the ray reaches a surface before it leaves the range or runs out
// of steps, and the material there.
bool march(CsgEvaluator& evaluate, Vec3 origin, Vec3 direction, std::uint32_t& material) {
    float t = kStartDistance;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (t >= kFarDistance) return false;
        const CsgResult r = evaluate(origin + direction * t);
        // The test is on the signed value, so a ray that starts inside a solid hits on its first
        // step.
        if (r.distance < kHitDistance) {
            material = r.material_id;
            return true;
        }
        // No surface is nearer than a true distance, so a step of that length cannot jump over
        // one. Empty space reports +infinity, which pushes t past the range and ends the march on
        // the next pass.
        t += std::max(std::fabs(r.distance), kMinStep);
    }
    return false;
}

}  // namespace

// Each axis is built from the ones before it, so the order matters. The default camera gives
// forward (0, 0, -1), right = forward x up = (1, 0, 0) and up = right x forward = (0, 1, 0).
// Recomputing up makes it perpendicular to the view even when camera.up is tilted.
PreviewBasis preview_basis(const PreviewCamera& camera) noexcept {
    const Vec3 forward = or_fallback(normalize_or_zero(camera.target - camera.origin), {0.0f, 0.0f, -1.0f});
    const Vec3 up = or_fallback(normalize_or_zero(camera.up), {0.0f, 1.0f, 0.0f});
    const Vec3 right = or_fallback(normalize_or_zero(foundation::math::cross(forward, up)), {1.0f, 0.0f, 0.0f});
    const Vec3 true_up = or_fallback(normalize_or_zero(foundation::math::cross(right, forward)), {0.0f, 1.0f, 0.0f});
    return {forward, right, true_up};
}

Result<void> check_preview_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(Error::invalid_argument(kPreviewSizeMessage));
    const std::uint64_t pixels = std::uint64_t{width} * height;  // at most (2^32 - 1)^2: no overflow
    if (pixels > kMaxPreviewPixels)
        return unexpected(Error::invalid_argument("image of " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " pixels is larger than the " +
                                                  std::to_string(kMaxPreviewPixels) + " pixels a preview may make"));
    return {};
}

Result<std::vector<std::uint8_t>> render_sdf_preview(const SdfScene& scene, const PreviewCamera& camera,
                                                     std::uint32_t width, std::uint32_t height) {
    if (auto size = check_preview_size(width, height); !size.ok()) return unexpected(size.error());
    // Widening the width first makes the whole product std::size_t arithmetic rather than 32-bit.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
    const bool has_geometry = scene.node_count() > 0 && scene.primitive_count() > 0;
    // An evaluator of a node past the end when there is nothing to trace.
    CsgEvaluator evaluate(scene.tree, has_geometry ? static_cast<std::uint32_t>(scene.node_count() - 1) : UINT32_MAX);

    const PreviewBasis basis = preview_basis(camera);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Half the image plane's height at distance 1 from the camera: a 90 degree field gives about
    // 1.
    const float half_height = std::tan(camera.fov_degrees * 0.017453292f * 0.5f);
    std::uint8_t* out = rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        // Row 0 is the top, so v falls as y grows: with a height of 2 the rows lie at +0.5 and
        // -0.5 times half_height. The added 0.5 aims at the pixel's centre.
        const float v =
            ((1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height)) * 2.0f - 1.0f) * half_height;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            // Scaling by the aspect keeps pixels square: at 4 x 2, column 0 lies at -0.75 * 2 =
            // -1.5 times half_height.
            const float u =
                ((static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f) * aspect * half_height;
            const Vec3 ray = normalize_or_zero(basis.right * u + basis.up * v + basis.forward);
            const Vec3 direction = is_zero(ray) ? -basis.forward : ray;
            std::uint32_t material = 0;
            const bool hit = has_geometry && march(evaluate, camera.origin, direction, material);
            const Rgb colour = hit ? material_colour(material) : kSky;
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            out[3] = 255;
        }
    }
    return rgba;
}

}  // namespace qv::mesh::sdf
