// Instanced scatter on the GPU: the batches (every level's mesh and HLOD
// cluster, instance buffers that grow as frames need them, the memory
// report) and their draw over a colour and depth target through the
// instanced mesh renderer, with the pass's statistics.
#pragma once

#include "terrain/renderer/passes/scatter/scatter_pass.hpp"
#include "terrain/renderer/state/scatter_batch.hpp"
