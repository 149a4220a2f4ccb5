/*
 * Resolves a built-in map's name to its type code and decodes its embedded PNG into raw RGBA
 * bytes. Decoding runs the same name match first, so an unknown name fails with that match's error
 * before an image is looked up.
 */
#include "render/colormap/builtin.hpp"

#include <string>

#include "render/colormap/embedded_ramps.hpp"
#include "formats/image/png_decode.hpp"

namespace qv::render::colormap {

namespace {

std::string supported_list() {
    std::string list;
    for (std::string_view name : SUPPORTED) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

}  // namespace

Result<ColormapType> map_name_to_type(std::string_view name) {
    // The index found is the type code, so SUPPORTED and the enum must keep the same order:
    // "magma" sits at 1, which is Magma.
    for (std::size_t i = 0; i < SUPPORTED.size(); ++i)
        if (SUPPORTED[i] == name) return static_cast<ColormapType>(i);
    return unexpected(Error::invalid_argument("Unknown colormap '" + std::string(name) + "'. Supported: " +
                                          supported_list()));
}

Result<std::vector<std::uint8_t>> decode_png_rgba8(std::string_view name) {
    if (auto type = map_name_to_type(name); !type) return unexpected(std::move(type).error());
    auto image = formats::image::decode_png(embedded_ramp_png(name));
    if (!image) {
        return unexpected(Error::invalid_data("Failed to decode PNG for '" + std::string(name) +
                                              "': " + image.error().message()));
    }
    return std::move(image->pixels);
}

}  // namespace qv::render::colormap
