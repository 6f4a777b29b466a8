// The notice board against the fake notice service: what the member sees for each answer.
#include "clientlib/messageboard/qvoMessageBoard.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/messageboard/NoticeWindowDriver.h"

#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Gives each test its own fake service and its own record of message boxes, so counts and texts
// start empty.
class NoticeBoardTest : public testing::Test {
protected:
    // Waits for the service workers to finish while the fixture's members still exist, so none
    // runs on into the next test.
    void TearDown() override { ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }, 10000)); }

    // Runs Execute against the fake with the windows answered by the driver.
    void Execute(TMessageBoard& board, TNoticeWindowDriver& driver)
    {
        // The result is dropped here; that it is false even after a good run is checked by a test
        // of its own below.
        board.Execute();
        EXPECT_FALSE(driver.TimedOut);
    }

    TFakeExchange FFake;
    // Stands in for real message boxes, so no test waits for a click and the texts can be compared
    // afterwards.
    TRecordingMessageBoxes FBoxes;
};

// One answer of the service and all that the member should see for it: the notices window, the
// message boxes, or neither.
struct TNoticeCase {
    const char* Name;
    // Takes the fake as an argument because the table is built before any fixture exists.
    std::function<void(TFakeExchange&)> Setup;
    bool ClosedPort;
    const char* Caption;       // nullptr: the component's default
    std::optional<QString> Notices;  // the memo's text; none: no notices window
    // An empty list is a check too: no message box may appear.
    QStringList Boxes;
};

// The expected texts show how notices are reshaped. A lone line feed becomes two, which leaves an
// empty line between notices; a CR LF pair becomes three, so two CR LF lines end up with three
// breaks after each. Characters the code page lacks turn into question marks: the euro sign stays,
// while ≥ and ✓ are lost.
const TNoticeCase NoticeCases[] = {
    {"ThreeLinesGetAnEmptyLineBetween", [](TFakeExchange& f) { MountFakeNoticeService(f); }, false,
     "Объявления для участников",
     QStringLiteral("Уважаемые участники торгов!\n\nТорговая сессия 15 марта начнётся в 10:00.\n\n"
                    "Проверьте срок действия сертификатов."),
     {}},
    {"CrLfLinesGainAnExtraBreak",
     [](TFakeExchange& f) { MountFakeNoticeService(f, {true, QStringLiteral("Первое\r\nВторое\r\n")}); }, false,
     nullptr, QStringLiteral("Первое\n\n\nВторое\n\n\n"), {}},
    {"CharactersOutsideTheCodePageAreLost",
     [](TFakeExchange& f) { MountFakeNoticeService(f, {true, QStringLiteral("Сбор € 5 ≥ 3 ✓")}); }, false,
     nullptr, QStringLiteral("Сбор € 5 ? 3 ?"), {}},
    {"NoNoticesShowNothing", [](TFakeExchange& f) { MountFakeNoticeService(f, FakeNoticesNone()); }, false, nullptr,
     std::nullopt, {}},
    {"BlanksAndBreaksShowNothing",
     [](TFakeExchange& f) { MountFakeNoticeService(f, {true, QStringLiteral("  \n\t\r\n \n")}); }, false, nullptr,
     std::nullopt, {}},
    {"RefusalShowsTheServiceText",
     [](TFakeExchange& f) { MountFakeNoticeService(f, FakeNoticesRefused(QStringLiteral("Доступ к объявлениям закрыт"))); },
     false, nullptr, std::nullopt, {QStringLiteral("Доступ к объявлениям закрыт")}},
    {"FaultShowsItsTextWithoutCode",
     [](TFakeExchange& f) {
         // The service is mounted as usual and then told to fail. The box shows the fault's own
         // text with no number in front.
         MountFakeNoticeService(f);
         f.Fail(TFakeReply::Fault(QStringLiteral("Служба объявлений остановлена")));
     },
     false, nullptr, std::nullopt, {QStringLiteral("Служба объявлений остановлена")}},
    {"Status503",
     [](TFakeExchange& f) {
         // An HTTP failure, unlike a fault, puts its code in brackets before the text: "(503) "
         // and then the message.
         MountFakeNoticeService(f);
         f.Fail(TFakeReply::HtmlStatus(503));
     },
     false, nullptr, std::nullopt, {QStringLiteral("(503) Сервис недоступен")}},
    {"ClosedPort", [](TFakeExchange&) {}, true, nullptr, std::nullopt,
     {QStringLiteral("(12029) Невозможно установить соединение с сервером")}},
};

// googletest finds this by argument lookup and prints the row's name in its output instead of the
// raw bytes of the structure.
void PrintTo(const TNoticeCase& c, std::ostream* os) { *os << c.Name; }

// WithParamInterface adds GetParam to a fixture that already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class NoticeOutcomeTest : public NoticeBoardTest, public testing::WithParamInterface<TNoticeCase> {};

