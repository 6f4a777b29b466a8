#pragma once

#include <QLocale>

class QCoreApplication;

// The locale the user's numbers, dates and calendars follow: the system's as the user set it,
// except that a machine with no locale set (C or POSIX) reads as Russian (Russia), the
// system's home.
QLocale UserLocale(const QLocale& system = QLocale::system());

// Makes UserLocale Qt's default, for the calendars and editors that read it.
void UseUserLocale();

// Installs Qt's own Russian translation of its standard buttons and dialogs ("Да", "Нет",
// "Отмена") from Qt's translations folder. After the application object; false when the
// translation is not installed on this machine.
bool InstallRussianQtTexts(QCoreApplication& app);
