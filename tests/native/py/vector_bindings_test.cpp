// The vector renders' Python side: the point configuration functions as
// Python calls them, readbacks into new NumPy arrays, and the exceptions a
// failed or unanswered mapping raises.
#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "py/exceptions.hpp"
#include "py/vector/vector_readback_arrays.hpp"
#include "render/vector/point_config.hpp"

namespace qv::py::vector_bindings_test {
namespace {

namespace pyb = pybind11;

// Both fields are owned strings, so a result stays usable after the Python exception it was read
// from has been released.
struct Raised {
    std::string type;
    std::string text;
};

// Runs the call and turns a Python exception into comparable text. A call that raises nothing
// yields the type "nothing", so an expected error that never comes shows up as a plain mismatch.
// Only error_already_set is caught; other C++ exceptions pass through to the test.
template <class Call>
Raised raised_by(Call&& call) {
    try {
        call();
    } catch (pyb::error_already_set& e) {
        // __qualname__ carries no module prefix, so expectations name the bare class, such as
        // "MemoryBudgetExceeded".
        return {pyb::str(e.type().attr("__qualname__")).cast<std::string>(), pyb::str(e.value()).cast<std::string>()};
    }
    return {"nothing", ""};
}

// Python caches imported modules, so repeated calls reach the same module object.
pyb::object module_function(const char* name) { return pyb::module_::import("_quarvex").attr(name); }

// The point configuration is global state that outlives a test, so each test here starts by
// copying it and ends by putting both values back, even after a failed assertion.
class PointConfigFromPython : public ::testing::Test {
protected:
    void SetUp() override { saved_ = *render::vector::get_global_config(); }
    void TearDown() override {
        static_cast<void>(render::vector::set_point_shape_mode(saved_.shape_mode));
        static_cast<void>(render::vector::set_point_lod_threshold(saved_.lod_threshold));
    }
    render::vector::PointConfig saved_;
};

TEST_F(PointConfigFromPython, TheCallsStoreWhatNativeRenderersCopy) {
    EXPECT_TRUE(module_function("set_point_shape_mode")(7).is_none());
    EXPECT_EQ(render::vector::get_global_config()->shape_mode, 7u);
    module_function("set_point_shape_mode")(pyb::arg("mode") = 5);
    EXPECT_EQ(render::vector::get_global_config()->shape_mode, 5u);
    // Pairs a Python argument with the float the global configuration must hold afterwards.
    struct Case {
        pyb::object given;
        float stored;
    };
    // Negative and NaN thresholds are stored as 0 instead of raising, and a Python int is accepted
    // as a float. The expected values are exactly representable, so plain equality is enough
    // below.
    const std::vector<Case> cases = {{pyb::float_(-5.0), 0.0f},        {pyb::float_(std::nan("")), 0.0f},
                                     {pyb::int_(3), 3.0f},              {pyb::float_(2.5), 2.5f},
                                     {pyb::float_(0.0), 0.0f}};
    for (const Case& c : cases) {
        EXPECT_TRUE(module_function("set_point_lod_threshold")(c.given).is_none());
        EXPECT_EQ(render::vector::get_global_config()->lod_threshold, c.stored);
    }
}

TEST_F(PointConfigFromPython, ConversionErrorsNameTheArgument) {
    const render::vector::PointConfig before = *render::vector::get_global_config();
    // Python's bool is a subclass of int, so True would pass an ordinary integer check; it has to
    // be refused explicitly, as 1.5 must be instead of being truncated to 1.
    for (const pyb::object& bad : {pyb::object(pyb::float_(1.5)), pyb::object(pyb::str("3")), pyb::object(pyb::bool_(true))}) {
        const Raised r = raised_by([&] { module_function("set_point_shape_mode")(bad); });
        EXPECT_EQ(r.type, "TypeError");
        EXPECT_NE(r.text.find("'mode'"), std::string::npos) << r.text;
    }
    // -1 has the right type but does not fit an unsigned mode, hence OverflowError and not
    // TypeError.
    const Raised negative = raised_by([&] { module_function("set_point_shape_mode")(-1); });
    EXPECT_EQ(negative.type, "OverflowError");
    EXPECT_NE(negative.text.find("'mode'"), std::string::npos);
    const Raised text = raised_by([&] { module_function("set_point_lod_threshold")("x"); });
    EXPECT_EQ(text.type, "TypeError");
    EXPECT_NE(text.text.find("'threshold'"), std::string::npos) << text.text;
    EXPECT_EQ(render::vector::get_global_config()->shape_mode, before.shape_mode);  // nothing stored
}

TEST(VectorReadbackErrors, MappingFailuresRaiseTheirTextAlone) {
    struct Case {
        Error error;
        const char* type;
        const char* text;
    };
    // Readback errors reach Python with their message unchanged, while a render error gains the
    // "[Render] Render error: " prefix and a budget error gets its own exception class.
    const std::vector<Case> cases = {
        {Error::readback("fill map cancelled"), "RuntimeError", "fill map cancelled"},
        {Error::readback("map_async error: BufferAsyncError"), "RuntimeError", "map_async error: BufferAsyncError"},
        // Staging buffers and targets keep the module's mapping.
        {Error::budget("host-visible budget exceeded"), "MemoryBudgetExceeded", "host-visible budget exceeded"},
        {Error::render("refused"), "RuntimeError", "[Render] Render error: refused"},
    };
    for (const Case& c : cases) {
        const Raised r = raised_by([&] { vector::raise_vector_readback_error(c.error); });
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.text, c.text);
    }
}

class VectorArrays : public ::testing::Test {
protected:
    void SetUp() override { gpu_ = vector::vector_device_queue_or_raise(); }

