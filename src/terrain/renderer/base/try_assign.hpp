// Binds the value of a Result to a new local, or returns its error.
#pragma once

#include <utility>

#include "foundation/core/result.hpp"

#define QV_TRY_ASSIGN(name, expr)                                    \
    auto name##_result_ = (expr);                                    \
    if (!name##_result_.ok())                                        \
        return ::qv::unexpected(std::move(name##_result_).error()); \
    auto name = std::move(*name##_result_)
