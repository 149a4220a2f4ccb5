/*
 * Checks how environment text becomes settings: which words switch deterministic mode on, and how
 * two variables name a single backend. Most tests pass the text straight to the parsing functions;
 * the others set the process environment first and then call the function that reads it.
 */
#include "gpu/context/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::gpu::context {
namespace {

TEST(DeterministicFlag, OnlyTheFourWordsTurnItOn) {
    // Case is ignored but nothing is trimmed, so " 1" and "1 " stay off, and the whole word has to
    // match.
    for (const char* on : {"1", "on", "yes", "true", "TRUE", "Yes", "oN"}) EXPECT_TRUE(is_on_flag(on)) << on;
    for (const char* off : {"", " 1", "1 ", "2", "0", "off", "y", "truee"}) EXPECT_FALSE(is_on_flag(off)) << off;
}

// The flag is read once per process: this test needs a process of its own.
TEST(DeterministicFlagFreshProcess, IsLatchedOnFirstRead) {
    ::setenv("QUARVEX_DETERMINISTIC", "yes", 1);
    EXPECT_TRUE(deterministic_mode());
    ::setenv("QUARVEX_DETERMINISTIC", "0", 1);
    // The second value is not seen, because the first read fixed the answer.
    EXPECT_TRUE(deterministic_mode());
}

TEST(BackendPin, NamesOneBackendAfterTrimmingAndLowering) {
    struct Case {
        std::optional<std::string> list, single;
        gpu::Backend expected;
        const char* raw;
    };
    // The list variable wins when both are set: "metal" beats "gl". Trimming also removes the
    // no-break space U+00A0, not just ASCII blanks.
    const Case cases[] = {
        {" Vulkan ", std::nullopt, gpu::Backend::Vulkan, " Vulkan "},
        {std::nullopt, "gl", gpu::Backend::Gl, "gl"},
        {"metal", "gl", gpu::Backend::Metal, "metal"},
        {"\u00a0DX12\t", std::nullopt, gpu::Backend::Dx12, "\u00a0DX12\t"},
        {"webgpu", std::nullopt, gpu::Backend::BrowserWebGpu, "webgpu"},
    };
    for (const auto& c : cases) {
        auto pin = backend_pin_from(c.list, c.single);
        ASSERT_TRUE(pin.ok()) << c.raw;
        ASSERT_TRUE(pin->has_value());
        EXPECT_EQ((*pin)->backend, c.expected);
        // The value is kept untrimmed and in its own case, apart from the parsed backend.
        EXPECT_EQ((*pin)->value, c.raw);
    }
    // With neither variable set the call succeeds and holds no pin, which callers must tell apart
    // from an error.
    auto none = backend_pin_from(std::nullopt, std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

TEST(BackendPin, ListsEmptyAndUnknownValuesAreRefusedQuotingTheRawValue) {
    // A set but empty or blank value is an error, unlike an unset one, and "opengl" is no alias
    // for "gl".
    for (const char* bad : {"vulkan,gl", "", "  ", "opengl"}) {
        auto pin = backend_pin_from(std::string(bad), std::nullopt);
        ASSERT_FALSE(pin.ok()) << bad;
        EXPECT_EQ(pin.error().display(), std::string("Device error: Unrecognized or ambiguous WGPU_BACKENDS value '") +
                                             bad + "'. Exactly one backend is required: vulkan|dx12|metal|gl|webgpu");
    }
    auto from_single = backend_pin_from(std::nullopt, std::string("x"));
    ASSERT_FALSE(from_single.ok());
    EXPECT_NE(from_single.error().message().find("WGPU_BACKENDS value 'x'"), std::string::npos)
        << "the list variable is named even for the single variable's value";
}

TEST(BackendPin, InvalidUtf8CountsAsUnset) {
    ::setenv("WGPU_BACKENDS", "\xff\xfe", 1);
    ::setenv("WGPU_BACKEND", "gl", 1);
    // The bytes 0xff and 0xfe never occur in UTF-8. Were the list variable counted as set, it
    // would win over the single one and "gl" would not be reached.
    auto pin = requested_backend_from_env();
    ASSERT_TRUE(pin.ok());
    EXPECT_EQ((*pin)->backend, gpu::Backend::Gl);
}

}  // namespace
}  // namespace qv::gpu::context
