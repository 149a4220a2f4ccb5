// The route of capture boundaries to the package module
// "quarvex._degradation", which tells Python code whether a render capture
// is open on its thread.
#pragma once

#include <optional>
#include <string>

namespace qv::py {

// Only installs the route; nothing is imported until a capture begins.
void install_python_degradation_sink();

// Why the sink could not be told about a boundary of this thread's last
// capture (its import or its call failed), or nothing when every boundary
// reached it or the package is not there at all (the module used on its own,
// with nobody listening). Every failure is also logged as a warning.
std::optional<std::string> python_degradation_sink_failure();

}  // namespace qv::py
