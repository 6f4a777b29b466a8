#include "platform/AppearanceHelpers.h"

#include <QApplication>
#include <QFontDatabase>

QFont ApplicationFont()
{
    const QStringList families = QFontDatabase::families();
    QString family = QStringLiteral("Sans Serif");
    for (const char* candidate : {"Tahoma", "DejaVu Sans", "Liberation Sans"}) {
        if (families.contains(QString::fromLatin1(candidate), Qt::CaseInsensitive)) {
            family = QString::fromLatin1(candidate);
            break;
        }
    }
    QFont font(family);
    font.setPointSize(8);
    return font;
}

void InitApplicationFont()
{
    QApplication::setFont(ApplicationFont());
}

QColor ColorFromWindows(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
