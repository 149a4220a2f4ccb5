// Test builds only: the held point cloud drawn alone into an offscreen
// target, so the sprite shader and its pipeline can be checked pixel by
// pixel before the viewer's frame draws clouds itself.
#pragma once

#ifdef QUARVEX_VIEWER_TEST_HOOKS

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::viewer {

class Viewer;

// The visible cloud from the selected frame camera into a cleared
// (0, 0, 0, 0) target of the surface format, read back as RGBA8 rows.
Result<std::vector<std::uint8_t>> draw_point_cloud_probe(const Viewer& viewer, std::uint32_t width,
                                                         std::uint32_t height);

}  // namespace qv::viewer

#endif
