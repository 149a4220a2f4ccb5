// The boolean fuzz report: the fuzz stream run twice (checked, then plain)
// with both digests, and an oracle phase of 2000 random rectangle pairs whose
// union and intersection areas are compared with an independent polygon
// boolean library, both engines timed three times. For a correct engine
// every error and violation count is zero and the two digests are equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/core/result.hpp"
#include "vector/overlay/verification/fuzz_run.hpp"
#include "vector/overlay/verification_oracle/oracle.hpp"

namespace qv::vector::overlay::verification {

inline constexpr std::uint64_t kOracleCases = 2000;

struct BooleanFuzzReport {
    std::uint64_t cases = 0;
    std::uint64_t seed = 0;
    FuzzRunReport checked;  // the counts and extremes of the checked run
    std::string hash_a;     // digest of the checked run
    std::string hash_b;     // digest of the second run
    std::uint64_t oracle_disagreements = 0;
    double exact_benchmark_ms = 0.0;
    double geo_benchmark_ms = 0.0;
    double benchmark_ratio = 0.0;
};

// Fails only in the oracle phase: an exact overlay error, or an input or
// result the oracle's validity test refuses, named in the message.
Result<BooleanFuzzReport, verification_oracle::MeasureError> boolean_fuzz_report(std::uint64_t cases,
                                                                                 std::uint64_t seed);

// Whether the exact and the oracle's union and intersection areas of one
// pair differ by more than snapping can explain: the perimeters times the
// snap motion bound s, plus s * pi * s.
bool oracle_disagrees(const verification_oracle::CasePair& pair, const verification_oracle::ResultPair& exact,
                      const verification_oracle::ResultPair& oracle);

}  // namespace qv::vector::overlay::verification
