// Engine records in Python's logging, inside the embedded interpreter: the
// logger of each target, unwanted records never built, records of threads
// without the interpreter lock, calls that release it, and the interpreter's
// exit.
#include "py/python_log_sink.hpp"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "py/released_gil.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;
using namespace std::chrono_literals;

struct Seen {
    std::string logger;
    int level;
    std::string message;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.logger << " " << s.level << " \"" << s.message << "\"";
}

// A handler on the "quarvex" logger keeping every record it is given; the
// logger's level is the test's to set and is put back afterwards.
class PythonLogSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        pyb::module_::import("_quarvex");  // installs the sink
        pyb::dict scope;
        pyb::exec(R"(
import logging
class Keep(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []
    def emit(self, record):
        self.records.append((record.name, record.levelno, record.getMessage()))
handler = Keep()
)",
                  scope);
        handler_ = scope["handler"];
        root_ = pyb::module_::import("logging").attr("getLogger")("quarvex");
        root_.attr("addHandler")(handler_);
        root_.attr("setLevel")(10);
    }

    void TearDown() override {
        root_.attr("removeHandler")(handler_);
        root_.attr("setLevel")(0);
        pyb::module_::import("logging").attr("disable")(0);
    }

    std::vector<Seen> seen() const {
        std::vector<Seen> out;
        for (pyb::handle r : handler_.attr("records")) {
            auto t = pyb::reinterpret_borrow<pyb::tuple>(r);
            out.push_back({t[0].cast<std::string>(), t[1].cast<int>(), t[2].cast<std::string>()});
        }
        return out;
    }

    // Lets other threads take the interpreter lock until `count` records
    // have arrived (or the patience ran out).
    std::vector<Seen> wait_for(std::size_t count, std::chrono::milliseconds patience = 5s) const {
        const auto deadline = std::chrono::steady_clock::now() + qv::testing::scaled(patience);
        while (pyb::len(handler_.attr("records")) < count && std::chrono::steady_clock::now() < deadline) {
            pyb::gil_scoped_release unlocked;
            std::this_thread::sleep_for(2ms);
        }
        return seen();
    }

    static void set_level(const char* logger, int level) {
        pyb::module_::import("logging").attr("getLogger")(logger).attr("setLevel")(level);
    }

    pyb::object handler_;
    pyb::object root_;
};

TEST_F(PythonLogSinkTest, RecordsReachTheLoggerOfTheirTargetAtTheirLevel) {
    struct Case {
        foundation::util::log::Level level;
        const char* target;
        const char* message;
        Seen expected;
    };
    const Case cases[] = {
        {foundation::util::log::Level::Info, "quarvex::terrain::renderer::probes", "irradiance probe bake: 26/256 probes (10%)",
         {"quarvex.terrain.renderer.probes", 20, "irradiance probe bake: 26/256 probes (10%)"}},
        {foundation::util::log::Level::Warn, "terrain.water", "Water mask shape [2, 3] does not match heightmap shape [4, 4]; using fallback",
         {"quarvex.terrain.water", 30, "Water mask shape [2, 3] does not match heightmap shape [4, 4]; using fallback"}},
        {foundation::util::log::Level::Debug, "quarvex::terrain::renderer::atmosphere", "uploaded 1 bytes",
         {"quarvex.terrain.renderer.atmosphere", 10, "uploaded 1 bytes"}},
        {foundation::util::log::Level::Error, "quarvex::core::shader_registry", "pipeline 'x' failed",
         {"quarvex.core.shader_registry", 40, "pipeline 'x' failed"}},
        {foundation::util::log::Level::Info, "color.debug", "\u2551 Gamma: 2.2", {"quarvex.color.debug", 20, "\u2551 Gamma: 2.2"}},
        // a percent sign is text, not a format
        {foundation::util::log::Level::Info, "terrain.water", "25.00% water %s %d", {"quarvex.terrain.water", 20, "25.00% water %s %d"}},
    };
    for (const Case& c : cases) foundation::util::log::record(c.level, c.target, [&] { return std::string(c.message); });
    const std::vector<Seen> got = seen();
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].expected);
}

