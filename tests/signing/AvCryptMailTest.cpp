/*
 * Tests loading the AvCryptMail library at run time and turning its result codes into exceptions.
 * Test libraries take the place of the real one: a complete one, and one that lacks an entry
 * point. Load either fills the whole table of function pointers or leaves it empty, and Unload
 * clears it. CheckAvestResult then uses such a table to fetch the error text. TestProviderControl
 * reaches extra functions through which a test sets or reads the provider's state.
 */
#include "clientlib/signing/AvCryptMail.h"

#include "platform/Cp1251.h"
#include "tests/signing/TestProviderControls.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const QString& ProviderPath = TestProviderPath;
const QString& IncompletePath = TestProviderIncompletePath;

// The pointers have different function types, so they are cast to one type to be checked in a
// loop. The list is kept by hand: an entry point added to the structure must be added here too, or
// its absence goes unnoticed.
bool AllResolved(const TAvestEntryPoints& e)
{
    const void* const entries[] = {
        reinterpret_cast<const void*>(e.AvCmGetErrorInfo),     reinterpret_cast<const void*>(e.AvCmCloseHandle),
        reinterpret_cast<const void*>(e.AvCmInit),             reinterpret_cast<const void*>(e.AvCmLogin),
        reinterpret_cast<const void*>(e.AvCmLogout),           reinterpret_cast<const void*>(e.AvCmOpenMsg),
        reinterpret_cast<const void*>(e.AvCmMsgSetAttribute),  reinterpret_cast<const void*>(e.AvCmMsgSign),
        reinterpret_cast<const void*>(e.AvCmGetMsg),           reinterpret_cast<const void*>(e.AvCmOpenCertEnum),
        reinterpret_cast<const void*>(e.AvCmGetCertAttr),      reinterpret_cast<const void*>(e.AvCmVerifyCertStatus),
        reinterpret_cast<const void*>(e.AvCmEnumGet),          reinterpret_cast<const void*>(e.AvCmGetMsgParam),
        reinterpret_cast<const void*>(e.AvCmGetMsgSign),       reinterpret_cast<const void*>(e.AvCmFindCertBySign),
        reinterpret_cast<const void*>(e.AvCmMsgVerifySign),    reinterpret_cast<const void*>(e.AvCmGetSignAttr),
        reinterpret_cast<const void*>(e.AvCmSetMsgContent),    reinterpret_cast<const void*>(e.AvCmImport),
    };
    return std::all_of(std::begin(entries), std::end(entries), [](const void* p) { return p != nullptr; });
}

// Looks at five of the pointers, the first and last of the list above among them.
bool NoneResolved(const TAvestEntryPoints& e)
{
    return !e.AvCmGetErrorInfo && !e.AvCmInit && !e.AvCmGetCertAttr && !e.AvCmSetMsgContent && !e.AvCmImport;
}

TEST(AvestLibrary, LoadsAndResolvesEveryEntryPoint)
{
    TAvestLibrary library;
    ASSERT_EQ(library.Load(ProviderPath), TAvestLoadResult::Loaded);
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_TRUE(AllResolved(library.Entries()));

    // The entry points are the library's own.
    EXPECT_EQ(library.Entries().AvCmInit(AVCM_INIT_LOAD), AVCM_SUCCESS);
    // Asks the test library which mode it last received, which proves that the call arrived there.
    EXPECT_EQ(TestProviderControl<std::uint32_t (*)()>("TestProvider_LastInitMode")(), AVCM_INIT_LOAD);
    AvCmHandle session = 0;
    EXPECT_EQ(library.Entries().AvCmLogin(nullptr, 0, &session, AVCM_LOGIN_SIGN), AVCM_SUCCESS);
    // The handle the test library gives out, different from the 0 set before the call.
    EXPECT_EQ(session, 7u);

    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
    // The pointers must go together with the library, since they would lead into code that is no
    // longer loaded.
    EXPECT_TRUE(NoneResolved(library.Entries()));
}

// An absent library is an ordinary result, not an exception, both for a full path and for a bare
// name.
TEST(AvestLibrary, MissingLibraryIsNoFailure)
{
    QTemporaryDir dir;
    TAvestLibrary library;
    EXPECT_EQ(library.Load(dir.filePath(QStringLiteral("libAvCryptMail.so"))), TAvestLoadResult::NotFound);
    EXPECT_FALSE(library.IsLoaded());
    // By name alone, through the loader's search path.
    EXPECT_EQ(library.Load(QStringLiteral("libAvCryptMail-not-installed.so")), TAvestLoadResult::NotFound);
    EXPECT_TRUE(NoneResolved(library.Entries()));
}

