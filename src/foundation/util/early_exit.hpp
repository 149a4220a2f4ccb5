// Work that must run when the process exits before anything of it is torn
// down: before any static object is destroyed and before any function
// registered with std::atexit runs.
//
// std::atexit alone cannot promise that: exit handlers and static
// destructors run in reverse order of registration, so a library that
// creates a static after ours was registered (a shader compiler, on its
// first compile) has it destroyed before ours runs. exit() destroys the
// calling thread's thread-local objects first, though, before every static
// object and every std::atexit function ([support.start.term]); a
// thread-local sentinel on the main thread runs the work there.
#pragma once

namespace qv::foundation::util {

// Registers `work` (once however often it is passed) to run once when the
// process exits: from the main thread's sentinel when exit() is called on
// the main thread, else from std::atexit. Each piece of work runs at most
// once, in order of registration, and must not throw (what one throws is
// dropped and the others still run: it runs where nothing could catch it).
// Arms the sentinel when called on the main thread.
void run_early_at_exit(void (*work)());

// Arms the sentinel when called on the main thread (a cheap check once
// armed); code paths that may run on the main thread first call it, since
// registration may have happened on another thread.
void arm_early_exit() noexcept;

}  // namespace qv::foundation::util
