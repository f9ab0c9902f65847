#pragma once
// Text from outside the program (a USB serial, a port, an instance identifier, a system's
// message) as the windows show it: control characters escaped, so that none can break a
// line, ring or steer the display, and bytes that are not UTF-8 kept apart as such.

#include <QString>
#include <string>

namespace tavrin::ui {

// `utf8` escaped as tavrin-cli's text lines escape it (EscapedControls): \n, \r and \t by
// name, other C0 controls and DEL as \xHH, C1 as \u00HH, a byte that is not part of valid
// UTF-8 as \xHH. A backslash stays as it is (Windows instance identifiers are full of them).
QString ShownText(const std::string& utf8);

}  // namespace tavrin::ui
