/*
 * Turns the cache's metadata record into JSON text and back. Writing emits the members in a fixed
 * order. Reading checks nesting, parses while watching for repeated names, then passes each member
 * to one function that checks its type and range and stores it by its position in a shared name
 * table. The record may come as an object or as a plain array of the same members in table order.
 * Faults are returned as errors whose text names the problem, and the caller decides what a bad
 * record means.
 */
#include "render/ibl/cache_metadata.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::render::ibl {
namespace {

using Json = nlohmann::json;
namespace json = foundation::util::json;

constexpr std::string_view kRecord = "struct IblCacheMetadata";
// The position in this table is the index that assign switches on and also the element order of
// the array form, so entries and cases must change together. Every name here is required in an
// object. blob_sha256 is left out because it is optional and is read separately.
constexpr std::array<std::string_view, 12> kMembers = {
    "version",   "hdr_path",       "hdr_width",     "hdr_height",   "quality",          "base_resolution",
    "irradiance_size", "specular_size", "specular_mips", "brdf_size", "created_unix_secs", "sha256"};

// How a JSON value is named in a type mismatch.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string())
        return unexpected(Error::invalid_data("invalid type: " + describe(value) + ", expected a string"));
    return value.get<std::string>();
}

// The parser stores non-negative whole numbers as unsigned, so the first branch handles these and
// checks the limit. For a u32, 4294967295 passes and 4294967296 is an invalid value.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view width) {
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n > max)
            return unexpected(
                Error::invalid_data("invalid value: integer `" + value.dump() + "`, expected " + std::string(width)));
        return n;
    }
    // Only negative integers get this far, because the unsigned ones have returned above. They
    // have the right type but an impossible value, while 3.0 is a floating-point number and falls
    // through to the type error.
    if (value.is_number_integer())
        return unexpected(
            Error::invalid_data("invalid value: integer `" + value.dump() + "`, expected " + std::string(width)));
    return unexpected(Error::invalid_data("invalid type: " + describe(value) + ", expected " + std::string(width)));
}

// Stores one value in the field at the given kMembers position. A value of the wrong type or range
// gives an error and leaves that field unchanged.
Result<void> assign(IblCacheMetadata& out, std::size_t index, const Json& value) {
    constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    auto u32 = [&](std::uint32_t& field) -> Result<void> {
        auto n = read_unsigned(value, u32_max, "u32");
        QV_TRY(n);
        field = static_cast<std::uint32_t>(*n);
        return {};
    };
    auto text = [&](std::string& field) -> Result<void> {
        auto s = read_string(value);
        QV_TRY(s);
        field = std::move(*s);
        return {};
    };
    switch (index) {
        case 0: return u32(out.version);
        case 1: return text(out.hdr_path);
        case 2: return u32(out.hdr_width);
        case 3: return u32(out.hdr_height);
        case 4: return text(out.quality);
        case 5: return u32(out.base_resolution);
        case 6: return u32(out.irradiance_size);
        case 7: return u32(out.specular_size);
        case 8: return u32(out.specular_mips);
        case 9: return u32(out.brdf_size);
        case 10: {
            auto n = read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
            QV_TRY(n);
            out.created_unix_secs = *n;
            return {};
        }
        // Stands for index 11, the last entry of kMembers. Callers stay within the table, so no
        // other index arrives here.
        default: return text(out.sha256);
    }
}

}  // namespace

