/*
 * Paints small status and browser pictures with QPainter, so that no image files are needed. A
 * TStatusPicture keeps a frame counter that its timer advances, each tick asking for a repaint,
 * and paintEvent derives the whole picture from the kind and that counter. The timer runs only
 * between the show and hide events, and only for the turning picture. BrowserIcon is independent
 * of this and draws a lettered disc into a pixmap once per call.
 */
#include "clientlib/pathloader/qvoPathLoaderPictures.h"

#include "platform/ErrorGuard.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

// The timer is only prepared here; showEvent starts it, so a picture that is never shown costs no
// ticks.
TStatusPicture::TStatusPicture(TKind kind, QWidget* parent) : QWidget(parent), FKind(kind)
{
    setFixedSize(32, 32);
    FTimer.setInterval(FrameIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
        Guard([this] {
            // Wraps from 11 to 0; at 40 ms a frame a full turn takes 480 ms.
            FFrame = (FFrame + 1) % FrameCount;
            update();
        });
    });
}

void TStatusPicture::showEvent(QShowEvent* event)
{
    if (FKind == Connection)
        FTimer.start();
    QWidget::showEvent(event);
}

void TStatusPicture::hideEvent(QHideEvent* event)
{
    // FFrame is kept, so the ring goes on from the same position when shown again.
    FTimer.stop();
    QWidget::hideEvent(event);
}

void TStatusPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, 28, 28);
    switch (FKind) {
    case Connection: {
        // A ring of dots, the brightest one going round.
        const QPointF c(16, 16);
        for (int i = 0; i < FrameCount; ++i) {
            // How many frames ago dot i was the brightest. FrameCount is added because % keeps the
            // sign of a negative number: frame 2 and dot 11 give (2 - 11 + 12) % 12 = 3.
            const int age = (FFrame - i + FrameCount) % FrameCount;
            QColor color(0x1f, 0x6f, 0xc5);
            // The tail fades by a tenth per frame of age, so age 3 gives 0.7. From age 9 on the
            // value would fall below 0.15 and is held there, which keeps the faintest dots visible
            // and the alpha from going negative.
            color.setAlphaF(qMax(0.15, 1.0 - age / double(FrameCount - 2)));
            // The quarter turn taken off puts dot 0 at the top; as y grows downwards, rising
            // angles run clockwise.
            const double a = 2 * M_PI * i / FrameCount - M_PI / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(c + QPointF(11 * qCos(a), 11 * qSin(a)), 2.6, 2.6);
        }
        break;
    }
    case Abort: {
        // A stop sign: an amber disc with a white bar.
        p.setPen(QPen(QColor(0xb0, 0x6a, 0x00), 1.5));
        p.setBrush(QColor(0xf0, 0xa0, 0x20));
        p.drawEllipse(box);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 13.5, 16, 5), 1.5, 1.5);
        break;
    }
    case Error: {
        // A red disc with a white cross.
        p.setPen(QPen(QColor(0x90, 0x10, 0x10), 1.5));
        p.setBrush(QColor(0xd8, 0x30, 0x30));
        p.drawEllipse(box);
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    }
    }
}

QIcon BrowserIcon(int kind)
{
    struct TBadge {
        QColor Color;
        QChar Letter;
    };
    static const TBadge badges[] = {
        {QColor(0x3a, 0x7b, 0xd5), QLatin1Char('e')},  // the system's settings
        {QColor(0xe6, 0x6b, 0x1e), QLatin1Char('F')},
        {QColor(0xcc, 0x1b, 0x2b), QLatin1Char('O')},
        {QColor(0x2e, 0x9d, 0x4a), QLatin1Char('C')},
        {QColor(0x1c, 0x8c, 0xd9), QLatin1Char('S')},
    };
    // A kind outside 0 to 4 falls back to the first badge instead of reading past the table.
    const TBadge& badge = badges[kind >= 0 && kind < 5 ? kind : 0];
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(badge.Color);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(badge.Letter));
    return QIcon(pixmap);
}
