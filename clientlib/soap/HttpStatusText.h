#pragma once

#include <QString>

// Which worker's wording of the HTTP status texts: each kind of worker keeps its own copy, and the
// update worker's copy differs from the others at 400 and 502.
enum class THttpStatusVariant { PathLoader, Update, NoticeBoard, Login };

// The text shown in place of the message of an HTTP transport failure. Statuses outside the table
// keep the transport's message, except for the English messages that have a Russian text.
QString HttpStatusText(THttpStatusVariant variant, int status, const QString& message);
