/*
 * Checks the border between native code and Python. Native errors are set as Python exceptions,
 * fetched back and compared by type and text; native exceptions thrown inside bound functions are
 * caught by embedded Python code, which reports the handler that took them. The later tests
 * replace the certificate modules in sys.modules with recorders and follow a certified render: the
 * argument is checked, a capture opens, the render runs and a certificate is issued if it
 * succeeded. These tests share the interpreter's state, so each installs the recorders it needs
 * before it counts calls.
 */
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "py/exceptions.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

// A plain C++ copy of a Python error, usable after the exception object is gone. The flag is a
// subclass match, so MemoryBudgetExceeded sets it too.
struct Raised {
    std::string type;
    std::string text;
    bool is_runtime_error;
};

Raised take_error() {
    // Constructing error_already_set fetches the pending Python error and clears it, so an error
    // must be set before this runs, and the next conversion starts with none pending.
    pyb::error_already_set e;
    return {pyb::str(e.type().attr("__qualname__")).cast<std::string>(), pyb::str(e.value()).cast<std::string>(),
            e.matches(PyExc_RuntimeError)};
}

Raised convert(const Error& error, ErrorText text = ErrorText::Labelled) {
    set_py_error(error, text);
    return take_error();
}

TEST(ErrorConversion, EachKindRaisesItsException) {
    struct Case {
        Error error;
        const char* type;
        const char* text;
    };
    // The kinds fall into three patterns: a label plus an error prefix, a label alone, or, for
    // budget and degraded capability, a type of their own with the bare message. An empty message
    // stays empty.
    const Case cases[] = {
        {Error::device("m"), "RuntimeError", "[Device] Device error: m"},
        {Error::upload("u"), "RuntimeError", "[Upload] Upload error: u"},
        {Error::render("x"), "RuntimeError", "[Render] Render error: x"},
        {Error::readback("r"), "RuntimeError", "[Readback] Readback error: r"},
        {Error::io("d"), "RuntimeError", "[IO] IO error: d"},
        {Error::budget("m"), "MemoryBudgetExceeded", "m"},
        {Error::degraded_capability("c"), "DegradedCapability", "c"},
        {Error::budget(""), "MemoryBudgetExceeded", ""},
        {Error::invalid_data("damaged"), "RuntimeError", "[InvalidData] damaged"},
        {Error::unsupported("not here"), "RuntimeError", "[Unsupported] not here"},
        {Error::poisoned("state poisoned"), "RuntimeError", "[Poisoned] state poisoned"},
    };
    for (const auto& c : cases) {
        const Raised raised = convert(c.error);
        EXPECT_EQ(raised.type, c.type) << c.error.display();
        EXPECT_EQ(raised.text, c.text);
        EXPECT_TRUE(raised.is_runtime_error) << "every converted error is a RuntimeError";
    }
}

TEST(ErrorConversion, ARefusedValueIsAValueErrorWithItsMessage) {
    const Raised raised = convert(Error::invalid_argument("size must be positive"));
    EXPECT_EQ(raised.type, "ValueError");
    EXPECT_EQ(raised.text, "size must be positive");
    EXPECT_FALSE(raised.is_runtime_error);
}

