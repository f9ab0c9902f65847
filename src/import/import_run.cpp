// The import run and its file transfer: one file frame per accepted file over one open
// channel, then the file sync.

#include "import/import_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/text.h"
#include "device/acl_frame.h"
#include "import/import_source.h"
#include "import/local_file.h"

namespace tavrin {

namespace {

bool WriteWhole(DeviceChannel& channel, std::span<const std::uint8_t> bytes) {
  return channel.Write(bytes) == bytes.size();
}

// The header's DataLength and the transfer's count are signed 32-bit.
constexpr std::int64_t LargestFile = std::numeric_limits<std::int32_t>::max();

// Sends the content in pieces of FileChunkSize and moves the bar only when a piece ends
// on a whole ten per cent.
bool SendContent(DeviceChannel& channel, std::span<const std::uint8_t> block, ImportView& view) {
  std::size_t sent = 0;
  while (sent < block.size()) {
    const std::size_t n = std::min(FileChunkSize, block.size() - sent);
    if (!WriteWhole(channel, block.subspan(sent, n))) return false;
    sent += n;
    const int percent =
        static_cast<int>(static_cast<double>(sent) * 100.0 / static_cast<double>(block.size()));
    if (percent % 10 == 0) view.SetProgress(percent);
  }
  return true;
}

}  // namespace

FileTransferResult TransferFile(DeviceChannel& channel, const std::u16string& localPath,
                                const std::u16string& devicePath, ImportView& view,
                                std::int64_t* bytesSent) {
  view.SetProgress(0);
  std::unique_ptr<LocalFile> file = LocalFile::OpenExclusive(localPath);
  if (!file) return FileTransferResult::OpenFailed;
  const std::int64_t size = file->Size();
  if (size < 0) return FileTransferResult::OpenFailed;
  // The name test comes after the open, so a file that cannot be opened still stops the run.
  if (!IsAscii(devicePath)) return FileTransferResult::Skipped;
  if (size > LargestFile) return FileTransferResult::TooLarge;

  const FrameResult head = BuildFileFrameHead(devicePath, static_cast<std::uint32_t>(size));
  if (head.Status == FrameStatus::NotEncodable) return FileTransferResult::Skipped;
  // A path longer than the frame area holds cannot be described either.
  if (head.Status != FrameStatus::Ok) return FileTransferResult::TooLarge;
  view.FileStarting(devicePath, size);
  if (!WriteWhole(channel, head.Frame.view())) return FileTransferResult::HeadWriteFailed;

  // The whole content before any of it goes out, so a file that shrank or cannot be read is
  // not sent in part: lent by the system where it can, else one block of the file's size,
  // filled by the read (no second copy is made).
  std::unique_ptr<LentContent> lent = file->Lend(static_cast<std::size_t>(size));
  std::unique_ptr<ContentBlock> block;
  std::span<const std::uint8_t> content;
  if (lent) {
    content = lent->bytes();
  } else {
    block = AllocateContentBlock(static_cast<std::size_t>(size));
    if (!block) return FileTransferResult::NoMemory;
    if (!file->ReadAll(block->bytes())) return FileTransferResult::NoMemory;
    content = block->bytes();
  }
  if (!SendContent(channel, content, view)) return FileTransferResult::DataWriteFailed;
  lent.reset();
  block.reset();
  file.reset();

  if (!WriteWhole(channel, FrameEnd)) return FileTransferResult::EndWriteFailed;
  DeviceReply reply{};
  if (channel.Read(reply) != reply.size()) return FileTransferResult::ReplyFailed;
  if (!ReplyAccepted(reply)) return FileTransferResult::Refused;
  if (bytesSent != nullptr) *bytesSent += size;
  return FileTransferResult::Sent;
}

namespace {

// True when the printer took the whole sync frame and accepted it.
bool SyncFiles(DeviceChannel& channel) {
  const AclFrame frame = BuildFileSyncFrame();
  if (!WriteWhole(channel, frame.view())) return false;
  DeviceReply reply{};
  if (channel.Read(reply) != reply.size()) return false;
  return ReplyAccepted(reply);
}

const char* ImportOutcomeName(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::Success:
      return "success";
    case ImportOutcome::NotConnected:
      return "not_connected";
    case ImportOutcome::OpenFailed:
      return "open_failed";
    case ImportOutcome::FolderEmpty:
      return "folder_empty";
    case ImportOutcome::TransferFailed:
      return "transfer_failed";
    case ImportOutcome::NothingFound:
      return "nothing_found";
    case ImportOutcome::SyncFailed:
      return "sync_failed";
  }
  return "unknown";
}

// Shows the run's closing message and records the import with it.
class ImportEnd {
 public:
  ImportEnd(const ImportRequest& request, ImportView& view, const ImportRecording& recording)
      : request_(request), view_(view), recording_(recording) {}

