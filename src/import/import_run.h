#pragma once
// The data import behind button 4: every accepted file of the folder into the printer,
// one file frame each, then a file sync. Shows its outcome through ImportView; the window
// runs it off its GUI thread and marshals the calls, the twin and the tests call directly.

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/operator_text.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "records/records.h"

namespace tavrin {

class ImportView {
 public:
  virtual ~ImportView() = default;
  virtual void SetCountLabel(const std::u16string& text) = 0;  // label 1060
  virtual void SetProgress(int percent) = 0;                   // progress bar 1059, 0..100
  // A modal message with one OK button; returns when it is dismissed.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // The system's reason why the printer's node did not open, before the message; for a
  // view that can show more than the operator's message (the twin's standard error).
  virtual void ReportOpenFailure(const std::u16string& /*devicePath*/,
                                 const std::string& /*reason*/) {}
  // A file is about to go out, with its size; for a view that shows more than the bar.
  virtual void FileStarting(const std::u16string& /*devicePath*/, std::int64_t /*size*/) {}
};

// The outcome of one file.
enum class FileTransferResult : int {
  Sent = 1,
  Skipped = 0,      // device path not plain ASCII; nothing sent
  OpenFailed = -1,  // also: another program holds the file
  HeadWriteFailed = -2,
  NoMemory = -3,  // also: the local read failed or came back short after the head
  DataWriteFailed = -4,
  EndWriteFailed = -5,
  ReplyFailed = -6,
  Refused = -7,
  TooLarge = -8,  // 2^31 bytes or more: the frame cannot describe it
};

enum class ImportOutcome {
  Success,
  NotConnected,
  OpenFailed,
  FolderEmpty,
  TransferFailed,
  NothingFound,
  SyncFailed,
};

struct ImportRequest {
  std::u16string LocalFolder;
  int FileTypeIndex = 0;
};

// Where an import is recorded; no records when `records` is null.
struct ImportRecording {
  records::Records* Records = nullptr;
  std::string Station = {};  // UTF-8
  const Clock* LocalClock = nullptr;
};

// `bytesSent`, when given, grows by the file's size once the printer accepted it.
FileTransferResult TransferFile(DeviceChannel& channel, const std::u16string& localPath,
                                const std::u16string& devicePath, ImportView& view,
                                std::int64_t* bytesSent = nullptr);

ImportOutcome RunImport(const ImportRequest& request, LocatorPlatform& platform,
                        const DeviceLinkSettings& link, ImportView& view,
                        const ImportRecording& recording = {});

namespace import_messages {
inline constexpr const char16_t* NotConnected = link_messages::NotConnected;
inline constexpr const char16_t* OpenFailed = link_messages::OpenFailed;
inline constexpr char16_t FolderEmpty[] = TAVRIN_TEXT("Messages", "该目录为空，请重新选择");
inline constexpr char16_t TransferFailed[] = u"数据导入出错，已完成个数 ： ";  // + count
inline constexpr char16_t NothingFound[] = TAVRIN_TEXT("Messages", "该目录下未找到相关类型的文件");
inline constexpr char16_t Success[] = u"数据导入成功，文件总数 ： ";           // + count
inline constexpr char16_t SyncFailed[] = u"文件同步失败，已导入文件个数 ： ";  // + count
}  // namespace import_messages

}  // namespace tavrin
