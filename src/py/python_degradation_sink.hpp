#pragma once

namespace qv::py {

// Routes capture boundaries to the package module "quarvex._degradation".
// Only installs the route; nothing is imported until a capture begins.
void install_python_degradation_sink();

}  // namespace qv::py
