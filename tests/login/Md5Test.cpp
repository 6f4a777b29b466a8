// The password digest as the login service holds it: half the UTF-16 bytes, upper-case hex.
#include "clientlib/login/md5.h"

#include <gtest/gtest.h>

namespace {

struct TDigestCase {
    const char16_t* Password;
    const char* Digest;
};

TEST(PasswordDigest, MatchesTheServiceDigests)
{
    const TDigestCase cases[] = {
        {u"abc", "70350F6027BCE3713F6B76473084309B"},       // the bytes 61 00 62
        {u"", "D41D8CD98F00B204E9800998ECF8427E"},          // no bytes at all
        {u"пароль", "77B9D46E1A5CD94B352B6E2031DC1A81"},    // Cyrillic survives the code page
        {u"secret12", "D83B3AFEBD28EEDDE37A07838189136D"},  // only "secr" is digested...
        {u"secrXXXX", "D83B3AFEBD28EEDDE37A07838189136D"},  // ...so the rest does not matter
        {u"€", "20A7F30FB9F8E145422B66B3D4F4DA70"},         // one character, one byte: AC
        {u"中", "D1457B72C3FB323A2671125AEF3EAB5D"},         // not in the code page: "?", byte 3F
    };
    for (const TDigestCase& c : cases) {
        const QString password = QString::fromUtf16(c.Password);
        EXPECT_EQ(PasswordDigest(password), QLatin1String(c.Digest)) << password.toStdString();
    }
}

} // namespace
