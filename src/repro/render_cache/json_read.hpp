// Reading the render cache's stored JSON records (the writer is
// foundation/util/json_text.hpp). The reader refuses a member given twice, which a
// plain JSON object read would silently collapse.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::repro::render_cache::json {

using Value = nlohmann::json;

// Parses a whole document; the error (InvalidData) is the reader's message,
// the nesting fault of a text nested too deep, or names the repeated member.
Result<Value> parse(std::string_view text);

// Member access for the record readers, with InvalidData errors naming the
// record ("struct PassKeyMaterial").
class RecordReader {
public:
    RecordReader(const Value& value, std::string_view record);

    bool is_object() const noexcept;
    const Value* find(std::string_view name) const;
    Result<const Value*> required(std::string_view name) const;
    Result<std::string> string(std::string_view name) const;
    Result<std::uint64_t> unsigned_integer(std::string_view name) const;

    Error not_an_object() const;
    Error wrong_type(std::string_view name, std::string_view expected) const;
    // "invalid value for field `name` in struct R", caused by what was wrong
    // with the member's value.
    Error invalid_value(std::string_view name, Error detail) const;

private:
    const Value& value_;
    std::string record_;
};

}  // namespace qv::repro::render_cache::json
