// The path tracers' argument conventions and failure forms, in an embedded
// interpreter, message by message.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "py/frames/rgba8_image_array.hpp"
#include "py/path_tracing_arguments.hpp"
#include "support/build_settings.hpp"

namespace qv::py {
namespace {

namespace pyb = pybind11;

// The type, text and cause of the Python error a call raised.
struct ConventionRaised {
    // The class's __qualname__ without its module, or "nothing" if the call returned normally.
    std::string type;
    std::string text;
    std::string cause;  // the cause's text, if any
};

// Runs the call and turns either kind of pybind11 exception into comparable strings. Other C++
// exceptions pass through, so a test expecting one needs EXPECT_THROW instead.
template <class F>
ConventionRaised convention_raised_by(F&& f) {
    try {
        f();
    } catch (pyb::error_already_set& e) {
        // Returns a new reference or null, hence the null test below and the Py_XDECREF once the
        // text is copied.
        PyObject* cause = PyException_GetCause(e.value().ptr());
        ConventionRaised r{pyb::str(e.type().attr("__qualname__")).cast<std::string>(), pyb::str(e.value()).cast<std::string>(),
                 cause ? pyb::str(cause).cast<std::string>() : ""};
        Py_XDECREF(cause);
        return r;
    } catch (const pyb::builtin_exception& e) {
        // These C++ types carry no Python error yet. set_error raises it, and error_already_set
        // then fetches and clears it, so nothing stays pending for the next call.
        e.set_error();
        pyb::error_already_set set;
        return {pyb::str(set.type().attr("__qualname__")).cast<std::string>(), pyb::str(set.value()).cast<std::string>(),
                ""};
    }
    return {"nothing", "", ""};
}

class PathTracingArguments : public ::testing::Test {
protected:
    // Runs before each test; the contains check keeps sys.path from growing with every one.
    void SetUp() override {
        pyb::list path = pyb::module_::import("sys").attr("path");
        if (const std::string site = ::qv::testing::build_setting("QUARVEX_NUMPY_SITE"); !path.contains(site)) path.append(site);
        numpy_ = pyb::module_::import("numpy");
    }
    // Evaluates in the same globals the tests pass to exec, so classes defined there can be named
    // here. They stay defined for later tests.
    pyb::object eval(const char* text) { return pyb::eval(text, pyb::globals()); }
    pyb::module_ numpy_;
};

TEST_F(PathTracingArguments, UnsignedIntegersFromIntsAndIndexObjectsOnly) {
    // The largest value that fits, 2^32 - 1.
    EXPECT_EQ(tracing::to_u32(pyb::int_(4294967295u)), 4294967295u);
    EXPECT_EQ(tracing::to_u32(numpy_.attr("int64")(7)), 7u);
    // Python's bool is a subclass of int, so True counts as 1; to_bool does not accept the
    // reverse.
    EXPECT_EQ(tracing::to_u32(pyb::bool_(true)), 1u);
    const ConventionRaised small = convention_raised_by([] { tracing::to_u32(pyb::int_(-1)); });
    EXPECT_EQ(small.type, "OverflowError");
    EXPECT_EQ(small.text, "number too small to fit in target type");
    const ConventionRaised large = convention_raised_by([&] { tracing::to_u32(eval("2**32")); });
    EXPECT_EQ(large.type, "OverflowError");
    EXPECT_EQ(large.text, "number too large to fit in target type");
    // Too large even for an unsigned 64-bit integer, and still an OverflowError rather than a
    // wrapped value.
    EXPECT_EQ(convention_raised_by([&] { tracing::to_u32(eval("2**64")); }).type, "OverflowError");
    // Refused although 1.0 is a whole number: a float has no __index__.
    EXPECT_EQ(convention_raised_by([] { tracing::to_u32(pyb::float_(1.0)); }).type, "TypeError");
}

TEST_F(PathTracingArguments, FloatsAreNarrowedAndOtherScalarsAreStrict) {
    EXPECT_EQ(tracing::to_f32(pyb::float_(0.1)), 0.1f);
    EXPECT_EQ(tracing::to_f32(pyb::int_(3)), 3.0f);
    // Beyond the float range, about 3.4e38, the value becomes infinity and no error is raised.
    EXPECT_EQ(tracing::to_f32(eval("1e300")), INFINITY);
    EXPECT_EQ(convention_raised_by([] { tracing::to_f32(pyb::str("1")); }).type, "TypeError");
    // NumPy's bool is not a subclass of Python's, so it needs acceptance of its own.
    EXPECT_TRUE(tracing::to_bool(numpy_.attr("bool_")(true)));
    EXPECT_EQ(convention_raised_by([] { tracing::to_bool(pyb::int_(1)); }).type, "TypeError");
    EXPECT_EQ(tracing::to_str(pyb::str("a\xc3\xa9")), "a\xc3\xa9");
    EXPECT_EQ(convention_raised_by([] { tracing::to_str(pyb::bytes("a")); }).type, "TypeError");
    EXPECT_EQ(convention_raised_by([] { tracing::to_dict(pyb::list()); }).type, "TypeError");
    // Subclasses of dict pass too; CameraReaders relies on that with its Keys class.
    EXPECT_NO_THROW(tracing::to_dict(eval("__import__('collections').OrderedDict()")));
}

TEST_F(PathTracingArguments, TuplesOfExactlyTheirLength) {
    // A namedtuple is a tuple subclass, and its int element is converted like a float.
    EXPECT_EQ(tracing::to_f32_pair(eval("__import__('collections').namedtuple('P', 'x y')(1, 2.5)")),
              (std::array<float, 2>{1.0f, 2.5f}));
    // A wrong length is a ValueError, a wrong container a TypeError. named_argument depends on the
    // difference, as it prefixes only the latter.
    const ConventionRaised longer = convention_raised_by([&] { tracing::to_f32_pair(eval("(1, 2, 3)")); });
    EXPECT_EQ(longer.type, "ValueError");
    EXPECT_EQ(longer.text, "expected tuple of length 2, but got tuple of length 3");
    EXPECT_EQ(convention_raised_by([&] { tracing::to_f32_pair(eval("[1, 2]")); }).type, "TypeError");
}

TEST_F(PathTracingArguments, NamedArgumentsPrefixTypeErrorsOnlyAndKeepTheirCause) {
    const ConventionRaised listed = convention_raised_by([&] {
        tracing::named_argument("spacing", [&] { return tracing::to_f32_pair(eval("[1, 2]")); });
    });
    EXPECT_EQ(listed.type, "TypeError");
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(listed.text.rfind("argument 'spacing': ", 0), 0u) << listed.text;
    // The TypeError comes from user code inside __float__ and has a cause of its own, which must
    // survive when the message is rewritten with the prefix.
    pyb::exec(R"(
class Bad:
    def __float__(self):
        try:
            raise KeyError("inner")
        except KeyError as e:
            raise TypeError("no float") from e
)", pyb::globals());
    const ConventionRaised caused = convention_raised_by([&] {
        tracing::named_argument("exposure", [&] { return tracing::to_f32(eval("Bad()")); });
    });
    EXPECT_EQ(caused.text, "argument 'exposure': no float");
    // The text of a KeyError is the repr of its key, hence the inner quotes.
    EXPECT_EQ(caused.cause, "'inner'");
    const ConventionRaised overflow = convention_raised_by([] { tracing::named_argument("width", [] { return tracing::to_u32(pyb::int_(-1)); }); });
    EXPECT_EQ(overflow.text, "number too small to fit in target type");
    const ConventionRaised length = convention_raised_by([&] {
        tracing::named_argument("spacing", [&] { return tracing::to_f32_pair(eval("(1, 2, 3)")); });
    });
    EXPECT_EQ(length.type, "ValueError");
    EXPECT_EQ(length.text, "expected tuple of length 2, but got tuple of length 3");
}

TEST_F(PathTracingArguments, ArraysOfExactTypeAndRankInAnyLayout) {
    const pyb::object c_order = eval("__import__('numpy').arange(6, dtype='float32').reshape(2, 3)");
    const auto values = tracing::to_array<float>(c_order, 2, "f32");
    EXPECT_EQ(values.values, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(values.shape, (std::vector<std::size_t>{2, 3}));
    // In memory this array runs 0 3 1 4 2 5; the result must still come out row by row as 0 1 2 3
    // 4 5.
    const pyb::object fortran = numpy_.attr("asfortranarray")(c_order);
    EXPECT_EQ(tracing::to_array<float>(fortran, 2, "f32").values, values.values);
    // Every second column of the rows 0..5 and 6..11: neighbours in the view are 8 bytes apart, so
    // a plain copy of the memory would pick up the skipped values.
    const pyb::object strided = eval("__import__('numpy').arange(12, dtype='float32').reshape(2, 6)[:, ::2]");
    EXPECT_EQ(tracing::to_array<float>(strided, 2, "f32").values, (std::vector<float>{0, 2, 4, 6, 8, 10}));
    // In order: float64 instead of float32, rank 3 instead of 2, big-endian floats, and a nested
    // list that is no array at all.
    for (const char* refused : {"__import__('numpy').zeros((2, 3))", "__import__('numpy').zeros((2, 3, 1), 'float32')",
                                "__import__('numpy').zeros((2, 3), '>f4')", "[[0.0]]"})
        EXPECT_EQ(convention_raised_by([&] { tracing::to_array<float>(eval(refused), 2, "f32"); }).type, "TypeError") << refused;
}

TEST_F(PathTracingArguments, CameraReaders) {
    // Keys answers every item access with nines, which exposes a reader that goes through
    // __getitem__. Cam has a plain attribute and a property that fails.
    pyb::exec(R"(
class Keys(dict):
    def __getitem__(self, key):
        return (9.0, 9.0, 9.0)
class Cam:
    origin = (1.0, 2.0, 3.0)
    @property
    def up(self):
        raise RuntimeError("broken up")
)", pyb::globals());
    const pyb::dict given = eval("Keys(origin=(1.0, 2.0, 3.0), up=None)");
    // The dictionary's own lookup, not the subclass's item access.
    EXPECT_EQ(tracing::dict_value_or(given, "origin", std::array<float, 3>{}, tracing::to_f32_triple),
              (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(tracing::dict_value_or(given, "look_at", std::array<float, 3>{0, 0, 0}, tracing::to_f32_triple),
              (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(convention_raised_by([&] { tracing::dict_value_or(given, "up", std::array<float, 3>{}, tracing::to_f32_triple); }).type,
              "TypeError")
        << "a present None is converted, and refused";

    const pyb::object cam = eval("{'origin': (0, 0, 1)}");
    EXPECT_EQ(convention_raised_by([&] { tracing::required_item(cam, "look_at"); }).type, "KeyError");
    // A value that does not convert counts as absent here: the list is refused by to_f32_triple,
    // and the result is empty instead of an error.
    const auto listed_up = tracing::lenient_item<std::array<float, 3>>(eval("{'up': [0, 1, 0]}"), "up",
                                                                      tracing::to_f32_triple);
    EXPECT_FALSE(listed_up.has_value());
    EXPECT_EQ(*tracing::lenient_item<float>(eval("{'fov_y': 0.5}"), "fov_y", tracing::to_f32), 0.5f);

    EXPECT_TRUE(tracing::key_or_attribute(eval("Cam()"), "origin"));
    // A missing attribute gives an empty result, whereas the failing property below is passed on
    // with its own error.
    EXPECT_FALSE(tracing::key_or_attribute(eval("Cam()"), "target"));
    EXPECT_EQ(convention_raised_by([&] { tracing::key_or_attribute(eval("Cam()"), "up"); }).text, "broken up");
    EXPECT_FALSE(tracing::key_or_attribute(eval("{}"), "origin"));
}

TEST_F(PathTracingArguments, FailureForms) {
    // A budget refusal keeps its own type, so a caller that catches it sees it.
    const ConventionRaised prefixed = convention_raised_by([] { tracing::raise_prefixed("inverse_solve failed: ", Error::budget("64 MiB")); });
    EXPECT_EQ(prefixed.type, "MemoryBudgetExceeded");
    EXPECT_EQ(prefixed.text, "inverse_solve failed: Memory budget exceeded: 64 MiB");

    const char* fault = "GPU path tracer panicked; no fallback image was emitted";
    // The exception's own text "x" must not show; the caller sees just the fixed message.
    const ConventionRaised barrier = convention_raised_by([&] { tracing::fault_barrier(fault, []() -> int { throw std::logic_error("x"); }); });
    EXPECT_EQ(barrier.type, "RuntimeError");
    EXPECT_EQ(barrier.text, fault);
    EXPECT_EQ(tracing::fault_barrier(fault, [] { return 3; }), 3);
    // An error already meant for Python keeps its type and is not replaced by the barrier's
    // message.
    const ConventionRaised passed = convention_raised_by([&] { tracing::fault_barrier(fault, [] { throw pyb::value_error("own"); }); });
    EXPECT_EQ(passed.type, "ValueError");
    // Running out of memory passes through unchanged; pybind11 turns std::bad_alloc into
    // MemoryError at a binding.
    EXPECT_THROW(tracing::fault_barrier(fault, [] { throw std::bad_alloc(); }), std::bad_alloc);
}

TEST_F(PathTracingArguments, Rgba8ImageArrays) {
    const pyb::array image = frames::rgba8_image_array(std::vector<std::uint8_t>(2 * 3 * 4, 7), 2, 3);
    EXPECT_EQ(pyb::str(image.attr("dtype")).cast<std::string>(), "uint8");
    EXPECT_EQ(pyb::str(image.attr("shape")).cast<std::string>(), "(2, 3, 4)");
    EXPECT_TRUE(image.attr("flags").attr("c_contiguous").cast<bool>());
    const ConventionRaised short_one = convention_raised_by([] { frames::rgba8_image_array(std::vector<std::uint8_t>(23), 2, 3); });
    EXPECT_EQ(short_one.type, "RuntimeError");
    EXPECT_EQ(short_one.text, "Failed to reshape buffer to array: shape (2, 3, 4) needs 24 bytes, the buffer holds 23");
    // One byte too many is refused as well: the buffer must hold exactly 2 * 3 * 4 = 24.
    EXPECT_EQ(convention_raised_by([] { frames::rgba8_image_array(std::vector<std::uint8_t>(25), 2, 3); }).text.rfind(
                  "Failed to reshape buffer to array: ", 0),
              0u);
    // In 64 bits 2^62 * 2^62 * 4 wraps to 0, which would match the empty buffer, so the overflow
    // has to be detected before the sizes are compared.
    EXPECT_EQ(convention_raised_by([] { frames::rgba8_image_array({}, 1ull << 62, 1ull << 62); }).text,
              "Failed to reshape buffer to array: the element count of shape (4611686018427387904, "
              "4611686018427387904, 4) overflows");
}

}  // namespace
}  // namespace qv::py
