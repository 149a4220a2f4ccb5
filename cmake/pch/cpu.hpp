// Precompiled for the engine's CPU libraries.
#pragma once

#include "std.hpp"

#include "core/error.hpp"
#include "core/result.hpp"
