// The style of a label described by a record whose style members are each
// optional (a label command, a review label): every member given replaces
// the default of LabelStyle, the others keep it. One rule per kind of
// label, over any record with the members that kind names; values pass
// unclamped, since the store applies its own limits.
#pragma once

#include <optional>

#include "text/labels/label_style.hpp"

namespace qv::text::labels {

namespace detail {
template <class T>
void take_given(T& field, const std::optional<T>& given) {
    if (given) field = *given;
}
}  // namespace detail

// size, color, halo_color, halo_width and priority: what every text label
// may give (a curved label gives no more).
template <class R>
LabelStyle text_label_style(const R& r) {
    LabelStyle style;
    detail::take_given(style.size, r.size);
    detail::take_given(style.color, r.color);
    detail::take_given(style.halo_color, r.halo_color);
    detail::take_given(style.halo_width, r.halo_width);
    detail::take_given(style.priority, r.priority);
    return style;
}

// A line label adds its zoom range.
template <class R>
LabelStyle line_label_style(const R& r) {
    LabelStyle style = text_label_style(r);
    detail::take_given(style.min_zoom, r.min_zoom);
    detail::take_given(style.max_zoom, r.max_zoom);
    return style;
}

// A point label adds its zoom range, offset, rotation, horizon fade and flags.
template <class R>
LabelStyle point_label_style(const R& r) {
    LabelStyle style = line_label_style(r);
    detail::take_given(style.offset, r.offset);
    detail::take_given(style.rotation, r.rotation);
    detail::take_given(style.flags.underline, r.underline);
    detail::take_given(style.flags.small_caps, r.small_caps);
    detail::take_given(style.flags.leader, r.leader);
    detail::take_given(style.horizon_fade_angle, r.horizon_fade_angle);
    return style;
}

// A callout gives its text size and colour and an offset, and draws a leader
// exactly when it is offset; its halo and priority are the defaults.
template <class R>
LabelStyle callout_label_style(const R& r) {
    LabelStyle style;
    detail::take_given(style.size, r.text_size);
    detail::take_given(style.color, r.text_color);
    detail::take_given(style.offset, r.offset);
    style.flags.leader = r.offset.has_value();
    return style;
}

}  // namespace qv::text::labels