TEST_F(PythonLogSinkTest, MessagesThatAreNotUtf8ArriveWithReplacementCharacters) {
    foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::core::ibl::cache", [] { return std::string("path /tmp/\xff\xfe.hdr"); });
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].message, "path /tmp/\uFFFD\uFFFD.hdr");
}

// A record's text is built only when its logger would take it, and a level
// change in Python is seen by the very next record.
TEST_F(PythonLogSinkTest, DisabledRecordsAreNotBuiltAndLevelChangesAreSeenAtOnce) {
    struct Step {
        const char* what;
        const char* logger;  // whose level changes, or nullptr for logging.disable
        int level;
        // whether an info record of each target is built
        bool probes_built;
        bool shadow_built;
    };
    const Step steps[] = {
        {"everything at DEBUG", "quarvex", 10, true, true},
        {"the root at WARNING", "quarvex", 30, false, false},
        {"one child more verbose than the root", "quarvex.terrain.shadow", 20, false, true},
        {"the root back at INFO", "quarvex", 20, true, true},
        {"logging.disable(INFO) silences every logger", nullptr, 20, false, false},
        {"logging.disable(NOTSET) lifts it", nullptr, 0, true, true},
        {"the child at ERROR, the root at INFO", "quarvex.terrain.shadow", 40, true, false},
    };
    for (const Step& step : steps) {
        if (step.logger) {
            set_level(step.logger, step.level);
        } else {
            pyb::module_::import("logging").attr("disable")(step.level);
        }
        int probes = 0, shadow = 0;
        const std::size_t before = seen().size();
        foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::terrain::renderer::probes", [&] { return "p" + std::to_string(++probes); });
        foundation::util::log::record(foundation::util::log::Level::Info, "terrain.shadow", [&] { return "s" + std::to_string(++shadow); });
        EXPECT_EQ(probes, step.probes_built ? 1 : 0) << step.what;
        EXPECT_EQ(shadow, step.shadow_built ? 1 : 0) << step.what;
        EXPECT_EQ(seen().size() - before, std::size_t(probes + shadow)) << step.what << ": every built record arrives";
    }
    set_level("quarvex.terrain.shadow", 0);
}

TEST_F(PythonLogSinkTest, AWorkerThreadBuildsNoDisabledRecordOnceItsTargetIsKnown) {
    set_level("quarvex", 30);
    // Learnt by a thread that holds the interpreter lock...
    foundation::util::log::record(foundation::util::log::Level::Debug, "quarvex::gpu_work::thread_pool", [] { return std::string("learn"); });
    std::atomic<int> built{0};
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::gpu_work::thread_pool", [&] { return std::to_string(++built); });
    });
    worker.join();
    // ...so the worker, which cannot ask Python, never builds a message.
    EXPECT_EQ(built.load(), 0);
    EXPECT_TRUE(wait_for(1, 200ms).empty());
}

// The caller waits for a worker while holding the interpreter lock (as a
// binding that does not release it would): the worker's record must not wait
// for the lock, and arrives once the lock is free.
TEST_F(PythonLogSinkTest, AWorkerThreadsRecordArrivesWithoutWaitingForTheLock) {
    std::thread worker([] {
        foundation::util::log::record(foundation::util::log::Level::Warn, "quarvex::gpu_work::thread_pool", [] { return std::string("job failed"); });
    });
    worker.join();  // would never return if the worker waited for the lock
    const std::vector<Seen> got = wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Seen{"quarvex.gpu_work.thread_pool", 30, "job failed"}));
}

TEST_F(PythonLogSinkTest, AWorkersWaitingRecordsArriveBeforeTheNextRecordOfTheLockHolder) {
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [&] { return "worker " + std::to_string(i); });
    });
    worker.join();
    foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [] { return std::string("holder"); });
    const std::vector<Seen> got = wait_for(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.back().message, "holder");
    std::vector<std::string> worker_messages;
    for (std::size_t i = 0; i + 1 < got.size(); ++i) worker_messages.push_back(got[i].message);
    EXPECT_EQ(worker_messages, (std::vector<std::string>{"worker 0", "worker 1", "worker 2"}));
}

