/*
 * Converts Python arguments to C++ values, raising Python exceptions that mostly name the
 * offending argument. Each converter checks the type first, then the length or range, and returns
 * a value only when all checks pass. Wrong types give TypeError and integers out of range mostly
 * OverflowError, while wrong lengths are usually ValueError. The list and array converters build
 * on the scalar ones, and the path converters share one encoding step. The functions keep no
 * state, but they use the interpreter's pending error, so the caller must hold the GIL.
 */
#include "py/arguments.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/util/nearest_name.hpp"
#include "py/exceptions.hpp"

namespace qv::py {

std::string python_type_name(const pyb::handle& value) { return Py_TYPE(value.ptr())->tp_name; }

namespace {

std::string argument_label(const char* name) { return std::string("argument '") + name + "'"; }

// The conversions to unsigned long long arrive here with a Python error already pending, which is
// cleared so that the named one takes its place.
[[noreturn]] void raise_overflow(const char* name, const char* range) {
    clear_conversion_error();
    raise_exception(PyExc_OverflowError, argument_label(name) + " is out of range for " + range);
}

// Both types satisfy PySequence_Check, so without this test a str would be walked character by
// character and bytes would pass as a list of integers.
bool is_text(const pyb::handle& value) { return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()); }

// The items of a sequence of numbers; a text is not one.
pyb::sequence number_sequence(const pyb::handle& value, const char* name) {
    if (is_text(value) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be a sequence of numbers, not " + python_type_name(value));
    // Only the container has been checked so far; the items are converted, and refused, by the
    // caller.
    return pyb::reinterpret_borrow<pyb::sequence>(value);
}

// Kept apart from raise_length so that double3_tuple_argument can put the argument's name in
// front.
std::string length_text(std::size_t expected, std::size_t got) {
    return "expected a sequence of length " + std::to_string(expected) + " (got " + std::to_string(got) + ")";
}

[[noreturn]] void raise_length(std::size_t expected, std::size_t got) {
    throw pyb::value_error(length_text(expected, got));
}

// The pending UnicodeEncodeError raised again with the argument named in its
// reason ("... surrogates not allowed in argument 'path'"); any other pending
// error passes unchanged.
[[noreturn]] void raise_encode_error(const char* name) {
    // Takes over the pending error, so this may be called only right after a failed Python call.
    pyb::error_already_set pending;
    if (!pending.matches(PyExc_UnicodeEncodeError)) throw pending;
    const pyb::object error = pending.value();
    const std::string reason = pyb::str(error.attr("reason")).cast<std::string>() + " in " + argument_label(name);
    // Encoding, object, start and end are carried over unchanged, so a handler can still locate
    // the character that failed.
    pyb::object renamed = pyb::reinterpret_borrow<pyb::object>(PyExc_UnicodeEncodeError)(
        error.attr("encoding"), error.attr("object"), error.attr("start"), error.attr("end"), reason);
    // PyException_SetCause steals a reference, so the extra one from inc_ref is what it consumes.
    PyException_SetCause(renamed.ptr(), error.inc_ref().ptr());
    raise_exception(renamed);
}

// The operating system would cut a path short at a null character and open
// another file.
void refuse_embedded_null(const std::string& path, const char* name) {
    if (path.find('\0') != std::string::npos)
        throw pyb::value_error(argument_label(name) + " contains an embedded null character");
}

// A str path in the file system's encoding (surrogate escapes give back the
// bytes they stand for), refusing what no file name can hold.
std::string encode_path(const pyb::handle& path, const char* name) {
    PyObject* encoded = PyUnicode_EncodeFSDefault(path.ptr());
    if (!encoded) raise_encode_error(name);
    // PyUnicode_EncodeFSDefault returns a new reference, which this object takes over and
    // releases, also when the null check throws.
    const auto bytes = pyb::reinterpret_steal<pyb::bytes>(encoded);
    // Copies the full length, null characters included; stopping at the first null would hide it
    // from the check that follows.
    std::string text(bytes);
    refuse_embedded_null(text, name);
    return text;
}

}  // namespace

// Copies the text, so the result does not depend on the Python object's lifetime, unlike the view
// it is made from.
std::string text_argument(const pyb::handle& value, const char* name) {
    return std::string(text_view_argument(value, name));
}

// The view points into the UTF-8 form cached inside the str object and is valid only while that
// object lives. Use text_argument to keep the text longer.
std::string_view text_view_argument(const pyb::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be str, not " + python_type_name(value));
    // The length comes from Python because a str may contain null characters: 'a', a null and 'b'
    // give a view of 3 bytes.
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    // Reached for a str holding a lone surrogate, which has no UTF-8 form.
    if (!data) raise_encode_error(name);
    return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string> optional_text_argument(const pyb::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    // text_argument would refuse the value as well, but its message would not mention that None is
    // allowed.
    if (!PyUnicode_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be str or None, not " + python_type_name(value));
    return text_argument(value, name);
}

// Takes only a str, so a pathlib.Path is refused here although path_argument accepts it. The
// result is in the file system's encoding, which need not be UTF-8.
std::string str_path_argument(const pyb::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be str, not " + python_type_name(value));
    return encode_path(value, name);
}

std::optional<std::string> optional_str_path_argument(const pyb::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!PyUnicode_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be str or None, not " + python_type_name(value));
    return encode_path(value, name);
}

// A str is used as it is and any other object is asked for its path through __fspath__. Both then
// take the same encoding and null check.
std::string path_argument(const pyb::handle& value, const char* name) {
    pyb::object path;
    if (PyUnicode_Check(value.ptr())) {
        path = pyb::reinterpret_borrow<pyb::object>(value);
    } else if (PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), "__fspath__")) {
        // The method is looked up on the type, as Python does for special methods, so an attribute
        // set on one instance does not count. An exception it raises passes through unchanged.
        PyObject* fspath = PyOS_FSPath(value.ptr());
        if (!fspath) throw pyb::error_already_set();
        path = pyb::reinterpret_steal<pyb::object>(fspath);
        // A bytes path from __fspath__ is a path, just not one taken here.
        if (!PyUnicode_Check(path.ptr()))
            throw pyb::type_error(argument_label(name) + " must be a str path, not a " + python_type_name(value) +
                                  " whose path is " + python_type_name(path));
    }
    // Still unset for a value that is neither str nor has __fspath__; plain bytes end up here too.
    if (!path)
        throw pyb::type_error(argument_label(name) + " must be str or os.PathLike, not " + python_type_name(value));
    return encode_path(path, name);
}

// Unlike str_path_argument this yields UTF-8 whatever the file system's encoding is, so a str with
// surrogate escapes is refused rather than turned back into bytes.
std::string text_path_argument(const pyb::handle& value, const char* name) {
    std::string text = text_argument(value, name);
    refuse_embedded_null(text, name);
    return text;
}

// Python's bool is a subclass of int and has to be excluded by name, or True would pass as 1.
// Integer objects that are not int, such as NumPy scalars, are refused; u32_index_argument takes
// those.
std::uint32_t u32_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be int, not " + python_type_name(value));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // On overflow Python returns -1, sets the flag and raises nothing. 4294967295 passes and
    // 4294967296 fails the last test, while 2**70 fails the first.
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        raise_overflow(name, "an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(v);
}

std::uint8_t u8_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be int, not " + python_type_name(value));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // Values from 0 to 255 pass; 256 and -1 raise OverflowError, not TypeError.
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint8_t>::max()))
        raise_overflow(name, "an unsigned 8-bit integer");
    return static_cast<std::uint8_t>(v);
}

