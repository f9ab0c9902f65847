#pragma once
// A window fixture with the window's English translations installed for the test's length.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

#include "ui/shared/window_language.h"

namespace tavrin::ui::testing {

// Whether `text` has a CJK character or punctuation in it: an English text has none.
inline bool HasChinese(const QString& text) {
  static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
  return text.contains(han);
}

template <typename Fixture>
class InEnglish : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    QStringList problems;
    translators_ = InstallTranslations(WindowLanguage::English, problems);
    ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  }

 private:
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace tavrin::ui::testing
