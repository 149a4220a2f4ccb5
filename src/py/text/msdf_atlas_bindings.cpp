// bake_msdf_atlas and bake_msdf_atlas_shaped: MSDF glyph atlases baked on
// the calling thread with the interpreter lock held, returned as two new
// byte images and the atlas metrics as a dictionary in the key order of
// the metrics file. Font errors are ValueErrors with their diagnostic
// record; an atlas beyond the bake limit is a plain ValueError.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "foundation/util/unicode_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/text/shaped_text_object.hpp"
#include "text/msdf/atlas_metrics_writer.hpp"
#include "text/msdf/msdf_atlas.hpp"

namespace qv::py::text {

namespace {

// Tests the values already narrowed to 32 bits. The finiteness test is needed beside the
// comparison because infinity is also greater than zero; NaN fails both.
void check_bake_sizes(float font_size, float px_range) {
    const bool good = std::isfinite(font_size) && font_size > 0.0f && std::isfinite(px_range) && px_range > 0.0f;
    if (!good) raise_exception(PyExc_ValueError, "font_size and px_range must be finite and positive");
}

// Sorted by code point, each once.
std::vector<std::uint32_t> charset_codepoints(const std::string& charset) {
    // For "abca" this collects 97, 98, 99, 97, sorts them to 97, 97, 98, 99 and keeps 97, 98, 99.
    // An empty string gives an empty list, which the caller refuses.
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at < charset.size();) {
        const auto cp = foundation::util::decode_utf8_at(charset, at);
        if (!cp) raise_exception(PyExc_ValueError, "charset must be valid UTF-8");
        out.push_back(static_cast<std::uint32_t>(cp->value));
        // Moves on by the bytes the character took, 1 for "a" and 2 for "é", so the next decode
        // starts on a character boundary.
        at += cp->length;
    }
    // The sort has to come first, since std::unique drops only equal neighbours.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Integers stay ints and floats floats; member order is kept. The tree is
// the metrics record: three levels deep, so recursion is bounded.
pyb::object msdf_json_to_py(const foundation::json::Value& value) {
    // Each kind returns from its own case; arrays and objects call this function again for their
    // elements.
    switch (value.kind) {
        case foundation::json::Kind::Null: return pyb::none();
        case foundation::json::Kind::Boolean: return pyb::bool_(value.boolean);
        case foundation::json::Kind::Signed: return pyb::int_(value.signed_integer);
        // Kept apart from the signed case so that values above the signed 64-bit maximum stay
        // positive.
        case foundation::json::Kind::Unsigned: return pyb::int_(value.unsigned_integer);
        case foundation::json::Kind::Float: return pyb::float_(value.number);
        case foundation::json::Kind::String: return pyb::str(value.string);
        case foundation::json::Kind::Array: {
            pyb::list out;
            for (const foundation::json::Value& e : value.elements) out.append(msdf_json_to_py(e));
            return out;
        }
        case foundation::json::Kind::Object: {
            pyb::dict out;
            // Names and elements are parallel lists, paired by index. A Python dict keeps
            // insertion order, which carries the record's key order through.
            for (std::size_t i = 0; i < value.elements.size(); ++i)
                out[pyb::str(value.names[i])] = msdf_json_to_py(value.elements[i]);
            return out;
        }
    }
    // Reached only if kind holds none of the values listed above.
    return pyb::none();
}

// Copies the pixels into new arrays that own their memory, so the result does not depend on the
// atlas after the return.
pyb::dict baked_msdf_to_py(const qv::text::msdf::BakedMsdfAtlas& atlas) {
    const auto h = static_cast<pyb::ssize_t>(atlas.height), w = static_cast<pyb::ssize_t>(atlas.width);
    // Rows first, then columns, then three channels, without gaps: channel c at row y, column x is
    // byte (y * w + x) * 3 + c. With w = 4, row 1, column 2, channel 0 is byte 18.
    pyb::array_t<std::uint8_t> image({h, w, pyb::ssize_t{3}});
    pyb::array_t<std::uint8_t> sdf_image({h, w});
    // The byte counts come from the atlas, not from the arrays, so they must match the shapes: a
    // 64 by 32 atlas needs 6144 bytes here and 2048 for the single-channel image.
    std::memcpy(image.mutable_data(), atlas.msdf.data(), atlas.msdf.size());
    std::memcpy(sdf_image.mutable_data(), atlas.sdf.data(), atlas.sdf.size());
    pyb::dict result;
    result["image"] = image;
    result["sdf_image"] = sdf_image;
    result["metrics"] = msdf_json_to_py(qv::text::msdf::atlas_metrics_value(atlas));
    return result;
}

// The common end of both bake functions: a failed bake leaves as a Python exception, a good one as
// the dictionary.
pyb::dict baked_or_raise(Result<qv::text::msdf::BakedMsdfAtlas, qv::text::msdf::BakeError> baked) {
    if (!baked) {
        const qv::text::msdf::BakeError& error = baked.error();
        // raise_with_diagnostic does not return, so the plain ValueError below is left for the
        // other error kinds.
        if (error.kind == qv::text::msdf::BakeError::Kind::Font)
            raise_with_diagnostic(error.message(), font_error_diagnostic(error.font));
        raise_exception(PyExc_ValueError, error.message());
    }
    return baked_msdf_to_py(*baked);
}

// Converts and checks every argument before loading the fonts, so a bad size or charset is
// reported without that work. When several arguments are bad, the order of these lines decides
// which error the caller sees.
pyb::dict bake_msdf_atlas(const pyb::object& chain_arg, const pyb::object& charset_arg, const pyb::object& size_arg,
                          const pyb::object& range_arg, const pyb::object& padding_arg) {
    const std::vector<std::string> paths = font_chain_argument(chain_arg);
    const std::string charset = text_argument(charset_arg, "charset");
    const float font_size = float_argument(size_arg, "font_size");
    const float px_range = float_argument(range_arg, "px_range");
    const std::uint32_t padding = u32_argument(padding_arg, "padding");
    check_bake_sizes(font_size, px_range);
    const std::vector<std::uint32_t> characters = charset_codepoints(charset);
    if (characters.empty()) raise_exception(PyExc_ValueError, "charset must not be empty");
    // The local shared pointer keeps the collection alive for the whole bake.
    const auto fonts = load_fonts(paths);
    return baked_or_raise(qv::text::msdf::bake_msdf_atlas(*fonts, characters, font_size, px_range, padding));
}

// Bakes from text that is already shaped, so it takes neither a font chain nor a charset.
pyb::dict bake_msdf_atlas_shaped(const pyb::object& shaped_arg, const pyb::object& size_arg,
                                 const pyb::object& range_arg, const pyb::object& padding_arg) {
    // A reference into the Python object's own storage, valid here because shaped_arg holds that
    // object for the length of the call.
    const auto& shaped = shaped_text_argument(shaped_arg, "shaped");
    // None means the size the text was shaped at; that size goes through the same check below as a
    // given one.
    const float font_size = size_arg.is_none() ? shaped.shaped->size : float_argument(size_arg, "font_size");
    const float px_range = float_argument(range_arg, "px_range");
    const std::uint32_t padding = u32_argument(padding_arg, "padding");
    check_bake_sizes(font_size, px_range);
    return baked_or_raise(qv::text::msdf::bake_msdf_atlas_from_shaped(*shaped.shaped, font_size, px_range, padding));
}

}  // namespace

}  // namespace qv::py::text

