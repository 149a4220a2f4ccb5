// Progressive offline rendering of one terrain view on a scene: begin,
// accumulate batches, read how much the image still changes, resolve the
// average as an HDR frame, upload one, tone-map, end; while a session is
// open the one-shot and AOV renders refuse to run.
#pragma once

#include "terrain/renderer/offline/offline_session.hpp"
