// The built-in colour maps: their names, type codes and 256-entry RGBA8
// ramps, each embedded as a 256 x 1 PNG image (data/, see its README).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::render::colormap {

enum class ColormapType : std::uint32_t { Viridis = 0, Magma = 1, Terrain = 2 };

// The names of the built-in maps, in type-code order.
inline constexpr std::array<std::string_view, 3> SUPPORTED = {"viridis", "magma", "terrain"};

inline constexpr std::size_t kRampEntries = 256;
inline constexpr std::size_t kRampBytes = kRampEntries * 4;

// Exact, case-sensitive match; otherwise an InvalidArgument error whose
// message is
// "Unknown colormap '<name>'. Supported: viridis, magma, terrain".
Result<ColormapType> map_name_to_type(std::string_view name);

// The 1024 bytes of a built-in ramp: entry i at bytes 4i..4i+3 as R, G, B,
// A, entry 0 the low end. An unknown name gives map_name_to_type's error; a
// broken image an InvalidData error "Failed to decode PNG for '<name>': "
// and the decoder's text.
Result<std::vector<std::uint8_t>> decode_png_rgba8(std::string_view name);

}  // namespace qv::render::colormap
