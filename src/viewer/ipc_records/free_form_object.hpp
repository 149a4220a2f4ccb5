// A free-form JSON object member (a preset, a label payload): only its form
// is checked here; the members are read when the viewer applies it, so the
// object travels as its compact text.
#pragma once

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc_records {

// Any JSON object; anything else is the invalid-type text with "a map".
Decoded<commands::JsonObjectText> decode_free_form_object(const foundation::json::Value& value);

}  // namespace qv::viewer::ipc_records

namespace qv::foundation::json::declared {

template <>
struct Decoder<viewer::commands::JsonObjectText> {
    static Decoded<viewer::commands::JsonObjectText> decode(const Value& v) { return viewer::ipc_records::decode_free_form_object(v); }
};

// Read whole: it travels as its compact text.
template <>
struct StreamDecoder<viewer::commands::JsonObjectText> {
    static bool read(RecordStream& stream, viewer::commands::JsonObjectText& out) {
        return read_whole_with(stream, out, &viewer::ipc_records::decode_free_form_object);
    }
};

}  // namespace qv::foundation::json::declared
