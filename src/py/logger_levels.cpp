/*
 * Remembers for each target the level its Python logger lets through, and the logger itself. fresh
 * and logger read under a shared lock, while store writes under an exclusive one. An entry from
 * another generation is no answer for fresh, yet logger still returns its logger.
 */
#include "py/logger_levels.hpp"

#include <utility>

#include "foundation/util/log.hpp"

namespace qv::py {

// A threshold of 25 gives Warn; 41 gives 0.
int most_verbose_level_from(long threshold) {
    if (threshold <= 10) return static_cast<int>(foundation::util::log::Level::Debug);
    if (threshold <= 20) return static_cast<int>(foundation::util::log::Level::Info);
    if (threshold <= 30) return static_cast<int>(foundation::util::log::Level::Warn);
    if (threshold <= 40) return static_cast<int>(foundation::util::log::Level::Error);
    return 0;
}

std::optional<int> TargetLevels::fresh(std::string_view target, std::uint64_t generation) {
    std::shared_lock lock(mutex_);
    const auto found = levels_.find(target);
    if (found == levels_.end() || found->second.generation != generation) return std::nullopt;
    return found->second.most_verbose;
}

PyObject* TargetLevels::logger(std::string_view target) {
    std::shared_lock lock(mutex_);
    const auto found = levels_.find(target);
    return found == levels_.end() ? nullptr : found->second.logger;
}

void TargetLevels::store(std::string_view target, TargetLevel level) {
    std::unique_lock lock(mutex_);
    auto found = levels_.find(target);
    if (found == levels_.end()) {
        levels_.emplace(std::string(target), level);
        return;
    }
    // Released only after unlocking, because dropping the last reference can run Python code.
    PyObject* previous = std::exchange(found->second, level).logger;
    lock.unlock();
    Py_XDECREF(previous);
}

}  // namespace qv::py
