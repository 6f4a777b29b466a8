/*
 * Decodes certificates into TCertInfo texts and implements the signing component that signs and
 * verifies through one of several back ends. Certificate fields are kept as lines of "OID=value",
 * which the fill and merge functions write and FieldOf reads back. TSimpleSignVerify reads the
 * provider list first, since that also decides whether the Avest library is held; signing and
 * verification then branch by provider type to the crypto service, Avest or the ICryptoLayer. The
 * Avest library is shared by the whole process and counted by holders. Failures travel as
 * exceptions, so the code around library handles closes them before passing an error on.
 */
#include "clientlib/signing/qvoSSVCore.h"

#include "clientlib/signing/Wcrypt2Errors.h"
#include "clientlib/signing/uIdCardStringSignIMPL.h"
#include "clientlib/signing/wqeCryptoIMPL.h"
#include "clientlib/signing/wqeTimeManager.h"
#include "platform/Cp1251.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#ifndef KESTRONA_TRADE_PERMISSION_OID
// The guard lets a build define another OID. MergeAttributeCertificate accepts an attribute
// certificate by this value, and FillCertInfoFromCryptoService writes a subject line under it, so
// both follow a change.
#define KESTRONA_TRADE_PERMISSION_OID "1.3.6.1.4.1.32473.1.1"
#endif

namespace {

const QString CrLf = QStringLiteral("\r\n");

// --- Texts of bytes ---------------------------------------------------------------------------

QString UpperHex(const unsigned char* data, int size)
{
    // Two digits per byte with no separator: the bytes 0A FF give "0AFF".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), size).toHex().toUpper());
}

// The way the system writes a value it cannot read as text: lower-case bytes separated by blanks.
QString HexDump(const unsigned char* data, int size)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), size).toHex(' '));
}

// Only Latin letters change case: Cyrillic names compare as they are.
QString UpperLatin(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return out;
}

QString Trimmed(const QString& text)
{
    // Cuts blanks and nothing else; tabs and line breaks stay, unlike with QString::trimmed.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// --- OpenSSL helpers --------------------------------------------------------------------------

QString OidText(const ASN1_OBJECT* object)
{
    // The first call just measures. The last argument 1 asks for the dotted number even when
    // OpenSSL knows a name for the object, which the OID comparisons rely on. The measured size
    // excludes the terminator, hence the extra byte in the buffer.
    const int size = OBJ_obj2txt(nullptr, 0, object, 1);
    if (size <= 0)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    std::vector<char> buffer(std::size_t(size) + 1, '\0');
    OBJ_obj2txt(buffer.data(), size + 1, object, 1);
    return QString::fromLatin1(buffer.data());
}

bool StringToText(const ASN1_STRING* value, QString& text)
{
    // OpenSSL converts from the string's own type and allocates the result, which is freed here
    // after copying. On failure text keeps what it held.
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, value);
    if (size < 0)
        return false;
    text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
    OPENSSL_free(utf8);
    return true;
}

bool IsCharacterString(int type)
{
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_GENERALSTRING:
        return true;
    default:
        return false;
    }
}

// Three outcomes rather than a bool, because FillCertInfoFromContext raises a different code for a
// value of the wrong type than for bytes it cannot decode.
enum class TStringDecoding { Text, NotCharacterString, BadEncoding };

// The whole of the DER bytes as one character string of any kind. A well-formed value of another
// type is told apart from bytes that are not DER at all: the two have codes of their own.
TStringDecoding DecodeStringValue(const unsigned char* data, int size, QString& text)
{
    const unsigned char* p = data;
    std::unique_ptr<ASN1_TYPE, void (*)(ASN1_TYPE*)> value(d2i_ASN1_TYPE(nullptr, &p, size), ASN1_TYPE_free);
    // The value must use up the whole buffer. A valid 5-byte string followed by 2 more bytes
    // leaves p short of the end and counts as bad encoding.
    if (!value || p != data + size)
        return TStringDecoding::BadEncoding;
    if (!IsCharacterString(value->type))
        return TStringDecoding::NotCharacterString;
    return StringToText(value->value.asn1_string, text) ? TStringDecoding::Text : TStringDecoding::BadEncoding;
}

bool DecodeAnyString(const unsigned char* data, int size, QString& text)
{
    return DecodeStringValue(data, size, text) == TStringDecoding::Text;
}

// CryptoAPI's short names of name attributes; the others are written as "OID." and the OID.
const char* const X500Keys[][2] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.13", "Description"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.18", "POBox"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.24", "X21Address"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"2.5.4.46", "dnQualifier"},
    {"1.2.840.113549.1.9.1", "E"},
    {"1.2.840.113549.1.9.2", "UnstructuredName"},
    {"1.2.840.113549.1.9.8", "UnstructuredAddress"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

QString X500Key(const QString& oid)
{
    for (const auto& row : X500Keys) {
        if (oid == QLatin1String(row[0]))
            return QString::fromLatin1(row[1]);
    }
    return QStringLiteral("OID.") + oid;
}

// One line per relative name, the parts of a multi-valued one joined by " + ", values unquoted.
QStringList NameLines(const X509_NAME* name, bool x500)
{
    QStringList lines;
    QString line;
    // Entries of one relative name share a set number, and no entry has -1. Sets 0, 1, 1, 2 give
    // three lines, the second holding both values of set 1. The line being built is stored when
    // the set changes.
    int currentSet = -1;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const QString oid = OidText(X509_NAME_ENTRY_get_object(entry));
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
        QString value;
        // A value that cannot become text is still listed, as "#" and the hex of its bytes, so the
        // attribute does not disappear from the name.
        if (!StringToText(data, value))
            value = QStringLiteral("#") + UpperHex(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
        const QString part = (x500 ? X500Key(oid) : oid) + QLatin1Char('=') + value;
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0 && set == currentSet) {
            line += QStringLiteral(" + ") + part;
            continue;
        }
        if (i > 0)
            lines << line;
        line = part;
        currentSet = set;
    }
    // The last line has had no following set to push it out, so it is added here. A name without
    // entries gives an empty list, not one empty line.
    if (count > 0)
        lines << line;
    return lines;
}

// The content octets of the DER INTEGER, as they are stored.
QString SerialNumberToHex(const ASN1_INTEGER* serial)
{
    // The number is encoded to DER and the header skipped, which keeps the sign octet. Serial 128
    // is encoded as 02 02 00 80 and gives "0080", not "80".
    unsigned char* der = nullptr;
    const int size = i2d_ASN1_INTEGER(serial, &der);
    if (size <= 0)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    const unsigned char* p = der;
    long length = 0;
    int tag = 0, xclass = 0;
    const int flags = ASN1_get_object(&p, &length, &tag, &xclass, size);
    QString hex;
    // ASN1_get_object reports a malformed header through bit 0x80 of its result.
    const bool ok = !(flags & 0x80) && tag == V_ASN1_INTEGER;
    if (ok)
        hex = UpperHex(p, int(length));
    // The buffer is freed before the check below, because RaiseCryptoError throws and would
    // otherwise leak it.
    OPENSSL_free(der);
    if (!ok)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    return hex;
}

bool TimeToDateTime(const ASN1_TIME* time, TDateTime& value)
{
    // struct tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024. On
    // failure value is not written; in FillCertInfoFromContext it therefore keeps the 0 that Clear
    // put there.
    struct tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return false;
    TDateTime date = 0, clock = 0;
    if (!TryEncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, date)
        || !TryEncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0, clock))
        return false;
    value = date + clock;
    return true;
}

// The extensions read as names of the subject.
bool IsNameExtension(const QString& oid)
{
    // A certificate extension with one of these OIDs has to hold a character string:
    // FillCertInfoFromContext raises an error for any other content instead of falling back to a
    // hex dump.
    static const char* const oids[] = {"1.3.6.1.4.1.12656.104.3", "1.2.112.1.2.1.1.1.1.2", "1.3.6.1.4.1.12656.106.101",
                                       "1.3.6.1.4.1.12656.5.3",   "1.2.112.1.2.1.1.1.1.1", "1.3.6.1.4.1.12656.5.1",
                                       "1.2.112.1.2.1.1.5.1"};
    return std::any_of(std::begin(oids), std::end(oids), [&](const char* o) { return oid == QLatin1String(o); });
}

// One line of text for an extension's value: the known ones as OpenSSL writes them, a character
// string as its text, anything else as a hex dump.
QString FormatExtension(X509_EXTENSION* extension)
{
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
    const unsigned char* bytes = ASN1_STRING_get0_data(data);
    const int size = ASN1_STRING_length(data);
    // X509V3_EXT_get gives null for an extension OpenSSL has no handler for. Such a value is tried
    // as a DER string and otherwise dumped, so this branch does not fail. A known extension that
    // cannot be printed raises instead.
    if (!X509V3_EXT_get(extension)) {
        QString text;
        if (DecodeAnyString(bytes, size, text))
            return text;
        return HexDump(bytes, size);
    }
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    char* out = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &out);
    const QString printed = QString::fromUtf8(out, qsizetype(length));
    // OpenSSL may print several indented lines, but the callers store one line per extension. The
    // lines are trimmed, empty ones dropped, and the rest joined with ", ".
    QStringList parts;
    for (const QString& line : printed.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            parts << t;
    }
    return parts.join(QStringLiteral(", "));
}

QString DateText(TDateTime value, bool known, const TFormatSettings& fs)
{
    return known ? DateToStr(DateOf(value), fs) : QString();
}

// --- Subject lines of the attribute certificate ------------------------------------------------

// Only a line that starts with the OID counts, so that an OID written inside another line's value
// is never cut out.
void RemoveSubjectEntry(TCertInfo& info, const QString& oid)
{
    if (info.GetSubjectFieldByOIDName(oid).isEmpty())
        return;
    const QString key = oid + QLatin1Char('=');
    QString& text = info.SubjectString;
    qsizetype at = text.indexOf(key);
    while (at > 0 && text.at(at - 1) != QLatin1Char('\n') && text.at(at - 1) != QLatin1Char('\r'))
        at = text.indexOf(key, at + 1);
    if (at < 0)
        return;
    // The line break goes with the line, so no blank line stays behind. A last line without a
    // break is cut to the end of the text.
    const qsizetype end = text.indexOf(CrLf, at);
    if (end < 0)
        text.truncate(at);
    else
        text.remove(at, end + CrLf.size() - at);
}

void AppendSubjectEntry(TCertInfo& info, const QString& oid, const QString& value)
{
    // An attribute with neither OID nor value leaves no trace; with just one of them missing the
    // line is still written.
    if (oid.isEmpty() && value.isEmpty())
        return;
    QString& text = info.SubjectString;
    // A text without a final line break would glue the new line onto its last one.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
        text += CrLf;
    text += oid + QLatin1Char('=') + value + CrLf;
}