TEST(AvestLibrary, MissingEntryPointUnloadsAgain)
{
    TAvestLibrary library;
    EXPECT_EQ(library.Load(IncompletePath), TAvestLoadResult::EntryPointMissing);
    // The name is still available after the failed load has let the library go.
    EXPECT_EQ(library.MissingEntryPoint(), QStringLiteral("AvCmImport"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(NoneResolved(library.Entries()));

    // A complete library loaded before is let go when another load fails.
    ASSERT_EQ(library.Load(ProviderPath), TAvestLoadResult::Loaded);
    // A failed load does not fall back to the library loaded before, so the table is empty
    // afterwards.
    EXPECT_EQ(library.Load(IncompletePath), TAvestLoadResult::EntryPointMissing);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(NoneResolved(library.Entries()));
}

// Unlike a missing file, one that exists but cannot be loaded raises an exception.
TEST(AvestLibrary, FileThatIsNoLibraryRaises)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libAvCryptMail.so"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    // Closed explicitly because the object lives on; the bytes must be on disk before the loader
    // reads them.
    file.close();

    TAvestLibrary library;
    try {
        library.Load(path);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("сбой при обращении к AvestCSP : код ошибки 8"));
    }
    EXPECT_FALSE(library.IsLoaded());
}

TEST(AvestLibrary, PathIsASetting)
{
    // No library unless the installation names one.
    EXPECT_TRUE(AvestLibraryPath().isEmpty());
    // The setting is shared by the process, so it is emptied again below for the tests that
    // follow.
    SetAvestLibraryPath(ProviderPath);
    EXPECT_EQ(AvestLibraryPath(), ProviderPath);
    TAvestLibrary library;
    // Without an argument Load takes the path from the setting.
    EXPECT_EQ(library.Load(), TAvestLoadResult::Loaded);
    SetAvestLibraryPath(QString());
    EXPECT_TRUE(AvestLibraryPath().isEmpty());
}

class CheckAvestResultTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Library.Load(ProviderPath), TAvestLoadResult::Loaded);
        // Clears what an earlier test left in the provider, such as its error text.
        TestProviderControl<void (*)()>("TestProvider_Reset")();
    }
    // Returns the message, or "<passed>" if nothing was thrown, and checks that the exception
    // carries the full result code and not the shortened number.
    static QString MessageOf(const TAvestEntryPoints& avest, const char* step, AvCmResult result, AvCmHandle session)
    {
        try {
            CheckAvestResult(avest, QString::fromLatin1(step), result, session);
        } catch (const EAvestError& e) {
            EXPECT_EQ(e.Result, result);
            return e.Message();
        }
        return QStringLiteral("<passed>");
    }
    TAvestLibrary Library;
};

// The message is the provider's text, the step in brackets and the result less 0xE82A0100, as an
// unsigned 32-bit number. So 0xE82A0125 gives 0x25, or 37, while 5 lies below the base and wraps
// to 0x17D5FF05, or 399900421. With an empty table the text is blank and the message starts with
// the space before the bracket.
TEST_F(CheckAvestResultTest, TextStepAndResultLessTheBase)
{
    EXPECT_NO_THROW(CheckAvestResult(Library.Entries(), QStringLiteral("AvCmInit"), 0, 0));

    // The provider gives its texts in Windows-1251, so the message also shows that they are
    // decoded.
    const QByteArray text = ToCp1251(QStringLiteral("Неверный пароль"));
    TestProviderControl<void (*)(const char*)>("TestProvider_SetErrorText")(text.constData());
    EXPECT_EQ(MessageOf(Library.Entries(), "AvCmLogin", 0xE82A0105, 7),
              QStringLiteral("Неверный пароль (AvCmLogin) 5"));
    // The error text was asked for with the session of the failed call, not with 0.
    EXPECT_EQ(TestProviderControl<AvCmHandle (*)()>("TestProvider_LastErrorSession")(), 7u);
    // A result below the base wraps in 32 bits.
    EXPECT_EQ(MessageOf(Library.Entries(), "AvCmMsgSign", 5, 7),
              QStringLiteral("Неверный пароль (AvCmMsgSign) 399900421"));
    // Without the library no text, the rest as usual.
    EXPECT_EQ(MessageOf(TAvestEntryPoints(), "AvCmOpenMsg", 0xE82A0125, 0), QStringLiteral(" (AvCmOpenMsg) 37"));
}

} // namespace
