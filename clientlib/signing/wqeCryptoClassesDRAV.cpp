/*
 * Assembles a certificate's one-line caption from its Windows-1251 names, converted to Unicode
 * before joining, and its two validity dates, formatted by the given settings.
 */
#include "clientlib/signing/wqeCryptoClassesDRAV.h"

#include "platform/Cp1251.h"

QString TCertificateInfo::CertSubjectName(const TFormatSettings& fs) const
{
    QString name = FromCp1251(SubjectCommonName);
    if (!SubjectOrganizationName.isEmpty())
        name += QStringLiteral(" (") + FromCp1251(SubjectOrganizationName) + QStringLiteral(")");
    name += QStringLiteral(" на период с ") + DateToStr(ValidFrom, fs) + QStringLiteral(" по ")
        + DateToStr(ValidTo, fs) + QStringLiteral(" ") + FromCp1251(IssuerCommonName);
    return name;
}
