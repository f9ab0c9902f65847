// Fuzzes the text-to-number conversion, the serial step and the block and frame builders.
// Besides crashes and sanitizer reports it checks what the printer relies on: every block
// ends in exactly one zero byte and fits one frame, and no builder writes past its area.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "core/catalogue.h"
#include "core/clock.h"
#include "core/configuration_block.h"
#include "core/configuration_form.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "device/acl_frame.h"

namespace {

// Aborts, so that the fuzzer keeps the input that broke the rule, and unlike assert it stays
// active when NDEBUG is defined. The do/while makes it one statement, which the unbraced ifs below
// depend on.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Code units that steer the conversions: digits of both widths, signs, white space, the
// ASCII bounds, Latin-1, the first unit above it, surrogates.
constexpr std::array<char16_t, 24> Interesting = {
    u'0',   u'1',   u'9',   u'+',   u'-',   u' ',   u'\t',  u'\n',  u'\r',  u'A',   u'~',   0x007F,
    0x0080, 0x00FF, 0x0100, 0x3000, 0xFF10, 0xFF11, 0xFF19, 0xFF0D, 0xD83D, 0xDE00, 0x0000, 0xFFFF};

// Builds up to maxLength code units, one selecting byte each: below 128 takes a unit from the
// table, 128 to 191 an ASCII digit, and the rest any 16-bit unit. Pick 25 gives 25 % 24 = 1, the
// table's '1'. The text may hold zeros and lone surrogates.
std::u16string TakeText(FuzzedDataProvider& in, std::size_t maxLength) {
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, maxLength);
  std::u16string text;
  // An exhausted provider keeps returning 0, which would pad the text with '0' units; stopping
  // here leaves it shorter than the drawn length instead.
  for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
    if (pick < 128) {
      text.push_back(Interesting[pick % Interesting.size()]);
    } else if (pick < 192) {
      text.push_back(static_cast<char16_t>(u'0' + pick % 10));
    } else {
      text.push_back(static_cast<char16_t>(in.ConsumeIntegral<std::uint16_t>()));
    }
  }
  return text;
}

void FuzzTextToNumber(FuzzedDataProvider& in) {
  const std::u16string text = TakeText(in, 40);
  const std::int32_t number = tavrin::TextToNumber(text);
  // The decimal text of any number reads back as that number, as the splice fields rely on.
  FUZZ_CHECK(tavrin::TextToNumber(tavrin::FormatText("%d", number)) == number);
  // Leading spaces and a trailing letter must not change the value: for -5 the text is "  -5x" and
  // still has to read as -5.
  FUZZ_CHECK(tavrin::TextToNumber(u"  " + tavrin::FormatText("%d", number) + u"x") == number);
}

// Returns the serial a run would send, or a composed one when the step refused.
std::u16string FuzzSerialStep(FuzzedDataProvider& in) {
  // Random lengths would seldom get past the length rule, so one choice forces exactly
  // SerialLength units, filled up with '0'. The other leaves 0 to 14 units, which exercises the
  // refusals.
  const bool tenLong = in.ConsumeBool();
  std::u16string text = TakeText(in, tenLong ? 10 : 14);
  if (tenLong) text.resize(tavrin::SerialLength, u'0');
  // A braced list is evaluated from left to right, so the draws come in a fixed order and a saved
  // input replays the same way on every compiler.
  const tavrin::SerialStepInput input{text, in.ConsumeIntegralInRange(0, tavrin::ModelCount - 1),
                                      in.ConsumeBool(), in.ConsumeBool()};
  const tavrin::SerialStepResult result = tavrin::SerialStep(input);
  if (const auto* ok = std::get_if<tavrin::SerialAccepted>(&result)) {
    FUZZ_CHECK(ok->Serial.size() == tavrin::SerialLength);
    FUZZ_CHECK(tavrin::IsPrintableAscii(ok->Serial));
    FUZZ_CHECK(ok->PrePress == text);
    FUZZ_CHECK(ok->Advanced == (input.AutoIncrement && !input.SerialEdited));
    // The length check above makes substr(6) valid. The counter is what follows the first six
    // characters: E823050001 gives "0001", read as 1.
    const std::int32_t counter = tavrin::TextToNumber(std::u16string_view(ok->Serial).substr(6));
    FUZZ_CHECK(counter >= 1 && counter <= 9999);
    if (!ok->Advanced) FUZZ_CHECK(ok->Serial == text);
    return ok->Serial;
  }
  const std::u16string& message = std::get<tavrin::SerialRefused>(result).Message;
  namespace m = tavrin::serial_messages;
  // A refusal must carry one of these four messages, so a new reason in SerialStep has to be added
  // here too.
  FUZZ_CHECK(message == m::WrongLength || message == m::InvalidCharacters ||
             message == m::CounterOutOfRange || message == m::CounterAtLimit);
  // substr(0, 6) also works on shorter or empty text, so the string passed on has 4 to 10 units.
  // The caller checks the length and characters of what comes back before using it.
  return tavrin::SerialOnModelChange(input.ModelIndex, text.substr(0, 6) + u"2305");
}

