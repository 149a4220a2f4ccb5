// The label payloads as the wire carries them, shared by the label requests
// and the labels of a scene review so that both read one schema: each macro
// is a run of wire list members (see wire_list_begin.inc), written inside a
// record entry of either list.
#pragma once

// What every point, line and curved label may set of its look.
#define QV_LABEL_STYLE_MEMBERS                    \
    QV_OPTIONAL(size, float)                      \
    QV_OPTIONAL(color, std::array<float, 4>)      \
    QV_OPTIONAL(halo_color, std::array<float, 4>) \
    QV_OPTIONAL(halo_width, float)                \
    QV_OPTIONAL(priority, std::int32_t)

#define QV_POINT_LABEL_MEMBERS                        \
    QV_REQUIRED(text, std::string)                    \
    QV_REQUIRED(world_pos, std::array<double, 3>)     \
    QV_LABEL_STYLE_MEMBERS                            \
    QV_OPTIONAL(min_zoom, float)                      \
    QV_OPTIONAL(max_zoom, float)                      \
    QV_OPTIONAL(offset, std::array<float, 2>)         \
    QV_OPTIONAL(rotation, float)                      \
    QV_OPTIONAL(underline, bool)                      \
    QV_OPTIONAL(small_caps, bool)                     \
    QV_OPTIONAL(leader, bool)                         \
    QV_OPTIONAL(horizon_fade_angle, float)

#define QV_LINE_LABEL_MEMBERS                                   \
    QV_REQUIRED(text, std::string)                              \
    QV_REQUIRED(polyline, std::vector<std::array<double, 3>>)   \
    QV_LABEL_STYLE_MEMBERS                                      \
    QV_OPTIONAL(placement, std::string)                         \
    QV_OPTIONAL(repeat_distance, float)                         \
    QV_OPTIONAL(min_zoom, float)                                \
    QV_OPTIONAL(max_zoom, float)

// A curved label's own members follow these.
#define QV_CURVED_LABEL_MEMBERS                                 \
    QV_REQUIRED(text, std::string)                              \
    QV_REQUIRED(polyline, std::vector<std::array<double, 3>>)   \
    QV_LABEL_STYLE_MEMBERS
