/*
 * Keeps each body as a function-local static, built on the first call (thread-safe in C++) and the
 * same object on every later one. The references that `body` hands out therefore stay good until
 * the program's statics are destroyed.
 */
#include "geo/projection/body.hpp"

#include "foundation/util/unicode_text.hpp"

namespace qv::geo::projection {

const Body& earth() {
    static const Body body{"Earth", 6378137.0, 0.0033528106647474805, 190.147, 360.9856235, BodyKind::Earth};
    return body;
}

const Body& mars() {
    // Semi-minor axis 3376200 m.
    static const Body body{"Mars", 3396190.0, 0.00588600755552545, 176.63, 350.89198226, BodyKind::Mars};
    return body;
}

const Body& moon() {
    // Flattening 0: the Moon is a sphere here.
    static const Body body{"Moon", 1737400.0, 0.0, 38.3213, 13.17635815, BodyKind::Moon};
    return body;
}

qv::Result<std::reference_wrapper<const Body>, std::string> body(std::string_view name) {
    const std::string key = foundation::util::ascii_lower(foundation::util::trim_white_space(name));
    if (key == "earth") return std::cref(earth());
    if (key == "moon") return std::cref(moon());
    if (key == "mars") return std::cref(mars());
    return qv::unexpected(std::string(name));
}

}  // namespace qv::geo::projection
