#include "terrain/frame_compiler/canonical_json.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"
#include "foundation/util/json_text.hpp"
#include "foundation/crypto/sha256.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::terrain::frame_compiler {

namespace {

bool is_non_negative_signed(const Json& value) {
    return value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0;
}

// Shortest round-trip digits and decimal exponent of a finite, non-zero
// double: the value is d1.d2...dn x 10^exponent.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

DecimalDigits shortest_digits(double value) {
    char buf[64];
    // Scientific form without a precision gives the shortest digits that
    // read back to the same double, ties going to the nearer text.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
    DecimalDigits out;
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        out.negative = true;
        ++at;
    }
    const std::size_t e = text.find('e', at);
    for (std::size_t i = at; i < e && i < text.size(); ++i) {
        if (text[i] != '.') out.digits.push_back(text[i]);
    }
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    if (e != std::string_view::npos) {
        const std::string_view exponent = text.substr(e + 1);
        const std::size_t skip = !exponent.empty() && exponent[0] == '+' ? 1 : 0;
        std::from_chars(exponent.data() + skip, exponent.data() + exponent.size(), out.exponent);
    }
    return out;
}

Error writer_error(std::string message) { return Error::render(std::move(message)); }

bool write_value(const Json& value, std::string& out, std::string& fault) {
    switch (value.type()) {
        case Json::value_t::null: out += "null"; return true;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return true;
        case Json::value_t::number_unsigned: out += foundation::util::json::unsigned_number(value.get<std::uint64_t>()); return true;
        case Json::value_t::number_integer: out += foundation::util::json::signed_number(value.get<std::int64_t>()); return true;
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            if (!std::isfinite(d)) {
                fault = "a non-finite double has no JSON text";
                return false;
            }
            out += canonical_double_text(d);
            return true;
        }
        case Json::value_t::string: out += foundation::util::json::quote(value.get_ref<const std::string&>()); return true;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const Json& element : value) {
                if (!first) out.push_back(',');
                first = false;
                if (!write_value(element, out, fault)) return false;
            }
            out.push_back(']');
            return true;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                out += foundation::util::json::quote(key);
                out.push_back(':');
                if (!write_value(member, out, fault)) return false;
            }
            out.push_back('}');
            return true;
        }
        case Json::value_t::binary: fault = "binary data has no JSON text"; return false;
        case Json::value_t::discarded: fault = "a discarded value has no JSON text"; return false;
    }
    fault = "unknown JSON value type";
    return false;
}

}  // namespace

Result<Json> normalize_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            // The value model knows unsigned and negative integers only.
            if (is_non_negative_signed(value)) return Json(static_cast<std::uint64_t>(value.get<std::int64_t>()));
            return value;
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            if (!std::isfinite(d)) return unexpected(Error::render("non-finite number in canonical JSON"));
            return Json(d == 0.0 ? 0.0 : d);
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const Json& element : value) {
                auto normalized = normalize_value(element);
                if (!normalized) return normalized;
                out.push_back(std::move(*normalized));
            }
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [key, member] : value.items()) {
                auto normalized = normalize_value(member);
                if (!normalized) return normalized;
                out[key] = std::move(*normalized);
            }
            return out;
        }
        default: return value;
    }
}

std::string canonical_double_text(double value) {
    if (value == 0.0) return "0.0";
    const DecimalDigits d = shortest_digits(value);
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    std::string out = d.negative ? "-" : "";
    if (e >= -5 && e <= 15) {
        if (n <= e + 1) {
            out += d.digits;
            out.append(static_cast<std::size_t>(e + 1 - n), '0');
            out += ".0";
        } else if (e < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-e - 1), '0');
            out += d.digits;
        } else {
            out += d.digits.substr(0, static_cast<std::size_t>(e + 1));
            out.push_back('.');
            out += d.digits.substr(static_cast<std::size_t>(e + 1));
        }
        return out;
    }
    out.push_back(d.digits[0]);
    if (n > 1) {
        out.push_back('.');
        out += d.digits.substr(1);
    }
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    out += std::to_string(std::abs(e));
    return out;
}

Result<std::string> write_compact_json(const Json& value) {
    std::string out;
    std::string fault;
    if (!write_value(value, out, fault)) return unexpected(writer_error(std::move(fault)));
    return out;
}

std::optional<std::string> utf8_fault(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto point = foundation::util::decode_utf8_at(text, at);
        if (!point) return "invalid UTF-8 sequence at byte " + std::to_string(at);
        at += point->length;
    }
    return std::nullopt;
}

Result<std::string> canonical_json_bytes(const Json& value) {
    auto normalized = normalize_value(value);
    if (!normalized) return unexpected(std::move(normalized).error());
    auto written = write_compact_json(*normalized);
    if (!written) return unexpected(std::move(written).error().with_context("canonical JSON serialization failed"));
    return written;
}

Result<std::string> canonical_json_string(const Json& value) {
    auto bytes = canonical_json_bytes(value);
    if (!bytes) return bytes;
    if (auto fault = utf8_fault(*bytes)) return unexpected(Error::render("canonical JSON is not UTF-8: " + *fault));
    return bytes;
}

std::string sha256_hex(std::string_view bytes) { return foundation::crypto::sha256_hex(bytes); }

Result<Json> parse_json_text(std::string_view text, std::size_t enclosing_levels) {
    if (auto fault = foundation::util::json::nesting_fault(text, enclosing_levels)) return unexpected(Error::render(*fault));
    // The reader gives "-0" as a signed integer zero (every other
    // non-negative integer comes back unsigned): it is the double -0.
    const Json::parser_callback_t negative_zero_as_double = [](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::value && is_non_negative_signed(parsed)) parsed = -0.0;
        return true;
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), negative_zero_as_double);
    } catch (const Json::exception& e) {
        return unexpected(Error::render(foundation::util::json::parse_failure_text(text, e.what())));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) return unexpected(Error::render(*fault));
    return value;
}

}  // namespace qv::terrain::frame_compiler
