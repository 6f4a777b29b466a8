/*
 * Gives window tests pictures of a widget and a way to wait for events. SaveScreenshotOnDesk
 * builds on SaveScreenshot and puts its own file into the same folder. All three functions process
 * events, so timers and slots of the code under test may run inside them.
 */
#include "tests/common/Screenshots.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QWidget>

QString SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = QStringLiteral(KESTRONA_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    QCoreApplication::processEvents();
    return widget->grab().save(path) ? path : QString();
}

QString SaveScreenshotOnDesk(QWidget* widget, const QString& name, const QSize& screen)
{
    const QString shot = SaveScreenshot(widget, name);
    if (shot.isEmpty())
        return QString();
    QPixmap desk(screen);
    desk.fill(QColor(58, 110, 165));
    QPainter p(&desk);
    const QPixmap picture = widget->grab();
    // A picture 800 wide on a desk 1024 wide starts at 112. A picture larger than the desk gets a
    // negative offset and is cut on both sides.
    p.drawPixmap((screen.width() - picture.width()) / 2, (screen.height() - picture.height()) / 2, picture);
    p.end();
    const QString path = QFileInfo(shot).absolutePath() + QLatin1Char('/') + name +
                         QStringLiteral("-%1x%2.png").arg(screen.width()).arg(screen.height());
    return desk.save(path) ? path : QString();
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is checked at least once even with a
    // timeout of 0, and once more after the last events.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from using a whole processor while no events come.
        QThread::msleep(2);
    }
    return true;
}
