#include "py/python_log_sink.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "py/interrupt_probe.hpp"
#include "py/log_record_queue.hpp"
#include "py/logger_levels.hpp"
#include "foundation/util/log.hpp"
#include "foundation/util/logger_name.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

// Records waiting for delivery beyond this are dropped (and counted): a
// thread that holds the interpreter lock for a long time must not make the
// workers' records grow without bound.
constexpr std::size_t kQueueCapacity = 10000;

int python_level(foundation::util::log::Level level) {
    switch (level) {
        case foundation::util::log::Level::Error: return 40;
        case foundation::util::log::Level::Warn: return 30;
        case foundation::util::log::Level::Info: return 20;
        case foundation::util::log::Level::Debug: return 10;
    }
    return 10;
}

bool this_thread_holds_gil() {
#if PY_VERSION_HEX >= 0x030D0000
    PyThreadState* current = PyThreadState_GetUnchecked();
#else
    PyThreadState* current = _PyThreadState_UncheckedGet();
#endif
    // PyGILState_Check() would answer "yes" on every thread once any
    // sub-interpreter exists; this compares the lock's holder with us.
    return current != nullptr && current == PyGILState_GetThisThreadState();
}

bool interpreter_finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

void deliver_waiting(LogRecordQueue& queue);

struct Bridge {
    std::atomic<bool> open{false};
    // Whether level changes in Python are seen; without that every record
    // is built and Python decides.
    std::atomic<bool> levels_followed{false};
    // Moves on whenever Python's logging drops its level cache.
    std::atomic<std::uint64_t> generation{1};
    // Replaced, never freed, in a forked child: the parent's threads that
    // might have held their locks do not exist there.
    std::atomic<TargetLevels*> levels{new TargetLevels()};
    std::atomic<LogRecordQueue*> queue{new LogRecordQueue(&deliver_waiting, kQueueCapacity)};
    PyObject* get_logger = nullptr;  // logging.getLogger
    PyObject* manager = nullptr;     // logging.Logger.manager, for its `disable` level
};

// Never destroyed: threads may still log while the process exits.
Bridge& bridge() {
    static Bridge* const instance = new Bridge();
    return *instance;
}

// Interpreter lock held. Asks logging for the target's logger and the
// levels it lets through, and keeps the answer for this generation.
TargetLevel learn_level(std::string_view target, std::uint64_t generation) {
    Bridge& b = bridge();
    const std::string name = foundation::util::logger_name_for_target(target);
    pyb::object logger = pyb::reinterpret_borrow<pyb::object>(b.get_logger)(name);
    const long effective = logger.attr("getEffectiveLevel")().cast<long>();
    const long disabled_up_to = pyb::reinterpret_borrow<pyb::object>(b.manager).attr("disable").cast<long>();
    TargetLevel level{generation, most_verbose_level_from(std::max(effective, disabled_up_to + 1)),
                      logger.release().ptr()};
    b.levels.load(std::memory_order_acquire)->store(target, level);
    return level;
}

// Interpreter lock held: the target's level, learnt again when stale.
TargetLevel current_level(std::string_view target) {
    Bridge& b = bridge();
    const std::uint64_t generation = b.generation.load(std::memory_order_acquire);
    TargetLevels& levels = *b.levels.load(std::memory_order_acquire);
    if (auto known = levels.fresh(target, generation)) return {generation, *known, levels.logger(target)};
    return learn_level(target, generation);
}

// A failure inside logging (a raising filter, say) must not end the engine
// call that logged: it is reported the way Python reports errors it cannot
// raise. An interrupt is raised again where Python can take it.
void report_failed_delivery(pyb::error_already_set& error, PyObject* logger) {
    if (defer_interrupt(error)) return;
    error.discard_as_unraisable(pyb::reinterpret_borrow<pyb::object>(logger ? logger : Py_None));
}