// A thread that holds the interpreter lock and an engine lock must not run
// Python's logging (which may let other threads run, and one of them may wait
// for that engine lock holding the interpreter lock): neither the record nor
// the question of its logger's level reaches Python before the release.
TEST_F(PythonLogSinkTest, ARecordWrittenUnderAnEngineLockReachesPythonOnlyAfterItsRelease) {
    const pyb::object known_loggers = pyb::module_::import("logging").attr("Logger").attr("manager").attr("loggerDict");
    ASSERT_FALSE(known_loggers.contains("quarvex.test.held_back")) << "a target no record has used yet";
    std::mutex engine_mutex;
    {
        foundation::util::EngineLock lock(engine_mutex);
        foundation::util::log::record(foundation::util::log::Level::Warn, "quarvex::test::held_back", [] { return std::string("held"); });
        EXPECT_TRUE(seen().empty());
        EXPECT_FALSE(known_loggers.contains("quarvex.test.held_back")) << "Python was asked for the level";
    }
    EXPECT_EQ(seen(), (std::vector<Seen>{{"quarvex.test.held_back", 30, "held"}}));
}

// A worker logging while the lock stays held keeps at most 10000 records
// waiting; the rest are counted and reported once the lock is free.
TEST_F(PythonLogSinkTest, RecordsBeyondTheWaitingLimitAreCountedAndReported) {
    std::thread worker([] {
        for (int i = 0; i < 10050; ++i)
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.water", [&] { return "w" + std::to_string(i); });
    });
    worker.join();
    const std::vector<Seen> got = wait_for(10001);
    ASSERT_EQ(got.size(), 10001u);
    EXPECT_EQ(got[0], (Seen{"quarvex.terrain.water", 20, "w0"}));
    EXPECT_EQ(got[9999], (Seen{"quarvex.terrain.water", 20, "w9999"}));
    EXPECT_EQ(got[10000], (Seen{"quarvex", 30,
                                "50 log records from threads without the interpreter lock were dropped: too many were "
                                "waiting"}));
}

// A failing logging filter is reported the way Python reports errors it
// cannot raise; the engine call that logged goes on, and an error the caller
// had already set stays set.
TEST_F(PythonLogSinkTest, AFailingFilterNeitherEndsTheCallNorHidesThePendingError) {
    pyb::dict scope;
    pyb::exec(R"(
import sys
unraisable = []
def refuse(record):
    raise ValueError("filter refuses")
sys.unraisablehook = lambda u: unraisable.append(str(u.exc_value))
)",
              scope);
    auto sys = pyb::module_::import("sys");
    pyb::object previous_hook = sys.attr("__unraisablehook__");
    handler_.attr("addFilter")(scope["refuse"]);
    PyErr_SetString(PyExc_KeyError, "set by the caller");
    foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [] { return std::string("refused"); });
    ASSERT_TRUE(PyErr_Occurred());
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
    PyErr_Clear();
    handler_.attr("removeFilter")(scope["refuse"]);
    sys.attr("unraisablehook") = previous_hook;
    EXPECT_EQ(pyb::len(scope["unraisable"]), 1u);
    EXPECT_EQ(pyb::str(scope["unraisable"][pyb::int_(0)]).cast<std::string>(), "filter refuses");
    EXPECT_TRUE(seen().empty());
    foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [] { return std::string("after"); });
    EXPECT_EQ(seen().size(), 1u) << "records flow again";
}

