// The errors of frame operations, each already worded for the user and
// tagged with the Python exception it becomes at the binding boundary: a
// refused argument (ValueError) or a failed operation (RuntimeError).
#pragma once

#include <string>
#include <utility>

#include "core/result.hpp"

namespace qv::frames {

struct FrameError {
    enum class Kind { Value, Runtime };

    static FrameError value(std::string message) { return {Kind::Value, std::move(message)}; }
    static FrameError runtime(std::string message) { return {Kind::Runtime, std::move(message)}; }

    Kind kind;
    std::string message;
};

template <class T>
using FrameResult = Result<T, FrameError>;

}  // namespace qv::frames
