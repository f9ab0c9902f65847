#pragma once
// Marks a text that the operator reads where it is defined, so that the window's
// translation tool finds it there (lupdate is told that TAVRIN_TEXT spells
// QT_TRANSLATE_NOOP) and the window looks it up in `context` by the text itself. No
// toolkit is needed here. lupdate reads no prefixed literal, so the text is written plain
// (UTF-8) and the macro makes it UTF-16.
#define TAVRIN_TEXT(context, text) u"" text
