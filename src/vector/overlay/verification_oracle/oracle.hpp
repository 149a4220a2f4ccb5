// The independent engine the boolean fuzz report compares the exact overlay
// with: a published polygon boolean library, used here and nowhere else in
// the overlay. Converts polygon sets to and from it point for point and
// times union and intersection over a list of operand pairs, for either
// engine.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::verification_oracle {

// Two operands of one overlay: the left a and the right b.
struct CasePair {
    model::MultiPolygon a;
    model::MultiPolygon b;
};

// What one engine made of one pair. The oracle's results carry only their
// geometry; the exact engine's carry its snapping figures too.
struct ResultPair {
    model::OverlayResult union_result;
    model::OverlayResult intersection_result;
};

struct Measurement {
    std::vector<ResultPair> results;
    double elapsed_ms = 0.0;
};

// A check that failed while measuring, named in the message.
struct MeasureError {
    std::string message;
};

enum class Engine { Exact, Oracle };

// Union and intersection of every pair in order by the chosen engine, timed
// on a monotonic clock from before the first pair to after the last one.
// The exact engine fails on the first overlay error; the oracle on an input
// or result that fails its own validity test.
Result<Measurement, MeasureError> measure(std::span<const CasePair> pairs, Engine engine);

// The polygons through the oracle and back, point for point, with the
// oracle's validity verdict of the converted set: the conversion's own check.
struct RoundTrip {
    model::MultiPolygon polygons;
    bool valid = false;
};
Result<RoundTrip, MeasureError> round_trip(const model::MultiPolygon& polygons);

}  // namespace qv::vector::overlay::verification_oracle
