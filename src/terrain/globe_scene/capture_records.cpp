#include "terrain/globe_scene/capture_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "terrain/frame_compiler/camera_mode.hpp"

namespace qv::terrain::globe_scene {

namespace {

std::uint32_t saturated_ring(float value) {
    if (!(value > 0.0f)) return 0;  // negative, zero and NaN
    if (value >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

float capture_f32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    float v = 0.0f;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

using Vec3 = std::array<double, 3>;

Vec3 capture_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double capture_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 capture_cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 capture_unit(const Vec3& v) {
    const double length = std::sqrt(capture_dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

Mat4d capture_multiply(const Mat4d& a, const Mat4d& b) {
    Mat4d out{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * column + k];
            out[4 * column + row] = sum;
        }
    return out;
}

}  // namespace

CaptureVertexIdentities capture_vertex_identities(std::span<const terrain::clipmap::ClipmapVertex> vertices) {
    CaptureVertexIdentities out;
    out.topology_keys.reserve(vertices.size());
    out.uv_identities.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const auto& v = vertices[i];
        const float morph_y = v.morph_data[1];
        const float ring = morph_y >= 0.0f ? morph_y : -1.0f - morph_y;
        out.topology_keys.push_back({static_cast<std::uint32_t>(i), saturated_ring(ring), v.morph_data[0] < 0.0f});
        out.uv_identities.push_back({double{v.uv[0]}, double{v.uv[1]}});
    }
    return out;
}

Result<std::vector<ProjectionSample>, std::string> decode_projection_samples(std::span<const std::uint8_t> bytes,
                                                                            std::uint32_t vertex_count) {
    if (bytes.size() != kProjectionSampleBytes * std::size_t{vertex_count})
        return unexpected(std::string("RIDEV projection readback length mismatch"));
    std::vector<ProjectionSample> samples(vertex_count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto f = [&](std::size_t word) { return capture_f32_at(bytes, kProjectionSampleBytes * i + 4 * word); };
        ProjectionSample& s = samples[i];
        s.production_ndc = {f(0), f(1)};
        s.production_clip_w = f(2);
        std::uint32_t skirt_word = 0;
        std::memcpy(&skirt_word, bytes.data() + kProjectionSampleBytes * i + 12, 4);
        s.skirt = skirt_word != 0;
        s.naive_ndc = {f(4), f(5)};
        s.production_depth = f(7);
        s.resolved_local = {f(8), f(9), f(10)};
    }
    return samples;
}

Mat4d probe_view_proj(const terrain::params::CoreSettings& settings) {
    constexpr double kDegToRad = std::numbers::pi / 180.0;
    const double phi = double{settings.cam_phi_deg} * kDegToRad;
    const double theta = double{settings.cam_theta_deg} * kDegToRad;
    const double r = settings.cam_radius;
    const Vec3 target{settings.cam_target[0], settings.cam_target[1], settings.cam_target[2]};
    Vec3 eye;
    Vec3 up{0.0, 1.0, 0.0};
    // The same test of the mode as the renderer's own camera, so both agree.
    if (terrain::frame_compiler::is_zup_camera_mode(settings.camera_mode)) {
        eye = {target[0] + r * std::sin(theta) * std::cos(phi), target[1] + r * std::sin(theta) * std::sin(phi),
               target[2] + r * std::cos(theta)};
        if (std::fabs(std::sin(theta)) >= 1e-4) up = {0.0, 0.0, 1.0};
    } else {
        eye = {target[0] + r * std::sin(theta) * std::cos(phi), target[1] + r * std::cos(theta),
               target[2] + r * std::sin(theta) * std::sin(phi)};
    }
    const Vec3 forward = capture_unit(capture_sub(target, eye));
    const Vec3 side = capture_unit(capture_cross(forward, up));
    const Vec3 true_up = capture_cross(side, forward);
    Mat4d view{};
    for (int c = 0; c < 3; ++c) {
        view[4 * c + 0] = side[c];
        view[4 * c + 1] = true_up[c];
        view[4 * c + 2] = -forward[c];
    }
    view[12] = -capture_dot(side, eye);
    view[13] = -capture_dot(true_up, eye);
    view[14] = capture_dot(forward, eye);
    view[15] = 1.0;

    const double fov = double{settings.fov_y_deg} * kDegToRad;
    const double aspect = static_cast<double>(settings.size_px[0]) / static_cast<double>(settings.size_px[1]);
    const double near = settings.clip[0], far = settings.clip[1];
    const double g = 1.0 / std::tan(fov / 2.0);
    Mat4d proj{};
    proj[0] = g / aspect;
    proj[5] = g;
    proj[10] = far / (near - far);
    proj[11] = -1.0;
    proj[14] = near * far / (near - far);
    return capture_multiply(proj, view);
}

Mat4d absolute_view_proj(const Mat4d& view_proj, const Mat4d& local_to_ecef, const std::array<double, 3>& anchor_ecef) {
    Mat4d transposed{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) transposed[4 * c + r] = local_to_ecef[4 * r + c];
    Mat4d translation{};
    translation[0] = translation[5] = translation[10] = translation[15] = 1.0;
    translation[12] = -anchor_ecef[0];
    translation[13] = -anchor_ecef[1];
    translation[14] = -anchor_ecef[2];
    return capture_multiply(capture_multiply(view_proj, transposed), translation);
}

std::array<std::uint8_t, kProbeUniformBytes> probe_uniform_bytes(const Mat4d& view_proj, const Mat4d& local_to_ecef,
                                                                 const std::array<double, 3>& anchor_ecef,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t vertex_count) {
    std::array<float, kProbeUniformBytes / 4> words{};
    const Mat4d absolute = absolute_view_proj(view_proj, local_to_ecef, anchor_ecef);
    for (int i = 0; i < 16; ++i) {
        words[i] = static_cast<float>(absolute[i]);
        words[16 + i] = static_cast<float>(local_to_ecef[i]);
    }
    for (int i = 0; i < 3; ++i) words[32 + i] = static_cast<float>(anchor_ecef[i]);
    words[36] = static_cast<float>(width);
    words[37] = static_cast<float>(height);
    words[38] = static_cast<float>(vertex_count);
    std::array<std::uint8_t, kProbeUniformBytes> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

void mark_last_capture_submitted(std::span<CaptureSubmission> frames) {
    if (frames.empty() || frames.back().submitted) return;
    std::uint64_t largest = 0;
    for (const auto& f : frames) largest = std::max(largest, f.ordinal);
    frames.back().submitted = true;
    frames.back().ordinal = largest + 1;
}

Result<void, std::string> check_capture_submissions(std::span<const CaptureSubmission> frames) {
    if (frames.size() != 2) return unexpected(std::string("RIDEV jitter capture requires exactly two submitted frames"));
    if (!frames[0].submitted || !frames[1].submitted || frames[0].ordinal == 0 || frames[0].ordinal >= frames[1].ordinal)
        return unexpected(std::string("RIDEV capture lacks two distinct successful render submissions"));
    return {};
}

Result<void, std::string> check_capture_reanchor(const CaptureSubmission& a, const CaptureSubmission& b) {
    const Vec3 d = capture_sub(a.anchor_ecef, b.anchor_ecef);
    if (!(capture_dot(d, d) > 0.0))
        return unexpected(std::string("RIDEV two-frame capture did not cross a physical reanchor"));
    return {};
}

}  // namespace qv::terrain::globe_scene
