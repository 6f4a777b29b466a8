#pragma once

#include <QColor>
#include <QFont>

class QLineEdit;

// The application's font: 8-point Tahoma where it is installed, else DejaVu Sans or Liberation Sans.
QFont ApplicationFont();
void InitApplicationFont();  // sets it on the running QApplication

// A colour given as a Windows colour number, $00BBGGRR: 14150904 is red 248, green 236, blue 215.
QColor ColorFromWindows(quint32 bgr);

// A password field as the system shows it: every character as "*" (Qt's styles draw a dot).
void MaskWithStars(QLineEdit* edit);
