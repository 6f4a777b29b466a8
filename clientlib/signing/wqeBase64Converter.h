#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

// Base64 of the crypto service's messages: standard alphabet, "=" padding, no line breaks.
// Memory streams are random-access devices (a QBuffer); a closed one is opened for reading and
// writing. Every method catches its failures: false and "Тип ошибки <kind>: <message>".
class TBase64Converter {
public:
    // szBase64StringZ receives the characters and a terminating zero character.
    bool EncodePointerToBase64(const void* Input, quint32 dwLength, QString& szBase64StringZ,
                               QString& AErrorMessage) const;
    // The whole stream from position 0; its position is left at its end. No bytes: false.
    bool EncodeMemoryStreamToBase64(QIODevice& InputMemoryStream, QString& szOutBase64String,
                                    QString& AErrorMessage) const;
    // The path is 8-bit text in the system's code page. An empty file gives an empty text.
    bool EncodeFileToBase64(const QByteArray& strInPathToFie, QString& szOutBase64String,
                            QString& AErrorMessage) const;
    // From the input's position; characters outside the alphabet are skipped; the bytes go to the
    // output at its position.
    bool DecodeMemoryStreamFromBase64(QIODevice& InputMemoryStream, QIODevice& OutputMemoryStream,
                                      QString& AErrorMessage) const;
};
