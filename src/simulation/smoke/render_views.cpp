#include "simulation/smoke/render_views.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "simulation/smoke/render.hpp"

namespace qv::simulation::smoke::render {

namespace {

Unexpected<Error> view_refusal(const std::string& message) { return unexpected(Error::invalid_argument(message)); }

Float3 cross(const Float3& a, const Float3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Result<void> check_image_size(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return view_refusal("width and height must be >= 1");
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels > kMaxRenderPixels) {
        return view_refusal("image of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels exceeds the limit of " + std::to_string(kMaxRenderPixels) + " pixels");
    }
    return {};
}

// The pixel's seed: the frame index decides the jitter of every ray.
std::uint32_t pixel_seed(std::uint32_t base, std::uint32_t row, std::uint32_t column) {
    return base + 19349663u * row + 73856093u * column;
}

void store_pixel(std::vector<std::uint8_t>& image, std::size_t index, std::uint32_t packed) {
    for (int c = 0; c < 4; ++c) image[4 * index + c] = static_cast<std::uint8_t>(packed >> (8 * c));
}

float dot(const Float3& a, const Float3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The image axes of a parallel projection, both perpendicular to the (unit)
// view: world up (+y) as seen along the view is the image's up, so a side-on
// view shows heights as rows and the right axis is view x up. Looking
// straight up or down there is no such up; the image is then the horizontal
// plane as on a map, x to the right and the low-z edge at the top.
struct ImagePlane {
    Float3 right;
    Float3 up;
};

ImagePlane image_plane(const Float3& view) {
    const Float3 across = cross(view, {0.0f, 1.0f, 0.0f});
    if (squared_length(across) < 1e-12f) return {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    const Float3 right = normalize_or_zero(across);
    return {right, cross(right, view)};
}

}  // namespace

Result<std::vector<std::uint8_t>> render_perspective(const SmokeVolume& volume, const PerspectiveView& v,
                                                     const SmokeRenderSettings& settings) {
    if (auto checked = settings.validate(); !checked) return unexpected(checked.error());
    if (auto checked = check_image_size(v.width, v.height); !checked) return unexpected(checked.error());
    if (!std::isfinite(v.fovy_deg) || !(v.fovy_deg > 0.0f) || v.fovy_deg >= 179.0f)
        return view_refusal("fovy_deg must be finite and in (0, 179)");
    const Float3 forward = normalize_or_zero(
        {v.target[0] - v.camera_pos[0], v.target[1] - v.camera_pos[1], v.target[2] - v.camera_pos[2]});
    if (squared_length(forward) < 1e-12f) return view_refusal("camera_pos and target must not be equal");
    const Float3 up = normalize_or_zero(v.up);
    if (squared_length(up) < 1e-12f) return view_refusal("up vector must not be zero");
    // An up along the view leaves no right axis: every pixel would look
    // straight ahead.
    const Float3 right_axis = cross(forward, up);
    if (squared_length(right_axis) < 1e-12f) return view_refusal("up vector must not be parallel to the view direction");
    const Float3 sun = normalize_or_zero(v.sun_direction);
    if (squared_length(sun) < 1e-12f) return view_refusal("sun_direction must not be zero");

    const Float3 right = normalize_or_zero(right_axis);
    const Float3 camera_up = normalize_or_zero(cross(right, forward));
    const float tan_half = std::tan(v.fovy_deg * 0.017453292f * 0.5f);
    const float width = static_cast<float>(v.width), height = static_cast<float>(v.height);
    const float aspect = width / height;
    const Steps steps = render_steps(volume, settings);
    const Box box = domain_box(volume);
    const auto base = static_cast<std::uint32_t>(volume.frame_index);
    std::vector<std::uint8_t> image(std::size_t{v.width} * v.height * 4, 0);
    for (std::uint32_t j = 0; j < v.height; ++j) {
        const float sy = (1.0f - 2.0f * (static_cast<float>(j) + 0.5f) / height) * tan_half;
        for (std::uint32_t i = 0; i < v.width; ++i) {
            const float sx = (2.0f * (static_cast<float>(i) + 0.5f) / width - 1.0f) * aspect * tan_half;
            Float3 d;
            for (int a = 0; a < 3; ++a) d[a] = forward[a] + sx * right[a] + sy * camera_up[a];
            const float length = std::sqrt(squared_length(d));
            for (int a = 0; a < 3; ++a) d[a] = d[a] / length;
            const RaySpan span = ray_box(box, v.camera_pos, reciprocal_direction(d));
            if (!span.hit()) continue;
            store_pixel(image, std::size_t{j} * v.width + i,
                        volume.march_ray_rgba(v.camera_pos, d, pixel_seed(base, j, i), sun, settings, span.t_near,
                                              span.t_far, steps.primary, steps.shadow));
        }
    }
    return image;
}

Result<std::vector<std::uint8_t>> render_projection(const SmokeVolume& volume, const ProjectionView& v,
                                                    const SmokeRenderSettings& settings) {
    if (auto checked = settings.validate(); !checked) return unexpected(checked.error());
    if (auto checked = check_image_size(v.width, v.height); !checked) return unexpected(checked.error());
    const Float3 view = normalize_or_zero(v.view_direction);
    if (squared_length(view) < 1e-12f) return view_refusal("view_direction must not be zero");
    const Float3 sun = normalize_or_zero(v.sun_direction);
    if (squared_length(sun) < 1e-12f) return view_refusal("sun_direction must not be zero");

    const Steps steps = render_steps(volume, settings);
    const Box box = domain_box(volume);
    const ImagePlane plane = image_plane(view);
    // The image spans the box's shadow on the plane: the extent of its eight
    // corners along each image axis.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float u_min = kInf, u_max = -kInf, v_min = kInf, v_max = -kInf;
    for (int corner = 0; corner < 8; ++corner) {
        Float3 p;
        for (int a = 0; a < 3; ++a) p[a] = (corner >> a & 1) != 0 ? box.max[a] : box.min[a];
        const float u = dot(p, plane.right), up = dot(p, plane.up);
        u_min = std::min(u_min, u), u_max = std::max(u_max, u);
        v_min = std::min(v_min, up), v_max = std::max(v_max, up);
    }
    const Float3 diagonal{box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    const float reach = std::max(std::sqrt(squared_length(diagonal)), 2.0f * steps.primary);
    const Float3 centre{(box.min[0] + box.max[0]) / 2.0f, (box.min[1] + box.max[1]) / 2.0f,
                        (box.min[2] + box.max[2]) / 2.0f};
    // Every ray starts a full diagonal before the plane through the centre:
    // outside the box, so it enters the box from its near side.
    const float depth = dot(centre, view) - reach;
    const Float3 inverse_view = reciprocal_direction(view);
    const float width = static_cast<float>(v.width), height = static_cast<float>(v.height);
    // Offset from the perspective seeds, so the two renders of one frame
    // do not share their jitter.
    const std::uint32_t base = static_cast<std::uint32_t>(volume.frame_index) + 2654435769u;
    std::vector<std::uint8_t> image(std::size_t{v.width} * v.height * 4, 0);
    for (std::uint32_t j = 0; j < v.height; ++j) {
        const float row = v_max - (static_cast<float>(j) + 0.5f) / height * (v_max - v_min);
        for (std::uint32_t i = 0; i < v.width; ++i) {
            const float column = u_min + (static_cast<float>(i) + 0.5f) / width * (u_max - u_min);
            Float3 start;
            for (int a = 0; a < 3; ++a) start[a] = column * plane.right[a] + row * plane.up[a] + depth * view[a];
            const RaySpan span = ray_box(box, start, inverse_view);
            if (!span.hit()) continue;
            store_pixel(image, std::size_t{j} * v.width + i,
                        volume.march_ray_rgba(start, view, pixel_seed(base, j, i), sun, settings, span.t_near,
                                              span.t_far, steps.primary, steps.shadow));
        }
    }
    return image;
}

}  // namespace qv::simulation::smoke::render
