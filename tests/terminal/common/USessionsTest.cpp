/*
 * Drives the session choice window against a scripted trade service and checks what it leaves in
 * the global session values. A test scripts the GetSessions reply, calls Init and reads its
 * result: 0 when there is nothing to choose, -1 after an exception, 1 when the only session was
 * taken at once, 2 when two sessions wait for the user's button. The globals and the installed
 * service are shared by the whole process, so the fixture sets them before a test and puts them
 * back after it.
 */
#include "clientlib/soap/SoapErrors.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // Decodes first, so Cyrillic names come through, then turns each marker into one character:
    // "A=1#127B=2" becomes A=1, character 127, B=2.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class USessionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        // Uninstalls the double, so that a later test in the same process does not go on talking
        // to this one's service.
        SetTradeIntf(nullptr);
        Reset();
    }
    static void Reset()
    {
        CurrentSectionId = 1;
        // These start values are the "nothing taken" state that ExpectNoSessionTaken compares
        // with; change both together.
        CurrentSessionId = -1;
        CurrentMarketTypeId = 1;
        CurrentSessionType = 0;
        CurrentSessionName.clear();
    }
    void ExpectNoSessionTaken() const
    {
        EXPECT_EQ(CurrentSessionId, -1);
        EXPECT_EQ(CurrentMarketTypeId, 1);
        EXPECT_EQ(CurrentSessionType, 0);
        EXPECT_EQ(CurrentSessionName, QString());
    }

    std::shared_ptr<TTradeServiceDouble> Service = std::make_shared<TTradeServiceDouble>();
    TRecordingMessageBoxes Boxes;
};

// No value occurs in both records, so a mix-up of records or of fields shows in the checks.
const char* const TwoSessions = "ID_SESSION=15#127ID_TYPE_MARKET=2#127ID_SESSION_TYPE=3#127NAME_SESSION=Север~b5u@"
                                "ID_SESSION=16#127ID_TYPE_MARKET=4#127ID_SESSION_TYPE=5#127NAME_SESSION=Юг~b5u@";

