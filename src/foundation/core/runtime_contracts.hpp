// What a renderer is about to bind, checked against the input ranges its
// shader's proof assumes. Passing and excluded observations stay with the
// open render capture; a failing one is published at once and its alarms
// are handed back so that the renderer refuses the render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct RuntimeBindingCheck {
    std::optional<std::uint64_t> length;
    std::string name;
    std::string kind;
    std::string status;
    std::optional<std::string> alarm;
    std::optional<std::uint32_t> binding;
    std::optional<float> observed_min;
    std::optional<float> observed_max;
    std::optional<float> allowed_min;
    std::optional<float> allowed_max;
};

struct RuntimeContractObservation {
    std::string scene;
    std::string pipeline;
    std::string module;
    std::string path;
    std::string entry_point;
    std::string contract;
    std::vector<RuntimeBindingCheck> checked_bindings;
    std::string status = "passed";
    std::optional<std::string> exclusion_reason;

    RuntimeContractObservation(std::string scene, std::string pipeline, std::string module, std::string path,
                               std::string entry_point, std::string contract);

    // Bounds are inclusive; non-finite observations always fail.
    void check_range(std::string_view kind, std::string_view name, std::optional<std::uint32_t> binding,
                     float observed_min, float observed_max, float allowed_min, float allowed_max);
    void check_length(std::string_view kind, std::string_view name, std::optional<std::uint32_t> binding,
                      std::uint64_t observed, std::uint64_t minimum);
    // An input the render path knowingly takes outside the proven domain.
    void exclude_input(std::string_view name, std::uint32_t binding, std::string_view reason, float observed);
};

// Keeps a passing or excluded observation with this thread's open capture;
// publishes a failing one and returns its alarms joined by "; ". Outside a
// capture the observation is dropped and nothing is returned.
std::optional<std::string> record_observation(RuntimeContractObservation observation);

// "{module}::{entry_point} {check}: {alarm}" for every check that is not
// passed and carries an alarm, and "... {check}: check failed without an
// alarm text" for a failed check without one.
std::vector<std::string> observation_failure_lines(const std::vector<RuntimeContractObservation>& observations);

// The thread's capture store: opening sets an empty list, taking returns it
// and closes the store.
void open_observation_capture();
std::optional<std::vector<RuntimeContractObservation>> take_observation_capture();
bool observation_capture_open();

// The observations of the last finished capture plus failures since.
std::vector<RuntimeContractObservation> last_observations();
void replace_last_observations(std::vector<RuntimeContractObservation> observations);

}  // namespace qv
