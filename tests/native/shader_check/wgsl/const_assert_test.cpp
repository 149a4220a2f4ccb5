// Constant assertions at module and function scope: a constant bool that
// holds passes, one that fails or is no constant is refused at its place.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lowered_text.hpp"

namespace qv::wgsl {
namespace {

using testing::lowered_module;

struct ConstAssertRow {
    const char* source;
    const char* refusal;  // "" when the module lowers
};

class WgslConstAssert : public ::testing::TestWithParam<ConstAssertRow> {};

TEST_P(WgslConstAssert, HoldsOrIsRefusedAtItsLine) {
    const auto result = lowered_module(GetParam().source);
    if (std::string(GetParam().refusal).empty()) {
        EXPECT_TRUE(std::holds_alternative<Module>(result)) << std::get<std::string>(result);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << GetParam().source;
        EXPECT_EQ(std::get<std::string>(result), GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WgslConstAssert,
    ::testing::Values(ConstAssertRow{"const_assert 1 < 2;", ""},
                      ConstAssertRow{"const x = 1;\n\nconst_assert 2 < 1;", "3:1: const_assert failed"},
                      ConstAssertRow{"const n = 4u;\nconst_assert n * 2u == 8u;", ""},
                      ConstAssertRow{"const n = 4u;\nconst_assert n > 8u;", "2:1: const_assert failed"},
                      ConstAssertRow{"const_assert true && !false;", ""},
                      ConstAssertRow{"const_assert 0.5 * 4.0 == 2.0;", ""},
                      ConstAssertRow{"fn f() {\n  const k = 3;\n  const_assert k == 3;\n}", ""},
                      ConstAssertRow{"fn f() {\n  const k = 3;\n  const_assert k == 4;\n}", "3:3: const_assert failed"},
                      ConstAssertRow{"fn f(x: i32) {\n  const_assert x == 4;\n}",
                                     "2:3: const_assert needs a constant bool expression"},
                      ConstAssertRow{"const_assert 1;", "1:1: const_assert needs a constant bool expression"},
                      ConstAssertRow{"override o: bool;\nconst_assert o;",
                                     "2:1: const_assert needs a constant bool expression"}));

}  // namespace
}  // namespace qv::wgsl
