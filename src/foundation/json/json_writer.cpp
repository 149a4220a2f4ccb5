#include "foundation/json/json_writer.hpp"

#include <cstddef>
#include <vector>

#include "foundation/util/json_text.hpp"

namespace qv::foundation::json {

namespace {

void write_scalar(std::string& out, const Value& value) {
    switch (value.kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Boolean: out += value.boolean ? "true" : "false"; break;
        case Kind::Signed: out += foundation::util::json::signed_number(value.signed_integer); break;
        case Kind::Unsigned: out += foundation::util::json::unsigned_number(value.unsigned_integer); break;
        // A parsed value is always finite; a built one that is not has no
        // JSON spelling and is written as null.
        case Kind::Float: out += foundation::util::json::double_number(value.number).value_or("null"); break;
        case Kind::String: out += foundation::util::json::quote(value.string); break;
        case Kind::Array:
        case Kind::Object: break;
    }
}

bool is_container(const Value& value) { return value.kind == Kind::Array || value.kind == Kind::Object; }

}  // namespace

std::string compact_text(const Value& value) {
    std::string out;
    if (!is_container(value)) {
        write_scalar(out, value);
        return out;
    }
    // An explicit stack of open containers, so the depth of the value costs
    // heap, not call frames.
    struct Open {
        const Value* container;
        std::size_t next;
    };
    std::vector<Open> open;
    out += value.kind == Kind::Array ? '[' : '{';
    open.push_back({&value, 0});
    while (!open.empty()) {
        Open& top = open.back();
        const Value& container = *top.container;
        if (top.next == container.elements.size()) {
            out += container.kind == Kind::Array ? ']' : '}';
            open.pop_back();
            continue;
        }
        const std::size_t index = top.next++;
        if (index > 0) out += ',';
        if (container.kind == Kind::Object) {
            out += foundation::util::json::quote(index < container.names.size() ? container.names[index] : std::string());
            out += ':';
        }
        const Value& element = container.elements[index];
        if (is_container(element)) {
            out += element.kind == Kind::Array ? '[' : '{';
            open.push_back({&element, 0});  // `top` is not used past this point
        } else {
            write_scalar(out, element);
        }
    }
    return out;
}

}  // namespace qv::foundation::json
