// The two 64 x 64 look-up tables of the area-light pass, indexed by view
// angle (rows) and roughness (columns): a four-float matrix table and a
// two-float scale table, laid out row by row as the textures take them.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::scene::lights {

inline constexpr std::size_t kLtcTableSize = 64;

struct LtcTables {
    std::vector<float> matrix;  // 64 x 64 texels of four floats
    std::vector<float> scale;   // 64 x 64 texels of two floats
};

// Row i, column j: with c = cos(((i + 0.5) / 64) x pi / 2) and
// a = ((j + 0.5) / 64)^2 the matrix texel is (1 / (a + 0.001), 0, c a, 0)
// (the rest of its 4 x 4 transform is the identity) and the scale texel is
// (1, 0): magnitude one, no Fresnel term.
LtcTables make_ltc_tables();

}  // namespace qv::scene::lights
