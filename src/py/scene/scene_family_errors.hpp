// How the scene's family methods raise. In every family an unknown name or
// identifier is a ValueError with the bare message and a missing family a
// RuntimeError with the bare message. The light, IBL and transparency
// families raise every other refusal of theirs that way too; the cloud and
// water families raise GPU failures as the engine's errors map them, with
// their label.
#pragma once

#include "foundation/core/error.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"

namespace qv::py::scene {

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

// The cloud and water families' form: GPU failures keep the engine's label.
[[noreturn]] inline void raise_labelled_family_error(const Error& error) {
    if (error.kind() == ErrorKind::InvalidArgument) raise(error, ErrorText::Bare);
    if (error.kind() == ErrorKind::Unsupported) raise_scene_runtime(error);
    raise(error);
}

inline void labelled_family_check(Result<void>&& result) {
    if (!result) raise_labelled_family_error(result.error());
}

}  // namespace qv::py::scene