TEST(ErrorConversion, TheTextStyleChoosesHowARuntimeErrorReads) {
    // The cause is operating system error 2; of the four styles, Full is the one that shows it.
    const Error chained = Error::render("cannot save").caused_by(Error::from_os(2));
    struct Case {
        ErrorText style;
        const char* text;
    };
    const Case cases[] = {
        {ErrorText::Labelled, "[Render] Render error: cannot save"},
        {ErrorText::Display, "Render error: cannot save"},
        {ErrorText::Bare, "cannot save"},
        {ErrorText::Full, "cannot save: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(chained, c.style).text, c.text);
    // The kind still decides the type, whatever the text.
    EXPECT_EQ(convert(Error::budget("m"), ErrorText::Display).type, "MemoryBudgetExceeded");
}

TEST(ErrorConversion, ExceptionTypesBelongToTheModule) {
    for (PyObject* type : {memory_budget_exceeded_type(), degraded_capability_type(), transform_failed_type()}) {
        pyb::handle t(type);
        EXPECT_EQ(t.attr("__module__").cast<std::string>(), "_quarvex");
        EXPECT_TRUE(PyObject_IsSubclass(type, PyExc_RuntimeError));
    }
    // Both types derive from RuntimeError but not this one from the other, so a handler for an
    // exceeded budget does not catch a degraded capability.
    EXPECT_FALSE(PyObject_IsSubclass(degraded_capability_type(), memory_budget_exceeded_type()));
    // Python matches exceptions by type identity; a second type with the same name would slip past
    // an except clause holding the first.
    EXPECT_EQ(memory_budget_exceeded_type(), memory_budget_exceeded_type()) << "created once";
}

TEST(ErrorConversion, AnErrorPassedUpWithContextKeepsItsKind) {
    // The context takes the place of m in the text, while the label and the exception type still
    // come from the original kind.
    EXPECT_EQ(convert(Error::device("m").with_context("while loading")).text, "[Device] Device error: while loading");
    EXPECT_EQ(convert(Error::budget("m").with_context("while loading")).type, "MemoryBudgetExceeded");
}

TEST(InternalFault, EscapingNativeExceptionsBecomeTheInternalFault) {
    install_internal_fault_translator();
    pyb::dict scope;
    scope["broken"] = pyb::cpp_function([]() { throw std::logic_error("invariant broken"); });
    scope["bad_arg"] = pyb::cpp_function([]() { throw pyb::value_error("bad value"); });
    // The Exception clause comes first, so a BaseException result shows that the error got past an
    // ordinary handler. The value_error keeps its Python type and is not turned into an internal
    // fault.
    pyb::exec(R"(
def outcome(fn):
    try:
        fn()
    except Exception as e:
        return ("Exception", type(e).__name__, str(e))
    except BaseException as e:
        return ("BaseException", type(e).__name__, str(e))
fault = outcome(broken)
arg = outcome(bad_arg)
)", scope);
    EXPECT_EQ(scope["fault"].cast<pyb::tuple>()[0].cast<std::string>(), "BaseException");
    EXPECT_EQ(scope["fault"].cast<pyb::tuple>()[2].cast<std::string>(), "invariant broken");
    EXPECT_EQ(scope["arg"].cast<pyb::tuple>()[1].cast<std::string>(), "ValueError");
}

// Allocation failures can be caused by input (a size read from a file, a
// count asked for by a caller): they reach Python as MemoryError, which an
// ordinary handler catches. Only broken invariants stay internal faults.
TEST(InternalFault, AllocationFailuresBecomeMemoryError) {
    install_internal_fault_translator();
    // This one dict serves as the script's globals, so the bound functions and outcome are also
    // found from inside the comprehension.
    pyb::dict scope;
    scope["bad_alloc"] = pyb::cpp_function([]() { throw std::bad_alloc(); });
    // The request of 2^62 bytes is under the vector's own limit on a 64-bit platform, so it gets
    // as far as the allocator and fails there.
    scope["huge_request"] = pyb::cpp_function([]() {
        std::vector<char> bytes;
        bytes.resize(std::size_t{1} << 62);  // operator new refuses this many bytes
        return bytes.size();
    });
    // Here the vector refuses before allocating. std::length_error derives from std::logic_error,
    // the type thrown by broken, so the translator has to treat it apart for one to give
    // MemoryError and the other InternalFault.
    scope["past_max_size"] = pyb::cpp_function([]() {
        std::vector<std::uint64_t> values;
        values.reserve(values.max_size() + 1);  // std::length_error
        return values.capacity();
    });
    scope["array_length"] = pyb::cpp_function([]() { throw std::bad_array_new_length(); });
    scope["broken"] = pyb::cpp_function([]() { throw std::logic_error("invariant broken"); });
    // A function that does not throw yields returned, which matches none of the expected rows.
    pyb::exec(R"(
def outcome(fn):
    try:
        fn()
    except Exception as e:
        return ("Exception", type(e).__name__)
    except BaseException as e:
        return ("BaseException", type(e).__name__)
    return ("returned", "")
outcomes = {name: outcome(scope_fn) for name, scope_fn in
            [("bad_alloc", bad_alloc), ("huge_request", huge_request), ("past_max_size", past_max_size),
             ("array_length", array_length), ("broken", broken)]}
)", scope);
    const pyb::dict outcomes = scope["outcomes"];
    struct Case {
        const char* thrower;
        const char* handler;
        const char* type;
    };
    const Case cases[] = {
        {"bad_alloc", "Exception", "MemoryError"},
        {"huge_request", "Exception", "MemoryError"},
        {"past_max_size", "Exception", "MemoryError"},
        {"array_length", "Exception", "MemoryError"},
        {"broken", "BaseException", "InternalFault"},
    };
    for (const Case& c : cases) {
        const pyb::tuple got = outcomes[c.thrower];
        EXPECT_EQ(got[0].cast<std::string>(), c.handler) << c.thrower;
        EXPECT_EQ(got[1].cast<std::string>(), c.type) << c.thrower;
    }
}

TEST(ErrorConversion, UnwrapRaisesTheConvertedError) {
    EXPECT_EQ(unwrap(Result<int>(7)), 7);
    // EXPECT_THROW would see just the C++ wrapper type; the Python type inside has to be checked
    // in a catch block.
    try {
        unwrap(Result<int>(unexpected(Error::budget("over"))));
        FAIL() << "unwrap of an error must raise";
    } catch (pyb::error_already_set& e) {
        EXPECT_TRUE(e.matches(memory_budget_exceeded_type()));
        EXPECT_EQ(pyb::str(e.value()).cast<std::string>(), "over");
    }
}

}  // namespace
}  // namespace qv::py

