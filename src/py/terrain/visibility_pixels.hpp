// Arguments and results shared by the GPU and CPU visibility picks, so both
// accept the same pixel lists and answer in the same form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "py/arguments.hpp"

namespace qv::py::terrain {

// A sequence (not a text) of (x, y) pairs of unsigned 32-bit integers;
// conversion errors name "pixels".
inline std::vector<std::array<std::uint32_t, 2>> pixel_list_argument(const pybind11::handle& value) {
    std::vector<std::array<std::uint32_t, 2>> pixels;
    for (const pybind11::object& item : sequence_argument(value, "pixels"))
        pixels.push_back(pair_argument<std::uint32_t>(
            item, "pixels", [](const pybind11::handle& v) { return u32_argument(v, "pixels"); }));
    return pixels;
}

// One (tile_id, triangle_id) tuple per answer, None for background.
template <typename Identity>
pybind11::list identity_list(const std::vector<std::optional<Identity>>& answers) {
    pybind11::list out;
    for (const auto& answer : answers) {
        if (answer)
            out.append(pybind11::make_tuple(answer->tile_id, answer->triangle_id));
        else
            out.append(pybind11::none());
    }
    return out;
}

}  // namespace qv::py::terrain
