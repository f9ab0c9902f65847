// The line station under the service control manager, and its registration. Paths are the
// program's narrow strings (the ANSI code page, as its command line came), taken by the
// system's ANSI calls, as a run at a prompt takes them.

#include "line_service.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "core/build_bounds.h"
#include "stop_request.h"

namespace tavrin::cli {

namespace {

// How long the manager is told a stop takes: the stop budget (the runs in progress, their
// log lines and records) and the end after it (the summary, the events left, which are
// waited for 0.5 s at most, the log's close).
constexpr DWORD StopWaitHintMs = build::StopBudgetMs + 8000;
// At shutdown the system waits for services a few seconds only (5 s from Windows 10 on):
// as at a console's closing, a reply already awaited is waited for 3 s, the rest is for its
// log line and record.
constexpr std::chrono::milliseconds ReplyGraceAtShutdown{3000};
constexpr DWORD ShutdownWaitHintMs = 4500;
// Opening the log and the station folder.
constexpr DWORD StartWaitHintMs = 10000;
// --remove-service waits for a running one this long past its stop hint.
constexpr DWORD RemoveMarginMs = 5000;

// A service name that is also part of the log's file name and needs no quoting anywhere.
constexpr std::size_t LongestName = 64;
bool IsServiceName(const std::string& name) {
  if (name.empty() || name.size() > LongestName || name.front() == '.' || name.front() == '-')
    return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

// "the system's words (error N)".
std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "system error";
  return message + " (error " + std::to_string(error) + ")";
}

// One argument as the C runtime reads it back from a command line.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L'"';
}

bool IsAbsolute(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  return path.size() >= 3 && path[1] == ':' && separator(path[2]) &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string FolderOf(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/");
  std::string folder = path.substr(0, last);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';  // a drive's root
  return folder;
}

// Gives `stream` descriptor 2 when it has none of its own. The UCRT reopens such a stream;
// msvcrt.dll's freopen refuses one without a descriptor (under Wine), and its FILE, whose
// layout is the DLL's fixed interface, is given the descriptor directly.
bool StreamOnDescriptor2(std::FILE* stream) {
  if (_fileno(stream) == 2) return true;
#if defined(_UCRT)
  return std::freopen("NUL", "wb", stream) != nullptr && _fileno(stream) == 2;
#else
  stream->_file = 2;
  stream->_flag = _IOWRT;
  return true;
#endif
}

// The service's own log, beside its profile.
std::string LogPathFor(const std::string& profile, const std::string& name) {
  const std::string folder = FolderOf(profile);
  return (folder.back() == '\\' ? folder : folder + '\\') + ServiceLogName(name);
}

std::string LocalTimeText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

// The service's log: the events, which the station writes a whole line per write to
// standard output, and standard error through a pipe whose reader writes each whole line
// with the time before it. The file is opened to append only, so that every write goes to
// its end whole and the lines of the two never cut into each other.
class ServiceLog {
 public:
  ~ServiceLog() { Close(); }

  bool Open(const std::string& path, std::string& failure) {
    file_ = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      failure = "cannot open " + path + ": " + SystemMessage(GetLastError());
      return false;
    }
    HANDLE write = nullptr;
    if (!CreatePipe(&errors_, &write, nullptr, 0)) {
      failure = "cannot make a pipe for standard error: " + SystemMessage(GetLastError());
      return false;
    }
    // Standard error of the C runtime (and so std::cerr) and of the system: a service starts
    // with none, and the C runtime then gives its stream no descriptor (-2). Descriptor 2
    // becomes the pipe's end, and the stream is given it.
    std::fflush(stderr);
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(write), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) CloseHandle(write);
    const bool moved = descriptor >= 0 && (descriptor == 2 || _dup2(descriptor, 2) == 0);
    if (descriptor >= 0 && descriptor != 2) _close(descriptor);
    if (!moved || !StreamOnDescriptor2(stderr)) {
      failure = std::string("cannot send standard error to the log: ") + std::strerror(errno);
      // Where it is read first.
      Line("tavrin-cli: " + failure);
      return false;
    }
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
    std::cerr.clear();
    reader_ = std::thread([this] { Pump(); });
    return true;
  }