std::int32_t i32_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be int, not " + python_type_name(value));
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // Here the flag is essential: 2**70 comes back as -1, which lies inside the signed range and
    // would otherwise be accepted as a real -1.
    if (overflow != 0 || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        raise_overflow(name, "a signed 32-bit integer");
    return static_cast<std::int32_t>(v);
}

// Accepts whatever Python can turn into a float, so ints, NumPy scalars and also True, which gives
// 1.0. NaN and infinities pass through.
double double_argument(const pyb::handle& value, const char* name) {
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is both the failure mark and an ordinary value; only the pending error tells them
    // apart.
    if (v == -1.0 && PyErr_Occurred()) {
        // An int too large for a double, or a failing conversion method,
        // keeps its own error.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw pyb::error_already_set();
        // The interpreter's TypeError is dropped in favour of one that names the argument. This
        // also replaces a TypeError raised inside the value's own __float__.
        PyErr_Clear();
        throw pyb::type_error(argument_label(name) + " must be float, not " + python_type_name(value));
    }
    return v;
}

std::uint64_t u64_argument(const pyb::handle& value, const char* name) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be int, not " + python_type_name(value));
    const unsigned long long v = PyLong_AsUnsignedLongLong(value.ptr());
    // The failure mark equals 18446744073709551615, itself a valid argument, so the pending error
    // decides. Negative ints fail in the same way as ones that are too large.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        raise_overflow(name, "an unsigned 64-bit integer");
    return v;
}

