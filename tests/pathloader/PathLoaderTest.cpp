/*
 * Checks TPathLoader without opening a window: TDialogs replaces its two dialog callbacks, hands
 * back scripted answers in order and records what each call was given. The tests follow an answer
 * through Execute, where the menu and path texts are matched line by line, one connection is
 * taken, and its caption, addresses and proxy end up in the properties. PathLoaderChoiceAt, which
 * picks and checks one connection, also has a table of its own. Bind captures the TDialogs object
 * by pointer, so that object must still exist whenever the bound loader runs.
 */
#include "clientlib/pathloader/qvoPathLoader.h"

#include <gtest/gtest.h>

namespace {

const QString A = QStringLiteral("http://trade.test/t");
const QString B = QStringLiteral("https://update.test/u");
const QString C = QStringLiteral("http://login.test/l");
const QString D = QStringLiteral("http://notice.test/n");

// One connection's line in the paths text. An empty last address leaves a trailing tab: {A, B, C,
// empty} becomes A, tab, B, tab, C, tab.
QString Line(const QStringList& addresses) { return addresses.join(QLatin1Char('\t')); }

// Stands in for the two windows: scripted answers, and what they were given.
struct TDialogs {
    // One showing of the connection window: Ok becomes the callback's return value, and the other
    // fields are copied into the arguments whatever Ok is.
    struct TAnswer {
        bool Ok = true;
        QString Menu, Paths, ErrorText;
        TProxySettings Proxy;  // what the user left
    };
    static TAnswer Answered(const QString& menu, const QString& paths, const QString& proxy = QString())
    {
        TAnswer a;
        a.Menu = menu;
        a.Paths = paths;
        a.Proxy.Server = proxy;
        return a;
    }
    // A proxy can be given here too, so that a test can prove an unsuccessful run drops it.
    static TAnswer Closed(const QString& errorText = QString(), const QString& proxy = QString())
    {
        TAnswer a;
        a.Ok = false;
        a.ErrorText = errorText;
        a.Proxy.Server = proxy;
        return a;
    }
    // Taken from the front, one for each opening of the window, so a reopened window gets the next
    // entry.
    QList<TAnswer> Answers;
    QList<TPathLoaderConnectionArgs> Seen;
    // The index the menu callback returns; -1 plays a cancelled menu.
    int Choice = 0;
    QList<QStringList> MenusShown;

    void Bind(TPathLoader& pl)
    {
        pl.ConnectionDialog = [this](TPathLoaderConnectionArgs& args) {
            // Copied before the fields are overwritten below, so Seen holds what Execute passed in
            // and not the scripted answer.
            Seen << args;
            // An exhausted script counts as a closed window. Execute reopens the window after an
            // incomplete answer, so this default also gives such a loop an end.
            const TAnswer a = Answers.isEmpty() ? Closed() : Answers.takeFirst();
            // Like the window, the proxy is rewritten however it ends; Execute must not take it on False.
            args.Proxy = a.Proxy;
            args.Menu = a.Menu;
            args.Paths = a.Paths;
            args.ErrorText = a.ErrorText;
            return a.Ok;
        };
        pl.MenuDialog = [this](const QString&, const QStringList& captions) {
            MenusShown << captions;
            return Choice;
        };
    }
};

// These values differ from the proxies in the scripted answers, so a test can tell whether the
// input was kept or replaced.
void SetProxy(TPathLoader& pl)
{
    pl.SetProxy(QStringLiteral("in:1"));
    pl.SetProxyUserName(QStringLiteral("inUser"));
    pl.SetProxyPassword(QStringLiteral("inPass"));
}

} // namespace