  // `text` as one line with the time before it, in one write.
  void Line(const std::string& text) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    const std::string line = LocalTimeText() + ' ' + text + '\n';
    DWORD wrote = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
  }

  // Standard error's last lines written, then the log closed.
  void Close() {
    if (reader_.joinable()) {
      std::cerr.flush();
      std::fflush(stderr);
      // The pipe's last writing end goes: its reader sees the end. Later writes fail.
      SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
      _close(2);
      reader_.join();
    }
    if (errors_ != nullptr) CloseHandle(errors_);
    errors_ = nullptr;
    if (file_ != INVALID_HANDLE_VALUE) {
      SetStdHandle(STD_OUTPUT_HANDLE, INVALID_HANDLE_VALUE);
      CloseHandle(file_);
    }
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  void Pump() {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(errors_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      pending.append(buffer, got);
      for (std::size_t end = pending.find('\n'); end != std::string::npos;
           end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Line(line);
        pending.erase(0, end + 1);
      }
    }
    if (!pending.empty()) Line(pending);
  }

  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE errors_ = nullptr;
  std::thread reader_;
};

// The one service this process runs.
struct Service {
  std::string Name;
  std::wstring WideName;
  const ServiceRun* Run = nullptr;
  SERVICE_STATUS_HANDLE Handle = nullptr;
  std::mutex Lock;  // Status, and the log's lines from the control handler
  SERVICE_STATUS Status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, NO_ERROR, 0, 0, 0};
  ServiceLog* Log = nullptr;
  int ExitCode = ExitFailed;
};
Service service;

void ReportLocked(DWORD state, DWORD waitHint, int exitCode = ExitOk) {
  SERVICE_STATUS& status = service.Status;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode == ExitOk ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
  status.dwWaitHint = waitHint;
  SetServiceStatus(service.Handle, &status);
}

void Report(DWORD state, DWORD waitHint, int exitCode = ExitOk) {
  std::lock_guard guard(service.Lock);
  ReportLocked(state, waitHint, exitCode);
}

