#pragma once

#include <QString>

// The text without the blanks and control characters (everything up to U+0020) at both ends,
// as the system trims the texts users type and services send.
QString TrimText(const QString& text);
