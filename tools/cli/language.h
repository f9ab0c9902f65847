#pragma once
// The language of tavrin-cli's messages. Chinese, the language the fixed texts are
// written in, is the default; English comes from the window's own translations. Only what
// the program says changes: the log, the records and what is sent to the printer stay.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::cli {

enum class Language { Chinese, English };

// "zh" (also "zh_CN") or "en", as the window's --lang takes them; nullopt otherwise.
std::optional<Language> LanguageNamed(std::string_view name);
// The names LanguageNamed takes, for the help.
inline constexpr char LanguageNames[] = "zh (Chinese, the default) or en (English)";

// The language of the locale: the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty, English when it names an English locale (en, en_US.UTF-8 ...); Chinese for
// any other, C and POSIX included.
Language LocaleLanguage();

// What every message is said in from now on.
void SetLanguage(Language language);
Language CurrentLanguage();

// `text` (UTF-8) in the current language, line by line: a fixed text or one built from a
// translated shape (values put in at %1, %2 ...) becomes its English; any other line stays.
std::string Spoken(std::string_view text);
std::string Spoken(std::u16string_view text);

}  // namespace tavrin::cli