TEST_P(NoticeOutcomeTest, ShowsWhatTheServiceAnswered)
{
    const TNoticeCase& c = GetParam();
    c.Setup(FFake);
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    // The row for the closed port leaves the fake alone and aims the board at a port where nobody
    // answers.
    board.SetURL(c.ClosedPort ? QStringLiteral("http://127.0.0.1:%1").arg(FakeClosedPort()) : FFake.BaseUrl());
    // Rows without a caption skip the setter, so that the component's default is what gets tested.
    if (c.Caption)
        board.SetCaption(QString::fromUtf8(c.Caption));

    // Has to exist before Execute, because it answers the windows opened during that call.
    TNoticeWindowDriver driver;
    Execute(board, driver);

    // The waiting window is expected exactly once whatever the answer, failures included.
    EXPECT_EQ(driver.BackgroundShown, 1);
    // A row without a text expects no notices window at all, which is different from a window with
    // an empty memo.
    if (c.Notices) {
        EXPECT_EQ(driver.NoticesShown, 1);
        EXPECT_EQ(driver.NoticesText, *c.Notices);
        EXPECT_EQ(driver.NoticesCaption,
                  c.Caption ? QString::fromUtf8(c.Caption) : QStringLiteral("Доска объявлений"));
    } else {
        EXPECT_EQ(driver.NoticesShown, 0);
    }
    // Compares the whole list, so a surplus box fails the test as well as a missing one.
    EXPECT_EQ(FBoxes.Texts(), c.Boxes);
    for (const TMessageBoxRequest& box : FBoxes.Boxes()) {
        EXPECT_EQ(box.Caption, QString());  // the waiting window has no caption
        EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
    }
    // Failures met while asking the service go to a message box and leave this empty. It is filled
    // when a setting is missing, as a later test shows.
    EXPECT_EQ(board.ErrorMessage(), QString());
}

// The name becomes part of the test's full name, so each row needs a unique one made of letters,
// digits and underscores. The row "Status503" gives a test ending in "/Status503".
INSTANTIATE_TEST_SUITE_P(Answers, NoticeOutcomeTest, testing::ValuesIn(NoticeCases),
                         [](const testing::TestParamInfo<TNoticeCase>& info) { return std::string(info.param.Name); });

// Checks the request itself: blanks around the address are dropped, and the software identifier
// travels as the one parameter.
TEST_F(NoticeBoardTest, AsksTheServiceAtTheTrimmedAddress)
{
    MountFakeNoticeService(FFake, FakeNoticesNone());
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    board.SetURL(QStringLiteral("  ") + FFake.BaseUrl() + QStringLiteral(" "));
    TNoticeWindowDriver driver;
    Execute(board, driver);

    // Fatal, because LastRequest makes sense only when something was recorded.
    ASSERT_EQ(FFake.RequestCount(), 1);
    const TRecordedRequest r = FFake.LastRequest();
    EXPECT_EQ(r.Path, QStringLiteral("/soap/IQUVOInfo"));
    EXPECT_EQ(r.SoapAction, QStringLiteral("\"urn:QUVOInfoIntf-IQUVOInfo#GetNotices\""));
    EXPECT_EQ(r.Operation, QStringLiteral("GetNotices"));
    EXPECT_EQ(r.OperationNamespace, QStringLiteral("urn:QUVOInfoIntf-IQUVOInfo"));
    EXPECT_EQ(r.ParamNames(), QStringList{QStringLiteral("Request")});
    EXPECT_EQ(r.Param(QStringLiteral("Request")), QStringLiteral("KESTRONA"));
    EXPECT_EQ(r.ParamType(QStringLiteral("Request")), QStringLiteral("xsd:string"));
}

TEST_F(NoticeBoardTest, GoesThroughTheProxyWithItsCredentials)
{
    MountFakeNoticeService(FFake, FakeNoticesNone());
    TFakeProxy proxy;
    proxy.RequireBasicAuth(QStringLiteral("ivanov"), QStringLiteral("secret"));
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    board.SetURL(FFake.BaseUrl());
    // The board's address remains that of the fake; the proxy is set apart from it, with its own
    // user name and password.
    board.SetProxy(proxy.Address());
    board.SetProxyUserName(QStringLiteral("ivanov"));
    board.SetProxyPassword(QStringLiteral("secret"));
    TNoticeWindowDriver driver;
    Execute(board, driver);

    EXPECT_EQ(FBoxes.Texts(), QStringList());
    // last() must not be called on an empty list, so this check is fatal.
    ASSERT_FALSE(proxy.Seen().isEmpty());
    // Looks at the last request alone, so an earlier one without credentials would be allowed. The
    // count of 1 below shows that the fake itself was reached once.
    EXPECT_TRUE(proxy.Seen().last().Authorized);
    EXPECT_EQ(FFake.RequestCount(), 1);
}