// An 8-bit text of the library: the size counts the terminator.
QByteArray ReadCertAttr(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle certificate,
                        std::uint32_t attribute, const std::uint32_t* index, const QString& step)
{
    // The library is asked twice, first with a null buffer for the size and then for the bytes.
    // The digit added to step puts into a failure which of the two calls it came from.
    std::uint32_t size = 0;
    CheckAvestResult(avest, step + QLatin1Char('1'),
                     avest.AvCmGetCertAttr(certificate, attribute, index, nullptr, &size, 0), session);
    // At least one byte is allocated, so the second call gets a real pointer even when the
    // reported size is 0.
    std::vector<char> buffer(std::max<std::uint32_t>(size, 1), '\0');
    std::uint32_t filled = size;
    CheckAvestResult(avest, step + QLatin1Char('2'),
                     avest.AvCmGetCertAttr(certificate, attribute, index, buffer.data(), &filled, 0), session);
    // The length is limited by what the library says it filled, what it announced and what was
    // allocated, whichever is least. The text then ends at the first zero byte, so the terminator
    // does not get into the value.
    const QByteArray bytes(buffer.data(), qsizetype(std::min<std::size_t>(std::min(filled, size), buffer.size())));
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

std::uint32_t ReadAttrCount(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle certificate)
{
    // The count is a binary 32-bit number and is read straight into a variable. ReadCertAttr would
    // not do, since it cuts its result at the first zero byte, and a small count contains several.
    const QString step = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_COUNT");
    std::uint32_t size = 0;
    CheckAvestResult(avest, step + QLatin1Char('1'),
                     avest.AvCmGetCertAttr(certificate, AVCM_ATTR_COUNT, nullptr, nullptr, &size, 0), session);
    std::uint32_t count = 0;
    std::uint32_t filled = sizeof count;
    CheckAvestResult(avest, step + QLatin1Char('2'),
                     avest.AvCmGetCertAttr(certificate, AVCM_ATTR_COUNT, nullptr, &count, &filled, 0), session);
    return count;
}

bool IsAddressOID(const QString& oid)
{
    // These are the same five OIDs that MergeAttributeCertificate removes together. An OID added
    // to one list has to be added to the other, or the old and the new address would mix.
    return oid == QLatin1String("2.5.4.17") || oid == QLatin1String("2.5.4.6") || oid == QLatin1String("2.5.4.8")
        || oid == QLatin1String("2.5.4.7") || oid == QLatin1String("2.5.4.9");
}

bool IsCredentialDateOID(const QString& oid)
{
    // These are OIDs as MapAttributeOID returns them, so an OID has to be mapped before it is
    // tested here.
    return oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.3") || oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.4")
        || oid == QLatin1String("1.3.6.1.4.1.12156.2.2.2.5");
}

QString DayNumberOf(const QString& value)
{
    // Separator and day-month order are fixed here rather than taken from the user's settings,
    // because the text comes from a certificate. 05.03.2024 is 5 March on every computer.
    TFormatSettings fs;
    fs.DateSeparator = QLatin1Char('.');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    TDateTime date = 0;
    if (!TryStrToDate(value, date, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(value));
    // Dates are kept in the subject lines as day numbers, the form FillCertInfoFromCryptoService
    // writes too. A text that is no date has already raised EConvertError, so no zero is put in
    // its place.
    return QString::number(qint64(std::floor(date)));
}

} // namespace

// --- TCertInfo --------------------------------------------------------------------------------

TCertInfo::TCertInfo()
{
    Clear();
}

TCertInfo::~TCertInfo()
{
    Clear();
}

void TCertInfo::LoadCertFromStream(QIODevice& stream)
{
    // The stream is opened if need be and read from its start, whatever its position was. Just the
    // raw bytes are replaced; the decoded fields stay as they were until one of the fill functions
    // runs.
    if (!stream.isOpen())
        stream.open(QIODevice::ReadOnly);
    stream.seek(0);
    FCertRawData = stream.readAll();
}

void TCertInfo::Clear()
{
    // ProviderType is deliberately absent from the reset values in effect: SignByCryptoLayer and
    // Verify set it before FillCertInfoFromContext calls this. SubjectString, IssuerString and
    // SigningTime are not reset either, so code that reuses an object must overwrite them.
    FCertRawData.clear();
    FSubjectOID.clear();
    FSubjectX500.clear();
    FIssuerOID.clear();
    FIssuerX500.clear();
    FExtensionsOID.clear();
    CertName.clear();
    SerialNumber.clear();
    PublicKey.clear();
    PublicKeySHA1.clear();
    PublicKeyLength = 0;
    ValidFrom = 0;
    ValidTo = 0;
}

void TCertInfo::GetCertificateRawDataFromCertContext(const void* buffer, quint32 size)
{
    // The bytes are copied, so the caller may free its buffer at once. A null pointer or size 0
    // changes nothing and leaves the earlier bytes in place.
    if (buffer && size != 0)
        FCertRawData = QByteArray(static_cast<const char*>(buffer), qsizetype(size));
}

QString TCertInfo::JoinLines(const QStringList& lines)
{
    // Each line gets a break, the last one included: "a" and "b" give "a", CR LF, "b", CR LF. An
    // empty list gives an empty text.
    QString text;
    for (const QString& line : lines)
        text += line + CrLf;
    return text;
}

QStringList TCertInfo::SplitLines(const QString& text)
{
    // Reads back what JoinLines writes and also takes a lone CR or LF as a break. Blank lines
    // inside the text are kept, but a final break does not add an empty line: "a", CR LF, "b", LF
    // gives two lines.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        lines << text.mid(start, end - start);
        // CR followed by LF is stepped over as one break; treating them separately would insert an
        // empty line between any two lines.
        if (end < size && text.at(end) == QLatin1Char('\r'))
            ++end;
        if (end < size && text.at(end) == QLatin1Char('\n'))
            ++end;
        start = end;
    }
    return lines;
}

