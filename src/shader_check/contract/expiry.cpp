/*
 * Checks shader paths as text and turns dates and clock readings into day numbers, so that expiry
 * becomes one integer comparison. A date passes shape, number and calendar tests before
 * days_from_civil, which tests nothing itself.
 */
#include "shader_check/contract/expiry.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {

namespace {

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
    // The month indexes this table unchecked, so it must be 1 to 12; iso_date_day tests it earlier
    // in the same condition.
    static constexpr std::uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (the era-based count of
// the proleptic Gregorian calendar).
DayNumber days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
    // Years start in March here, which puts a leap day at the end of its year.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    // The fraction counts the days before a month, from March: April has shifted_month 1, and 155
    // / 5 = 31.
    const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era is 400 years, or 146097 days. 1970-01-01 becomes year 1969, era 4, day_of_era 135080,
    // and 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

ContractResult<void> validate_path(std::string_view path) {
    const bool rooted = (path.starts_with("src/") && path.size() > 4) || path.starts_with("tests/data/shader_proofs/");
    const bool valid = path.size() >= 4 && rooted && path.ends_with(".wgsl") &&
                       path.find("..") == std::string_view::npos && path.find('\\') == std::string_view::npos;
    if (!valid) return contract_failure("invalid shader path " + std::string(path));
    return {};
}

ContractResult<DayNumber> iso_date_day(std::string_view date) {
    const auto invalid = [date] { return contract_failure("invalid ISO date " + std::string(date)); };
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return invalid();
    // A dash anywhere else in the ten characters adds a part, and more than three are refused
    // below.
    const std::vector<std::string_view> parts = split_all(date, '-');
    auto year = read_i32(parts[0]);
    if (!year) return Unexpected<ContractError>{std::move(year).error()};
    auto month = read_u32(parts[1]);
    if (!month) return Unexpected<ContractError>{std::move(month).error()};
    auto day = read_u32(parts[2]);
    if (!day) return Unexpected<ContractError>{std::move(day).error()};
    if (parts.size() > 3 || year.value() < 1970 || year.value() > 9999 || month.value() < 1 || month.value() > 12 ||
        day.value() < 1 || day.value() > days_in_month(year.value(), month.value()))
        return invalid();
    return days_from_civil(year.value(), month.value(), day.value());
}

ContractResult<bool> validate_unexpired(std::string_view date, DayNumber today) {
    auto day = iso_date_day(date);
    if (!day) return Unexpected<ContractError>{std::move(day).error()};
    // Strictly less: a date equal to today gives false, and turns true the day after.
    return day.value() < today;
}

ContractResult<DayNumber> day_from_unix_seconds(long long seconds) {
    // The magnitude is taken in unsigned arithmetic, since negating the smallest long long would
    // overflow.
    if (seconds < 0)
        return contract_failure("system clock predates Unix epoch",
                                "the clock reads " + std::to_string(0ULL - static_cast<unsigned long long>(seconds)) + " seconds before 1970-01-01");
    // Seconds are not negative here, so truncation rounds down: 86399 gives day 0, 86400 day 1.
    return static_cast<DayNumber>(seconds / 86400);
}

ContractResult<DayNumber> today_from_clock() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Whole seconds toward minus infinity, so a clock just before the epoch
    // counts as before it.
    return day_from_unix_seconds(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
}

}  // namespace qv::shader_check::contract
