// What the latest terrain frame counted, as the diagnostics read it: the
// visibility-buffer counters (VisibilityStats, last_visibility_stats) and
// the two-phase occlusion culling statistics (CullingStats,
// last_culling_stats, cull_percent), each a process-wide record replaced by
// every frame, with the names of its fields in order.
#pragma once

#include "terrain/renderer/base/visibility_stats.hpp"
#include "terrain/renderer/inputs/clipmap/hzb_cull_stats.hpp"
