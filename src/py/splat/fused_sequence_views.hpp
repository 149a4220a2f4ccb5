// The views of a fused sequence as Python gives them: a list or tuple of
// dicts, each naming a camera and optionally its sun, exposure and seed.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <vector>

namespace qv::py::splat {

struct SequenceView {
    std::array<float, 3> cam_origin{};
    std::array<float, 3> cam_look_at{};
    std::array<float, 3> cam_up{0.0f, 1.0f, 0.0f};
    float fov_y_deg = 45.0f;
    float sun_azimuth_deg = 135.0f;
    float sun_elevation_deg = 45.0f;
    float sun_intensity = 2.5f;
    std::array<float, 3> sun_color{1.0f, 0.97f, 0.92f};
    float exposure = 1.0f;
    std::uint32_t seed = 0;
};

// The dicts of `views` (a sequence, not a text; TypeError for an item that
// is not a dict), in order; none is read yet.
std::vector<pybind11::dict> sequence_view_dicts(const pybind11::handle& views);

// View `index` of the sequence. Its keys, in the dict's order, must be str
// and among the ten view keys (ValueError naming the key, the view and the
// keys allowed); "cam_origin" and "cam_look_at" are required (ValueError);
// a key present is converted, None included, with the conversion's own
// error, which names the argument `views`.
SequenceView sequence_view(const pybind11::dict& view, std::size_t index);

}  // namespace qv::py::splat