float float_argument(const pyb::handle& value, const char* name) {
    static_assert(std::numeric_limits<float>::is_iec559, "narrowing relies on IEEE rounding to infinity");
    // A finite double beyond float's range becomes infinity instead of an error, as with 1e39.
    // Callers that need finite values have to test for them.
    return static_cast<float>(double_argument(value, name));
}

// An empty result means the value is not a boolean, and no Python error is set, so the caller may
// try another type. The ints 0 and 1 also give an empty result.
std::optional<bool> bool_value(const pyb::handle& value) {
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    // NumPy's scalar boolean (numpy.bool, numpy.bool_ before NumPy 2).
    const char* type = Py_TYPE(value.ptr())->tp_name;
    // Matching by type name recognises NumPy's scalar without importing NumPy.
    if (std::strcmp(type, "numpy.bool") == 0 || std::strcmp(type, "numpy.bool_") == 0) {
        const int truth = PyObject_IsTrue(value.ptr());
        if (truth < 0) throw pyb::error_already_set();
        return truth == 1;
    }
    return std::nullopt;
}

bool bool_argument(const pyb::handle& value, const char* name) {
    if (const auto truth = bool_value(value)) return *truth;
    throw pyb::type_error(argument_label(name) + " must be bool, not " + python_type_name(value));
}

namespace {

// The int an object stands for through its index conversion.
pyb::object index_value(const pyb::handle& value, const char* name) {
    // Wider than the PyLong_Check test above: NumPy integers pass, and so does True, which becomes
    // 1. A float has no index conversion and is refused.
    if (!PyIndex_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be int, not " + python_type_name(value));
    auto index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    // An exception raised by the object's own __index__ reaches the caller unchanged.
    if (!index) throw pyb::error_already_set();
    return index;
}

}  // namespace

std::uint32_t u32_index_argument(const pyb::handle& value, const char* name) {
    const pyb::object index = index_value(value, name);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // A plain -1 sets no error and goes on to the range test, which refuses it.
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        raise_overflow(name, "an unsigned 32-bit integer");
    return static_cast<std::uint32_t>(v);
}

std::uint64_t u64_index_argument(const pyb::handle& value, const char* name) {
    const pyb::object index = index_value(value, name);
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.ptr());
    // index_value has already produced an int, so a failure at this point means the number is
    // negative or above 64 bits.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        raise_overflow(name, "an unsigned 64-bit integer");
    return v;
}

std::int64_t i64_index_argument(const pyb::handle& value, const char* name) {
    const pyb::object index = index_value(value, name);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    // long long already has the wanted range, so the flag is the only range test needed and -1 is
    // returned as an ordinary value.
    if (overflow != 0) raise_overflow(name, "a signed 64-bit integer");
    return v;
}

// An empty sequence gives an empty vector. A bad item is reported under the argument's name,
// without its position.
std::vector<float> float_list_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    std::vector<float> out;
    out.reserve(items.size());
    for (auto item : items) out.push_back(float_argument(item, name));
    return out;
}

std::array<float, 3> float3_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    // The length is tested before any item is converted, so a short list of bad items reports its
    // length. This message does not name the argument; double3_tuple_argument's does.
    if (items.size() != 3) raise_length(3, items.size());
    std::array<float, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = float_argument(items[i], name);
    return out;
}

std::array<float, 4> float4_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    if (items.size() != 4) raise_length(4, items.size());
    std::array<float, 4> out;
    for (std::size_t i = 0; i < 4; ++i) out[i] = float_argument(items[i], name);
    return out;
}

