// A value made once, on first request, by whichever caller asks first.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::render::material {

// While one caller builds, the others wait for it. A failed build stores
// nothing, so a later (or waiting) caller builds again.
template <class T>
class OnceCell {
public:
    Result<T> get_or_build(const std::function<Result<T>()>& build) {
        foundation::util::EngineLock lock(mutex_);
        if (value_) return *value_;
        Result<T> built = build();
        if (built) value_ = *built;
        return built;
    }

    // The stored value; nothing until a build succeeded.
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace qv::render::material
