// What a verified function's exits are held against: the names its result
// is matched by, and the finding of a value outside its declared range.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shader_check/contract/contract.hpp"
#include "shader_check/verify/value.hpp"
#include "shader_check/wgsl/ir.hpp"

namespace qv::shader_check::verify {

// The output names of the function's result, in order: one per structure
// member (an unnamed member leaves an empty slot), else "return" for a plain
// function or an unbound result, "builtin:" + the built-in or "location" +
// n for an entry point's bound result; none without a result.
std::vector<std::string> result_output_names(const shader_check::wgsl::Module& module, const shader_check::wgsl::Function& function,
                                             bool entry_point);

// The shortest decimal that reads back to the same float, never with an
// exponent ("0.000001", "65504").
std::string plain_decimal(float x);

// The detail of an "output_range" finding when the value lies outside the
// range (NaN allowed only where the range says so), else nothing.
std::optional<std::string> output_range_finding(const std::string& name, const ir::value::Value& v,
                                                const contract::RangeContract& range);

// The findings of one returned value, in the order checked: a Composite is
// checked element by element against two or more names, anything else whole
// against the first; pairs stop at the shorter list; an empty slot or a name
// without a declared range checks nothing.
std::vector<std::string> returned_value_findings(const ir::value::Value& returned, const std::vector<std::string>& names,
                                                 const contract::EntryContract& entry);

}  // namespace qv::shader_check::verify
