// The environment light made from an environment-map file, with the checks
// of its settings: what the Python class IBL's from_hdr and its quality and
// intensity setters rely on.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"

namespace qv::render::lighting {

struct QualityChoice {
    TextureQualityTier tier = TextureQualityTier::Medium;
    bool automatic = false;  // "auto": Medium until a device chooses
};

// "low", "medium", "high" or "ultra" in any ASCII letter case, and "auto"
// where allowed. Another text is refused (InvalidArgument) with "Invalid
// quality level: 'x'. Must be 'low', 'medium', 'high', 'ultra', or 'auto'",
// without "auto" in the list where it is not allowed.
Result<QualityChoice> quality_from_text(std::string_view text, bool allow_auto);

// A negative intensity is refused: "intensity must be >= 0" (-0.0 passes).
Result<float> checked_intensity(float intensity);

// Checks the intensity and the quality, in that order, then reads the file
// by its extension (.hdr and .rgbe as Radiance HDR, .exr as OpenEXR, in any
// letter case). Another extension is the Io error "Unsupported environment
// map format '.x' for '<path>': expected .hdr, .rgbe, or .exr"; a reader's
// failure the Io error "Failed to load HDR file '<path>': <its display>",
// caused by it; an image without pixels is refused ("HDR image has invalid
// dimensions"). The base resolution is the tier's.
Result<IBL> ibl_from_file(std::string path, float intensity, float rotation_deg, std::string_view quality);

}  // namespace qv::render::lighting
