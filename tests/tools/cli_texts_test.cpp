// The twin's English table: every text the layers below the window mark (TAVRIN_TEXT) is in
// it with its English, so that `tavrin-cli --lang en` never falls back to Chinese.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "english_texts.h"
#include "language.h"
#include "support/read_file.h"

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;

bool HasChinese(std::string_view text) {
  // Every CJK character of U+3000 to U+9FFF and U+FF00 to U+FFEF starts with byte E3 to E9
  // or EF BC to EF BF in UTF-8.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0xE3 && byte <= 0xE9) return true;
    if (byte == 0xEF && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xBC &&
        static_cast<unsigned char>(text[i + 1]) <= 0xBF) {
      return true;
    }
  }
  return false;
}

TEST(CliTexts, TheTableIsSortedForItsLookUp) {
  const std::span<const EnglishText> texts = EnglishTexts();
  EXPECT_TRUE(std::is_sorted(
      texts.begin(), texts.end(),
      [](const EnglishText& a, const EnglishText& b) { return a.Source < b.Source; }));
}

TEST(CliTexts, EveryMarkedTextHasItsEnglish) {
  const std::regex marked(R"re(TAVRIN_TEXT\(\s*"(\w+)"\s*,\s*"([^"]*)"\s*\))re");
  int found = 0;
  for (const char* layer : {"src", "tools"}) {
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(TAVRIN_SOURCE_DIR) / layer)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      const std::string code = testing::ReadFile(entry.path());
      for (auto match = std::sregex_iterator(code.begin(), code.end(), marked);
           match != std::sregex_iterator(); ++match) {
        ++found;
        const std::string source = (*match)[2];
        const std::span<const EnglishText> texts = EnglishTexts();
        const auto text = std::find_if(texts.begin(), texts.end(),
                                       [&](const EnglishText& t) { return t.Source == source; });
        ASSERT_NE(text, texts.end()) << source << " (" << entry.path() << ")";
        EXPECT_FALSE(text->English.empty()) << source;
        EXPECT_FALSE(HasChinese(text->English)) << source << ": " << text->English;
      }
    }
  }
  // The sources were read at all.
  EXPECT_GT(found, 0);
}

TEST(CliTexts, FixedAndBuiltTextsAreSpokenInEnglish) {
  SetLanguage(Language::English);
  EXPECT_EQ(Spoken(std::string_view("设备未连接，或PID/VID不正确")),
            "The printer is not connected, or its PID/VID is wrong");
  // A text built from a shape: the values go where the English has them.
  EXPECT_EQ(Spoken(std::string_view("序列号E823050001已于2024-05-01 08:00:00在line-1配置过，"
                                    "确定再次使用吗？")),
            "Serial number E823050001 was already configured at 2024-05-01 08:00:00 on line-1. "
            "Use it again?");
  // Line by line; a line not in the table stays as it is.
  EXPECT_EQ(Spoken(std::string_view("设备打开失败\nno such file")),
            "The printer could not be opened\nno such file");
  SetLanguage(Language::Chinese);
  EXPECT_EQ(Spoken(std::string_view("设备打开失败")), "设备打开失败");
}

TEST(CliTexts, LanguagesAreNamedAsTheWindowNamesThem) {
  EXPECT_EQ(LanguageNamed("en"), Language::English);
  EXPECT_EQ(LanguageNamed("zh"), Language::Chinese);
  EXPECT_EQ(LanguageNamed("zh_CN"), Language::Chinese);
  EXPECT_EQ(LanguageNamed("fr"), std::nullopt);
  EXPECT_EQ(LanguageNamed(""), std::nullopt);
}

}  // namespace
}  // namespace tavrin::cli