// Reads doubles first and narrows them afterwards, so a component of 1e39 becomes infinity just as
// in float_argument.
std::array<float, 3> float3_tuple_argument(const pyb::handle& value, const char* name) {
    const auto items = double3_tuple_argument(value, name);
    return {static_cast<float>(items[0]), static_cast<float>(items[1]), static_cast<float>(items[2])};
}

// Insists on a tuple, whereas double3_argument takes any sequence of three numbers.
std::array<double, 3> double3_tuple_argument(const pyb::handle& value, const char* name) {
    if (!PyTuple_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be a tuple of 3 numbers, not " + python_type_name(value));
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    // Functions taking several such vectors (eye, target, up) would leave the
    // caller guessing which one was short.
    if (items.size() != 3) throw pyb::value_error(argument_label(name) + ": " + length_text(3, items.size()));
    std::array<double, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = double_argument(items[i], name);
    return out;
}

std::vector<double> number_tuple_argument(const pyb::handle& value, const char* name, std::size_t size) {
    // One message serves both failures. For size 4, a list gives "not list" and a short tuple
    // gives "not a tuple of 3". A wrong length is therefore a TypeError here, not the ValueError
    // of double3_tuple_argument.
    const auto refuse = [&] {
        std::string got = python_type_name(value);
        if (PyTuple_Check(value.ptr())) got = "a tuple of " + std::to_string(PyTuple_GET_SIZE(value.ptr()));
        return pyb::type_error(argument_label(name) + " must be a tuple of " + std::to_string(size) + " numbers, not " + got);
    };
    if (!PyTuple_Check(value.ptr())) throw refuse();
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != size) throw refuse();
    std::vector<double> out;
    out.reserve(size);
    for (auto item : items) out.push_back(double_argument(item, name));
    return out;
}

std::vector<double> double_list_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    std::vector<double> out;
    out.reserve(items.size());
    for (auto item : items) out.push_back(double_argument(item, name));
    return out;
}

std::array<double, 3> double3_argument(const pyb::handle& value, const char* name) {
    const auto items = number_sequence(value, name);
    if (items.size() != 3) raise_length(3, items.size());
    std::array<double, 3> out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = double_argument(items[i], name);
    return out;
}

// Bytes are accepted, since iterating them yields ints from 0 to 255. The message for a wrong item
// names the item's type, whereas bytes_argument names that of the whole value.
std::vector<std::uint8_t> u8_list_argument(const pyb::handle& value, const char* name) {
    const auto refuse = [&](const pyb::handle& what) {
        return pyb::type_error(argument_label(name) + " must be a sequence of integers, not " + python_type_name(what));
    };
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr())) throw refuse(value);
    std::vector<std::uint8_t> out;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) throw refuse(item);
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
        // Out-of-range items raise OverflowError here, while bytes_argument reports them as
        // TypeError.
        if (overflow != 0 || v < 0 || v > 255) {
            clear_conversion_error();
            raise_exception(PyExc_OverflowError, argument_label(name) + " holds a value out of range for an unsigned 8-bit integer");
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::vector<pyb::object> sequence_argument(const pyb::handle& value, const char* name,
                                           std::optional<std::size_t> length) {
    if (is_text(value) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be a sequence, not " + python_type_name(value));
    std::vector<pyb::object> items;
    // Each object holds its own reference, so the items stay alive even if the sequence is changed
    // or freed later.
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) items.push_back(pyb::reinterpret_borrow<pyb::object>(item));
    // Counts the items actually collected rather than asking the sequence for its length. Without
    // a wanted length, any number passes, including none.
    if (length && items.size() != *length) raise_length(*length, items.size());
    return items;
}

// Order and repeated first texts are kept, because the result is a list of pairs and not a map.
// `pair` only serves the wording of the error.
std::vector<std::pair<std::string, std::string>> text_pairs_argument(const pyb::handle& value, const char* name,
                                                                     const char* pair) {
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be a sequence of " + pair + " tuples, not " + python_type_name(value));
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t index = 0;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        // Items are counted from 0, so the second pair is reported as item 1. The increment sits
        // here because the number is used nowhere else.
        const std::string where = argument_label(name) + ": item " + std::to_string(index++);
        if (!PyTuple_Check(item.ptr()))
            throw pyb::type_error(where + " must be a tuple of two str, not " + python_type_name(item));
        const auto items = pyb::reinterpret_borrow<pyb::tuple>(item);
        if (items.size() != 2)
            throw pyb::value_error(where + " must be a tuple of exactly two str, not of " + std::to_string(items.size()));
        if (!PyUnicode_Check(items[0].ptr()) || !PyUnicode_Check(items[1].ptr()))
            throw pyb::type_error(where + " must hold two str");
        // Types are already checked, so only a str without a UTF-8 form can still fail, and that
        // error names the argument but not the item.
        out.emplace_back(text_argument(items[0], name), text_argument(items[1], name));
    }
    return out;
}

