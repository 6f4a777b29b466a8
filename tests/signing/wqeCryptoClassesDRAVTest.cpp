/*
 * Tests the display name built for a certificate: subject, organization in parentheses if there is
 * one, validity period and issuer, with names stored in CP1251 and returned as Unicode text.
 */
#include "clientlib/signing/wqeCryptoClassesDRAV.h"

#include "platform/Cp1251.h"

#include <gtest/gtest.h>

namespace {

TDateTime At(int y, int m, int d, int h = 0, int n = 0)
{
    return EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0);
}

TEST(CertificateInfo, DisplayName)
{
    TFormatSettings fs;
    fs.DateSeparator = QLatin1Char('.');
    // The slash stands for DateSeparator, so 5 March 2024 gives 05.03.2024; the time of day in
    // ValidFrom is not shown.
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    TCertificateInfo record;
    record.SubjectCommonName = ToCp1251(QStringLiteral("Иванов Иван"));
    record.ValidFrom = At(2024, 3, 5, 10, 20);
    record.ValidTo = At(2026, 3, 4);
    record.IssuerCommonName = ToCp1251(QStringLiteral("Корневой УЦ"));
    EXPECT_EQ(record.CertSubjectName(fs),
              QStringLiteral("Иванов Иван на период с 05.03.2024 по 04.03.2026 Корневой УЦ"));
    record.SubjectOrganizationName = ToCp1251(QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(record.CertSubjectName(fs),
              QStringLiteral("Иванов Иван (ООО Ромашка) на период с 05.03.2024 по 04.03.2026 Корневой УЦ"));
}

} // namespace
