// The stop signals are held back only while a descriptor can take them: a
// run that cannot have one is still ended by them as any program is.

#include "machine/front/stop_request.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace machine::front {
namespace {

constexpr int HELD_BACK = 1;
constexpr int NO_DESCRIPTOR_EXPECTED = 2;

TEST(StopRequest, WithoutADescriptorTheSignalsAreNotHeldBack) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No new descriptor can be had in the child.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(NO_DESCRIPTOR_EXPECTED);
    StopRequest stop;
    if (stop.descriptor() >= 0) _exit(NO_DESCRIPTOR_EXPECTED);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      if (sigismember(&blocked, signal_number)) _exit(HELD_BACK);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace machine::front
