#include "text/labels/label_candidates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "foundation/util/message_values.hpp"
#include "text/labels/curved_text.hpp"
#include "text/labels/line_label_placement.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::labels {

namespace {

double segment_length(const ScreenPoint& a, const ScreenPoint& b) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    return std::hypot(static_cast<double>(dx), static_cast<double>(dy));
}

struct Placed {
    float x, y, rotation;
};

}  // namespace

double screen_path_length(std::span<const ScreenPoint> path) {
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) length += segment_length(path[i], path[i + 1]);
    return length;
}

ScreenPoint screen_path_sample(std::span<const ScreenPoint> path, float distance) {
    double start = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const double length = segment_length(path[i], path[i + 1]);
        if (length > 0.0 && start + length >= distance) {
            const auto t = static_cast<float>((distance - start) / length);
            const ScreenPoint& a = path[i];
            const ScreenPoint& b = path[i + 1];
            return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
        }
        start += length;
    }
    return path.empty() ? ScreenPoint{} : path.back();
}

Result<CandidateKind, std::string> check_candidate_arguments(std::string_view kind, float font_size, float tracking,
                                                             std::optional<float> ascent,
                                                             std::optional<float> descent,
                                                             std::span<const ScreenPoint> path) {
    CandidateKind parsed = CandidateKind::Line;
    if (kind == "curved") {
        parsed = CandidateKind::Curved;
    } else if (kind != "line") {
        return unexpected("layout_label_candidates kind must be 'line' or 'curved', got " + foundation::util::message_quoted(kind));
    }
    if (!(std::isfinite(font_size) && font_size > 0.0f)) return unexpected(std::string("font_size must be finite and > 0"));
    if (!std::isfinite(tracking)) return unexpected(std::string("tracking must be finite"));
    if (ascent || descent) {
        if (!ascent || !descent || !std::isfinite(*ascent) || !std::isfinite(*descent) || !(*ascent + *descent > 0.0f))
            return unexpected(std::string("ascent and descent must be given together, finite, with a positive sum"));
    }
    for (const ScreenPoint& p : path)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return unexpected(std::string("screen_path coordinates must be finite"));
    return parsed;
}

Result<std::optional<std::vector<LabelCandidate>>, std::string> layout_label_candidates(
    const CandidateRequest& request) {
    using Answer = std::optional<std::vector<LabelCandidate>>;
    const std::span<const ScreenPoint> path = request.path;
    const std::span<const float> advances = request.advances;
    const float size = request.font_size;
    const std::size_t n = advances.size();
    if (path.size() < 2 || n == 0 || request.text.empty()) return Answer{};

    const double length = screen_path_length(path);
    double width = 0.0;
    for (const float a : advances) width += static_cast<double>(a) * static_cast<double>(size);
    width += static_cast<double>(n - 1) * static_cast<double>(size) * static_cast<double>(request.tracking);
    if (length < width || !std::isfinite(width)) return Answer{};

    const std::vector<float> fractions = request.arc_fractions.value_or(std::vector<float>{0.5f, 0.25f, 0.75f});
    for (const float f : fractions)
        if (!(std::isfinite(f) && f >= 0.0f && f <= 1.0f))
            return unexpected(std::string("arc_fractions must be finite values within [0.0, 1.0]"));

    const float spacing = size * request.tracking;
    const auto length32 = static_cast<float>(length);
    const auto width32 = static_cast<float>(width);
    const auto latest_start = static_cast<float>(std::max(length - width, 0.0));

    std::vector<std::array<float, 2>> flat;
    std::vector<float> pixel_advances;
    std::vector<char32_t> characters;
    SampledPath sampled;
    if (request.kind == CandidateKind::Line) {
        flat.reserve(path.size());
        for (const ScreenPoint& p : path) flat.push_back({p[0], p[1]});
        pixel_advances.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            float a = advances[k] * size;
            if (k + 1 < n) a += spacing;
            pixel_advances.push_back(a);
        }
    } else {
        for (const auto& c : text::shaping::text_characters(request.text)) characters.push_back(c.value);
        if (characters.size() != n) return Answer{};
        std::vector<foundation::math::Vec3> lifted;
        lifted.reserve(path.size());
        for (const ScreenPoint& p : path) lifted.push_back({p[0], 0.0f, p[1]});
        sampled = SampledPath::from_polyline(lifted);
    }

    std::vector<LabelCandidate> candidates;
    std::set<std::uint32_t> starts;
    std::vector<Placed> placed;
    for (const float f : fractions) {
        const float start = std::clamp(f * length32 - width32 * 0.5f, 0.0f, latest_start);
        if (!starts.insert(std::bit_cast<std::uint32_t>(start)).second) continue;
        placed.clear();
        if (request.kind == CandidateKind::Line) {
            const auto along = place_glyphs_along_path(flat, pixel_advances, size, start);
            if (along.size() != n) continue;
            for (const GlyphPlacement& g : along) placed.push_back({g.x, g.y, g.rotation});
        } else {
            const CurvedTextLayout curve = layout_curved_text_at_offset(
                characters, sampled, advances, size, request.tracking, start, width32, {1.0f, 1.0f, 1.0f, 1.0f});
            if (curve.glyphs.size() != n) continue;
            // The path heading (from +z towards +x, z being screen y) as a
            // screen angle from +x towards +y; not folded upright.
            for (const CurvedGlyphInstance& g : curve.glyphs)
                placed.push_back({g.position.x, g.position.z, 1.5707964f - g.rotation});
        }

        LabelCandidate candidate;
        candidate.arc_fraction = f;
        candidate.anchor = screen_path_sample(path, f * length32);
        candidate.glyphs.reserve(n);
        float min_x = std::numeric_limits<float>::infinity();
        float min_y = min_x;
        float max_x = -min_x;
        float max_y = -min_x;
        const auto take = [&](float x, float y) {
            min_x = std::fmin(min_x, x);
            min_y = std::fmin(min_y, y);
            max_x = std::fmax(max_x, x);
            max_y = std::fmax(max_y, y);
        };
        const bool boxed = request.ascent && request.descent;
        const float above = boxed ? *request.ascent * size : 0.0f;
        const float below = boxed ? *request.descent * size : 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            const Placed& g = placed[k];
            const float glyph_width = advances[k] * size;
            float w = glyph_width;
            if (request.kind == CandidateKind::Line && k + 1 < n) w += spacing;
            const float c = std::cos(g.rotation);
            const float s = std::sin(g.rotation);
            const float left_x = g.x - 0.5f * w * c;
            const float left_y = g.y - 0.5f * w * s;
            candidate.glyphs.push_back(
                {(left_x - candidate.anchor[0]) / size, (left_y - candidate.anchor[1]) / size, g.rotation});
            if (boxed) {
                for (const float u : {0.0f, glyph_width})
                    for (const float v : {-above, below}) take(left_x + u * c - v * s, left_y + u * s + v * c);
            } else {
                take(g.x, g.y);
            }
        }
        if (!boxed) {
            const float half = size * 0.5f;
            min_x -= half;
            min_y -= half;
            max_x += half;
            max_y += half;
        }
        candidate.bounds = {min_x, min_y, max_x, max_y};
        candidates.push_back(std::move(candidate));
    }
    if (candidates.empty()) return Answer{};
    return Answer{std::move(candidates)};
}

}  // namespace qv::text::labels
