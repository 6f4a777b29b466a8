/*
 * Shows the notices in a fixed-size, read-only window. ShowMessageBoardForm builds the window,
 * replaces its default title with the caller's caption, fills in the text and runs it until the
 * user closes it. The constructor lays out the text field and the button, and SetNotices brings
 * the line breaks to one form before display.
 */
#include "clientlib/messageboard/qvoMessageBoardFm.h"

#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The window's own icon: a board with a pinned note, drawn here so it needs no file.
QIcon NoticeBoardIcon()
{
    QPixmap pixmap(32, 32);
    // A new pixmap's content is undefined, so it is cleared first; the corners outside the rounded
    // board stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 70, 30), 2));
    p.setBrush(QColor(196, 146, 82));
    p.drawRoundedRect(QRectF(2, 4, 28, 24), 2, 2);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(QColor(255, 255, 230));
    p.drawRect(QRectF(8, 9, 16, 15));
    p.setPen(QPen(QColor(90, 90, 90), 1.2));
    // Draws three lines of writing, at y = 14, 17 and 20; the next step, 23, is past the limit.
    // All lie inside the note, which spans 9 to 24.
    for (int y = 14; y <= 21; y += 3)
        p.drawLine(QPointF(11, y), QPointF(21, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    // The pin is centred at y = 10, so it overlaps the note's top edge at 9. It is drawn last to
    // lie over the note.
    p.drawEllipse(QPointF(16, 10), 2.2, 2.2);
    return QIcon(pixmap);
}

// Uses the window's current size, so that must be set beforehand. On a 1920 by 1080 screen at the
// origin, a 480 by 360 window goes to (720, 360).
void CentreOnScreen(QWidget* window)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->geometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace

TfmMessageBoard::TfmMessageBoard(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMessageBoard"));
    setWindowTitle(QStringLiteral("Доска объявлений ЗОРВ"));
    setWindowIcon(NoticeBoardIcon());
    setFixedSize(480, 360);

    QFont memoFont = ApplicationFont();
    memoFont.setPixelSize(13);

    memNotices = new QPlainTextEdit(this);
    memNotices->setObjectName(QStringLiteral("memNotices"));
    memNotices->setReadOnly(true);
    memNotices->setFont(memoFont);
    memNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotices->setFocusPolicy(Qt::ClickFocus);  // the Tab key passes it by

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(75, 25);
    // Enter closes the window as well as Esc, wherever the focus is.
    btnClose->setDefault(true);
    // Rejecting is enough for closing, because ShowMessageBoardForm does not look at the dialog's
    // result.
    connect(btnClose, &QPushButton::clicked, this, Guarded([this](bool) { reject(); }));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 8);
    layout->setSpacing(8);
    // The stretch factor gives the text field the height that the button row leaves over.
    layout->addWidget(memNotices, 1);
    layout->addLayout(buttons);

    CentreOnScreen(this);
}

void TfmMessageBoard::SetNotices(const QString& text)
{
    // The pair "\r\n" stands first in the pattern so that it counts as one break; with "\r" ahead
    // of it, each pair would become two. "a\r\n\r\nb" thus becomes "a\n\nb", with one empty line
    // between. The expression is static and is built only once.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    memNotices->setPlainText(QString(text).replace(lineBreak, QStringLiteral("\n")));
}

void ShowMessageBoardForm(const QString& caption, const QString& text)
{
    // The window lives on the stack, which is sound because exec returns only after it has closed.
    TfmMessageBoard form;
    form.setWindowTitle(caption);
    form.SetNotices(text);
    form.exec();
}
