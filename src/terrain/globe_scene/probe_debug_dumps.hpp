// The probe frame's depth and coverage images as files for diagnosis,
// written while the crack debug variable is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "terrain/globe_scene/crack_analysis.hpp"

namespace qv::terrain::globe_scene {

inline constexpr const char* kDebugDepthPgmName = "ridev-debug-depth.pgm";
inline constexpr const char* kDebugDepthF32Name = "ridev-debug-depth.f32";
inline constexpr const char* kDebugCoveragePgmName = "ridev-debug-coverage.pgm";

// Plain PGM of the depth scaled to 0..65535 (clamped, NaN 0, truncated).
std::vector<std::uint8_t> debug_depth_pgm(const CrackImages& images);
// The depth texels as little-endian f32, rows without padding.
std::vector<std::uint8_t> debug_depth_f32(const CrackImages& images);
// Plain PGM of the coverage bytes.
std::vector<std::uint8_t> debug_coverage_pgm(const CrackImages& images);

// Writes the three files into `folder` when the crack debug variable is set.
// Each replaces its name through a fresh private temporary file renamed over
// it, so a link planted at the name is replaced, never written through;
// failures are ignored, the dumps are only for diagnosis. `images` must hold
// whole rows (the crack analysis checks).
void write_probe_debug_dumps(const std::filesystem::path& folder, const CrackImages& images);

}  // namespace qv::terrain::globe_scene