namespace qv::py::text {

// The float defaults are made when the module is, not kept by the catalog
// past the interpreter's life.
void contribute_msdf_atlas(BindingCatalog& catalog) {
    // The defaults stand twice, in the pyb::arg values and in the signature text, and must be
    // changed together. The temporary string behind c_str() lives until the end of the return
    // statement, by which time pybind11 has made its own copy.
    catalog.add_function("bake_msdf_atlas", [](pyb::module_& m) {
        return pyb::cpp_function(
            &bake_msdf_atlas, pyb::name("bake_msdf_atlas"), pyb::scope(m), pyb::arg("font_chain"),
            pyb::arg("charset"), pyb::arg("font_size"), pyb::arg("px_range") = 8.0, pyb::arg("padding") = 4,
            pyb::doc(signature_doc("bake_msdf_atlas", "font_chain, charset, font_size, px_range=8.0, padding=4").c_str()));
    });
    // font_size defaults to None rather than a number, so that the function can tell "not given"
    // from a chosen size.
    catalog.add_function("bake_msdf_atlas_shaped", [](pyb::module_& m) {
        return pyb::cpp_function(
            &bake_msdf_atlas_shaped, pyb::name("bake_msdf_atlas_shaped"), pyb::scope(m), pyb::arg("shaped"),
            pyb::arg("font_size") = pyb::none(), pyb::arg("px_range") = 8.0, pyb::arg("padding") = 4,
            pyb::doc(signature_doc("bake_msdf_atlas_shaped", "shaped, font_size=None, px_range=8.0, padding=4").c_str()));
    });
}

}  // namespace qv::py::text