pyb::dict dict_argument(const pyb::handle& value, const char* name) {
    if (!pyb::isinstance<pyb::dict>(value))
        throw pyb::type_error(argument_label(name) + " must be dict, not " + python_type_name(value));
    // The result refers to the caller's own dict, not a copy, so changes made through it are seen
    // in Python.
    return pyb::reinterpret_borrow<pyb::dict>(value);
}

pyb::dict dict_argument(const pyb::handle& value, const char* name, std::span<const std::string_view> known) {
    // The type check has to come first, because refuse_unknown_keys lets anything that is not a
    // dict pass.
    pyb::dict dict = dict_argument(value, name);
    refuse_unknown_keys(dict, name, known);
    return dict;
}

// Stops at the first unknown key in the dict's order, so several misspelt keys are reported one
// call at a time.
void refuse_unknown_keys(const pyb::handle& value, const char* name, std::span<const std::string_view> known) {
    if (!PyDict_Check(value.ptr())) return;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    Py_ssize_t position = 0;
    // Key and item are borrowed references, and the dict must not be changed during this walk; the
    // loop only reads it.
    while (PyDict_Next(value.ptr(), &position, &key, &item)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
        if (!text) clear_conversion_error();  // a key with no UTF-8 form is unknown like any other
        const std::string_view spelt = text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
        if (text && std::find(known.begin(), known.end(), spelt) != known.end()) continue;
        // repr keeps the int 3 and the str '3' apart in the message and also works for keys that
        // are not text.
        const std::string shown = pyb::repr(key).cast<std::string>();
        raise_exception(PyExc_ValueError, "unknown key " + shown + " in " + name + nearest_name_hint(spelt, known));
    }
}

std::string nearest_name_hint(std::string_view name, std::span<const std::string_view> known) {
    const std::string_view nearest = foundation::util::nearest_name(name, known);
    // With no near name the hint is empty, so callers can append the result to a message
    // unconditionally.
    if (nearest.empty()) return {};
    return "; did you mean '" + std::string(nearest) + "'?";
}

// Bytes and bytearray are copied as a block, and other sequences are read item by item. In each
// case the caller owns the result, so later changes to a bytearray do not reach it.
std::vector<std::uint8_t> bytes_argument(const pyb::handle& value, const char* name) {
    const auto refuse = [&] {
        return pyb::type_error(argument_label(name) + " must be bytes or a sequence of integers 0 to 255, not " +
                               python_type_name(value));
    };
    // A str is a sequence too, so it is turned away here with the same message rather than at its
    // first character.
    if (PyUnicode_Check(value.ptr())) throw refuse();
    if (PyBytes_Check(value.ptr())) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(value.ptr()));
        return std::vector<std::uint8_t>(data, data + PyBytes_GET_SIZE(value.ptr()));
    }
    if (PyByteArray_Check(value.ptr())) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(value.ptr()));
        return std::vector<std::uint8_t>(data, data + PyByteArray_GET_SIZE(value.ptr()));
    }
    if (!PySequence_Check(value.ptr())) throw refuse();
    std::vector<std::uint8_t> out;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        if (!PyLong_Check(item.ptr()) || PyBool_Check(item.ptr())) throw refuse();
        const long v = PyLong_AsLong(item.ptr());
        // An int too large for long returns -1 with an error pending, so the lower bound catches
        // it as well. That error must be cleared before the new exception is thrown.
        if (v < 0 || v > 255) {
            clear_conversion_error();
            throw refuse();
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Gives a view without copying, valid only while the bytes object lives. A bytearray is refused;
// it can be resized, which would leave such a view dangling.
std::span<const std::uint8_t> exact_bytes_argument(const pyb::handle& value, const char* name) {
    if (!PyBytes_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be bytes, not " + python_type_name(value));
    return {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(value.ptr())),
            static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr()))};
}

