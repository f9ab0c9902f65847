#pragma once
// Text from outside the program (a USB serial, a port, an instance identifier, a system's
// message) as the windows show it: control characters escaped, so that none can break a
// line, ring or steer the display, and bytes that are not UTF-8 kept apart as such.

#include <QString>
#include <string>

namespace tavrin::ui {

// `utf8` with every C0 control, DEL and C1 control written out: \n, \r and \t by name, the
// others as \xHH (the character's code); a byte that is not part of valid UTF-8 as \xHH too.
// A backslash stays as it is (Windows instance identifiers are full of them).
QString ShownText(const std::string& utf8);

}  // namespace tavrin::ui
