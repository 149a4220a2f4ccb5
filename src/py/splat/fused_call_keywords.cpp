/*
 * Checks and sorts the arguments of keyword-only calls, and turns finished pixel buffers into
 * shaped NumPy arrays. Keywords are matched by name against a caller's table and land in a
 * parallel array of slots, where a null object means "not passed". Both array overloads, for float
 * and byte data, share one template that moves the buffer.
 */
#include "py/splat/fused_call_keywords.hpp"

#include <pybind11/numpy.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

namespace qv::py::splat {

namespace {

// 'a', 'a' and 'b', 'a', 'b', and 'c': the interpreter's list of names.
std::string fused_missing_names(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        text.append("'").append(names[i]).append("'");
    }
    return text;
}

template <class T>
pyb::object fused_shaped_array(std::vector<T>&& values, const std::vector<pyb::ssize_t>& shape) {
    // The length is read before the move, which would leave the vector's size unspecified. The
    // array starts flat and is then reshaped: 24 values with shape {2, 3, 4} become (2, 3, 4).
    const auto length = static_cast<pyb::ssize_t>(values.size());
    pyb::object flat = frames::owned_array<T>(std::move(values), {length});
    pyb::tuple dims(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) dims[i] = pyb::int_(shape[i]);
    return flat.attr("reshape")(dims);
}

}  // namespace

// `values` needs at least as many slots as `keywords`, and they must come in null, or a missing
// keyword would go unseen. Positional arguments are refused first, then unknown names, then
// missing ones.
void take_fused_keywords(const char* function, const pyb::args& args, const pyb::kwargs& kwargs,
                         std::span<const FusedKeyword> keywords, std::span<pyb::object> values) {
    if (args.size() > 0) {
        raise_exception(PyExc_TypeError, std::string(function) + "() takes 0 positional arguments but " +
                                             std::to_string(args.size()) + (args.size() == 1 ? " was" : " were") +
                                             " given");
    }
    for (auto item : kwargs) {
        const std::string name = pyb::str(item.first);
        std::size_t i = 0;
        while (i < keywords.size() && name != keywords[i].name) ++i;
        if (i == keywords.size()) {
            std::vector<std::string_view> known;
            for (const FusedKeyword& keyword : keywords) known.emplace_back(keyword.name);
            raise_exception(PyExc_TypeError, std::string(function) + "() got an unexpected keyword argument '" + name +
                                                 "'" + nearest_name_hint(name, known));
        }
        // Borrowing adds a reference, so the slot stays valid after kwargs is gone.
        values[i] = pyb::reinterpret_borrow<pyb::object>(item.second);
    }
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        // An explicit None is a non-null object, so it satisfies a required keyword.
        if (keywords[i].required && !values[i]) missing.push_back(keywords[i].name);
    }
    if (!missing.empty()) {
        raise_exception(PyExc_TypeError, std::string(function) + "() missing " + std::to_string(missing.size()) +
                                             " required keyword-only argument" + (missing.size() == 1 ? "" : "s") +
                                             ": " + fused_missing_names(missing));
    }
}

pyb::object fused_output_array(std::vector<float>&& values, const std::vector<pyb::ssize_t>& shape) {
    return fused_shaped_array(std::move(values), shape);
}

pyb::object fused_output_array(std::vector<std::uint8_t>&& values, const std::vector<pyb::ssize_t>& shape) {
    return fused_shaped_array(std::move(values), shape);
}

}  // namespace qv::py::splat