// Work done with the interpreter lock released logs; the first record keeps
// the delivery thread inside a slow handler (which lets the lock go), the
// next ones wait behind it. Once the lock is back, the call returns with all
// of them in logging, in the order they were written.
TEST_F(PythonLogSinkTest, ACallThatReleasedTheLockReturnsWithItsWorksRecords) {
    std::atomic<bool> delivery_in_the_handler{false};
    pyb::dict scope;
    scope["entered"] = pyb::cpp_function([&] { delivery_in_the_handler = true; });
    pyb::exec(R"(
import logging, threading, time
class Slow(logging.Handler):
    def emit(self, record):
        if threading.current_thread() is not threading.main_thread():
            entered()
            time.sleep(0.3)
slow = Slow()
logging.getLogger("quarvex.test.slow").addHandler(slow)
)",
              scope);
    {
        ReleasedGil released;
        foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::test::slow", [] { return std::string("first"); });
        const auto deadline = std::chrono::steady_clock::now() + qv::testing::scaled(5s);
        while (!delivery_in_the_handler && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        for (int i = 0; i < 2; ++i)
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [&] { return "then " + std::to_string(i); });
    }
    const std::vector<Seen> got = seen();  // no waiting: the call is over
    pyb::module_::import("logging").attr("getLogger")("quarvex.test.slow").attr("removeHandler")(scope["slow"]);
    ASSERT_TRUE(delivery_in_the_handler) << "the delivery thread took the first record";
    EXPECT_EQ(got, (std::vector<Seen>{{"quarvex.test.slow", 20, "first"},
                                      {"quarvex.terrain.ao", 20, "then 0"},
                                      {"quarvex.terrain.ao", 20, "then 1"}}));
}

// The same call made under an engine lock leaves the records to the delivery
// thread: Python's logging never runs on the thread holding the lock.
TEST_F(PythonLogSinkTest, ACallUnderAnEngineLockLeavesItsWorksRecordsToTheDeliveryThread) {
    std::atomic<bool> delivery_in_the_handler{false};
    pyb::dict scope;
    scope["entered"] = pyb::cpp_function([&] { delivery_in_the_handler = true; });
    pyb::exec(R"(
import logging, threading, time
threads = []
class Slow(logging.Handler):
    def emit(self, record):
        threads.append(threading.current_thread() is threading.main_thread())
        if not threads[-1]:
            entered()
            time.sleep(0.3)
slow = Slow()
logging.getLogger("quarvex.test.locked").addHandler(slow)
)",
              scope);
    std::mutex engine_mutex;
    {
        foundation::util::EngineLock lock(engine_mutex);
        ReleasedGil released;
        std::thread worker([&] {
            foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::test::locked", [] { return std::string("first"); });
            const auto deadline = std::chrono::steady_clock::now() + qv::testing::scaled(5s);
            while (!delivery_in_the_handler && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::test::locked", [] { return std::string("second"); });
        });
        worker.join();
    }
    const std::vector<Seen> got = wait_for(2);
    pyb::module_::import("logging").attr("getLogger")("quarvex.test.locked").attr("removeHandler")(scope["slow"]);
    EXPECT_EQ(got, (std::vector<Seen>{{"quarvex.test.locked", 20, "first"}, {"quarvex.test.locked", 20, "second"}}));
    EXPECT_EQ(pyb::len(scope["threads"]), 2u);
    EXPECT_FALSE(pyb::eval("any(threads)", scope).cast<bool>())
        << "a record was handed to Python on the thread holding the engine lock";
}

// A logging handler on the delivery thread calls the engine, which releases
// the lock and logs: it does not wait for the batch its own thread is
// handing over, and both records arrive.
TEST_F(PythonLogSinkTest, AHandlerOnTheDeliveryThreadMayCallWorkThatReleasesTheLock) {
    pyb::dict scope;
    scope["engine_call"] = pyb::cpp_function([] {
        ReleasedGil released;
        foundation::util::log::record(foundation::util::log::Level::Info, "terrain.water", [] { return std::string("from the handler's call"); });
    });
    pyb::exec(R"(
import logging
class CallsTheEngine(logging.Handler):
    def emit(self, record):
        engine_call()
calls = CallsTheEngine()
logging.getLogger("quarvex.test.reentrant").addHandler(calls)
)",
              scope);
    std::thread worker([] {
        foundation::util::log::record(foundation::util::log::Level::Info, "quarvex::test::reentrant", [] { return std::string("from a worker"); });
    });
    worker.join();
    const std::vector<Seen> got = wait_for(2);
    pyb::module_::import("logging").attr("getLogger")("quarvex.test.reentrant").attr("removeHandler")(scope["calls"]);
    EXPECT_EQ(got, (std::vector<Seen>{{"quarvex.terrain.water", 20, "from the handler's call"},
                                      {"quarvex.test.reentrant", 20, "from a worker"}}));
}