// Each field is drawn on its own within its usual range, so dates that no calendar has, such as 31
// February, occur as well.
tavrin::LocalTime TakeTime(FuzzedDataProvider& in) {
  tavrin::LocalTime time;
  time.Year = in.ConsumeIntegralInRange(1970, 9999);
  time.Month = in.ConsumeIntegralInRange(1, 12);
  time.Day = in.ConsumeIntegralInRange(1, 31);
  time.Hour = in.ConsumeIntegralInRange(0, 23);
  time.Minute = in.ConsumeIntegralInRange(0, 59);
  time.Second = in.ConsumeIntegralInRange(0, 59);
  return time;
}

void FuzzBlockAndFrame(FuzzedDataProvider& in, const std::u16string& serial) {
  tavrin::ConfigurationForm form;
  form.ModelIndex = in.ConsumeIntegralInRange(0, tavrin::ModelCount - 1);
  // The range starts one below the first index, so ProductName is also tried with -1.
  form.PrivateLabelIndex = in.ConsumeIntegralInRange(-1, tavrin::PrivateLabelCount - 1);

  tavrin::BlockInputs inputs;
  inputs.ProductName = tavrin::ProductName(form);
  inputs.Serial = serial;
  inputs.SystemTime = tavrin::FormatTimeText(TakeTime(in));
  inputs.LanguageMask = in.ConsumeIntegral<std::uint32_t>() & tavrin::AllLanguagesMask;
  // At least one language must be set: with an empty list, chosen.size() - 1 would wrap round and
  // the index below would read outside the vector.
  if (inputs.LanguageMask == 0) inputs.LanguageMask = 1;
  std::vector<int> chosen;
  for (int row = 0; row < tavrin::LanguageCount; ++row) {
    if ((inputs.LanguageMask >> row) & 1u) chosen.push_back(row);
  }
  // The default is drawn from the set bits only: mask 5 (binary 101) gives rows 0 and 2, so the
  // default is 0 or 2.
  inputs.DefaultLanguageIndex =
      chosen[in.ConsumeIntegralInRange<std::size_t>(0, chosen.size() - 1)];
  inputs.ClearPrintCount = in.ConsumeBool();
  inputs.ClearChargeCount = in.ConsumeBool();
  inputs.SpliceAllowed = in.ConsumeBool();
  for (tavrin::SpliceRow& row : inputs.Splice) {
    for (std::int32_t& value : row) {
      // Mostly short numbers, sometimes the longest, so that both sides of the bound occur.
      value = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>()
                               : in.ConsumeIntegralInRange<std::int32_t>(-999, 9999);
    }
  }

  const tavrin::ConfigurationBlock block = tavrin::BuildConfigurationBlock(inputs);
  // A block over the limit must come back empty rather than cut short, so no partial block can be
  // framed.
  if (block.TooLong) {
    FUZZ_CHECK(block.Bytes.empty());
    FUZZ_CHECK(inputs.SpliceAllowed);  // without the splice section a block is at most 415
    return;
  }
  FUZZ_CHECK(!block.Bytes.empty() && block.length() <= tavrin::MaxBlockLength);
  FUZZ_CHECK(block.Bytes.back() == 0);
  // Together with the check on the last byte, a count of one proves that no zero lies inside the
  // block.
  FUZZ_CHECK(std::count(block.Bytes.begin(), block.Bytes.end(), 0) == 1);
  if (!inputs.SpliceAllowed) FUZZ_CHECK(block.length() <= 415);

  // Any block the builder lets through must also fit a frame, with its bytes copied unchanged
  // right after the prefix.
  const tavrin::FrameResult frame = tavrin::BuildTextFrame(block.Bytes);
  FUZZ_CHECK(frame.Status == tavrin::FrameStatus::Ok);
  FUZZ_CHECK(frame.Frame.Size == block.length() + tavrin::FrameOverhead);
  FUZZ_CHECK(std::equal(block.Bytes.begin(), block.Bytes.end(),
                        frame.Frame.Bytes.begin() + tavrin::FramePrefixLength));
}

