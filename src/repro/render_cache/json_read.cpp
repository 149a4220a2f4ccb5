/*
 * Turns stored text into a JSON value, then hands out its members with errors that name the
 * record. Text passes through parse first, which gives either a complete value or one error. A
 * RecordReader is then laid over an object in that value, and its typed getters go through
 * required, which goes through find. The getters share the error builders at the end, so a wrong
 * type reads the same for each of them.
 */
#include "repro/render_cache/json_read.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"

namespace qv::repro::render_cache::json {

bool RecordReader::is_object() const noexcept { return value_.is_object(); }

// The first failing check decides the error: nesting, then syntax, then bytes after the document,
// then a repeated member. Nesting is checked on the raw text, before the parser builds anything.
Result<Value> parse(std::string_view text) {
    if (auto fault = foundation::util::json::nesting_fault(text)) return unexpected(Error::invalid_data(*fault));
    // The parser calls back for every object start, member name and object
    // end, so the names of each open object can be checked for repeats.
    std::vector<std::set<std::string>> open_objects;
    // Only the first repeat is kept, and parsing goes on after it, so a syntax error further along
    // is the one reported.
    std::optional<std::string> repeated;
    auto watch = [&](int, Value::parse_event_t event, Value& parsed) {
        switch (event) {
            case Value::parse_event_t::object_start: open_objects.emplace_back(); break;
            case Value::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case Value::parse_event_t::key:
                // Names are compared within the innermost open object only: {"a":1,"a":2} is a
                // repeat, {"a":{"a":1}} is not.
                if (!open_objects.empty() && parsed.is_string() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
                    repeated = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        // Returning false would make the parser drop the element from the result.
        return true;
    };
    Value value;
    try {
        value = Value::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true);
    } catch (const Value::exception& e) {
        return unexpected(Error::invalid_data(foundation::util::json::parse_failure_text(text, e.what())));
    }
    if (auto fault = foundation::util::json::bytes_after_document(text)) return unexpected(Error::invalid_data(*fault));
    if (repeated) return unexpected(Error::invalid_data("duplicate field `" + *repeated + "`"));
    return value;
}

// Keeps a reference to the value, which must outlive the reader; the record name is copied.
RecordReader::RecordReader(const Value& value, std::string_view record)
    : value_(value), record_("struct " + std::string(record)) {}

// Gives null both for an absent member and for a value that is no object. A member holding JSON
// null is found. The pointer leads into the value read.
const Value* RecordReader::find(std::string_view name) const {
    if (!value_.is_object()) return nullptr;
    const auto it = value_.find(name);
    return it == value_.end() ? nullptr : &*it;
}

Result<const Value*> RecordReader::required(std::string_view name) const {
    if (!value_.is_object()) return unexpected(not_an_object());
    const Value* member = find(name);
    if (!member) return unexpected(Error::invalid_data("missing field `" + std::string(name) + "` in " + record_));
    return member;
}

Result<std::string> RecordReader::string(std::string_view name) const {
    auto member = required(name);
    QV_TRY(member);
    if (!(*member)->is_string()) return unexpected(wrong_type(name, "a string"));
    return (*member)->get<std::string>();
}

// The parser stores a whole number from 0 to 2^64-1 as unsigned, so -1, 1.0 and
// 18446744073709551616 are all refused here.
Result<std::uint64_t> RecordReader::unsigned_integer(std::string_view name) const {
    auto member = required(name);
    QV_TRY(member);
    if (!(*member)->is_number_unsigned()) return unexpected(wrong_type(name, "an unsigned integer"));
    return (*member)->get<std::uint64_t>();
}

Error RecordReader::not_an_object() const { return Error::invalid_data("invalid type: expected " + record_); }

Error RecordReader::wrong_type(std::string_view name, std::string_view expected) const {
    return Error::invalid_data("invalid type for field `" + std::string(name) + "` in " + record_ + ": expected " +
                               std::string(expected));
}

Error RecordReader::invalid_value(std::string_view name, Error detail) const {
    return Error::invalid_data("invalid value for field `" + std::string(name) + "` in " + record_)
        .caused_by(std::move(detail));
}

}  // namespace qv::repro::render_cache::json
