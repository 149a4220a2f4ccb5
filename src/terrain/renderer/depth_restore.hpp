// Writing depth values back into a depth texture (which cannot be the
// destination of a copy in WebGPU) through an r32float texture and a
// full-screen pass that writes depth: the pass cache's restore of a depth
// pass, for any caller that puts host depth on the GPU.
#pragma once

#include "terrain/renderer/cache/texture_restore.hpp"
