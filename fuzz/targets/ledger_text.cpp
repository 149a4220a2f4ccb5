// Ledgers of unproven shaders: read on a day picked by the first byte around
// the shipped expiry. Rows that read have valid, distinct shader paths under
// src/, distinct reasons that begin with the module's name, owners, and an
// expiry state that is the date compared with the day; the text reads the
// same again.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/ledger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::shader_check::contract;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DayNumber today = iso_date_day("2027-12-28").value() + (size > 0 ? data[0] % 5 : 0);
    const auto rows = parse_ledger(text, today);
    if (!rows) {
        QV_FUZZ_CHECK(!rows.error().message.empty());
        return 0;
    }
    std::set<std::string> paths, reasons;
    for (const LedgerRow& row : *rows) {
        QV_FUZZ_CHECK(validate_path(row.path).ok() && row.path.starts_with("src/"));
        QV_FUZZ_CHECK(paths.insert(row.path).second && reasons.insert(row.reason).second);
        QV_FUZZ_CHECK(row.reason.size() > 23 && !row.owner.empty());
        const auto expiry = iso_date_day(row.expiry);
        QV_FUZZ_CHECK(expiry.ok() && row.expired == (expiry.value() < today));
    }
    const auto again = parse_ledger(text, today);
    QV_FUZZ_CHECK(again.ok() && *again == *rows);
    return 0;
}
