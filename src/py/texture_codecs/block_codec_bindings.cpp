// encode_bc7_rgba8, decode_bc7_rgba8, encode_bc5_rg8 and decode_bc5_rg8:
// bytes in, bytes out; every refusal of the codec is a ValueError with the
// codec's message.
#include <cstdint>
#include <span>
#include <vector>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "formats/texture_codecs/bc5.hpp"
#include "formats/texture_codecs/bc7.hpp"

namespace qv::py::texture_codecs {

namespace {

using CodecFunction = Result<std::vector<std::uint8_t>> (*)(std::span<const std::uint8_t>, std::uint32_t,
                                                            std::uint32_t);

// The shared body of all four functions. Arguments are converted in the order data, width, height,
// so the first bad one is reported; whether the data fits the dimensions is left to the codec.
pyb::bytes run_block_codec(CodecFunction codec, const pyb::object& data, const char* data_name,
                           const pyb::object& width, const pyb::object& height) {
    const std::vector<std::uint8_t> input = bytes_argument(data, data_name);
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    auto output = codec(input, w, h);
    // Must come before the output is read, as a refused call has no bytes to return.
    if (!output.ok()) raise_as(PyExc_ValueError, output.error(), ErrorText::Bare);
    // Copies the codec's buffer into a new bytes object, so the vector may go at the end of the
    // call.
    return pyb::bytes(reinterpret_cast<const char*>(output->data()), output->size());
}

// The codec is a template argument, so the lambda captures only data_name. That pointer is kept,
// not the text, and so must outlive the registered function; the string literals passed below do.
template <CodecFunction Codec>
void add_block_codec(BindingCatalog& catalog, const char* name, const char* data_name, const char* params) {
    add_function(
        catalog, name, params,
        [data_name](const pyb::object& data, const pyb::object& width, const pyb::object& height) {
            return run_block_codec(Codec, data, data_name, width, height);
        },
        pyb::arg(data_name), pyb::arg("width"), pyb::arg("height"));
}

}  // namespace

// In each call the data name must match the first name in the parameter text, since one names the
// keyword and the other documents it.
void contribute_block_codecs(BindingCatalog& catalog) {
    add_block_codec<&formats::texture_codecs::bc7::encode_bc7_rgba8>(catalog, "encode_bc7_rgba8", "rgba",
                                                            "rgba, width, height");
    add_block_codec<&formats::texture_codecs::bc7::decode_bc7_rgba8>(catalog, "decode_bc7_rgba8", "blocks",
                                                            "blocks, width, height");
    add_block_codec<&formats::texture_codecs::bc5::encode_bc5_rg8>(catalog, "encode_bc5_rg8", "rg", "rg, width, height");
    add_block_codec<&formats::texture_codecs::bc5::decode_bc5_rg8>(catalog, "decode_bc5_rg8", "blocks",
                                                          "blocks, width, height");
}

}  // namespace qv::py::texture_codecs
