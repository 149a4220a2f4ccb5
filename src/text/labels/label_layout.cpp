#include "text/labels/label_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/math/matrix.hpp"
#include "foundation/util/unicode_text.hpp"
#include "text/labels/curved_placement.hpp"
#include "text/labels/msdf_atlas.hpp"
#include "text/labels/rendered_candidate.hpp"
#include "text/shaping/positioned_glyphs.hpp"
#include "text/shaping/shape_text.hpp"
#include "text/shaping/text_characters.hpp"

namespace qv::text::labels {

namespace {

// Half away from zero, saturating; negative and NaN sizes are 0.
std::uint32_t viewport_pixels(float v) {
    if (!(v > 0.0f)) return 0;
    const double r = std::round(static_cast<double>(v));
    return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

std::array<float, 3> relative_to(const std::array<double, 3>& p, const std::array<double, 3>& anchor) {
    return {static_cast<float>(p[0] - anchor[0]), static_cast<float>(p[1] - anchor[1]),
            static_cast<float>(p[2] - anchor[2])};
}

bool outside_zoom(const LabelStyle& style, float zoom) { return style.min_zoom > zoom || zoom > style.max_zoom; }

struct Projected {
    float sx = 0.0f, sy = 0.0f, depth = 0.0f, w = 0.0f;
};

// The screen point of an anchor-relative point when it lies in front of the
// camera, within `margin` in normalised device x and y and within depth.
std::optional<Projected> project_point(const foundation::math::Mat4& m, const std::array<float, 3>& p, float margin,
                                       const std::array<float, 2>& viewport) {
    const foundation::math::Vec4 clip = m * foundation::math::Vec4{p[0], p[1], p[2], 1.0f};
    if (!(clip.w > 0.0001f)) return std::nullopt;
    const float nx = clip.x / clip.w;
    const float ny = clip.y / clip.w;
    const float nz = clip.z / clip.w;
    if (!(std::fabs(nx) <= margin && std::fabs(ny) <= margin && nz >= 0.0f && nz <= 1.0f)) return std::nullopt;
    return Projected{(nx + 1.0f) * 0.5f * viewport[0], (1.0f - ny) * 0.5f * viewport[1], nz, clip.w};
}

std::vector<text::shaping::LineRange> whole_text_line(std::string_view text) {
    return {{0, text::shaping::text_characters(text).size()}};
}

struct Measured {
    float width = 0.0f, height = 0.0f, tallest = 0.0f;
};

class FrameBuilder {
public:
    FrameBuilder(const AtlasTables* atlas, const std::shared_ptr<const text::font::FontCollection>& fonts,
                 const FrameLayoutSettings& settings, const FrameCamera& camera)
        : atlas_(atlas), fonts_(fonts), settings_(settings), camera_(camera), m_{camera.view_projection} {
        out_.rtree = LabelRTree(viewport_pixels(settings.viewport[0]), viewport_pixels(settings.viewport[1]));
    }

    void point(LabelId id, const LabelData& label);
    void line(LabelId id, const LineLabelData& label);
    FrameLayout take() { return std::move(out_); }

private:
    bool full() const { return placed_ >= settings_.max_visible; }
    void refuse(LabelId id, const char* stage, std::string message) {
        out_.diagnostics.push_back({std::move(message), stage, id});
    }
    bool take_box(LabelId id, float min_x, float min_y, float max_x, float max_y) {
        const PixelRect box{min_x, min_y, max_x, max_y};
        return !out_.rtree.check_collision(box) && out_.rtree.try_insert(id, box);
    }

    const AtlasTables* atlas_;
    const std::shared_ptr<const text::font::FontCollection>& fonts_;
    const FrameLayoutSettings& settings_;
    const FrameCamera& camera_;
    foundation::math::Mat4 m_;
    FrameLayout out_;
    std::uint64_t placed_ = 0;
};

void FrameBuilder::point(LabelId id, const LabelData& label) {
    const LabelStyle& style = label.style;
    if (full() || outside_zoom(style, settings_.zoom)) return;
    const std::array<float, 3> rel = relative_to(label.world_pos, camera_.anchor);
    const auto at = project_point(m_, rel, 1.1f, settings_.viewport);
    if (!at) return;
    const float cx = at->sx + style.offset[0];
    const float cy = at->sy + style.offset[1];

    float angle = 90.0f;
    float fade = 1.0f;
    if (camera_.camera_position) {
        const auto& c = *camera_.camera_position;
        const float dx = rel[0] - c[0];
        const float dz = rel[2] - c[2];
        const float d = std::max(std::sqrt(dx * dx + dz * dz), 0.001f);
        angle = std::atan((rel[1] - c[1]) / d) * 57.29578f;
        if (style.horizon_fade_angle > std::fabs(angle))
            fade = std::min(1.0f, std::max(0.0f, std::fabs(angle) / style.horizon_fade_angle));
    }
    float alpha = fade * style.color[3];

    std::shared_ptr<const text::shaping::ShapedText> run;
    if (fonts_) {
        auto shaped = text::shaping::shape(label.text, fonts_, std::nullopt, style.size, std::nullopt, {});
        if (!shaped) return refuse(id, "shape", shaped.error().message());
        run = std::move(shaped).value();
    }

    // The run's rectangles serve both the measure and the quads.
    std::vector<ShapedRect> rects;
    Measured box;
    const std::vector<char32_t> characters = [&] {
        std::vector<char32_t> out;
        for (const auto& c : text::shaping::text_characters(label.text)) out.push_back(c.value);
        return out;
    }();
    const float s = atlas_ ? style.size / atlas_->font_size : 0.0f;
    if (atlas_ && run) {
        auto measured = shaped_rects(*atlas_, *run, whole_text_line(label.text));
        if (!measured) return refuse(id, "measure", std::move(measured).error());
        rects = std::move(measured).value();
        box.height = run->size;
        if (!rects.empty()) {
            float x0 = rects[0].x0, y0 = rects[0].y0, x1 = rects[0].x1, y1 = rects[0].y1;
            for (const ShapedRect& r : rects) {
                x0 = std::min(x0, r.x0);
                y0 = std::min(y0, r.y0);
                x1 = std::max(x1, r.x1);
                y1 = std::max(y1, r.y1);
            }
            box.width = x1 - x0;
            box.height = std::max(y1 - y0, run->size);
        }
    } else if (atlas_) {
        for (const char32_t c : characters) {
            if (const GlyphMetrics* g = get_glyph(*atlas_, c)) {
                box.width += g->advance * s;
                box.tallest = std::max(box.tallest, g->height * s);
            } else if (c == U' ') {
                box.width += style.size * 0.3f;
            }
        }
        box.height = std::max(style.size, box.tallest);
    } else {
        std::size_t inked = 0;
        for (const char32_t c : characters) inked += foundation::util::is_white_space(c) ? 0 : 1;
        box.width = style.size * static_cast<float>(std::max<std::size_t>(inked, 1)) * 0.6f;
        box.height = style.size;
    }

    std::array<float, 4> color{style.color[0], style.color[1], style.color[2], alpha};
    if (!camera_.selected.empty() && camera_.selected.contains(id)) color = {1.0f, 0.8f, 0.0f, 1.0f};
    const float halo_width = std::max(style.halo_width, 0.0f);
    const auto quad = [&](float x0, float y0, float x1, float y1, const GlyphMetrics& g) {
        TextInstance q;
        q.rect_min = {x0, y0};
        q.rect_max = {x1, y1};
        q.uv_min = {g.u0, g.v0};
        q.uv_max = {g.u1, g.v1};
        q.color = color;
        q.halo_color = style.halo_color;
        q.halo_width = halo_width;
        q.rotation = 0.0f;
        return q;
    };
    std::vector<TextInstance> quads;
    if (atlas_ && run && !rects.empty()) {
        float x0 = rects[0].x0, y0 = rects[0].y0, x1 = rects[0].x1, y1 = rects[0].y1;
        for (const ShapedRect& r : rects) {
            x0 = std::min(x0, r.x0);
            y0 = std::min(y0, r.y0);
            x1 = std::max(x1, r.x1);
            y1 = std::max(y1, r.y1);
        }
        const float shift_x = cx - (x0 + x1) * 0.5f;
        const float shift_y = cy - (y0 + y1) * 0.5f;
        for (const ShapedRect& r : rects)
            quads.push_back(quad(r.x0 + shift_x, r.y0 + shift_y, r.x1 + shift_x, r.y1 + shift_y, r.metrics));
    } else if (atlas_ && !run) {
        float pen = cx - box.width * 0.5f;
        const float top = cy - std::max(style.size, box.tallest) * 0.5f;
        for (const char32_t c : characters) {
            if (const GlyphMetrics* g = get_glyph(*atlas_, c)) {
                const float x0 = pen + g->offset_x * s;
                const float y0 = top + g->offset_y * s;
                quads.push_back(quad(x0, y0, x0 + g->width * s, y0 + g->height * s, *g));
                pen += g->advance * s;
            } else if (c == U' ') {
                pen += style.size * 0.3f;
            }
        }
    }

    const PixelRect taken{cx - box.width * 0.5f, cy - box.height * 0.5f, cx + box.width * 0.5f, cy + box.height * 0.5f};
    if (!take_box(id, taken.min_x, taken.min_y, taken.max_x, taken.max_y)) return;
    float distance = at->w;
    if (camera_.camera_position) {
        const auto& c = *camera_.camera_position;
        const float dx = rel[0] - c[0], dy = rel[1] - c[1], dz = rel[2] - c[2];
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    out_.points[id] = StagedLabelState{{cx, cy}, at->depth, angle, alpha, rel, taken, distance};
    if (style.flags.leader && (std::fabs(style.offset[0]) > 1.0f || std::fabs(style.offset[1]) > 1.0f))
        out_.leader_lines.push_back({style.halo_color, {at->sx, at->sy}, {cx, cy}, 1.5f});
    out_.instances.insert(out_.instances.end(), quads.begin(), quads.end());
    ++placed_;
}

void FrameBuilder::line(LabelId id, const LineLabelData& label) {
    const LabelStyle& style = label.style;
    if (full() || outside_zoom(style, settings_.zoom)) return;
    std::vector<std::array<float, 3>> rel;
    rel.reserve(label.polyline.size());
    for (const auto& p : label.polyline) rel.push_back(relative_to(p, camera_.anchor));
    const std::string kind = label.curved() ? "curved" : "line";
    if (!atlas_) return refuse(id, "authority", kind + " glyph bounds require a loaded atlas");
    if (!fonts_) return refuse(id, "authority", kind + " glyph bounds require shaping fonts");
    auto shaped = text::shaping::shape(label.text, fonts_, std::nullopt, style.size, std::nullopt, {});
    if (!shaped) return refuse(id, "shape", shaped.error().message());
    const text::shaping::ShapedText& run = **shaped;
    auto positioned = text::shaping::positioned_glyphs(run, whole_text_line(label.text));
    if (!positioned) return refuse(id, "position", positioned.error().message());
    std::vector<float> advances;
    advances.reserve(positioned->size());
    for (const auto& g : *positioned) advances.push_back(g.advance.x);

    std::vector<GlyphPlacement> placements;
    if (label.curved()) {
        // Read left to right: a path whose end projects left of its start is
        // laid from its end.
        std::vector<foundation::math::Vec3> points;
        points.reserve(rel.size());
        for (const auto& p : rel) points.push_back({p[0], p[1], p[2]});
        if (points.size() >= 2) {
            const foundation::math::Vec4 a = m_ * foundation::math::Vec4{points.front().x, points.front().y, points.front().z, 1.0f};
            const foundation::math::Vec4 b = m_ * foundation::math::Vec4{points.back().x, points.back().y, points.back().z, 1.0f};
            if (a.w > 0.0001f && b.w > 0.0001f && b.x / b.w < a.x / a.w) std::reverse(points.begin(), points.end());
        }
        auto projected = curved_placements_from_authority(label.text, points, advances, style.size,
                                                          settings_.tracking, style.color, camera_.view_projection,
                                                          settings_.viewport[0], settings_.viewport[1]);
        if (!projected) return refuse(id, "authority", std::move(projected).error());
        for (const ProjectedCurvedGlyph& g : *projected) placements.push_back({g.x, g.y, g.rotation, g.size});
    } else if (rel.size() >= 2 && !label.text.empty()) {
        std::vector<std::array<float, 2>> screen;
        for (const auto& p : rel)
            if (const auto at = project_point(m_, p, 1.2f, settings_.viewport)) screen.push_back({at->sx, at->sy});
        // Read left to right: glyphs follow the path in their own order.
        if (screen.size() >= 2 && screen.back()[0] < screen.front()[0]) std::reverse(screen.begin(), screen.end());
        if (screen.size() >= 2) {
            float length = 0.0f;
            for (std::size_t i = 0; i + 1 < screen.size(); ++i)
                length += std::hypot(screen[i + 1][0] - screen[i][0], screen[i + 1][1] - screen[i][1]);
            float total = 0.0f;
            for (const float a : advances) total += a;
            if (!(total > 0.9f * length))
                placements = place_glyphs_along_path(screen, advances, style.size, (length - total) * 0.5f);
        }
    }
    if (placements.empty() && !label.curved())
        return refuse(id, "placement", "line has no valid glyph placements");

    const auto geometry_failed = [&](std::string message) {
        if (label.curved()) return refuse(id, "authority", "curved atlas glyph geometry is unavailable: " + message);
        refuse(id, "layout", std::move(message));
    };
    if (positioned->size() != placements.size())
        return geometry_failed("Shaped glyph/placement count mismatch: " + std::to_string(positioned->size()) +
                               " glyphs, " + std::to_string(placements.size()) + " placements");
    const std::array<float, 4> color{style.color[0], style.color[1], style.color[2],
                                     std::clamp(style.color[3], 0.0f, 1.0f)};
    auto quads = layout_shaped_on_placements(*atlas_, *positioned, placements, run.size / atlas_->font_size, run,
                                             color, style.halo_color, style.halo_width);
    if (!quads) return geometry_failed(std::move(quads).error());

    std::vector<RenderedGlyphRect> rendered;
    rendered.reserve(quads->size());
    for (const TextInstance& q : *quads)
        rendered.push_back({q.rect_min[0], q.rect_min[1], q.rect_max[0], q.rect_max[1], q.rotation});
    const auto box = candidate_from_rendered_glyphs(id, rendered, static_cast<float>(style.priority));
    if (!box) {
        if (label.curved()) return refuse(id, "authority", "curved atlas produced no valid rendered glyph quads");
        return refuse(id, "bounds", "atlas/shaping produced no valid rendered glyph quads");
    }
    if (!take_box(id, box->min_x, box->min_y, box->max_x, box->max_y)) return;
    out_.instances.insert(out_.instances.end(), quads->begin(), quads->end());
    out_.lines[id] = StagedLineState{std::move(placements), std::move(rel)};
    ++placed_;
}

}  // namespace

FrameLayout layout_label_frame(const std::map<LabelId, LabelData>& points,
                               const std::map<LabelId, LineLabelData>& lines, const AtlasTables* atlas,
                               const std::shared_ptr<const text::font::FontCollection>& fonts,
                               const FrameLayoutSettings& settings, const FrameCamera& camera) {
    FrameBuilder builder(atlas, fonts, settings, camera);
    // Descending priority; equal priorities keep ascending id order, the same
    // in every run.
    std::vector<const std::pair<const LabelId, LabelData>*> order;
    order.reserve(points.size());
    for (const auto& entry : points) order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->second.style.priority > b->second.style.priority; });
    for (const auto* entry : order) builder.point(entry->first, entry->second);
    for (const auto& [id, label] : lines) builder.line(id, label);
    return builder.take();
}

}  // namespace qv::text::labels
