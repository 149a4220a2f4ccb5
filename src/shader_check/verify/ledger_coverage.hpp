// Whether the proof targets and the ledger of unproven shaders together
// account for every registered shader exactly once.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "shader_check/contract/contract_error.hpp"

namespace qv::shader_check::verify {

// Fails when a target source or a ledger path is not registered, or when a
// path is both a target source and in the ledger (each message ends in the
// offending paths, quoted, in byte order). Otherwise the registered paths
// that are neither, in byte order: not an error, a gap the report shows.
contract::ContractResult<std::vector<std::string>> validate_ledger_coverage(const std::set<std::string>& registered,
                                                                            const std::set<std::string>& proven,
                                                                            const std::set<std::string>& ledger);

}  // namespace qv::shader_check::verify
