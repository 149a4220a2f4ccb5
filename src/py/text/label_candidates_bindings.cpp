// layout_label_candidates: the caller's positioned glyphs (as text_shape's
// to_dict gives them) laid along a screen path at several positions, each
// returned as a candidate dict with its anchor, bounds and re-origined
// glyphs. Arguments are converted first (TypeError), the glyph entries read
// after the early checks (ValueError); the layout is native.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "text/labels/label_candidates.hpp"

namespace qv::py::text {

namespace {

// Lays already shaped glyphs along a path and returns each placement as a dict. The caller's ids
// and advances are kept in GlyphEntry and copied into every candidate beside the computed origin
// and rotation; entries and laid-out glyphs are matched by index. The order of steps decides what
// the caller sees: conversion, the argument check, the early None returns, the glyph entries, then
// the layout. None means there is nothing to lay out or it does not fit, while bad input raises.
constexpr const char* kCandidatesDoc =
    "VODEZAZIDEDI-ZODAZ: geometry-authority producer for line and curved\n"
    "labels.\n"
    "\n"
    "Lays the already-shaped `positioned_glyphs` stream (as emitted by\n"
    "`text_shape().to_dict()[\"positioned_glyphs\"]`) along a screen-space\n"
    "`screen_path` polyline using the same arc-length placement math as\n"
    "`compute_line_label_placement` / `layout_curved_text`, and returns a\n"
    "`geometry_authority` payload in the exact shape `LabelPlan.compile`\n"
    "validates: `{source, projection_authority, positioned_glyphs,\n"
    "candidates}` where each candidate carries its own anchor, bounds, and\n"
    "re-origined glyph stream. `arc_fractions` selects the candidate\n"
    "positions along the path (defaults to center, quarter, three-quarter).\n"
    "Returns `None` when the text cannot fit the path; raises `ValueError`\n"
    "on malformed input. Pure function: no clock, no RNG, no global state.";

constexpr const char* kCandidatesParams =
    "kind, label_id, text, screen_path, positioned_glyphs, font_size, arc_fractions=None, tracking=0.0, "
    "ascent=None, descent=None";

// One positioned glyph as the caller gave it.
struct GlyphEntry {
    std::int64_t glyph_id = 0;
    std::int64_t font_index = 0;
    // The optionals remember whether the caller gave the key, so a key absent from the input is
    // also absent from the output.
    std::optional<std::int64_t> cluster;
    std::optional<std::int64_t> line_index;
    std::optional<std::pair<double, double>> advance;
    std::optional<bool> has_outline;
    // The width used for layout when the entry has no advance. The fallback stays internal: the
    // output then has no advance key.
    float advance_x = 0.6f;  // em
};

// Never returns, and callers depend on that: they dereference optionals right after the checks
// that lead here.
[[noreturn]] void refuse_entry(const std::string& message) { raise_exception(PyExc_ValueError, message); }

// An integer of the signed 64-bit range (an int or an object with an index
// conversion, but not a bool), else nothing.
std::optional<std::int64_t> entry_integer(const pyb::handle& value) {
    // bool is a subclass of int in Python, so without the first test True would be read as 1.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) return std::nullopt;
    // PyNumber_Index returns a new reference, so it is stolen, not borrowed. It may run Python
    // code and fail.
    auto index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        // The pending Python error has to be dealt with before returning an empty result, or it
        // would surface in some later, unrelated call.
        clear_conversion_error();
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // An out-of-range integer such as 2**63 sets overflow without raising. A return of -1 is
    // ambiguous, so it counts as a failure only when an error is pending; a real -1 is returned.
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        clear_conversion_error();
        return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
}

// A missing key gives an empty result unless it is required, but a key that is present must hold
// an integer: {"cluster": None} is refused. Negative numbers get through here and are caught in
// read_glyph_entry.
std::optional<std::int64_t> entry_id(const pyb::dict& entry, const char* key, bool required) {
    if (!entry.contains(key)) {
        if (required) refuse_entry(std::string("positioned_glyphs entries require integer ") + key);
        return std::nullopt;
    }
    const auto value = entry_integer(entry[key]);
    if (!value) refuse_entry(std::string("positioned_glyphs ") + key + " must be a non-negative integer");
    return value;
}

// The first two numbers of a sequence; whatever follows them is not looked at.
std::pair<double, double> entry_advance(const pyb::handle& value) {
    const char* not_a_pair = "positioned_glyphs advance must be a 2-sequence";
    // Strings and bytes also pass PySequence_Check, so they are excluded by name.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        refuse_entry(not_a_pair);
    const Py_ssize_t size = PySequence_Size(value.ptr());
    if (size < 0) {
        clear_conversion_error();
        refuse_entry(not_a_pair);
    }
    double numbers[2] = {0.0, 0.0};
    for (Py_ssize_t i = 0; i < std::min<Py_ssize_t>(size, 2); ++i) {
        auto item = pyb::reinterpret_steal<pyb::object>(PySequence_GetItem(value.ptr(), i));
        if (!item) {
            // A failed item fetch typically raises IndexError, which is a LookupError, hence the
            // explicit type.
            clear_conversion_error(PyExc_LookupError);
            refuse_entry(not_a_pair);
        }
        const double v = PyFloat_AsDouble(item.ptr());
        // -1.0 is also a legal advance component, so only a pending error marks a failed
        // conversion.
        if (v == -1.0 && PyErr_Occurred()) {
            clear_conversion_error();
            refuse_entry(not_a_pair);
        }
        numbers[i] = v;
    }
    // The size test is needed beside the finite tests: for [5] the second number is still its
    // initial 0.0, which is finite.
    if (size < 2 || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1]))
        refuse_entry("positioned_glyphs advance must be a finite 2-sequence");
    return {numbers[0], numbers[1]};
}

