// The fixed list of shader functions the verifier proves, and the records of
// one verification's outcome. The table's order is the order in which a
// report lists its verdicts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shader_check::verify {

// One proof target. `path` is the shader library path of the source;
// `contract` the key of the embedded contract; `kind` "lemma" for a helper,
// "entry" for a shader entry point.
struct Target {
    std::string_view module;
    std::string_view path;
    std::string_view entry_point;
    std::string_view contract;
    std::string_view kind;
};

// The proof targets in verification order.
std::span<const Target> proof_targets() noexcept;

// One finding of a verification: `file` is a contract key or a source path,
// `line` 1-based (1 when the finding has no line).
struct Alarm {
    std::string file;
    std::string kind;
    std::string detail;
    std::uint64_t line = 1;
    // Distinct causes of this kind met at this line (the detail is the first's).
    std::uint32_t causes = 1;
};

// The outcome of verifying one target: "proven" when no alarm was raised.
// `baseline_proof_status` is set only for runs of a mutated source, to the
// status of the unmutated run. `parsed` says whether the WGSL front end
// parsed the source text.
struct Verdict {
    std::string module;
    std::string path;
    std::string entry_point;
    std::string contract;
    std::string proof_status;
    std::vector<std::string> claims;
    std::vector<Alarm> alarms;
    std::optional<std::string> baseline_proof_status;
    double timing_ms = 0.0;
    bool parsed = false;
};

}  // namespace qv::shader_check::verify