TEST(PathLoader, CreateSetsTheDefaults)
{
    TPathLoader pl;
    EXPECT_EQ(pl.About(), QStringLiteral("PathLoader Client Component v2.03"));
    // Setting the text is accepted but changes nothing: the value read back stays the same.
    pl.SetAbout(QStringLiteral("other"));
    EXPECT_EQ(pl.About(), QStringLiteral("PathLoader Client Component v2.03"));
    EXPECT_EQ(pl.ConnectionDelay(), 3);
    EXPECT_TRUE(pl.AllowSetProxy());
    EXPECT_EQ(pl.PathLoaderURLType(), plDefault);
    EXPECT_EQ(pl.Language(), plRussian);
    EXPECT_EQ(pl.PathLoaderURL(), (QStringList{QStringLiteral("http://pathloader.exchange.invalid/scripts/PathLoaderSrv.dll"),
                                               QStringLiteral("http://192.0.2.10/scripts/PathLoaderSrv.dll")}));
    EXPECT_TRUE(pl.Paths().isEmpty());
}

TEST(PathLoader, AddressListByType)
{
    const QString defaults = QStringLiteral(
        "http://pathloader.exchange.invalid/scripts/PathLoaderSrv.dll\r\nhttp://192.0.2.10/scripts/PathLoaderSrv.dll");
    TPathLoader pl;
    EXPECT_EQ(pl.PathLoaderURLText(), defaults);
    pl.SetPathLoaderURLType(plLocal);
    EXPECT_EQ(pl.PathLoaderURLText(), QStringLiteral("http://127.0.0.1:18080/scripts/PathLoaderSrv.dll"));
    pl.SetPathLoaderURLType(plCustom);
    // An empty entry is kept as a blank line, which gives two CR LF pairs in a row between A and
    // B.
    pl.SetPathLoaderURL({A, QString(), B});
    EXPECT_EQ(pl.PathLoaderURLText(), A + QStringLiteral("\r\n\r\n") + B);
    // The type is still plCustom, but an empty custom list falls back to the default addresses.
    pl.SetPathLoaderURL({});
    EXPECT_EQ(pl.PathLoaderURLText(), defaults);

    // And that is what the connection window is given.
    TDialogs d;
    d.Bind(pl);
    // The result is not checked: no answer is scripted, so the window counts as closed, and only
    // the arguments it received matter here.
    pl.Execute();
    ASSERT_EQ(d.Seen.size(), 1);
    EXPECT_EQ(d.Seen[0].PathLoaderURL, defaults);
}