#include "py/certified_render.hpp"

namespace qv::py {
namespace {

// A stand-in for the package's certificate modules that records its calls.
pyb::list install_recording_certificate_modules() {
    pyb::dict scope;
    // Imports look in sys.modules first, so later imports of these names find the recorders. The
    // empty __path__ marks quarvex as a package, which lets its submodules be imported. append
    // returns None, so the `or` passes on CERT as the certificate. The capture functions record
    // nothing, so the list counts certificate calls alone.
    pyb::exec(R"(
import sys, types
calls = []
package = types.ModuleType("quarvex")
package.__path__ = []
sys.modules["quarvex"] = package
degradation = types.ModuleType("quarvex._degradation")
for boundary in ("begin_capture", "finish_capture", "abort_capture"):
    setattr(degradation, boundary, lambda: None)
diagnostics = types.ModuleType("quarvex.diagnostics")
diagnostics.render_certificate = lambda: calls.append(("render_certificate",)) or "CERT"
certificate = types.ModuleType("quarvex.certificate")
certificate.write_certificate = lambda cert, path: calls.append(("write_certificate", cert, path))
sys.modules["quarvex._degradation"] = degradation
sys.modules["quarvex.diagnostics"] = diagnostics
sys.modules["quarvex.certificate"] = certificate
)", scope);
    // This is the list the lambdas append to, not a copy, so the test sees later calls. Each
    // install makes a new list and replaces the old modules.
    return scope["calls"];
}

void emit(const pyb::handle& certificate) { CertificateRequest::from_argument(certificate).emit(); }

TEST(CertificateRequest, EachValueCallsWhatItAsksFor) {
    pyb::list calls = install_recording_certificate_modules();
    emit(pyb::none());
    emit(pyb::handle());
    emit(pyb::bool_(false));
    EXPECT_EQ(pyb::len(calls), 0u);
    emit(pyb::bool_(true));
    ASSERT_EQ(pyb::len(calls), 1u);
    EXPECT_EQ(pyb::repr(calls[0]).cast<std::string>(), "('render_certificate',)");
    // A path first renders and then writes, so it adds two calls: 1 becomes 3 here, and the
    // pathlib path makes it 5. CERT as the first argument shows that the rendered certificate is
    // what gets written.
    emit(pyb::str("out.json"));
    ASSERT_EQ(pyb::len(calls), 3u);
    EXPECT_EQ(pyb::repr(calls[2]).cast<std::string>(), "('write_certificate', 'CERT', 'out.json')");
    emit(pyb::module_::import("pathlib").attr("Path")("p.json"));
    EXPECT_EQ(pyb::len(calls), 5u);
}

TEST(CertificateRequest, AnythingElseIsRefusedBeforeAnyCall) {
    pyb::list calls = install_recording_certificate_modules();
    // True is an int in Python, so the check must tell bool from other integers: True is accepted,
    // 3 is not. The throw comes from from_argument, before emit is reached.
    EXPECT_THROW(CertificateRequest::from_argument(pyb::int_(3)), pyb::type_error);
    EXPECT_THROW(CertificateRequest::from_argument(pyb::bytes("x.json")), pyb::type_error);
    EXPECT_EQ(pyb::len(calls), 0u);
}

TEST(CertifiedRender, ARefusedCertificateArgumentStopsTheRenderBeforeItRuns) {
    install_recording_certificate_modules();
    bool ran = false;
    // The argument is checked before the capture opens, so there is nothing to undo: the flag
    // stays false and the depth 0.
    EXPECT_THROW(certified_render({.label = "refused"}, pyb::int_(123), [&] {
                     ran = true;
                     return 0;
                 }),
                 pyb::type_error);
    EXPECT_FALSE(ran);
    EXPECT_EQ(repro::certificate::capture_depth(), 0u) << "no capture was opened";
}

TEST(CertifiedRender, TheRenderRunsInsideItsCaptureAndAFailureAbandonsIt) {
    pyb::list calls = install_recording_certificate_modules();
    const int answer = certified_render({.label = "certified"}, pyb::bool_(true), [] {
        // Seen from inside the render the depth is 1; it must fall back to 0 on success and on a
        // throw, or a later render would find a capture still open.
        EXPECT_EQ(repro::certificate::capture_depth(), 1u);
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(repro::certificate::capture_depth(), 0u);
    EXPECT_EQ(pyb::len(calls), 1u);

    // A path argument would add two calls on success, so an unchanged count of 1 shows that
    // neither rendering nor writing of a certificate took place.
    EXPECT_THROW(certified_render({.label = "failing"}, pyb::str("never.json"),
                                  []() -> int { throw pyb::value_error("render refused"); }),
                 pyb::value_error);
    EXPECT_EQ(repro::certificate::capture_depth(), 0u) << "abandoned";
    EXPECT_EQ(pyb::len(calls), 1u) << "no certificate for a failed render";
}

TEST(CertifiedRender, ASinkThatCannotBeImportedSurfacesWhenACertificateIsAsked) {
    pyb::module_::import("_quarvex");  // installs the route to the sink
    pyb::list calls = install_recording_certificate_modules();
    pyb::module_::import("sys").attr("modules")["quarvex._degradation"] = pyb::none();  // import raises
    const auto render = [] { return 1; };
    // With None as the argument the blocked sink does not stop the render; asking for a
    // certificate with the same render raises.
    EXPECT_EQ(certified_render({.label = "uncertified"}, pyb::none(), render), 1) << "renders still run";
    try {
        certified_render({.label = "certified"}, pyb::bool_(true), render);
        FAIL() << "a certificate whose sink was unreachable must not be issued";
    } catch (pyb::error_already_set& e) {
        EXPECT_TRUE(e.matches(PyExc_RuntimeError));
        const std::string text = pyb::str(e.value()).cast<std::string>();
        // Searching backward from position 0 can match only at the start, so this is a prefix
        // test; the import error's own text follows and is left open.
        EXPECT_EQ(text.rfind("render certificate unavailable: the Python degradation sink 'quarvex._degradation' "
                             "could not be imported: ",
                             0),
                  0u)
            << text;
    }
    EXPECT_EQ(pyb::len(calls), 0u);
    // A new install replaces the None entry in sys.modules, so the import works again and the
    // earlier failure does not stick.
    install_recording_certificate_modules();
    EXPECT_EQ(certified_render({.label = "certified"}, pyb::bool_(true), render), 1) << "a reachable sink certifies again";
}

}  // namespace
}  // namespace qv::py
