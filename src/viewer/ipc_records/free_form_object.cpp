#include "viewer/ipc_records/free_form_object.hpp"

#include "foundation/json/json_writer.hpp"

namespace qv::viewer::ipc {

Decoded<JsonObjectText> decode_free_form_object(const json::Value& value) {
    if (value.kind != json::Kind::Object) return unexpected(invalid_type(value, "a map"));
    return JsonObjectText{json::compact_text(value)};
}

}  // namespace qv::viewer::ipc