TEST(PathLoader, ChoiceAtIndex)
{
    struct TCase {
        const char* Name;
        QString Menu, Paths;
        int Index;
        // Without a value, the answer is expected to be rejected as incomplete.
        std::optional<QStringList> Result;  // caption, then the paths
    };
    const QString two = QStringLiteral("Первое\nВторое");
    const TCase cases[] = {
        {"four addresses", QStringLiteral("Тест"), Line({A, B, C, D}), 0, QStringList{QStringLiteral("Тест"), A, B, C, D}},
        {"second line", two, Line({D, D, D}) + QLatin1Char('\n') + Line({A, B, C, D}), 1,
         QStringList{QStringLiteral("Второе"), A, B, C, D}},
        {"three addresses", QStringLiteral("Тест"), Line({A, B, C}), 0, QStringList{QStringLiteral("Тест"), A, B, C, QString()}},
        {"trailing tab", QStringLiteral("Тест"), Line({A, B, C, QString()}), 0, QStringList{QStringLiteral("Тест"), A, B, C, QString()}},
        {"CR LF lines", QStringLiteral("Первое\r\nВторое"), Line({D, D, D}) + QStringLiteral("\r\n") + Line({A, B, C}), 1,
         QStringList{QStringLiteral("Второе"), A, B, C, QString()}},
        {"two addresses", QStringLiteral("Тест"), Line({A, B}), 0, std::nullopt},
        {"empty middle address", QStringLiteral("Тест"), Line({A, QString(), C, D}), 0, std::nullopt},
        {"not http", QStringLiteral("Тест"), Line({A, QStringLiteral("ftp://x.test"), C}), 0, std::nullopt},
        {"not an address", QStringLiteral("Тест"), Line({A, B, QStringLiteral("login")}), 0, std::nullopt},
        {"fourth not http", QStringLiteral("Тест"), Line({A, B, C, QStringLiteral("file:///etc")}), 0, std::nullopt},
        {"paths shorter than menu", two, Line({A, B, C}), 0, std::nullopt},
        {"index out of range", two, Line({A, B, C}) + QLatin1Char('\n') + Line({A, B, C}), 2, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto choice = PathLoaderChoiceAt(c.Menu, c.Paths, c.Index);
        // Comparing presence first makes the dereference of Result below valid: either both sides
        // have a value or neither has.
        ASSERT_EQ(choice.has_value(), c.Result.has_value());
        if (choice) {
            EXPECT_EQ(QStringList{choice->MenuCaption} + choice->Paths, *c.Result);
        }
    }
}

TEST(PathLoader, OneConnectionIsTakenWithoutChoice)
{
    TPathLoader pl;
    SetProxy(pl);
    pl.SetCaption(QStringLiteral("Kestrona 1.83"));
    pl.SetSoftwareID(QStringLiteral("{SOFT}"));
    pl.SetMenuID(QStringLiteral("M"));
    // The defaults are 3 and true, so 0 and false show that the settings really reach the window.
    pl.SetConnectionDelay(0);
    pl.SetAllowSetProxy(false);
    TDialogs d;
    TDialogs::TAnswer answer = TDialogs::Answered(QStringLiteral("Тест"), Line({A, B, C, D}));
    // An empty server with a user name and password: the three fields are taken over as they are,
    // so the empty server must replace "in:1".
    answer.Proxy = {QString(), QStringLiteral("u"), QStringLiteral("p")};
    d.Answers << answer;
    d.Bind(pl);

    ASSERT_TRUE(pl.Execute());
    // Choice is 0 by default, so the right paths alone would not show that the menu was skipped;
    // the empty record does.
    EXPECT_TRUE(d.MenusShown.isEmpty());
    EXPECT_EQ(pl.MenuCaption(), QStringLiteral("Тест"));
    EXPECT_EQ(pl.Paths(), (QStringList{A, B, C, D}));
    EXPECT_EQ(pl.BasePath(), A);
    EXPECT_EQ(pl.ErrorMessage(), QString());
    // The proxy as the user left it.
    EXPECT_EQ(pl.Proxy(), QString());
    EXPECT_EQ(pl.ProxyUserName(), QStringLiteral("u"));
    EXPECT_EQ(pl.ProxyPassword(), QStringLiteral("p"));

    const TPathLoaderConnectionArgs& seen = d.Seen.at(0);
    EXPECT_EQ(seen.Caption, QStringLiteral("Kestrona 1.83"));
    EXPECT_EQ(seen.Delay, 0);
    EXPECT_FALSE(seen.AllowSetProxy);
    EXPECT_EQ(seen.SoftwareID, QStringLiteral("{SOFT}"));
    EXPECT_EQ(seen.MenuID, QStringLiteral("M"));
    EXPECT_EQ(seen.Proxy, (TProxySettings{QStringLiteral("in:1"), QStringLiteral("inUser"), QStringLiteral("inPass")}));
    EXPECT_FALSE(seen.StartWithError);
}

TEST(PathLoader, SeveralConnectionsAreChosen)
{
    TPathLoader pl;
    pl.SetCaption(QStringLiteral("Cap"));
    TDialogs d;
    const QString paths = Line({D, D, D}) + QLatin1Char('\n') + Line({A, B, C, D}) + QLatin1Char('\n') + Line({D, D, D});
    d.Answers << TDialogs::Answered(QStringLiteral("Один\nДва\nТри"), paths);
    d.Choice = 1;
    d.Bind(pl);
    ASSERT_TRUE(pl.Execute());
    EXPECT_EQ(d.MenusShown, (QList<QStringList>{{QStringLiteral("Один"), QStringLiteral("Два"), QStringLiteral("Три")}}));
    EXPECT_EQ(pl.MenuCaption(), QStringLiteral("Два"));
    EXPECT_EQ(pl.BasePath(), A);
}

TEST(PathLoader, FalseKeepsTheProxyAndSaysWhy)
{
    struct TCase {
        const char* Name;
        TDialogs::TAnswer Answer;
        int Choice;
        QString ErrorMessage;
    };
    // Each answer carries the proxy "x:1", which must not replace "in:1", even where the
    // connection window itself ended well and the run failed later. Only the window that closed
    // with an error text leaves a message; an empty menu and a cancelled choice leave none.
    const TCase cases[] = {
        {"window closed in error", TDialogs::Closed(QStringLiteral("(503) Сервис недоступен"), QStringLiteral("x:1")), 0,
         QStringLiteral("(503) Сервис недоступен")},
        {"window closed otherwise", TDialogs::Closed(QString(), QStringLiteral("x:1")), 0, QString()},
        {"empty menu", TDialogs::Answered(QString(), Line({A, B, C}), QStringLiteral("x:1")), 0, QString()},
        {"choice cancelled",
         TDialogs::Answered(QStringLiteral("a\nb"), Line({A, B, C}) + QLatin1Char('\n') + Line({A, B, C}), QStringLiteral("x:1")),
         -1, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new loader for each case, so that no message, path or proxy is carried over from the
        // one before.
        TPathLoader pl;
        SetProxy(pl);
        TDialogs d;
        d.Answers << c.Answer;
        d.Choice = c.Choice;
        d.Bind(pl);
        EXPECT_FALSE(pl.Execute());
        EXPECT_EQ(pl.ErrorMessage(), c.ErrorMessage);
        EXPECT_TRUE(pl.Paths().isEmpty());
        EXPECT_EQ(pl.MenuCaption(), QString());
        EXPECT_EQ(pl.Proxy(), QStringLiteral("in:1"));
        EXPECT_EQ(pl.ProxyUserName(), QStringLiteral("inUser"));
        EXPECT_EQ(pl.ProxyPassword(), QStringLiteral("inPass"));
    }
}

TEST(PathLoader, IncompleteAnswerReopensTheWindowInItsErrorState)
{
    TPathLoader pl;
    SetProxy(pl);
    TDialogs d;
    // Paths shorter than the menu, then a chosen line of two addresses, then the user gives up.
    d.Answers << TDialogs::Answered(QStringLiteral("a\nb"), Line({A, B, C}), QStringLiteral("edited:1"))
              << TDialogs::Answered(QStringLiteral("a"), Line({A, B}), QStringLiteral("edited:2"))
              << TDialogs::Closed(QStringLiteral("Получен неполный список адресов подключения"));
    d.Bind(pl);
    EXPECT_FALSE(pl.Execute());
    EXPECT_EQ(pl.ErrorMessage(), QStringLiteral("Получен неполный список адресов подключения"));
    // Three openings: the first plain, the next two caused by the incomplete answers before them.
    // Stopping on a wrong count keeps the indexing below in range.
    ASSERT_EQ(d.Seen.size(), 3);
    EXPECT_FALSE(d.Seen[0].StartWithError);
    // Both kinds of incomplete answer lead to the same message and the code -1. The loader
    // supplies them itself, since those scripted answers have no error text.
    for (int i : {1, 2}) {
        ASSERT_TRUE(d.Seen[i].StartWithError);
        EXPECT_EQ(d.Seen[i].StartWithError->Message, QStringLiteral("Получен неполный список адресов подключения"));
        EXPECT_EQ(d.Seen[i].StartWithError->ErrorCode, -1);
    }
    // The reopened window starts from the proxy the user left; a False run still keeps the input.
    EXPECT_EQ(d.Seen[2].Proxy.Server, QStringLiteral("edited:2"));
    EXPECT_EQ(pl.Proxy(), QStringLiteral("in:1"));

    // Trying again from there can still succeed.
    TPathLoader again;
    TDialogs d2;
    d2.Answers << TDialogs::Answered(QStringLiteral("a"), Line({A, B}))
               << TDialogs::Answered(QStringLiteral("a"), Line({A, B, C}), QStringLiteral("p:1"));
    d2.Bind(again);
    // Both answers are used up within this one call: the first has two addresses and is rejected,
    // the second has three and is accepted, together with its proxy.
    ASSERT_TRUE(again.Execute());
    EXPECT_EQ(again.Paths(), (QStringList{A, B, C, QString()}));
    EXPECT_EQ(again.Proxy(), QStringLiteral("p:1"));
}
