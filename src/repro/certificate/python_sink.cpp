#include "repro/certificate/python_sink.hpp"

#include <mutex>

namespace qv::repro::certificate {

namespace {

std::mutex notifier_mutex;
CaptureBoundaryNotifier installed;

}  // namespace

void set_python_degradation_notifier(CaptureBoundaryNotifier notifier) {
    std::lock_guard lock(notifier_mutex);
    installed = std::move(notifier);
}

void notify_python_degradation_capture(std::string_view method) {
    CaptureBoundaryNotifier notifier;
    {
        std::lock_guard lock(notifier_mutex);
        notifier = installed;
    }
    // Called outside the lock: the notifier takes the interpreter lock.
    if (notifier) notifier(method);
}

}  // namespace qv::repro::certificate
