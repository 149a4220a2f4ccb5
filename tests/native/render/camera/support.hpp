// Shared by the camera tests.
#pragma once

#include <string>

#include "foundation/core/error.hpp"

namespace qv::render::camera::testing {

// The message of a failed result; empty for a value.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "" : r.error().message();
}

}  // namespace qv::render::camera::testing
