/*
 * Runs a function in a forked child that first gives up root if it has it, and returns the
 * function's result through the child's exit code.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::testing {

namespace {

constexpr uid_t Nobody = 65534;
constexpr int CouldNotDrop = 125;

bool DropRoot() {
  if (::geteuid() != 0) return true;
  // The groups go first: once setuid has succeeded, the process may not change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 &&
         ::geteuid() == Nobody;
}

}  // namespace

int RunUnprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return NotRunUnprivileged;
  if (child == 0) {
    ::_exit(DropRoot() ? body() : CouldNotDrop);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return NotRunUnprivileged;
  const int code = WEXITSTATUS(status);
  return code == CouldNotDrop ? NotRunUnprivileged : code;
}

}  // namespace tavrin::testing
