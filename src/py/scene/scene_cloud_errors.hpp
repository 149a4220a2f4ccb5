// How the Scene's cloud methods raise: names refused with a ValueError, a
// missing family with a RuntimeError of the bare message, GPU failures as
// the engine's errors map them.
#pragma once

#include "core/error.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"

namespace qv::py {

[[noreturn]] inline void raise_cloud_error(const Error& error) {
    if (error.kind() == ErrorKind::InvalidArgument) raise_as(PyExc_ValueError, error, ErrorText::Bare);
    if (error.kind() == ErrorKind::Unsupported) raise_scene_runtime(error);
    raise(error);
}

inline void unwrap_cloud(Result<void>&& result) {
    if (!result) raise_cloud_error(result.error());
}

}  // namespace qv::py