void FuzzFrames(FuzzedDataProvider& in) {
  // Arbitrary bytes, zeros included, unlike the blocks above. Fewer may come than were asked for
  // when the input runs short, so the checks go by payload.size().
  const std::vector<std::uint8_t> payload =
      in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 1100));
  const tavrin::FrameResult text = tavrin::BuildTextFrame(payload);
  if (payload.size() <= tavrin::MaxTextPayload) {
    FUZZ_CHECK(text.Status == tavrin::FrameStatus::Ok);
    FUZZ_CHECK(text.Frame.Size == payload.size() + tavrin::FrameOverhead);
  } else {
    FUZZ_CHECK(text.Status == tavrin::FrameStatus::TooLong);
  }

  const bool longPath = in.ConsumeBool();
  std::u16string path = TakeText(in, 40);
  // TakeText yields at most 40 units, so long paths are made by appending 900 to 1100 letters.
  // These are ASCII and leave the answer of IsAscii as it was.
  if (longPath) path.append(in.ConsumeIntegralInRange<std::size_t>(900, 1100), u'a');
  const tavrin::FrameResult head =
      tavrin::BuildFileFrameHead(path, in.ConsumeIntegral<std::uint32_t>());
  // Tested first because a path can be both non-ASCII and too long; then any status but Ok will
  // do, and the exact one is left open.
  if (!tavrin::IsAscii(path)) {
    FUZZ_CHECK(head.Status != tavrin::FrameStatus::Ok);
  } else if (path.size() > tavrin::MaxFilePath) {
    FUZZ_CHECK(head.Status == tavrin::FrameStatus::TooLong);
  } else {
    FUZZ_CHECK(head.Status == tavrin::FrameStatus::Ok);
    FUZZ_CHECK(head.Frame.Size == path.size() + tavrin::FramePrefixLength);
  }

  // Takes all that is left, so it has to be the last draw. The length is compared before reply[4]
  // is read, which keeps short and empty replies from being indexed.
  const std::vector<std::uint8_t> reply = in.ConsumeRemainingBytes<std::uint8_t>();
  const bool accepted = tavrin::ReplyAccepted(reply);
  FUZZ_CHECK(accepted == (reply.size() == tavrin::ReplyLength && reply[4] != 0));
}

}  // namespace

// One provider feeds all the steps in turn, so changing their order or their draws gives saved
// inputs a different meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzTextToNumber(in);
  const std::u16string serial = FuzzSerialStep(in);
  // A refused serial never reaches the block; the composed one stands in for it.
  if (serial.size() == tavrin::SerialLength && tavrin::IsPrintableAscii(serial)) {
    FuzzBlockAndFrame(in, serial);
  }
  FuzzFrames(in);
  return 0;
}
