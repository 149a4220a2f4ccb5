// Holding a host record against the WGSL struct a shader reads it as: the
// same members in the same order at the same offsets, and the same size.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "support/wgsl_layout.hpp"

namespace qv::testing {

// A host member as the shader names it, and its offset in the host record.
struct HostMember {
    const char* name;
    std::size_t offset;
};

inline void expect_host_block_layout(std::string_view wgsl, std::string_view struct_name,
                                     std::initializer_list<HostMember> host, std::size_t host_size) {
    const WgslStructLayout layout = wgsl_struct_layout(wgsl, struct_name);
    EXPECT_EQ(layout.size, host_size) << struct_name;
    ASSERT_EQ(layout.members.size(), host.size()) << struct_name;
    std::size_t i = 0;
    for (const HostMember& member : host) {
        EXPECT_EQ(layout.members[i].name, member.name) << struct_name << " member " << i;
        EXPECT_EQ(layout.members[i].offset, member.offset) << struct_name << "." << member.name;
        ++i;
    }
}

}  // namespace qv::testing
