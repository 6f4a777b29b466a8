#pragma once

// Certificates made in the tests themselves, with OpenSSL, under a fixed key of the tests' own.

#include <QByteArray>
#include <QString>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

using X509Ptr = std::unique_ptr<X509, void (*)(X509*)>;

// A P-256 key made for these tests.
inline EVP_PKEY* TestKey()
{
    static EVP_PKEY* key = [] {
        static const char pem[] = "-----BEGIN EC PRIVATE KEY-----\n"
                                  "MHcCAQEEIOnQ3JnspY8cFYWoncJ+3U3UbJbvKCu3h0v1b8SiVMjqoAoGCCqGSM49\n"
                                  "AwEHoUQDQgAEwKb+iY1j72GXOq0K7wL6O7ZQ7+02j84YtGsLQJcdzWs+T04DyM1O\n"
                                  "ZwdHKatGSFWZAWOWNrs2U4gTzuMwnOZlOA==\n"
                                  "-----END EC PRIVATE KEY-----\n";
        BIO* bio = BIO_new_mem_buf(pem, -1);
        EVP_PKEY* k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return k;
    }();
    return key;
}

// DER of a character string: tag, length, bytes.
inline QByteArray DerString(unsigned char tag, const QByteArray& bytes)
{
    QByteArray der(1, char(tag));
    if (bytes.size() < 128) {
        der += char(bytes.size());
    } else {
        der += char(0x81);
        der += char(bytes.size());
    }
    return der + bytes;
}

inline QByteArray Utf8Der(const QString& text)
{
    return DerString(0x0C, text.toUtf8());
}

inline QByteArray Utf16Be(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return bytes;
}

inline QByteArray BmpDer(const QString& text)
{
    return DerString(0x1E, Utf16Be(text));
}

class CertificateBuilder {
public:
    CertificateBuilder() : FCert(X509_new(), X509_free)
    {
        X509_set_version(FCert.get(), 2);
        Serial(QByteArray::fromHex("01"));
        Validity("20240305102030Z", "20260304235959Z");
    }

    // The serial number's bytes in the usual big-endian writing.
    CertificateBuilder& Serial(const QByteArray& bytes)
    {
        BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr);
        ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(bn, nullptr);
        X509_set_serialNumber(FCert.get(), serial);
        ASN1_INTEGER_free(serial);
        BN_free(bn);
        return *this;
    }

    CertificateBuilder& Validity(const char* from, const char* to)
    {
        ASN1_TIME_set_string_X509(X509_getm_notBefore(FCert.get()), from);
        ASN1_TIME_set_string_X509(X509_getm_notAfter(FCert.get()), to);
        return *this;
    }

    // A name part as UTF-8 (OpenSSL picks the string type) or, with bmp, as a BMPString; joined
    // to the previous relative name when sameNamePart is set.
    CertificateBuilder& Subject(const char* oid, const QString& value, bool bmp = false, bool sameNamePart = false)
    {
        Add(X509_get_subject_name(FCert.get()), oid, value, bmp, sameNamePart);
        return *this;
    }
    CertificateBuilder& Issuer(const char* oid, const QString& value, bool bmp = false)
    {
        Add(X509_get_issuer_name(FCert.get()), oid, value, bmp, false);
        return *this;
    }

    // An extension with the DER bytes of its value.
    CertificateBuilder& Extension(const char* oid, const QByteArray& der)
    {
        ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
        ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(der.constData()), int(der.size()));
        X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, data);
        X509_add_ext(FCert.get(), extension, -1);
        X509_EXTENSION_free(extension);
        ASN1_OCTET_STRING_free(data);
        ASN1_OBJECT_free(object);
        return *this;
    }

    X509Ptr Build()
    {
        X509_set_pubkey(FCert.get(), TestKey());
        X509_sign(FCert.get(), TestKey(), EVP_sha256());
        return std::move(FCert);
    }

private:
    static void Add(X509_NAME* name, const char* oid, const QString& value, bool bmp, bool sameNamePart)
    {
        ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
        const QByteArray bytes = bmp ? Utf16Be(value) : value.toUtf8();
        X509_NAME_add_entry_by_OBJ(name, object, bmp ? V_ASN1_BMPSTRING : MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), -1,
                                   sameNamePart ? -1 : 0);
        ASN1_OBJECT_free(object);
    }

    X509Ptr FCert;
};

inline QByteArray DerOf(const X509* cert)
{
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes;
}
