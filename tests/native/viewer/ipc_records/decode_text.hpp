// Decoding and translating a record straight from JSON text, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/json/json_reader.hpp"
#include "foundation/json/record_stream.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc_records::testing {

// Any value the record members hold, read from a whole text in one pass.
template <class R>
Decoded<R> decode_record_stream_or_value(std::string_view text) {
    foundation::json::RecordStream stream(text);
    R out{};
    if (!StreamDecoder<R>::read(stream, out) || !stream.finish()) return unexpected(stream.fault().text());
    return out;
}

// Decoded from its parsed value; the same text read in one pass (as request
// members are) must give the same record or the same fault, followed by its
// place.
template <class R>
Decoded<R> decode_text(std::string_view text) {
    auto value = foundation::json::parse(text);
    if (!value.ok()) {
        ADD_FAILURE() << "test JSON does not parse: " << value.error().text();
        return unexpected(std::string("unparsed"));
    }
    auto decoded = Decoder<R>::decode(value.value());
    auto streamed = decode_record_stream_or_value<R>(text);
    EXPECT_EQ(streamed.ok(), decoded.ok()) << text;
    if (streamed.ok() && decoded.ok()) {
        std::string a, b;
        show_value(a, *decoded);
        show_value(b, *streamed);
        EXPECT_EQ(b, a) << text;
    } else if (!streamed.ok() && !decoded.ok()) {
        EXPECT_TRUE(streamed.error().starts_with(decoded.error() + " at line "))
            << text << "\n  streamed: " << streamed.error() << "\n  parsed:   " << decoded.error();
    }
    return decoded;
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

}  // namespace qv::viewer::ipc_records::testing
