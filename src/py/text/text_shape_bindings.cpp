// text_shape and the ShapedText class, and rasterize_shaped_run. Font
// chains resolve through the process-wide font cache; font, tag and shaping
// errors are ValueErrors whose "diagnostics" attribute holds one record
// with a stable reason code, so callers branch without parsing messages.
// Layout errors are plain ValueErrors. Shaping runs without the
// interpreter lock (a text can be long); converting the immutable records
// handed out runs with it.
#include <pybind11/numpy.h>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "foundation/util/message_values.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/text/shaped_text_object.hpp"
#include "text/font/font_cache.hpp"
#include "text/shaping/gpos_positioning.hpp"
#include "text/shaping/hard_break_lines.hpp"
#include "text/shaping/outline_coverage.hpp"
#include "text/shaping/outline_path_text.hpp"
#include "text/shaping/positioned_glyphs.hpp"
#include "text/shaping/shape_text.hpp"

namespace qv::py::text {

namespace {

// What one rasterisation may flatten: far beyond any label, small enough
// that a huge text size cannot exhaust memory.
constexpr std::size_t kMaxRasterPoints = std::size_t{1} << 24;

// Texts up to this many bytes shape holding the interpreter: a few
// microseconds at most.
constexpr std::size_t kShapedWithInterpreter = 256;

// A tag goes out as Python text through utf8_lossy, so a tag whose bytes are not valid UTF-8 still
// gives a string rather than a failed conversion while an error or a dict is being built.
std::string tag_string(qv::text::shaping::Tag tag) { return foundation::util::utf8_lossy(qv::text::shaping::tag_text(tag)); }

// The base of the error records: callers add the fields of their reason to the dict returned here.
// The warnings of to_dict carry another status and are built there.
pyb::dict diagnostic(const char* reason) {
    pyb::dict record;
    record["status"] = "diagnostic_block";
    record["reason"] = reason;
    return record;
}


// At least four upper-case hex digits, more when the value needs them: 0x41 gives U+0041 and
// 0x1F600 gives U+1F600. The longest result, eight digits after the prefix, is ten characters and
// a terminator, so the buffer of 16 never truncates.
std::string codepoint_text(std::uint32_t codepoint) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", codepoint);
    return buffer;
}


// Maps each kind of shaping error to its reason code and the fields that go with it. The codes and
// keys are what Python callers branch on, so renaming one changes the interface even though the
// message stays the same.
pyb::dict shaping_error_diagnostic(const qv::text::shaping::TextError& error) {
    using Kind = qv::text::shaping::TextError::Kind;
    switch (error.kind) {
        case Kind::OutOfBounds: return diagnostic("malformed_font");
        case Kind::Malformed: {
            const std::string what = error.what;
            // One kind covers both broken font data and a bad tag from the caller; only the
            // wording tells them apart. Text containing "tag" is reported as malformed_tag with
            // that text as its "kind", so rewording the shaper's messages can change the reason
            // code.
            if (what.find("tag") == std::string::npos) return diagnostic("malformed_font");
            pyb::dict record = diagnostic("malformed_tag");
            record["kind"] = what;
            return record;
        }
        case Kind::UnsupportedLookup: {
            pyb::dict record = diagnostic("unsupported_lookup");
            record["table"] = error.table;
            record["lookup_type"] = error.lookup_type;
            record["script"] = tag_string(error.script);
            return record;
        }
        case Kind::InvalidSize: return diagnostic("invalid_size");
        case Kind::TextTooLong: return diagnostic("text_too_long");
        // The shaper can pass on an error of the font layer; it gets the same record as one met
        // while loading the chain, built by the shared function below.
        case Kind::Font: return font_error_diagnostic(error.font());
        case Kind::UnsupportedScript: {
            pyb::dict record = diagnostic("unsupported_script");
            record["script"] = error.script_name();
            return record;
        }
    }
    // Reached only by a kind the switch does not name. Each named case returns, so a new kind
    // falls to this general reason until it gets a case of its own.
    return diagnostic("malformed_font");
}

// The counterpart of shaping_error_diagnostic for errors met before shaping, while the chain is
// being loaded.
pyb::dict chain_error_diagnostic(const qv::text::font::FontChainError& error) {
    using Kind = qv::text::font::FontChainError::Kind;
    switch (error.kind) {
        case Kind::ChainRequired: return diagnostic("font_chain_required");
        case Kind::Inspect:
        case Kind::Read: {
            // Inspecting and reading a path fail alike for the caller; not_found alone decides
            // between a missing file and any other input error. The record names the one path that
            // failed, not the whole chain.
            pyb::dict record = diagnostic(error.not_found ? "font_not_found" : "font_io_error");
            record["font"] = error.path;
            return record;
        }
        case Kind::Font: return font_error_diagnostic(error.font);
    }
    return diagnostic("font_io_error");
}



}  // namespace

