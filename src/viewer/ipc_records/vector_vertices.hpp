// The vertex list format of vector overlays sent by a peer: each vertex an
// array of eight numbers x, y, z, r, g, b, a, feature id. Unlike the other
// members, the lanes are checked for range while decoding, since this is
// the only way such vertices reach the viewer.
#pragma once

#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc_records {

// One vertex: every lane is read as a 64-bit float before the count and the
// ranges are tested, so a lane of the wrong type is the fault reported.
Decoded<commands::ViewerVectorVertex> decode_vector_vertex(const foundation::json::Value& value);
// A list of vertices; the first failing vertex gives the text, unindexed.
Decoded<std::vector<commands::ViewerVectorVertex>> decode_vector_vertices(const foundation::json::Value& value);

}  // namespace qv::viewer::ipc_records

namespace qv::foundation::json::declared {

template <>
struct Decoder<viewer::commands::ViewerVectorVertex> {
    static Decoded<viewer::commands::ViewerVectorVertex> decode(const Value& v) { return viewer::ipc_records::decode_vector_vertex(v); }
};

// The same vertex read from a stream, lane by lane.
template <>
struct StreamDecoder<viewer::commands::ViewerVectorVertex> {
    static bool read(RecordStream& stream, viewer::commands::ViewerVectorVertex& out);
};

}  // namespace qv::foundation::json::declared
