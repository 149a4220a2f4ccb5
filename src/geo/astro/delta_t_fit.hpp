// The fit of ΔT = TT − UT1: segments of polynomials in the decimal year,
// carried in the program as text ("delta_t_fit.dat") and parsed once per
// process. The embedded fit holds one straight segment per month from 2000
// to 2050, joined at measured monthly values.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

struct PolynomialFit {
    double start_year = 0.0;
    double end_year = 0.0;
    double origin_year = 0.0;
    // c0 first: ΔT = Σ cₖ·(t − origin_year)ᵏ seconds.
    std::vector<double> coefficients;
};

namespace time {

// Data lines of at least four numbers (start, end, origin, c0, c1, ...);
// fewer, or a field that is not a number, fails the whole table with
// InvalidData "delta_t_fit.dat".
AstroResult<std::vector<PolynomialFit>> parse_delta_t_fit(std::string_view text);

// The embedded fit, parsed on first use and kept for the process with its
// error, as the leap-second table is.
AstroResult<std::span<const PolynomialFit>> delta_t_fit();

// ΔT at decimal year t: the first segment with start <= t < end (the last
// one also takes t == end), evaluated by Horner's rule. No segment:
// InvalidData "delta_t_fit.dat"; there is no extrapolation.
AstroResult<double> evaluate_delta_t(std::span<const PolynomialFit> fit, double decimal_year);

}  // namespace time
}  // namespace qv::geo::astro
