#include "device/acl_frame.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

constexpr std::string_view EnterAcl = "@PJL ENTER LANGUAGE=ACL\r\n";
static_assert(EnterAcl.size() == 25);
static_assert(FrameDelimiter.size() + EnterAcl.size() + 16 == FramePrefixLength);

// Writes the delimiter, the PJL line and the header at the start of the frame area; returns where
// the frame's text goes.
std::uint8_t* WritePrefix(AclFrame& frame, const AclHeader& header) {
  auto* out = frame.Bytes.data();
  out = std::copy(FrameDelimiter.begin(), FrameDelimiter.end(), out);
  out = std::copy(EnterAcl.begin(), EnterAcl.end(), out);
  const auto encoded = header.Encode();
  frame.Size = FramePrefixLength;
  return std::copy(encoded.begin(), encoded.end(), out);
}

FrameResult Refused(FrameStatus status) {
  FrameResult result;
  result.Status = status;
  return result;
}

}  // namespace

std::array<std::uint8_t, 16> AclHeader::Encode() const {
  std::array<std::uint8_t, 16> out{};
  out[0] = AclMarker;
  out[2] = static_cast<std::uint8_t>(Command);
  out[4] = static_cast<std::uint8_t>(TextLength & 0xFF);
  out[5] = static_cast<std::uint8_t>(TextLength >> 8);
  for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<std::uint8_t>(DataLength >> (8 * i));
  return out;
}

FrameResult BuildTextFrame(std::span<const std::uint8_t> payload) {
  if (payload.size() > MaxTextPayload) return Refused(FrameStatus::TooLong);
  FrameResult result;
  auto* out = WritePrefix(result.Frame,
                          AclHeader{.Command = AclCommand::TextBlock,
                                    .TextLength = static_cast<std::uint16_t>(payload.size())});
  if (!payload.empty()) std::memcpy(out, payload.data(), payload.size());
  out += payload.size();
  std::copy(FrameDelimiter.begin(), FrameDelimiter.end(), out);
  result.Frame.Size = payload.size() + FrameOverhead;
  return result;
}

FrameResult BuildFileFrameHead(std::u16string_view devicePath, std::uint32_t fileSize) {
  if (std::any_of(devicePath.begin(), devicePath.end(), [](char16_t u) { return u >= 0x80; })) {
    return Refused(FrameStatus::NotEncodable);
  }
  if (devicePath.size() > MaxFilePath) return Refused(FrameStatus::TooLong);
  FrameResult result;
  auto* out = WritePrefix(result.Frame,
                          AclHeader{.Command = AclCommand::FileTransfer,
                                    .TextLength = static_cast<std::uint16_t>(devicePath.size()),
                                    .DataLength = fileSize});
  for (char16_t unit : devicePath) *out++ = static_cast<std::uint8_t>(unit);
  result.Frame.Size = FramePrefixLength + devicePath.size();
  return result;
}

AclFrame BuildFileSyncFrame() {
  constexpr std::string_view Sync = "file sync=yes\r\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Sync.data());
  return BuildTextFrame({bytes, Sync.size()}).Frame;
}

bool ReplyAccepted(std::span<const std::uint8_t> reply) {
  return reply.size() == ReplyLength && reply[ReplyStatusOffset] != 0;
}

}  // namespace tavrin