  ImportOutcome operator()(ImportOutcome outcome, const std::u16string& message) {
    view_.ShowMessage(message);
    if (recording_.Records == nullptr) return outcome;
    records::ImportRecord entry;
    entry.Station = recording_.Station;
    if (recording_.LocalClock != nullptr)
      entry.Time = ToUtf8(FormatTimeText(recording_.LocalClock->Now()));
    entry.Folder = ToUtf8(request_.LocalFolder);
    if (request_.FileTypeIndex >= 0 && request_.FileTypeIndex < ImportFileTypeCount) {
      entry.FileType =
          ToUtf8(ImportFileType[static_cast<std::size_t>(request_.FileTypeIndex)].ListText);
    }
    entry.FilesSent = FilesSent;
    entry.BytesSent = BytesSent;
    entry.Outcome = ImportOutcomeName(outcome);
    entry.Message = ToUtf8(message);
    // Not recording an import changes nothing the operator was told: the printer holds
    // the files either way.
    recording_.Records->RecordImport(entry);
    return outcome;
  }

  int FilesSent = 0;
  std::int64_t BytesSent = 0;

 private:
  const ImportRequest& request_;
  ImportView& view_;
  const ImportRecording& recording_;
};

}  // namespace

ImportOutcome RunImport(const ImportRequest& request, LocatorPlatform& platform,
                        const DeviceLinkSettings& link, ImportView& view,
                        const ImportRecording& recording) {
  view.SetCountLabel(u"0");
  ImportEnd end(request, view, recording);

  OpenedPrinter printer = OpenPrinter(platform, link);
  if (printer.Outcome == OpenOutcome::NotConnected) {
    return end(ImportOutcome::NotConnected, import_messages::NotConnected);
  }
  // An import is never stopped: every other outcome is a failed open.
  if (printer.Outcome != OpenOutcome::Open) {
    view.ReportOpenFailure(printer.Located.DevicePath, printer.Failure.Reason);
    return end(ImportOutcome::OpenFailed, printer.message());
  }
  std::unique_ptr<DeviceChannel> channel = std::move(printer.Channel);

  ImportSource source;
  if (!source.Open(request.LocalFolder, request.FileTypeIndex)) {
    channel->Close();
    return end(ImportOutcome::FolderEmpty, import_messages::FolderEmpty);
  }

  int& sentCount = end.FilesSent;
  bool failed = false;
  // One entry at a time, so a failed file ends the listing before the next is looked at.
  while (std::optional<ImportEntry> entry = source.Next()) {
    const FileTransferResult result =
        TransferFile(*channel, entry->LocalPath, entry->DevicePath, view, &end.BytesSent);
    if (static_cast<int>(result) < 0) {
      failed = true;
      break;
    }
    if (result == FileTransferResult::Sent) {
      ++sentCount;
      view.SetCountLabel(FormatText("%d", sentCount));
    }
  }
  source.Close();
  const std::u16string countText = FormatText("%d", sentCount);

  ImportOutcome outcome = ImportOutcome::Success;
  std::u16string message;
  if (failed) {
    message = import_messages::TransferFailed + countText;
    outcome = ImportOutcome::TransferFailed;
  } else if (sentCount == 0) {
    message = import_messages::NothingFound;
    outcome = ImportOutcome::NothingFound;
  } else if (!SyncFiles(*channel)) {
    // The printer may not have stored what it took: not reported as success.
    message = import_messages::SyncFailed + countText;
    outcome = ImportOutcome::SyncFailed;
  } else {
    message = import_messages::Success + countText;
  }
  end(outcome, message);
  channel->Close();
  return outcome;
}

}  // namespace tavrin
