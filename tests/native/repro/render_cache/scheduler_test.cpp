/*
 * Runs small render graphs through GraphScheduler and checks which passes are executed, which are
 * restored from the store on disk, and what the report says of them. ThreePassGraph and PassChain
 * build the plans, seed() or a literal map gives the external resource its key, and
 * RecordingExecutor plays the part of the GPU work and notes each request. A typical test makes a
 * warm run that fills the store, changes something in the graph or on disk, and runs again with a
 * second scheduler on the same folder. Since into_report() consumes its scheduler, tests that
 * still need the store afterwards use report() or look at the store without it.
 */
#include "repro/render_cache/scheduler.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>

#include "gpu/render_graph/graph_builder.hpp"
#include "support.hpp"
#include "support/log_capture.hpp"

namespace qv::repro::render_cache {
namespace {

using gpu::render_graph::PassDesc;
using gpu::render_graph::RendererGraphBuilder;
using gpu::render_graph::ResourceHandle;
using Names = std::vector<std::string>;

// A three-pass graph: "a.prepare" turns the external height into "prepared",
// "b.shade" turns "prepared" into "beauty", "c.other" reads only the height.
struct ThreePassGraph {
    // Handles into this instance's own plan. Tests use them to seed the run and to look up a
    // resource's key in the returned map, which leads to the entry folder on disk.
    ResourceHandle height, prepared, beauty, other;
    gpu::render_graph::RendererGraphPlan plan;

    // a_parameters changes the parameter bytes of "a.prepare" alone, and a_disabled, when given,
    // marks that pass as one that must not be cached. The other two passes are the same in each
    // instance, so differences between runs can be traced to the first pass.
    explicit ThreePassGraph(std::string a_parameters = "p", std::optional<std::string> a_disabled = std::nullopt) {
        RendererGraphBuilder b;
        // The label is what error messages call the resource, as in the test of a missing key.
        auto named = [&](const char* label) {
            gpu::render_graph::ResourceDesc desc;
            desc.label = label;
            return b.add_resource(desc);
        };
        height = named("height");
        prepared = named("prepared");
        beauty = named("beauty");
        other = named("other");
        auto declare = [&](const char* name, std::vector<ResourceHandle> reads, std::vector<ResourceHandle> writes,
                           std::string parameters, std::optional<std::string> disabled) {
            // The callback holds references to the arguments of declare, so it is usable only
            // until this add_pass call returns.
            auto made = b.add_pass(name, [&](PassDesc& d) -> Result<void> {
                d.reads = reads;
                d.writes = writes;
                d.pipeline_descriptor = {1, 2};
                d.parameter_bytes.assign(parameters.begin(), parameters.end());
                d.cache_disabled_reason = disabled;
                return {};
            });
            EXPECT_TRUE(made.ok());
        };
        // "c.other" shares the height with "a.prepare" but not its output. It is the control:
        // whatever happens to the first pass may reach "b.shade" but must leave "c.other" alone.
        declare("a.prepare", {height}, {prepared}, a_parameters, a_disabled);
        declare("b.shade", {prepared}, {beauty}, "q", std::nullopt);
        declare("c.other", {height}, {other}, "r", std::nullopt);
        plan = std::move(b).compile().value();
    }
};

// Records what it was asked to do; Execute returns "<pass>-output".
struct RecordingExecutor {
    // Both lists are in call order. kept runs parallel to executed, with one flag for each
    // executed pass.
    Names executed, restored;
    std::vector<bool> kept;

