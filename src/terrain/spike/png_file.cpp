#include "terrain/spike/png_file.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "formats/files/png_writer.hpp"
#include "foundation/util/destination_folder.hpp"

namespace qv::terrain::spike {

namespace {

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Result<void> check_extension(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".png") return {};
    return unexpected(Error::unsupported("The image format could not be determined from the extension '" + extension +
                                         "' of " + path));
}

}  // namespace

Result<void> check_png_destination(const std::string& path) {
    QV_TRY(check_extension(path));
    if (const int code = foundation::util::destination_folder_error(path); code != 0) {
        return unexpected(Error::from_os(code, "failed to create output PNG at " + path));
    }
    return {};
}

Result<void> write_png_file(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                            std::uint32_t height) {
    if (rgba.size() < static_cast<std::uint64_t>(width) * height * 4) {
        return unexpected(Error::invalid_data("Invalid image buffer"));
    }
    QV_TRY(check_extension(path));
    // The partial file keeps the destination's folder so the rename never
    // crosses file systems.
    const std::string partial = path + ".partial";
    auto written = formats::files::write_png_rgba8_with_settings(
        partial, rgba.first(static_cast<std::size_t>(width) * height * 4), width, height, {});
    std::error_code ignored;
    if (!written) {
        std::filesystem::remove(partial, ignored);
        return written;
    }
    std::error_code renamed;
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        std::filesystem::remove(partial, ignored);
        return unexpected(Error::from_os(renamed.value(), "failed to move the finished PNG to " + path));
    }
    return {};
}

}  // namespace qv::terrain::spike
