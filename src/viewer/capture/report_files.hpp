// Where the verification captures write: the folder "reports/p5" below the
// process's working folder, made with its parents before anything is
// written there, and its PNG files (default compression, adaptive row
// filters). Captures write here only when a command asks for one.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "viewer/capture/report_image.hpp"

namespace qv::viewer::capture {

inline constexpr std::string_view kReportDirectory = "reports/p5";

// "reports/p5/" followed by the name.
std::string report_path(std::string_view name);

// Makes the folder and its missing parents (0777 before the umask); an
// existing folder is no error. A failure is the system's error.
Result<void> ensure_report_directory();

// Writes the image as a PNG under the report folder (which must exist).
Result<void> write_report_image(std::string_view name, const ReportImage& image);

// Writes the text as the file at `path`, replacing an older one whole
// (through a private file and a rename, so a failed write leaves it as it
// was).
Result<void> replace_file_text(const std::string& path, std::string_view text);
// The same for a file under the report folder (which must exist).
Result<void> write_report_text(std::string_view name, std::string_view text);

// The size rule, then the write; when the image was scaled down, prints
// the downscale line with `downscale_head` on standard output once the file
// is written. Returns the image as written.
Result<ReportImage> write_fitted_report_image(std::string_view name, ReportImage image,
                                              std::string_view downscale_head);

}  // namespace qv::viewer::capture
