// The attribute filter of boundary loading: one comparison of a property
// with a literal ("name = 'Alpha'", "pop >= 1e6"), read by a literal parser.
// It is no expression language: no conjunctions, no parentheses, no second
// field, so the clause can never do more than compare one value.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_boundary {

enum class WhereOperator { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct WhereClause {
    std::string field;  // taken literally, quotes included
    WhereOperator op = WhereOperator::Equal;
    nlohmann::json literal;  // a string, a boolean, null or a finite number
};

// The clause trimmed of Unicode white space; the operator is the first of
// ">=", "<=", "!=", "==", "=", ">", "<" that occurs anywhere in it, split at
// its first occurrence (none: InvalidArgument "unsupported_option:
// load_boundary where must be a single comparison"); field and literal are
// the trimmed texts around it (either empty: "... where comparison is
// incomplete"). The literal is the text between a pair of matching single
// or double quotes (no escapes; a lone quote is no pair), true, false, null
// or none in any ASCII case, or a decimal number ("... invalid
// load_boundary where literal {text}", quoted, for anything else; "...
// load_boundary where literal must be finite" for an infinity or NaN).
gis::GisResult<WhereClause> parse_where_clause(std::string_view clause);

// Whether a feature passes: its "properties" member's field compared with
// the literal. Numbers compare as doubles (7 equals 7.0); equality of other
// values needs the same JSON type and value; the orderings hold only
// between numbers. A feature without the field (or without a properties
// object) passes only "!=".
bool where_clause_keeps(const WhereClause& clause, const nlohmann::json& feature);

}  // namespace qv::geo::vector_boundary
