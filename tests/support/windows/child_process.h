#pragma once
// A program that a Windows test starts (the project's programs, or the test program itself
// as a worker), waited for within a bound: never left running behind the test, its handles
// always closed.

#include <windows.h>

#include <optional>
#include <string>

namespace tavrin::testing {

struct ChildOptions {
  // Inheritable handles for the child's standard streams; with none of them given the child
  // inherits no handle at all.
  HANDLE Input = nullptr;
  HANDLE Output = nullptr;
  HANDLE Error = nullptr;
  std::wstring Folder;    // working folder; the test's own when empty
  bool NoWindow = false;  // CREATE_NO_WINDOW: no console of its own
};

class ChildProcess {
 public:
  ChildProcess(std::wstring commandLine, const ChildOptions& options = {});
  // A child still running is ended.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  // GetLastError() of CreateProcessW when it did not start.
  DWORD StartError() const { return startError_; }
  // The exit code once it has ended within `milliseconds`; empty when it did not start or
  // was still running, and was then ended.
  std::optional<DWORD> Wait(DWORD milliseconds);

 private:
  HANDLE process_ = nullptr;
  DWORD startError_ = 0;
};

// Starts `commandLine`, waits up to `milliseconds` and gives its exit code; empty, with
// what went wrong in `failure`, when it did not start or did not end in time.
std::optional<DWORD> RunChild(std::wstring commandLine, const ChildOptions& options,
                              DWORD milliseconds, std::string& failure);

}  // namespace tavrin::testing
