#include "formats/image/image_file.hpp"

#include <string_view>

#include "formats/image/jpeg_decode.hpp"
#include "formats/image/luminance.hpp"
#include "formats/image/png_decode.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::formats::image {

namespace {

std::string_view extension_of_path(std::string_view path) {
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

enum class ImageFormat { Png, Jpeg };

Result<ImageFormat> format_of_path(const std::string& path) {
    const std::string extension = foundation::util::ascii_lower(extension_of_path(path));
    if (extension == "png") return ImageFormat::Png;
    if (extension == "jpg" || extension == "jpeg") return ImageFormat::Jpeg;
    if (extension.empty()) return unexpected(Error::unsupported("image file name has no extension: expected .png, .jpg or .jpeg"));
    return unexpected(Error::unsupported("unsupported image format '." + extension + "': expected .png, .jpg or .jpeg"));
}

}  // namespace

std::string oversized_image_message(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
    return "image is " + std::to_string(width) + "x" + std::to_string(height) + " pixels, over the limit of " +
           std::to_string(max_dimension) + " per side";
}

Result<std::unique_ptr<RgbaRowReader>> open_image_rows(const std::string& path, std::uint32_t max_dimension) {
    const auto format = format_of_path(path);
    QV_TRY(format);
    if (*format == ImageFormat::Png) return open_png_rows(path, max_dimension);
    return open_jpeg_rows(path, max_dimension);
}

Result<ImageSize> read_image_size(const std::string& path, std::uint32_t max_dimension) {
    const auto format = format_of_path(path);
    QV_TRY(format);
    if (*format == ImageFormat::Png) return read_png_size(path, max_dimension);
    return read_jpeg_size(path, max_dimension);
}

Result<Grey16Image> read_grey16_image_file(const std::string& path, std::uint32_t max_dimension) {
    if (foundation::util::ascii_lower(extension_of_path(path)) == "png") return read_png_grey16_file(path, max_dimension);
    auto rgba = read_image_file(path, max_dimension);
    QV_TRY(rgba);
    Grey16Image grey;
    grey.width = rgba->width;
    grey.height = rgba->height;
    grey.samples.resize(grey.sample_count());
    for (std::size_t i = 0; i < grey.samples.size(); ++i) grey.samples[i] = luminance16(rgba->pixels.data() + i * 4);
    return grey;
}

Result<RgbaImage> read_image_file(const std::string& path, std::uint32_t max_dimension) {
    auto rows = open_image_rows(path, max_dimension);
    QV_TRY(rows);
    return read_all_rows(**rows);
}

}  // namespace qv::formats::image
