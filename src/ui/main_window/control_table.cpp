#include "ui/main_window/control_table.h"

#include <QtGlobal>

namespace tavrin::ui {

namespace {
using K = ControlKind;
constexpr int N = NoNumber;
}  // namespace

// The texts are the window's own, in Chinese; the marks let the translation tools find them.
// clang-format off
const std::array<ControlRow, ControlCount> Template102 = {{
    {1,    K::DefaultButton,     QT_TRANSLATE_NOOP("Window", "生产设置"),                                 139, 337,  51,  14},
    {2,    K::Button,            QT_TRANSLATE_NOOP("Window", "退出程序"),                                 340, 337,  50,  14},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "新平台手持四头喷码机（K20N）生产配置工具"),   7,  15, 498,   8},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备型号"),                                  30,  60,  53,   8},
    {1000, K::DropDownList,      "",                                                                       90,  59, 142,  99},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备序列号"),                                30,  81,  53,   8},
    {1001, K::CapitalsField,     "",                                                                       90,  78, 142,  14},
    {1002, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "自动递增"),                                 240,  80,  43,  10},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备时间"),                                  30, 101,  53,   8},
    {1003, K::ReadOnlyField,     "",                                                                       90, 100, 142,  14},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备支持语言"),                              30, 119,  53,   8},
    {1030, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "简体中文"),                                  90, 119,  43,  10},
    {1031, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "英语"),                                     140, 119,  41,  10},
    {1032, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "德语"),                                     190, 119,  42,  10},
    {1033, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "阿拉伯语"),                                 240, 119,  43,  10},
    {1034, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "西班牙语"),                                 289, 119,  43,  10},
    {1035, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "俄语"),                                     340, 119,  43,  10},
    {1036, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "日语"),                                     390, 119,  42,  10},
    {1037, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "韩语"),                                     441, 119,  43,  10},
    {1038, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "意大利语"),                                  90, 136,  42,  10},
    {1039, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "葡萄牙语"),                                 140, 136,  42,  10},
    {1040, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "法语"),                                     190, 136,  43,  10},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备默认语言"),                              30, 188,  52,   8},
    {1004, K::DropDownList,      "",                                                                       90, 187, 141, 100},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备计数清除"),                              30, 206,  52,   8},
    {1005, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "打印次数"),                                  90, 205,  44,  10},
    {1006, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "充电次数"),                                 140, 205,  43,  10},
    {1041, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "印地语"),                                   240, 136,  37,  10},
    {1042, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "泰语"),                                     289, 136,  30,  10},
    {1043, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "越南语"),                                   340, 136,  37,  10},
    {1044, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "波斯语"),                                   390, 136,  37,  10},
    {1045, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "土耳其语"),                                 440, 136,  43,  10},
    {1046, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "繁体中文"),                                  90, 152,  43,  10},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "拼接默认参数"),                              30, 225,  52,   8},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "垂直方向"),                                  90, 254,  31,   8},
    {1007, K::CapitalsField,     "",                                                                      140, 251,  31,  14},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "喷头1"),                                    140, 239,  28,   8},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "喷头2"),                                    181, 239,  28,   8},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "喷头3"),                                    221, 239,  28,   8},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "喷头4"),                                    259, 239,  28,   8},
    {1008, K::CapitalsField,     "",                                                                      179, 251,  31,  14},
    {1009, K::CapitalsField,     "",                                                                      218, 251,  31,  14},
    {1010, K::CapitalsField,     "",                                                                      257, 251,  31,  14},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "从左到右"),                                  90, 272,  31,   8},
    {1011, K::CapitalsField,     "",                                                                      140, 269,  31,  14},
    {1012, K::CapitalsField,     "",                                                                      179, 269,  31,  14},
    {1013, K::CapitalsField,     "",                                                                      218, 269,  31,  14},
    {1014, K::CapitalsField,     "",                                                                      257, 269,  31,  14},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "从右到左"),                                  90, 291,  31,   8},
    {1015, K::CapitalsField,     "",                                                                      140, 288,  31,  14},
    {1016, K::CapitalsField,     "",                                                                      179, 288,  31,  14},
    {1017, K::CapitalsField,     "",                                                                      218, 288,  31,  14},
    {1018, K::CapitalsField,     "",                                                                      257, 288,  31,  14},
    {1019, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "允许配置"),                                  90, 224,  43,  10},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "打印模式"),                                 140, 225,  42,   8},
    {1020, K::DropDownList,      "",                                                                      190, 222,  99,  67},
    {1047, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "印尼语"),                                   140, 152,  37,  10},
    {1048, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "斯洛文尼亚"),                               190, 152,  50,  10},
    {1049, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "塞尔维亚"),                                 240, 152,  43,  10},
    {1050, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "捷克语"),                                   289, 152,  37,  10},
    {1051, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "保加利亚语"),                               340, 152,  50,  10},
    {1052, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "罗马尼亚语"),                               390, 152,  50,  10},
    {1053, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "波兰语"),                                   440, 152,  37,  10},
    {1054, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "希腊语"),                                    90, 168,  37,  10},
    {1055, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "匈牙利语"),                                 140, 168,  43,  10},
    {1056, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "乌克兰语"),                                 190, 168,  43,  10},
    {1057, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "斯洛伐克语"),                               240, 168,  49,  10},
    {1058, K::CheckBox,          QT_TRANSLATE_NOOP("Window", "缅甸语"),                                   289, 168,  37,  10},
    {1028, K::TextField,         "",                                                                      140, 310,  93,  14},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "本地文件夹"),                                91, 313,  35,   8},
    {3,    K::DefaultButton,     QT_TRANSLATE_NOOP("Window", "浏览文件夹"),                               240, 310,  49,  14},
    {1029, K::DropDownList,      "",                                                                      340, 311,  50,  48},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "文件类型"),                                 311, 313,  28,   8},
    {4,    K::DefaultButton,     QT_TRANSLATE_NOOP("Window", "数据导入"),                                 240, 337,  49,  14},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "设备数据导入"),                              30, 313,  42,   8},
    {N,    K::Label,             QT_TRANSLATE_NOOP("Window", "当前进度"),                                 409, 313,  28,   8},
    {1059, K::ProgressBar,       "",                                                                      440, 310,  43,  14},
    {1060, K::Label,             "0",                                                                     486, 313,  19,   8},
    {N,    K::CentredLabel,      QT_TRANSLATE_NOOP("Window", "版本：V2.5（2023-5-30）"),                    7,  30, 498,   8},
    {1061, K::DropDownBoxTyping, "",                                                                      240,  59, 149,  99},
}};
// clang-format on

bool TakesInput(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::CentredLabel:
    case ControlKind::ProgressBar:
      return false;
    default:
      return true;
  }
}

}  // namespace tavrin::ui