// Raises ValueError with a one-record list in its "diagnostics" attribute. It never returns, which
// lets callers use a result's value straight after their error check without an else branch.
[[noreturn]] void raise_with_diagnostic(const std::string& message, const pyb::dict& record) {
    pyb::object exception = exception_object(PyExc_ValueError, message);
    pyb::list records;
    records.append(record);
    // Failing to attach the records must not hide the real error: the secondary Python error is
    // cleared and the ValueError goes out with its message alone.
    if (PyObject_SetAttrString(exception.ptr(), "diagnostics", records.ptr()) != 0) PyErr_Clear();
    raise_exception(exception);
}

// Shared by the chain and shaping errors. A missing glyph names the code point and the chain
// searched; an invalid font names the font and its face index; other kinds carry just the
// malformed_font reason.
pyb::dict font_error_diagnostic(const qv::text::font::TextError& error) {
    using Kind = qv::text::font::TextError::Kind;
    if (error.kind == Kind::MissingGlyph) {
        pyb::dict record = diagnostic("missing_glyph");
        record["codepoint"] = codepoint_text(error.codepoint);
        record["font_chain"] = text_list(error.chain);
        return record;
    }
    pyb::dict record = diagnostic("malformed_font");
    if (error.kind == Kind::InvalidFont) {
        record["font"] = error.name;
        record["face_index"] = error.face_index;
    }
    return record;
}

// The overload for owned paths, used when the chain could not be viewed in place. The qualified
// call inside is needed: an unqualified load_fonts would find this function again and recurse
// without end.
std::shared_ptr<const qv::text::font::FontCollection> load_fonts(const std::vector<std::string>& paths) {
    auto loaded = qv::text::font::load_fonts(paths);
    if (!loaded) raise_with_diagnostic(loaded.error().message(), chain_error_diagnostic(loaded.error()));
    return std::move(loaded).value();
}

// The same for borrowed views. The strings behind them must stay alive until this returns;
// text_shape ensures that by keeping its ChainViews object in scope.
std::shared_ptr<const qv::text::font::FontCollection> load_fonts(std::span<const std::string_view> paths) {
    auto loaded = qv::text::font::load_fonts(paths);
    if (!loaded) raise_with_diagnostic(loaded.error().message(), chain_error_diagnostic(loaded.error()));
    return std::move(loaded).value();
}

// Copies each path into a string of its own, so the result does not depend on the caller's
// sequence afterwards. text_shape uses it for what ChainViews declines: a list of nine paths, say,
// or a sequence that is neither a plain list nor a plain tuple.
std::vector<std::string> font_chain_argument(const pyb::handle& value) {
    std::vector<std::string> paths;
    const auto put = [&](const pyb::handle& item) { paths.emplace_back(text_view_argument(item, "font_chain")); };
    // A list or tuple (what callers pass) is read in place.
    PyObject* items = value.ptr();
    if (PyList_CheckExact(items)) {
        // The size is read again on each pass instead of being stored, so the index is checked
        // against the list as it is at that moment.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) put(PyList_GET_ITEM(items, i));
    } else if (PyTuple_CheckExact(items)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items); ++i) put(PyTuple_GET_ITEM(items, i));
    } else {
        // Other sequences, including subclasses of list and tuple, which the exact checks above
        // turn away, go through the general conversion.
        for (const pyb::object& item : sequence_argument(value, "font_chain")) put(item);
    }
    return paths;
}

