// What each record target's Python logger lets through, kept natively so
// that any thread can ask without the interpreter lock. An answer belongs to
// the generation of the logging configuration it was learnt in; a newer
// generation makes it stale.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv::py {

// The most verbose engine level (foundation::util::log::Level as a number) a logger lets
// through, given the smallest Python level it accepts; 0 when it takes none
// of the engine's levels.
int most_verbose_level_from(long threshold);

struct TargetLevel {
    std::uint64_t generation = 0;  // of the logging configuration it was learnt from
    int most_verbose = 0;
    PyObject* logger = nullptr;  // strong reference; touched only under the interpreter lock
};

class TargetLevels {
public:
    // Any thread: the level learnt in this generation, if any.
    std::optional<int> fresh(std::string_view target, std::uint64_t generation);

    // Interpreter lock held: the target's logger (borrowed), if learnt.
    PyObject* logger(std::string_view target);

    // Interpreter lock held; takes the reference to the logger.
    void store(std::string_view target, TargetLevel level);

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    std::shared_mutex mutex_;
    std::unordered_map<std::string, TargetLevel, StringHash, std::equal_to<>> levels_;
};

}  // namespace qv::py
