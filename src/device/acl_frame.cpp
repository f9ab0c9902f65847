#include "device/acl_frame.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

const std::array<std::uint8_t, 9> FrameEnd = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

namespace {

constexpr std::string_view kEnterAcl = "@PJL ENTER LANGUAGE=ACL\r\n";
static_assert(kEnterAcl.size() == 25);
static_assert(FrameEnd.size() + kEnterAcl.size() + 16 == kFramePrefixLength);

// Writes UEL, the PJL line and the header at the start of the frame area; returns where
// the frame's text goes.
std::uint8_t* WritePrefix(AclFrame& frame, const AclHeader& header) {
  auto* out = frame.bytes.data();
  out = std::copy(FrameEnd.begin(), FrameEnd.end(), out);
  out = std::copy(kEnterAcl.begin(), kEnterAcl.end(), out);
  const auto encoded = header.Encode();
  frame.size = kFramePrefixLength;
  return std::copy(encoded.begin(), encoded.end(), out);
}

FrameResult Refused(FrameStatus status) {
  FrameResult result;
  result.status = status;
  return result;
}

}  // namespace

std::array<std::uint8_t, 16> AclHeader::Encode() const {
  std::array<std::uint8_t, 16> out{};
  out[0] = kAclMarker;
  out[2] = static_cast<std::uint8_t>(command);
  out[4] = static_cast<std::uint8_t>(textLength & 0xFF);
  out[5] = static_cast<std::uint8_t>(textLength >> 8);
  for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<std::uint8_t>(dataLength >> (8 * i));
  return out;
}

FrameResult BuildTextFrame(std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxTextPayload) return Refused(FrameStatus::TooLong);
  FrameResult result;
  auto* out = WritePrefix(result.frame,
                          AclHeader{.command = AclCommand::TextBlock,
                                    .textLength = static_cast<std::uint16_t>(payload.size())});
  if (!payload.empty()) std::memcpy(out, payload.data(), payload.size());
  out += payload.size();
  std::copy(FrameEnd.begin(), FrameEnd.end(), out);
  result.frame.size = payload.size() + kFrameOverhead;
  return result;
}

FrameResult BuildFileFrameHead(std::u16string_view devicePath, std::uint32_t fileSize) {
  if (std::any_of(devicePath.begin(), devicePath.end(), [](char16_t u) { return u >= 0x80; })) {
    return Refused(FrameStatus::NotEncodable);
  }
  if (devicePath.size() > kMaxFilePath) return Refused(FrameStatus::TooLong);
  FrameResult result;
  auto* out = WritePrefix(result.frame,
                          AclHeader{.command = AclCommand::FileTransfer,
                                    .textLength = static_cast<std::uint16_t>(devicePath.size()),
                                    .dataLength = fileSize});
  for (char16_t unit : devicePath) *out++ = static_cast<std::uint8_t>(unit);
  result.frame.size = kFramePrefixLength + devicePath.size();
  return result;
}

AclFrame BuildFileSyncFrame() {
  constexpr std::string_view kSync = "file sync=yes\r\n";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kSync.data());
  return BuildTextFrame({bytes, kSync.size()}).frame;
}

bool ReplyAccepted(std::span<const std::uint8_t> reply) {
  return reply.size() == kReplyLength && reply[kReplyStatusOffset] != 0;
}

}  // namespace tavrin
