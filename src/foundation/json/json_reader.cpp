#include "foundation/json/json_reader.hpp"

#include "foundation/json/text_reader.hpp"
#include "foundation/util/json_nesting.hpp"

namespace qv::foundation::json {

std::string ParseError::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// The texts of the engine's stored formats: a fault past the end of the text
// or on a number's first byte, a misspelt literal or a comma before a closing
// bracket refused as the value expected there. Nesting is refused before
// reading, with the engine-wide limit and text.
constexpr Syntax kDocumentSyntax{};

Result<Value, ParseError> read_document(std::string_view text, const Syntax& syntax) {
    if (auto fault = foundation::util::json::nesting_fault(text)) return unexpected(ParseError{std::move(*fault), 0, 0});
    TextReader reader(text, syntax);
    reader.skip_whitespace();
    Value value;
    if (reader.read_value(&value, 0)) {
        reader.skip_whitespace();
        if (!reader.peek()) return value;
        reader.fail_here("trailing characters");
    }
    const TextFault& fault = reader.fault();
    return unexpected(ParseError{fault.message, fault.line, fault.column});
}

}  // namespace

Result<Value, ParseError> parse(std::string_view text) { return read_document(text, kDocumentSyntax); }

Result<Value, ParseError> parse_nested_within(std::string_view text, std::size_t max_nesting) {
    Syntax syntax = kDocumentSyntax;
    syntax.max_nesting = max_nesting;
    return read_document(text, syntax);
}

}  // namespace qv::foundation::json
