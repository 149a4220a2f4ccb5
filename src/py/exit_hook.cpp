#include "py/exit_hook.hpp"

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

#include "gpu/webgpu/live_devices.hpp"
#include "py/python_log_sink.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/worker_group.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

constexpr const char* kLogTarget = "quarvex::core::exit";

// Tile reads end in milliseconds; a read stuck in the kernel longer than
// this is not waited for.
constexpr std::chrono::seconds kWorkerStopBound{5};

void settle_engine() {
    // Threads first: a worker may still hand work to a device.
    const foundation::util::WorkerStopOutcome workers = foundation::util::stop_worker_groups(kWorkerStopBound);
    const gpu::DrainOutcome devices = gpu::drain_live_devices();
    if (workers.left_running != 0) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
            return std::to_string(workers.left_running) + " engine worker thread(s) did not stop within " +
                   std::to_string(kWorkerStopBound.count()) + " s of the interpreter's exit";
        });
    }
    if (devices.still_busy != 0) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kLogTarget, [&] {
            return std::to_string(devices.still_busy) + " of " + std::to_string(devices.devices) +
                   " GPU device(s) still had work running " + std::to_string(gpu::kExitDrainBound.count()) +
                   " s after the interpreter's exit began";
        });
    }
}

// atexit, with the interpreter lock held: registered after `logging` was
// imported, so it runs before logging's own exit hook.
void on_interpreter_exit() {
    {
        // Workers and device callbacks may log, and the log's delivery
        // thread needs the lock to hand their records over.
        pyb::gil_scoped_release unlocked;
        settle_engine();
    }
    close_python_log_sink();
}

}  // namespace

void install_exit_hook() { pyb::module_::import("atexit").attr("register")(pyb::cpp_function(&on_interpreter_exit)); }

}  // namespace qv::py
