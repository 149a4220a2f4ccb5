// How the scene's light, IBL and transparency families raise: an unknown
// name or identifier is a ValueError with the bare message, every other
// refusal of theirs a RuntimeError with the bare message.
#pragma once

#include "core/error.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"

namespace qv::py {

[[noreturn]] inline void raise_family_error(const Error& error) {
    if (error.kind() == ErrorKind::InvalidArgument) raise(error, ErrorText::Bare);
    raise_scene_runtime(error);
}

template <class T>
T family_value(Result<T> result) {
    if (!result) raise_family_error(result.error());
    return std::move(*result);
}

inline void family_check(Result<void> result) {
    if (!result) raise_family_error(result.error());
}

}  // namespace qv::py
