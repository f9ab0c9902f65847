#pragma once
// Texts built from a fixed shape with values in it ("第%1次配置成功!"): a line of the shape
// given again in a translated shape, the values where that one has them. The window and
// tavrin-cli translate their formatted messages through it.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// `translation` with the values `line` carries at the placeholders (%1 to %9) of `shape`;
// nullopt when `line` does not have that shape, or the shape has no placeholder. A
// placeholder takes everything up to the next piece's first appearance, the last one
// everything up to the closing piece. UTF-8 throughout.
std::optional<std::string> Reshaped(std::string_view line, std::string_view shape,
                                    std::string_view translation);

}  // namespace tavrin