    // The returned function points back to this object, so the recorder has to outlive the run and
    // stay where it is. For ExecutePass it answers with the output; for RestorePass it answers
    // with an empty optional, as there is nothing new to store.
    PassExecutor executor() {
        return [this](const std::string& pass, const PassAction& action) -> Result<std::optional<Bytes>> {
            if (const auto* run = std::get_if<ExecutePass>(&action)) {
                executed.push_back(pass);
                kept.push_back(run->keep_output);
                // Derived from the pass name alone, so a later run with a new recorder can check a
                // restored blob without knowing the earlier run. "b.shade" gives "b.shade-output",
                // 14 bytes.
                const std::string out = pass + "-output";
                return std::optional<Bytes>(Bytes(out.begin(), out.end()));
            }
            const auto& restore = std::get<RestorePass>(action);
            // Makes each test that uses this executor fail if a blob reaches the wrong pass or
            // arrives changed.
            EXPECT_EQ(std::string(restore.blob->begin(), restore.blob->end()), pass + "-output");
            restored.push_back(pass);
            return std::optional<Bytes>();
        };
    }
};

// Each call of scheduler() opens the same cache folder below dir_, so two schedulers in one test
// stand for two separate runs that share what is on disk.
class GraphSchedulerTest : public test_support::TempDirTest {
protected:
    GraphScheduler scheduler(bool with_store = true) {
        GraphScheduler s;
        // The same bytes for each scheduler, so that the engine gives no reason for a second run
        // to miss.
        s.engine_fingerprint_bytes = {7};
        // A bound of 1048576 bytes, far above what the few short outputs of a test take.
        if (with_store) s.store = ContentStore::open(dir_ / "cache", 1 << 20, true).value();
        return s;
    }
    // Height is written by no pass, so its key has to come from outside. It is made from fixed
    // text and is therefore equal in each run, without which no second run could find the first
    // one's entries.
    ResourceKeys seed(const ThreePassGraph& g) { return {{g.height, leaf_key(bytes_of("heights"))}}; }
};

TEST_F(GraphSchedulerTest, WithoutAStoreEveryPassRunsAndKeysAreStillDerived) {
    ThreePassGraph g;
    RecordingExecutor exec;
    auto s = scheduler(false);
    auto keys = s.execute_graph_with(g.plan, seed(g), exec.executor());
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(exec.executed, (Names{"a.prepare", "b.shade", "c.other"}));
    // Without a store there is nothing to keep an output for, so the executor is told that it need
    // not hand one over.
    EXPECT_EQ(exec.kept, (std::vector<bool>{false, false, false}));
    // The seeded height and the three resources that the passes write.
    EXPECT_EQ(keys->size(), 4u);
    const CacheReport report = std::move(s).into_report();
    // Passes run without a store count neither as hits nor as misses.
    EXPECT_TRUE(report.hits.empty() && report.misses.empty());
    EXPECT_EQ(report.bytes_written, 0u);
}

TEST_F(GraphSchedulerTest, ASecondIdenticalRunRestoresEveryPass) {
    ThreePassGraph g;
    RecordingExecutor first_exec;
    auto first = scheduler();
    ASSERT_TRUE(first.execute_graph_with(g.plan, seed(g), first_exec.executor()).ok());
    const CacheReport first_report = std::move(first).into_report();
    EXPECT_EQ(first_report.misses, (Names{"a.prepare", "b.shade", "c.other"}));
    EXPECT_EQ(first_exec.kept, (std::vector<bool>{true, true, true}));
    // Counts the blobs only, not their metadata: 16 + 14 + 14 = 44 bytes.
    EXPECT_EQ(first_report.bytes_written, std::string("a.prepare-outputb.shade-outputc.other-output").size());

    RecordingExecutor second_exec;
    auto second = scheduler();
    ASSERT_TRUE(second.execute_graph_with(g.plan, seed(g), second_exec.executor()).ok());
    const CacheReport report = std::move(second).into_report();
    EXPECT_EQ(report.hits, (Names{"a.prepare", "b.shade", "c.other"}));
    EXPECT_TRUE(second_exec.executed.empty());
    EXPECT_EQ(report.bytes_read, first_report.bytes_written);
    // The time saved depends on the clock, so only its sign can be checked.
    EXPECT_GE(report.wall_ms_saved, 0.0);
}

// An executor may keep a restored blob past its call by taking it: the
// report still counts what was read.
TEST_F(GraphSchedulerTest, ARestoreThatTakesItsBlobStillCountsItsBytes) {
    ThreePassGraph g;
    RecordingExecutor fill;
    auto first = scheduler();
    ASSERT_TRUE(first.execute_graph_with(g.plan, seed(g), fill.executor()).ok());
    const std::uint64_t written = std::move(first).into_report().bytes_written;

    std::vector<Bytes> kept;
    auto second = scheduler();
    auto ran = second.execute_graph_with(g.plan, seed(g), [&](const std::string&, const PassAction& action)
                                             -> Result<std::optional<Bytes>> {
        // Leaves the scheduler's blob empty, so the count of bytes read must not be taken from the
        // blob after this call. std::get also throws if a pass is asked to execute, which would
        // mean that its entry was not found.
        kept.push_back(std::move(*std::get<RestorePass>(action).blob));
        return std::optional<Bytes>();
    });
    ASSERT_TRUE(ran.ok()) << ran.error().full_text();
    const CacheReport report = std::move(second).into_report();
    EXPECT_EQ(report.hits, (Names{"a.prepare", "b.shade", "c.other"}));
    EXPECT_EQ(report.bytes_read, written);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(std::string(kept[1].begin(), kept[1].end()), "b.shade-output");
}

TEST_F(GraphSchedulerTest, AChangedFirstPassMissesItAndEverythingDownstream) {
    RecordingExecutor warm;
    ThreePassGraph original;
    auto first = scheduler();
    ASSERT_TRUE(first.execute_graph_with(original.plan, seed(original), warm.executor()).ok());

    ThreePassGraph changed("p2");
    RecordingExecutor exec;
    auto s = scheduler();
    ASSERT_TRUE(s.execute_graph_with(changed.plan, seed(changed), exec.executor()).ok());
    const CacheReport report = std::move(s).into_report();
    // "b.shade" misses although the executor gives "a.prepare" the same output bytes as before. A
    // resource's key follows from how it was made, not from its content, so the new parameters of
    // the first pass change the key of "prepared" and with it that of "b.shade".
    EXPECT_EQ(report.misses, (Names{"a.prepare", "b.shade"}));
    EXPECT_EQ(report.hits, Names{"c.other"});
}

TEST_F(GraphSchedulerTest, AStoredOutputChangedOnDiskIsNotRestoredButRunAgain) {
    ThreePassGraph g;
    RecordingExecutor warm;
    auto first = scheduler();
    auto keys = first.execute_graph_with(g.plan, seed(g), warm.executor());
    ASSERT_TRUE(keys.ok());
    // Same length, other bytes: only the recorded digest tells them apart.
    test_support::write_text(first.store->entry_dir(keys->at(g.prepared)) / "blob", "a.prepare-outpuT");

    RecordingExecutor exec;  // fails the test if it is handed anything but a pass's own output
    auto s = scheduler();
    ASSERT_TRUE(s.execute_graph_with(g.plan, seed(g), exec.executor()).ok());
    // Running "a.prepare" again does not change its key, since its inputs and parameters are the
    // same. The entries of the later passes therefore still fit and are restored.
    EXPECT_EQ(exec.executed, Names{"a.prepare"});
    EXPECT_EQ(exec.restored, (Names{"b.shade", "c.other"}));
    EXPECT_EQ(test_support::names_in(s.store->quarantine_dir()).size(), 1u);
}

// A stored output whose entry checks out but which the run cannot take
// (another writer's layout, say) is a miss: set aside with one warning, the
// pass run and stored anew, the later passes still restored.
TEST_F(GraphSchedulerTest, AStoredOutputTheRunCannotTakeIsSetAsideAndRunAgain) {
    ThreePassGraph g;
    RecordingExecutor warm;
    auto first = scheduler();
    auto keys = first.execute_graph_with(g.plan, seed(g), warm.executor());
    ASSERT_TRUE(keys.ok());
    // The key is the same in the run below, so this path names both the entry that is set aside
    // and the one written in its place.
    const auto entry = first.store->entry_dir(keys->at(g.prepared));

    // Stays in force to the end of the test and gathers records over both later runs, so the count
    // has to be one after the first of them and still one after the second.
    qv::testing::LogCapture logs(foundation::util::log::Level::Warn);
    RecordingExecutor exec;
    const PassExecutor recording = exec.executor();
    std::vector<std::string> refused;
    auto s = scheduler();
    auto ran = s.execute_graph_with(g.plan, seed(g), [&](const std::string& pass, const PassAction& action)
                                        -> Result<std::optional<Bytes>> {
        // Refuses the restore only. The request to execute the same pass that follows goes on to
        // the recorder, which supplies the output to be stored.
        if (pass == "a.prepare" && std::holds_alternative<RestorePass>(action)) {
            refused.push_back(pass);
            // The kind decides what happens: invalid data speaks against the entry, while the
            // render error in the next test speaks against the run.
            return unexpected(Error::invalid_data("stored prepared block of 9 bytes, expected 16"));
        }
        return recording(pass, action);
    });
    ASSERT_TRUE(ran.ok()) << ran.error().full_text();
    EXPECT_EQ(refused, Names{"a.prepare"});
    EXPECT_EQ(exec.executed, Names{"a.prepare"});
    EXPECT_EQ(exec.kept, std::vector<bool>{true});
    EXPECT_EQ(exec.restored, (Names{"b.shade", "c.other"}));
    const CacheReport report = s.report();
    // The refused pass counts as a miss and not as a hit too, and the blob that was read for it is
    // left out of bytes_read, which is 14 + 14 = 28.
    EXPECT_EQ(report.misses, Names{"a.prepare"});
    EXPECT_EQ(report.hits, (Names{"b.shade", "c.other"}));
    EXPECT_EQ(report.bytes_written, std::string("a.prepare-output").size());
    EXPECT_EQ(report.bytes_read, std::string("b.shade-outputc.other-output").size());
    const std::vector<qv::testing::LogRecord> warnings = logs.records();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, foundation::util::log::Level::Warn);
    EXPECT_EQ(warnings[0].target, "quarvex::core::render_cache");
    EXPECT_EQ(warnings[0].message, "Ignoring damaged render cache entry '" + entry.string() +
                                       "' (its output cannot be restored: stored prepared block of 9 bytes, "
                                       "expected 16): set aside, to be computed again");
    EXPECT_EQ(test_support::names_in(s.store->quarantine_dir()).size(), 1u);
    // The fresh blob lies under the entry's old name, while the refused one is in quarantine.
    EXPECT_EQ(test_support::read_text(entry / "blob"), "a.prepare-output");