TEST_F(USessionsTest, NoSectionAsksNothing)
{
    // With section -1 Init gives up before any request, which is why the call list stays empty.
    CurrentSectionId = -1;
    TFSessions form;
    EXPECT_EQ(form.Init(), 0);
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

TEST_F(USessionsTest, NothingToChooseGivesZeroOrMinusOne)
{
    TTradeServiceDouble::TReply refusal;
    refusal.Result = false;
    refusal.ErrMsg = QStringLiteral("Нет доступных сессий");
    refusal.Response = T("ID_SESSION=15#127NAME_SESSION=Север~b5u@");  // not read after a refusal
    TTradeServiceDouble::TReply fault;
    fault.Error = std::make_exception_ptr(ERemotableException(QStringLiteral("Сервер перегружен")));
    TTradeServiceDouble::TReply broken;
    broken.Error = std::make_exception_ptr(
        ESOAPHTTPException(QStringLiteral("The connection with the server was reset"), 12031));

    // Only an exception gives -1 and a box with its text. A refusal counts as an empty list: 0,
    // and its ErrMsg is not shown.
    const struct {
        const char* name;
        TTradeServiceDouble::TReply reply;
        int result;
        QStringList boxes;
    } cases[] = {
        {"refusal", refusal, 0, {}},
        {"true without records", TTradeServiceDouble::TReply(), 0, {}},
        {"fault", fault, -1, {QStringLiteral("Сервер перегружен")}},
        {"transport failure", broken, -1, {QStringLiteral("The connection with the server was reset")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh double for each case keeps Operations() to this round's single call; replacing
        // the member alone would leave the old one installed.
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        Service->Script(QStringLiteral("GetSessions"), c.reply);
        Boxes.Clear();
        TFSessions form;
        EXPECT_EQ(form.Init(), c.result);
        EXPECT_EQ(Service->Operations(), QStringList{QStringLiteral("GetSessions")});
        EXPECT_EQ(Boxes.Texts(), c.boxes);
        for (const TMessageBoxRequest& box : Boxes.Boxes())
            EXPECT_EQ(box.Kind, TMsgKind::Plain);
        EXPECT_EQ(form.cbSessions->count(), 0);
        ExpectNoSessionTaken();
    }
}

TEST_F(USessionsTest, OneSessionIsTakenAtOnce)
{
    CurrentSectionId = 3;
    Service->Script(QStringLiteral("GetSessions"),
                    T("ID_SESSION=15#127ID_TYPE_MARKET=2#127ID_SESSION_TYPE=3#127NAME_SESSION=Север~b5u@"));
    TFSessions form;
    EXPECT_EQ(form.Init(), 1);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetSessions")), QStringLiteral("ID_SECTION=3~b5u@"));
    EXPECT_EQ(CurrentSessionId, 15);
    EXPECT_EQ(CurrentMarketTypeId, 2);
    EXPECT_EQ(CurrentSessionType, 3);
    EXPECT_EQ(CurrentSessionName, QStringLiteral("Север"));
    EXPECT_EQ(Items(form.cbSessions), QStringList{QStringLiteral("15 - Север")});
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
}

TEST_F(USessionsTest, MissingFieldsGetTheirDefaults)
{
    const struct {
        const char* response;
        int id, market, type;
        const char* name;
        const char* item;
    } cases[] = {
        {"ID_SESSION=8~b5u@", 8, 1, 0, "???", "8 - ???"},
        {"ID_SESSION=9#127NAME_SESSION=#127ID_TYPE_MARKET=#127ID_SESSION_TYPE=x~b5u@", 9, 1, 0, "???", "9 - ???"},
        {"name_session=Запад#127id_type_market=0~b5u@", 0, 0, 0, "Запад", "0 - Запад"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        Service->Script(QStringLiteral("GetSessions"), T(c.response));
        TFSessions form;
        EXPECT_EQ(form.Init(), 1);
        EXPECT_EQ(CurrentSessionId, c.id);
        EXPECT_EQ(CurrentMarketTypeId, c.market);
        EXPECT_EQ(CurrentSessionType, c.type);
        EXPECT_EQ(CurrentSessionName, QString::fromUtf8(c.name));
        EXPECT_EQ(Items(form.cbSessions), QStringList{QString::fromUtf8(c.item)});
        // Clears this round's values, so the next round cannot pass on what was left over.
        Reset();
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
    }
}

TEST_F(USessionsTest, TwoSessionsWaitForTheUser)
{
    Service->Script(QStringLiteral("GetSessions"), T(TwoSessions));
    TFSessions form;
    EXPECT_EQ(form.Init(), 2);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetSessions")), QStringLiteral("ID_SECTION=1~b5u@"));
    // With two records Init only fills the list; the globals change when the button is clicked.
    ExpectNoSessionTaken();
    EXPECT_EQ(Items(form.cbSessions), (QStringList{QStringLiteral("15 - Север"), QStringLiteral("16 - Юг")}));
    EXPECT_EQ(form.cbSessions->currentIndex(), 0);

    // The user picks the second one.
    form.cbSessions->setCurrentIndex(1);
    // The window was never shown or executed here: the click alone must store the choice and set
    // the dialog's result.
    form.btnInput->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentSessionId, 16);
    EXPECT_EQ(CurrentMarketTypeId, 4);
    EXPECT_EQ(CurrentSessionType, 5);
    EXPECT_EQ(CurrentSessionName, QStringLiteral("Юг"));
}

TEST_F(USessionsTest, CancelAndCloseTakeNothing)
{
    Service->Script(QStringLiteral("GetSessions"), T(TwoSessions));
    {
        TFSessions form;
        ASSERT_EQ(form.Init(), 2);
        // exec() blocks in its own event loop, so the click is queued beforehand and runs once
        // that loop turns. With the form as context the call is dropped if the form goes first.
        QTimer::singleShot(0, &form, [&] { form.btnExit->click(); });
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        ExpectNoSessionTaken();
    }
    {
        TFSessions form;
        ASSERT_EQ(form.Init(), 2);
        QTimer::singleShot(0, &form, [&] { form.close(); });  // the title bar's close
        EXPECT_EQ(form.exec(), QDialog::Rejected);
        ExpectNoSessionTaken();
    }
}

TEST_F(USessionsTest, ShownWindowTakesTheFirstSessionUntouched)
{
    Service->Script(QStringLiteral("GetSessions"), T(TwoSessions));
    TFSessions form;
    ASSERT_EQ(form.Init(), 2);

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Выбор торговой сессии"));
    EXPECT_EQ(form.lbSession->text(), QStringLiteral("Сессия"));
    EXPECT_EQ(form.btnInput->text(), QStringLiteral(" Выбрать "));
    EXPECT_EQ(form.btnExit->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(form.btnInput->isDefault());
    EXPECT_FALSE(form.cbSessions->isEditable());
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("cbSessions")), form.cbSessions);

    // Set only inside the queued function, so the check after exec() also proves that the function
    // ran.
    bool shot = false;
    // Visibility and laid-out sizes exist only while exec() runs, so they are checked from within
    // it. The click comes last because it ends exec(); without it the test would hang.
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed size
        // Nothing cut: every control gets at least the room it asks for.
        for (QWidget* w : {static_cast<QWidget*>(form.lbSession), static_cast<QWidget*>(form.cbSessions),
                           static_cast<QWidget*>(form.btnInput), static_cast<QWidget*>(form.btnExit)})
            EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        shot = !SaveScreenshot(&form, QStringLiteral("TFSessions")).isEmpty();
        form.btnInput->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(shot);
    EXPECT_EQ(CurrentSessionId, 15);
    EXPECT_EQ(CurrentMarketTypeId, 2);
    EXPECT_EQ(CurrentSessionType, 3);
    EXPECT_EQ(CurrentSessionName, QStringLiteral("Север"));
}

} // namespace
