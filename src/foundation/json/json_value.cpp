/*
 * Converts whichever field `kind` selects to a double; a kind that is no number yields `number`,
 * 0.0 unless set.
 */
#include "foundation/json/json_value.hpp"

namespace qv::foundation::json {

double Value::as_double() const noexcept {
    switch (kind) {
        case Kind::Signed: return static_cast<double>(signed_integer);
        case Kind::Unsigned: return static_cast<double>(unsigned_integer);
        default: return number;
    }
}

}  // namespace qv::foundation::json