// The interpreter exits while a worker keeps logging: records built before
// the exit are delivered before logging shuts down (and flushes the file),
// none is built afterwards, and neither the exit nor the worker hangs or
// crashes.
TEST(PythonLogSinkFreshProcess, TheInterpreterExitsWhileAWorkerKeepsLogging) {
    // The interpreter is gone afterwards, so every later test of this process
    // would crash: run only in a process of its own (as CTest runs it).
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "finalizes the interpreter: run it alone (--gtest_filter)";
    testing::TempDir temp("log-exit");
    ASSERT_TRUE(temp.ok());
    const std::string log_file = temp.file("engine.log");
    {  // nothing of Python may outlive the interpreter
        pyb::module_::import("_quarvex");
        pyb::dict scope;
        scope["path"] = log_file;
        pyb::exec(R"(
import logging
handler = logging.FileHandler(path)
handler.setFormatter(logging.Formatter("%(name)s %(message)s"))
logging.getLogger("quarvex").addHandler(handler)
logging.getLogger("quarvex").setLevel(logging.INFO)
)",
                  scope);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0}, built{0};
    std::thread worker([&] {
        while (!stop.load()) {
            attempts.fetch_add(1);
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.water", [&] { return "n" + std::to_string(built.fetch_add(1)); });
            std::this_thread::sleep_for(50us);
        }
    });
    while (built.load() < 100) {
        pyb::gil_scoped_release unlocked;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(Py_FinalizeEx(), 0);
    const int built_at_exit = built.load();
    const int attempts_at_exit = attempts.load();
    std::this_thread::sleep_for(20ms);  // the worker logs on into a finished interpreter
    stop = true;
    worker.join();
    EXPECT_GT(attempts.load(), attempts_at_exit) << "the worker kept logging after the exit";
    EXPECT_EQ(built.load(), built_at_exit) << "no record is built once the interpreter is gone";

    const std::string text = testing::read_text(log_file);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // One record may have been built just before the exit and refused after it.
    ASSERT_GE(lines.size() + 1, std::size_t(built_at_exit));
    ASSERT_LE(lines.size(), std::size_t(built_at_exit));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "quarvex.terrain.water n" + std::to_string(i));
}

// A child forked while the parent's delivery thread exists has no such
// thread (and may have inherited a lock some parent thread held): its own
// workers' records still arrive.
TEST_F(PythonLogSinkTest, AForkedChildDeliversItsWorkersRecords) {
    std::thread parent_worker([] {
        foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [] { return std::string("parent"); });
    });
    parent_worker.join();
    ASSERT_EQ(wait_for(1).size(), 1u) << "the parent's delivery thread runs";
    handler_.attr("records").attr("clear")();

    auto os = pyb::module_::import("os");
    const int pid = os.attr("fork")().cast<int>();
    if (pid == 0) {
        std::thread child_worker([] {
            foundation::util::log::record(foundation::util::log::Level::Info, "terrain.ao", [] { return std::string("child"); });
        });
        child_worker.join();
        const std::vector<Seen> got = wait_for(1);
        os.attr("_exit")(got == std::vector<Seen>{{"quarvex.terrain.ao", 20, "child"}} ? 0 : 1);
    }
    pyb::tuple waited = os.attr("waitpid")(pid, 0);
    EXPECT_EQ(os.attr("waitstatus_to_exitcode")(waited[1]).cast<int>(), 0);
}

}  // namespace
}  // namespace qv::py
