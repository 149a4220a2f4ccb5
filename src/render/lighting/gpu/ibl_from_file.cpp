/*
 * Turns a path and a few user settings into an IBL that holds its decoded image on the CPU; no GPU
 * work happens here. ibl_from_file checks the settings first, so a bad value is reported before
 * the file is opened, then picks a reader by extension and fills in the result. The text and
 * intensity checks are public so that other setters can apply the same rules.
 */
#include "render/lighting/gpu/ibl_from_file.hpp"

#include <cstdio>
#include <optional>

#include "formats/files/exr_reader.hpp"
#include "formats/files/hdr_reader.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::render::lighting {

namespace {

constexpr std::string_view kIblFileLogTarget = "quarvex::lighting::ibl_wrapper";

// The extension of the path's last component: none for "..", for a name
// without a dot, or for one whose only dot is its first character.
std::optional<std::string> environment_map_extension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Works on the last component only, so a dot in a folder name is not taken for an extension:
    // "maps.v2/sky" has none, and "maps/sky.tar.hdr" gives "hdr".
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// Expects text already in lower case; quality_from_text does the folding.
std::optional<TextureQualityTier> tier_named(const std::string& lower) {
    if (lower == "low") return TextureQualityTier::Low;
    if (lower == "medium") return TextureQualityTier::Medium;
    if (lower == "high") return TextureQualityTier::High;
    if (lower == "ultra") return TextureQualityTier::Ultra;
    return std::nullopt;
}

Result<formats::files::HdrImage> read_environment_map(const std::string& path) {
    // A path without an extension becomes an empty string here and is refused below like an
    // unknown format. The message shows the folded form, so "sky.PNG" is reported as '.png'.
    const std::string extension = foundation::util::ascii_lower(environment_map_extension(path).value_or(""));
    const bool radiance = extension == "hdr" || extension == "rgbe";
    if (!radiance && extension != "exr") {
        return unexpected(Error::io("Unsupported environment map format '." + extension + "' for '" + path +
                                    "': expected .hdr, .rgbe, or .exr"));
    }
    auto image = radiance ? formats::files::load_hdr(path) : formats::files::load_exr(path);
    if (!image) {
        Error cause = std::move(image).error();
        // The text must be built before the cause is moved into the new error.
        const std::string text = "Failed to load HDR file '" + path + "': " + cause.display();
        return unexpected(Error::io(text).caused_by(std::move(cause)));
    }
    return image;
}

}  // namespace

Result<QualityChoice> quality_from_text(std::string_view text, bool allow_auto) {
    const std::string lower = foundation::util::ascii_lower(text);
    // Medium is only a placeholder for "auto"; the flag makes IBL::ensure_gpu_resources choose the
    // tier from the adapter.
    if (allow_auto && lower == "auto") return QualityChoice{TextureQualityTier::Medium, true};
    // "auto" is not a tier name, so where it is not allowed it falls through to the error, which
    // quotes the caller's text unfolded.
    if (const auto tier = tier_named(lower)) return QualityChoice{*tier, false};
    return unexpected(Error::invalid_argument("Invalid quality level: '" + std::string(text) + "'. Must be " +
                                              (allow_auto ? "'low', 'medium', 'high', 'ultra', or 'auto'"
                                                          : "'low', 'medium', 'high', or 'ultra'")));
}

Result<float> checked_intensity(float intensity) {
    if (intensity < 0.0f) return unexpected(Error::invalid_argument("intensity must be >= 0"));
    return intensity;
}

Result<IBL> ibl_from_file(std::string path, float intensity, float rotation_deg, std::string_view quality) {
    QV_TRY(checked_intensity(intensity));
    auto choice = quality_from_text(quality, true);
    QV_TRY(choice);
    auto image = read_environment_map(path);
    QV_TRY(image);
    if (image->width == 0 || image->height == 0)
        return unexpected(Error::invalid_argument("HDR image has invalid dimensions"));

    // Must run before the path and the image are moved into the result, since the message reads
    // both. The size is that of the decoded floats, not of the file: 1024x512 with three floats
    // per pixel gives 6.00 MB.
    foundation::util::log::record(foundation::util::log::Level::Info, kIblFileLogTarget, [&] {
        char size[64];
        std::snprintf(size, sizeof size, "%.2f", static_cast<double>(image->data.size() * sizeof(float)) / 1048576.0);
        return "Loaded HDR environment map: " + path + " (" + std::to_string(image->width) + "x" +
               std::to_string(image->height) + ", " + size + " MB)";
    });

    IBL out;
    out.path = std::move(path);
    // Holders of this pointer share one read-only copy of the pixels.
    out.hdr_image = std::make_shared<const formats::files::HdrImage>(std::move(image).value());
    out.intensity = intensity;
    out.rotation_deg = rotation_deg;
    out.quality = choice->tier;
    out.quality_auto = choice->automatic;
    // For "auto" this is Medium's resolution, and ensure_gpu_resources uses it as the base
    // whichever tier the adapter leads to.
    out.base_resolution = tier_base_resolution(choice->tier);
    return out;
}

}  // namespace qv::render::lighting
