// What the module does when the interpreter exits, before any native exit
// handler runs: the engine's worker threads are stopped and joined, every
// device's submitted work is waited for (gpu/webgpu/live_devices.hpp explains why a
// software driver's work must not outlive this), and then the log records
// still waiting are delivered and the log sink closes.
//
// Objects Python still holds are left alone: they are finalised later (or
// never) and release their devices themselves; a device on which nothing is
// pending is safe to release at any time, and a submission made after the
// drain waits for itself.
#pragma once

namespace qv::py {

// Registers the hook with Python's atexit; called once, with the interpreter
// lock held, when the module is created. Does no GPU work.
void install_exit_hook();

}  // namespace qv::py
