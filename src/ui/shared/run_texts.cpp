#include "ui/shared/run_texts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

#include "core/text_shape.h"

namespace tavrin::ui {

namespace {

// The texts built with values: a count, a path, printf arguments. %1, %2 ... stand for the
// values. Every fixed text is marked where the lower layers define it (core/operator_text.h)
// and is looked up as it is.
// clang-format off
constexpr std::array Shapes = {
    // The serial guard.
    QT_TRANSLATE_NOOP("Messages", "序列号%1已于%2在%3配置过，确定再次使用吗？"),
    QT_TRANSLATE_NOOP("Messages", "以%1开头的序列号已全部配置过，请重新设置序列号"),
    // The second lines of an open refused for lack of rights, and of the log and records
    // warnings.
    QT_TRANSLATE_NOOP("Messages", "没有权限打开%1：请将操作员加入lp组并重新登录，或安装软件包的udev规则%2"),
    QT_TRANSLATE_NOOP("Messages", "日志文件：%1"),
    QT_TRANSLATE_NOOP("Messages", "生产记录数据库：%1"),
    // Data import, with the count.
    QT_TRANSLATE_NOOP("Messages", "数据导入出错，已完成个数 ： %1"),
    QT_TRANSLATE_NOOP("Messages", "数据导入成功，文件总数 ： %1"),
    QT_TRANSLATE_NOOP("Messages", "文件同步失败，已导入文件个数 ： %1"),
    // Summary of a successful production run.
    QT_TRANSLATE_NOOP("Messages", "第%1次配置成功!"),
    QT_TRANSLATE_NOOP("Messages", "机器型号 = %1"),
    QT_TRANSLATE_NOOP("Messages", "序列号 = %1"),
    QT_TRANSLATE_NOOP("Messages", "系统时间 = %1"),
    QT_TRANSLATE_NOOP("Messages", "支持语言 = %1"),
    QT_TRANSLATE_NOOP("Messages", "默认语言 = %1"),
    QT_TRANSLATE_NOOP("Messages", "清除打印次数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "清除充电次数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "手持模式  ：垂直拼接参数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "同步轮模式：垂直拼接参数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "定速模式  ：垂直拼接参数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "从左到右拼接参数 = %1"),
    QT_TRANSLATE_NOOP("Messages", "从右到左拼接参数 = %1"),
    // Caption clock.
    QT_TRANSLATE_NOOP("Messages", "%1年%2月%3日 %4"),
};
// clang-format on

QString TranslatedLine(const QString& line) {
  // A fixed text is its own source text.
  QString fixed = QCoreApplication::translate(RunTextContext, line.toUtf8().constData());
  if (fixed != line) return fixed;
  for (const char* source : Shapes) {
    const QString translation = QCoreApplication::translate(RunTextContext, source);
    const QString shape = QString::fromUtf8(source);
    if (translation == shape) continue;  // no translation: the line stays as it came
    if (const std::optional<std::string> reshaped =
            Reshaped(line.toStdString(), source, translation.toStdString())) {
      return QString::fromStdString(*reshaped);
    }
  }
  return line;
}

}  // namespace

QString Translated(std::u16string_view text) {
  return Translated(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

QString Translated(const QString& text) {
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line = TranslatedLine(line);
  return lines.join(u'\n');
}

}  // namespace tavrin::ui
