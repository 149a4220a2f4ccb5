/*
 * Writes report images and texts to disk and passes failures back as Result values. Writers that
 * take a name resolve it through report_path, and text goes through replace_file_text, which also
 * accepts a path elsewhere. None of the writers calls ensure_report_directory, so a caller has to
 * do that first.
 */
#include "viewer/capture/report_files.hpp"

#include <filesystem>
#include <span>
#include <system_error>

#include "foundation/util/console_lines.hpp"
#include "formats/files/output_file.hpp"
#include "formats/files/png_writer.hpp"
#include "viewer/capture/report_image_fit.hpp"

namespace qv::viewer::capture {

std::string report_path(std::string_view name) {
    return std::string(kReportDirectory) + "/" + std::string(name);
}

Result<void> ensure_report_directory() {
    std::error_code ec;
    // The error_code overload reports a failed creation through `ec` instead of throwing, so it
    // can be returned as an Error.
    std::filesystem::create_directories(std::filesystem::path(std::string(kReportDirectory)), ec);
    if (ec) return unexpected(Error::from_os(ec.value()));
    return {};
}

Result<void> write_report_image(std::string_view name, const ReportImage& image) {
    formats::files::PngWriteSettings settings;
    settings.fast_compression = false;
    settings.filter = formats::files::PngFilter::Adaptive;
    return formats::files::write_png_rgba8_with_settings(report_path(name), image.pixels, image.width, image.height,
                                                  settings);
}

Result<void> write_report_text(std::string_view name, std::string_view text) {
    return replace_file_text(report_path(name), text);
}

Result<void> replace_file_text(const std::string& path, std::string_view text) {
    auto output = formats::files::ReplacingOutput::begin(path);
    if (!output) return unexpected(std::move(output).error());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    QV_TRY(output->file().write_at(0, std::span<const std::uint8_t>(bytes, text.size())));
    // The commit comes last, after the write has succeeded; a failed write returns earlier and
    // leaves the older file in place.
    return output->commit();
}

Result<ReportImage> write_fitted_report_image(std::string_view name, ReportImage image,
                                              std::string_view downscale_head) {
    // The size is saved before the image is moved away, because the comparison below needs the
    // original sides.
    const std::uint32_t width = image.width, height = image.height;
    ReportImage fitted = fit_report_image(std::move(image));
    // Writing before printing means a failed write returns without announcing a downscaled file.
    QV_TRY(write_report_image(name, fitted));
    if (fitted.width != width || fitted.height != height)
        foundation::util::print_line_out(downscale_line(downscale_head, fitted.width, fitted.height, width, height));
    return fitted;
}

}  // namespace qv::viewer::capture