QString TCertInfo::FieldOf(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

// --- Decoding ---------------------------------------------------------------------------------

QString TradePermissionOID()
{
    return QStringLiteral(KESTRONA_TRADE_PERMISSION_OID);
}

QString MapAttributeOID(const QString& oid)
{
    // Rewrites an OID to the one the subject lines are kept under and returns any other unchanged.
    // The last two rows share one target, so either ends up in the same field. No target appears
    // on the left side, so mapping an OID twice gives the same result.
    static const char* const map[][2] = {
        {"1.3.6.1.4.1.12656.113.1", "1.3.6.1.4.1.12156.2.2.2.1"},
        {"1.3.6.1.4.1.12656.113.2", "1.3.6.1.4.1.12156.2.2.2.2"},
        {"1.3.6.1.4.1.12656.113.3", "1.3.6.1.4.1.12156.2.2.2.3"},
        {"1.3.6.1.4.1.12656.113.4.1", "1.3.6.1.4.1.12156.2.2.2.4"},
        {"1.3.6.1.4.1.12656.113.4.2", "1.3.6.1.4.1.12156.2.2.2.5"},
        {"1.3.6.1.4.1.12656.113.6", "1.3.6.1.4.1.12156.2.2.17"},
        {"1.3.6.1.4.1.12656.113.5", "1.3.6.1.4.1.12156.2.2.5"},
        {"1.2.643.6.3.1.2.2", "1.2.643.6.3.1.2.1"},
        {"1.2.643.6.3.1.2.3", "1.2.643.6.3.1.2.1"},
    };
    for (const auto& row : map) {
        if (oid == QLatin1String(row[0]))
            return QString::fromLatin1(row[1]);
    }
    return oid;
}

void FillCertInfoFromContext(const X509* certificate, TCertInfo& info, const TFormatSettings& fs)
{
    // The object is emptied before the null check, so even a failed call discards the earlier
    // certificate. An error further down leaves the fields filled up to that point, and callers
    // should not use them after an exception.
    info.Clear();
    if (!certificate)
        RaiseCryptoError(CRYPT_E_NOT_FOUND);

    unsigned char* der = nullptr;
    const int derSize = i2d_X509(certificate, &der);
    if (derSize <= 0)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    // The method copies the bytes, which is why the OpenSSL buffer can be freed on the next line.
    info.GetCertificateRawDataFromCertContext(der, quint32(derSize));
    OPENSSL_free(der);

    info.SerialNumber = SerialNumberToHex(X509_get0_serialNumber(certificate));

    const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
    if (!key)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    // The length counts bytes while PublicKey holds two hex digits for each: a 65-byte key has
    // length 65 and a text of 130 characters.
    info.PublicKeyLength = ASN1_STRING_length(key);
    info.PublicKey = UpperHex(ASN1_STRING_get0_data(key), ASN1_STRING_length(key));

    unsigned char* spki = nullptr;
    // The hash covers the whole SubjectPublicKeyInfo structure, algorithm identifier included.
    // Hashing the bytes behind PublicKey therefore gives a different value.
    const int spkiSize = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &spki);
    if (spkiSize <= 0)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    info.PublicKeySHA1 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(spki), spkiSize),
                                 QCryptographicHash::Sha1)
            .toHex()
            .toUpper());
    OPENSSL_free(spki);

    // A time that cannot be read is not an error here: the date stays 0 and its text in CertName
    // is empty.
    const bool fromKnown = TimeToDateTime(X509_get0_notBefore(certificate), info.ValidFrom);
    const bool toKnown = TimeToDateTime(X509_get0_notAfter(certificate), info.ValidTo);
    const QString fromText = DateText(info.ValidFrom, fromKnown, fs);
    const QString toText = DateText(info.ValidTo, toKnown, fs);

    const X509_NAME* subject = X509_get_subject_name(certificate);
    const X509_NAME* issuer = X509_get_issuer_name(certificate);
    info.SetSubjectX500String(TCertInfo::JoinLines(NameLines(subject, true)));
    info.SetIssuerX500String(TCertInfo::JoinLines(NameLines(issuer, true)));
    info.SetIssuerOIDString(TCertInfo::JoinLines(NameLines(issuer, false)));
    info.IssuerString = info.IssuerOIDString();

    // The subject lines start with the name's own attributes; the loop appends those taken from
    // extensions. Since lookups return the first match, a name attribute comes before an extension
    // mapped to the same OID.
    QStringList subjectOID = NameLines(subject, false);
    QStringList extensionLines;
    const int count = X509_get_ext_count(certificate);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* extension = X509_get_ext(certificate, i);
        const QString oid = OidText(X509_EXTENSION_get_object(extension));
        if (IsNameExtension(oid)) {
            const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
            QString value;
            // RaiseCryptoError does not return, so neither error case runs on into the next one.
            // One such extension with bad content makes the whole certificate fail to decode.
            switch (DecodeStringValue(ASN1_STRING_get0_data(data), ASN1_STRING_length(data), value)) {
            case TStringDecoding::Text: break;
            case TStringDecoding::NotCharacterString: RaiseCryptoError(CRYPT_E_NOT_CHAR_STRING);
            case TStringDecoding::BadEncoding: RaiseCryptoError(CRYPT_E_BAD_ENCODE);
            }
            subjectOID << MapAttributeOID(oid) + QLatin1Char('=') + value;
            continue;
        }
        const QString text = FormatExtension(extension);
        if (oid.contains(QLatin1String("1.3.6.1.4.1.12")))
            subjectOID << MapAttributeOID(oid) + QLatin1Char('=') + text;
        else
            extensionLines << oid + QLatin1Char('=') + text;
    }
    info.SetSubjectOIDString(TCertInfo::JoinLines(subjectOID));
    info.SetExtensionsOIDString(extensionLines.join(CrLf));
    info.SubjectString = info.SubjectOIDString();

    // Display name: the person, with the organisation in parentheses when it is another name.
    const QString surname = Trimmed(info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.4")));
    const QString givenNames = Trimmed(info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.41")));
    const QString commonName = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.3"));
    QString org = info.GetSubjectFieldByOIDName(QStringLiteral("2.5.4.10"));
    // A certificate without an organisation uses its common name in that place, so a personal
    // certificate whose common name is the full name shows it once, without parentheses.
    if (org.isEmpty())
        org = commonName;
    // With surname "Ivanov", given names "Ivan Petrovich" and organisation "Alfa" the result is
    // "Ivanov Ivan Petrovich (Alfa)". If the organisation is itself "IVANOV IVAN PETROVICH" the
    // texts match and it stands alone. Just Latin letters are compared without regard to case.
    if (UpperLatin(Trimmed(org)) != UpperLatin(surname + QLatin1Char(' ') + givenNames)) {
        org = QStringLiteral("%1 %2 (%3)").arg(surname.isEmpty() ? Trimmed(commonName) : surname, givenNames, org);
    }
    QString issuerName = info.GetIssuerFieldByOIDName(QStringLiteral("2.5.4.10"));
    if (issuerName.isEmpty())
        issuerName = info.GetIssuerFieldByOIDName(QStringLiteral("2.5.4.3"));
    // All four values are filled in by a single arg call, so a percent sign inside a name is not
    // taken for a placeholder.
    info.CertName = QStringLiteral("%1 на период с %2 по %3 выдан %4").arg(org, fromText, toText, issuerName);
}

void FillCertInfoFromCryptoService(TCertInfo& info, const TCertificateInfo& record, const TVerifyInfo* verifyInfo,
                                   const TFormatSettings& fs)
{
    // The service's texts are Windows-1251 bytes and are decoded before they join the Unicode
    // lines.
    const auto t = [](const QByteArray& bytes) { return FromCp1251(bytes); };

    info.ValidFrom = record.ValidFrom;
    info.ValidTo = record.ValidTo;
    info.ProviderType = 99999;  // the crypto service
    info.PublicKey = t(record.PublicKey);
    // Here the length counts the characters of the key text as the service sent it, unlike
    // FillCertInfoFromContext, where it counts the bytes of the key.
    info.PublicKeyLength = qint32(info.PublicKey.size());
    // This is the service's own identifier of the certificate, the same value GetContainerList
    // keeps in FQCN and SignByCryptoService passes back to sign with.
    info.SerialNumber = record.IDCertificate;

    QStringList subject = {
        QStringLiteral("2.5.4.3=") + t(record.SubjectCommonName),
        QStringLiteral("2.5.4.10=") + t(record.SubjectOrganizationName),
        QStringLiteral("2.5.4.6=") + t(record.SubjectCountryName),
        QStringLiteral("2.5.4.8=") + t(record.SubjectRegion),
        QStringLiteral("2.5.4.7=") + t(record.SubjectCity),
        QStringLiteral("2.5.4.9=") + t(record.SubjectStreet),
        QStringLiteral("2.5.4.4=") + t(record.SubjectSurName),
        QStringLiteral("2.5.4.11=") + t(record.SubjectOrganizationUnit),
        QStringLiteral("2.5.4.12=") + t(record.SubjectTitle),
        QStringLiteral("2.5.4.41=") + t(record.SubjectSubjectName),
        QStringLiteral("2.5.4.17=") + t(record.SubjectZip),
        QStringLiteral("1.3.6.1.4.1.12156.2.2.5=") + t(record.SubjectDistrict),
        QStringLiteral("1.2.840.113549.1.9.1=") + t(record.IssuerMail),
        QStringLiteral("1.3.6.1.4.1.12656.104.3=") + t(record.UNP),
        QStringLiteral("1.3.6.1.4.1.12656.5.3=") + t(record.PassportSerial),
        QStringLiteral("1.3.6.1.4.1.12156.2.2.17=") + t(record.PassportInfo),
        QStringLiteral("1.3.6.1.4.1.12156.2.2.2.1=") + t(record.SubjectCredentialDocum),
        QStringLiteral("1.3.6.1.4.1.12156.2.2.2.2=") + t(record.SubjectCredentialNum),
        QStringLiteral("1.2.643.6.3.1.2.1=") + t(record.IncorporationForm),
    };
    const std::pair<const char*, TDateTime> dates[] = {
        {"1.3.6.1.4.1.12156.2.2.2.3=", record.SubjectCredentialDate},
        {"1.3.6.1.4.1.12156.2.2.2.4=", record.SubjectCredentialDateBegin},
        {"1.3.6.1.4.1.12156.2.2.2.5=", record.SubjectCredentialDateEnd},
    };
    for (const auto& [prefix, value] : dates) {
        // A date whose day number is 0 means none and gets no line at all. FloatToStr keeps a time
        // of day as a fraction, where DayNumberOf would drop it.
        if (std::trunc(value) > 0)
            subject << QString::fromLatin1(prefix) + FloatToStr(value, fs);
    }
    subject << TradePermissionOID() + QLatin1Char('=')
            + (record.IsCanBeVisitor ? QStringLiteral("99") : QStringLiteral("11"));
    // join puts no break after the last line. AppendSubjectEntry allows for this by adding one
    // before it writes a further line.
    info.SubjectString = subject.join(CrLf);
    info.SetSubjectOIDString(info.SubjectString);

    info.SetSubjectX500String(QStringList{
        QStringLiteral("CN=") + t(record.SubjectCommonName),
        QStringLiteral("O=") + t(record.SubjectOrganizationName),
        QStringLiteral("C=") + t(record.SubjectCountryName),
        QStringLiteral("S=") + t(record.SubjectRegion),
        QStringLiteral("L=") + t(record.SubjectCity),
        QStringLiteral("STREET=") + t(record.SubjectStreet),
        QStringLiteral("OU=") + t(record.SubjectOrganizationUnit),
        QStringLiteral("T=") + t(record.SubjectTitle),
        QStringLiteral("SN=") + t(record.SubjectSurName) + QLatin1Char(' ') + t(record.SubjectSubjectName),
        QStringLiteral("E=") + t(record.IssuerMail),
    }.join(CrLf));

    info.IssuerString = QStringList{
        QStringLiteral("2.5.4.3=") + t(record.IssuerCommonName),
        QStringLiteral("2.5.4.10=") + t(record.IssuerOrganizationName),
        QStringLiteral("2.5.4.6=") + t(record.IssuerCountryName),
        QStringLiteral("2.5.4.8=") + t(record.IssuerRegion),
        QStringLiteral("2.5.4.7=") + t(record.IssuerCity),
        QStringLiteral("2.5.4.9=") + t(record.IssuerStreet),
        QStringLiteral("1.2.840.113549.1.9.1=") + t(record.IssuerMail),
    }.join(CrLf);
    info.SetIssuerOIDString(info.IssuerString);
    info.SetIssuerX500String(QStringList{
        QStringLiteral("CN=") + t(record.IssuerCommonName),
        QStringLiteral("O=") + t(record.IssuerOrganizationName),
        QStringLiteral("C=") + t(record.IssuerCountryName),
        QStringLiteral("S=") + t(record.IssuerRegion),
        QStringLiteral("L=") + t(record.IssuerCity),
        QStringLiteral("STREET=") + t(record.IssuerStreet),
        QStringLiteral("E=") + t(record.IssuerMail),
    }.join(CrLf));

    info.SetExtensionsOIDString(QStringList{
        QStringLiteral("2.5.29.35=") + t(record.IssuerKeyldentifier),
        QStringLiteral("2.5.29.19=") + t(record.SubjectType),
        QStringLiteral("2.5.29.15=") + t(record.KeyUsage),
        QStringLiteral("2.5.29.14=") + t(record.Keyldentifier),
        QStringLiteral("2.5.29.37=") + t(record.ExtendedKeyUsage),
    }.join(CrLf));

    info.CertName = record.CertSubjectName(fs);
    // Without verification data SigningTime keeps its earlier value; the signing path calls this
    // with no verifyInfo.
    if (verifyInfo)
        info.SigningTime = verifyInfo->SigningDate;
}

void MergeAttributeCertificate(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle attributeCertificate,
                               TCertInfo& info)
{
    if (!avest.AvCmGetCertAttr)
        RaiseCryptoError(0x8009001E);  // NTE_PROV_DLL_NOT_FOUND: the library is not loaded

    const QString oidStep = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_OID");
    const QString valueStep = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_AS_STRING");
    const std::uint32_t count = ReadAttrCount(avest, session, attributeCertificate);

    // The first pass reads nothing but OIDs and looks for the trade permission. Without it the
    // function returns before touching info, so an unrelated attribute certificate cannot change
    // the subject. The second pass does the merging.
    bool permitted = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const QString oid = FromCp1251(ReadCertAttr(avest, session, attributeCertificate, AVCM_ATTR_OID, &i, oidStep));
        if (oid == TradePermissionOID())
            permitted = true;
    }
    if (!permitted)
        return;

    // The five address lines are dropped once, at the first address attribute met. If the
    // attribute certificate holds just a city, the country, region, street and postal code of the
    // main certificate are gone too. Resetting the flag would make a later address attribute
    // delete those already merged.
    bool addressReplaced = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        QString oid = FromCp1251(ReadCertAttr(avest, session, attributeCertificate, AVCM_ATTR_OID, &i, oidStep));
        QString value =
            FromCp1251(ReadCertAttr(avest, session, attributeCertificate, AVCM_ATTR_AS_STRING, &i, valueStep));

        // The address of the attribute certificate replaces that of the certificate as a whole.
        if (!addressReplaced && IsAddressOID(oid)) {
            for (const char* address : {"2.5.4.17", "2.5.4.6", "2.5.4.8", "2.5.4.7", "2.5.4.9"})
                RemoveSubjectEntry(info, QString::fromLatin1(address));
            addressReplaced = true;
        }
        // The extended key usage text tells the kind of subject, and the first of the three OIDs
        // found in it decides. The pair is rewritten to that OID and a readable name;
        // MapAttributeOID then brings all three under 1.2.643.6.3.1.2.1. A text with none of them
        // is merged unchanged.
        if (oid == QLatin1String("2.5.29.37")) {
            if (value.contains(QLatin1String("1.2.643.6.3.1.2.1="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.1");
                value = QStringLiteral("Юридическое лицо");
            } else if (value.contains(QLatin1String("1.2.643.6.3.1.2.2="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.2");
                value = QStringLiteral("Физическое лицо");
            } else if (value.contains(QLatin1String("1.2.643.6.3.1.2.3="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.3");
                value = QStringLiteral("Индивидуальный предприниматель");
            }
        }
        // Mapping has to come before the date test. An attribute 1.3.6.1.4.1.12656.113.3 becomes
        // 1.3.6.1.4.1.12156.2.2.2.3 here, and just in that form is it recognised as a date and
        // turned into a day number.
        oid = MapAttributeOID(oid);
        if (IsCredentialDateOID(oid) && !value.isEmpty())
            value = DayNumberOf(value);
        // Removing the old line before appending lets the attribute certificate override the main
        // one. The new line goes to the end of the text, so the order of the subject lines
        // changes.
        RemoveSubjectEntry(info, oid);
        AppendSubjectEntry(info, oid, value);
        // Both subject texts are brought level after each attribute, so the lookup in the next
        // round sees the lines merged so far.
        info.SetSubjectOIDString(info.SubjectString);
    }
}

void GetCertificateInfoFromStream(QIODevice& stream, TCertInfo& info, const TFormatSettings& fs)
{
    if (!stream.isOpen())
        stream.open(QIODevice::ReadOnly);
    stream.seek(0);
    const QByteArray der = stream.readAll();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 reads DER; a PEM text fails here with CRYPT_E_BAD_ENCODE, unlike in
    // CertificateFromBytes, which takes both forms.
    std::unique_ptr<X509, void (*)(X509*)> certificate(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!certificate)
        RaiseCryptoError(CRYPT_E_BAD_ENCODE);
    FillCertInfoFromContext(certificate.get(), info, fs);
}

void GetCertificateInfoFromFile(const QString& fileName, TCertInfo& info, const TFormatSettings& fs)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.")
                            .arg(fileName));
    GetCertificateInfoFromStream(file, info, fs);
}

// === The signing component ===================================================================

namespace {

const QString AvestProviderMark = QStringLiteral("AVEST CSP");
const QString EmptyFileText = QStringLiteral("Нельзя подписывать пустые файлы");
const QString NoObjectText = QStringLiteral("Не передан объект для подписания");

QDateTime AsnTimeToUtcDateTime(const ASN1_TIME* time)
{
    // A missing or unreadable time gives an invalid QDateTime, so callers have to test isValid()
    // before comparing.
    struct tm t = {};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return QDateTime();
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

// The calendar fields of a date-time as they stand, read as UTC; 0 is now.
QDateTime UtcFieldsOf(TDateTime value)
{
    if (value == 0)
        return QDateTime::currentDateTimeUtc();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    // No time zone is applied: a value showing 10:30 becomes 10:30 UTC. The milliseconds are
    // dropped.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

TDateTime DateTimeOfUtcFields(const QDateTime& utc)
{
    // The way back from UtcFieldsOf for stored times. An invalid time becomes 0, so a signature
    // without a signing time reports 0 and not some default date.
    if (!utc.isValid())
        return 0;
    const QDateTime u = utc.toUTC();
    return EncodeDate(u.date().year(), u.date().month(), u.date().day())
        + EncodeTime(u.time().hour(), u.time().minute(), u.time().second(), 0);
}

// The digest of the certificate's own signature algorithm.
const EVP_MD* DigestOfCertificate(const X509* certificate)
{
    // Splits a combined algorithm such as sha256WithRSAEncryption into digest and key type and
    // keeps the digest. An algorithm without a separate digest, Ed25519 for one, has NID_undef
    // there and is refused as unknown.
    int digestNid = NID_undef, keyNid = NID_undef;
    if (!OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digestNid, &keyNid) || digestNid == NID_undef)
        RaiseCryptoError(CRYPT_E_UNKNOWN_ALGO);
    const EVP_MD* md = EVP_get_digestbynid(digestNid);
    if (!md)
        RaiseCryptoError(CRYPT_E_UNKNOWN_ALGO);
    return md;
}

X509Holder CertificateOf(const QByteArray& der)
{
    X509Holder certificate = CertificateFromBytes(der);
    // Tells a missing certificate from a damaged one. Signing with a container that has no
    // certificate passes empty bytes from CertData and so ends in CRYPT_E_NOT_FOUND.
    if (!certificate)
        RaiseCryptoError(der.isEmpty() ? CRYPT_E_NOT_FOUND : CRYPT_E_BAD_ENCODE);
    return certificate;
}

// The simple form of a name: its values in encoded order, separated by ", ".
QString SimpleNameOf(const X509_NAME* name)
{
    // Attribute names are left out: CN=Ivanov and O=Alfa give "Ivanov, Alfa". This is the text
    // GetCertificateList offers and SignByCert searches. A value that cannot be decoded leaves an
    // empty part between the commas.
    QStringList parts;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        QString value;
        StringToText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)), value);
        parts << value;
    }
    return parts.join(QStringLiteral(", "));
}

QStringList SplitBatch(const QString& list)
{
    // Empty parts are kept, so two separators in a row yield an empty item, which both batch
    // methods reject instead of silently returning fewer signatures than items.
    return list.split(QString::fromLatin1(BatchSeparator));
}

QString BatchRefusalText()
{
    return QStringLiteral("Пакетное подписание доступно только для криптографического ПО ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\"");
}

// --- The outside provider library, one per process ---

QMutex AvestMutex;
// This pointer, the path, the entry table and the holder count are written under AvestMutex. The
// object stays alive after the last Release, so that a later Acquire can start the same library
// again without loading it.
TAvestLibrary* AvestLibrary = nullptr;  // never unloaded once started
QString AvestLoadedPath;
TAvestEntryPoints AvestTable;
int AvestHolders = 0;


// Runs each over the attribute certificates of an open enumeration, in its order, and closes
// every handle however the walk ends; a failure goes on to the caller.
template <class F>
void ForEachAttributeCertificate(const TAvestEntryPoints& avest, AvCmHandle session, AvCmHandle enumeration, F each)
{
    try {
        // The first request starts the enumeration and each later one continues it. The flag is
        // switched right after the call, before any exit from the loop body, so the first
        // certificate cannot be fetched twice.
        std::uint32_t flags = AVCM_ENUM_FIRST;
        for (;;) {
            AvCmHandle attribute = 0;
            const AvCmResult got = avest.AvCmEnumGet(enumeration, &attribute, flags);
            flags = AVCM_ENUM_NEXT;
            // The end mark is tested before CheckAvestResult, which would take it for a failure.
            if (got == AVCM_ENUM_END)
                break;
            CheckAvestResult(avest, QStringLiteral("AvCmEnumGetAttr"), got, session);
            // Two nested blocks share the clean-up: this one closes the current certificate, the
            // outer one the enumeration. An exception from each therefore closes both, inner
            // handle first.
            try {
                each(attribute);
            } catch (...) {
                avest.AvCmCloseHandle(attribute, 0);
                throw;
            }
            avest.AvCmCloseHandle(attribute, 0);
        }
    } catch (...) {
        avest.AvCmCloseHandle(enumeration, 0);
        throw;
    }
    avest.AvCmCloseHandle(enumeration, 0);
}

} // namespace