std::optional<std::vector<std::uint8_t>> optional_bytes_argument(const pyb::handle& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return bytes_argument(value, name);
}

// Checks the element type only and never converts, so a float64 array is refused. Shape and memory
// layout are left open: check_dimensions tests the first and row_major_floats settles the second.
pyb::array float32_array_argument(const pyb::handle& value, const char* name) {
    if (!pyb::isinstance<pyb::array>(value)) detail::refuse_array(value, name, "float32");
    auto array = pyb::reinterpret_borrow<pyb::array>(value);
    if (array.dtype().kind() != 'f' || array.itemsize() != 4) detail::refuse_array(value, name, "float32");
    return array;
}

// The c_style flag of the returned type promises contiguous elements with the last axis varying
// fastest, which code needs before it walks the data as one block.
pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast> row_major_floats(const pyb::array& array) {
    return row_major<float>(array);
}

pyb::list text_list(const std::vector<std::string>& texts) {
    pyb::list list;
    // The texts must be UTF-8, because building a Python str decodes them.
    for (const std::string& text : texts) list.append(pyb::str(text));
    return list;
}

// Unlike double_argument, this leaves Python's own error as it is, including TypeError, and does
// not name the argument.
float interpreter_f32(const pyb::handle& value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
    return static_cast<float>(v);
}

std::vector<float> interpreter_f32_list(const pyb::handle& value, const char* name) {
    std::vector<float> out;
    // `name` appears only when the value is not a sequence of numbers at all; a bad item raises
    // the interpreter's own error.
    for (auto item : number_sequence(value, name)) out.push_back(interpreter_f32(item));
    return out;
}

namespace detail {

// Looks only at the container, so the two values still have to be converted by the caller. A list
// of two is a TypeError and a tuple of three a ValueError.
void check_pair_tuple(const pyb::handle& value, const char* name) {
    if (!PyTuple_Check(value.ptr()))
        throw pyb::type_error(argument_label(name) + " must be a tuple of two values, not " + python_type_name(value));
    if (PyTuple_GET_SIZE(value.ptr()) != 2) throw pyb::value_error(argument_label(name) + " must hold exactly two values");
}

void refuse_array(const pyb::handle& value, const char* name, const char* dtype) {
    std::string got = python_type_name(value);
    // For an array the type name alone would not explain the refusal, so the dtype is added,
    // giving for example "not numpy.ndarray of dtype float64".
    if (pyb::isinstance<pyb::array>(value))
        got += " of dtype " + pyb::str(pyb::reinterpret_borrow<pyb::array>(value).dtype()).cast<std::string>();
    throw pyb::type_error(argument_label(name) + " must be a numpy.ndarray of dtype " + dtype + ", not " + got);
}

void check_dimensions(const pyb::array& array, const char* name, pyb::ssize_t dimensions) {
    if (array.ndim() == dimensions) return;
    static constexpr const char* kWords[] = {"zero", "one", "two", "three", "four"};
    // The range test keeps the index inside the word table; five or more dimensions are written in
    // digits. An array with 2 where 3 are wanted gives "must have three dimensions, not 2".
    const std::string wanted = dimensions >= 0 && dimensions <= 4 ? kWords[dimensions] : std::to_string(dimensions);
    throw pyb::type_error(argument_label(name) + " must have " + wanted + " dimensions, not " + std::to_string(array.ndim()));
}

// Only raises; the caller has already found that the value is of the wrong class.
void refuse_instance(const pyb::handle& value, const char* name, const char* class_name) {
    throw pyb::type_error(argument_label(name) + " must be " + class_name + ", not " + python_type_name(value));
}

}  // namespace detail

}  // namespace qv::py