namespace {

// The caller's features, each key's UTF-8 with its value, before any font
// is touched: a wrong type is the caller's mistake, not a font's.
using FeatureItems = std::vector<std::pair<std::string, bool>>;

// Copies the dict into C++ pairs, with None meaning no features. Only types are checked here; the
// length of a key is left to feature_settings, which runs after the fonts have loaded.
FeatureItems feature_items_argument(const pyb::handle& value) {
    FeatureItems items;
    if (value.is_none()) return items;
    if (!PyDict_Check(value.ptr()))
        throw pyb::type_error("features must be dict or None, not " + python_type_name(value));
    for (auto [key, flag] : pyb::reinterpret_borrow<pyb::dict>(value)) {
        std::string text = text_argument(key, "features key");
        // Only True and False pass. An integer such as 1 is refused, so a feature value cannot be
        // mistaken for a numeric setting.
        if (!PyBool_Check(flag.ptr()))
            throw pyb::type_error("features value must be bool, not " + python_type_name(flag));
        items.emplace_back(std::move(text), flag.ptr() == Py_True);
    }
    return items;
}

// Sorted by the keys' bytes; the first key that is not four bytes, in
// that order, is the one reported.
std::vector<qv::text::shaping::FeatureSetting> feature_settings(FeatureItems items) {
    // Sorting makes the settings, and the key named in an error, independent of the dict's
    // insertion order: with "zz" inserted before "abc", "abc" is reported. Bytes compare as
    // unsigned, since where char is signed a byte such as 0xC3 would sort before "a" instead of
    // after "z".
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return std::uint8_t(x) < std::uint8_t(y); });
    });
    std::vector<qv::text::shaping::FeatureSetting> settings;
    settings.reserve(items.size());
    for (const auto& [key, enabled] : items) {
        // The length counts UTF-8 bytes, not characters: three characters of which one takes two
        // bytes pass, while four characters with one such among them are five bytes and are
        // refused.
        if (key.size() != 4) {
            pyb::dict record = diagnostic("malformed_tag");
            record["kind"] = "feature";
            record["tag"] = key;
            raise_with_diagnostic("feature tag must be 4 bytes: " + foundation::util::message_quoted(key), record);
        }
        // Packs the four bytes with the first one highest: "kern" (6B 65 72 6E) becomes
        // 0x6B65726E. The casts through uint8_t keep a byte above 0x7F from being sign-extended
        // into the bits of its neighbours.
        const qv::text::shaping::Tag tag = (qv::text::shaping::Tag(std::uint8_t(key[0])) << 24) | (qv::text::shaping::Tag(std::uint8_t(key[1])) << 16) |
                                 (qv::text::shaping::Tag(std::uint8_t(key[2])) << 8) | qv::text::shaping::Tag(std::uint8_t(key[3]));
        settings.push_back({tag, enabled});
    }
    return settings;
}

// None gives nullopt, meaning the caller chose no lines, while an empty sequence gives an empty
// vector. concrete_line_ranges treats the two differently, so they must not be merged here.
std::optional<std::vector<qv::text::shaping::LineRange>> line_ranges_argument(const pyb::handle& value) {
    if (value.is_none()) return std::nullopt;
    std::vector<qv::text::shaping::LineRange> ranges;
    for (const pyb::object& item : sequence_argument(value, "line_ranges")) {
        const auto pair = pair_argument<std::uint64_t>(
            item, "line_ranges", [](const pyb::handle& v) { return u64_argument(v, "line_ranges"); });
        // Each pair is taken as it comes, start then end. Its order and limits are not looked at
        // here; an error from the layout call that receives the ranges becomes a ValueError there.
        ranges.emplace_back(static_cast<std::size_t>(pair[0]), static_cast<std::size_t>(pair[1]));
    }
    return ranges;
}

// Settles which lines to lay out: without explicit ranges the text is split at its hard breaks,
// and explicit ranges are used unchanged. An empty explicit list is an error rather than a request
// for the default.
std::vector<qv::text::shaping::LineRange> concrete_line_ranges(const std::string& text,
                                                     std::optional<std::vector<qv::text::shaping::LineRange>> explicit_ranges) {
    if (!explicit_ranges) return qv::text::shaping::hard_break_lines(text);
    if (explicit_ranges->empty()) raise_exception(PyExc_ValueError, "line_ranges must not be empty");
    return std::move(*explicit_ranges);
}

// The common path of svg_path, outline_bounds and rasterize_shaped_run: all three resolve lines
// and report layout errors in the same way. The outlines are computed anew on each call, as
// nothing is stored in the ShapedText.
std::vector<qv::text::shaping::PositionedOutline> outlines_of(const PyShapedText& self, const pyb::handle& line_ranges) {
    const auto lines = concrete_line_ranges(self.shaped->text, line_ranges_argument(line_ranges));
    auto outlines = qv::text::shaping::positioned_outlines(*self.shaped, lines);
    if (!outlines) raise_exception(PyExc_ValueError, outlines.error().message());
    return std::move(outlines).value();
}

// Takes any iterable of integers and builds a new Python list, so a caller who changes the list
// does not touch the shaped text. An empty input gives an empty list.
pyb::list int_list(const auto& values) {
    pyb::list out;
    for (const auto& v : values) out.append(pyb::int_(v));
    return out;
}

// Python floats are doubles, so widening the coordinates loses nothing.
pyb::list float_pair(qv::text::shaping::PixelPoint p) {
    pyb::list out;
    out.append(pyb::float_(static_cast<double>(p.x)));
    out.append(pyb::float_(static_cast<double>(p.y)));
    return out;
}

