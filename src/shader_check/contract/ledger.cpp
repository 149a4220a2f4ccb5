/*
 * Turns ledger text into checked rows in two passes. The first goes line by line and fills rows
 * and reasons, two lists that grow together so that one index names both. The second starts once
 * the text has ended and tests the rows in order, with sets that carry earlier paths and reasons
 * along to refuse repeats. The first error ends either pass, and no partial result is returned.
 */
#include "shader_check/contract/ledger.hpp"

#include <array>
#include <set>
#include <utility>

#include "foundation/util/unicode_text.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/readers.hpp"

namespace qv::shader_check::contract {

namespace {

Unexpected<ContractError> missing_field(std::string_view field) {
    return contract_failure("missing required " + std::string(field));
}

// A reason has to say which imprecision of the verifier keeps the module
// out, in more than a word or two.
bool names_an_imprecision(std::string_view reason) {
    // The search is case-sensitive and accepts a word anywhere in the reason.
    static constexpr std::array<std::string_view, 4> kWords = {"not yet modeled", "unsupported", "widening", "precision"};
    // Counts bytes, the module name in front included: "sky.wgsl: widening" has 18 and is refused
    // although it holds a listed word.
    if (reason.size() <= 23) return false;
    for (std::string_view word : kWords)
        if (reason.find(word) != std::string_view::npos) return true;
    return false;
}

}  // namespace

ContractResult<std::vector<LedgerRow>> ledger_rows(std::span<const ModuleBuilder> rows,
                                                   std::span<const std::optional<std::string>> reasons, DayNumber today) {
    std::vector<LedgerRow> checked;
    checked.reserve(rows.size());
    // Both sets hold views into the caller's strings, so rows and reasons must stay unchanged
    // while the loop runs.
    std::set<std::string_view> paths;
    std::set<std::string_view> seen_reasons;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ModuleBuilder& row = rows[i];
        // A list of reasons shorter than rows is not read past its end; the absent reason is
        // refused below like an unset one.
        const std::optional<std::string>* reason = i < reasons.size() ? &reasons[i] : nullptr;
        if (!row.path) return missing_field("unproven.path");
        const std::string& path = *row.path;
        if (auto valid = validate_path(path); !valid) return pass_on(std::move(valid).error());
        if (!paths.insert(path).second) return contract_failure("duplicate ledger path " + path);
        if (!reason || !*reason) return missing_field("unproven.reason");
        const std::string& text = **reason;
        if (foundation::util::trim_white_space(text).empty()) return contract_failure("unproven.reason is empty");
        if (!names_an_imprecision(text))
            return contract_failure("ledger reason for " + path + " does not identify a verifier imprecision");
        // The longer prefix has to be tested first: "src/shaders/sky.wgsl" must shorten to
        // "sky.wgsl", while the "src/" branch would leave "shaders/sky.wgsl".
        std::string_view module = path;
        if (module.starts_with("src/shaders/"))
            module.remove_prefix(12);
        else if (module.starts_with("src/"))
            module.remove_prefix(4);
        else
            return contract_failure("ledger path is outside src");
        // The ": " must follow the name at once, so "sky.wgsl2: …" does not pass for sky.wgsl. The
        // substr stays in range because starts_with has already shown the text to be long enough.
        if (!(text.starts_with(module) && std::string_view(text).substr(module.size()).starts_with(": ")))
            return contract_failure("ledger reason for " + path + " is not module-specific");
        // Distinct paths can still share a reason: "src/sky.wgsl" and "src/shaders/sky.wgsl" both
        // shorten to "sky.wgsl", so the prefix test alone would let one text serve both.
        if (!seen_reasons.insert(text).second) return contract_failure("duplicate ledger reason " + text);
        if (!row.owner) return missing_field("unproven.owner");
        if (foundation::util::trim_white_space(*row.owner).empty()) return contract_failure("unproven.owner is empty");
        if (!row.expiry) return missing_field("unproven.expiry");
        auto expired = validate_unexpired(*row.expiry, today);
        if (!expired) return pass_on(std::move(expired).error());
        checked.push_back(LedgerRow{path, text, *row.owner, *row.expiry, expired.value()});
    }
    return checked;
}

ContractResult<std::vector<LedgerRow>> parse_ledger(std::string_view text, DayNumber today) {
    std::vector<ModuleBuilder> rows;
    std::vector<std::optional<std::string>> reasons;
    for (const ContentLine& line : content_lines(text)) {
        const std::string number = std::to_string(line.number);
        if (line.text == "[[unproven]]") {
            // A reason slot is added with its row, which keeps reasons.back() the partner of
            // rows.back().
            rows.emplace_back();
            reasons.emplace_back();
            continue;
        }
        if (line.text.starts_with('['))
            return contract_failure("line " + number + ": unknown ledger table " + std::string(line.text));
        // Protects the back() calls below, which are undefined on an empty vector.
        if (rows.empty()) return contract_failure("line " + number + ": ledger value before [[unproven]]");
        auto split = key_value(line.text);
        if (!split) return contract_failure("line " + number, std::move(split).error().message);
        const auto [key, value] = split.value();
        // The value is read before the key is looked up, so a malformed value under an unknown key
        // is reported as a malformed value.
        auto read = parse_string(value);
        if (!read) return contract_failure("line " + number, std::move(read).error().message);
        std::optional<std::string>* slot = key == "path"     ? &rows.back().path
                                           : key == "owner"  ? &rows.back().owner
                                           : key == "expiry" ? &rows.back().expiry
                                           : key == "reason" ? &reasons.back()
                                                             : nullptr;
        if (!slot) return contract_failure("line " + number + ": unknown ledger key " + std::string(key));
        if (*slot) return contract_failure("line " + number + ": duplicate key " + std::string(key));
        *slot = std::move(read).value();
    }
    // Required fields can be judged only now, since keys may come in any order within a table. The
    // messages built there name a field, path or reason, not a line.
    return ledger_rows(rows, reasons, today);
}

}  // namespace qv::shader_check::contract
