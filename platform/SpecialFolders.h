#pragma once

#include <QString>

// The user's application-data folder (where "QUVO/<exe name>/" is kept) and documents folder,
// without a trailing "/".
QString GetApplicationDataFolder();
QString GetDocumentsFolder();

// The running executable: its full path and its file name without folder. Linux executables have
// no extension, so "the file name less its extension" is the name up to the last "." if any.
QString GetExecutablePath();
QString GetExecutableFileName();
QString FileNameWithoutExtension(const QString& fileName);

// The executable's settings file: the full path with ".ini" appended.
QString ExecutableIniFileName(const QString& executablePath);
