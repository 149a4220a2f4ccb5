/*
 * Accepts a JSON value only if it is an object and passes it on as compact text; an array fails
 * with "invalid type: sequence, expected a map".
 */
#include "viewer/ipc_records/free_form_object.hpp"

#include "foundation/json/json_writer.hpp"

namespace qv::viewer::ipc_records {

Decoded<commands::JsonObjectText> decode_free_form_object(const foundation::json::Value& value) {
    if (value.kind != foundation::json::Kind::Object) return unexpected(invalid_type(value, "a map"));
    return commands::JsonObjectText{foundation::json::compact_text(value)};
}

}  // namespace qv::viewer::ipc_records
