#pragma once
// Code that must meet the system's refusals as an operator would: the superuser reads and
// writes every file, so a test that needs a refusal runs that part as the user nobody.
// Linux.

#include <functional>

namespace tavrin::testing {

// What RunUnprivileged returns when the child could not give up root or did not exit.
inline constexpr int NotRunUnprivileged = -1;

// Runs `body` in a child process, as the user and group nobody (65534, no other groups)
// when the test runs as root, as the test's own user otherwise, and returns the code
// `body` returned (0 to 124). Whatever `body` reaches must be open to that user (the folders on the
// way included), or the refusal comes from somewhere else.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace tavrin::testing
