// Work registered to run early at exit runs before functions registered
// with std::atexit after it, and before static objects made after it: the
// order std::atexit alone would reverse.
#include "foundation/util/early_exit.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace qv::foundation::util {
namespace {

bool early_work_ran = false;

void early_work() { early_work_ran = true; }

// Registered after the early work; plain std::atexit would run it first.
void check_early_work_ran() { _exit(early_work_ran ? 0 : 3); }

// A static made after the registration, as a library makes one on first use.
struct LateStatic {
    ~LateStatic() {
        if (!early_work_ran) _exit(4);
    }
};

int exit_status_of_child(void (*body)()) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EarlyExitFreshProcess, WorkRunsBeforeLaterAtexitFunctions) {
    EXPECT_EQ(exit_status_of_child([] {
                  run_early_at_exit(&early_work);
                  std::atexit(&check_early_work_ran);
              }),
              0);
}

TEST(EarlyExitFreshProcess, WorkRunsBeforeLaterStaticsAreDestroyed) {
    EXPECT_EQ(exit_status_of_child([] {
                  run_early_at_exit(&early_work);
                  static LateStatic late;
                  (void)late;
              }),
              0);
}

TEST(EarlyExitFreshProcess, WorkRegisteredTwiceRunsOnce) {
    static int runs = 0;
    EXPECT_EQ(exit_status_of_child([] {
                  auto count = [] { ++runs; };
                  run_early_at_exit(count);
                  run_early_at_exit(count);
                  std::atexit([] { _exit(runs); });
              }),
              1);
}

}  // namespace
}  // namespace qv::foundation::util
