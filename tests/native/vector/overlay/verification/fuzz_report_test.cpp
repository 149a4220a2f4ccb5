#include "vector/overlay/verification/fuzz_report.hpp"

#include <gtest/gtest.h>

#include "vector/overlay/verification/cases.hpp"

namespace qv::vector::overlay::verification {
namespace {

// Results whose union and intersection are the given rectangles; the exact
// side carries snap motion bound s.
verification_oracle::ResultPair results(const model::MultiPolygon& united, const model::MultiPolygon& common, double s) {
    return {model::OverlayResult{united, 0.0, s, s}, model::OverlayResult{common, 0.0, s, s}};
}

TEST(OracleDisagreement, AllowsWhatSnappingCanMoveAndNoMore) {
    // A = B = the unit square: perimeters 4 + 4. With s = 2^-10 the union's
    // allowance is (P_U + 8) s + pi s^2 and the intersection's the same with P_I.
    const CasePair pair{rectangle(0, 0, 1, 1), rectangle(0, 0, 1, 1)};
    const double s = 0x1p-10;
    const model::MultiPolygon unit = rectangle(0, 0, 1, 1);
    const double allowance = (4.0 + 8.0) * s + 3.141592653589793 * s * s;  // about 0.0117
    struct Case { const char* name; model::MultiPolygon oracle_union, oracle_common; bool disagrees; };
    const Case cases[] = {
        {"the same areas", unit, unit, false},
        {"union wider within the allowance", rectangle(0, 0, 1 + 0.9 * allowance, 1), unit, false},
        {"union wider beyond it", rectangle(0, 0, 1 + 1.1 * allowance, 1), unit, true},
        {"intersection narrower beyond it", unit, rectangle(0, 0, 1 - 1.1 * allowance, 1), true},
        {"intersection empty", unit, model::MultiPolygon{}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oracle_disagrees(pair, results(unit, unit, s), results(c.oracle_union, c.oracle_common, 0.0)),
                  c.disagrees)
            << c.name;
}

}  // namespace
}  // namespace qv::vector::overlay::verification