// Reads and checks one entry completely; the first problem found raises ValueError.
GlyphEntry read_glyph_entry(const pyb::dict& entry) {
    GlyphEntry g;
    // The dereference is valid because a required key either yields a value or raises.
    g.glyph_id = *entry_id(entry, "glyph_id", true);
    g.font_index = *entry_id(entry, "font_index", true);
    g.cluster = entry_id(entry, "cluster", false);
    g.line_index = entry_id(entry, "line_index", false);
    // value_or(0) lets absent optional ids pass the sign test.
    if (g.glyph_id < 0 || g.font_index < 0 || g.cluster.value_or(0) < 0 || g.line_index.value_or(0) < 0)
        refuse_entry("positioned_glyphs ids must be non-negative");
    if (entry.contains("advance")) g.advance = entry_advance(entry["advance"]);
    if (entry.contains("has_outline")) {
        g.has_outline = bool_value(entry["has_outline"]);
        if (!g.has_outline) refuse_entry("positioned_glyphs has_outline must be a bool");
    }
    if (g.advance) g.advance_x = static_cast<float>(g.advance->first);
    // Tested after narrowing to float, so a tiny positive double such as 1e-60, which becomes 0,
    // is refused. Only the first advance component must be positive.
    if (!(std::isfinite(g.advance_x) && g.advance_x > 0.0f)) refuse_entry("positioned_glyphs advance must be positive");
    return g;
}

pyb::tuple float_tuple(std::initializer_list<float> values) {
    pyb::tuple out(values.size());
    std::size_t i = 0;
    for (const float v : values) out[i++] = pyb::float_(static_cast<double>(v));
    return out;
}

// Requires one laid-out glyph for each entry, in the same order, because both are read with the
// same index.
pyb::list candidate_glyph_list(const std::vector<GlyphEntry>& entries, const qv::text::labels::LabelCandidate& candidate,
                               float font_size) {
    pyb::list out;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const GlyphEntry& e = entries[k];
        const qv::text::labels::CandidateGlyph& g = candidate.glyphs[k];
        pyb::dict d;
        d["glyph_id"] = e.glyph_id;
        d["font_index"] = e.font_index;
        if (e.cluster) d["cluster"] = *e.cluster;
        if (e.line_index) d["line_index"] = *e.line_index;
        d["origin"] = float_tuple({g.origin_x, g.origin_y});
        // Gives back the caller's doubles and not the narrowed advance_x, so 0.1 stays 0.1.
        if (e.advance) d["advance"] = pyb::make_tuple(e.advance->first, e.advance->second);
        d["rotation"] = static_cast<double>(g.rotation);
        // Every glyph gets the font size as its scale.
        d["scale"] = static_cast<double>(font_size);
        if (e.has_outline) d["has_outline"] = *e.has_outline;
        out.append(std::move(d));
    }
    return out;
}