// A run's positions as sixty-fourths of an em, rounded; the placed glyphs
// carry the exact ones, in pixels.
pyb::dict glyph_dict(const qv::text::shaping::ShapedGlyph& g, std::uint16_t units_per_em) {
    pyb::dict d;
    d["glyph_id"] = g.glyph_id;
    d["font_index"] = g.font_index;
    d["cluster"] = g.cluster;
    // All four values must be scaled by the units_per_em of the glyph's own run, since runs may
    // use faces with different design grids.
    d["x_advance"] = qv::text::shaping::to_sixty_fourths(g.x_advance, units_per_em);
    d["y_advance"] = qv::text::shaping::to_sixty_fourths(g.y_advance, units_per_em);
    d["x_offset"] = qv::text::shaping::to_sixty_fourths(g.x_offset, units_per_em);
    d["y_offset"] = qv::text::shaping::to_sixty_fourths(g.y_offset, units_per_em);
    // The optional itself is tested, not the number in it, so an index of 0 is kept as 0 and does
    // not turn into None. Both arms are wrapped as pyb::object because the conditional needs one
    // common type.
    d["attached_to"] = g.attached_to ? pyb::object(pyb::int_(*g.attached_to)) : pyb::object(pyb::none());
    return d;
}

// One run as plain Python values. The range becomes a two-item list, and a run without a language
// gets None, so the key is present either way.
pyb::dict run_dict(const qv::text::shaping::ShapedRun& run) {
    pyb::dict d;
    pyb::list range;
    range.append(run.text_range.first);
    range.append(run.text_range.second);
    d["text_range"] = range;
    d["direction"] = run.rtl ? "rtl" : "ltr";
    d["script"] = tag_string(run.script);
    d["language"] = run.language ? pyb::object(pyb::str(tag_string(*run.language))) : pyb::object(pyb::none());
    d["bidi_levels"] = int_list(run.bidi_levels);
    pyb::list glyphs;
    for (const auto& g : run.glyphs) glyphs.append(glyph_dict(g, run.units_per_em));
    d["glyphs"] = glyphs;
    return d;
}

// Gathers everything known about the shaped text into new Python containers. The runs, fonts and
// warnings are the same for any line_ranges; only "line_ranges" and "positioned_glyphs" depend on
// the argument.
pyb::dict to_dict(const PyShapedText& self, const pyb::handle& line_ranges_arg) {
    const qv::text::shaping::ShapedText& shaped = *self.shaped;
    pyb::dict d;
    d["text"] = shaped.text;
    d["size"] = static_cast<double>(shaped.size);
    d["levels"] = int_list(shaped.levels);
    d["legal_breaks"] = int_list(shaped.legal_breaks());
    pyb::list sources, digests, metrics;
    for (const auto& face : shaped.collection->fonts()) sources.append(face.name);
    const auto descriptors = shaped.descriptors();
    for (const auto& descriptor : descriptors) digests.append(foundation::crypto::to_hex(descriptor.sha256));
    // Metrics are fetched by the descriptors' index, so font_metrics and font_sha256 run in
    // parallel: entry i of both describes the same face. One face whose metrics cannot be read
    // fails the whole call instead of leaving a gap that would shift later entries.
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        auto m = shaped.collection->metrics(i);
        if (!m) raise_exception(PyExc_ValueError, m.error().message());
        pyb::dict entry;
        entry["units_per_em"] = m->units_per_em;
        entry["ascender"] = m->ascender;
        entry["descender"] = m->descender;
        metrics.append(entry);
    }
    d["font_sources"] = sources;
    d["font_sha256"] = digests;
    d["font_metrics"] = metrics;
    pyb::list runs;
    for (const auto& run : shaped.runs) runs.append(run_dict(run));
    d["runs"] = runs;
    // The ranges are resolved once and serve both the reported list and the layout below, so a
    // glyph's line_index refers to the very lines the caller gets back.
    const auto lines = concrete_line_ranges(shaped.text, line_ranges_argument(line_ranges_arg));
    pyb::list line_list;
    for (const auto& [start, end] : lines) {
        pyb::list pair;
        pair.append(start);
        pair.append(end);
        line_list.append(pair);
    }
    d["line_ranges"] = line_list;
    auto glyphs = qv::text::shaping::positioned_glyphs(shaped, lines);
    if (!glyphs) raise_exception(PyExc_ValueError, glyphs.error().message());
    pyb::list positioned;
    for (const auto& g : *glyphs) {
        pyb::dict entry;
        entry["glyph_id"] = g.glyph_id;
        entry["font_index"] = g.font_index;
        entry["cluster"] = g.cluster;
        entry["line_index"] = g.line_index;
        entry["origin"] = float_pair(g.origin);
        entry["advance"] = float_pair(g.advance);
        // Only whether there is an outline is told here; the shapes themselves are reached through
        // svg_path, outline_bounds or rasterize_shaped_run.
        entry["has_outline"] = g.outline.has_value();
        positioned.append(entry);
    }
    d["positioned_glyphs"] = positioned;
    // What shaped but not as written: each code point no face maps, drawn
    // as glyph 0, once in text order.
    pyb::list warnings;
    // The reason is the same code as in the missing_glyph error record, so callers must look at
    // "status" to tell a warning from a failure. Each record gets a chain list of its own, so
    // changing one leaves the others alone.
    for (const std::uint32_t codepoint : shaped.missing_codepoints) {
        pyb::list chain;
        for (const auto& face : shaped.collection->fonts()) chain.append(face.name);
        pyb::dict record;
        record["status"] = "warning";
        record["reason"] = "missing_glyph";
        record["codepoint"] = codepoint_text(codepoint);
        record["font_chain"] = chain;
        warnings.append(record);
    }
    d["warnings"] = warnings;
    return d;
}

