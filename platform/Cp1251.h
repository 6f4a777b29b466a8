#pragma once

#include <QByteArray>
#include <QString>

// The Windows-1251 code page both ways. A character the code page lacks becomes "?";
// the byte 0x98, which the code page leaves unassigned, reads as U+FFFD.
QByteArray ToCp1251(const QString& text);
QString FromCp1251(const QByteArray& bytes);