pyb::object layout_label_candidates_py(const pyb::object& kind, const pyb::object& label_id, const pyb::object& text,
                                       const pyb::object& screen_path, const pyb::object& positioned_glyphs,
                                       const pyb::object& font_size, const pyb::object& arc_fractions,
                                       const pyb::object& tracking, const pyb::object& ascent,
                                       const pyb::object& descent) {
    const std::string kind_text = text_argument(kind, "kind");
    const std::string id = text_argument(label_id, "label_id");
    const std::string label_text = text_argument(text, "text");
    std::vector<qv::text::labels::ScreenPoint> path;
    for (const pyb::object& point : sequence_argument(screen_path, "screen_path")) {
        const auto xyz = number_tuple_argument(point, "screen_path", 3);
        path.push_back({static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])});
    }
    std::vector<pyb::dict> entries;
    // Only the dict type is checked at this point; the contents are read after the early None
    // returns.
    for (const pyb::object& entry : sequence_argument(positioned_glyphs, "positioned_glyphs"))
        entries.push_back(dict_argument(entry, "positioned_glyphs"));
    qv::text::labels::CandidateRequest request;
    request.font_size = float_argument(font_size, "font_size");
    // When None, the fractions that CandidateRequest starts with stay in force.
    if (!arc_fractions.is_none()) request.arc_fractions = float_list_argument(arc_fractions, "arc_fractions");
    request.tracking = float_argument(tracking, "tracking");
    if (!ascent.is_none()) request.ascent = float_argument(ascent, "ascent");
    if (!descent.is_none()) request.descent = float_argument(descent, "descent");

    // On success the result holds the kind parsed from kind_text, which is stored in the request
    // further down.
    const auto checked = qv::text::labels::check_candidate_arguments(kind_text, request.font_size, request.tracking,
                                                           request.ascent, request.descent, path);
    if (!checked) raise_exception(PyExc_ValueError, checked.error());
    // Comes after the argument check, so a bad font size raises even for empty text. It comes
    // before the entries are read, so a malformed entry goes unreported when, for example, the
    // path has a single point.
    if (path.size() < 2 || label_text.empty() || entries.empty()) return pyb::none();

    std::vector<GlyphEntry> glyphs;
    glyphs.reserve(entries.size());
    for (const pyb::dict& entry : entries) glyphs.push_back(read_glyph_entry(entry));
    std::vector<float> advances;
    advances.reserve(glyphs.size());
    for (const GlyphEntry& g : glyphs) advances.push_back(g.advance_x);

    // path, label_text and advances are locals that live until the function returns, so the
    // request stays valid whether its fields copy or only view them.
    request.kind = *checked;
    request.text = label_text;
    request.path = path;
    request.advances = advances;
    auto laid = qv::text::labels::layout_label_candidates(request);
    // Two levels of result: an outer error raises ValueError, while a successful but empty inner
    // value means the text does not fit and gives None.
    if (!laid) raise_exception(PyExc_ValueError, laid.error());
    if (!*laid) return pyb::none();

    pyb::list candidates;
    pyb::object first_glyphs;
    const std::vector<qv::text::labels::LabelCandidate>& kept = **laid;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const qv::text::labels::LabelCandidate& c = kept[i];
        pyb::list glyph_list = candidate_glyph_list(glyphs, c, request.font_size);
        // Shares the list object and does not copy it: the top-level positioned_glyphs and the
        // first candidate's are one Python list, so a change through either shows in both.
        if (i == 0) first_glyphs = glyph_list;
        pyb::dict details;
        details["arc_fraction"] = static_cast<double>(c.arc_fraction);
        pyb::dict d;
        // The index counts the candidates that were returned: label "a7" gives "a7:authority-0",
        // then "a7:authority-1".
        d["candidate_id"] = id + ":authority-" + std::to_string(i);
        d["candidate_type"] = "geometry_authority";
        d["anchor"] = float_tuple({c.anchor[0], c.anchor[1], c.anchor[2]});
        d["bounds"] = float_tuple({c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]});
        d["details"] = std::move(details);
        d["positioned_glyphs"] = std::move(glyph_list);
        candidates.append(std::move(d));
    }
    pyb::dict result;
    result["source"] = request.kind == qv::text::labels::CandidateKind::Line ? "compute_line_label_placement" : "layout_curved_text";
    result["projection_authority"] = "deterministic";
    result["positioned_glyphs"] = first_glyphs;
    result["candidates"] = candidates;
    return result;
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

// Registers a factory that builds the function once a module exists, in contrast to handing over a
// finished function object.
void contribute_label_candidates(BindingCatalog& catalog) {
    // The defaults are made with the module: a float kept by the catalog
    // would outlive the interpreter.
    catalog.add_function("layout_label_candidates", [](pyb::module_& m) {
        // The doc string is a temporary that lasts until the end of this full expression; pybind11
        // has copied the text by then.
        return pyb::cpp_function(
            &layout_label_candidates_py, pyb::name("layout_label_candidates"), pyb::scope(m),
            pyb::arg("kind"), pyb::arg("label_id"), pyb::arg("text"), pyb::arg("screen_path"),
            pyb::arg("positioned_glyphs"), pyb::arg("font_size"), pyb::arg("arc_fractions") = pyb::none(),
            pyb::arg("tracking") = pyb::float_(0.0), pyb::arg("ascent") = pyb::none(),
            pyb::arg("descent") = pyb::none(),
            pyb::doc(signature_doc("layout_label_candidates", kCandidatesParams,
                                   kCandidatesDoc)
                         .c_str()));
    });
}

}  // namespace qv::py::text
