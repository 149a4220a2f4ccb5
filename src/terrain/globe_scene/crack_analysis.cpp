#include "terrain/globe_scene/crack_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::globe_scene {

namespace {

constexpr float kF32Epsilon = 1.1920929e-7f;
constexpr double kDepthQuantumScale = 1.0 / 8388608.0;  // 2^-23
// Seam samples and scan-line pixels one call may visit: a projection
// gone wild (a vertex near the camera plane) must not run for hours.
constexpr std::uint64_t kCrackWorkBudget = std::uint64_t{1} << 26;

using CrackPixel = std::pair<std::int32_t, std::int32_t>;

std::int32_t crack_saturating_i32(float x) {
    if (std::isnan(x)) return 0;
    const float r = std::round(x);
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

std::uint32_t crack_saturating_u32(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

CrackPixel crack_pixel_of(SeamPoint p) { return {crack_saturating_i32(p[0]), crack_saturating_i32(p[1])}; }

bool crack_inside(const CrackImages& im, CrackPixel px) {
    return px.first >= 0 && px.second >= 0 && static_cast<std::uint32_t>(px.first) < im.width &&
           static_cast<std::uint32_t>(px.second) < im.height;
}

bool crack_covered(const CrackImages& im, CrackPixel px) {
    return im.coverage[std::size_t{static_cast<std::uint32_t>(px.second)} * im.coverage_row_pitch +
                       static_cast<std::uint32_t>(px.first)] >= 128;
}

std::optional<double> crack_linear_depth(const CrackImages& im, float z) {
    if (!std::isfinite(z) || !(z >= 0.0f && z <= 1.0f)) return std::nullopt;
    const double d = im.near_plane * im.far_plane / (im.far_plane - (im.far_plane - im.near_plane) * double{z});
    if (!std::isfinite(d) || !(d > 0.0)) return std::nullopt;
    return d;
}

std::optional<double> crack_pixel_linear_depth(const CrackImages& im, CrackPixel px) {
    float z = 0.0f;
    std::memcpy(&z,
                im.depth.data() + std::size_t{static_cast<std::uint32_t>(px.second)} * im.depth_row_pitch +
                    4 * std::size_t{static_cast<std::uint32_t>(px.first)},
                4);
    return crack_linear_depth(im, z);
}

double crack_depth_quantum(const CrackImages& im, double d) {
    return std::abs((im.far_plane - im.near_plane) * d * d / (im.far_plane * im.near_plane)) * kDepthQuantumScale;
}

SeamPoint crack_add(SeamPoint a, SeamPoint b) { return {a[0] + b[0], a[1] + b[1]}; }
SeamPoint crack_sub(SeamPoint a, SeamPoint b) { return {a[0] - b[0], a[1] - b[1]}; }
SeamPoint crack_scale(SeamPoint a, float s) { return {a[0] * s, a[1] * s}; }
float crack_dot(SeamPoint a, SeamPoint b) { return a[0] * b[0] + a[1] * b[1]; }

SeamPoint crack_normalised_or_zero(SeamPoint v) {
    const float inv = 1.0f / std::sqrt(crack_dot(v, v));
    return std::isfinite(inv) && inv > 0.0f ? crack_scale(v, inv) : SeamPoint{0.0f, 0.0f};
}

// The segment of a polyline that arc length s falls on, as in sample_polyline.
std::size_t crack_segment_at(std::span<const float> cumulative, float s) {
    const auto c = static_cast<std::size_t>(
        std::partition_point(cumulative.begin(), cumulative.end(), [s](float v) { return v < s; }) - cumulative.begin());
    return std::clamp<std::size_t>(c, 1, cumulative.size() - 1);
}

bool crack_debug_enabled() { return std::getenv(kCrackDebugVariable) != nullptr; }

void crack_debug_line(const std::string& line) {
    if (!crack_debug_enabled()) return;
    std::fputs((line + "\n").c_str(), stderr);
}

std::string crack_pixel_text(CrackPixel px) {
    return "(" + std::to_string(px.first) + ", " + std::to_string(px.second) + ")";
}

std::string crack_optional_depth_text(std::optional<double> d) {
    return d ? "Some(" + foundation::util::plain_number(*d) + ")" : "None";
}

std::string crack_side_text(const std::vector<SeamSideSample>& side) {
    std::string text = "[";
    for (std::size_t i = 0; i < side.size(); ++i)
        text += (i ? ", (" : "(") + foundation::util::plain_number(side[i].offset) + ", " + foundation::util::plain_number(side[i].depth) + ")";
    return text + "]";
}

std::string crack_fixed(double v, int digits) { return foundation::util::fixed_number(v, digits); }

struct CrackWork {
    std::set<CrackPixel> cracks;
    std::set<CrackPixel> boundary;
    std::vector<double> evidence;
};

// The side samples of one direction that agree with the attested depths
// and continue each other without a break.
void keep_consistent_side(std::vector<SeamSideSample>& side, const std::optional<std::array<double, 2>>& attested,
                          const CrackImages& im, double slope) {
    if (attested && !side.empty()) {
        const auto [lo, hi] = *attested;
        const double tol0 = std::abs(side[0].offset) * slope + side[0].uncertainty + crack_depth_quantum(im, lo) +
                            crack_depth_quantum(im, hi);
        if (side[0].depth > hi + tol0 || side[0].depth < lo - tol0) side.clear();
    }
    for (std::size_t i = 1; i < side.size(); ++i)
        if (std::abs(side[i].depth - side[i - 1].depth) >
            std::abs(side[i].offset - side[i - 1].offset) * slope + (side[i - 1].uncertainty + side[i].uncertainty)) {
            side.resize(i);
            break;
        }
}

}  // namespace

PolylineLengths polyline_lengths(std::span<const SeamPoint> points) {
    PolylineLengths out;
    out.cumulative.assign(points.size(), 0.0f);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float dx = points[i - 1][0] - points[i][0];
        const float dy = points[i - 1][1] - points[i][1];
        out.cumulative[i] = out.cumulative[i - 1] + std::sqrt(dx * dx + dy * dy);
    }
    out.total = out.cumulative.empty() ? 0.0f : out.cumulative.back();
    return out;
}

SeamPoint sample_polyline(std::span<const SeamPoint> points, std::span<const float> cumulative, float total, float t) {
    if (total <= kF32Epsilon) return points[0];
    const float clamped = std::isnan(t) ? t : std::clamp(t, 0.0f, 1.0f);
    const float s = total * clamped;
    const std::size_t i = crack_segment_at(cumulative, s);
    const float seg = std::max(cumulative[i] - cumulative[i - 1], kF32Epsilon);
    return crack_add(points[i - 1], crack_scale(crack_sub(points[i], points[i - 1]), (s - cumulative[i - 1]) / seg));
}

std::optional<ExtrapolatedDepth> extrapolate_seam_depth(std::span<const SeamSideSample> samples, double slope) {
    if (samples.size() < 2) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(samples.size(), 4);
    double value = 0.0;
    double bound = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        double weight = 1.0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == j) continue;
            const double gap = samples[j].offset - samples[k].offset;
            if (std::abs(gap) <= std::numeric_limits<double>::epsilon()) return std::nullopt;
            weight *= -samples[k].offset / gap;
        }
        value += weight * samples[j].depth;
        bound += std::abs(weight) * samples[j].uncertainty;
    }
    const double half = slope * std::abs(samples[0].offset);
    const double clamped = std::isnan(value) ? value
                                             : std::min(samples[0].depth + half, std::max(samples[0].depth - half, value));
    if (!std::isfinite(clamped) || !std::isfinite(bound)) return std::nullopt;
    return ExtrapolatedDepth{clamped, bound};
}

