/*
 * Plays the printer's side of each frame the reader splits off: it gathers the parts, judges them,
 * records the result in the state folder and answers. OnHead clears what the last frame left,
 * OnText and OnData collect, and OnEnd stores, logs and replies, while OnCut discards and logs
 * without a reply. The verdict text ties these steps together: "accepted" sets the status byte,
 * and the same text, with a note on any reply fault, ends the line in frames.log.
 */
#include "printer_firmware.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "device/acl_frame.h"

namespace tavrin::sim {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t TextBlock = static_cast<std::uint8_t>(AclCommand::TextBlock);
constexpr std::uint8_t FileTransfer = static_cast<std::uint8_t>(AclCommand::FileTransfer);
constexpr std::string_view SyncText = "file sync=yes\r\n";
constexpr std::string_view DeviceRoot = "/data/";
// A text frame carries no data part; what one brings anyway is kept up to this bound.
constexpr std::size_t MaxTextFrameData = std::size_t{64} * 1024;

// The device path as a folder below fs/, or empty when the printer must not write there:
// outside /data/, a ".." or "." step, an empty name or a zero byte.
fs::path DeviceFolderPath(std::string_view path) {
  if (path.size() <= DeviceRoot.size() || path.substr(0, DeviceRoot.size()) != DeviceRoot ||
      path.back() == '/' || path.find('\0') != std::string_view::npos) {
    return {};
  }
  fs::path relative;
  // Starts behind the leading slash, so "/data/a/b.txt" gives the steps data, a and b.txt, and the
  // result keeps "data" as its first folder. Being relative, it can be joined below fs/; an
  // absolute path would replace the folder it is joined to.
  std::size_t at = 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(at, end - at);
    if (step.empty() || step == "." || step == "..") return {};
    relative /= std::string(step);
    at = end + 1;
  }
  return relative;
}

void AppendLine(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  out << line << '\n';
  if (!out) PrinterFirmware::Report("cannot write " + file.string());
}

// Pads to four digits and grows beyond them: 7 gives "0007", 12345 gives "12345".
std::string FrameNumberText(std::uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number));
  return text;
}

}  // namespace

PrinterFirmware::PrinterFirmware(fs::path stateDir, Faults faults, ReplyPort& replies)
    : stateDir_(std::move(stateDir)), faults_(std::move(faults)), replies_(replies) {}

PrinterFirmware::~PrinterFirmware() { DropIncoming(); }

void PrinterFirmware::Report(const std::string& message) {
  std::fprintf(stderr, "tavrin-printer-sim: %s\n", message.c_str());
}

void PrinterFirmware::OnHead(const FrameHead& head) {
  DropIncoming();
  head_ = head;
  text_.clear();
  textFrameData_.clear();
  dataOverflow_ = false;
  devicePath_.clear();
}

void PrinterFirmware::OnText(std::span<const std::uint8_t> text) {
  text_.assign(text.begin(), text.end());
  if (head_.Marker != AclMarker || head_.Command != FileTransfer) return;
  devicePath_ =
      DeviceFolderPath(std::string_view(reinterpret_cast<const char*>(text_.data()), text_.size()));
  // With no scratch file open, OnData lets the file's bytes go by, and StoreFile later answers
  // "rejected-path".
  if (devicePath_.empty()) return;
  // Received into a scratch file and moved into place only when the frame is accepted, so
  // that a cut transfer leaves the file that was there before.
  incomingFailed_ = false;
  incoming_ = std::fopen((stateDir_ / "incoming.part").c_str(), "wb");
  if (incoming_ == nullptr) {
    incomingFailed_ = true;
    Report("cannot create " + (stateDir_ / "incoming.part").string() + ": " + std::strerror(errno));
  }
}

void PrinterFirmware::OnData(std::span<const std::uint8_t> data) {
  if (incoming_ != nullptr) {
    // A short write is only noted here; the frame's remaining bytes are still taken, and StoreFile
    // turns the note into "store-failed".
    if (std::fwrite(data.data(), 1, data.size(), incoming_) != data.size()) incomingFailed_ = true;
    return;
  }
  if (head_.Command == TextBlock && !dataOverflow_) {
    // With 65000 bytes held, a piece of 1000 passes the bound of 65536. The buffer is emptied and
    // the flag stays set until the next head, so SaveTextFrame writes no file rather than a
    // partial one.
    if (textFrameData_.size() + data.size() > MaxTextFrameData) {
      dataOverflow_ = true;
      textFrameData_.clear();
    } else {
      textFrameData_.insert(textFrameData_.end(), data.begin(), data.end());
    }
  }
}

// Does nothing when no scratch file is open, so it can be called at any point in a frame.
void PrinterFirmware::DropIncoming() {
  if (incoming_ != nullptr) {
    std::fclose(incoming_);
    incoming_ = nullptr;
    std::error_code ignored;
    fs::remove(stateDir_ / "incoming.part", ignored);
  }
}

std::string PrinterFirmware::StoreFile() {
  if (devicePath_.empty()) return "rejected-path";
  if (incoming_ == nullptr || incomingFailed_) return "store-failed";
  // Closing writes out what is still buffered, so a full disk may show only here; a file that
  // failed to close is not moved into place.
  const bool flushed = std::fclose(incoming_) == 0;
  // Cleared at once, so that the DropIncoming in OnEnd does not close the same file again.
  incoming_ = nullptr;
  const fs::path target = stateDir_ / "fs" / devicePath_;
  std::error_code error;
  if (flushed) fs::create_directories(target.parent_path(), error);
  if (flushed && !error) fs::rename(stateDir_ / "incoming.part", target, error);
  if (!flushed || error) {
    Report("cannot store " + target.string());
    fs::remove(stateDir_ / "incoming.part", error);
    return "store-failed";
  }
  // Counts files stored since the last accepted sync. Two stored files followed by a sync in frame
  // 3 give the line "0003 files=2" and a count of zero.
  ++filesSinceSync_;
  return "accepted";
}