    // Finishes the encoder, submits it and polls the device on the value submit returns. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void submit(const gpu::CommandEncoder& encoder) {
        auto commands = gpu::finish_commands(gpu_.device, encoder);
        ASSERT_TRUE(commands.ok());
        gpu::poll_until(gpu_.device, gpu::submit(gpu_.queue, {&*commands}));
    }

    render::vector::DeviceQueue gpu_;
};

TEST_F(VectorArrays, AClearedTargetIsAZeroArrayOfHeightWidthAndFourChannels) {
    // Width 3 and height 2 differ, so swapped axes would change the expected shape (2, 3, 4).
    const render::vector::VectorTarget target = vector::rgba_target_or_raise(gpu_.device, "test.Cleared", 3, 2);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu_.device, "test.Clear");
    // The pass is ended without a draw, so its attachment's load and store handling alone
    // determines the texels.
    gpu::begin_render_pass(encoder, {.label = "test.ClearPass", .colors = {{.view = target.view}}}).end();
    submit(encoder);
    // A packed row is 3 * 4 = 12 bytes, but WebGPU requires a multiple of 256 bytes per row in
    // multi-row texture-to-buffer copies. That padding must not reach the array, which the shape
    // and contiguity checks cover.
    const pyb::array_t<std::uint8_t> array =
        vector::read_rgba_texture_to_py(gpu_.device, gpu_.queue, target.texture.texture(), 3, 2, {"e", "b", "c"});
    EXPECT_EQ(pyb::str(pyb::object(array).attr("shape")).cast<std::string>(), "(2, 3, 4)");
    EXPECT_EQ(pyb::str(pyb::object(array).attr("dtype")).cast<std::string>(), "uint8");
    EXPECT_TRUE(pyb::object(array).attr("flags")["C_CONTIGUOUS"].cast<bool>());
    EXPECT_EQ(pyb::object(array).attr("sum")().cast<long>(), 0);
}

TEST_F(VectorArrays, APickTexelIsTheElementAtRowYColumnX) {
    // CopyDst permits the upload below and CopySrc the two readbacks.
    auto texture = gpu::create_texture(
        gpu_.device, gpu::texture_2d("test.Pick", 8, 9, WGPUTextureFormat_R32Uint,
                                     WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst));
    ASSERT_TRUE(texture.ok());
    std::vector<std::uint32_t> values(8 * 9, 0);
    // Row 7, column 5 in rows of 8 texels is index 7 * 8 + 5 = 61.
    values[7 * 8 + 5] = 42;
    // 32 bytes per row is 8 texels of 4 bytes; queue writes do not need the 256-byte row
    // alignment.
    gpu::write_texture(gpu_.queue, {.texture = *texture}, gpu::bytes_of(std::span<const std::uint32_t>(values)),
                       {.bytes_per_row = 32, .rows_per_image = 9}, {8, 9, 1});
    // The single-pixel read takes x before y, whereas the array below is indexed row first, so (5,
    // 7) here and at(7, 5) there are the same texel.
    EXPECT_EQ(vector::read_single_u32_pixel_or_raise(gpu_.device, gpu_.queue, *texture, 5, 7), 42u);
    const pyb::array_t<std::uint32_t> array =
        vector::read_u32_texture_to_py(gpu_.device, gpu_.queue, *texture, 8, 9, {"e", "b", "c"});
    EXPECT_EQ(pyb::str(pyb::object(array).attr("shape")).cast<std::string>(), "(9, 8)");
    EXPECT_EQ(array.at(7, 5), 42u);
    // A sum equal to the one written value shows that the other 71 elements are zero.
    EXPECT_EQ(pyb::object(array).attr("sum")().cast<long>(), 42);
}

}  // namespace
}  // namespace qv::py::vector_bindings_test