std::string shaped_repr(const PyShapedText& self) {
    return "ShapedText(text=" + foundation::util::message_quoted(self.shaped->text) +
           ", runs=" + std::to_string(self.shaped->runs.size()) + ", size=" + foundation::util::plain_number(self.shaped->size) +
           ")";
}

// Builds the Python type on the first call and returns that same object on later ones, so its
// module name comes from the module passed first. The type itself is made by new_shaped_text_type;
// this function adds the members.
pyb::object shaped_text_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::object cls = new_shaped_text_type(pyb::str(m.attr("__name__")));
        // Attached as pybind11's class_ would: read-only properties with an
        // empty docstring, and methods bound through instancemethod.
        const auto property = [&](const char* name, auto getter) {
            pyb::cpp_function fget(getter);
            cls.attr(name) = pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(
                fget, pyb::none(), pyb::none(), pyb::str(""));
        };
        // Wraps a function as pybind11 would for a class: is_method binds self, and sibling passes
        // on whatever the class already has under that name, or None.
        const auto method = [&](const char* name, auto function, const auto&... extra) {
            cls.attr(name) = pyb::cpp_function(function, pyb::name(name), pyb::is_method(cls),
                                               pyb::sibling(pyb::getattr(cls, name, pyb::none())), extra...);
        };
        property("text", [](const PyShapedText& s) { return s.shaped->text; });
        property("size", [](const PyShapedText& s) { return static_cast<double>(s.shaped->size); });
        // The text after the defaults follows CPython's signature form: the name, the parameters
        // with $self first, then a line of two dashes. It repeats the defaults given through
        // pyb::arg, so both must change together.
        method("to_dict", &to_dict, pyb::arg("line_ranges") = pyb::none(), "to_dict($self, line_ranges=None)\n--\n\n");
        method(
            "svg_path",
            [](const PyShapedText& self, const pyb::object& line_ranges, const pyb::object& precision) {
                // Precision is converted before any layout, so a bad value is reported ahead of an
                // error in line_ranges. It must fit in eight bits, 0 to 255.
                const unsigned digits = u8_argument(precision, "precision");
                return qv::text::shaping::svg_path_data(outlines_of(self, line_ranges), digits);
            },
            pyb::arg("line_ranges") = pyb::none(), pyb::arg("precision") = 4,
            "svg_path($self, line_ranges=None, precision=4)\n--\n\n");
        method(
            "outline_bounds",
            [](const PyShapedText& self, const pyb::object& line_ranges) -> pyb::object {
                const auto box = qv::text::shaping::outline_point_bounds(outlines_of(self, line_ranges));
                // Without a box the result is None, not a tuple of zeros, which would look like a
                // real box at the origin.
                if (!box) return pyb::none();
                return pyb::make_tuple(double((*box)[0]), double((*box)[1]), double((*box)[2]), double((*box)[3]));
            },
            pyb::arg("line_ranges") = pyb::none(), "outline_bounds($self, line_ranges=None)\n--\n\n");
        method("__repr__", &shaped_repr);
        return cls;
    }();
    return type;
}

// The chain as views of its items' UTF-8, read in place from a list or
// tuple of str (what callers pass) of up to kViewedPaths paths: a label's
// call then copies no path. Each item is held for the call, since a later
// argument's conversion (a size object's __float__) may run code that
// changes the list.
class ChainViews {
public:
    // Copying is ruled out because each object owns the references in held_: a copy would release
    // the same items a second time.
    ChainViews() = default;
    ChainViews(const ChainViews&) = delete;
    ChainViews& operator=(const ChainViews&) = delete;
    // Releases exactly the items taken, including after a read that threw partway. It must run
    // while the interpreter lock is held, which is so in text_shape, where the lock is back before
    // the locals are destroyed.
    ~ChainViews() {
        for (std::size_t i = 0; i < count_; ++i) Py_DECREF(held_[i]);
    }