// Interpreter lock held.
void emit_record(foundation::util::log::Level level, std::string_view target, std::string_view message) {
    pyb::error_scope pending_error;  // whatever the engine's caller had set stays set
    pyb::object logger;
    try {
        const TargetLevel known = current_level(target);
        if (static_cast<int>(level) > known.most_verbose || known.logger == nullptr) return;
        // Held: logging may let another thread learn the target again meanwhile.
        logger = pyb::reinterpret_borrow<pyb::object>(known.logger);
        // Messages may carry bytes from files or paths that are not UTF-8.
        pyb::object text = pyb::reinterpret_steal<pyb::object>(
            PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
        if (!text) throw pyb::error_already_set();
        logger.attr("log")(python_level(level), text);
    } catch (pyb::error_already_set& error) {
        report_failed_delivery(error, logger.ptr());
    } catch (const std::exception&) {
        // Out of memory while building a Python object: the record is lost.
    }
}

void emit_batch(LogRecordBatch& batch) {
    for (const QueuedLogRecord& record : batch.records) emit_record(record.level, record.target, record.message);
    if (batch.dropped != 0) {
        emit_record(foundation::util::log::Level::Warn, foundation::util::kRootLoggerName,
                    std::to_string(batch.dropped) +
                        " log records from threads without the interpreter lock were dropped: too many were waiting");
    }
}

// The delivery thread's part: take the lock, then whatever still waits.
void deliver_waiting(LogRecordQueue& queue) {
    // The exit hook joins this thread before the interpreter finalises; this
    // only guards against an interpreter torn down some other way.
    if (!Py_IsInitialized() || interpreter_finalizing()) {
        queue.take_all();
        return;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    LogRecordBatch batch = queue.take_for_delivery();
    emit_batch(batch);
    queue.handed_over();
    PyGILState_Release(state);
}

LogRecordQueue& waiting_records() { return *bridge().queue.load(std::memory_order_acquire); }

bool wants_record(foundation::util::log::Level level, std::string_view target) noexcept {
    Bridge& b = bridge();
    if (!b.open.load(std::memory_order_acquire)) return false;
    if (!b.levels_followed.load(std::memory_order_acquire)) return true;
    const std::uint64_t generation = b.generation.load(std::memory_order_acquire);
    if (auto known = b.levels.load(std::memory_order_acquire)->fresh(target, generation))
        return static_cast<int>(level) <= *known;
    // Otherwise the level is learnt when the record is delivered: without the
    // interpreter lock Python cannot be asked, and under an engine lock it
    // must not be (asking runs Python code, which lets other threads run).
    if (!this_thread_holds_gil() || foundation::util::log::lock_held_on_this_thread()) return true;
    pyb::error_scope pending_error;
    try {
        return static_cast<int>(level) <= learn_level(target, generation).most_verbose;
    } catch (pyb::error_already_set& error) {
        report_failed_delivery(error, nullptr);
    } catch (const std::exception&) {
    }
    return true;  // let Python decide when the record arrives
}

// Interpreter lock held: the records other threads left waiting.
void deliver_waiting_records() {
    if (!bridge().open.load(std::memory_order_acquire)) return;
    LogRecordQueue& queue = waiting_records();
    if (!queue.maybe_waiting()) return;
    LogRecordBatch waiting = queue.take_all();
    if (!waiting.records.empty() || waiting.dropped != 0) emit_batch(waiting);
}

void write_record(foundation::util::log::Level level, std::string_view target, std::string_view message) {
    if (!bridge().open.load(std::memory_order_acquire)) return;
    if (this_thread_holds_gil()) {
        deliver_waiting_records();  // keeps a worker's earlier records ahead of this one
        emit_record(level, target, message);
        return;
    }
    waiting_records().push({level, std::string(target), std::string(message)});
}

}  // namespace

void deliver_log_records_left_waiting() {
    if (!bridge().open.load(std::memory_order_acquire)) return;
    // Under an engine lock Python's logging must not run, nor may this thread
    // wait for a handler that could be waiting for that lock: the records
    // stay with the delivery thread.
    if (foundation::util::log::lock_held_on_this_thread()) return;
    LogRecordQueue& queue = waiting_records();
    // A batch the delivery thread took holds earlier records than those still
    // waiting: it goes first, and it needs the lock to go.
    while (queue.handing_over_elsewhere()) {
        pyb::gil_scoped_release unlocked;
        queue.wait_until_handed_over();
    }
    deliver_waiting_records();
}

void close_python_log_sink() {
    Bridge& b = bridge();
    if (!b.open.exchange(false)) return;
    LogRecordQueue& queue = waiting_records();
    {
        pyb::gil_scoped_release unlocked;  // the delivery thread needs it to finish
        queue.close_and_join();
    }
    LogRecordBatch rest = queue.take_all();
    emit_batch(rest);
}

namespace {

// os.register_at_fork(after_in_child=...): the child has only the forking
// thread; the parent's delivery thread and any lock another thread held are
// gone, so the child starts with fresh ones (the old ones are abandoned).
void reset_after_fork() {
    Bridge& b = bridge();
    b.levels.store(new TargetLevels(), std::memory_order_release);
    b.queue.store(new LogRecordQueue(&deliver_waiting, kQueueCapacity), std::memory_order_release);
}

// Python's logging clears its level cache exactly when a level that decides
// isEnabledFor changes; wrapping that one call tells us the same.
void follow_level_changes(const pyb::module_& logging) {
    pyb::object manager = logging.attr("Logger").attr("manager");
    if (!pyb::hasattr(manager, "_clear_cache")) return;
    pyb::object original = manager.attr("_clear_cache");
    manager.attr("_clear_cache") = pyb::cpp_function([original]() {
        bridge().generation.fetch_add(1, std::memory_order_acq_rel);
        original();
    });
    bridge().levels_followed.store(true, std::memory_order_release);
}

}  // namespace

void install_python_log_sink() {
    Bridge& b = bridge();
    if (b.get_logger == nullptr) {
        pyb::module_ logging = pyb::module_::import("logging");
        b.get_logger = pyb::object(logging.attr("getLogger")).release().ptr();
        b.manager = pyb::object(logging.attr("Logger").attr("manager")).release().ptr();
        logging.attr("getLogger")(std::string(foundation::util::kRootLoggerName)).attr("addHandler")(logging.attr("NullHandler")());
        follow_level_changes(logging);
        pyb::module_::import("os").attr("register_at_fork")(pyb::arg("after_in_child") =
                                                                pyb::cpp_function(&reset_after_fork));
    }
    b.open.store(true, std::memory_order_release);
    foundation::util::log::set_sink(&write_record, foundation::util::log::Level::Debug, &wants_record);
}

}  // namespace qv::py
