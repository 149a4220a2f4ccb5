// Shader proof contract texts: read on two days (the first byte picks an
// offset from the shipped expiry, so both sides of the expiry are reached).
// A contract that reads holds what every reader of it relies on: a valid
// shader path, an owner, at least one entry, unique entry, input and output
// names, finite ordered ranges, the rank of every texture as its number of
// dimensions; it reads the same again, and its expiry state is the date
// compared with the day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/parser.hpp"

namespace {

using qv::shader_check::contract::Contract;
using qv::shader_check::contract::DayNumber;
using qv::shader_check::contract::EntryContract;
using qv::shader_check::contract::InputContract;
using qv::shader_check::contract::RangeContract;
using qv::shader_check::contract::iso_date_day;
using qv::shader_check::contract::validate_path;

void check_range(const RangeContract& range) {
    QV_FUZZ_CHECK(!range.name.empty());
    QV_FUZZ_CHECK(std::isfinite(range.min) && std::isfinite(range.max) && range.min <= range.max);
}

void check_contract(const Contract& contract, DayNumber today) {
    QV_FUZZ_CHECK(validate_path(contract.path).ok());
    QV_FUZZ_CHECK(!contract.owner.empty());
    const auto expiry = iso_date_day(contract.expiry);
    QV_FUZZ_CHECK(expiry.ok() && contract.expired == (expiry.value() < today));
    QV_FUZZ_CHECK(!contract.entries.empty());
    std::set<std::string> entry_names;
    for (const EntryContract& entry : contract.entries) {
        QV_FUZZ_CHECK(entry_names.insert(entry.name).second);
        QV_FUZZ_CHECK(entry.proof_status == "proven" || entry.proof_status == "must_reject");
        QV_FUZZ_CHECK(!entry.inputs.empty() && !entry.outputs.empty());
        std::set<std::string> inputs;
        for (const InputContract& input : entry.inputs) {
            QV_FUZZ_CHECK(inputs.insert(input.name()).second);
            QV_FUZZ_CHECK(entry.input(input.name()) == &input);
            if (const RangeContract* range = input.range()) {
                check_range(*range);
                QV_FUZZ_CHECK(!range->allow_nan);
            }
            if (const auto* texture = std::get_if<InputContract::Texture>(&input.form))
                QV_FUZZ_CHECK(!texture->dimensions.empty());
        }
        std::set<std::string> outputs;
        for (const RangeContract& output : entry.outputs) {
            QV_FUZZ_CHECK(outputs.insert(output.name).second);
            check_range(output);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qv::shader_check::contract::parse_contract;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DayNumber shipped_expiry = iso_date_day("2027-12-30").value();
    const DayNumber today = shipped_expiry - 2 + (size > 0 ? data[0] % 5 : 0);
    const auto contract = parse_contract(text, today);
    if (!contract) {
        QV_FUZZ_CHECK(!contract.error().message.empty());
        return 0;
    }
    check_contract(*contract, today);
    const auto again = parse_contract(text, today);
    QV_FUZZ_CHECK(again.ok() && *again == *contract);
    return 0;
}
