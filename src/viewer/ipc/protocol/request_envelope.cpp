#include "viewer/ipc/protocol/request_envelope.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "foundation/json/text_reader.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::protocol {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string positioned(std::string_view message, std::size_t column) {
    return std::string(message) + " at line 1 column " + std::to_string(column);
}

// Syntax faults as peers are answered with them: on the last byte read when
// the text ends early or a token was read whole, a misspelt literal as
// "expected ident", a leading zero and a comma before a closing bracket
// refused outright; "-0" read as a float, so integer members refuse it.
constexpr foundation::json::Syntax kRequestSyntax{
    .max_nesting = kMaxRequestNesting,
    .too_deep = "recursion limit exceeded",
    .misspelt_literal = "expected ident",
    .unfinished_number = "EOF while parsing a value",
    .leading_zero_fault = true,
    .trailing_comma_fault = true,
    .negative_zero_is_float = true,
    .faults_on_last_byte = true,
};

// Reads the request line with the shared JSON reader; faults come back as
// the texts a client is answered with.
class LineReader : public foundation::json::TextReader {
public:
    explicit LineReader(std::string_view text) : foundation::json::TextReader(text, kRequestSyntax) {}
    std::string error() const { return positioned(fault().message, fault().column); }
};

// The tag names the command: a string equal to one of the command names.
// A non-string tag is refused where the reader stands after it (a container
// is refused before it is read).
Result<std::size_t, std::string> read_tag(LineReader& reader, std::size_t depth) {
    reader.skip_whitespace();
    const auto c = reader.peek();
    foundation::json::Value tag;
    if (c && (*c == '[' || *c == '{')) {
        tag.kind = *c == '[' ? foundation::json::Kind::Array : foundation::json::Kind::Object;
        return unexpected(positioned(foundation::json::texts::invalid_type(tag, "variant identifier"), reader.at()));
    }
    if (!reader.read_value(&tag, depth)) return unexpected(reader.error());
    if (tag.kind != foundation::json::Kind::String)
        return unexpected(positioned(foundation::json::texts::invalid_type(tag, "variant identifier"), reader.at()));
    const auto index = find_command(tag.string);
    if (!index) return unexpected(positioned(unknown_command_text(tag.string), reader.at()));
    return *index;
}

enum class Next { Element, Closed, Fault };

// Steps to a container's next element: past its comma when an element came
// before (`after_element`), then onto the element's first byte. The closing
// bracket where an element or a comma would stand ends the container (it is
// eaten); the text's end, any other byte in the comma's place and a closing
// bracket right after the comma are faults.
Next next_element(LineReader& reader, char close, bool after_element) {
    const bool object = close == '}';
    reader.skip_whitespace();
    auto c = reader.peek();
    if (!c) {
        reader.fail_here(object ? "EOF while parsing an object" : "EOF while parsing a list");
        return Next::Fault;
    }
    if (*c == close) {
        reader.eat();
        return Next::Closed;
    }
    if (!after_element) return Next::Element;
    if (*c != ',') {
        reader.fail_here(object ? "expected `,` or `}`" : "expected `,` or `]`");
        return Next::Fault;
    }
    reader.eat();
    reader.skip_whitespace();
    c = reader.peek();
    if (!c) {
        reader.fail_here("EOF while parsing a value");
        return Next::Fault;
    }
    if (*c == close) {
        reader.fail_here("trailing comma");
        return Next::Fault;
    }
    return Next::Element;
}

Result<RequestEnvelope, std::string> read_object_form(LineReader& reader, const MemberShape& shape) {
    RequestEnvelope envelope;
    envelope.form = foundation::json::Kind::Object;
    std::optional<std::size_t> command;
    // The names kept and how often; a few, since only declared names are.
    std::vector<std::pair<std::string, int>> kept;
    const auto keep = [&](const std::string& name, std::size_t for_command) {
        if (!shape.declares(for_command, name)) return false;
        for (auto& [seen, count] : kept) {
            if (seen == name) return ++count <= 2;
        }
        kept.emplace_back(name, 1);
        return true;
    };
    for (bool first = true;; first = false) {
        const Next next = next_element(reader, '}', !first);
        if (next == Next::Fault) return unexpected(reader.error());
        if (next == Next::Closed) break;
        std::string name;
        if (!reader.read_member_name(name)) return unexpected(reader.error());
        const std::size_t name_end = reader.at();
        if (name == "cmd") {
            if (command) return unexpected(positioned(foundation::json::texts::duplicate_field("cmd"), reader.at()));
            if (!reader.read_colon()) return unexpected(reader.error());
            auto tag = read_tag(reader, 1);
            if (!tag) return unexpected(std::move(tag).error());
            command = *tag;
            continue;
        }
        if (!reader.read_colon()) return unexpected(reader.error());
        reader.skip_whitespace();
        if (!keep(name, command.value_or(kAnyCommand))) {
            if (!reader.read_value(nullptr, 1)) return unexpected(reader.error());
            continue;
        }
        BufferedMember& member =
            envelope.members.emplace_back(BufferedMember{std::move(name), name_end, reader.at()});
        if (!reader.read_value(nullptr, 1, &member.elements)) return unexpected(reader.error());
    }
    if (!command) return unexpected(positioned(foundation::json::texts::missing_field("cmd"), reader.at()));
    envelope.command = *command;
    envelope.end = reader.at();
    return envelope;
}

Result<RequestEnvelope, std::string> read_array_form(LineReader& reader, const MemberShape& shape) {
    RequestEnvelope envelope;
    envelope.form = foundation::json::Kind::Array;
    const Next opening = next_element(reader, ']', false);
    if (opening == Next::Fault) return unexpected(reader.error());
    if (opening == Next::Closed) return unexpected(positioned(foundation::json::texts::missing_field("cmd"), reader.at()));
    auto tag = read_tag(reader, 1);
    if (!tag) return unexpected(std::move(tag).error());
    envelope.command = *tag;
    const std::size_t positions = shape.positions(envelope.command);
    while (true) {
        const Next next = next_element(reader, ']', true);
        if (next == Next::Fault) return unexpected(reader.error());
        if (next == Next::Closed) break;
        if (envelope.elements++ >= positions) {
            if (!reader.read_value(nullptr, 1)) return unexpected(reader.error());
            continue;
        }
        BufferedMember& member = envelope.members.emplace_back(BufferedMember{{}, 0, reader.at()});
        if (!reader.read_value(nullptr, 1, &member.elements)) return unexpected(reader.error());
    }
    envelope.end = reader.at();
    return envelope;
}

}  // namespace

Result<RequestEnvelope, std::string> read_request_envelope(std::string_view text, const MemberShape& shape) {
    LineReader reader(text);
    reader.skip_whitespace();
    const auto c = reader.peek();
    if (c && (*c == '{' || *c == '[')) {
        reader.eat();
        return *c == '{' ? read_object_form(reader, shape) : read_array_form(reader, shape);
    }
    foundation::json::Value value;
    if (!reader.read_value(&value, 0)) return unexpected(reader.error());
    return unexpected(positioned(foundation::json::texts::invalid_type(value, "internally tagged enum IpcRequest"), reader.at()));
}

const foundation::json::Syntax& request_syntax() { return kRequestSyntax; }

std::optional<std::string> trailing_fault(std::string_view text, std::size_t end) {
    for (std::size_t at = end; at < text.size(); ++at) {
        if (!is_space(text[at])) return positioned("trailing characters", at + 1);
    }
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol
