// The regional overview's footprint: a lon/lat rectangle in degrees turned
// into the normalised global rectangle the page table stores (u from west
// to east across 360 degrees, v from north to south across 180 degrees).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "terrain/height_streaming/page_table_image.hpp"

namespace qv::terrain::height_streaming {

// (west, south, east, north) in degrees.
using LonLatBounds = std::array<double, 4>;

// Finite, inside the globe, and with positive width and height.
bool overview_bounds_valid(const LonLatBounds& bounds) noexcept;

// "(10.0, 0.0, 10.0, 5.0)": the bounds as callers wrote them, for messages.
std::string overview_bounds_text(const LonLatBounds& bounds);

// "invalid overview lon/lat bounds (…)".
std::string invalid_overview_bounds_message(const LonLatBounds& bounds);

// The valid rectangle of `bounds`, computed in double and stored as float;
// nothing when the bounds are invalid.
std::optional<PageTableOverview> overview_rectangle(const LonLatBounds& bounds) noexcept;

}  // namespace qv::terrain::height_streaming