    // False, holding nothing, for a chain of another kind or length: the
    // caller reads it as a sequence. Raises what font_chain_argument raises
    // for an item that is not str.
    bool read(const pyb::handle& value) {
        // Meant to be called once per object: the views are stored from index 0 while count_
        // carries on from its current value. The checks that return false all come before the
        // first reference is taken.
        PyObject* chain = value.ptr();
        if (!PyList_CheckExact(chain) && !PyTuple_CheckExact(chain)) return false;
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(chain);
        if (size > static_cast<Py_ssize_t>(kViewedPaths)) return false;
        PyObject* const* items = PySequence_Fast_ITEMS(chain);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* item = items[i];
            Py_INCREF(item);
            // The item is counted before its conversion, which may throw. If the second of three
            // items is not str, count_ is 2 by then and the destructor releases both items held so
            // far.
            held_[count_++] = item;
            views_.items[i] = text_view_argument(item, "font_chain");
        }
        return true;
    }
    // Points into this object, so the span is good only while the ChainViews lives, and only the
    // first count_ views have been set.
    std::span<const std::string_view> views() const { return {views_.items, count_}; }

private:
    // The bound for both arrays; read refuses a longer chain before writing, so neither can
    // overflow.
    static constexpr std::size_t kViewedPaths = 8;
    // Left unset until read: setting eight empty views costs a string
    // instruction whose start-up is much of what a short call costs here.
    union Views {
        // The empty constructor is needed because string_view's own default constructor is not
        // trivial, which would otherwise leave the union without a usable one.
        Views() {}
        std::string_view items[kViewedPaths];
    };
    // Also left unset: just the first count_ entries are meaningful, and the destructor looks at
    // no others.
    std::array<PyObject*, kViewedPaths> held_;
    Views views_;
    std::size_t count_ = 0;
};

// Converts all arguments first, then loads fonts, checks feature tags, shapes and wraps the
// result. This order decides which error is seen: features of a wrong type are reported even when
// a font is missing, whereas a three-byte feature key is reported only once the fonts have loaded.
pyb::object text_shape(const pyb::handle& text_arg, const pyb::handle& chain_arg, const pyb::handle& size_arg,
                       const pyb::handle& script_arg, const pyb::handle& language_arg, const pyb::handle& features_arg) {
    const std::string_view text = text_view_argument(text_arg, "text");  // text_arg outlives the call
    ChainViews viewed;
    const bool in_place = viewed.read(chain_arg);
    // Exactly one of viewed and paths holds the chain; the same in_place flag must pick the
    // load_fonts overload below, or an empty chain would be loaded.
    const std::vector<std::string> paths = in_place ? std::vector<std::string>() : font_chain_argument(chain_arg);
    const float size = float_argument(size_arg, "size");
    const auto script = optional_text_argument(script_arg, "script");
    const auto language = optional_text_argument(language_arg, "language");
    FeatureItems items = feature_items_argument(features_arg);
    auto collection = in_place ? load_fonts(viewed.views()) : load_fonts(paths);
    const auto features = feature_settings(std::move(items));
    // A long text shapes for a while, so other threads run meanwhile (the
    // shaper touches no Python object); a word or a label shapes in less
    // time than handing the interpreter over and taking it back costs.
    auto shaped = [&] {
        // Counted in UTF-8 bytes: a text of 256 bytes keeps the lock, one of 257 releases it.
        if (text.size() <= kShapedWithInterpreter)
            return qv::text::shaping::shape(text, std::move(collection), script, size, language, features);
        // The interpreter's own release: pybind11's also looks its
        // internals up on every call.
        struct Released {
            PyThreadState* state = PyEval_SaveThread();
            ~Released() { PyEval_RestoreThread(state); }
        } released;
        return qv::text::shaping::shape(text, std::move(collection), script, size, language, features);
    }();
    // Checked after the lambda has returned and the lock is held again, since building the
    // diagnostic creates Python objects.
    if (!shaped) raise_with_diagnostic(shaped.error().message(), shaping_error_diagnostic(shaped.error()));
    return make_shaped_text(std::move(shaped).value());
}

