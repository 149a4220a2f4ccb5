// The engine's log records in Python's logging. Each record goes to the
// logger named after its target (foundation/util/logger_name.hpp: "quarvex::core::gpu"
// -> "quarvex.core.gpu", "terrain.shadow" -> "quarvex.terrain.shadow") at the
// matching level (error, warn, info, debug -> ERROR, WARNING, INFO, DEBUG).
//
// A record nobody wants costs no Python call and its text is never built:
// the effective level of each target's logger is kept natively and learnt
// again whenever Python's logging drops its own level cache (setLevel,
// basicConfig, logging.disable, dictConfig all do).
//
// A thread that holds the interpreter lock delivers its records at once
// (those written while it held an engine lock, once it holds none:
// foundation/util/log.hpp); any other thread leaves them to a delivery thread rather
// than wait for the lock (see log_record_queue.hpp). A call that released
// the lock for its work (py/released_gil.hpp) hands over, once it holds the
// lock again, whatever its work left waiting, so its caller finds the
// call's records in logging when it returns. When the interpreter
// exits, records still waiting are delivered before logging shuts down, and
// nothing is handed to Python after that.
//
// The "quarvex" logger gets a NullHandler, as libraries do: without any
// logging configuration nothing is printed.
#pragma once

namespace qv::py {

// Installs the sink; called with the interpreter lock held when the module
// is created. Imports `logging` but does no GPU work and starts no thread.
void install_python_log_sink();

// With the interpreter lock held: delivers the records other threads left
// waiting, after the batch the delivery thread may be handing over (waited
// for with the lock released). Does nothing while the thread holds an engine
// lock (foundation/util/log.hpp).
void deliver_log_records_left_waiting();

// At the interpreter's exit (py/exit_hook.hpp), with the interpreter lock
// held: delivers the records still waiting, joins the delivery thread and
// hands nothing to Python afterwards.
void close_python_log_sink();

}  // namespace qv::py