// The address is checked before the identifier: with both missing, the third row expects the
// message about the address. Nothing is opened or sent in any of the rows.
TEST_F(NoticeBoardTest, MissingAddressOrIdentifierOnlySetsTheMessage)
{
    // Mounted although no request is expected, so that one sent by mistake would be counted.
    MountFakeNoticeService(FFake);
    struct {
        QString Url, SoftwareID, Message;
    } const cases[] = {
        {QString(), QStringLiteral("KESTRONA"), QStringLiteral("Не задан путь подключения")},
        {FFake.BaseUrl(), QString(), QStringLiteral("Не задан идентификатор приложения")},
        {QString(), QString(), QStringLiteral("Не задан путь подключения")},
    };
    for (const auto& c : cases) {
        TMessageBoard board;
        board.SetURL(c.Url);
        board.SetSoftwareID(c.SoftwareID);
        TNoticeWindowDriver driver;
        // Called directly and not through the fixture's helper, since the returned value matters
        // here.
        EXPECT_FALSE(board.Execute());
        EXPECT_EQ(board.ErrorMessage(), c.Message);
        EXPECT_EQ(driver.BackgroundShown, 0);
    }
    // Taken after the loop, so it covers all the rows together.
    EXPECT_EQ(FFake.RequestCount(), 0);
    EXPECT_EQ(FBoxes.Texts(), QStringList());
}

// Uses one board twice: the first call leaves a message, and the second must clear it although
// nothing else resets it.
TEST_F(NoticeBoardTest, ExecuteClearsTheLastMessageAndAnswersFalse)
{
    MountFakeNoticeService(FFake, FakeNoticesNone());
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    // Needs no driver, because without an address the call ends before a window is opened.
    board.Execute();
    ASSERT_EQ(board.ErrorMessage(), QStringLiteral("Не задан путь подключения"));
    board.SetURL(FFake.BaseUrl());
    TNoticeWindowDriver driver;
    // A run that reached the service and found no notices still returns false, so callers can't
    // take the result as a sign of failure.
    EXPECT_FALSE(board.Execute());
    EXPECT_EQ(board.ErrorMessage(), QString());
    EXPECT_EQ(FFake.RequestCount(), 1);
}

TEST_F(NoticeBoardTest, AboutIsFixedAndCaptionHasItsDefault)
{
    TMessageBoard board;
    EXPECT_EQ(board.About(), QStringLiteral("QUVO MessageBoard v1.01"));
    // The setter is accepted but changes nothing, as the next check shows.
    board.SetAbout(QStringLiteral("other"));
    EXPECT_EQ(board.About(), QStringLiteral("QUVO MessageBoard v1.01"));
    EXPECT_EQ(board.Caption(), QStringLiteral("Доска объявлений"));
    EXPECT_EQ(board.SoftwareID(), QString());
    EXPECT_EQ(board.URL(), QString());
}

// Leaving the waiting window, by closing it or with Escape, drops whatever the worker reports later.
class NoticeCancelTest : public NoticeBoardTest, public testing::WithParamInterface<bool> {};

// Leaves the waiting window while the request is still unanswered, then waits until the answer is
// overdue and checks that nothing was shown for it.
TEST_P(NoticeCancelTest, LeavingTheWaitingWindowDropsTheLateAnswer)
{
    const bool escape = GetParam();
    MountFakeNoticeService(FFake);
    // Holds the answer back long enough for the window to be left first.
    FFake.Delay(800, -1, QStringLiteral("GetNotices"));
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    board.SetURL(FFake.BaseUrl());

    TNoticeWindowDriver driver;
    // Kept outside the callback because the form may be gone by the time Execute returns.
    bool wasInProcess = false;
    driver.OnBackground = [&](TfmBackground* form) {
        // Leave once the request is at the fake, so that its answer would come later.
        QTimer* poll = new QTimer(form);
        // The form is both the timer's parent and the context of the connection, so the polling
        // ends with it. form and poll are captured by value since they are locals of the outer
        // callback, which returns before the first tick; the rest outlives Execute.
        QObject::connect(poll, &QTimer::timeout, form, [&, form, poll] {
            if (FFake.RequestCount() == 0)
                return;
            // Stopped before leaving, so that a further tick can't try to leave a second time.
            poll->stop();
            // Read before the window is left, since leaving it may change the flag.
            wasInProcess = form->InProcess;
            if (escape) {
                // sendEvent delivers the key before it returns, so an event on the stack is
                // enough.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(form, &key);
            } else {
                form->close();
            }
        });
        // A tick every 5 ms is short against the delay of 800, so the window is left well ahead of
        // the answer.
        poll->start(5);
    };
    Execute(board, driver);

    EXPECT_TRUE(wasInProcess);
    ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }, 5000));
    // The condition never holds, so this simply lets the full second pass, longer than the 800 ms
    // delay. The result is ignored on purpose.
    WaitUntil([] { return false; }, 1000);  // past the fake's answer
    EXPECT_EQ(driver.NoticesShown, 0);
    EXPECT_EQ(FBoxes.Texts(), QStringList());
    EXPECT_EQ(FFake.RequestCount(), 1);
}

// Runs the test once for each way out: false closes the window, true sends Escape.
INSTANTIATE_TEST_SUITE_P(Ways, NoticeCancelTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Escape" : "Close"; });

} // namespace
