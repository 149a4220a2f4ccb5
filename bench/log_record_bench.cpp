// Times one engine log record with the Python logging sink installed, inside
// an embedded interpreter that has the module compiled in: a record nobody
// wants (no sink at all, then the sink with the logger at WARNING, from the
// thread holding the interpreter lock and from a worker), and a record that
// is delivered (to the "quarvex" logger's NullHandler).
//
//   build/bench/quarvex_bench_log_records [records]
#include <Python.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "py/python_log_sink.hpp"
#include "foundation/util/log.hpp"

extern "C" PyObject* PyInit__quarvex();

namespace {

namespace pyb = pybind11;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "quarvex::terrain::renderer::probes";

double ns_per_record(long count, Clock::duration elapsed) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

// `count` info records, each with a message that has to be formatted.
Clock::duration log_many(long count) {
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        qv::foundation::util::log::record(qv::foundation::util::log::Level::Info, kTarget, [&] { return "probe " + std::to_string(i) + " of many"; });
    }
    return Clock::now() - start;
}

Clock::duration log_many_on_a_worker(long count) {
    Clock::duration elapsed{};
    pyb::gil_scoped_release unlocked;  // as a binding that releases it would
    std::thread worker([&] { elapsed = log_many(count); });
    worker.join();
    return elapsed;
}

void report(const char* what, long count, Clock::duration elapsed) {
    std::printf("%-58s %10.1f ns/record  (%ld records)\n", what, ns_per_record(count, elapsed), count);
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 2000000;
    if (PyImport_AppendInittab("_quarvex", &PyInit__quarvex) != 0) return 2;
    Py_InitializeEx(0);
    {
        pyb::module_::import("_quarvex");
        pyb::object quarvex_logger = pyb::module_::import("logging").attr("getLogger")("quarvex");
        quarvex_logger.attr("setLevel")(30);

        qv::foundation::util::log::set_sink({});
        report("disabled: no sink installed", count, log_many(count));
        qv::py::install_python_log_sink();
        report("disabled: Python sink, logger at WARNING, lock holder", count, log_many(count));
        report("disabled: Python sink, logger at WARNING, worker thread", count, log_many_on_a_worker(count));

        quarvex_logger.attr("setLevel")(20);
        const long delivered = count / 100;
        report("enabled: delivered to a NullHandler, lock holder", delivered, log_many(delivered));
        report("enabled: queued by a worker thread (delivery aside)", delivered, log_many_on_a_worker(delivered));
        pyb::gil_scoped_release unlocked;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // lets the queue drain before the exit
    }
    return Py_FinalizeEx() == 0 ? 0 : 1;
}