bool AvestProcessLibrary::Acquire()
{
    QMutexLocker lock(&AvestMutex);
    // While somebody holds the library a further holder is just counted; path and initialisation
    // are not looked at again. Each true result has to be matched by one Release.
    if (AvestHolders > 0) {
        ++AvestHolders;
        return true;
    }
    // Only a library named by an absolute path that is there: the loader's search path never
    // decides which code runs.
    const QString path = AvestLibraryPath();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo::exists(path))
        return false;
    if (!AvestLibrary) {
        auto library = std::make_unique<TAvestLibrary>();
        // A failed load destroys the local object and leaves AvestLibrary null, so a later call
        // can try again.
        if (library->Load(path) != TAvestLoadResult::Loaded)
            return false;
        AvestLibrary = library.release();
        AvestLoadedPath = path;
    } else if (path != AvestLoadedPath) {
        // Another library than the one the process runs stays unused.
        return false;
    }
    const TAvestEntryPoints& entries = AvestLibrary->Entries();
    // If initialisation fails the library stays loaded but has no holder, and the next Acquire
    // repeats this step. The entry table is published after success, so it is not filled for a
    // library that did not start.
    if (entries.AvCmInit(AVCM_INIT_LOAD) != AVCM_SUCCESS)
        return false;
    AvestTable = entries;
    AvestHolders = 1;
    return true;
}

void AvestProcessLibrary::Release()
{
    QMutexLocker lock(&AvestMutex);
    // A call without a holder is ignored, so the count cannot go below 0.
    if (AvestHolders <= 0)
        return;
    if (--AvestHolders > 0)
        return;
    // The last holder shuts the library down and empties the table; two components holding it
    // means the first Release merely lowers the count from 2 to 1.
    if (AvestTable.AvCmInit)
        AvestTable.AvCmInit(AVCM_INIT_UNLOAD);
    AvestTable = TAvestEntryPoints();
}

const TAvestEntryPoints& AvestProcessLibrary::Entries()
{
    // The reference outlives any holder, but the pointers in the table are filled just while the
    // library is held. The signing, verifying and importing code is reached with FAvestLoaded set,
    // which stands for one hold.
    return AvestTable;
}

int AvestProcessLibrary::Holders()
{
    QMutexLocker lock(&AvestMutex);
    return AvestHolders;
}

// --- TContainerInfo ---

TCertEncodedData TContainerInfo::CertData() const
{
    TCertEncodedData data;
    // The container's own certificate takes precedence over one bound to it in the store. With
    // neither, the bytes are empty and the size is 0, which CertificateOf later reports as not
    // found.
    if (IsCertInCont()) {
        data.IsAvailable = true;
        data.CertName = CertContName;
        data.CertEncodedData = FCertContData;
    } else if (IsCertInStor()) {
        data.IsAvailable = true;
        data.CertName = CertStorName;
        data.CertEncodedData = FCertStorData;
    }
    data.CertEncodedSize = quint32(data.CertEncodedData.size());
    return data;
}