std::string serialize_metadata(const IblCacheMetadata& m) {
    json::ObjectWriter writer;
    writer.member("version", json::unsigned_number(m.version))
        .member("hdr_path", json::quote(m.hdr_path))
        .member("hdr_width", json::unsigned_number(m.hdr_width))
        .member("hdr_height", json::unsigned_number(m.hdr_height))
        .member("quality", json::quote(m.quality))
        .member("base_resolution", json::unsigned_number(m.base_resolution))
        .member("irradiance_size", json::unsigned_number(m.irradiance_size))
        .member("specular_size", json::unsigned_number(m.specular_size))
        .member("specular_mips", json::unsigned_number(m.specular_mips))
        .member("brdf_size", json::unsigned_number(m.brdf_size))
        .member("created_unix_secs", json::unsigned_number(m.created_unix_secs))
        .member("sha256", json::quote(m.sha256));
    // The first digest decides for all three: either the whole list is written or the member is
    // absent. Empty strings would otherwise be stored as if they were digests.
    if (!m.blob_sha256[0].empty()) {
        json::ArrayWriter digests;
        for (const std::string& digest : m.blob_sha256) digests.item(json::quote(digest));
        writer.member("blob_sha256", digests.finish());
    }
    return writer.finish();
}

// The order of checks decides which fault is reported for text with several: nesting, syntax, the
// record's type, repeated names, then missing or mistyped members in table order.
Result<IblCacheMetadata> parse_metadata(std::string_view text) {
    if (auto fault = foundation::util::json::nesting_fault(text)) return unexpected(Error::invalid_data(*fault));
    // The parser reports every member name, so a repeated one in the record
    // itself is caught before the object collapses it.
    int depth = 0;
    // Names seen directly in the record. An insert that adds nothing reveals a repeat, and only
    // the first one found is kept for the message.
    std::set<std::string> seen;
    std::optional<std::string> repeated;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        // The start event comes before the members' names, so the outer object's own names arrive
        // at depth 1. In {"a":{"a":1}} the inner name arrives at depth 2 and is not taken for a
        // repeat.
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) ++depth;
        if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) --depth;
        if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string() &&
            !seen.insert(parsed.get<std::string>()).second && !repeated) {
            repeated = parsed.get<std::string>();
        }
        // Returning false would make the parser discard the value, so the callback only observes.
        return true;
    };
    Json value;
    try {
        value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true);
    } catch (const Json::exception& e) {
        return unexpected(Error::invalid_data(foundation::util::json::parse_failure_text(text, e.what())));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) return unexpected(Error::invalid_data(*fault));

    IblCacheMetadata out;
    // In the array form a value is known by position alone: element 0 is the version and element
    // 11 the key. There is no place for blob digests, and a record read this way carries none from
    // the text.
    if (value.is_array()) {
        if (value.size() != kMembers.size()) {
            return unexpected(Error::invalid_data("invalid length " + std::to_string(value.size()) + ", expected " +
                                                  std::string(kRecord) + " with 12 elements"));
        }
        for (std::size_t i = 0; i < kMembers.size(); ++i) QV_TRY(assign(out, i, value[i]));
        return out;
    }
    if (!value.is_object())
        return unexpected(
            Error::invalid_data("invalid type: " + describe(value) + ", expected " + std::string(kRecord)));
    // Comes after the array form, which has no names of its own at depth 1. A repeated name is
    // refused even if the table does not know it, while an unknown name that occurs once is
    // ignored.
    if (repeated) return unexpected(Error::invalid_data("duplicate field `" + *repeated + "`"));
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
        const auto it = value.find(kMembers[i]);
        if (it == value.end())
            return unexpected(Error::invalid_data("missing field `" + std::string(kMembers[i]) + "`"));
        QV_TRY(assign(out, i, *it));
    }
    // May be missing, and the record is still accepted here. If present it must be an array of
    // exactly three strings. Their content is not examined, since read_contents compares them with
    // the digests it computes.
    if (const auto it = value.find("blob_sha256"); it != value.end()) {
        if (!it->is_array() || it->size() != out.blob_sha256.size())
            return unexpected(Error::invalid_data("invalid value for field `blob_sha256`: " + describe(*it) +
                                                  ", expected a sequence of 3 digests"));
        for (std::size_t i = 0; i < out.blob_sha256.size(); ++i) {
            auto digest = read_string((*it)[i]);
            QV_TRY(digest);
            out.blob_sha256[i] = std::move(*digest);
        }
    }
    return out;
}

}  // namespace qv::render::ibl
