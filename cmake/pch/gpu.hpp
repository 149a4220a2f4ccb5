// Precompiled for the engine's libraries that build on the GPU layer.
#pragma once

#include "cpu.hpp"

#include "gpu/webgpu/handles.hpp"
