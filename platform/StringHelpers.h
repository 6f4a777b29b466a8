#pragma once

#include <QString>

// The text without the blanks and control characters (everything up to U+0020) at both ends,
// as the system trims the texts users type and services send.
QString TrimText(const QString& text);

// A tooltip that shows the text as it stands: text that Qt would take for markup is escaped and
// kept with its line breaks. Apply it once, where the tooltip is shown.
QString PlainToolTip(const QString& text);
