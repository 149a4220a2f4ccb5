/*
 * Fills both area-light tables on the host, one row per view angle, ready for upload as tightly
 * packed texels.
 */
#include "scene/lights/ltc_tables.hpp"

#include <cmath>

namespace qv::scene::lights {

LtcTables make_ltc_tables() {
    constexpr double kHalfPi = 1.5707963267948966;
    LtcTables tables;
    tables.matrix.reserve(kLtcTableSize * kLtcTableSize * 4);
    tables.scale.reserve(kLtcTableSize * kLtcTableSize * 2);
    for (std::size_t i = 0; i < kLtcTableSize; ++i) {
        const float c = static_cast<float>(std::cos((static_cast<double>(i) + 0.5) / kLtcTableSize * kHalfPi));
        for (std::size_t j = 0; j < kLtcTableSize; ++j) {
            const float root = static_cast<float>((static_cast<double>(j) + 0.5) / kLtcTableSize);
            const float a = root * root;
            // The 0.001 keeps the quotient below 1000 as roughness nears zero: at j = 0, a is
            // about 0.000061 and the quotient about 942.
            tables.matrix.insert(tables.matrix.end(), {1.0f / (a + 0.001f), 0.0f, c * a, 0.0f});
            tables.scale.insert(tables.scale.end(), {1.0f, 0.0f});
        }
    }
    return tables;
}

}  // namespace qv::scene::lights
