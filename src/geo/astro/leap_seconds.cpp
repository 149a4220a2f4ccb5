/*
 * Parses the leap-second text once and looks up TAI − UTC for a calendar date. The parsed rows
 * live in a function-local static, and callers search a view of them. The lookup relies on the row
 * order that the parser leaves untouched.
 */
#include "geo/astro/leap_seconds.hpp"

#include <tuple>

#include "geo/astro/embedded_tables.hpp"
#include "geo/astro/text_table.hpp"

namespace qv::geo::astro::time {
namespace {

AstroError leap_table_error() { return AstroError::invalid_data("leap_seconds.dat"); }

}  // namespace

AstroResult<std::vector<LeapSecond>> parse_leap_seconds(std::string_view text) {
    std::vector<LeapSecond> rows;
    for (const auto& fields : text_table::data_lines(text)) {
        if (fields.size() != 4) return unexpected(leap_table_error());
        const auto year = text_table::parse_i32(fields[0]);
        const auto month = text_table::parse_u8(fields[1]);
        const auto day = text_table::parse_u8(fields[2]);
        const auto offset = text_table::parse_f64(fields[3]);
        if (!year || !month || !day || !offset) return unexpected(leap_table_error());
        rows.push_back({*year, *month, *day, *offset});
    }
    return rows;
}

AstroResult<std::span<const LeapSecond>> leap_seconds() {
    // The static owns the rows, so the returned span stays valid after the call.
    static const AstroResult<std::vector<LeapSecond>> table = parse_leap_seconds(embedded::leap_seconds_text());
    if (!table) return unexpected(table.error());
    return std::span<const LeapSecond>(*table);
}

AstroResult<double> tai_minus_utc(std::span<const LeapSecond> table, std::int32_t year, std::uint8_t month,
                                  std::uint8_t day) {
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
        // The tuples compare year, then month, then day. With rows 2015-07-01 (36) and 2017-01-01
        // (37), 2016-12-31 skips the newer row and gets 36.
        if (std::tie(row->year, row->month, row->day) <= std::tie(year, month, day)) return row->tai_minus_utc;
    }
    return unexpected(leap_table_error());
}

}  // namespace qv::geo::astro::time
