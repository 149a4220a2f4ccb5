#include "terrain/globe_scene/jitter_measurement.hpp"

#include <algorithm>
#include <cmath>

namespace qv::terrain::globe_scene {

namespace {

constexpr double kJitterEdgeNdc = 0.98;

Vec3d jitter_world(const JitterFrame& f, const Vec3d& p) {
    const auto& m = f.local_to_ecef;
    Vec3d w = f.anchor_ecef;
    for (int r = 0; r < 3; ++r) w[r] += m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2];
    return w;
}

// transpose(R) x (p - anchor).
Vec3d jitter_local(const JitterFrame& f, const Vec3d& p) {
    const auto& m = f.local_to_ecef;
    const Vec3d d = {p[0] - f.anchor_ecef[0], p[1] - f.anchor_ecef[1], p[2] - f.anchor_ecef[2]};
    Vec3d out{};
    for (int c = 0; c < 3; ++c) out[c] = m[4 * c] * d[0] + m[4 * c + 1] * d[1] + m[4 * c + 2] * d[2];
    return out;
}

Vec3d jitter_widened(const terrain::clipmap::ClipmapVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

bool jitter_finite(const std::array<double, 2>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

void keep_larger(double& maximum, double value) {
    if (value > maximum) maximum = value;  // NaN leaves it
}

}  // namespace

std::optional<std::array<double, 2>> project_d(const Mat4d& m, const Vec3d& p) {
    std::array<double, 4> clip{};
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    if (!(clip[3] > 0.0) || !std::isfinite(clip[3]) || !std::isfinite(clip[0]) || !std::isfinite(clip[1]) ||
        !std::isfinite(clip[2]))
        return std::nullopt;
    return std::array<double, 2>{clip[0] / clip[3], clip[1] / clip[3]};
}

Result<JitterMeasurement, std::string> measure_probe_jitter(const JitterFrame& a, const JitterFrame& b,
                                                            const SelectedVertexSet& selected, std::uint32_t width,
                                                            std::uint32_t height) {
    JitterMeasurement out;
    out.pixel_positions.assign(b.samples.size(), std::nullopt);
    const double hw = width / 2.0;
    const double hh = height / 2.0;
    for (const std::uint32_t v : selected) {
        if (v >= a.samples.size() || v >= b.samples.size())
            return unexpected("RIDEV jitter projection sample " + std::to_string(v) + " is out of range");
        const auto& pa = a.samples[v];
        const auto& pb = b.samples[v];
        if (pa.skirt || pb.skirt) {
            ++out.skirt;
            continue;
        }
        if (pa.production_clip_w <= 0.0f || pb.production_clip_w <= 0.0f) {
            ++out.nonpositive_w;
            continue;
        }
        if (!jitter_finite(pa.production_ndc) || !jitter_finite(pb.production_ndc) || !jitter_finite(pa.naive_ndc) ||
            !jitter_finite(pb.naive_ndc)) {
            ++out.nonfinite;
            continue;
        }
        out.pixel_positions[v] = std::array<float, 2>{
            static_cast<float>(static_cast<float>(width) * (0.5f * static_cast<float>(pb.production_ndc[0]) + 0.5f)),
            static_cast<float>(static_cast<float>(height) * (0.5f - 0.5f * static_cast<float>(pb.production_ndc[1])))};
        const auto reach = [](const std::array<double, 2>& n) { return std::max(std::abs(n[0]), std::abs(n[1])); };
        if (reach(pa.production_ndc) > kJitterEdgeNdc || reach(pb.production_ndc) > kJitterEdgeNdc) {
            ++out.edge;
            continue;
        }
        if (v >= a.vertices.size()) return unexpected("RIDEV first CPU vertex " + std::to_string(v) + " is out of range");
        if (v >= b.vertices.size()) return unexpected("RIDEV second CPU vertex " + std::to_string(v) + " is out of range");
        const Vec3d cpu_a = jitter_widened(a.vertices[v]);
        const Vec3d cpu_b = jitter_widened(b.vertices[v]);
        auto canonical = canonical_selected_world_identity(
            jitter_world(a, pa.resolved_local), jitter_world(b, pb.resolved_local), pa.resolved_local, pb.resolved_local,
            cpu_a, cpu_b, jitter_world(a, cpu_a), jitter_world(b, cpu_b));
        if (!canonical)
            return unexpected("RIDEV tracked ground vertex " + std::to_string(v) + ": " + canonical.error() +
                              "; cpu_a=" + clipmap_vertex_debug_text(a.vertices[v]) +
                              ", cpu_b=" + clipmap_vertex_debug_text(b.vertices[v]));
        const auto na = project_d(a.view_proj, jitter_local(a, canonical.value()));
        const auto nb = project_d(b.view_proj, jitter_local(b, canonical.value()));
        if (!na || !nb) {
            ++out.expected_projection_missing;
            continue;
        }
        const double ex = ((*nb)[0] - (*na)[0]) * hw;
        const double ey = ((*nb)[1] - (*na)[1]) * hh;
        const auto jitter = [&](const std::array<double, 2>& ndc_a, const std::array<double, 2>& ndc_b) {
            return std::hypot((ndc_b[0] - ndc_a[0]) * hw - ex, (ndc_b[1] - ndc_a[1]) * hh - ey);
        };
        keep_larger(out.production_max, jitter(pa.production_ndc, pb.production_ndc));
        keep_larger(out.naive_max, jitter(pa.naive_ndc, pb.naive_ndc));
        ++out.accepted;
    }
    if (out.accepted < kMinSelectedJitterSamples)
        return unexpected("RIDEV jitter probe had only " + std::to_string(out.accepted) +
                          " stable in-frustum non-skirt samples (selected=" + std::to_string(selected.size()) +
                          ", skirt=" + std::to_string(out.skirt) + ", nonpositive_w=" + std::to_string(out.nonpositive_w) +
                          ", nonfinite=" + std::to_string(out.nonfinite) + ", edge=" + std::to_string(out.edge) +
                          ", expected_projection_missing=" + std::to_string(out.expected_projection_missing) +
                          ", accepted=" + std::to_string(out.accepted) + ")");
    return out;
}

}  // namespace qv::terrain::globe_scene
