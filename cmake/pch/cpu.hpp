// Precompiled for the engine's CPU libraries.
#pragma once

#include "std.hpp"

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
