#include "language.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "core/text.h"
#include "english_texts.h"

namespace tavrin::cli {

namespace {

std::atomic<Language> Chosen{Language::Chinese};

bool IsPlaceholder(std::string_view text, std::size_t at) {
  return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
}

// A shape cut at its placeholders, as the window cuts it (ui/shared/run_texts.cpp): the
// literal pieces, and between two pieces the number of the placeholder there.
struct Shape {
  std::vector<std::string_view> Pieces;  // Pieces.size() == Numbers.size() + 1
  std::vector<int> Numbers;
};

Shape Cut(std::string_view shape) {
  Shape cut;
  std::size_t start = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (!IsPlaceholder(shape, i)) continue;
    cut.Pieces.push_back(shape.substr(start, i - start));
    cut.Numbers.push_back(shape[i + 1] - '0');
    start = i + 2;
    ++i;
  }
  cut.Pieces.push_back(shape.substr(start));
  return cut;
}

// The values of `line` when it has this shape, by placeholder number; nullopt otherwise.
// A placeholder takes everything up to the next piece's first appearance, the last one
// everything up to the closing piece.
std::optional<std::vector<std::string_view>> Match(const Shape& shape, std::string_view line) {
  if (line.substr(0, shape.Pieces.front().size()) != shape.Pieces.front()) return std::nullopt;
  std::vector<std::string_view> values(10);
  std::size_t at = shape.Pieces.front().size();
  for (std::size_t n = 0; n < shape.Numbers.size(); ++n) {
    const std::string_view next = shape.Pieces[n + 1];
    std::size_t end = 0;
    if (n + 1 == shape.Numbers.size()) {
      if (line.size() < at + next.size() || line.substr(line.size() - next.size()) != next) {
        return std::nullopt;
      }
      end = line.size() - next.size();
    } else {
      end = line.find(next, at);
      if (next.empty() || end == std::string_view::npos) return std::nullopt;
    }
    values[static_cast<std::size_t>(shape.Numbers[n])] = line.substr(at, end - at);
    at = end + next.size();
  }
  if (shape.Numbers.empty() && line.size() != at) return std::nullopt;
  return values;
}

// The translation with the values put in, in one pass, so that a value that itself reads
// like a placeholder stays as it is.
std::string Fill(std::string_view translation, const std::vector<std::string_view>& values) {
  std::string text;
  for (std::size_t i = 0; i < translation.size(); ++i) {
    if (IsPlaceholder(translation, i)) {
      text += values[static_cast<std::size_t>(translation[i + 1] - '0')];
      ++i;
    } else {
      text += translation[i];
    }
  }
  return text;
}

std::string EnglishLine(std::string_view line) {
  const std::span<const EnglishText> texts = EnglishTexts();
  const auto found = std::lower_bound(
      texts.begin(), texts.end(), line,
      [](const EnglishText& text, std::string_view source) { return text.Source < source; });
  if (found != texts.end() && found->Source == line) return std::string(found->English);
  for (const EnglishText& text : texts) {
    if (text.Source.find('%') == std::string_view::npos) continue;
    const Shape shape = Cut(text.Source);
    if (shape.Numbers.empty()) continue;
    if (const auto values = Match(shape, line)) return Fill(text.English, *values);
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
