#pragma once
// The printer's command frame: UEL, the PJL line that enters the ACL language, a 16-byte
// header, the payload and UEL again. Pure encoding; no input or output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrin {

inline constexpr std::size_t FrameCapacity = 1024;
inline constexpr std::size_t FramePrefixLength = 50;  // delimiter + PJL line + header
inline constexpr std::size_t FrameOverhead = 59;      // prefix + closing delimiter
inline constexpr std::size_t MaxTextPayload = FrameCapacity - FrameOverhead;   // 965
inline constexpr std::size_t MaxFilePath = FrameCapacity - FramePrefixLength;  // 974
inline constexpr std::size_t FileChunkSize = 65536;
inline constexpr std::size_t ReplyLength = 16;
inline constexpr std::size_t ReplyStatusOffset = 4;
inline constexpr std::uint8_t AclMarker = 0xAC;

enum class AclCommand : std::uint8_t { TextBlock = 0x11, FileTransfer = 0x20 };

struct AclHeader {
  AclCommand Command = AclCommand::TextBlock;
  std::uint16_t TextLength = 0;
  std::uint32_t DataLength = 0;

  std::array<std::uint8_t, 16> Encode() const;
};

using DeviceReply = std::array<std::uint8_t, ReplyLength>;

// A frame assembled in the fixed area; `size` bytes of `bytes` are the frame.
struct AclFrame {
  std::array<std::uint8_t, FrameCapacity> Bytes{};
  std::size_t Size = 0;
  std::span<const std::uint8_t> view() const { return {Bytes.data(), Size}; }
};

// The 9 bytes of the Universal Exit Language, 0x1B "%-12345X": every frame begins and ends
// with them.
inline constexpr std::array<std::uint8_t, 9> FrameDelimiter{
    std::uint8_t{0x1B}, '%', '-', '1', '2', '3', '4', '5', 'X'};
// What closes a file frame after its data: the delimiter, written on its own.
inline constexpr const std::array<std::uint8_t, 9>& FrameEnd = FrameDelimiter;

enum class FrameStatus { Ok, TooLong, NotEncodable };

struct FrameResult {
  FrameStatus Status = FrameStatus::Ok;
  AclFrame Frame;  // valid only when status is Ok
};

// A TextBlock frame of payload.size() + 59 bytes; TooLong when the payload exceeds 965 bytes.
FrameResult BuildTextFrame(std::span<const std::uint8_t> payload);

// The first p + 50 bytes of a FileTransfer frame for a device path of p code units.
// NotEncodable when a code unit is 0x80 or above; TooLong when p exceeds 974.
FrameResult BuildFileFrameHead(std::u16string_view devicePath, std::uint32_t fileSize);

// The 74-byte frame carrying "file sync=yes\r\n".
AclFrame BuildFileSyncFrame();

// True for a complete 16-byte reply whose Status byte (offset 4) is non-zero.
bool ReplyAccepted(std::span<const std::uint8_t> reply);

}  // namespace tavrin
