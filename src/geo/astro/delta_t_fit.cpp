/*
 * Turns the text of the ΔT table into polynomial segments and evaluates them at a decimal year.
 * The parsed table is a function-local static, so callers share one copy and pass a view of it to
 * the evaluator, which scans the segments in order. Malformed text and a year that no segment
 * covers come back as the same error.
 */
#include "geo/astro/delta_t_fit.hpp"

#include "geo/astro/embedded_tables.hpp"
#include "geo/astro/text_table.hpp"

namespace qv::geo::astro::time {
namespace {

AstroError fit_table_error() { return AstroError::invalid_data("delta_t_fit.dat"); }

}  // namespace

AstroResult<std::vector<PolynomialFit>> parse_delta_t_fit(std::string_view text) {
    std::vector<PolynomialFit> segments;
    for (const auto& fields : text_table::data_lines(text)) {
        if (fields.size() < 4) return unexpected(fit_table_error());
        std::vector<double> numbers;
        numbers.reserve(fields.size());
        for (std::string_view field : fields) {
            const auto value = text_table::parse_f64(field);
            if (!value) return unexpected(fit_table_error());
            numbers.push_back(*value);
        }
        // The size check above guarantees numbers[3], so a segment has at least c0; a row of
        // exactly four numbers is a constant.
        segments.push_back({numbers[0], numbers[1], numbers[2], std::vector<double>(numbers.begin() + 3, numbers.end())});
    }
    return segments;
}

AstroResult<std::span<const PolynomialFit>> delta_t_fit() {
    static const AstroResult<std::vector<PolynomialFit>> fit = parse_delta_t_fit(embedded::delta_t_fit_text());
    if (!fit) return unexpected(fit.error());
    return std::span<const PolynomialFit>(*fit);
}

AstroResult<double> evaluate_delta_t(std::span<const PolynomialFit> fit, double decimal_year) {
    for (std::size_t i = 0; i < fit.size(); ++i) {
        const PolynomialFit& segment = fit[i];
        const bool last = i + 1 == fit.size();
        // The half-open range gives a shared boundary to the later segment. A NaN year fails the
        // comparisons and ends in the error below.
        if (segment.start_year <= decimal_year &&
            (decimal_year < segment.end_year || (last && decimal_year == segment.end_year))) {
            const double x = decimal_year - segment.origin_year;
            double value = 0.0;
            // With coefficients {64, 0.5, 2} and x = 0.5 the value runs 2, 1.5, 64.75.
            for (auto c = segment.coefficients.rbegin(); c != segment.coefficients.rend(); ++c) value = value * x + *c;
            return value;
        }
    }
    return unexpected(fit_table_error());
}

}  // namespace qv::geo::astro::time
