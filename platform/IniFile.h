#pragma once

#include "platform/Exceptions.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QVector>

// An INI file with the rules of Windows' profile functions: sections and keys are found without
// regard to letter case, the first of several equal sections or keys wins, keys and values are
// trimmed, a value in matching single or double quotes loses them, lines starting with ";" are
// comments; no lists and no escapes. The file is read once when the object is made (a missing
// file reads as empty: UTF-8, or Windows-1251 when the bytes are not UTF-8) and written whole by
// UpdateFile through a save file, so a failed write leaves the old file as it was.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }
    bool FileExisted() const { return FFileExisted; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const;  // key names in file order

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A decimal integer, or "$"/"0x" hexadecimal; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // An integer: 0 is false, any other value true; a missing key or a non-number gives the default.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Changes in memory; a new key goes at the end of its section, a new section at the end.
    // A key that begins with "[" is refused with EInOutError naming it, and nothing changes.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);

    // Writes the whole file (UTF-8). With private set the file gets the mode 0600.
    // Throws EInOutError with the system's reason when the file cannot be written.
    void UpdateFile(bool privateFile = false);

private:
    struct TLine {
        QString Text;     // the line as read or written
        QString Section;  // for a section header: its name
        QString Key;      // for a key line: its trimmed name
        bool IsSection = false;
        bool IsKey = false;
    };
    int FindSection(const QString& section) const;   // index of the header line or -1
    int FindKey(const QString& section, const QString& key) const;  // index of the key line or -1

    QString FFileName;
    bool FFileExisted = false;
    QVector<TLine> FLines;
};

class EInOutError : public Exception {
public:
    using Exception::Exception;
};
