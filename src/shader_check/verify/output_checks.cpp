/*
 * Pairs a function's abstract return value with its output names and turns each range a contract
 * declares but the value leaves into a line of text. The names come first, from the result's type
 * and binding; the returned value is then split to match them, and the two lists are joined purely
 * by position. Names and value must therefore describe the same result. Ranges are looked up by
 * name, and their bounds are printed without an exponent.
 */
#include "shader_check/verify/output_checks.hpp"

#include <array>
#include <charconv>
#include <string>

namespace qv::shader_check::verify {

namespace {

const contract::RangeContract* declared_output(const contract::EntryContract& entry, const std::string& name) {
    // The first output with the name wins if a name is declared twice. The pointer refers into the
    // entry's own list, so it is good only while that list is alive and unchanged.
    for (const contract::RangeContract& output : entry.outputs)
        if (output.name == name) return &output;
    return nullptr;
}

}  // namespace

std::vector<std::string> result_output_names(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                             bool entry_point) {
    if (!function.result) return {};
    const shader_check::wgsl::FunctionResult& result = *function.result;
    // The bound is tested before the type table is indexed; a handle past its end is named as a
    // single, non-structure result.
    if (result.type < module.types.size() && module.types[result.type].kind == shader_check::wgsl::TypeKind::Struct) {
        std::vector<std::string> names;
        for (const shader_check::wgsl::StructMember& member : module.types[result.type].members) names.push_back(member.name);
        return names;
    }
    if (!entry_point || !result.binding) return {"return"};
    if (result.binding->kind == shader_check::wgsl::Binding::Kind::BuiltIn) return {"builtin:" + result.binding->builtin};
    return {"location" + std::to_string(result.binding->location)};
}

std::string plain_decimal(float x) {
    // The shortest round trip in scientific form gives the significant
    // digits and the exponent; they are laid out without an exponent (fixed
    // notation would print every integer digit of a large value).
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::scientific);
    if (error != std::errc()) return "nan";
    const std::string text(buffer.data(), end);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;  // inf or nan
    const bool negative = text[0] == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-" : "";
    // The decimal point sits after digit number exponent + 1.
    const int point = exponent + 1;
    // 0.000001 prints as "1e-06": digits "1", exponent -6, point -5, so five zeros go between "0."
    // and the digit.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 65504 prints as "6.5504e+04": five digits and point 5, so no zeros are added; 1e20 has
        // one digit and point 21, so twenty are.
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

std::optional<std::string> output_range_finding(const std::string& name, const ir::value::Value& v,
                                                const contract::RangeContract& range) {
    const bool inside = range.allow_nan ? v.within_allow_nan(range.min, range.max) : v.within(range.min, range.max);
    if (inside) return std::nullopt;
    return name + " value " + v.render() + " is outside [" + plain_decimal(range.min) + ", " +
           plain_decimal(range.max) + "]";
}

std::vector<std::string> returned_value_findings(const ir::value::Value& returned, const std::vector<std::string>& names,
                                                 const contract::EntryContract& entry) {
    std::vector<const ir::value::Value*> values;
    // With a single name even a composite is kept whole, so a vector returned under "return" is
    // held against one range instead of losing its later lanes to the pairing.
    if (const ir::value::Composite* composite = returned.as_composite(); composite && names.size() >= 2) {
        for (const ir::value::Value& element : composite->lanes) values.push_back(&element);
    } else {
        values.push_back(&returned);
    }
    std::vector<std::string> findings;
    for (std::size_t i = 0; i < values.size() && i < names.size(); ++i) {
        // The empty slot still uses up its index, which keeps later pairs aligned: names "a", "",
        // "c" check lanes 0 and 2.
        if (names[i].empty()) continue;
        const contract::RangeContract* range = declared_output(entry, names[i]);
        if (!range) continue;
        if (auto finding = output_range_finding(names[i], *values[i], *range)) findings.push_back(std::move(*finding));
    }
    return findings;
}

}  // namespace qv::shader_check::verify
