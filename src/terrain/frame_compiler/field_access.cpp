#include "terrain/frame_compiler/field_access.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace qv::terrain::frame_compiler {

Error frame_error(std::string message) { return Error::render(message); }

bool is_unsigned_integer(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

Result<const Json*> get_field(const Json& object, std::string_view key) {
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end()) return &*found;
    }
    return unexpected(frame_error("compiled frame missing field '" + std::string(key) + "'"));
}

Result<std::uint64_t> as_u64(const Json& value, std::string_view name) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (is_unsigned_integer(value)) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return unexpected(frame_error("compiled frame field '" + std::string(name) + "' must be a non-negative integer"));
}

Result<double> as_f64(const Json& value, std::string_view name) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    if (value.is_number_float()) return value.get<double>();
    return unexpected(frame_error("compiled frame field '" + std::string(name) + "' must be a number"));
}

Result<std::uint64_t> u64_field(const Json& object, std::string_view key, std::string_view name) {
    auto member = get_field(object, key);
    if (!member) return unexpected(std::move(member).error());
    return as_u64(**member, name);
}

Result<double> f64_field(const Json& object, std::string_view key, std::string_view name) {
    auto member = get_field(object, key);
    if (!member) return unexpected(std::move(member).error());
    return as_f64(**member, name);
}

}  // namespace qv::terrain::frame_compiler
