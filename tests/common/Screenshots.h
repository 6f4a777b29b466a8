#pragma once

#include <QString>
#include <functional>

class QWidget;

// Saves a picture of the widget as <build>/screenshots/<name>.png and answers the file's path
// (empty when it could not be written). Works under the offscreen platform.
QString SaveScreenshot(QWidget* widget, const QString& name);

// Processes events until the condition holds or the time is up; answers the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
