/*
 * Puts Chinese messages into English, using the table EnglishTexts returns. Spoken cuts its text
 * at newlines and hands each line to EnglishLine, which looks for an exact entry before trying the
 * entries with a '%'. The shared atomic Chosen decides whether this happens at all. LocaleLanguage
 * only reports a language; it counts once passed to SetLanguage.
 */
#include "language.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "core/text_shape.h"
#include "english_texts.h"

namespace tavrin::cli {

namespace {

std::atomic<Language> Chosen{Language::Chinese};

std::string EnglishLine(std::string_view line) {
  const std::span<const EnglishText> texts = EnglishTexts();
  // The binary search needs the table sorted by Source; out of order, an exact entry could be
  // missed.
  const auto found = std::lower_bound(
      texts.begin(), texts.end(), line,
      [](const EnglishText& text, std::string_view source) { return text.Source < source; });
  if (found != texts.end() && found->Source == line) return std::string(found->English);
  // Tried in table order: a line that fits two shapes takes the earlier one's English.
  for (const EnglishText& text : texts) {
    if (text.Source.find('%') == std::string_view::npos) continue;
    if (std::optional<std::string> english = Reshaped(line, text.Source, text.English)) {
      return *std::move(english);
    }
  }
  return std::string(line);
}

// The value of a locale variable, empty when it is not set.
std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "zh" || name == "zh_CN") return Language::Chinese;
  if (name == "en") return Language::English;
  return std::nullopt;
}

Language LocaleLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view locale = Variable(name);
    if (locale.empty()) continue;
    // The code must end after two letters: en_US is English, eng is not. The size test keeps
    // locale[2] in range.
    const bool english = locale.substr(0, 2) == "en" && (locale.size() == 2 || locale[2] == '_' ||
                                                         locale[2] == '.' || locale[2] == '@');
    return english ? Language::English : Language::Chinese;
  }
  return Language::Chinese;
}

void SetLanguage(Language language) { Chosen = language; }

Language CurrentLanguage() { return Chosen; }

std::string Spoken(std::string_view text) {
  if (Chosen == Language::Chinese) return std::string(text);
  std::string spoken;
  for (;;) {
    // At the last line end is npos, so substr takes all that is left.
    const std::size_t end = text.find('\n');
    spoken += EnglishLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    spoken += '\n';
    text.remove_prefix(end + 1);
  }
  return spoken;
}

std::string Spoken(std::u16string_view text) { return Spoken(ToUtf8(text)); }

}  // namespace tavrin::cli
