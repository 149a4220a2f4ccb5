// Early return of a refusal inside the certification code: binds the value
// of a successful result to a name, or returns the refusal's kind unchanged.
#pragma once

#include <utility>

#include "trace/geometry_cert/uncertifiable.hpp"

#define QV_CERT_CONCAT_INNER(a, b) a##b
#define QV_CERT_CONCAT(a, b) QV_CERT_CONCAT_INNER(a, b)
#define QV_CERT_LET_IMPL(tmp, name, expr)                                    \
    auto tmp = (expr);                                                       \
    if (!tmp) return ::qv::trace::geometry_cert::refuse(tmp.error()); \
    auto name = std::move(tmp).value()
#define QV_CERT_LET(name, expr) QV_CERT_LET_IMPL(QV_CERT_CONCAT(qv_cert_r_, __LINE__), name, expr)
#define QV_CERT_CHECK(expr)                                                          \
    do {                                                                             \
        auto qv_cert_c_ = (expr);                                                    \
        if (!qv_cert_c_) return ::qv::trace::geometry_cert::refuse(qv_cert_c_.error()); \
    } while (0)