    // Stored anew: the next run restores every pass and sets nothing aside.
    RecordingExecutor next;
    auto again = scheduler();
    ASSERT_TRUE(again.execute_graph_with(g.plan, seed(g), next.executor()).ok());
    EXPECT_TRUE(next.executed.empty());
    EXPECT_EQ(next.restored, (Names{"a.prepare", "b.shade", "c.other"}));
    EXPECT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(test_support::names_in(again.store->quarantine_dir()).size(), 1u);
}

// Any other failure of a restore is the run's, not the entry's: it ends the
// run and the entry stays.
TEST_F(GraphSchedulerTest, ARestoreFailingForAnotherReasonEndsTheRunAndKeepsTheEntry) {
    ThreePassGraph g;
    RecordingExecutor warm;
    // The scheduler is a temporary and gone after this statement; what it stored stays on disk for
    // the next one.
    ASSERT_TRUE(scheduler().execute_graph_with(g.plan, seed(g), warm.executor()).ok());
    auto s = scheduler();
    int calls = 0;
    auto ran = s.execute_graph_with(g.plan, seed(g), [&](const std::string&, const PassAction&)
                                        -> Result<std::optional<Bytes>> {
        ++calls;
        return unexpected(Error::render("device lost while restoring"));
    });
    ASSERT_FALSE(ran.ok());
    EXPECT_EQ(ran.error().display(), "Render error: device lost while restoring");
    // The run ends at the first pass: it is not executed instead, and the later passes are not
    // offered for restoring.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(test_support::names_in(s.store->quarantine_dir()).empty());
    EXPECT_EQ(s.store->entries().value().size(), 3u);
}

TEST_F(GraphSchedulerTest, ConsumersOfAnUncachedPassRunEveryTime) {
    for (int run = 0; run < 2; ++run) {
        // Any text here turns caching off for "a.prepare"; the pass itself is otherwise the usual
        // one.
        ThreePassGraph g("p", "reads live state");
        RecordingExecutor exec;
        auto s = scheduler();
        ASSERT_TRUE(s.execute_graph_with(g.plan, seed(g), exec.executor()).ok());
        const CacheReport report = std::move(s).into_report();
        // In the first run nothing is stored yet. In the second only "c.other" is found:
        // "a.prepare" is not stored by its own wish, and "b.shade" is not stored either, because
        // it reads the output of an uncached pass. Both are still reported as misses.
        const Names ran = run == 0 ? Names{"a.prepare", "b.shade", "c.other"} : Names{"a.prepare", "b.shade"};
        EXPECT_EQ(exec.executed, ran) << "run " << run;
        EXPECT_EQ(report.misses, ran);
        // 14 bytes for "c.other-output" in the first run, then nothing, as the two passes that run
        // again are not kept.
        EXPECT_EQ(report.bytes_written, run == 0 ? std::string("c.other-output").size() : 0u);
        EXPECT_EQ(report.hits, run == 0 ? Names{} : Names{"c.other"});
    }
}

TEST_F(GraphSchedulerTest, AResourceWithoutAKeyStopsTheRunBeforeLaterPasses) {
    ThreePassGraph g;
    RecordingExecutor exec;
    auto s = scheduler();
    // With no seed the first pass already lacks the key of its input, so the run stops before the
    // executor is called at all.
    auto keys = s.execute_graph_with(g.plan, {}, exec.executor());
    ASSERT_FALSE(keys.ok());
    const Error& error = keys.error();
    EXPECT_EQ(error.kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(error.message(), "framegraph pass \"a.prepare\" reads resource \"height\" before it has a key");
    EXPECT_TRUE(exec.executed.empty());
}

TEST_F(GraphSchedulerTest, ExecutorContractViolationsAreInvalidData) {
    ThreePassGraph g;
    auto s = scheduler();
    // Gives the answer that fits a restore to each request. The store is empty, so the first
    // request is to execute, and an output is owed.
    auto silent = [](const std::string&, const PassAction&) -> Result<std::optional<Bytes>> {
        return std::optional<Bytes>();
    };
    auto keys = s.execute_graph_with(g.plan, seed(g), silent);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().kind(), ErrorKind::InvalidData);
    EXPECT_EQ(keys.error().message(), "graph pass \"a.prepare\" restored without a cached blob");
    auto failing = [](const std::string&, const PassAction&) -> Result<std::optional<Bytes>> {
        return unexpected(Error::render("pass failed"));
    };
    // Opens the folder of the run above, which stored nothing, so the executor is again asked to
    // execute the first pass.
    auto again = scheduler().execute_graph_with(g.plan, seed(g), failing);
    ASSERT_FALSE(again.ok());
    // The executor's own error is passed on unchanged, kind and all.
    EXPECT_EQ(again.error().display(), "Render error: pass failed");
}

TEST_F(GraphSchedulerTest, AStoreFailureReachesTheCallerWithTheSystemsCode) {
    ThreePassGraph g;
    RecordingExecutor warm;
    ASSERT_TRUE(scheduler().execute_graph_with(g.plan, seed(g), warm.executor()).ok());
    auto s = scheduler();
    // A damaged entry is set aside into the quarantine folder, which is gone.
    const std::vector<std::filesystem::path> entries = s.store->entries().value();
    ASSERT_FALSE(entries.empty());
    // Each entry is damaged, so it does not matter which one the scheduler reads first.
    for (const auto& entry : entries) test_support::write_text(entry / "blob", "damaged");
    std::filesystem::remove_all(s.store->quarantine_dir());

    RecordingExecutor exec;
    // The damaged entry alone would be a miss and the pass would run. It is the failure to set the
    // entry aside that ends the run, before any pass is executed.
    auto keys = s.execute_graph_with(g.plan, seed(g), exec.executor());
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error().kind(), ErrorKind::Io);
    EXPECT_EQ(keys.error().os_code(), ENOENT);
    EXPECT_EQ(keys.error().message(), "DIZUVIZUZ cannot read the status of " + s.store->quarantine_dir().string() +
                                          ": No such file or directory (os error 2)");
    EXPECT_TRUE(exec.executed.empty());
}

}  // namespace
}  // namespace qv::repro::render_cache

