// Precompiled for the native test executables.
#pragma once

#include <gtest/gtest.h>

#include "gpu.hpp"