void TContainerInfo::LoadCertAsCertCont(const void* buffer, quint32 size)
{
    // Null or size 0 keeps the certificate loaded before. The bytes are copied, so the caller's
    // buffer may go away afterwards.
    if (buffer && size)
        FCertContData = QByteArray(static_cast<const char*>(buffer), qsizetype(size));
}

void TContainerInfo::LoadCertAsCertStor(const void* buffer, quint32 size)
{
    if (buffer && size)
        FCertStorData = QByteArray(static_cast<const char*>(buffer), qsizetype(size));
}

// --- TSimpleSignVerify: settings, providers, containers ---

TSimpleSignVerify::TSimpleSignVerify(QObject* owner, std::shared_ptr<ICryptoLayer> layer)
    : QObject(owner), FLayer(layer ? std::move(layer) : DefaultCryptoLayer())
{
}

TSimpleSignVerify::~TSimpleSignVerify()
{
    ReleaseAvest();
}

void TSimpleSignVerify::ReleaseAvest()
{
    // FAvestLoaded stands for exactly one hold on the process library. It is cleared before the
    // release, so a second call cannot give back a hold that belongs to another component.
    if (!FAvestLoaded)
        return;
    FAvestLoaded = false;
    // The destructor calls this, and an exception leaving a destructor would end the program, so
    // it is swallowed.
    try {
        AvestProcessLibrary::Release();
    } catch (...) {
    }
}

ArrayofProvidersType TSimpleSignVerify::GetCryptoProvidersType()
{
    ArrayofProvidersType result;
    const QList<TCryptoProvider> providers = FLayer->EnumProviders();
    // At most the first 256 providers are looked at. Types up to 24 are passed over before the
    // name is examined, so a provider registered under such a type does not set the Avest flags
    // either.
    for (qsizetype i = 0; i < providers.size() && i < 256; ++i) {
        const TCryptoProvider& p = providers.at(i);
        if (p.Type <= 24)
            continue;
        result.append(p.Type);
        if (!FIsAvestExists && UpperLatin(p.Name).contains(AvestProviderMark))
            FIsAvestExists = true;
        if (p.Type == AvestBelProProviderType)
            FIsAvestBelProExists = true;
    }
    FIsAvestChecked = true;
    // Acquire is tried on each call until it succeeds. If it fails, FAvestLoaded stays false and
    // Avest containers are handled by the ICryptoLayer like the rest.
    if (FIsAvestExists && !FAvestLoaded)
        FAvestLoaded = AvestProcessLibrary::Acquire();
    return result;
}

void TSimpleSignVerify::EnsureProvidersRead()
{
    // The provider list is read once on demand. Anything that tests FAvestLoaded or the FIsAvest
    // flags needs this call first, because they are set while the list is read.
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
}

bool TSimpleSignVerify::IsAvestContainer(const TContainerInfo& info) const
{
    // The provider name alone is not enough: without the loaded library the answer is false, and
    // SignByCont goes to the crypto layer.
    return FAvestLoaded && UpperLatin(info.ProviderName).contains(AvestProviderMark);
}

void TSimpleSignVerify::GetContainerInfo(const QString& containerName, TContainerInfo& info, quint32 providerType)
{
    // FQCN keeps the name as given, and SignByCryptoLayer opens the container by it later;
    // ContainerName takes the provider's own spelling once the container is open. A container that
    // cannot be opened raises, with FQCN and ProviderType already set.
    info.FQCN = containerName;
    info.ProviderType = providerType;
    std::unique_ptr<ICryptoContainer> container =
        FLayer->AcquireContext(containerName, QString(), providerType, CRYPT_SILENT | CRYPT_MACHINE_KEYSET);
    info.ContainerName = container->ContainerName();
    info.ProviderName = container->ProviderName();
    // Set for each container without testing for a PIN, so TSignED asks for a password whenever it
    // is not in silent mode.
    info.IsPasswordSet = true;
    quint32 keySpec = AT_SIGNATURE;
    // The signature key is preferred and the exchange key is the fallback. With neither, the
    // method returns normally, leaving a description that has no certificate.
    if (container->HasKey(AT_SIGNATURE)) {
        info.KeySpec = AT_SIGNATURE;
    } else {
        info.KeySpec = AT_KEYEXCHANGE;
        keySpec = AT_KEYEXCHANGE;
        if (!container->HasKey(AT_KEYEXCHANGE))
            return;
    }
    // A certificate that cannot be read leaves the container without one, unreported.
    try {
        const QByteArray der = container->KeyCertificate(keySpec);
        if (der.isEmpty())
            return;
        X509Holder certificate = CertificateOf(der);
        TCertInfo decoded;
        // The certificate is decoded before it is stored, so a container does not end up with
        // bytes that have no display name.
        FillCertInfoFromContext(certificate.get(), decoded);
        info.LoadCertAsCertCont(der.constData(), quint32(der.size()));
        info.CertContName = decoded.CertName;
    } catch (const Exception&) {
    }
}

void TSimpleSignVerify::GetContainerList(TContainerList& list, TSignContainerList mode)
{
    list.clear();
    // This call also sets FIsAvestBelProExists, which the loop below uses to leave out one
    // provider type, so it has to come first.
    const ArrayofProvidersType types = GetCryptoProvidersType();
    for (quint32 type : types) {
        if (type == AvestSkippedProviderType && FIsAvestBelProExists)
            continue;
        const QStringList names = FLayer->EnumContainers(type);
        for (const QString& name : names) {
            // A container that cannot describe itself is left out; the others are still listed.
            TContainerListEntry entry;
            // The name as enumerated is kept in Text, because the store certificates are matched
            // to entries by it further down.
            entry.Text = name;
            try {
                GetContainerInfo(name, entry.Info, type);
            } catch (const Exception&) {
                continue;
            }
            list.append(std::move(entry));
        }
    }

    // Store certificates add to containers already listed and do not create entries of their own.
    // For coListOnlyContainerCert the step is skipped, so the filter below sees nothing but
    // certificates kept in the containers.
    if (!list.isEmpty() && mode != coListOnlyContainerCert) {
        for (const TStoreCertificate& stored : FLayer->StoreCertificates(QString::fromUtf16(CS_CERT_STORE_MY))) {
            try {
                if (!stored.HasKeyProvInfo)
                    continue;
                const TKeyProvInfo& key = stored.KeyProvInfo;
                // The opened container is dropped at once; the call matters for its exception,
                // which skips a certificate whose key container is not there.
                FLayer->AcquireContext(key.ContainerName, key.ProviderName, key.ProviderType, CRYPT_SILENT);
                auto it = std::find_if(list.begin(), list.end(), [&](const TContainerListEntry& e) {
                    return e.Text.compare(key.ContainerName, Qt::CaseInsensitive) == 0;
                });
                // The search takes the first entry of that name, ignoring case, and the provider
                // type must then agree as well, so a container of the same name under another
                // provider does not receive the certificate.
                if (it == list.end() || it->Info.ProviderType != key.ProviderType)
                    continue;
                X509Holder certificate = CertificateOf(stored.Der);
                TCertInfo decoded;
                FillCertInfoFromContext(certificate.get(), decoded);
                it->Info.LoadCertAsCertStor(stored.Der.constData(), quint32(stored.Der.size()));
                it->Info.CertStorName = decoded.CertName;
            } catch (const Exception&) {
            }
        }
    }

    // Going backwards keeps the indexes still to be visited valid: removing entry 3 moves 4 and
    // up, which are already done.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const TContainerInfo& info = list.at(i).Info;
        bool remove = false;
        switch (mode) {
        case coListWithCert:
        case coListOnlyContainerCert: remove = !info.CertData().IsAvailable; break;
        // Just the container is asked here, so an entry whose certificate lies in the store stays
        // in the list.
        case coListWithoutCert: remove = info.IsCertInCont(); break;
        case coListAll: break;
        }
        if (remove)
            list.removeAt(i);
    }

    TArrayCertificateInfo records;
    QString error;
    // The service's certificates are added after the filter and so appear in each mode. If the
    // service does not answer, the list simply lacks them; the error text is not passed on.
    if (CSGetCertificateList(FCryptoServer.toLatin1(), FCryptoPort, FCryptoSendTimeOut, FCryptoReciveTimeOut,
                             records, error)) {
        for (const auto& record : records) {
            TContainerListEntry entry;
            entry.Text = record->CertSubjectName();
            entry.Info.ContainerName = entry.Text;
            entry.Info.ProviderType = CryptoServiceProviderType;
            entry.Info.ProviderName = QStringLiteral("Zizuzav");
            entry.Info.IsPasswordSet = true;
            // The identifier goes into FQCN, because SignByCryptoService names the certificate by
            // it, while ContainerName holds the text shown to the user.
            entry.Info.FQCN = record->IDCertificate;
            list.append(std::move(entry));
        }
    }
}

void TSimpleSignVerify::GetCertificateList(QStringList& list)
{
    list.clear();
    for (const TStoreCertificate& stored : FLayer->StoreCertificates(QString::fromUtf16(CS_CERT_STORE_MY))) {
        X509Holder certificate = CertificateFromBytes(stored.Der);
        if (certificate)
            list << SimpleNameOf(X509_get_subject_name(certificate.get()));
    }
}

void TSimpleSignVerify::CheckIsCryptoServiceLive(bool& AIsCryptoSErviceLive, QString& ACheckMessage)
{
    TArrayCertificateInfo records;
    // Asking for the certificate list serves as the test, since it needs the whole round trip to
    // the service. The records are thrown away, and the message is left filled just when the call
    // failed.
    AIsCryptoSErviceLive = CSGetCertificateList(FCryptoServer.toLatin1(), FCryptoPort, FCryptoSendTimeOut,
                                                FCryptoReciveTimeOut, records, ACheckMessage);
    if (AIsCryptoSErviceLive)
        ACheckMessage.clear();
}

// --- Helpers ---

bool TSimpleSignVerify::EncodeMIME(const QByteArray& stream, QString& text)
{
    text = QString::fromLatin1(stream.toBase64());
    return true;
}

bool TSimpleSignVerify::DecodeMIME(const QString& text, QByteArray& stream)
{
    const QByteArray latin = text.toLatin1();
    // toLatin1 replaces characters it cannot represent. Converting back and comparing exposes such
    // a text, so it is refused rather than decoded from altered characters. On any failure stream
    // is left unchanged.
    if (QString::fromLatin1(latin) != text)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    stream = *decoded;
    return true;
}

void TSimpleSignVerify::AnsiStringToMemoryStream(const QByteArray& text, QByteArray& stream)
{
    stream = text;
}

