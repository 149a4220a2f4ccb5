// Binds the value of a Result to a new local, or returns its error (the
// same form the terrain renderer uses, which this domain may not include).
#pragma once

#include <utility>

#include "foundation/core/result.hpp"

#ifndef QV_TRY_ASSIGN
#define QV_TRY_ASSIGN(name, expr)                                    \
    auto name##_result_ = (expr);                                    \
    if (!name##_result_.ok())                                        \
        return ::qv::unexpected(std::move(name##_result_).error()); \
    auto name = std::move(*name##_result_)
#endif
