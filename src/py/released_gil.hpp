// The interpreter lock released for a binding's native work, as
// pybind11::gil_scoped_release does; when the lock is back, the log records
// the work wrote meanwhile (left to the delivery thread, as a thread without
// the lock leaves them) are handed to Python's logging before the binding
// returns. Its caller then finds the call's records in logging, ahead of
// anything it logs next, however late the delivery thread would have run.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "py/python_log_sink.hpp"

namespace qv::py {

class ReleasedGil {
public:
    ReleasedGil() = default;
    ~ReleasedGil() {
        released_.reset();
        deliver_log_records_left_waiting();
    }
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    std::optional<pybind11::gil_scoped_release> released_{std::in_place};
};

}  // namespace qv::py