// Where a service that cannot write its own log says why: the Application event log, under
// the service's name as its source.
void ToEventLog(WORD type, const std::string& text) {
  HANDLE source = RegisterEventSourceW(nullptr, service.WideName.c_str());
  if (source == nullptr) return;
  const std::wstring wide = Wide(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD /*type*/, void* /*data*/, void* /*context*/) {
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
    return ERROR_CALL_NOT_IMPLEMENTED;
  const bool shutdown = control == SERVICE_CONTROL_SHUTDOWN;
  {
    std::lock_guard guard(service.Lock);
    const DWORD state = service.Status.dwCurrentState;
    // A second stop changes nothing; a shutdown during a stop shortens its wait.
    if (state != SERVICE_RUNNING && !(shutdown && state == SERVICE_STOP_PENDING)) return NO_ERROR;
    const DWORD hint = shutdown ? ShutdownWaitHintMs : StopWaitHintMs;
    ReportLocked(SERVICE_STOP_PENDING, hint);
    if (service.Log != nullptr) {
      service.Log->Line(std::string("tavrin-cli: the service control manager asks for a stop") +
                        (shutdown ? " (the system shuts down)" : "") + "; it takes at most " +
                        std::to_string((hint + 999) / 1000) + " s");
    }
  }
  RequestStop(shutdown ? StopSignals::Grace(ReplyGraceAtShutdown) : std::nullopt);
  return NO_ERROR;
}

// The station in the profile's folder with its own log there; the exit code.
int RunService() {
  const std::string& profile = service.Run->Profile;
  const std::string prefix = "service " + service.Name + ": ";
  if (!IsAbsolute(profile)) {
    ToEventLog(EVENTLOG_ERROR_TYPE, prefix + "the profile \"" + profile +
                                        "\" is no absolute path: a service starts in the "
                                        "system's folder (register it with --install-service)");
    return ExitUsage;
  }
  const std::string folder = FolderOf(profile);
  if (!SetCurrentDirectoryA(folder.c_str())) {
    ToEventLog(EVENTLOG_ERROR_TYPE, prefix + "cannot work in the profile's folder " + folder +
                                        ": " + SystemMessage(GetLastError()));
    return ExitUsage;
  }
  const std::string logPath = LogPathFor(profile, service.Name);
  ServiceLog log;
  std::string failure;
  if (!log.Open(logPath, failure)) {
    ToEventLog(EVENTLOG_ERROR_TYPE, prefix + failure);
    return ExitLogFailed;
  }
  {
    std::lock_guard guard(service.Lock);
    service.Log = &log;
    ReportLocked(SERVICE_RUNNING, 0);
  }
  log.Line("tavrin-cli: service " + service.Name + " started with the profile " + profile);
  // As main does at a prompt: nothing unexpected ends the service without a word.
  int code = ExitFailed;
  try {
    code = service.Run->Station();
  } catch (const std::exception& e) {
    std::cerr << "tavrin-cli: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "tavrin-cli: unexpected failure\n";
  }
  log.Line("tavrin-cli: service " + service.Name + " ended with exit code " + std::to_string(code));
  {
    std::lock_guard guard(service.Lock);
    service.Log = nullptr;
  }
  log.Close();
  if (code != ExitOk) {
    ToEventLog(EVENTLOG_ERROR_TYPE,
               prefix + "ended with exit code " + std::to_string(code) + "; see " + logPath);
  }
  return code;
}

void WINAPI ServiceMain(DWORD /*count*/, wchar_t** /*arguments*/) {
  service.Handle =
      RegisterServiceCtrlHandlerExW(service.WideName.c_str(), OnServiceControl, nullptr);
  if (service.Handle == nullptr) return;
  Report(SERVICE_START_PENDING, StartWaitHintMs);
  service.ExitCode = RunService();
  Report(SERVICE_STOPPED, 0, service.ExitCode);
}

int RunUnderManager(const std::string& name, const ServiceRun& run) {
  service.Name = name;
  service.WideName = Wide(name);
  service.Run = &run;
  SERVICE_TABLE_ENTRYW table[] = {{service.WideName.data(), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      PrintError("--service " + name +
                 ": only the service control manager runs the station this "
                 "way (sc start " +
                 name + "); at a prompt, leave --service out");
      return ExitUsage;
    }
    PrintError("--service " + name + ": " + SystemMessage(error));
    return ExitFailed;
  }
  return service.ExitCode;
}

struct ServiceHandle {
  SC_HANDLE Handle;
  explicit ServiceHandle(SC_HANDLE handle) : Handle(handle) {}
  ~ServiceHandle() {
    if (Handle != nullptr) CloseServiceHandle(Handle);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
};

std::string ManagerRefusal(DWORD error) {
  return "cannot reach the service control manager: " + SystemMessage(error) +
         (error == ERROR_ACCESS_DENIED ? "; services are registered by an administrator" : "");
}

int Install(const std::string& name, const ServiceRun& run) {
  // Made absolute against the folder it is given in: the service starts in the system's.
  std::vector<char> full(32768);
  const DWORD length =
      GetFullPathNameA(run.Profile.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    PrintError("--profile " + run.Profile + ": " + SystemMessage(GetLastError()));
    return ExitUsage;
  }
  const std::string profile(full.data(), length);
  // What a start would refuse is not registered.
  if (const std::string refused = ProfileRefusal(profile); !refused.empty()) {
    PrintError(refused);
    return ExitUsage;
  }
  std::vector<wchar_t> program(32768);
  const DWORD programLength =
      GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
  std::wstring command = Quoted(std::wstring(program.data(), programLength)) + L" line --service " +
                         Wide(name) + L" --profile " + Quoted(Wide(profile));
  for (const std::string& argument : run.Arguments) command += L' ' + Quoted(Wide(argument));

  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.Handle == nullptr) {
    PrintError("--install-service " + name + ": " + ManagerRefusal(GetLastError()));
    return ExitRefused;
  }
  const std::wstring display = L"Tavrin line station " + Wide(name);
  // LocalSystem (no account named): the printers' device nodes and the station folder are
  // open to it whatever their access lists say.
  const ServiceHandle created(
      CreateServiceW(manager.Handle, Wide(name).c_str(), display.c_str(), SERVICE_CHANGE_CONFIG,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (created.Handle == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_EXISTS || error == ERROR_DUPLICATE_SERVICE_NAME) {
      PrintError("--install-service " + name +
                 ": a service of that name is registered already; "
                 "remove it first (--remove-service " +
                 name + ")");
    } else {
      PrintError("--install-service " + name + ": " + ManagerRefusal(error));
    }
    return ExitRefused;
  }
  const std::string logPath = LogPathFor(profile, name);
  std::wstring about = Wide("Configures every printer plugged in with the line profile " + profile +
                            "; its log is " + logPath);
  SERVICE_DESCRIPTIONW description{about.data()};
  if (!ChangeServiceConfig2W(created.Handle, SERVICE_CONFIG_DESCRIPTION, &description)) {
    std::cerr << "tavrin-cli: service " << name
              << " has no description: " << SystemMessage(GetLastError()) << '\n';
  }
  std::cout << "service " << name << " registered: it starts with the system as LocalSystem ("
            << "now: sc start " << name << "); its log is " << logPath << '\n'
            << std::flush;
  return ExitOk;
}

int Remove(const std::string& name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.Handle == nullptr) {
    PrintError("--remove-service " + name + ": " + ManagerRefusal(GetLastError()));
    return ExitRefused;
  }
  const ServiceHandle found(
      OpenServiceW(manager.Handle, Wide(name).c_str(),
                   SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_STOP | DELETE));
  if (found.Handle == nullptr) {
    const DWORD error = GetLastError();
    PrintError("--remove-service " + name + ": " +
               (error == ERROR_SERVICE_DOES_NOT_EXIST ? std::string("no service of that name")
                                                      : ManagerRefusal(error)));
    return ExitRefused;
  }
  // Only a line station is removed: a name typed wrong must not take another service.
  DWORD needed = 0;
  QueryServiceConfigW(found.Handle, nullptr, 0, &needed);
  std::vector<unsigned char> buffer(needed + sizeof(QUERY_SERVICE_CONFIGW));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!QueryServiceConfigW(found.Handle, config, static_cast<DWORD>(buffer.size()), &needed)) {
    PrintError("--remove-service " + name + ": " + SystemMessage(GetLastError()));
    return ExitRefused;
  }
  const std::wstring binary = config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : L"";
  if (binary.find(L" line --service " + Wide(name) + L" ") == std::wstring::npos) {
    PrintError("--remove-service " + name + ": not a Tavrin line station (it runs " +
               Narrow(binary) + "); left alone");
    return ExitRefused;
  }
  SERVICE_STATUS status{};
  int code = ExitOk;
  if (QueryServiceStatus(found.Handle, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    const DWORD bound = StopWaitHintMs + RemoveMarginMs;
    std::cerr << "tavrin-cli: stopping service " << name << " (at most " << (bound + 999) / 1000
              << " s)\n";
    ControlService(found.Handle, SERVICE_CONTROL_STOP, &status);
    const ULONGLONG until = GetTickCount64() + bound;
    while (QueryServiceStatus(found.Handle, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           GetTickCount64() < until) {
      Sleep(250);
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
      PrintError("--remove-service " + name + ": it did not stop within " +
                 std::to_string((bound + 999) / 1000) +
                 " s; it is marked for removal and goes once it has stopped");
      code = ExitRefused;
    }
  }
  if (!DeleteService(found.Handle) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    PrintError("--remove-service " + name + ": " + ManagerRefusal(GetLastError()));
    return ExitRefused;
  }
  if (code == ExitOk) {
    std::cout << "service " << name << " removed; its profile and its log " << ServiceLogName(name)
              << " stay in the station folder\n"
              << std::flush;
  }
  return code;
}

CLI::Validator ServiceName() {
  return CLI::Validator(
      [](const std::string& name) -> std::string {
        if (IsServiceName(name)) return {};
        return "\"" + name + "\" is no service name here: 1 to " + std::to_string(LongestName) +
               " letters, digits, '-', '_' and '.', not starting with '-' or '.'";
      },
      "");
}

}  // namespace

void AddServiceOptions(CLI::App& line, CLI::Option* profile, ServiceOptions& options) {
  CLI::Option* run =
      line.add_option("--service", options.Run,
                      "Run the station as the Windows service NAME: only the service control "
                      "manager starts it so; its working folder is the profile's, its log "
                      "TavrinLine-NAME.log there")
          ->type_name("NAME")
          ->check(ServiceName())
          ->needs(profile);
  CLI::Option* install =
      line.add_option("--install-service", options.Install,
                      "Register the station with --profile FILE (and the run's options given) "
                      "as the Windows service NAME, started with the system as LocalSystem "
                      "(an administrator's command)")
          ->type_name("NAME")
          ->check(ServiceName())
          ->needs(profile)
          ->excludes(run);
  line.add_option("--remove-service", options.Remove,
                  "Stop the Windows service NAME (within its stop budget) and remove it; its "
                  "profile and log stay")
      ->type_name("NAME")
      ->check(ServiceName())
      ->excludes(run)
      ->excludes(install)
      ->excludes(profile);
}

int LineService(const ServiceOptions& options, const ServiceRun& run) {
  if (!options.Remove.empty()) return Remove(options.Remove);
  if (!options.Install.empty()) return Install(options.Install, run);
  return RunUnderManager(options.Run, run);
}

}  // namespace tavrin::cli
