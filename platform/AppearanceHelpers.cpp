/*
 * Chooses the program's font, turns Windows colour numbers into Qt colours and masks password
 * fields with stars. InitApplicationFont applies what ApplicationFont picks, while MaskWithStars
 * gives its fields one shared proxy style.
 */
#include "platform/AppearanceHelpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>

QFont ApplicationFont()
{
    const QStringList families = QFontDatabase::families();
    QString family = QStringLiteral("Sans Serif");
    // The order is the preference: the first installed name wins, and with none installed the
    // generic family above stays.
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

namespace {

class TStarMaskStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void MaskWithStars(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // One style for every masked field, owned by the application; the widget does not own it.
    static QPointer<TStarMaskStyle> style;
    if (!style) {
        style = new TStarMaskStyle;
        // As a child of the application the style is deleted with it; the QPointer then reads
        // null, so a later call builds a new one.
        style->setParent(QCoreApplication::instance());
    }
    edit->setStyle(style);
}