void TSimpleSignVerify::LoadMemoryStreamFromFile(QByteArray& stream, const QString& fileName)
{
    // Files are opened shared here, so the second attempt of the platform with full sharing is the
    // same open; its failure is what is reported.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается открыть файл \"%1\". %2").arg(fileName, file.errorString()));
    stream = file.readAll();
}

void TSimpleSignVerify::AddProviderTypePrefix(QString& text, quint32 providerType)
{
    // Type 420 gives "420", the separator and then the signature text. The prefix is added after
    // encoding and stays readable without decoding.
    text = QString::number(providerType) + QString::fromLatin1(ProviderTypeSeparator) + text;
}

// --- Signing ---

void TSimpleSignVerify::SignByCont(const TContainerInfo& AContainerInfo, const QString& APassword,
                                   const QByteArray& ATextStream, QByteArray& ASignatureStream,
                                   TCertInfo* ACertificateInfo, TDateTime ASigningTime)
{
    if (ATextStream.isEmpty())
        throw Exception(EmptyFileText);
    // Has to precede the choice below: IsAvestContainer relies on FAvestLoaded, which is set while
    // the providers are read. The Avest branch receives neither the password nor the signing time.
    EnsureProvidersRead();
    if (AContainerInfo.ProviderType == CryptoServiceProviderType)
        SignByCryptoService(AContainerInfo, APassword, ATextStream, ASignatureStream, ACertificateInfo, ASigningTime);
    else if (IsAvestContainer(AContainerInfo))
        SignByAvest(AContainerInfo, ATextStream, ASignatureStream, ACertificateInfo);
    else
        SignByCryptoLayer(AContainerInfo, APassword, ATextStream, ASignatureStream, ACertificateInfo, ASigningTime);
}

void TSimpleSignVerify::SignByCryptoService(const TContainerInfo& info, const QString& password,
                                            const QByteArray& text, QByteArray& signature,
                                            TCertInfo* certificateInfo, TDateTime signingTime)
{
    QBuffer content;
    content.setData(text);
    content.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TCertificateInfo record;
    QString error;
    // The certificate is named by FQCN, which GetContainerList filled with the service's
    // identifier. Results are handed out after this check, so a refusal leaves signature and
    // certificateInfo as they were.
    if (!CSSignStream(info.FQCN, ToCp1251(password), content, FCryptoServer.toLatin1(), FCryptoPort,
                      FCryptoSendTimeOut, FCryptoReciveTimeOut, signingTime, record, out, error))
        throw Exception(error);
    signature = out.data();
    if (certificateInfo) {
        FillCertInfoFromCryptoService(*certificateInfo, record);
        certificateInfo->ProviderType = CryptoServiceProviderType;
    }
}

void TSimpleSignVerify::SignByCryptoLayer(const TContainerInfo& info, const QString& password,
                                          const QByteArray& text, QByteArray& signature,
                                          TCertInfo* certificateInfo, TDateTime signingTime)
{
    if (certificateInfo)
        certificateInfo->ProviderType = info.ProviderType;
    std::unique_ptr<ICryptoContainer> container =
        FLayer->AcquireContext(info.FQCN, QString(), info.ProviderType, CRYPT_SILENT);
    // The PIN has to be set before SignDetached, which opens the private key. It is passed as
    // Windows-1251 bytes, so characters outside that code page cannot be part of it.
    container->SetSignaturePin(ToCp1251(password));
    // Raises before anything is signed when the description carries no certificate.
    X509Holder certificate = CertificateOf(info.CertData().CertEncodedData);
    // The digest follows the certificate's own signature algorithm, so a certificate signed with
    // SHA-256 gets a SHA-256 signature. A signing time of 0 becomes the current time in
    // UtcFieldsOf.
    signature = container->SignDetached(certificate.get(), text, DigestOfCertificate(certificate.get()),
                                        UtcFieldsOf(signingTime));
    if (certificateInfo)
        FillCertInfoFromContext(certificate.get(), *certificateInfo);
}

void TSimpleSignVerify::AvestAttachAttributeCertificates(AvCmHandle session, AvCmHandle message,
                                                         TCertInfo* certificateInfo)
{
    const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
    AvCmCertTemplate templ;
    AvCmHandle enumeration = 0;
    const AvCmResult opened = avest.AvCmOpenCertEnum(session, 1, &templ, &enumeration, AVCM_ENUM_FOR_SIGN);
    // Having no attribute certificate is normal: the message is then signed without one. Any other
    // failure goes through CheckAvestResult.
    if (opened == AVCM_NOT_FOUND)
        return;
    CheckAvestResult(avest, QStringLiteral("AvCmOpenCertEnumAttr"), opened, session);
    ForEachAttributeCertificate(avest, session, enumeration, [&](AvCmHandle attribute) {
        CheckAvestResult(avest, QStringLiteral("AvCmMsgSetAttribute"),
                         avest.AvCmMsgSetAttribute(message, AVCM_ATTR_ATTRIBUTE_CERT, &attribute, 0, 0, 0), session);
        // Merging edits subject lines that must already be there, so the caller has to fill
        // certificateInfo from the main certificate first, as SignByAvest does.
        if (certificateInfo)
            MergeAttributeCertificate(avest, session, attribute, *certificateInfo);
    });
}

QByteArray TSimpleSignVerify::AvestSignMessage(AvCmHandle session, const QByteArray& text, bool attachAttributes,
                                               TCertInfo* certificateInfo)
{
    const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
    AvCmHandle message = 0;
    CheckAvestResult(avest, QStringLiteral("AvCmOpenMsg"),
                     avest.AvCmOpenMsg(session, text.constData(), std::uint32_t(text.size()), &message,
                                       AVCM_MSG_TO_SIGN),
                     session);
    QByteArray signature;
    try {
        // Attribute certificates are attached while the message is open and not yet signed, so
        // this has to stay ahead of AvCmMsgSign.
        if (attachAttributes)
            AvestAttachAttributeCertificates(session, message, certificateInfo);
        CheckAvestResult(avest, QStringLiteral("AvCmMsgSign"), avest.AvCmMsgSign(message, AVCM_SIGN_FLAGS), session);
        // The size is asked for first and the signed message fetched second. The array is then cut
        // to the size the second call reports, which may be smaller than the announced one.
        std::uint32_t size = 0;
        CheckAvestResult(avest, QStringLiteral("AvCmGetMsg1"),
                         avest.AvCmGetMsg(message, nullptr, &size, AVCM_GET_SIGNED_MSG), session);
        signature.resize(qsizetype(size));
        CheckAvestResult(avest, QStringLiteral("AvCmGetMsg2"),
                         avest.AvCmGetMsg(message, signature.data(), &size, AVCM_GET_SIGNED_MSG), session);
        signature.resize(qsizetype(size));
    } catch (...) {
        avest.AvCmCloseHandle(message, 0);
        throw;
    }
    avest.AvCmCloseHandle(message, 0);
    return signature;
}

void TSimpleSignVerify::SignByAvest(const TContainerInfo& info, const QByteArray& text, QByteArray& signature,
                                    TCertInfo* certificateInfo)
{
    const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
    {
        // The certificate is decoded even when the caller wants no details, so a description
        // without one fails before a session is opened. The inner block frees it before the login.
        X509Holder certificate = CertificateOf(info.CertData().CertEncodedData);
        if (certificateInfo) {
            FillCertInfoFromContext(certificate.get(), *certificateInfo);
            certificateInfo->ProviderType = info.ProviderType;
        }
    }
    AvCmHandle session = 0;
    CheckAvestResult(avest, QStringLiteral("AvCmLogin"), avest.AvCmLogin(nullptr, 0, &session, AVCM_LOGIN_SIGN),
                     session);
    // From here on the session is open, so both the normal and the failing path log out. A failed
    // login is raised before the block and has no session to end.
    try {
        signature = AvestSignMessage(session, text, true, certificateInfo);
    } catch (...) {
        avest.AvCmLogout(session, 0);
        throw;
    }
    avest.AvCmLogout(session, 0);
}

void TSimpleSignVerify::SignByCert(const QString& sSignerNameAsCertId, const QString& sPassword,
                                   const QByteArray& msText, QByteArray& msSignature, TCertInfo* CertificateInfo)
{
    // found points into this list, which therefore has to live until the container has been opened
    // with the key data.
    const QList<TStoreCertificate> store = FLayer->StoreCertificates(QString::fromUtf16(CS_CERT_STORE_MY));
    const TStoreCertificate* found = nullptr;
    X509Holder certificate(nullptr, X509_free);
    for (const TStoreCertificate& stored : store) {
        X509Holder candidate = CertificateFromBytes(stored.Der);
        if (!candidate)
            continue;
        // The name is searched as a part, ignoring case: "ivan" finds "Ivanov, Alfa". The first
        // match in store order is taken and later ones are not considered, so an ambiguous text
        // depends on that order.
        if (SimpleNameOf(X509_get_subject_name(candidate.get())).contains(sSignerNameAsCertId, Qt::CaseInsensitive)) {
            found = &stored;
            certificate = std::move(candidate);
            break;
        }
    }
    if (!found)
        RaiseCryptoError(CRYPT_E_NOT_FOUND);
    // A certificate without a key binding was found but cannot sign, and it gets a code of its
    // own. No later match is tried in its place.
    if (!found->HasKeyProvInfo)
        RaiseCryptoError(CRYPT_E_NO_KEY_PROPERTY);
    const TKeyProvInfo& key = found->KeyProvInfo;
    std::unique_ptr<ICryptoContainer> container =
        FLayer->AcquireContext(key.ContainerName, key.ProviderName, key.ProviderType, CRYPT_SILENT);
    container->SetSignaturePin(ToCp1251(sPassword));
    // The time signed is the moment of the call; unlike SignByCont, this method has no parameter
    // for it.
    msSignature = container->SignDetached(certificate.get(), msText, DigestOfCertificate(certificate.get()),
                                          QDateTime::currentDateTimeUtc());
    if (CertificateInfo)
        FillCertInfoFromContext(certificate.get(), *CertificateInfo);
}

void TSimpleSignVerify::SignByIDCard(const QByteArray& ATextStream, QString& AEncodedSignature,
                                     quint32& AProviderType, TDateTime)
{
    if (ATextStream.isEmpty())
        throw Exception(EmptyFileText);
    // The type is handed back separately, so the signature here carries no type prefix, unlike the
    // items of SignStringArrayByIDCRD. It is set before the card is used and so is known even if
    // signing raises.
    AProviderType = IdCardProviderType;
    QString base64;
    EncodeMIME(ATextStream, base64);
    SignStringByIdCard(base64, AEncodedSignature, fIdCardReaderURL);
}