namespace qv::repro::render_cache {
namespace {

// A chain of passes, each reading the one before: longer than the few
// entries the scheduler reads ahead, so later reads start as earlier
// passes take theirs.
struct PassChain {
    // Written by no pass, so a run has to be seeded with its key.
    ResourceHandle source;
    gpu::render_graph::RendererGraphPlan plan;
    Names names;
    // Parallel to names: outputs[i] is what the pass names[i] writes.
    std::vector<ResourceHandle> outputs;

    // Pass i reads what pass i - 1 wrote: pass0 reads source and writes stage0, pass1 reads stage0
    // and writes stage1. No two passes are independent, which leaves a single valid order.
    explicit PassChain(int length) {
        RendererGraphBuilder b;
        gpu::render_graph::ResourceDesc desc;
        desc.label = "source";
        source = b.add_resource(desc);
        ResourceHandle previous = source;
        for (int i = 0; i < length; ++i) {
            desc.label = "stage" + std::to_string(i);
            const ResourceHandle out = b.add_resource(desc);
            names.push_back("pass" + std::to_string(i));
            outputs.push_back(out);
            // Reads previous by reference, so it has to run before previous is moved on to out
            // below; later it would make the pass read its own output.
            auto made = b.add_pass(names.back(), [&](PassDesc& d) -> Result<void> {
                d.reads = {previous};
                d.writes = {out};
                d.pipeline_descriptor = {1, 2};
                return {};
            });
            EXPECT_TRUE(made.ok());
            previous = out;
        }
        plan = std::move(b).compile().value();
    }
};

TEST_F(GraphSchedulerTest, AChainLongerThanTheReadsAheadIsRestoredInOrder) {
    PassChain chain(11);
    const ResourceKeys seeded{{chain.source, leaf_key(bytes_of("source"))}};
    RecordingExecutor warm;
    auto first = scheduler();
    ASSERT_TRUE(first.execute_graph_with(chain.plan, seeded, warm.executor()).ok());
    EXPECT_EQ(warm.executed, chain.names);

    RecordingExecutor exec;
    auto second = scheduler();
    ASSERT_TRUE(second.execute_graph_with(chain.plan, seeded, exec.executor()).ok());
    EXPECT_TRUE(exec.executed.empty());
    // Compares the order too: reads may overlap, but the restores have to follow the graph.
    EXPECT_EQ(exec.restored, chain.names);
    EXPECT_EQ(std::move(second).into_report().hits, chain.names);
}

// The work after a read ahead sees each restored pass's stored blob once,
// before that pass's restore; a run that finds nothing stored gives it
// nothing, and a changed entry, set aside, gives it nothing either.
TEST_F(GraphSchedulerTest, WorkAfterAReadAheadSeesEachStoredBlobBeforeItsRestore) {
    PassChain chain(6);
    const ResourceKeys seeded{{chain.source, leaf_key(bytes_of("source"))}};
    // Guards seen, which both the hook and the executor use, so that the hook may run on another
    // thread than the executor.
    std::mutex seen_mutex;
    std::map<std::string, std::string> seen;
    // Both schedulers made here fill the same map. The check after the first run, that it is still
    // empty, is needed for the counts of the second.
    auto with_work = [&] {
        GraphScheduler s = scheduler();
        s.after_read_ahead = [&](const std::string& pass, const StoreEntry& entry) {
            std::lock_guard lock(seen_mutex);
            // emplace() reports false for a name already present, so a second call for one pass
            // fails the test.
            EXPECT_TRUE(seen.emplace(pass, std::string(entry.blob.begin(), entry.blob.end())).second) << pass;
        };
        return s;
    };
    RecordingExecutor warm;
    auto first = with_work();
    auto first_keys = first.execute_graph_with(chain.plan, seeded, warm.executor());
    ASSERT_TRUE(first_keys.ok());
    EXPECT_TRUE(seen.empty());

    // Same length, other bytes: only the recorded digest tells them apart.
    test_support::write_text(first.store->entry_dir(first_keys->at(chain.outputs[2])) / "blob", "pass2-outpuT");
    Names restored_after_work;
    auto second = with_work();
    RecordingExecutor exec;
    const PassExecutor recording = exec.executor();
    auto keys = second.execute_graph_with(chain.plan, seeded, [&](const std::string& pass, const PassAction& action) {
        if (std::holds_alternative<RestorePass>(action)) {
            std::lock_guard lock(seen_mutex);
            // Notes a pass only if the hook has already been given its blob. A hook that came
            // after the restore would leave a gap in this list and fail the comparison below.
            if (seen.count(pass) != 0) restored_after_work.push_back(pass);
        }
        return recording(pass, action);
    });
    ASSERT_TRUE(keys.ok()) << keys.error().message();
    EXPECT_EQ(exec.executed, Names{"pass2"});
    Names all_but_changed = chain.names;
    // Takes out pass2 and leaves pass0, pass1, pass3, pass4 and pass5. The passes after it are
    // still restored, since running pass2 again does not change its key.
    all_but_changed.erase(all_but_changed.begin() + 2);
    EXPECT_EQ(restored_after_work, all_but_changed);
    EXPECT_EQ(seen.size(), all_but_changed.size());
    for (const auto& [pass, blob] : seen) EXPECT_EQ(blob, pass + "-output");
}

}  // namespace
}  // namespace qv::repro::render_cache
