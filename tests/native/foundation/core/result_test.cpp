/*
 * Exercises Result through a function that can fail and one that passes the failure on with
 * QV_TRY, then reads the side a Result does not hold, which throws.
 */
#include "foundation/core/result.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/core/error.hpp"

namespace qv {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return unexpected(Error::upload("not positive"));
    return v;
}

Result<std::string> describe(int v) {
    // On failure this returns the error from describe() although the value types differ; on
    // success the int is dropped.
    QV_TRY(parse_positive(v));
    return std::string("ok");
}

TEST(Result, CarriesValueOrError) {
    auto good = parse_positive(3);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    auto bad = parse_positive(0);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "Upload error: not positive");
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(describe(1).value(), "ok");
    EXPECT_EQ(describe(-1).error().display(), "Upload error: not positive");
}

TEST(Result, ReadingTheWrongSideIsAnInternalFault) {
    auto bad = parse_positive(0);
    EXPECT_THROW((void)bad.value(), BadResultAccess);
    // A default Result<void> is a success, so error() is its missing side.
    Result<void> done;
    EXPECT_THROW((void)done.error(), BadResultAccess);
}

}  // namespace
}  // namespace qv
