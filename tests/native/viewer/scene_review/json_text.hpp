// The JSON value of a text the scene-review tests write inline.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "foundation/json/json_reader.hpp"

namespace qv::viewer::scene_review::testing {

inline foundation::json::Value parsed(std::string_view text) {
    auto value = foundation::json::parse(text);
    EXPECT_TRUE(value) << text << ": " << value.error().text();
    return value ? std::move(value).value() : foundation::json::Value{};
}

}  // namespace qv::viewer::scene_review::testing
