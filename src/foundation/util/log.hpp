// The engine's logging facade: records carry a level and a target (the
// module path, e.g. "quarvex::core::gpu", or a short feature target such as
// "terrain.shadow"). One process-wide sink receives them; the Python module
// installs one that hands them to Python's logging, and a test or an
// embedding program may install its own. Without a sink, records are dropped
// and building their text is skipped.
//
// A thread that holds an engine lock (foundation/util/engine_lock.hpp) keeps its records
// back until it holds none: a sink may run code that lets other threads go
// on (Python's logging gives up the interpreter lock to write), and one of
// them could be waiting for that engine lock while holding what the sink
// needs to finish.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qv::foundation::util::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4 };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Asked before a record's text is built whether the sink wants that level of
// that target. It runs on whatever thread logs, so it must be thread-safe
// and cheap: it is the whole cost of a record nobody wants. Like the sink,
// it must not call out while the thread holds an engine lock
// (lock_held_on_this_thread()).
using TargetFilter = bool (*)(Level, std::string_view target) noexcept;

// Installs (or with an empty function removes) the process-wide sink, which
// receives records up to and including max_level and, with a filter, only
// those the filter accepts.
void set_sink(Sink sink, Level max_level = Level::Debug, TargetFilter filter = nullptr);

// Whether a record of this level and target would reach the sink.
bool enabled(Level level, std::string_view target);

// Hands a finished record to the sink, or keeps it back while the thread
// holds an engine lock. Callers that build the text themselves ask enabled()
// first; write() checks only the level ceiling.
void write(Level level, std::string_view target, std::string_view message);

// Records kept back beyond this many on one thread are dropped; how many is
// reported in a warning when the others go out.
inline constexpr std::size_t kHeldBackRecordLimit = 10000;

// Says, for as long as it lives, that the calling thread holds an engine
// lock. Marks nest; when the outermost one ends, the records the thread
// wrote meanwhile go to the sink in the order they were written. A mark
// stays on the thread that made it.
class LockHeldMark {
public:
    LockHeldMark() noexcept;
    ~LockHeldMark();
    LockHeldMark(const LockHeldMark&) = delete;
    LockHeldMark& operator=(const LockHeldMark&) = delete;
};

// Whether a LockHeldMark lives on the calling thread.
bool lock_held_on_this_thread() noexcept;

// Builds the message only when the sink wants the record.
template <class MakeText>
void record(Level level, std::string_view target, MakeText&& make_text) {
    if (enabled(level, target)) write(level, target, make_text());
}

}  // namespace qv::foundation::util::log
