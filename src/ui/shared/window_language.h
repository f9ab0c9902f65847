#pragma once
// The window's language. Chinese, the language the window's texts are written in, is the
// default; English is for stations whose operators do not read Chinese. Only what the
// window shows changes: the log, the block and everything sent to the printer stay as
// they are.

#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin::ui {

enum class WindowLanguage { Chinese, English };

// "zh" (also "zh_CN") or "en"; nullopt for any other name.
std::optional<WindowLanguage> LanguageNamed(const QString& name);
// The names LanguageNamed takes, for the usage text.
inline constexpr char LanguageNames[] = "zh (Chinese, the default) or en (English)";

// The translators a language needs, installed on the running application; they are
// removed again when the returned objects go. For Chinese that is Qt's own Chinese
// translation, so that message boxes and the folder picker speak Chinese too; for English
// the window's own English texts (Qt's own texts are English already). What could not be
// loaded is added to `problems`, one line each; the window then shows the texts it has.
std::vector<std::unique_ptr<QTranslator>> InstallTranslations(WindowLanguage language,
                                                              QStringList& problems);

}  // namespace tavrin::ui
