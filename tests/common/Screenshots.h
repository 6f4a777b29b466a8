#pragma once

#include <QString>
#include <functional>

class QSize;
class QWidget;

// Saves a picture of the widget as <build>/screenshots/<name>.png and answers the file's path
// (empty when it could not be written). Works under the offscreen platform.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Saves the widget's picture as above and, beside it, as <name>-<w>x<h>.png: the picture centred on a
// desk of that screen size, to see how the window stands on it. Answers the desk picture's path.
QString SaveScreenshotOnDesk(QWidget* widget, const QString& name, const QSize& screen);

// Processes events until the condition holds or the time is up; answers the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