std::vector<SeamSideSample> sample_seam_side(SeamPoint mid, SeamPoint normal, int direction, const CrackImages& images) {
    std::vector<SeamSideSample> samples;
    std::set<CrackPixel> visited;
    for (int step = 1; step <= 10; ++step) {
        const CrackPixel px = crack_pixel_of(crack_add(mid, crack_scale(normal, static_cast<float>(direction * step))));
        if (!crack_inside(images, px) || !visited.insert(px).second) continue;
        const double offset = crack_dot(crack_sub({static_cast<float>(px.first), static_cast<float>(px.second)}, mid), normal);
        if (!(direction * offset > 0.0)) continue;
        if (!crack_covered(images, px)) continue;
        const auto d = crack_pixel_linear_depth(images, px);
        if (!d) continue;
        samples.push_back({offset, *d, crack_depth_quantum(images, *d)});
        if (samples.size() == 4) break;
    }
    return samples;
}

Result<CrackAnalysis, std::string> analyze_paired_cracks(const CrackImages& im, double slope,
                                                         std::span<const ProjectedSeamPair> pairs) {
    if (im.width == 0 || im.height == 0) return unexpected(std::string("RIDEV crack viewport is empty"));
    // Rows narrower than the viewport would put pixels past the readback.
    if (im.depth.size() < std::uint64_t{im.depth_row_pitch} * im.height ||
        im.coverage.size() < std::uint64_t{im.coverage_row_pitch} * im.height ||
        im.depth_row_pitch < std::uint64_t{im.width} * 4 || im.coverage_row_pitch < im.width)
        return unexpected(std::string("RIDEV crack readback is incomplete"));
    if (!(std::isfinite(im.near_plane) && std::isfinite(slope) && slope > 0.0 && std::isfinite(im.far_plane) &&
          im.far_plane > im.near_plane && im.near_plane > 0.0))
        return unexpected(std::string("RIDEV crack projection/depth scale is invalid"));

    CrackWork work;
    std::uint64_t spent = 0;
    std::size_t processed = 0;
    for (std::size_t pair_index = 0; pair_index < pairs.size(); ++pair_index) {
        const auto& pair = pairs[pair_index];
        if (pair.inner_points.size() < 2 || pair.outer_points.size() < 2 ||
            pair.inner_depths.size() != pair.inner_points.size() || pair.outer_depths.size() != pair.outer_points.size())
            return unexpected(std::string("RIDEV selected seam is missing one mating boundary"));
        ++processed;
        const auto finite_points = [](const std::vector<SeamPoint>& pts) {
            return std::all_of(pts.begin(), pts.end(), [](SeamPoint p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
        };
        const auto finite_depths = [](const std::vector<float>& ds) {
            return std::all_of(ds.begin(), ds.end(), [](float d) { return std::isfinite(d); });
        };
        if (!finite_points(pair.inner_points) || !finite_points(pair.outer_points) ||
            !finite_depths(pair.inner_depths) || !finite_depths(pair.outer_depths))
            return unexpected(std::string("RIDEV selected seam contains non-finite projected evidence"));
        const auto inner = polyline_lengths(pair.inner_points);
        const auto outer = polyline_lengths(pair.outer_points);
        if (!(inner.total >= 2.0f) || !(outer.total >= 2.0f))
            return unexpected(std::string("RIDEV selected seam has insufficient projected length"));
        const std::uint32_t n = std::max<std::uint32_t>(crack_saturating_u32(std::ceil(std::max(inner.total, outer.total))), 2);
        const float step_t = 1.0f / static_cast<float>(n);
        const auto mid_at = [&](float t) {
            const auto pi = sample_polyline(pair.inner_points, inner.cumulative, inner.total, t);
            const auto po = sample_polyline(pair.outer_points, outer.cumulative, outer.total, t);
            return crack_scale(crack_add(pi, po), 0.5f);
        };
        const auto attested_depth = [&](const PolylineLengths& lengths, const std::vector<float>& depths, float t) {
            const float s = lengths.total * std::min(1.0f, t);
            const std::size_t i = crack_segment_at(lengths.cumulative, s);
            const float seg = std::max(lengths.cumulative[i] - lengths.cumulative[i - 1], kF32Epsilon);
            const float z = depths[i - 1] + ((s - lengths.cumulative[i - 1]) / seg) * (depths[i] - depths[i - 1]);
            return crack_linear_depth(im, z);
        };

        for (std::uint32_t k = 0; k <= n; ++k) {
            if (++spent > kCrackWorkBudget)
                return unexpected(std::string("RIDEV crack probe exceeds its work budget"));
            const float t = static_cast<float>(k) / static_cast<float>(n);
            const auto p_i = sample_polyline(pair.inner_points, inner.cumulative, inner.total, t);
            const auto p_o = sample_polyline(pair.outer_points, outer.cumulative, outer.total, t);
            const SeamPoint m = crack_scale(crack_add(p_i, p_o), 0.5f);
            const SeamPoint tangent =
                crack_normalised_or_zero(crack_sub(mid_at(std::min(t + step_t, 1.0f)), mid_at(std::max(t - step_t, 0.0f))));
            const SeamPoint d = crack_sub(p_o, p_i);
            SeamPoint normal{0.0f, 0.0f};
            if (crack_dot(d, d) > 1e-6f)
                normal = crack_scale(d, 1.0f / std::sqrt(crack_dot(d, d)));
            else
                normal = crack_normalised_or_zero({-tangent[1], tangent[0]});
            if (normal[0] == 0.0f && normal[1] == 0.0f)
                return unexpected(std::string("RIDEV selected seam normal is degenerate"));

            const auto inner_linear = attested_depth(inner, pair.inner_depths, t);
            const auto outer_linear = attested_depth(outer, pair.outer_depths, t);
            std::optional<std::array<double, 2>> attested;
            if (inner_linear && outer_linear)
                attested = {{std::min(*inner_linear, *outer_linear), std::max(*inner_linear, *outer_linear)}};
            else if (inner_linear || outer_linear) {
                const double v = inner_linear ? *inner_linear : *outer_linear;
                attested = {{v, v}};
            }
            const double sep = std::max(crack_dot(d, normal), 0.0f);
            bool visible = !attested;

            const SeamPoint start = crack_sub(p_i, crack_scale(normal, 2.0f));
            const SeamPoint end = crack_add(p_o, crack_scale(normal, 2.0f));
            const SeamPoint span = crack_sub(end, start);
            const std::uint32_t scan_steps = std::max<std::uint32_t>(crack_saturating_u32(std::ceil(std::sqrt(crack_dot(span, span)))), 1);
            spent += scan_steps;
            if (spent > kCrackWorkBudget) return unexpected(std::string("RIDEV crack probe exceeds its work budget"));
            bool cons_in = false, behind_in = false, cons_out = false, behind_out = false;
            std::vector<CrackPixel> candidates;
            for (std::uint32_t s = 0; s <= scan_steps; ++s) {
                const SeamPoint p = crack_add(start, crack_scale(span, static_cast<float>(s) / static_cast<float>(scan_steps)));
                const CrackPixel px = crack_pixel_of(p);
                if (!crack_inside(im, px)) continue;
                work.boundary.insert(px);
                if (!crack_covered(im, px)) {
                    crack_debug_line("RIDEV coverage crack pair=" + std::to_string(pair_index) + " pixel=" + crack_pixel_text(px));
                    work.cracks.insert(px);
                    continue;
                }
                const auto r = crack_pixel_linear_depth(im, px);
                if (!r) continue;
                work.evidence.push_back(*r);
                if (!attested) continue;
                const auto [lo, hi] = *attested;
                const float along =
                    crack_dot(crack_sub({static_cast<float>(px.first), static_cast<float>(px.second)}, p_i), normal);
                const double bound = crack_depth_quantum(im, *r) + crack_depth_quantum(im, lo) + crack_depth_quantum(im, hi) + 2.0 * slope;
                const bool consistent = lo - bound <= *r && *r <= hi + bound;
                if (consistent) visible = true;
                const bool behind = *r > hi + bound;
                const bool interior = along > 0.5f && along < sep - 0.5;
                if (along < -0.5f) {
                    cons_in |= consistent;
                    behind_in |= behind;
                } else if (along > sep + 0.5) {
                    cons_out |= consistent;
                    behind_out |= behind;
                } else if (behind && !interior) {
                    candidates.push_back(px);
                }
                if (crack_debug_enabled())
                    crack_debug_line("RIDEV strict pixel pair=" + std::to_string(pair_index) + " step=" +
                                     std::to_string(k) + " pixel=" + crack_pixel_text(px) + " rendered=" + crack_fixed(*r, 2) +
                                     " attested=(" + crack_fixed(lo, 2) + "," + crack_fixed(hi, 2) + ") along=" + crack_fixed(along, 3) +
                                     " sep=" + crack_fixed(sep, 3) + " interior=" + (interior ? "true" : "false") +
                                     " class=" + (behind ? "behind" : consistent ? "consistent" : "occluder"));
                if (behind && interior) {
                    if (crack_debug_enabled())
                        crack_debug_line("RIDEV depth crack pair=" + std::to_string(pair_index) + " pixel=" +
                                         crack_pixel_text(px) + " rendered=" + crack_fixed(*r, 6) + " attested=(" + crack_fixed(lo, 6) +
                                         ", " + crack_fixed(hi, 6) + ") bound=" + crack_fixed(bound, 6));
                    work.cracks.insert(px);
                }
            }
            if (cons_in && cons_out && !behind_in && !behind_out)
                for (const auto& px : candidates) {
                    crack_debug_line("RIDEV flanked hole pair=" + std::to_string(pair_index) + " step=" +
                                     std::to_string(k) + " pixel=" + crack_pixel_text(px));
                    work.cracks.insert(px);
                }

            auto left = sample_seam_side(m, normal, -1, im);
            auto right = sample_seam_side(m, normal, +1, im);
            keep_consistent_side(left, attested, im, slope);
            keep_consistent_side(right, attested, im, slope);
            if (crack_debug_enabled())
                crack_debug_line("RIDEV seam samples pair=" + std::to_string(pair_index) + " step=" + std::to_string(k) +
                                 "/" + std::to_string(n) + " mid=(" + foundation::util::plain_number(m[0]) + ", " +
                                 foundation::util::plain_number(m[1]) + ") inner_linear=" + crack_optional_depth_text(inner_linear) +
                                 " outer_linear=" + crack_optional_depth_text(outer_linear) +
                                 " visible=" + (visible ? "true" : "false") + " left=" + crack_side_text(left) +
                                 " right=" + crack_side_text(right));
            if (!visible) continue;
            const auto lx = extrapolate_seam_depth(left, slope);
            const auto rx = extrapolate_seam_depth(right, slope);
            if (!lx || !rx) continue;
            for (const auto& s : left) work.evidence.push_back(s.depth);
            for (const auto& s : right) work.evidence.push_back(s.depth);
            double boundary_step = 0.0, q = 0.0;
            if (attested) {
                boundary_step = (*attested)[1] - (*attested)[0];
                q = crack_depth_quantum(im, (*attested)[0]) + crack_depth_quantum(im, (*attested)[1]);
            }
            const double tolerance =
                (std::abs(left[0].offset) + std::abs(right[0].offset)) * slope + ((lx->bound + rx->bound) * 2.0 + q);
            const double excess = std::abs(lx->depth - rx->depth) - std::abs(boundary_step);
            const CrackPixel mid_px = crack_pixel_of(m);
            if (excess > tolerance && crack_inside(im, mid_px)) {
                crack_debug_line("RIDEV depth crack pair=" + std::to_string(pair_index) + " pixel=" + crack_pixel_text(mid_px) +
                                 " left=" + crack_fixed(lx->depth, 6) + " right=" + crack_fixed(rx->depth, 6) +
                                 " excess=" + crack_fixed(excess, 6) + " boundary_step=" + crack_fixed(boundary_step, 6) +
                                 " tolerance=" + crack_fixed(tolerance, 6));
                work.cracks.insert(mid_px);
            }
        }
    }
    if (processed == 0) return unexpected(std::string("RIDEV crack probe has no non-silhouette mating seam"));
    if (work.boundary.size() < 64)
        return unexpected("RIDEV crack probe had only " + std::to_string(work.boundary.size()) + " boundary samples");
    if (work.evidence.size() < 32) return unexpected(std::string("RIDEV crack probe had insufficient valid depth evidence"));
    double sum = -0.0;
    for (double x : work.evidence) sum += x;
    const double mean = sum / static_cast<double>(work.evidence.size());
    double squares = 0.0;
    double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
    for (double x : work.evidence) {
        squares += (x - mean) * (x - mean);
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
    }
    const double variance = squares / static_cast<double>(work.evidence.size());
    if (!(variance > 1e-8 && std::isfinite(variance) && hi - lo > 0.001))
        return unexpected(std::string("RIDEV crack depth evidence lacks meaningful linear-depth variance"));
    return CrackAnalysis{work.cracks.size(), work.boundary.size(), variance};
}

}  // namespace qv::terrain::globe_scene
