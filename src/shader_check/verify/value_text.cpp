// The textual form of values in alarm details, nested as the values are:
// "Composite([Float(Interval { ... }), Int { lo: 0, hi: 7 }])".
#include <cstdio>

#include "foundation/util/debug_text.hpp"
#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value {

namespace {

const char* truth(bool b) { return b ? "true" : "false"; }

const char* root_name(RootKind kind) {
    switch (kind) {
        case RootKind::Argument: return "Argument";
        case RootKind::Global: return "Global";
        case RootKind::Local: return "Local";
        case RootKind::Alias: return "Alias";
    }
    return "Argument";
}


void append_value(std::string& out, const Value& v);

// Writes the root and then the path's indices, outermost first: Local root 2 with path 0, 3 gives
// "Place { root: Local(2), path: [0, 3] }". An empty path gives "path: []".
void append_place(std::string& out, const Place& place) {
    out += "Place { root: ";
    out += root_name(place.root.kind);
    out += '(' + std::to_string(place.root.index) + "), path: [";
    for (std::size_t i = 0; i < place.path.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(place.path[i]);
    }
    out += "] }";
}

// Nesting is bounded by the value's construction (its type's depth).
void append_value(std::string& out, const Value& v) {
    // Each case dereferences the accessor that belongs to its kind without testing it, so the two
    // must stay paired. Every case returns by itself; a kind added without a case would append
    // nothing and leave a gap in the enclosing text.
    switch (v.kind()) {
        case Value::Kind::Float:
            out += "Float(" + domain::render(*v.as_float()) + ")";
            return;
        case Value::Kind::Int:
            out += "Int { lo: " + std::to_string(v.as_int()->lo) + ", hi: " + std::to_string(v.as_int()->hi) + " }";
            return;
        // Both flags are printed because they are independent: a value that may be either shows
        // true twice, a known false shows can_false: true, can_true: false.
        case Value::Kind::Bool:
            out += std::string("Bool { can_false: ") + truth(v.as_bool()->can_false) +
                   ", can_true: " + truth(v.as_bool()->can_true) + " }";
            return;
        // The lanes append to the same string, so nested composites come out in order without
        // temporaries. With no lanes the result is "Composite([])".
        case Value::Kind::Composite: {
            out += "Composite([";
            const auto& lanes = v.as_composite()->lanes;
            for (std::size_t i = 0; i < lanes.size(); ++i) {
                if (i) out += ", ";
                append_value(out, lanes[i]);
            }
            out += "])";
            return;
        }
        // One element stands for the whole array and is printed once, whatever the length. A known
        // length of 5000 gives "Some(5000)", an absent one "None".
        case Value::Kind::Array: {
            const ArraySummary& a = *v.as_array();
            out += "Array { element: ";
            append_value(out, *a.element);
            out += ", length: ";
            out += a.length ? "Some(" + std::to_string(*a.length) + ")" : std::string("None");
            out += " }";
            return;
        }
        case Value::Kind::Image: {
            const ImageValue& image = *v.as_image();
            out += "Image { name: ";
            out += foundation::util::debug_quote(image.name);
            out += ", sample: ";
            append_value(out, *image.sample);
            // Pairs keep their order in the list: (1, 64) and (2, 32) print as "[(1, 64), (2,
            // 32)]".
            out += ", dimensions: [";
            for (std::size_t i = 0; i < image.dimensions.size(); ++i) {
                if (i) out += ", ";
                out += '(' + std::to_string(image.dimensions[i].first) + ", " +
                       std::to_string(image.dimensions[i].second) + ')';
            }
            out += "] }";
            return;
        }
        case Value::Kind::Sampler: out += "Sampler"; return;
        case Value::Kind::Pointer:
            // Prints where the pointer leads, not the value stored there, so the recursion never
            // follows pointers.
            out += "Pointer(";
            append_place(out, *v.as_pointer());
            out += ')';
            return;
        case Value::Kind::Opaque: out += "Opaque"; return;
    }
}

}  // namespace

std::string render(const Place& place) {
    std::string out;
    append_place(out, place);
    return out;
}

// Same form as the root inside a place, for example "Global(3)".
std::string render(const Root& root) { return std::string(root_name(root.kind)) + '(' + std::to_string(root.index) + ')'; }

std::string Value::render() const {
    std::string out;
    append_value(out, *this);
    return out;
}

}  // namespace qv::shader_check::verify::ir::value
