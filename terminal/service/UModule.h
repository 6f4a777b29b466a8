#pragma once

#include "platform/FormatSettings.h"
#include "platform/Localization.h"

#include <QLocale>
#include <QString>

// Process-wide state of the terminal, written once by the start-up chain and read everywhere.
extern QString InternalName;   // InternalName of the version block: message box caption, first part of titles
extern QString VersionText;    // "%d.%d" of the major and minor file version
extern QString ExeFileName;    // the executable's file name without folder
extern int FirmID;
extern QString SessionKey;
extern int Role;
extern TDateTime LoginTime;

// Every number and date exchanged with the trading service is written and read with these.
extern TFormatSettings ExchangeFormatSettings;
// The user's locale at start, for what is shown to the user.
extern TFormatSettings LocalFormatSettings;

// Fills LocalFormatSettings from the locale and ExchangeFormatSettings as a copy of it with the
// exchange's separators and pictures. Runs once before the start-up chain.
void InitFormatSettings(const QLocale& locale = UserLocale());
// The exchange's settings built from a locale (whatever the locale, the result writes and reads alike).
TFormatSettings MakeExchangeFormatSettings(const QLocale& locale);

// The InternalName entry of the executable's version block, by its first translation; empty when
// the entry is missing. Throws EOSError when the executable has no readable block.
QString GetInternalName();
// "%d.%d" of the major and minor numbers of the fixed file version; throws like GetInternalName.
QString GetFileVersionText();
// The FileVersion string of the version block ("1.83.0.0"); empty when missing.
QString GetFileVersionString();