// Returns a new float32 array of shape (height, width). Arguments are converted and the outlines
// laid out before the image size is checked, so an error in line_ranges comes ahead of one about
// the size.
pyb::array_t<float> rasterize_shaped_run(const pyb::object& shaped_arg, const pyb::object& width_arg,
                                         const pyb::object& height_arg, const pyb::object& origin_arg,
                                         const pyb::object& line_ranges_arg) {
    const auto& self = shaped_text_argument(shaped_arg, "shaped");
    const std::uint64_t width = u64_argument(width_arg, "width");
    const std::uint64_t height = u64_argument(height_arg, "height");
    qv::text::shaping::PixelPoint origin{};
    // Ellipsis marks an origin that was not given and leaves it at (0, 0). None is not treated
    // that way; it goes on to pair_argument like any other value.
    if (!origin_arg.is(pyb::ellipsis())) {
        const auto xy = pair_argument<float>(origin_arg, "origin",
                                             [](const pyb::handle& v) { return float_argument(v, "origin"); });
        origin = {xy[0], xy[1]};
    }
    const auto outlines = outlines_of(self, line_ranges_arg);
    // The divisor is the size of a float in bytes, so an image within the limit has a byte count
    // that fits ssize_t.
    constexpr std::uint64_t kMaxElements = static_cast<std::uint64_t>(std::numeric_limits<pyb::ssize_t>::max()) / 4;
    // Dividing avoids computing a product that could wrap around. With a 64-bit ssize_t and a
    // width of 2^32 the limit allows 2^29 - 1 rows, so a height of 2^32 is refused, though the
    // 64-bit product would wrap to 0. The test for zero width guards the division.
    if (width > kMaxElements || height > kMaxElements || (width != 0 && height > kMaxElements / width))
        raise_exception(PyExc_MemoryError, "a coverage image of " + std::to_string(width) + " x " +
                                               std::to_string(height) + " pixels cannot be allocated");
    // Flattening comes before the allocation, so a text that exceeds the point budget fails
    // without the image having been created.
    auto flat = qv::text::shaping::flatten_outlines(outlines, origin, kMaxRasterPoints);
    if (!flat) raise_exception(PyExc_ValueError, flat.error());
    pyb::array_t<float> image({static_cast<pyb::ssize_t>(height), static_cast<pyb::ssize_t>(width)});
    float* pixels = image.mutable_data();
    const std::size_t count = static_cast<std::size_t>(width * height);
    // A new array_t holds whatever was in its memory, so the pixels are cleared before coverage is
    // drawn. With a zero width or height count is 0 and this does nothing.
    std::fill(pixels, pixels + count, 0.0f);
    qv::text::shaping::rasterize_coverage(*flat, width, height, std::span<float>(pixels, count));
    return image;
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

namespace {

// Labels call text_shape thousands of times a frame, and for a short one
// pybind11's general dispatch (matching every argument against the
// declared ones, then finding the result's type by its C++ type) costs
// about a tenth of the call. A call that passes the declared arguments,
// by position or by name, therefore goes straight to text_shape; any
// other (too few or too many, an unknown or repeated name) is handed to
// the pybind11 function, so that its errors stay exactly what they were.
constexpr const char* kTextShapeParameters[] = {"text", "font_chain", "size", "script", "language", "features"};
// Must equal the number of names above, whose order is that of text_shape's parameters: a slot
// found by name is used directly as the argument's position.
constexpr Py_ssize_t kTextShapeArity = 6;
// The first three slots have no default; the other three may stay empty and are then passed as
// None.
constexpr Py_ssize_t kTextShapeRequired = 3;
// Owned by this variable. It must be set before text_shape_direct can be called, which holds
// because contribute_text_shape fills it before creating the direct function.
PyObject* text_shape_general = nullptr;  // the pybind11 function; kept for the module's lifetime

// Sorts the arguments into one slot per parameter and calls text_shape without pybind11's
// dispatch. Once direct turns false the remaining loops stop, and the untouched arguments go to
// the general function.
PyObject* text_shape_direct(PyObject*, PyObject* const* args, Py_ssize_t positional, PyObject* names) {
    PyObject* values[kTextShapeArity] = {};
    bool direct = positional <= kTextShapeArity;
    for (Py_ssize_t i = 0; direct && i < positional; ++i) values[i] = args[i];
    const Py_ssize_t named = names ? PyTuple_GET_SIZE(names) : 0;
    // In this calling convention the keyword values follow the positional ones in args, in the
    // order of names. For text_shape("Hi", chain, size=12.0) positional is 2 and names is
    // ("size",), so args[2] goes to slot 2.
    for (Py_ssize_t k = 0; direct && k < named; ++k) {
        PyObject* name = PyTuple_GET_ITEM(names, k);
        Py_ssize_t slot = 0;
        while (slot < kTextShapeArity && PyUnicode_CompareWithASCIIString(name, kTextShapeParameters[slot]) != 0)
            ++slot;
        // A slot already filled means the parameter was given twice, by position and by name.
        if (slot == kTextShapeArity || values[slot]) direct = false;
        else values[slot] = args[positional + k];
    }
    // A missing required argument also goes to the general function, which words the error.
    for (Py_ssize_t i = 0; direct && i < kTextShapeRequired; ++i) direct = values[i] != nullptr;
    if (!direct) return PyObject_Vectorcall(text_shape_general, args, static_cast<std::size_t>(positional), names);
    // Borrowed: the caller's arguments outlive the call.
    const auto argument = [&](Py_ssize_t i) { return pyb::handle(values[i] ? values[i] : Py_None); };
    // The interpreter calls this function directly, so no C++ exception for an error may leave it:
    // each becomes a Python error with a null result, the job pybind11's dispatcher otherwise
    // does.
    try {
        return text_shape(argument(0), argument(1), argument(2), argument(3), argument(4), argument(5))
            .release()
            .ptr();
    } catch (pyb::error_already_set& e) {
        e.restore();
        return nullptr;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;  // a cancelled thread unwinds through, as pybind11 lets it
#endif
    } catch (...) {
        // Runs pybind11's registered translators on the exception in flight, so a type_error
        // thrown by an argument check becomes the same TypeError as on the general path.
        pyb::detail::try_translate_exceptions();
        return nullptr;
    }
}

}  // namespace

void contribute_text_shape(BindingCatalog& catalog) {
    catalog.add_class("ShapedText", &shaped_text_type);
    catalog.add_function("text_shape", [](pyb::module_& m) {
        // Static because the method definition below keeps a pointer to this text, which has to
        // last as long as the function object does.
        static const std::string doc = signature_doc(
            "text_shape", "text, font_chain, size, script=None, language=None, features=None",
            "Shapes text on the font chain at size pixels per em. In to_dict(), a run's glyph x_advance, y_advance,\n"
            "x_offset and y_offset are sixty-fourths of an em, rounded from the font units the shaper keeps; the\n"
            "positioned_glyphs' origin and advance are pixels, scaled once from those font units, exact at any "
            "size.\n"
            "Characters no face maps shape as glyph 0 and are listed in to_dict()['warnings']. Default-ignorable\n"
            "characters (the joiners U+200C and U+200D, variation selectors, bidi controls, the soft hyphen) have\n"
            "no glyph of their own: a Persian word written with ZWNJ gets no glyph for it (HarfBuzz keeps one of\n"
            "no advance), its letters take the forms the break in joining gives them, and the letter after the\n"
            "ZWNJ takes its cluster.\n"
            "Font files are read once per path; a file changed or replaced later is read again by the calls that\n"
            "start once the font watch's thread has taken in the change (microseconds after it on an idle\n"
            "machine, not necessarily the very next call), or at the next call for a path the kernel cannot\n"
            "watch (a relative path, one through a link, one on a network file system).");
        pyb::cpp_function general(&text_shape, pyb::name("text_shape"), pyb::scope(m), pyb::arg("text"),
                                  pyb::arg("font_chain"), pyb::arg("size"), pyb::arg("script") = pyb::none(),
                                  pyb::arg("language") = pyb::none(), pyb::arg("features") = pyb::none(),
                                  pyb::doc(doc.c_str()));
        // If the function is contributed again, the reference kept from the earlier time is
        // dropped first; the first time the pointer is null, which Py_XDECREF accepts.
        Py_XDECREF(text_shape_general);
        text_shape_general = general.release().ptr();
        // The flags must match text_shape_direct's parameters, since the cast hides its real type
        // from the compiler. The definition is static because the function object refers to it
        // instead of copying it.
        static PyMethodDef method{"text_shape", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&text_shape_direct)),
                                  METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
        const pyb::object module_name = m.attr("__name__");
        // No self object is given, which is why text_shape_direct leaves its first parameter
        // unnamed.
        PyObject* direct = PyCFunction_NewEx(&method, nullptr, module_name.ptr());
        if (!direct) throw pyb::error_already_set();
        pyb::cpp_function function;  // the catalog's type; it holds the plain function object
        // Assigned through the object base because cpp_function's own constructors wrap C++
        // callables, while this is already a finished Python function. Stealing takes over the one
        // reference PyCFunction_NewEx returned.
        static_cast<pyb::object&>(function) = pyb::reinterpret_steal<pyb::object>(direct);
        return function;
    });
    // The parameter text and the pyb::arg defaults describe the same signature twice and must be
    // kept in step; the ellipsis default is the value rasterize_shaped_run tests for.
    add_function(catalog, "rasterize_shaped_run", "shaped, width, height, origin=..., line_ranges=None",
                 &rasterize_shaped_run, pyb::arg("shaped"), pyb::arg("width"), pyb::arg("height"),
                 pyb::arg("origin") = pyb::ellipsis(), pyb::arg("line_ranges") = pyb::none());
}

}  // namespace qv::py::text
