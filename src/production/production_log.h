#pragma once
// The two traces of a successful production run: one line appended to the production log
// and the numbered summary shown to the operator.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/build_bounds.h"
#include "production/press_record.h"

namespace tavrin {

inline constexpr char LogFileName[] = "TavrinLog.txt";

// Everything one log line and one summary are made of: what the press sent and the run's
// number.
struct ProductionRecord : PressRecord {
  std::int32_t RunNumber = 1;
};

// "[time](%04d) pt=..,sn=..,sl=0x%x,dl=..,cpt=%d,cct=%d", then " s0=.. s1=.. s2=.." with
// twelve values each when splicing is allowed, ended by CR LF.
std::u16string FormatLogLine(const ProductionRecord& record);

// "第%d次配置成功!" and the fields, one per line (line feeds only); with splicing allowed
// three groups of three lines more, one group per print mode.
std::u16string FormatSummary(const ProductionRecord& record);

// One line of the log as FormatLogLine wrote it, given without its CR LF, read back; null
// when it is not such a line (cut short, changed, or of another program).
std::optional<ProductionRecord> ParseLogLine(std::string_view bytes);

// The log's 8-bit form: one byte per code unit, as sent to the printer; ends at the first
// code unit above 0xFF or the first zero, and never exceeds the 4096-byte line area.
std::string LogLineBytes(std::u16string_view line);

// How long a run waits for another writer of the log (another run, another process on this
// station) to finish its line before the line counts as not written.
inline constexpr std::chrono::milliseconds LogLockWait{build::LogLockWaitMs};

// Appends `bytes` to the file at `path` in one write and flushes it to the disk. The file
// is created when missing and never truncated; while it is written nobody else may hold it
// (on Linux an exclusive advisory lock, on Windows an open without sharing). A holder is
// waited for up to `lockWait`. False when the file cannot be opened, is not a regular file
// (a named pipe, a device), stays held past the wait, or the write or the flush fails (disk
// full): the line is then not on the disk whole.
bool AppendLogLine(const std::filesystem::path& path, std::string_view bytes,
                   std::chrono::milliseconds lockWait = LogLockWait);

}  // namespace tavrin
