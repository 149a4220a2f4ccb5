// The deterministic stream of adversarial polygon pairs the boolean fuzz
// report runs: one xorshift generator per run, and six kinds of pairs that
// cycle with the case index (random rectangles, a shared edge, touching or
// one unit in the last place apart, collinear overlap with an extra vertex,
// a 2^-46 sliver, a notched polygon around the rectangle).
#pragma once

#include <cstdint>

#include "vector/overlay/model/model.hpp"
#include "vector/overlay/verification_oracle/oracle.hpp"

namespace qv::vector::overlay::verification {

using verification_oracle::CasePair;

// 64-bit xorshift (13, 7, 17); a zero seed starts from 1, since zero is the
// generator's fixed point.
class CaseGenerator {
public:
    explicit CaseGenerator(std::uint64_t seed) : state_(seed == 0 ? 1 : seed) {}
    std::uint64_t next();
    // A multiple of 1/16 in (-64, 64): the signed draw's remainder by 1024.
    double coordinate();
    // A multiple of 1/16 in [1, 4.9375].
    double size();

private:
    std::uint64_t state_;
};

// One polygon without holes: the closed counter-clockwise ring (x, y),
// (x + w, y), (x + w, y + h), (x, y + h), (x, y).
model::MultiPolygon rectangle(double x, double y, double w, double h);

// The pair of case `index`: a random rectangle A and a B of kind index mod 6.
CasePair pair(std::uint64_t index, CaseGenerator& generator);

}  // namespace qv::vector::overlay::verification
