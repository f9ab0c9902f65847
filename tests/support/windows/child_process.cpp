/*
 * Starts a program and bounds how long it may run. A null process_ means that no child is held,
 * after a failed start or a move, and both Wait and the destructor check for it first. RunChild
 * joins the steps: start, wait, then an exit code or a failure text.
 */
#include "support/windows/child_process.h"

#include <utility>

namespace tavrin::testing {

ChildProcess::ChildProcess(std::wstring commandLine, const ChildOptions& options) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const bool redirected =
      options.Input != nullptr || options.Output != nullptr || options.Error != nullptr;
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.Input;
    startup.hStdOutput = options.Output;
    startup.hStdError = options.Error;
  }
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the writable buffer of the by-value
  // string. Handles are inherited only when a stream is redirected.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, redirected ? TRUE : FALSE,
                      options.NoWindow ? CREATE_NO_WINDOW : 0, nullptr,
                      options.Folder.empty() ? nullptr : options.Folder.c_str(), &startup,
                      &process)) {
    startError_ = GetLastError();
    return;
  }
  // Closing this handle does not stop the child's thread.
  CloseHandle(process.hThread);
  process_ = process.hProcess;
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  // A wait of zero only asks whether the child has ended.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
  CloseHandle(process_);
}

// The source is left with null, so its destructor neither ends the child nor closes the handle.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)), startError_(other.startError_) {}

std::optional<DWORD> ChildProcess::Wait(DWORD milliseconds) {
  if (process_ == nullptr) return std::nullopt;
  if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 99);
    return std::nullopt;
  }
  DWORD code = ~DWORD{0};
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

std::optional<DWORD> RunChild(std::wstring commandLine, const ChildOptions& options,
                              DWORD milliseconds, std::string& failure) {
  ChildProcess child(std::move(commandLine), options);
  if (!child.Started()) {
    failure = "CreateProcess failed: " + std::to_string(child.StartError());
    return std::nullopt;
  }
  const std::optional<DWORD> code = child.Wait(milliseconds);
  if (!code) failure = "it did not end within " + std::to_string(milliseconds / 1000) + " s";
  return code;
}

}  // namespace tavrin::testing
