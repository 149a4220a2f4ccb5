// Decoding and translating a record straight from JSON text, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/json/json_reader.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::testing {

template <class R>
Decoded<R> decode_text(std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok()) {
        ADD_FAILURE() << "test JSON does not parse: " << value.error().text();
        return unexpected(std::string("unparsed"));
    }
    return Decoder<R>::decode(value.value());
}

// The failure text, or "<decoded>" when decoding succeeded.
template <class R>
std::string failure_of(std::string_view text) {
    auto decoded = decode_text<R>(text);
    return decoded.ok() ? std::string("<decoded>") : decoded.error();
}

// The viewer record a record in JSON text translates to.
template <class R>
auto translated(std::string_view text) {
    auto decoded = decode_text<R>(text);
    EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
    return to_viewer(decoded.ok() ? *decoded : R{});
}

}  // namespace qv::viewer::ipc::testing