std::string PrinterFirmware::ApplyTextBlock() {
  if (head_.DataLength != 0) return "rejected-data";
  const std::string_view text(reinterpret_cast<const char*>(text_.data()), text_.size());
  // Only this exact text is a sync; with a zero byte behind it, for instance, it would be written
  // as settings.
  if (text == SyncText) {
    AppendLine(stateDir_ / "syncs.txt",
               FrameNumberText(head_.Number) + " files=" + std::to_string(filesSinceSync_));
    filesSinceSync_ = 0;
    return "accepted";
  }
  // The block's lines end at its zero byte; they become the printer's settings.
  const std::string_view lines = text.substr(0, text.find('\0'));
  std::ofstream out(stateDir_ / "config.txt", std::ios::trunc | std::ios::binary);
  out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  // Closed before the check, so that a failure while writing out the buffer is seen too.
  out.close();
  if (!out) {
    Report("cannot write config.txt");
    return "store-failed";
  }
  return "accepted";
}

void PrinterFirmware::SaveTextFrame() {
  if (dataOverflow_) return;
  std::ofstream out(stateDir_ / ("frame-" + FrameNumberText(head_.Number) + ".bin"),
                    std::ios::trunc | std::ios::binary);
  const auto put = [&out](std::span<const std::uint8_t> bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  // Puts the frame together again in the order it arrived. The closing UEL comes from the constant
  // because the reader does not pass it on, which is right only for a frame that closed properly.
  put(head_.Prefix);
  put(text_);
  put(textFrameData_);
  put(FrameEnd);
}

// The order decides which fault is named: a bad header hides a bad end. Refusal comes before
// storing, so a refused file never reaches fs/ and a refused sync leaves the count as it was.
std::string PrinterFirmware::Judge(bool closedProperly) {
  if (head_.Marker != AclMarker || (head_.Command != TextBlock && head_.Command != FileTransfer)) {
    return "bad-header";
  }
  if (!closedProperly) return "bad-end";
  if (faults_.Refuse.count(head_.Number) != 0) return "refused";
  return head_.Command == FileTransfer ? StoreFile() : ApplyTextBlock();
}

void PrinterFirmware::OnEnd(bool closedProperly) {
  std::string verdict = Judge(closedProperly);
  // Must follow Judge, which needs the scratch file; it removes the one left by a bad end or a
  // refusal.
  DropIncoming();
  // Saved whatever the verdict, so a refused text frame can still be inspected.
  if (head_.Command == TextBlock && closedProperly) SaveTextFrame();
  // The status is worked out from the bare verdict before PlanReply appends its note to it; the
  // log line then carries both.
  std::vector<PlannedReply> plan = PlanReply(verdict == "accepted" ? 0x01 : 0x00, verdict);
  // Everything is on disk before the reply leaves, so whoever reads the reply finds it.
  Log(verdict);
  for (PlannedReply& part : plan) replies_.Send(std::move(part.Bytes), part.Delay);
}

// The reply: byte 0 the marker, byte 2 the command answered, byte 4 the Status, bytes 8 to
// 11 the frame's number (little-endian) so that tests can tell which frame an answer is for.
std::vector<PrinterFirmware::PlannedReply> PrinterFirmware::PlanReply(std::uint8_t status,
                                                                      std::string& verdict) {
  std::vector<std::uint8_t> reply(ReplyLength, 0);
  reply[0] = AclMarker;
  reply[2] = head_.Command;
  reply[ReplyStatusOffset] = status;
  // Frame 258 gives the bytes 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) reply[8 + i] = static_cast<std::uint8_t>(head_.Number >> (8 * i));

  const std::uint32_t n = head_.Number;
  // Silence wins over the other faults, and a short reply over a split one; lateness combines with
  // either of those.
  if (faults_.Silent.count(n) != 0) {
    verdict += " reply=none";
    return {};
  }
  const auto delay = faults_.Late.count(n) != 0 ? faults_.LateDelay : std::chrono::milliseconds(0);
  if (delay.count() > 0) verdict += " reply=late";
  if (faults_.ShortReply.count(n) != 0) {
    // The cap keeps the reply at least one byte short, however many bytes were asked for.
    reply.resize(std::min(faults_.ShortReplyBytes, ReplyLength - 1));
    verdict += " reply=short";
  } else if (faults_.SplitReply.count(n) != 0) {
    std::vector<std::uint8_t> rest(reply.begin() + 8, reply.end());
    reply.resize(8);
    verdict += " reply=split";
    std::vector<PlannedReply> plan;
    plan.push_back({std::move(reply), delay});
    // Includes the first part's delay: 500 ms late with a split of 100 ms gives 500 and 600.
    plan.push_back({std::move(rest), delay + faults_.SplitDelay});
    return plan;
  }
  std::vector<PlannedReply> plan;
  plan.push_back({std::move(reply), delay});
  return plan;
}

void PrinterFirmware::OnCut() {
  DropIncoming();
  Log("cut");
}

void PrinterFirmware::Log(const std::string& verdict) {
  char fields[64];
  // At its widest this takes 23 characters, with five digits for the text length and ten for the
  // data length.
  std::snprintf(fields, sizeof fields, " 0x%02X %u %u ", head_.Command,
                static_cast<unsigned>(head_.TextLength), static_cast<unsigned>(head_.DataLength));
  AppendLine(stateDir_ / "frames.log", FrameNumberText(head_.Number) + fields + verdict);
}

}  // namespace tavrin::sim
