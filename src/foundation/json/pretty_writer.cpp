/*
 * Writes a value as indented text by walking its containers with a stack of frames, each holding
 * the order its children are written in. Starting a container works out that order, prints the
 * opening bracket and pushes the frame; the main loop prints one child of the top frame at a time
 * and closes it when none is left. Scalars are left to compact_text, and the stack size gives the
 * indentation.
 */
#include "foundation/json/pretty_writer.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/json/json_writer.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::json {

namespace {

bool is_nested(const Value& value) { return value.kind == Kind::Array || value.kind == Kind::Object; }

std::string_view member_name(const Value& object, std::size_t index) {
    return index < object.names.size() ? std::string_view(object.names[index]) : std::string_view();
}

// The indices of the members to write: sorted by name, the last of each
// repeated name only.
std::vector<std::size_t> member_order(const Value& object) {
    std::vector<std::size_t> order(object.elements.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stability matters here: members of equal name stay in the order held, so the last of each
    // run is the one that counts. Names b, a, b sort to indices 1, 0, 2, and the loop below keeps
    // 1 and 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return member_name(object, a) < member_name(object, b);
    });
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool superseded =
            i + 1 < order.size() && member_name(object, order[i]) == member_name(object, order[i + 1]);
        if (!superseded) kept.push_back(order[i]);
    }
    return kept;
}

void indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

}  // namespace

std::string pretty_sorted_text(const Value& value) {
    if (!is_nested(value)) return compact_text(value);
    // An explicit stack of open containers, so deep values cost heap, not
    // call frames.
    struct Open {
        // Points into the caller's value, which is not changed during the walk, so growing the
        // stack leaves it valid.
        const Value* container;
        std::vector<std::size_t> order;  // members of an object, in writing order
        std::size_t next = 0;
    };
    auto open_container = [](const Value& container) {
        Open frame{&container, {}, 0};
        if (container.kind == Kind::Object) frame.order = member_order(container);
        else {
            frame.order.resize(container.elements.size());
            for (std::size_t i = 0; i < frame.order.size(); ++i) frame.order[i] = i;
        }
        return frame;
    };
    std::string out;
    std::vector<Open> open;
    auto start = [&](const Value& container) {
        Open frame = open_container(container);
        const bool object = container.kind == Kind::Object;
        // An empty container is finished at once and never pushed, so each frame on the stack has
        // a child to write and its bracket goes on a line of its own.
        if (frame.order.empty()) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? '{' : '[';
        open.push_back(std::move(frame));
    };
    start(value);
    while (!open.empty()) {
        Open& top = open.back();
        const Value& container = *top.container;
        if (top.next == top.order.size()) {
            out += '\n';
            // The closing bracket lines up with the line that opened the container, one level less
            // than its children: with two containers open, children get four blanks and the
            // bracket two.
            indent(out, open.size() - 1);
            out += container.kind == Kind::Array ? ']' : '}';
            open.pop_back();
            continue;
        }
        const std::size_t index = top.order[top.next];
        if (top.next++ > 0) out += ',';
        out += '\n';
        indent(out, open.size());
        if (container.kind == Kind::Object) {
            out += util::json::quote(member_name(container, index));
            out += ": ";
        }
        const Value& element = container.elements[index];
        if (is_nested(element))
            start(element);  // may grow `open`: `top` is not used past this point
        else
            out += compact_text(element);
    }
    return out;
}

}  // namespace qv::json