void TSimpleSignVerify::SignStringArrayByCont(const TContainerInfo& AContainerInfo, const QString& APassword,
                                              const QString& AEncodedFilesList, QString& AEncodedSignaturesList,
                                              TCertInfo* ACertificateInfo, TDateTime ASigningTime,
                                              bool ISStringInBASE64)
{
    if (AEncodedFilesList.isEmpty())
        throw Exception(NoObjectText);
    EnsureProvidersRead();
    const QStringList items = SplitBatch(AEncodedFilesList);
    // The whole batch is checked and decoded before the first signature, so a bad item in the
    // middle cannot leave a half-signed batch.
    for (const QString& item : items) {
        if (item.isEmpty())
            throw Exception(EmptyFileText);
    }
    QList<QByteArray> contents;
    for (const QString& item : items) {
        QByteArray bytes;
        if (ISStringInBASE64) {
            if (!DecodeMIME(item, bytes))
                RaiseCryptoError(CRYPT_E_BAD_ENCODE);
        } else {
            // Plain text is signed as its Windows-1251 bytes, so the other side has to check the
            // signature against that encoding.
            AnsiStringToMemoryStream(ToCp1251(item), bytes);
        }
        contents << bytes;
    }

    QList<QByteArray> signatures;
    if (AContainerInfo.ProviderType == CryptoServiceProviderType) {
        for (qsizetype i = 0; i < contents.size(); ++i) {
            QByteArray signature;
            // One container signs the whole batch, so the certificate details are filled from the
            // first item alone.
            SignByCryptoService(AContainerInfo, APassword, contents.at(i), signature, i == 0 ? ACertificateInfo : nullptr,
                                ASigningTime);
            signatures << signature;
        }
    } else if (IsAvestContainer(AContainerInfo)) {
        const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
        if (ACertificateInfo) {
            X509Holder certificate = CertificateOf(AContainerInfo.CertData().CertEncodedData);
            FillCertInfoFromContext(certificate.get(), *ACertificateInfo);
        }
        AvCmHandle session = 0;
        CheckAvestResult(avest, QStringLiteral("AvCmLogin"), avest.AvCmLogin(nullptr, 0, &session, AVCM_LOGIN_SIGN),
                         session);
        try {
            // One login serves all items. Attribute certificates are attached, and merged into the
            // details, just for the first one; with three items, messages two and three are signed
            // without them.
            for (qsizetype i = 0; i < contents.size(); ++i)
                signatures << AvestSignMessage(session, contents.at(i), i == 0, ACertificateInfo);
        } catch (...) {
            avest.AvCmLogout(session, 0);
            throw;
        }
        avest.AvCmLogout(session, 0);
    } else {
        // Batches are limited to the two branches above. The refusal comes after the items were
        // decoded, so a malformed batch reports its own error first.
        throw Exception(BatchRefusalText());
    }

    // The result is rebuilt when all signatures exist; after an earlier exception the caller's
    // list still holds its old text. Order and count match the input items.
    AEncodedSignaturesList.clear();
    for (qsizetype i = 0; i < signatures.size(); ++i) {
        QString text;
        EncodeMIME(signatures.at(i), text);
        AddProviderTypePrefix(text, AContainerInfo.ProviderType);
        if (i > 0)
            AEncodedSignaturesList += QString::fromLatin1(BatchSeparator);
        AEncodedSignaturesList += text;
    }
}

void TSimpleSignVerify::SignStringArrayByIDCRD(const QString& aEncodedFilesList, QString& aEncodedSignaturesList,
                                               bool ISStringInBASE64)
{
    if (aEncodedFilesList.isEmpty())
        throw Exception(NoObjectText);
    QStringList items = SplitBatch(aEncodedFilesList);
    for (QString& item : items) {
        if (item.isEmpty())
            throw Exception(EmptyFileText);
        // The bytes are converted before the call writes to item, so using the same string as
        // source and target is correct here. Items already in Base64 go to the card as they are,
        // without a decoding test.
        if (!ISStringInBASE64)
            EncodeMIME(ToCp1251(item), item);
    }
    // Cleared before signing starts, so if the card fails on item 3 the list holds the first two
    // signatures when the exception leaves.
    aEncodedSignaturesList.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString signature;
        SignStringByIdCard(items.at(i), signature, fIdCardReaderURL);
        AddProviderTypePrefix(signature, IdCardProviderType);
        if (i > 0)
            aEncodedSignaturesList += QString::fromLatin1(BatchSeparator);
        aEncodedSignaturesList += signature;
    }
}

void TSimpleSignVerify::GenerateZizuzavKeys(const QByteArray& ASubscriberInfo, QByteArray& ACertificateRequest,
                                            QByteArray& ASignPublicKey, QByteArray& ACrptPublicKey)
{
    QBuffer soap;
    soap.setData(ASubscriberInfo);
    soap.open(QIODevice::ReadOnly);
    QBuffer request;
    request.open(QIODevice::ReadWrite);
    QString error;
    // The two public keys are written directly by the call, while the request is collected in a
    // buffer and handed over after success.
    if (!CSCreateIAPFromStream(soap, request, FCryptoServer.toLatin1(), FCryptoPort, FCryptoSendTimeOut,
                               FCryptoReciveTimeOut, ASignPublicKey, ACrptPublicKey, error))
        throw Exception(error);
    ACertificateRequest = request.data();
}

void TSimpleSignVerify::ImportAvestAttrCertifite(const QByteArray& ACertificate)
{
    // The flags tested next are set by reading the providers. Both are needed: a registered
    // provider whose library could not be loaded is refused as well.
    EnsureProvidersRead();
    if (!FIsAvestExists || !FAvestLoaded)
        throw Exception(QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер "
                                       "Avest CSP соответствующей версии."));
    const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
    AvCmHandle session = 0;
    // Importing uses the same login mode as VerifyByAvest, not the one for signing.
    CheckAvestResult(avest, QStringLiteral("AvCmLogin"),
                     avest.AvCmLogin(nullptr, 0, &session, AVCM_LOGIN_IMPORT_VERIFY), session);
    try {
        CheckAvestResult(avest, QStringLiteral("AvCmImport"),
                         avest.AvCmImport(session, AVCM_IMPORT_ATTR_CERT, ACertificate.constData(),
                                          std::uint32_t(ACertificate.size()), nullptr, 0, 0),
                         session);
    } catch (...) {
        avest.AvCmLogout(session, 0);
        throw;
    }
    avest.AvCmLogout(session, 0);
}

// --- Verification ---

