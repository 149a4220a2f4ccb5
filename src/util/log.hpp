// The engine's logging facade: records carry a level and a target (the
// module path, e.g. "quarvex::core::gpu"). The engine installs no sink of its
// own; an embedding program may install one. Without a sink, records are
// dropped and building their text is skipped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4 };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs (or with an empty function removes) the process-wide sink, which
// receives records up to and including max_level.
void set_sink(Sink sink, Level max_level = Level::Debug);
bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);

// Builds the message only when a sink wants the level.
template <class MakeText>
void record(Level level, std::string_view target, MakeText&& make_text) {
    if (enabled(level)) write(level, target, make_text());
}

}  // namespace qv::log
