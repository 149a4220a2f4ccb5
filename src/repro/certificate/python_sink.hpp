// The surrounding Python package's degradation sink is told about capture
// boundaries ("begin_capture", "finish_capture", "abort_capture"). The
// binding layer installs the notifier; without one nothing is called. The
// notifier runs Python code, so a capture never begins or ends while its
// thread holds an engine lock.
#pragma once

#include <functional>
#include <string_view>

namespace qv::repro::certificate {

using CaptureBoundaryNotifier = std::function<void(std::string_view method)>;

void set_python_degradation_notifier(CaptureBoundaryNotifier notifier);
void notify_python_degradation_capture(std::string_view method);

}  // namespace qv::repro::certificate
