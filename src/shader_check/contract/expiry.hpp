// Shader paths and expiry dates of contracts and ledger rows. A date is
// "YYYY-MM-DD", valid through its whole UTC day. Today is passed in as a day
// number, so that a contract read on a given day reads the same in a test as
// in a build; an expired date is reported to the caller, never refused.
#pragma once

#include <string_view>

#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::contract {

// "src/…" or "tests/data/shader_proofs/…" ending in ".wgsl", without ".."
// or backslashes.
ContractResult<void> validate_path(std::string_view path);

// The day number of a "YYYY-MM-DD" date in the proleptic Gregorian calendar
// (years 1970 to 9999).
ContractResult<DayNumber> iso_date_day(std::string_view date);

// True when the date lies before today; an invalid date is an error.
ContractResult<bool> validate_unexpired(std::string_view date, DayNumber today);

// Today from the real-time clock, in whole UTC days since 1970-01-01.
ContractResult<DayNumber> today_from_clock();
// The same from a count of seconds since 1970-01-01 UTC.
ContractResult<DayNumber> day_from_unix_seconds(long long seconds);

}  // namespace qv::shader_check::contract
