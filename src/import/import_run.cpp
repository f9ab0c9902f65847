// The import run and its file transfer: one file frame per accepted file over one open
// channel, then the file sync.

#include "import/import_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_locator.h"
#include "import/import_source.h"
#include "import/local_file.h"

namespace tavrin {

namespace {

bool WriteWhole(DeviceChannel& channel, std::span<const std::uint8_t> bytes) {
  return channel.Write(bytes) == bytes.size();
}

// The header's DataLength and the transfer's count are signed 32-bit.
constexpr std::int64_t kLargestFile = std::numeric_limits<std::int32_t>::max();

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
                                const std::u16string& devicePath, ImportView& view) {
  view.SetProgress(0);
  std::unique_ptr<LocalFile> file = LocalFile::OpenExclusive(localPath);
  if (!file) return FileTransferResult::OpenFailed;
  const std::int64_t size = file->Size();
  if (size < 0) return FileTransferResult::OpenFailed;
  // The name test comes after the open, so a file that cannot be opened still stops the run.
  if (!IsAscii(devicePath)) return FileTransferResult::Skipped;
  if (size > kLargestFile) return FileTransferResult::TooLarge;

  const FrameResult head = BuildFileFrameHead(devicePath, static_cast<std::uint32_t>(size));
  if (head.status == FrameStatus::NotEncodable) return FileTransferResult::Skipped;
  // A path longer than the frame area holds cannot be described either.
  if (head.status != FrameStatus::Ok) return FileTransferResult::TooLarge;
  view.FileStarting(devicePath, size);
  if (!WriteWhole(channel, head.frame.view())) return FileTransferResult::HeadWriteFailed;

  // One block of the file's size, filled by the read: no second copy is made.
  std::unique_ptr<ContentBlock> block = AllocateContentBlock(static_cast<std::size_t>(size));
  if (!block) return FileTransferResult::NoMemory;
  // A file that shrank or cannot be read is not sent in part.
  if (!file->ReadAll(block->bytes())) return FileTransferResult::NoMemory;
  if (!SendContent(channel, block->bytes(), view)) return FileTransferResult::DataWriteFailed;
  block.reset();
  file.reset();

  if (!WriteWhole(channel, FrameEnd)) return FileTransferResult::EndWriteFailed;
  DeviceReply reply{};
  if (channel.Read(reply) != reply.size()) return FileTransferResult::ReplyFailed;
  if (!ReplyAccepted(reply)) return FileTransferResult::Refused;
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

}  // namespace

ImportOutcome RunImport(const ImportRequest& request, LocatorPlatform& platform,
                        const DeviceLinkSettings& link, ImportView& view) {
  view.SetCountLabel(u"0");

  DeviceLocator locator(platform);
  const std::u16string portName = locator.FindPortName(link.vendorIdText, link.productIdText);
  if (portName.empty()) {
    view.ShowMessage(import_messages::kNotConnected);
    return ImportOutcome::NotConnected;
  }
  const std::u16string devicePath = locator.FindDevicePath(portName);
  OpenFailure failure;
  std::unique_ptr<DeviceChannel> channel = DeviceChannel::Open(devicePath, link.timeouts, &failure);
  if (!channel) {
    view.ReportOpenFailure(devicePath, failure.reason);
    view.ShowMessage(WithAccessDeniedHint(import_messages::kOpenFailed, devicePath, failure));
    return ImportOutcome::OpenFailed;
  }

  ImportSource source;
  if (!source.Open(request.localFolder, request.fileTypeIndex)) {
    channel->Close();
    view.ShowMessage(import_messages::kFolderEmpty);
    return ImportOutcome::FolderEmpty;
  }

  int sentCount = 0;
  bool failed = false;
  // One entry at a time, so a failed file ends the listing before the next is looked at.
  while (std::optional<ImportEntry> entry = source.Next()) {
    const FileTransferResult result =
        TransferFile(*channel, entry->localPath, entry->devicePath, view);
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
  if (failed) {
    view.ShowMessage(import_messages::kTransferFailed + countText);
    outcome = ImportOutcome::TransferFailed;
  } else if (sentCount == 0) {
    view.ShowMessage(import_messages::kNothingFound);
    outcome = ImportOutcome::NothingFound;
  } else if (!SyncFiles(*channel)) {
    // The printer may not have stored what it took: not reported as success.
    view.ShowMessage(import_messages::kSyncFailed + countText);
    outcome = ImportOutcome::SyncFailed;
  } else {
    view.ShowMessage(import_messages::kSuccess + countText);
  }
  channel->Close();
  return outcome;
}

}  // namespace tavrin
