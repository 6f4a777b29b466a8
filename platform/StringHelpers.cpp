/*
 * Trims texts by character code and keeps Qt from reading tooltips as markup.
 */
#include "platform/StringHelpers.h"

#include <QTextDocument>

QString TrimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Stops at U+0020, so a no-break space (U+00A0) is kept, unlike with QString::trimmed.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString PlainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The pre style keeps line breaks and runs of spaces that HTML would fold.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
