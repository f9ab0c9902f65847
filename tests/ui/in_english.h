#pragma once
// A window fixture with the window's English translations installed for the test's length.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

#include "ui/window_language.h"

namespace tavrin::ui::testing {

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
