/*
 * Checks observed input ranges and lengths against allowed ones and routes the results. The check
 * methods append one entry per input to an observation and lower its overall status;
 * record_observation then files the finished observation by that status. Passing and excluded ones
 * go to the thread-local capture, which needs no lock, and failing ones go straight to the
 * process-wide list behind last_mutex. A capture must be open on the recording thread, or the
 * observation is dropped whatever its status.
 */
#include "foundation/core/runtime_contracts.hpp"

#include <cmath>
#include <mutex>

#include "foundation/util/number_text.hpp"

namespace qv {

namespace {

thread_local std::optional<std::vector<RuntimeContractObservation>> current;
std::mutex last_mutex;
std::vector<RuntimeContractObservation> last;

using foundation::util::plain_number;

}  // namespace

RuntimeContractObservation::RuntimeContractObservation(std::string scene_, std::string pipeline_,
                                                       std::string module_, std::string path_,
                                                       std::string entry_point_, std::string contract_)
    : scene(std::move(scene_)),
      pipeline(std::move(pipeline_)),
      module(std::move(module_)),
      path(std::move(path_)),
      entry_point(std::move(entry_point_)),
      contract(std::move(contract_)) {}

void RuntimeContractObservation::check_range(std::string_view kind, std::string_view name,
                                             std::optional<std::uint32_t> binding, float observed_min,
                                             float observed_max, float allowed_min, float allowed_max) {
    std::optional<std::string> alarm;
    // Tested first because comparisons with NaN are false, so a NaN bound would slip through the
    // range test below as a pass.
    if (!std::isfinite(observed_min) || !std::isfinite(observed_max)) {
        alarm = std::string(name) + " observed non-finite range [" + plain_number(observed_min) + ", " +
                plain_number(observed_max) + "]";
    } else if (allowed_min > observed_min || observed_max > allowed_max) {
        alarm = std::string(name) + " observed range [" + plain_number(observed_min) + ", " +
                plain_number(observed_max) + "] outside [" + plain_number(allowed_min) + ", " +
                plain_number(allowed_max) + "]";
    }
    // A failure overrides "passed" and "excluded" alike, and later passing checks do not reset it.
    // The entry is appended either way, so the observation also lists what passed.
    if (alarm) status = "failed";
    checked_bindings.push_back({std::nullopt, std::string(name), std::string(kind), alarm ? "failed" : "passed", alarm,
                                binding, observed_min, observed_max, allowed_min, allowed_max});
}

void RuntimeContractObservation::check_length(std::string_view kind, std::string_view name,
                                              std::optional<std::uint32_t> binding, std::uint64_t observed,
                                              std::uint64_t minimum) {
    std::optional<std::string> alarm;
    // The minimum itself passes: with a minimum of 4, a length of 4 is accepted and 3 gives
    // "length 3 is below minimum 4".
    if (observed < minimum) {
        alarm = std::string(name) + " length " + std::to_string(observed) + " is below minimum " +
                std::to_string(minimum);
        status = "failed";
    }
    checked_bindings.push_back({observed, std::string(name), std::string(kind), alarm ? "failed" : "passed", alarm,
                                binding, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
}

void RuntimeContractObservation::exclude_input(std::string_view name, std::uint32_t binding, std::string_view reason,
                                               float observed) {
    // Only a passing status is lowered, so an exclusion cannot hide a failure found before it.
    // Together with the checks, "failed" wins in whichever order the calls come.
    if (status == "passed") status = "excluded";
    exclusion_reason = exclusion_reason ? *exclusion_reason + "; " + std::string(reason) : std::string(reason);
    // The single observed value fills both ends of the observed range. No comparison is made here,
    // so the zero allowed bounds are not limits that were tested.
    checked_bindings.push_back({std::nullopt, std::string(name), "proof_domain", "excluded", std::nullopt, binding,
                                observed, observed, 0.0f, 0.0f});
}

std::optional<std::string> record_observation(RuntimeContractObservation observation) {
    if (!current) return std::nullopt;
    if (observation.status == "passed" || observation.status == "excluded") {
        current->push_back(std::move(observation));
        return std::nullopt;
    }
    // The alarms must be gathered before the observation is moved into the list below. A failed
    // observation without alarm texts returns an empty string, not nullopt, so callers must test
    // whether the optional is set rather than whether its text is empty.
    std::string alarms;
    for (const auto& check : observation.checked_bindings) {
        if (!check.alarm) continue;
        if (!alarms.empty()) alarms += "; ";
        alarms += *check.alarm;
    }
    std::lock_guard lock(last_mutex);
    last.push_back(std::move(observation));
    return alarms;
}

std::vector<std::string> observation_failure_lines(const std::vector<RuntimeContractObservation>& observations) {
    std::vector<std::string> lines;
    for (const auto& o : observations) {
        for (const auto& c : o.checked_bindings) {
            // Excluded entries made by exclude_input carry no alarm and are not "failed", so they
            // match neither branch and give no line.
            if (c.status != "passed" && c.alarm) {
                lines.push_back(o.module + "::" + o.entry_point + " " + c.name + ": " + *c.alarm);
            } else if (c.status == "failed") {
                // A failure is never dropped for want of its text.
                lines.push_back(o.module + "::" + o.entry_point + " " + c.name +
                                ": check failed without an alarm text");
            }
        }
    }
    return lines;
}

void open_observation_capture() { current.emplace(); }

std::optional<std::vector<RuntimeContractObservation>> take_observation_capture() {
    auto out = std::move(current);
    // Moving out leaves the optional engaged; the reset is what makes observation_capture_open()
    // false and later observations on this thread drop.
    current.reset();
    return out;
}

bool observation_capture_open() { return current.has_value(); }

std::vector<RuntimeContractObservation> last_observations() {
    std::lock_guard lock(last_mutex);
    return last;
}

void replace_last_observations(std::vector<RuntimeContractObservation> observations) {
    std::lock_guard lock(last_mutex);
    // Replaces the whole list, so failures published earlier remain only if the argument contains
    // them.
    last = std::move(observations);
}

}  // namespace qv
