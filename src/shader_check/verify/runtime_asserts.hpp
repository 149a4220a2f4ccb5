// What the renderers observed of the values they bound, against the input
// ranges of the shader contracts their proofs assume: the summary of the
// last finished render capture (plus the failures recorded since), or, when
// nothing was observed, the entry points runtime observation is meant to
// cover. Reads the process-wide observation list and changes nothing.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/core/runtime_contracts.hpp"

namespace qv::shader_check::verify {

// One {contract, entry_point, module, path} object per entry-point row of
// the proof target table, in table order.
nlohmann::json runtime_contract_entries();

// The summary of a copy of the observation list, taken under its lock.
nlohmann::json runtime_assert_report();

// The summary of the given observations.
nlohmann::json runtime_assert_report_of(const std::vector<RuntimeContractObservation>& observations);

}  // namespace qv::shader_check::verify
