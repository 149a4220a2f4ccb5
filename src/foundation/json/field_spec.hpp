// The member table entry of a fixed record layout, shared by the decoders
// of parsed values and of streams.
#pragma once

#include <string_view>

namespace qv::foundation::json {

// A member of a record, in declaration order.
struct FieldSpec {
    std::string_view name;
    // Missing from an object is a fault ("missing field `name`").
    bool required = false;
    // A positional array may end before it (the decoder gives it its
    // default); an array that ends before a member without one is a fault.
    bool default_in_array = false;
    // A second name an object may give the member by; a repeat under either
    // name is a duplicate of `name`.
    std::string_view alias = {};

    constexpr bool named(std::string_view key) const { return key == name || (!alias.empty() && key == alias); }
};

}  // namespace qv::foundation::json
