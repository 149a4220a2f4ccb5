/*
 * Checks one shader entry point against its contract and reports the outcome as a verdict. The
 * contract text is found and parsed first, then the source is parsed, validated and run by an
 * abstract evaluator whose arguments and globals start from the contract's inputs. The states at
 * the function's exits are held against the declared output ranges. Failures at any stage become
 * alarms in the verdict instead of an error return, and the verdict is proven exactly when no
 * alarm was raised.
 */
#include "shader_check/verify/verify_source.hpp"

#include <cctype>
#include <chrono>
#include <string>
#include <variant>

#include "foundation/util/debug_text.hpp"
#include "shader_check/contract/embedded.hpp"
#include "shader_check/contract/expiry.hpp"
#include "shader_check/contract/parser.hpp"
#include "shader_check/contract/semantics.hpp"
#include "shader_check/wgsl/diagnostics.hpp"
#include "shader_check/wgsl/lower.hpp"
#include "shader_check/wgsl/parser.hpp"
#include "shader_check/wgsl/validate.hpp"
#include "shader_check/verify/evaluator.hpp"
#include "shader_check/verify/output_checks.hpp"
#include "shader_check/verify/seed.hpp"

namespace qv::shader_check::verify {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOutputRangeKind = "output_range";

std::string front_end_lower_name() {
    std::string name(shader_check::wgsl::kFrontEndDisplayName);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A parse error is passed on as it is; otherwise the result of lowering is returned, so callers
// handle both stages through one error type.
Result<shader_check::wgsl::Module, shader_check::wgsl::ParseError> verify_parse(std::string_view source) {
    auto tree = shader_check::wgsl::parse(source);
    if (!tree) return unexpected(std::move(tree.error()));
    return shader_check::wgsl::lower_module(*tree);
}

// The entry point of that name, else the function of that name.
std::optional<ir::engine::FunctionRef> verify_select_function(const shader_check::wgsl::Module& module, std::string_view name) {
    // Entry points are searched first, so they win over a plain function of the same name. The
    // index counts within its own list, which is why the reference also records which list it came
    // from.
    for (std::uint32_t i = 0; i < module.entry_points.size(); ++i)
        if (module.entry_points[i].name == name) return ir::engine::FunctionRef::entry_point(i);
    for (std::uint32_t i = 0; i < module.functions.size(); ++i)
        if (module.functions[i].name == name) return ir::engine::FunctionRef::function(i);
    return std::nullopt;
}

// The bound of the first invariant of that form on the value name.
template <class Form>
std::optional<float> verify_argument_bound(const contract::EntryContract& entry, const std::string& name) {
    // The search stops at the first match, even if a later invariant is tighter: bounds 0.5 and
    // then 1.0 on one name give 0.5.
    for (const contract::InvariantContract& invariant : entry.invariants)
        if (const Form* form = std::get_if<Form>(&invariant.form); form && form->name == name) return form->bound;
    return std::nullopt;
}

// Starting values of the globals: the contract's input where it names the
// global, else a constant initialiser, else the value its type allows.
Result<std::vector<ir::value::Value>, std::string> verify_seed_globals(const shader_check::wgsl::Module& module,
                                                                        std::string_view source,
                                                                        const contract::EntryContract& entry) {
    // Initialisers are evaluated apart from the run, so nothing they raise
    // reaches the verdict.
    const ir::engine::Evaluator constants(module, source, entry);
    // Filled in the order of module.globals, one value for each, because the exit checks pair the
    // two lists by index.
    std::vector<ir::value::Value> globals;
    globals.reserve(module.globals.size());
    for (const shader_check::wgsl::GlobalVariable& global : module.globals) {
        // An initialiser counts only if the contract has no input of that name. One that evaluates
        // to Opaque falls through to seeding by type, which can give a more precise value.
        if (!entry.input(global.name) && global.init != shader_check::wgsl::kNoExpression) {
            ir::value::Value init = constants.eval_const(global.init);
            if (init.kind() != ir::value::Value::Kind::Opaque) {
                globals.push_back(std::move(init));
                continue;
            }
        }
        auto seeded = ir::seed_value(module.types, global.type, global.name, entry, std::nullopt);
        if (!seeded) return unexpected(std::move(seeded.error().message));
        globals.push_back(std::move(*seeded));
    }
    return globals;
}

// Runs the selected function from its seeded state and holds its exits
// against the declared output ranges; the evaluator's alarms, or the one
// error that stopped the run.
Result<std::vector<ir::ProofAlarm>, std::string> verify_run(const shader_check::wgsl::Module& module, std::string_view source,
                                                            ir::engine::FunctionRef ref,
                                                            const contract::EntryContract& entry,
                                                            std::vector<ir::engine::SummarisedCall>* summarised_calls) {
    auto function = ref.info(module);
    if (!function) return unexpected(std::move(function.error().message));
    const shader_check::wgsl::Function& f = **function;

    // Arguments keep the function's order, as do the bounds below, so position i means the same
    // parameter in all the lists handed to the evaluator.
    std::vector<ir::value::Value> arguments;
    for (const shader_check::wgsl::FunctionArgument& argument : f.arguments) {
        auto seeded = ir::seed_value(module.types, argument.type, argument.name, entry, std::nullopt);
        if (!seeded) return unexpected(std::move(seeded.error().message));
        arguments.push_back(std::move(*seeded));
    }
    ArgumentBounds bounds = argument_bounds(f, entry);
    auto globals = verify_seed_globals(module, source, entry);
    if (!globals) return unexpected(std::move(globals.error()));

    // A fresh evaluator, separate from the one used for initialisers: its alarms are the ones
    // returned, and the output findings below are added to the same list.
    ir::engine::Evaluator evaluator(module, source, entry);
    evaluator.summarised_calls = summarised_calls;
    auto flow = evaluator.run_function(ref, std::move(arguments), std::move(bounds.min_abs), std::move(bounds.min_norm),
                                       std::move(*globals), {});
    if (!flow) return unexpected(std::move(flow.error().message));

    // Names for the parts of the returned value. Whether the function is an entry point is passed
    // along because it affects how they are derived.
    const std::vector<std::string> names =
        result_output_names(module, f, ref.kind == ir::engine::FunctionRef::Kind::EntryPoint);
    // Returns without a value are skipped here; their globals are still checked further down.
    for (const ir::engine::Returned& r : flow->returns)
        if (r.value)
            for (std::string& finding : returned_value_findings(*r.value, names, entry))
                evaluator.push_alarm(r.line, kOutputRangeKind, std::move(finding));

    // Compares the globals of one exit state with the declared outputs, raising alarms at the
    // given line.
    auto check_globals = [&](const ir::Frame& frame, std::uint64_t line) {
        for (std::size_t g = 0; g < module.globals.size() && g < frame.globals.size(); ++g) {
            const std::string& name = module.globals[g].name;
            if (name.empty()) continue;
            for (const contract::RangeContract& range : entry.outputs)
                if (range.name == name) {
                    if (auto finding = output_range_finding(name, frame.globals[g], range))
                        evaluator.push_alarm(line, kOutputRangeKind, std::move(*finding));
                    // Only the first range declared for a name is used; the next global follows.
                    break;
                }
        }
    };
    for (const ir::engine::Returned& r : flow->returns) check_globals(r.frame, r.line);
    for (const ir::Frame& frame : flow->fallthrough) check_globals(frame, 1);
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return.
    return std::move(evaluator.alarms);
}

}  // namespace

// Pushes one slot per argument to both lists, empty where no invariant applies, to keep them
// aligned. For arguments a and b with only a NormGe of 0.1 on b, min_abs is {none, none} and
// min_norm is {none, 0.1}.
ArgumentBounds argument_bounds(const shader_check::wgsl::Function& function, const contract::EntryContract& entry) {
    ArgumentBounds bounds;
    for (const shader_check::wgsl::FunctionArgument& argument : function.arguments) {
        bounds.min_abs.push_back(verify_argument_bound<contract::InvariantContract::AbsGe>(entry, argument.name));
        bounds.min_norm.push_back(verify_argument_bound<contract::InvariantContract::NormGe>(entry, argument.name));
    }
    return bounds;
}

// The claims state what was checked, not whether it held: they depend only on the target. A pair
// absent from the target list is labelled "kind:fixture".
std::vector<std::string> verdict_claims(std::string_view module, std::string_view entry_point) {
    std::string kind = "fixture";
    for (const Target& t : proof_targets())
        if (t.module == module && t.entry_point == entry_point) {
            kind = std::string(t.kind);
            break;
        }
    return {"kind:" + kind, "no_nan", "no_inf", "no_oob_index", "declared_output_ranges"};
}

Verdict verify_source(const VerifyRequest& request) {
    const Clock::time_point start = Clock::now();
    Verdict verdict;
    verdict.module = std::string(request.module);
    verdict.path = std::string(request.path);
    verdict.entry_point = std::string(request.entry_point);
    verdict.contract = std::string(request.contract);
    // Alarms about the contract are filed under its key, those about the shader under its path.
    const std::string key(request.contract);
    const std::string path(request.path);
    // For findings that concern a whole file, so the line is fixed at 1.
    auto alarm = [&verdict](const std::string& file, std::string kind, std::string detail) {
        verdict.alarms.push_back(Alarm{file, std::move(kind), std::move(detail), 1});
    };

    // A text supplied with the request takes precedence over the embedded one.
    const std::optional<std::string_view> text =
        request.contract_text ? request.contract_text : contract::embedded_contract_text(request.contract);
    std::optional<contract::ContractResult<contract::Contract>> parsed;
    if (text) {
        contract::DayNumber today = 0;
        if (request.today) {
            today = *request.today;
        } else if (auto clock_day = contract::today_from_clock()) {
            today = *clock_day;
        }
        parsed = contract::parse_contract(*text, today);
    }
    // Points into the contract held by parsed, so parsed must stay alive and unchanged while entry
    // is in use.
    const contract::EntryContract* entry = nullptr;
    if (parsed && parsed->ok())
        for (const contract::EntryContract& e : (*parsed)->entries)
            if (e.name == request.entry_point) {
                entry = &e;
                break;
            }
    // Parsed before the contract's outcome is examined, so verdict.parsed is set even when the
    // contract is unusable.
    auto first_module = verify_parse(request.source);
    verdict.parsed = first_module.ok();

    // parsed is filled exactly when text is, which makes the dereferences in the later branches
    // valid. With a valid contract the checks are independent: a missing entry, a wrong path and
    // an expiry can give three alarms at once.
    if (!text) {
        alarm(key, "contract_io", "contract is not embedded in the verifier resource table");
    } else if (!parsed->ok()) {
        alarm(key, "contract_invalid", parsed->error().message);
    } else {
        const contract::Contract& contract = **parsed;
        if (!entry) alarm(key, "contract_entry_missing", "contract has no entry " + foundation::util::debug_quote(request.entry_point));
        if (contract.path != request.path)
            alarm(key, "contract_path_mismatch",
                  "contract names " + foundation::util::debug_quote(contract.path) + ", target is " + foundation::util::debug_quote(request.path));
        // An expired contract is still used: the finding makes the verdict
        // unproven, the rest of the verification still runs.
        if (contract.expired) alarm(key, "contract_expired", "expired on " + contract.expiry);
    }
    if (!first_module) alarm(path, "parse", front_end_lower_name() + " rejected the post-preprocess WGSL source");

    // Without an entry nothing is run, but one of the contract alarms above has then been raised,
    // so the verdict cannot come out as proven.
    if (entry) {
        if (first_module) {
            // A semantic finding does not stop the run; its alarm is listed ahead of those from
            // the evaluator.
            if (auto checked = contract::validate_contract_semantics(*first_module, request.entry_point, *entry); !checked)
                alarm(key, "contract_semantic", checked.error().message);
        }
        auto module = verify_parse(request.source);
        // Declared outside the chain so that the branch that runs the function can use what the
        // selection stored. The chain ends at the first step that fails, so it adds a single
        // ir_validation alarm.
        std::optional<ir::engine::FunctionRef> ref;
        if (!module) {
            alarm(path, "ir_validation", module.error().message);
        } else if (auto valid = shader_check::wgsl::validate_module(*module); !valid) {
            alarm(path, "ir_validation", valid.error().message);
        } else if (!(ref = verify_select_function(*module, request.entry_point))) {
            alarm(path, "ir_validation", std::string(shader_check::wgsl::kFrontEndDisplayName) + " module has no function " +
                                             foundation::util::debug_quote(request.entry_point));
        } else if (auto run = verify_run(*module, request.source, *ref, *entry, request.summarised_calls); !run) {
            alarm(path, "ir_validation", run.error());
        } else {
            // The evaluator's alarms carry no file, so the shader path is added here; line and
            // cause count are kept.
            for (ir::ProofAlarm& a : *run)
                verdict.alarms.push_back(Alarm{path, std::move(a.kind), std::move(a.detail), a.line, a.causes});
        }
    }

    // Must follow the last point where an alarm can be added, since the status is read off the
    // list.
    verdict.proof_status = verdict.alarms.empty() ? "proven" : "unproven";
    verdict.claims = verdict_claims(request.module, request.entry_point);
    verdict.timing_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return verdict;
}

}  // namespace qv::shader_check::verify