void TSimpleSignVerify::Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo,
                               TCertInfo* CertificateInfo, TDateTime RevocationCheckingTime)
{
    // This short form uses type 421 and the default service address, not the settings of the
    // component. Type 421 goes to Avest when its library is held and to the crypto layer
    // otherwise.
    Verify(msText, msSignature, EDInfo, CertificateInfo, 421, QByteArray(CS_DEFAULT_HOST), CS_DEFAULT_PORT,
           CS_DEFAULT_SEND_TIMEOUT, CS_DEFAULT_RECIVE_TIMEOUT, RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo,
                               TCertInfo* CertificateInfo, quint32 iProviderType, TDateTime RevocationCheckingTime)
{
    Verify(msText, msSignature, EDInfo, CertificateInfo, iProviderType, FCryptoServer.toLatin1(), FCryptoPort,
           FCryptoSendTimeOut, FCryptoReciveTimeOut, RevocationCheckingTime);
}

void TSimpleSignVerify::Verify(const QByteArray& msText, const QByteArray& msSignature, TEDInfo& EDInfo,
                               TCertInfo* CertificateInfo, quint32 iProviderType, const QByteArray& ipAddressCS,
                               qint32 portCS, qint32 sendTimeoutCS, qint32 reciveTimeoutCS,
                               TDateTime RevocationCheckingTime)
{
    // The result starts empty, so an exception cannot leave a positive verdict from an earlier
    // check behind.
    EDInfo = TEDInfo();
    if (CertificateInfo)
        CertificateInfo->ProviderType = iProviderType;
    // The branch for types 420 to 424 tests FAvestLoaded, which has no meaning until the providers
    // are read. Without the library such a signature is checked by the crypto layer.
    EnsureProvidersRead();
    if (iProviderType == CryptoServiceProviderType)
        VerifyByCryptoService(msText, msSignature, EDInfo, CertificateInfo, ipAddressCS, portCS, sendTimeoutCS,
                              reciveTimeoutCS);
    else if (iProviderType >= 420 && iProviderType <= 424 && FAvestLoaded)
        VerifyByAvest(msText, msSignature, EDInfo, CertificateInfo, RevocationCheckingTime);
    else
        VerifyByCryptoLayer(msText, msSignature, EDInfo, CertificateInfo, iProviderType);
}

namespace {
const QString PreferredIssuerText = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");
}

void TSimpleSignVerify::VerifyByCryptoService(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                                              TCertInfo* certificateInfo, const QByteArray& host, qint32 port,
                                              qint32 sendTimeout, qint32 reciveTimeout)
{
    QBuffer content;
    content.setData(text);
    content.open(QIODevice::ReadOnly);
    QBuffer signed_;
    signed_.setData(signature);
    signed_.open(QIODevice::ReadOnly);
    TVerifyInfo verify;
    TCertificateInfo record;
    QString error;
    const bool ok = CSVerifySignature(content, signed_, host, port, sendTimeout, reciveTimeout, verify, record, error);
    if (ok && certificateInfo) {
        FillCertInfoFromCryptoService(*certificateInfo, record, &verify);
        certificateInfo->SigningTime = verify.SigningDate;
    }
    // An error text raises even when the call reports success. An invalid signature is a different
    // matter: it comes back as a normal result with its description.
    if (!error.isEmpty() || !ok)
        throw Exception(error);
    info.SignValid = verify.SignatureValid;
    info.CertValid = verify.CertificateValid;
    if (!info.SignValid)
        info.CertTrustStatusErrorDescription = verify.SignatureValidDescription;
    // When signature and certificate are both invalid, this description replaces the one about the
    // signature.
    if (!info.CertValid)
        info.CertTrustStatusErrorDescription = verify.CertificateValidDescription;
    info.Valid = info.SignValid && info.CertValid;
    if (info.Valid)
        info.CertTrustStatusInfoDescription = PreferredIssuerText;
}

void TSimpleSignVerify::VerifyByAvest(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                                      TCertInfo* certificateInfo, TDateTime revocationCheckingTime)
{
    const TAvestEntryPoints& avest = AvestProcessLibrary::Entries();
    AvCmHandle session = 0, message = 0, sign = 0, certificate = 0;
    // Closes in the reverse order of opening, with the logout last. A handle still 0 was not
    // opened, so the function works from whichever step failed.
    auto close = [&] {
        if (certificate)
            avest.AvCmCloseHandle(certificate, 0);
        if (sign)
            avest.AvCmCloseHandle(sign, 0);
        if (message)
            avest.AvCmCloseHandle(message, 0);
        avest.AvCmLogout(session, 0);
    };
    // The login stands outside the try block, because close() ends the session and may not run
    // without one.
    CheckAvestResult(avest, QStringLiteral("AvCmLogin"),
                     avest.AvCmLogin(nullptr, 0, &session, AVCM_LOGIN_IMPORT_VERIFY), session);
    try {
        CheckAvestResult(avest, QStringLiteral("AvCmOpenMsg"),
                         avest.AvCmOpenMsg(session, signature.constData(), std::uint32_t(signature.size()), &message,
                                           AVCM_MSG_SIGNED),
                         session);
        CheckAvestResult(avest, QStringLiteral("AvCmSetMsgContent"),
                         avest.AvCmSetMsgContent(message, text.constData(), std::uint32_t(text.size()), 0), session);
        CheckAvestResult(avest, QStringLiteral("AvCmGetMsgSign"), avest.AvCmGetMsgSign(message, 0, &sign, 0), session);
        CheckAvestResult(avest, QStringLiteral("AvCmFindCertBySign"), avest.AvCmFindCertBySign(sign, &certificate, 0),
                         session);
        info.CertValid = true;
        // A signature that does not match arrives as an exception from CheckAvestResult, not as a
        // false flag, so SignValid is set just when this call has succeeded. The checking time
        // selects the flags and is later stored as SigningTime; the library is not given the time
        // itself.
        CheckAvestResult(avest, QStringLiteral("AvCmMsgVerifySign"),
                         avest.AvCmMsgVerifySign(message, certificate,
                                                 revocationCheckingTime > 0 ? AVCM_VERIFY_FLAGS : 0),
                         session);
        info.SignValid = true;
        info.CertValid = true;

        std::uint32_t size = 0;
        CheckAvestResult(avest, QStringLiteral("AvCmGetSignAttr1"),
                         avest.AvCmGetSignAttr(sign, AVCM_ATTR_SIGNATURE_VALUE, nullptr, nullptr, &size, 0), session);
        QByteArray value(qsizetype(size), '\0');
        CheckAvestResult(avest, QStringLiteral("AvCmGetSignAttr2"),
                         avest.AvCmGetSignAttr(sign, AVCM_ATTR_SIGNATURE_VALUE, nullptr, value.data(), &size, 0),
                         session);
        value.resize(qsizetype(size));
        // The bare signature value is returned as Base64, not the whole signed message.
        EncodeMIME(value, info.SignatureValue);

        size = 0;
        CheckAvestResult(avest, QStringLiteral("AvCmGetCertAttr1"),
                         avest.AvCmGetCertAttr(certificate, AVCM_ATTR_DER, nullptr, nullptr, &size, 0), session);
        QByteArray der(qsizetype(size), '\0');
        CheckAvestResult(avest, QStringLiteral("AvCmGetCertAttr2"),
                         avest.AvCmGetCertAttr(certificate, AVCM_ATTR_DER, nullptr, der.data(), &size, 0), session);
        der.resize(qsizetype(size));
        // Decoded even when no details are wanted, so a certificate that cannot be read makes the
        // check fail either way.
        X509Holder decoded = CertificateOf(der);
        if (certificateInfo) {
            FillCertInfoFromContext(decoded.get(), *certificateInfo);
            if (revocationCheckingTime > 0)
                certificateInfo->SigningTime = revocationCheckingTime;
        }

        if (FIsAvestBelProExists) {
            AvCmCertTemplate templ;
            // The template points at the local handle, which limits the search to this message and
            // has to stay in scope during the enumeration.
            templ.Message = &message;
            AvCmHandle enumeration = 0;
            const AvCmResult opened = avest.AvCmOpenCertEnum(session, 1, &templ, &enumeration, 0);
            if (opened != AVCM_NOT_FOUND) {
                CheckAvestResult(avest, QStringLiteral("AvCmOpenCertEnumAttr"), opened, session);
                ForEachAttributeCertificate(avest, session, enumeration, [&](AvCmHandle attribute) {
                    const std::uint32_t word = 1026;
                    AvCmVerifyParams params;
                    params.Value = &word;
                    std::uint32_t status = 0, out = 0;
                    CheckAvestResult(avest, QStringLiteral("AvCmVerifyCertStatus"),
                                     avest.AvCmVerifyCertStatus(attribute, 1, &params, &status, &out, 0), session);
                    // Attributes are merged just when the status reported for their certificate is
                    // not 0; the others are passed over without an error.
                    if (status != 0 && certificateInfo)
                        MergeAttributeCertificate(avest, session, attribute, *certificateInfo);
                });
            }
        }
    } catch (...) {
        close();
        throw;
    }
    close();
    info.Valid = info.SignValid && info.CertValid;
    if (info.Valid)
        info.CertTrustStatusInfoDescription = PreferredIssuerText;
}

void TSimpleSignVerify::CheckDirectoryCRL() const
{
    // The directory matters in the scFile mode alone. VerifyByCryptoLayer asks first, so a missing
    // setting is reported before any work on the signature.
    if (FSiteCRL == scFile && FDirectoryCRL.isEmpty())
        throw Exception(objectName() + QStringLiteral(": Не задано свойство DirectoryCRL "));
}

void TSimpleSignVerify::VerifyByCryptoLayer(const QByteArray& text, const QByteArray& signature, TEDInfo& info,
                                            TCertInfo* certificateInfo, quint32 providerType)
{
    CheckDirectoryCRL();
    const int signers = CryptoMessage::SignerCount(signature);
    // -1 means the bytes are no signed message at all, 0 a signed message that nobody signed; the
    // two get different errors.
    if (signers < 0)
        RaiseCryptoError(CRYPT_E_UNEXPECTED_MSG_TYPE);
    if (signers == 0)
        throw Exception(QStringLiteral("Нет ни одного подписчика"));
    const QDateTime signingTime = CryptoMessage::SigningTime(signature);
    // The verification context of the type's default provider: a type without one fails here.
    FLayer->EnumContainers(providerType);
    QList<QByteArray> others;
    // A signature that does not match raises here, so the next line is reached just for a good
    // one. The message's other certificates are collected because the chain may need them as
    // intermediates.
    const QByteArray signerDer = CryptoMessage::VerifyDetached(signature, text, &others);
    info.SignValid = true;
    X509Holder signer = CertificateOf(signerDer);
    if (certificateInfo) {
        FillCertInfoFromContext(signer.get(), *certificateInfo);
        certificateInfo->SigningTime = DateTimeOfUtcFields(signingTime);
    }
    // The chain is judged at the signing time stated in the message, not at the moment of
    // checking. The store's revocation lists take part in scStore mode; the scFile lists are
    // consulted separately below.
    const TChainResult chain = FLayer->GetCertificateChain(
        signer.get(), others, signingTime, FChainEngine == ceLocalMachine,
        FSiteCRL == scStore ? TChainRevocation::StoreLists : TChainRevocation::None);
    if (chain.ErrorStatus != 0) {
        info.CertValid = false;
        info.CertTrustStatusErrorDescription = ChainTrustErrorText(chain.ErrorStatus);
    } else {
        // Lists from files are read after the chain itself has proved sound, and they may still
        // turn CertValid back to false. Valid is therefore worked out after this block.
        info.CertValid = true;
        info.CertTrustStatusInfoDescription += CrLf + ChainTrustInfoText(chain.InfoStatus);
        if (FSiteCRL == scFile)
            CheckRevocationByCRLFiles(signer.get(), FDirectoryCRL, info);
    }
    info.Valid = info.SignValid && info.CertValid;
}

void TSimpleSignVerify::CollectCRLFiles(const QString& directory, QStringList& files)
{
    QDir dir(directory);
    // The name pattern applies to folders as well as files, so the recursion enters a subfolder
    // just when its own name ends in .crl. Sorting by name gives a steady order of the messages.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.crl")},
                                                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            CollectCRLFiles(entry.filePath(), files);
        else
            files << entry.filePath();
    }
}

void TSimpleSignVerify::CheckRevocationByCRLFiles(const X509* certificate, const QString& directory, TEDInfo& EDInfo)
{
    QStringList files;
    CollectCRLFiles(directory, files);
    // Taken once, so each list is measured against the same moment. It is the time of checking,
    // not the signing time used for the chain.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const TFormatSettings fs = UserFormatSettings();
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A file that is no revocation list, or one whose issuer's signature does not verify, is
        // not counted.
        X509CrlHolder list = RevocationListFromBytes(f.readAll());
        if (!list || !FLayer->IsRevocationListIssuerValid(list.get(), {}))
            continue;
        const QDateTime thisUpdate = AsnTimeToUtcDateTime(X509_CRL_get0_lastUpdate(list.get()));
        const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list.get());
        // A list without a readable issue date, or dated in the future, is skipped; the next test
        // skips one that has run out. A list with no next update does not expire.
        if (!thisUpdate.isValid() || thisUpdate > now)
            continue;
        if (next && AsnTimeToUtcDateTime(next) < now)
            continue;
        X509_REVOKED* entry = nullptr;
        // The call gives 0 when the certificate is not listed and 2 when its entry says
        // removeFromCRL. Just 1 means revoked, so both other results move on to the next file. The
        // cast is needed because the function takes a non-const pointer.
        if (X509_CRL_get0_by_cert(list.get(), &entry, const_cast<X509*>(certificate)) != 1 || !entry)
            continue;
        const QDateTime revoked = AsnTimeToUtcDateTime(X509_REVOKED_get0_revocationDate(entry));
        // A revocation dated in the future does not count yet.
        if (!revoked.isValid() || revoked > now)
            continue;
        // Without a reason code the reason is "unspecified".
        int critical = 0;
        std::unique_ptr<ASN1_ENUMERATED, void (*)(ASN1_ENUMERATED*)> reason(
            static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr)),
            ASN1_ENUMERATED_free);
        // critical is -1 when the entry has no reason extension. A null result with any other
        // value means the extension is there but cannot be read, or is there more than once, and
        // that is an error and not "unspecified".
        if (!reason && critical != -1)
            RaiseCryptoError(CRYPT_E_BAD_ENCODE);
        const long code = reason ? ASN1_ENUMERATED_get(reason.get()) : 0;
        // The loop goes on after a hit, so each further list naming the certificate adds its own
        // reason and time. Nothing here sets CertValid back to true.
        EDInfo.CertValid = false;
        EDInfo.CertTrustStatusInfoDescription += CrLf + CrlReasonText(CRLReason(int(code))) + CrLf
            + QStringLiteral("Время : ") + DateTimeToStr(DateTimeOfUtcFields(revoked), fs) + QStringLiteral(" (UTC)");
    }
}
