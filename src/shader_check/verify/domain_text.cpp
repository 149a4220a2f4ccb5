// The textual form of intervals in alarm details.
#include <charconv>
#include <cmath>
#include <string_view>

#include "foundation/util/number_text.hpp"
#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {

namespace {

const char* truth(bool b) { return b ? "true" : "false"; }

// The shortest round-trip digits, laid out without an exponent:
// 1e15 as "1000000000000000.0", 1.5e-4 as "0.00015".
std::string positional(std::string_view scientific) {
    std::string sign;
    if (!scientific.empty() && scientific.front() == '-') {
        sign = "-";
        scientific.remove_prefix(1);
    }
    // The text must be a finite value's scientific form, so that an 'e' is present; what stands
    // before it is the mantissa, whose digits are kept without the point.
    const auto e = scientific.find('e');
    std::string digits;
    for (const char ch : scientific.substr(0, e))
        if (ch != '.') digits += ch;
    int exponent = 0;
    // std::from_chars reads a minus sign but rejects a plus, so a leading '+' is stepped over: the
    // exponent of "1e+03" is read from "03" as 3.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.data() + scientific.size(),
                    exponent);
    std::string whole, fraction;
    if (exponent >= 0) {
        // The point falls after exponent + 1 digits, and zeros fill any shortfall: 1.2345e+03 has
        // digits 12345 and point 4, which gives 1234.5.
        const auto point = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() < point) digits.append(point - digits.size(), '0');
        whole = digits.substr(0, point);
        fraction = digits.substr(point);
    } else {
        whole = "0";
        // An exponent of -4 puts three zeros between the point and the first digit.
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    if (fraction.empty()) fraction = "0";
    return sign + whole + "." + fraction;
}

}  // namespace

std::string render_float(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0.0f ? "inf" : "-inf";
    // Negative zero compares equal to zero, so only the sign bit tells the two apart.
    if (x == 0.0f) return std::signbit(x) ? "-0.0" : "0.0";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const float magnitude = std::fabs(x);
    // Within these limits the exponent runs from -4 to 15, which bounds the zeros that positional
    // has to add.
    if (magnitude >= 1e-4f && magnitude < 1e16f) return positional(scientific);
    return foundation::util::tidy_exponent(scientific);
}

std::string render(const Interval& a) {
    std::string out = "Interval { lo: ";
    out += render_float(a.lo);
    out += ", hi: ";
    out += render_float(a.hi);
    out += ", may_nan: ";
    out += truth(a.may_nan);
    out += ", may_pos_inf: ";
    out += truth(a.may_pos_inf);
    out += ", may_neg_inf: ";
    out += truth(a.may_neg_inf);
    out += ", may_neg_zero: ";
    out += truth(a.may_neg_zero);
    out += " }";
    return out;
}

}  // namespace qv::shader_check::verify::domain
