// Logs which GPU the BRDF tile renders on, once per process.
#pragma once

namespace qv::render::offscreen::debug {

inline constexpr const char* kBrdfTileLogTarget = "quarvex::offscreen::brdf_tile::debug";

// The first call logs the adapter's name, backend and device type (nothing
// when the GPU context cannot be had); every later call does nothing. A call
// made while the first one runs waits for it.
void log_gpu_info_once();

}  // namespace qv::render::offscreen::debug
