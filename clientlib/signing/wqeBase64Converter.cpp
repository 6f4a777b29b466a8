/*
 * Turns memory, streams and files into Base64 text and Base64 text back into bytes. The public
 * methods run their bodies inside Guarded, so a thrown exception comes back as false with a text
 * built by FailureText. Failures met in the normal course, such as a missing file or a stream
 * without bytes, set a plain text and return false without naming a kind. The stream encoder goes
 * through the pointer encoder and strips its terminating zero; the file encoder calls Encode
 * directly.
 */
#include "clientlib/signing/wqeBase64Converter.h"

#include "platform/Cp1251.h"
#include "platform/Exceptions.h"

#include <QFile>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// The failures of the streams and files, named as their kinds are reported.
class EReadError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// Demangles the type name and keeps what follows the last "::", so "(anonymous
// namespace)::EReadError" is reported as "EReadError". The class names therefore show up in
// messages, and renaming an exception class changes them. If demangling fails, the raw type name
// is used.
QString KindName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    QString text = QString::fromLatin1(status == 0 && name ? name.get() : type.name());
    const qsizetype scope = text.lastIndexOf(QStringLiteral("::"));
    return scope >= 0 ? text.mid(scope + 2) : text;
}

QString FailureText(const QString& kind, const QString& message)
{
    return QStringLiteral("Тип ошибки ") + kind + QStringLiteral(": ") + message;
}

// Runs a converter step: false and the failure's kind and message when it throws.
template <typename F>
bool Guarded(QString& errorMessage, F&& step)
{
    // The failure text replaces whatever errorMessage held; when the step merely returns false,
    // the text it set itself stays.
    try {
        return step();
    } catch (const Exception& e) {
        errorMessage = FailureText(KindName(typeid(e)), e.Message());
    } catch (const std::exception& e) {
        errorMessage = FailureText(KindName(typeid(e)), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        errorMessage = FailureText(QStringLiteral("Exception"), QString());
    }
    return false;
}

void EnsureOpen(QIODevice& stream)
{
    // A device that is already open keeps its mode, even a read-only one, so writability has to be
    // checked before writing.
    if (!stream.isOpen() && !stream.open(QIODevice::ReadWrite))
        throw EFOpenError(stream.errorString());
}

QString Encode(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

bool IsBase64Char(char c)
{
    // "=" does not count, so padding is skipped along with line breaks. The decoder manages
    // without it: "QQ==" becomes "QQ" and still gives the single byte "A".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

bool TBase64Converter::EncodePointerToBase64(const void* Input, quint32 dwLength, QString& szBase64StringZ,
                                             QString& AErrorMessage) const
{
    return Guarded(AErrorMessage, [&] {
        // A null pointer is accepted with length 0 and gives a text holding just the terminating
        // zero.
        if (!Input && dwLength != 0)
            throw EReadError(QStringLiteral("Stream read error"));
        szBase64StringZ = Encode(QByteArray(static_cast<const char*>(Input), qsizetype(dwLength)));
        szBase64StringZ += QChar(0);
        return true;
    });
}

bool TBase64Converter::EncodeMemoryStreamToBase64(QIODevice& InputMemoryStream, QString& szOutBase64String,
                                                  QString& AErrorMessage) const
{
    return Guarded(AErrorMessage, [&] {
        EnsureOpen(InputMemoryStream);
        // A stream that has just been written stands at its end, where readAll would find nothing.
        InputMemoryStream.seek(0);
        const QByteArray bytes = InputMemoryStream.readAll();
        if (bytes.isEmpty()) {
            AErrorMessage = QStringLiteral("Ошибка при считывании потока");
            return false;
        }
        QString z;
        if (!EncodePointerToBase64(bytes.constData(), quint32(bytes.size()), z, AErrorMessage))
            return false;
        // Drops the terminating zero, which would otherwise end up inside the text placed in a
        // request.
        z.chop(1);
        szOutBase64String = z;
        return true;
    });
}

bool TBase64Converter::EncodeFileToBase64(const QByteArray& strInPathToFie, QString& szOutBase64String,
                                          QString& AErrorMessage) const
{
    return Guarded(AErrorMessage, [&] {
        const QString path = FromCp1251(strInPathToFie);
        QFile file(path);
        if (!file.exists()) {
            AErrorMessage = QStringLiteral("Файл ") + path + QStringLiteral(" не найден");
            return false;
        }
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
        const QByteArray bytes = file.readAll();
        // readAll returns the bytes it got even after an error, so only this check tells a
        // truncated read from a complete one.
        if (file.error() != QFileDevice::NoError)
            throw EReadError(QStringLiteral("Stream read error"));
        szOutBase64String = Encode(bytes);
        return true;
    });
}

bool TBase64Converter::DecodeMemoryStreamFromBase64(QIODevice& InputMemoryStream, QIODevice& OutputMemoryStream,
                                                    QString& AErrorMessage) const
{
    return Guarded(AErrorMessage, [&] {
        EnsureOpen(InputMemoryStream);
        EnsureOpen(OutputMemoryStream);
        // There is no rewind here, unlike in the encoder: a caller that has just filled the input
        // must seek to 0 first, as Envelop and CreateIAP do.
        const QByteArray text = InputMemoryStream.readAll();
        QByteArray clean;
        clean.reserve(text.size());
        for (char c : text) {
            if (IsBase64Char(c))
                clean += c;
        }
        // A single character left over carries no whole byte and is dropped.
        const QByteArray bytes = QByteArray::fromBase64(clean);
        // Text without a whole byte is no failure: nothing is written and the result is true. A
        // short write counts as a failure.
        if (!bytes.isEmpty() && (!OutputMemoryStream.isWritable() || OutputMemoryStream.write(bytes) != bytes.size()))
            throw EWriteError(QStringLiteral("Stream write error"));
        return true;
    });
}
