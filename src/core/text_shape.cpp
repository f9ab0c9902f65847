#include "core/text_shape.h"

#include <vector>

namespace tavrin {

namespace {

bool IsPlaceholder(std::string_view text, std::size_t at) {
  return text[at] == '%' && at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
}

// A shape cut at its placeholders: the literal pieces, and between two pieces the number of
// the placeholder there.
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

}  // namespace

std::optional<std::string> Reshaped(std::string_view line, std::string_view shape,
                                    std::string_view translation) {
  const Shape cut = Cut(shape);
  if (cut.Numbers.empty()) return std::nullopt;
  const std::optional<std::vector<std::string_view>> values = Match(cut, line);
  if (!values) return std::nullopt;
  return Fill(translation, *values);
}

}  // namespace tavrin
