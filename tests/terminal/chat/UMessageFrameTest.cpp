/*
 * Checks a chat frame, TFMessage, from the outside: the tests click, type and select in its
 * widgets, then compare the request strings it sent and the rows, captions and status texts it
 * shows. MessageFrameTest puts the frame on a bare tab control with a scripted service,
 * MessageFrameInMainTest puts it inside the real main window, and the last test talks to a fake
 * exchange through the service client. Scripted answers are consumed in order, one per call of an
 * operation, so a test must script them before the step that asks for them. The section, session,
 * role and service interface are process-wide values, which is why they are set before a frame is
 * built and put back once it is gone.
 */
#include "platform/StringHelpers.h"
#include "terminal/chat/UMessageFrame.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/Exceptions.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeChatData.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Decodes the literal as UTF-8, which the Cyrillic texts need; a Latin-1 conversion would turn
// each of their letters into two wrong characters.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // The replacement runs after decoding and touches every "#127" in the text, so
    // "ID_MSG=5#127ID_TO=-1" becomes two fields with one character 127 between them. The record
    // end "~b5u@" is written out as it is.
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Handed to the frame in its arguments and expected back in the SOFT_GUID field of the template
// request.
const char* const SoftwareID = "{78DB7550-D5E2-411A-A2E1-3C374C6EB541}";

// The order matters to the tests. Traders 101 and 102 share a firm with 121 between them, so three
// records give two firms, and the ids are not in ascending order, which shows that the grid keeps
// the order of the answer.
const char* const Traders = "ID_TRADER=101#127FIO_TRADER=Петров С.Н.#127NAME_FIRM=Зерноторг~b5u@"
                            "ID_TRADER=121#127FIO_TRADER=Сидоренко П.А.#127NAME_FIRM=Агрокомбинат~b5u@"
                            "ID_TRADER=102#127FIO_TRADER=Ковалёва А.И.#127NAME_FIRM=Зерноторг~b5u@";

// The ids have gaps, so the last id (9) can't be confused with the number of messages (3). Sender
// -2 is shown as "Маклер" and recipient -1 as "Всем"; the last text holds tags to show that they
// stay plain text.
const char* const ThreeMessages =
    "ID_MSG=5#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=09:00:05#127MSG_TEXT=Сессия открыта~b5u@"
    "ID_MSG=7#127ID_FROM=101#127ID_TO=-2#127MSG_TIME=09:02:41#127MSG_TEXT=Когда конец периода?~b5u@"
    "ID_MSG=9#127ID_FROM=-2#127ID_TO=121#127MSG_TIME=09:03:10#127MSG_TEXT=<b>Ответ</b>~b5u@";

// Returns one string per column. A cell without an item gives an empty string instead of a null
// dereference, so the list has the grid's column count and a missing cell shows up as a difference
// in the comparison.
QStringList Row(const QTableWidget* grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c)
        cells << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return cells;
}

// The counterpart of Row for one column, top to bottom in the order currently shown, which is what
// the sorting and filtering tests compare.
QStringList Column(const QTableWidget* grid, int column)
{
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r)
        cells << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return cells;
}

// sendEvent delivers synchronously and does not take ownership, so the events can live on the
// stack and their effect on the target is there when Key returns.
void Key(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Clicks a column caption. The place is worked out from the section's current position, so it
// stays right when the column widths differ between roles.
void PressHeader(QTableWidget* grid, int column)
{
    // Mouse events of a header, as of any Qt scroll area, arrive at its viewport; that is why both
    // the coordinates and the receiver are the viewport's.
    QHeaderView* header = grid->horizontalHeader();
    const QPoint pos(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    // The buttons argument is the state after the event: a release no longer counts the button
    // that went up, hence NoButton here and LeftButton for the press.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, header->viewport()->mapToGlobal(pos), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

// The row needs an item in column 0, since its rectangle gives the point to click.
void DoubleClickRow(QTableWidget* grid, int row)
{
    QWidget* vp = grid->viewport();
    const QPoint pos = grid->visualItemRect(grid->item(row, 0)).center();
    const QPoint global = vp->mapToGlobal(pos);
    // Qt reports a real double click as press, release, double click, release. Sending the whole
    // sequence also runs whatever the grid does on the first press, such as moving the current
    // row.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, pos, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
}

// Moves the mouse over a cell with no button held. Qt hands such a move to the widget itself only
// if it has mouse tracking, so the hint test also depends on the grid's viewport having it
// switched on.
void MoveOver(QTableWidget* grid, int row, int column)
{
    QWidget* vp = grid->viewport();
    const QPoint pos = grid->visualItemRect(grid->item(row, column)).center();
    QMouseEvent e(QEvent::MouseMove, pos, vp->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// The send button is a QLabel and has no click() to call, so a press and a release at its centre
// stand for the click.
void ClickSend(QLabel* button)
{
    const QPoint pos = button->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, pos, button->mapToGlobal(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &e);
    }
}

// The frame on a tab of its own page control, against a scripted trading service.
class MessageFrameTest : public testing::Test {
protected:
    // The two ids set here are the ID_SECTION=1 and ID_SESSION=15 found in the expected requests.
    // The old values are kept because they are globals that outlive the test.
    void SetUp() override
    {
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        Service = std::make_shared<TTradeServiceDouble>();
    }

    void TearDown() override
    {
        // The widgets go first, while the test's ids are still set and Status, which the frame's
        // callback writes to, still exists.
        Tabs.reset();
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
    }

    // Builds a frame for the role and shows it on the second of two tabs. A further call in the
    // same test replaces Tabs and so deletes the previous page and frame: references returned
    // earlier are then dangling. The service stays, with its recorded calls.
    TFMessage& Make(int role, std::shared_ptr<IKELM_SERV> intf = nullptr)
    {
        Tabs = std::make_unique<QTabWidget>();
        Tabs->addTab(new QWidget, U("    Торги     "));
        Page = new QWidget;
        Page->setObjectName(QStringLiteral("tsMessages"));
        Tabs->addTab(Page, U("Сообщения"));
        auto* layout = new QVBoxLayout(Page);
        layout->setContentsMargins(0, 0, 0, 0);
        TMessageFrameArgs args;
        args.Owner = Page;
        args.Role = role;
        // Without an interface of its own the frame gets the scripted service, whose records the
        // tests read.
        args.TradeIntf = intf ? intf : Service;
        args.SoftwareID = QLatin1String(SoftwareID);
        args.TabCaption = U("Сообщения");
        // Stands in for the status line of a main window; the callback captures the fixture, so
        // the frame must not outlive it.
        args.ShowStatus = [this](const QString& text) { Status = text; };
        Frame = new TFMessage(args);  // the page owns it
        layout->addWidget(Frame);
        Tabs->setCurrentWidget(Page);
        Tabs->resize(1200, 700);
        Tabs->show();
        // Lets the show, resize and layout events take effect, as the tests read real widths and
        // click at real positions.
        QApplication::processEvents();
        return *Frame;
    }

    // The service's answers to GetAllTraders: the three traders, then the later ones in turn.
    TFMessage& MakeBroker(const QList<TTradeServiceDouble::TReply>& later = {})
    {
        Service->Script(QStringLiteral("GetAllTraders"), T(Traders));
        for (const TTradeServiceDouble::TReply& reply : later)
            Service->Script(QStringLiteral("GetAllTraders"), reply);
        TFMessage& f = Make(4);
        f.GetAllTradersMsg();
        return f;
    }

    // Looks the tab up by its page, so the caption is found whichever tab is current.
    QString TabText() const { return Tabs->tabText(Tabs->indexOf(Page)); }
    // Counts the recorded calls of one operation. Calls made while the frame was set up are
    // included, so a broker's frame starts with one GetAllTraders.
    int Count(const char* op) const { return int(Service->Operations().count(QLatin1String(op))); }

    std::shared_ptr<TTradeServiceDouble> Service;
    std::unique_ptr<QTabWidget> Tabs;
    // Page and Frame are plain pointers into the widget tree that Tabs owns; they are valid only
    // as long as that tree is.
    QWidget* Page = nullptr;
    TFMessage* Frame = nullptr;
    QString Status;  // the last text for the status line

private:
    int FSavedSection = 0;
    int FSavedSession = 0;
};

TEST_F(MessageFrameTest, OnlyNewerMessagesAreFetchedAndAdded)
{
    TFMessage& f = MakeBroker();
    Service->Script(QStringLiteral("ReceiveMessage"), T(ThreeMessages));
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=12#127ID_FROM=102#127ID_TO=-2#127MSG_TIME=09:20:00#127MSG_TEXT=Спасибо~b5u@"));
    Service->Script(QStringLiteral("ReceiveMessage"), QString());

    f.GetMessages();
    // A frame that has fetched nothing asks for messages after id 0.
    EXPECT_EQ(Service->LastRequest(QStringLiteral("ReceiveMessage")), T("ID_SECTION=1#127ID_SESSION=15#127ID_MSG=0~b5u@"));
    ASSERT_EQ(f.sgMessages->rowCount(), 3);
    EXPECT_EQ(Row(f.sgMessages, 0), (QStringList{U("Маклер"), U("Всем"), U("09:00:05"), U("Сессия открыта")}));
    EXPECT_EQ(Row(f.sgMessages, 1),
              (QStringList{U("Петров С.Н. (Зерноторг)"), U("Маклер"), U("09:02:41"), U("Когда конец периода?")}));
    // Another user's text is kept as it came, never read as markup.
    EXPECT_EQ(Row(f.sgMessages, 2), (QStringList{U("Маклер"), U("Сидоренко П.А. (Агрокомбинат)"), U("09:03:10"),
                                                 U("<b>Ответ</b>")}));
    EXPECT_EQ(f.sgMessages->currentRow(), 2);  // the newest is in view
    EXPECT_EQ(f.LastMessageID(), 9u);

    f.GetMessages();
    // The highest id received so far goes into the next request: 9 after the first three messages,
    // then 12 after the fourth. The new row is added below the existing ones.
    EXPECT_EQ(Service->LastRequest(QStringLiteral("ReceiveMessage")), T("ID_SECTION=1#127ID_SESSION=15#127ID_MSG=9~b5u@"));
    ASSERT_EQ(f.sgMessages->rowCount(), 4);
    EXPECT_EQ(Row(f.sgMessages, 3),
              (QStringList{U("Ковалёва А.И. (Зерноторг)"), U("Маклер"), U("09:20:00"), U("Спасибо")}));

    f.GetMessages();  // nothing new
    EXPECT_EQ(Service->LastRequest(QStringLiteral("ReceiveMessage")), T("ID_SECTION=1#127ID_SESSION=15#127ID_MSG=12~b5u@"));
    EXPECT_EQ(f.sgMessages->rowCount(), 4);
    EXPECT_EQ(Count("GetAllTraders"), 1);  // every name was known
}

// Both grids: white texts on the grid's grey, the current row in the selection's colour; the
// captions navy.
TEST_F(MessageFrameTest, GridsPaintWhiteTextsOnGreyUnderNavyCaptions)
{
    TFMessage& f = MakeBroker();
    Service->Script(QStringLiteral("ReceiveMessage"), T(ThreeMessages));
    f.GetMessages();
    // Row 0 is sampled below as an ordinary row, so the current row must be another one. In the
    // message grid the fetch has already made the newest row current.
    f.sgTraders->setCurrentCell(1, 0);
    QApplication::processEvents();
    for (QTableWidget* g : {f.sgMessages, f.sgTraders}) {
        SCOPED_TRACE(g->objectName().toStdString());
        const QImage rows = g->viewport()->grab().toImage();
        ASSERT_NE(g->currentRow(), 0);
        const QRect cell = g->visualRect(g->model()->index(0, 0));
        // Three pixels in from the right edge the cell is taken to be free of text, so the sample
        // is the background.
        EXPECT_EQ(rows.pixelColor(cell.right() - 3, cell.center().y()), QColor(128, 128, 128));
        // The grey background has a lightness of 128 and stays under the limit of 200, so the
        // count covers text pixels only. Asking for more than 10 leaves room for smoothed glyph
        // edges.
        int white = 0;
        for (int x = cell.left(); x < cell.right(); ++x)
            for (int y = cell.top(); y < cell.bottom(); ++y)
                white += rows.pixelColor(x, y).lightness() > 200;
        EXPECT_GT(white, 10);
        const QRect current = g->visualRect(g->model()->index(g->currentRow(), 0));
        EXPECT_EQ(rows.pixelColor(current.right() - 3, current.center().y()),
                  g->palette().color(QPalette::Highlight));
        // A point in the bottom left corner, below the three rows, where the empty part of the
        // grid has to be grey as well.
        EXPECT_EQ(rows.pixelColor(5, rows.height() - 5), QColor(128, 128, 128));

        // The caption's ink is navy.
        const QImage header = g->horizontalHeader()->grab().toImage();
        // Only pixels of exactly this colour count. Smoothed edges of the letters are mixed
        // colours, so a handful of pure ones is enough.
        int navy = 0;
        for (int y = 0; y < header.height(); ++y)
            for (int x = 0; x < g->horizontalHeader()->sectionSize(0) - 1; ++x)
                navy += header.pixelColor(x, y) == QColor(0, 0, 128);
        EXPECT_GT(navy, 5);
    }
}

TEST_F(MessageFrameTest, FailedCallsShowNothingAndMalformedIdsReachTheCaller)
{
    TFMessage& f = MakeBroker();
    // The refusal carries a full set of readable messages, so an empty grid afterwards shows that
    // the response is ignored when Result is false.
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = U("Сессия не найдена");
    refused.Response = T(ThreeMessages);
    Service->Script(QStringLiteral("ReceiveMessage"), refused);
    Service->Fail(QStringLiteral("ReceiveMessage"), std::make_exception_ptr(ERemotableException(U("Сбой сервера"))));
    // The first record has readable ids and the second has "abc" as its sender. Message 3 must not
    // be kept either: an answer is taken as a whole or not at all.
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=3#127ID_FROM=-2#127ID_TO=-1~b5u@ID_MSG=4#127ID_FROM=abc#127ID_TO=-1~b5u@"));
    // Created before the fetches and alive until the end, so a message box raised by any of them
    // would be in its list.
    TRecordingMessageBoxes boxes;

    f.GetMessages();  // refused
    f.GetMessages();  // a fault
    EXPECT_EQ(f.sgMessages->rowCount(), 0);
    EXPECT_EQ(f.LastMessageID(), 0u);
    // Refusals and service faults end inside GetMessages, but an id that is not a number comes out
    // as EConvertError for the caller to handle.
    EXPECT_THROW(f.GetMessages(), EConvertError);
    EXPECT_EQ(f.sgMessages->rowCount(), 0);
    // The last id has to stay 0. Had it moved to 3, the next request would ask only for later
    // messages and message 3 would be lost.
    EXPECT_EQ(f.LastMessageID(), 0u);
    EXPECT_TRUE(f.Rules().Messages().isEmpty());
    EXPECT_TRUE(boxes.Boxes().isEmpty());
}

TEST_F(MessageFrameTest, NewMessageCountOnTheTabUntilTheyAreFetched)
{
    TFMessage& f = MakeBroker();
    // The count is first taken with another tab in front, the situation in which the caption has
    // to draw attention.
    Tabs->setCurrentIndex(0);
    // Four answers for the four counts below: 2, a fault, 1 and 0.
    Service->Script(QStringLiteral("GetCountNewMsg"), T("COUNT_NEW_MSG=2~b5u@"));
    Service->Fail(QStringLiteral("GetCountNewMsg"), std::make_exception_ptr(std::runtime_error("reset")));
    Service->Script(QStringLiteral("GetCountNewMsg"), T("COUNT_NEW_MSG=1~b5u@"));
    Service->Script(QStringLiteral("GetCountNewMsg"), T("COUNT_NEW_MSG=0~b5u@"));
    f.GetNewMsgCount();
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetCountNewMsg")), T("ID_SECTION=1#127ID_SESSION=15#127ID_MSG=0~b5u@"));
    EXPECT_EQ(TabText(), U("Сообщения [2]"));
    EXPECT_TRUE(f.TabHighlighted());
    SaveScreenshot(Tabs.get(), QStringLiteral("message_tab_count"));

    // A failed count leaves the caption as it is.
    f.GetNewMsgCount();
    EXPECT_EQ(TabText(), U("Сообщения [2]"));

    Tabs->setCurrentWidget(Page);
    Service->Script(QStringLiteral("ReceiveMessage"), T(ThreeMessages));
    f.GetMessages();
    EXPECT_EQ(TabText(), U("Сообщения"));
    EXPECT_FALSE(f.TabHighlighted());

    f.GetNewMsgCount();
    // The count uses the same last id as the fetch, so after messages 5, 7 and 9 only those after
    // 9 are counted. The caption takes the number even though this tab is now the current one.
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetCountNewMsg")), T("ID_SECTION=1#127ID_SESSION=15#127ID_MSG=9~b5u@"));
    EXPECT_EQ(TabText(), U("Сообщения [1]"));
    f.GetNewMsgCount();
    // A count of 0 removes the bracket and the highlight, without a fetch.
    EXPECT_EQ(TabText(), U("Сообщения"));
    EXPECT_FALSE(f.TabHighlighted());
}

TEST_F(MessageFrameTest, RecipientOfWhatIsSent)
{
    TFMessage& f = MakeBroker();
    // Returns the last request recorded, which may be an older one if this click sent nothing.
    // Each call therefore uses a different text, and the case of no recipient also checks the
    // number of calls.
    const auto send = [&](const QString& text) {
        f.mMessage->setPlainText(text);
        ClickSend(f.btSend);
        return Service->LastRequest(QStringLiteral("SendMessage"));
    };
    // isVisibleTo asks whether the box would be visible if the frame were, so the answer does not
    // depend on the state of the windows above it.
    EXPECT_TRUE(f.chbSendAll->isVisibleTo(&f));
    // With no recipient chosen nothing is sent and the text waits in the editor.
    EXPECT_EQ(send(U("Никому")), QString());
    EXPECT_EQ(Count("SendMessage"), 0);
    EXPECT_EQ(f.mMessage->toPlainText(), U("Никому"));
    EXPECT_EQ(Status, U("Выберите получателя сообщения"));

    // Row 1 holds trader 121, and selecting it is enough to make him the recipient.
    f.sgTraders->setCurrentCell(1, 0);  // Сидоренко
    EXPECT_EQ(f.CurTrader(), 121);
    EXPECT_EQ(send(U("Лично")), T("ID_SECTION=1#127ID_SESSION=15#127ID_TO=121#127MSG_TEXT=Лично~b5u@"));

    // The tick outranks the selection: trader 121 was chosen just before, yet the message goes to
    // -1.
    f.chbSendAll->setChecked(true);
    EXPECT_EQ(send(U("Всем")), T("ID_SECTION=1#127ID_SESSION=15#127ID_TO=-1#127MSG_TEXT=Всем~b5u@"));
    // After sending: the editor empty, the tick gone, the new messages fetched.
    EXPECT_TRUE(f.mMessage->toPlainText().isEmpty());
    EXPECT_FALSE(f.chbSendAll->isChecked());
    EXPECT_EQ(f.pnMessageSize->text(), U("0/400"));
    // The last two operations in order: the fetch must follow the sending, or the sender's own
    // message would not be in its answer.
    EXPECT_EQ(Service->Operations().mid(Service->Operations().size() - 2),
              (QStringList{QStringLiteral("SendMessage"), QStringLiteral("ReceiveMessage")}));

}

TEST_F(MessageFrameTest, WhatCouldNotBeSentStaysInTheEditor)
{
    TFMessage& f = MakeBroker();
    f.chbSendAll->setChecked(true);
    // Taken as a baseline, so the checks below count only the fetches made after the attempts to
    // send.
    const int fetches = Count("ReceiveMessage");
    TRecordingMessageBoxes boxes;
    // The answers in turn: a network failure, a refusal, success.
    Service->Fail(QStringLiteral("SendMessage"),
                  std::make_exception_ptr(
                      ESOAPHTTPException(QStringLiteral("The connection with the server was reset"), 12031)));
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = U("Сессия закрыта");
    Service->Script(QStringLiteral("SendMessage"), refused);
    Service->Script(QStringLiteral("SendMessage"), QString());
    // The expected texts follow the order of the scripted answers. A thrown error and a refusal
    // look alike in the status line: the same prefix, then the exception's message or ErrMsg.
    for (const char* status : {"Сообщение не отправлено: The connection with the server was reset",
                               "Сообщение не отправлено: Сессия закрыта"}) {
        SCOPED_TRACE(status);
        // Cleared on each pass, so a text left from the previous failure can't satisfy the check.
        Status.clear();
        f.mMessage->setPlainText(U("Не потеряется"));
        ClickSend(f.btSend);
        EXPECT_EQ(f.mMessage->toPlainText(), U("Не потеряется"));
        EXPECT_TRUE(f.chbSendAll->isChecked());
        EXPECT_EQ(Status, U(status));
    }
    // A failed sending is not followed by a fetch, and it is reported in the status line without a
    // message box.
    EXPECT_EQ(Count("ReceiveMessage"), fetches);
    EXPECT_TRUE(boxes.Boxes().isEmpty());

    // Sent at last: the editor empties as usual.
    ClickSend(f.btSend);
    EXPECT_EQ(Count("SendMessage"), 3);
    EXPECT_TRUE(f.mMessage->toPlainText().isEmpty());
    EXPECT_EQ(Count("ReceiveMessage"), fetches + 1);
}

TEST_F(MessageFrameTest, MemberWritesToTheBrokerWhateverIsSelected)
{
    TFMessage& f = Make(5);
    // Adds the user's own id to the known traders, so that messages from 77 get a name without a
    // trader list.
    f.AddMyself(77);
    EXPECT_FALSE(f.pnlTraders->isVisibleTo(&f));
    EXPECT_FALSE(f.chbSendAll->isVisibleTo(&f));
    EXPECT_TRUE(f.btSend->isEnabled());
    // The box is hidden for this role but can still be ticked from code. The recipient must stay
    // -2 all the same, which shows that the role decides before the tick is looked at.
    f.chbSendAll->setChecked(true);
    f.mMessage->setPlainText(U("Вопрос"));
    ClickSend(f.btSend);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("SendMessage")),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_TO=-2#127MSG_TEXT=Вопрос~b5u@"));

    // The member's own entry names their messages; no trader list is asked for.
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=3#127ID_FROM=77#127ID_TO=-2#127MSG_TIME=10:00:00#127MSG_TEXT=Вопрос~b5u@"));
    f.GetMessages();
    // "Вы (-)" is built like the other names, as name and then firm in brackets, from the entry
    // made by AddMyself, whose firm is "-".
    EXPECT_EQ(Row(f.sgMessages, 0), (QStringList{U("Вы (-)"), U("Маклер"), U("10:00:00"), U("Вопрос")}));
    EXPECT_EQ(Count("GetAllTraders"), 0);
    EXPECT_FALSE(SaveScreenshot(Tabs.get(), QStringLiteral("messages_member")).isEmpty());
}

TEST_F(MessageFrameTest, SendingIsOffForRolesThatDoNotWrite)
{
    // Each pass builds a new frame but keeps the service, so the count of 0 covers the passes
    // before it as well.
    for (int role : {2, 10}) {
        TFMessage& f = Make(role);
        EXPECT_FALSE(f.btSend->isEnabled()) << role;
        EXPECT_FALSE(f.mMessage->isEnabled()) << role;
        ClickSend(f.btSend);
        EXPECT_EQ(Count("SendMessage"), 0) << role;
    }
}

TEST_F(MessageFrameTest, LineBreaksSeparatorsAndLengthAreKeptOutOfTheRequest)
{
    TFMessage& f = Make(5);
    // The text holds a line break, a field separator and a record end. If they went out unchanged,
    // the service would read an extra ID_TO field and a second record; the break becomes a space,
    // the other two are dropped, and the rest remains plain text.
    f.mMessage->setPlainText(U("Первая строка\nвторая") + QChar(127) + U("ID_TO=-1~b5u@ID_MSG=0"));
    ClickSend(f.btSend);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("SendMessage")),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_TO=-2#127MSG_TEXT=Первая строка втораяID_TO=-1ID_MSG=0~b5u@"));

    // 450 characters pasted: the counter shows them all, 400 are sent.
    f.mMessage->setPlainText(QString(450, QLatin1Char('z')));
    EXPECT_EQ(f.pnMessageSize->text(), U("450/400"));
    ClickSend(f.btSend);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("SendMessage")),
              T("ID_SECTION=1#127ID_SESSION=15#127ID_TO=-2#127MSG_TEXT=") + QString(400, QLatin1Char('z')) +
                  QStringLiteral("~b5u@"));
}

TEST_F(MessageFrameTest, TypingStopsAt400CharactersButBackspaceStillWorks)
{
    TFMessage& f = Make(5);
    f.mMessage->setPlainText(QString(399, QLatin1Char('a')));
    // setPlainText leaves the cursor at the start, so without this step the "b" would be typed in
    // front of the text and backspace would have nothing to delete.
    f.mMessage->moveCursor(QTextCursor::End);
    Key(f.mMessage, Qt::Key_B, QStringLiteral("b"));
    EXPECT_EQ(f.mMessage->toPlainText().size(), 400);
    EXPECT_EQ(f.pnMessageSize->text(), U("400/400"));
    // At 400 characters a letter and a line break are both swallowed, as a break would add a
    // character too.
    Key(f.mMessage, Qt::Key_C, QStringLiteral("c"));
    Key(f.mMessage, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(f.mMessage->toPlainText(), QString(399, QLatin1Char('a')) + QLatin1Char('b'));
    // Keys that shorten the text must pass at the limit, or a full editor could not be corrected
    // from the keyboard.
    Key(f.mMessage, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(f.mMessage->toPlainText(), QString(399, QLatin1Char('a')));
    EXPECT_EQ(f.pnMessageSize->text(), U("399/400"));
}

TEST_F(MessageFrameTest, FirmsFilterTheTraders)
{
    TTradeServiceDouble::TReply other;
    other.Response = T("ID_TRADER=131#127FIO_TRADER=Мельник О.В.#127NAME_FIRM=Полесье~b5u@");
    TTradeServiceDouble::TReply fault;
    fault.Error = std::make_exception_ptr(std::runtime_error("reset"));
    // Three answers in all: the usual traders for the first load, one other trader for the first
    // refresh and a fault for the second.
    TFMessage& f = MakeBroker({other, fault});
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetAllTraders")), T("ID_SECTION=1#127ID_SESSION=15~b5u@"));
    // "ВСЕ" plus two firms: the firm shared by 101 and 102 is listed once, and the firms stand in
    // the order in which they first appear.
    ASSERT_EQ(f.cbFirms->count(), 3);
    EXPECT_EQ(f.cbFirms->itemText(0), U("ВСЕ"));
    EXPECT_EQ(f.cbFirms->itemText(1), U("Зерноторг"));
    EXPECT_EQ(f.cbFirms->itemText(2), U("Агрокомбинат"));
    EXPECT_EQ(f.cbFirms->currentIndex(), 0);
    EXPECT_EQ(Column(f.sgTraders, 0), (QStringList{U("101"), U("121"), U("102")}));

    // Entry 1 is the firm of traders 101 and 102. The filter drops 121 between them and keeps the
    // order of the rest.
    f.cbFirms->setCurrentIndex(1);
    EXPECT_EQ(Column(f.sgTraders, 0), (QStringList{U("101"), U("102")}));
    EXPECT_EQ(Column(f.sgTraders, 1), (QStringList{U("Петров С.Н."), U("Ковалёва А.И.")}));
    EXPECT_EQ(f.CurTrader(), 0);  // rebuilding the list chooses nobody
    f.cbFirms->setCurrentIndex(0);
    EXPECT_EQ(Column(f.sgTraders, 0), (QStringList{U("101"), U("121"), U("102")}));

    // The refresh button loads the lists again and goes back to "ВСЕ".
    f.cbFirms->setCurrentIndex(2);
    f.btnParticipantsRefresh->click();
    // The new answer replaces the old lists instead of adding to them: "ВСЕ" and the one firm of
    // trader 131.
    EXPECT_EQ(f.cbFirms->count(), 2);
    EXPECT_EQ(f.cbFirms->currentIndex(), 0);
    EXPECT_EQ(Column(f.sgTraders, 1), QStringList{U("Мельник О.В.")});

    // A failed reload keeps the lists.
    f.btnParticipantsRefresh->click();
    EXPECT_EQ(Column(f.sgTraders, 1), QStringList{U("Мельник О.В.")});
}

TEST_F(MessageFrameTest, HeaderClicksSortTheMessages)
{
    TFMessage& f = MakeBroker();
    // The times arrive as 10, 9, 11, which is neither ascending nor descending, so both sort
    // orders differ from the order of arrival.
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=1#127ID_FROM=101#127ID_TO=-2#127MSG_TIME=10:00:00#127MSG_TEXT=второе~b5u@"
                      "ID_MSG=2#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=09:00:00#127MSG_TEXT=первое~b5u@"
                      "ID_MSG=3#127ID_FROM=121#127ID_TO=-2#127MSG_TIME=11:00:00#127MSG_TEXT=третье~b5u@"));
    f.GetMessages();
    PressHeader(f.sgMessages, 2);
    EXPECT_EQ(Column(f.sgMessages, 2), (QStringList{U("09:00:00"), U("10:00:00"), U("11:00:00")}));
    // A second click on the same caption reverses the order; a click on another caption, as below,
    // starts in ascending order again.
    PressHeader(f.sgMessages, 2);
    EXPECT_EQ(Column(f.sgMessages, 2), (QStringList{U("11:00:00"), U("10:00:00"), U("09:00:00")}));
    PressHeader(f.sgMessages, 0);
    EXPECT_EQ(Column(f.sgMessages, 0),
              (QStringList{U("Маклер"), U("Петров С.Н. (Зерноторг)"), U("Сидоренко П.А. (Агрокомбинат)")}));
    // Rows move whole.
    EXPECT_EQ(Row(f.sgMessages, 0), (QStringList{U("Маклер"), U("Всем"), U("09:00:00"), U("первое")}));

    // The trader grid sorts in the same way, by the text of the clicked column.
    PressHeader(f.sgTraders, 1);
    EXPECT_EQ(Column(f.sgTraders, 1), (QStringList{U("Ковалёва А.И."), U("Петров С.Н."), U("Сидоренко П.А.")}));
}

TEST_F(MessageFrameTest, DoubleClickRepliesToTheTraderOfTheMessage)
{
    TFMessage& f = MakeBroker();
    Service->Script(QStringLiteral("ReceiveMessage"), T(ThreeMessages));
    f.GetMessages();

    // Message 5 goes from -2 to -1, and neither is a trader, so the reply has no one to go to and
    // no trader row becomes current.
    DoubleClickRow(f.sgMessages, 0);  // the broker to everyone: nobody
    EXPECT_EQ(f.CurTrader(), 0);
    EXPECT_EQ(f.sgTraders->currentRow(), -1);

    // Entry 2 leaves only the firm of 121 in the list. The sender, 101, is filtered out, so the
    // reply has to lift the filter before it can select his row.
    f.cbFirms->setCurrentIndex(2);
    DoubleClickRow(f.sgMessages, 1);  // from Петров: "ВСЕ" again and his row selected
    EXPECT_EQ(f.CurTrader(), 101);
    EXPECT_EQ(f.cbFirms->currentIndex(), 0);
    EXPECT_EQ(f.sgTraders->currentRow(), 0);

    // The sender here is the broker himself (-2), so the other side of the message, recipient 121,
    // is taken.
    DoubleClickRow(f.sgMessages, 2);  // the broker to Сидоренко: its recipient
    EXPECT_EQ(f.CurTrader(), 121);
    EXPECT_EQ(f.sgTraders->currentRow(), 1);

    // Sorted, a row still stands for the message it shows.
    PressHeader(f.sgMessages, 3);  // "<b>Ответ</b>", "Когда…", "Сессия…"
    // The trader before this click was 121, so the 101 below comes from the click itself.
    DoubleClickRow(f.sgMessages, 1);
    EXPECT_EQ(f.CurTrader(), 101);
}

TEST_F(MessageFrameTest, LongTextsGetAPlainWrappedHint)
{
    TFMessage& f = MakeBroker();
    // 3 characters of tag and 150 of "x" make 153. The hint breaks after 100, so its first line is
    // the tag with 97 "x" and its second the remaining 53.
    const QString longText = U("<i>") + QString(150, QLatin1Char('x'));
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=1#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=10:00:00#127MSG_TEXT=") + longText +
                        QStringLiteral("~b5u@"));
    f.GetMessages();
    MoveOver(f.sgMessages, 0, 3);
    // MessagesHint joins the lines with "\n\r", while the viewport's tooltip below holds a single
    // "\n".
    EXPECT_EQ(f.MessagesHint(), U("<i>") + QString(97, QLatin1Char('x')) + QStringLiteral("\n\r") +
                                    QString(53, QLatin1Char('x')));
    // The main window's tooltip filter shows it through PlainToolTip: as it stands, line by line.
    EXPECT_EQ(f.sgMessages->viewport()->toolTip(),
              U("<i>") + QString(97, QLatin1Char('x')) + QLatin1Char('\n') + QString(53, QLatin1Char('x')));
    // Qt shows a tooltip that looks like markup as rich text, so the angle brackets have to be
    // escaped for the tag to appear as typed.
    EXPECT_TRUE(PlainToolTip(f.sgMessages->viewport()->toolTip()).contains(QStringLiteral("&lt;i&gt;")));
    // Moving on to a cell whose text fits must clear the hint, otherwise the long text would stay
    // up over the wrong cell.
    MoveOver(f.sgMessages, 0, 1);  // "Всем" fits
    EXPECT_TRUE(f.MessagesHint().isEmpty());
    EXPECT_TRUE(f.sgMessages->viewport()->toolTip().isEmpty());
}

TEST_F(MessageFrameTest, TemplatesAreLoadedOnceAndReplaceTheText)
{
    TFMessage& f = MakeBroker();
    Service->Fail(QStringLiteral("GetMessageTempl"), std::make_exception_ptr(std::runtime_error("reset")));
    Service->Script(QStringLiteral("GetMessageTempl"), T("MSG_TEMPL=Сессия открыта.~b5u@MSG_TEMPL=Fish & chips~b5u@"));
    f.GetTemplates();
    EXPECT_TRUE(f.pmTemplates->actions().isEmpty());  // failed: tried again next time
    f.GetTemplates();
    f.GetTemplates();
    // Three calls of GetTemplates but two requests: the failed one and the successful one. Once
    // the menu is filled, a further call asks for nothing.
    EXPECT_EQ(Count("GetMessageTempl"), 2);
    EXPECT_EQ(Service->LastRequest(QStringLiteral("GetMessageTempl")), T("SOFT_GUID={78DB7550-D5E2-411A-A2E1-3C374C6EB541}~b5u@"));
    ASSERT_EQ(f.pmTemplates->actions().size(), 2);
    // The action names count from 0, so miTemplate1 is the second template.
    QAction* second = f.findChild<QAction*>(QStringLiteral("miTemplate1"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), U("Fish && chips"));  // shown with its "&", no accelerator
    EXPECT_EQ(f.mMessage->contextMenuPolicy(), Qt::CustomContextMenu);

    f.mMessage->setPlainText(U("набранный текст"));
    // The typed text is replaced, not added to, and the editor gets the template itself with a
    // single "&", not the doubled one of the menu text. "Fish & chips" has 12 characters, which
    // the counter shows.
    second->trigger();
    EXPECT_EQ(f.mMessage->toPlainText(), U("Fish & chips"));
    EXPECT_EQ(f.pnMessageSize->text(), U("12/400"));
}

TEST_F(MessageFrameTest, SendButtonLightsUpUnderTheMouse)
{
    TFMessage& f = Make(5);
    // Reads the palette anew on each call, so the same lambda serves before, during and after the
    // hover.
    const auto colours = [&] {
        return std::make_pair(f.btSend->palette().color(QPalette::Window).name(),
                              f.btSend->palette().color(QPalette::WindowText).name());
    };
    EXPECT_EQ(colours(), std::make_pair(QStringLiteral("#909090"), QStringLiteral("#ffffff")));
    // Enter and leave are sent directly, so the result does not depend on where the real mouse
    // pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(f.btSend, &enter);
    EXPECT_EQ(colours(), std::make_pair(QStringLiteral("#f9d873"), QStringLiteral("#363636")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.btSend, &leave);
    EXPECT_EQ(colours(), std::make_pair(QStringLiteral("#909090"), QStringLiteral("#ffffff")));
}

TEST_F(MessageFrameTest, ColumnsFollowTheRole)
{
    TFMessage& f = MakeBroker();
    EXPECT_EQ(f.pnlTraders->width(), 400);
    EXPECT_EQ(f.sgTraders->columnWidth(0), 40);
    EXPECT_EQ(f.sgTraders->columnWidth(1), 355);
    // The panel's width comes from the layout, so it is read at run time and the last column is
    // checked against it. The fixed columns take 140 + 140 + 60 = 340, and 5 more pixels are left
    // free, which gives 345.
    const int panel = f.pnlMessages->width();
    EXPECT_EQ(f.sgMessages->columnWidth(0), 140);
    EXPECT_EQ(f.sgMessages->columnWidth(1), 140);
    EXPECT_EQ(f.sgMessages->columnWidth(2), 60);
    EXPECT_EQ(f.sgMessages->columnWidth(3), panel - 345);
    EXPECT_EQ(f.sgMessages->horizontalHeaderItem(3)->text(), U("Сообщение"));

    // This call deletes the broker's frame, so f must not be used from here on.
    TFMessage& member = Make(6);
    EXPECT_EQ(member.sgMessages->columnWidth(0), 100);
    // The first column is 40 narrower than the broker's (100 against 140), and the deduction falls
    // by the same 40, from 345 to 305.
    EXPECT_EQ(member.sgMessages->columnWidth(3), member.pnlMessages->width() - 305);
    // After the resize the last column has to follow the panel, keeping the same deduction.
    Tabs->resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(member.sgMessages->columnWidth(3), member.pnlMessages->width() - 305);
}

// --- in the main window -------------------------------------------------------------------------

class MessageFrameInMainTest : public testing::Test {
protected:
    // Here the frame is not built by the test: the main window makes it through the Messages
    // factory and the service comes from the global interface, so both are set before Show creates
    // a window.
    void SetUp() override
    {
        FSavedRole = Role;
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        Service = std::make_shared<TTradeServiceDouble>();
        SetTradeIntf(Service);
        MainTabFactories().Messages = MakeMessageFrame;
    }

    void TearDown() override
    {
        // The window goes before the factories, the interface and the role are reset, so the frame
        // does not see them change while it is being destroyed.
        Main.reset();
        MainTabFactories() = TMainTabFactories();
        SetTradeIntf(nullptr);
        Role = FSavedRole;
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
    }

    // Opens a main window for the role, which is passed through the global Role because the
    // constructor takes no arguments. A second call in a test builds the new window first and then
    // deletes the old one, so earlier references to it become invalid.
    TFMain& Show(int role)
    {
        Role = role;
        Main = std::make_unique<TFMain>();
        // The id under which a non-broker's frame enters the user among the known traders.
        Main->SetTraderID(77);
        // Stopped before events are processed, so that no timer adds service calls to those the
        // tests count.
        for (QTimer* t : {Main->SynchroTimer, Main->UpdateNewInfoTimer, Main->ServerInfoTimer})
            t->stop();
        Main->setWindowState(Qt::WindowNoState);
        Main->resize(1280, 800);
        Main->show();
        QApplication::processEvents();
        return *Main;
    }

    // Dereferences the result of the cast, so it may be used only once Show has put a TFMessage on
    // the tab; the first test below asserts this before it relies on it.
    TFMessage& Frame() { return *dynamic_cast<TFMessage*>(Main->MessageFrame().Widget()); }
    int Count(const char* op) const { return int(Service->Operations().count(QLatin1String(op))); }

    std::shared_ptr<TTradeServiceDouble> Service;
    std::unique_ptr<TFMain> Main;

private:
    int FSavedRole = 0;
    int FSavedSection = 0;
    int FSavedSession = 0;
};

TEST_F(MessageFrameInMainTest, BrokersLoadTradersAndTemplatesOthersAddThemselves)
{
    // Scripted before Show, because the broker's lists are loaded while the window comes up and
    // not by a call from the test.
    Service->Script(QStringLiteral("GetAllTraders"), T(Traders));
    Service->Script(QStringLiteral("GetMessageTempl"), T("MSG_TEMPL=Сессия открыта.~b5u@"));
    TFMain& broker = Show(4);
    ASSERT_NE(dynamic_cast<TFMessage*>(broker.MessageFrame().Widget()), nullptr);
    EXPECT_EQ(Frame().parentWidget(), broker.tsMessages);
    EXPECT_EQ(Frame().TradeIntf(), Service);
    EXPECT_EQ(Count("GetAllTraders"), 1);
    EXPECT_EQ(Count("GetMessageTempl"), 1);
    EXPECT_EQ(Frame().Rules().Traders().size(), 3);
    EXPECT_EQ(Frame().pmTemplates->actions().size(), 1);

    // Forgets the broker's calls, so that the counts of 0 below speak for the second window alone.
    Service->Calls.clear();
    Show(5);
    EXPECT_EQ(Count("GetAllTraders"), 0);
    EXPECT_EQ(Count("GetMessageTempl"), 0);
    EXPECT_EQ(Frame().Rules().Traders(), (QList<TChatTrader>{{U("77"), U("Вы"), U("-")}}));
}

TEST_F(MessageFrameInMainTest, TheFrameKeepsTheInterfaceItWasGiven)
{
    TFMain& m = Show(5);
    auto later = std::make_shared<TTradeServiceDouble>();
    // Replaces the global interface after the frame was built. The fetch still goes to the first
    // service, so a later change of the global does not reach an existing frame.
    SetTradeIntf(later);
    Frame().GetMessages();
    EXPECT_EQ(Count("ReceiveMessage"), 1);
    EXPECT_TRUE(later->Calls.isEmpty());
    (void)m;
}

TEST_F(MessageFrameInMainTest, ABrokersMessageWithoutRecipientIsRefusedInTheStatusLine)
{
    Service->Script(QStringLiteral("GetAllTraders"), T(Traders));
    TFMain& m = Show(4);
    Frame().mMessage->setPlainText(U("Кому-нибудь"));
    ClickSend(Frame().btSend);
    // The same refusal as on the bare tab, here followed through the window's own callback to the
    // text of its status line.
    EXPECT_EQ(m.CurrentState(), U("Выберите получателя сообщения"));
    EXPECT_EQ(Count("SendMessage"), 0);
}

TEST_F(MessageFrameInMainTest, ScreenshotOfTheBrokersMessagesTab)
{
    Service->Script(QStringLiteral("GetAllTraders"), T(Traders));
    Service->Script(QStringLiteral("GetMessageTempl"), T("MSG_TEMPL=Сессия открыта.~b5u@"));
    Service->Script(QStringLiteral("ReceiveMessage"),
                    T("ID_MSG=5#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=09:00:05#127MSG_TEXT=Добрый день! Торговая "
                      "сессия открыта.~b5u@"
                      "ID_MSG=7#127ID_FROM=101#127ID_TO=-2#127MSG_TIME=09:02:41#127MSG_TEXT=Просим уточнить время "
                      "окончания периода торгов.~b5u@"
                      "ID_MSG=9#127ID_FROM=-2#127ID_TO=101#127MSG_TIME=09:03:10#127MSG_TEXT=Период торгов продлится "
                      "до 11:00.~b5u@"
                      "ID_MSG=11#127ID_FROM=121#127ID_TO=-2#127MSG_TIME=09:05:27#127MSG_TEXT=Заявка №2 подана с "
                      "ошибкой в цене, прошу снять её с торгов.~b5u@"));
    TFMain& m = Show(4);
    m.pageControl->setCurrentWidget(m.tsMessages);
    // Stopped again after the change of tab and before events run, so it can't fire during the
    // fetch or the screenshots.
    m.ServerInfoTimer->stop();
    QApplication::processEvents();
    Frame().GetMessages();
    Frame().sgTraders->setCurrentCell(1, 0);
    Frame().mMessage->setPlainText(U("Заявку снимаем, подайте новую."));
    QApplication::processEvents();
    EXPECT_EQ(Frame().sgMessages->rowCount(), 4);
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("messages_broker")).isEmpty());
    // A second picture at a smaller size, taken after the layout has settled, shows how the panels
    // share less room.
    m.resize(1024, 768);
    QApplication::processEvents();
    EXPECT_FALSE(SaveScreenshot(&m, QStringLiteral("messages_broker_1024")).isEmpty());
}

// --- against the fake exchange ------------------------------------------------------------------

TEST(MessageFrameFakeTest, BrokerAndMemberChatThroughTheFake)
{
    // There is no fixture here, so the globals are saved in locals and written back at the end of
    // the test.
    const int savedSection = CurrentSectionId, savedSession = CurrentSessionId;
    const QString savedKey = SessionKey;
    CurrentSectionId = 1;
    CurrentSessionId = 15;
    TFakeExchange fake;
    MountFakeChat(fake);
    // With no preset interface and the service location set to the fake's address, the
    // GetTradeIntf call below yields a client whose requests the fake records.
    SetTradeIntf(nullptr);
    SetTradeServiceLocation(std::make_shared<TTradeServiceSettings>(fake.BaseUrl()));
    {
        // The frames are declared after the page and so are destroyed before it; a parent widget
        // that went first would try to delete children living on the stack. The inner block ends
        // all three before the service location is cleared.
        QWidget page;
        new QVBoxLayout(&page);
        TMessageFrameArgs args;
        args.Owner = &page;
        args.Role = 4;
        args.TradeIntf = GetTradeIntf();
        args.SoftwareID = QLatin1String(SoftwareID);
        args.TabCaption = U("Сообщения");
        // Set before the first request, as the key identifies the caller: the fake reports it as
        // the account of the sent message.
        SessionKey = QStringLiteral("DEMO-BROKER-SESSION");
        TFMessage broker(args);
        // The traders are loaded before the messages, so that the senders' names are known when
        // the rows are built.
        broker.GetAllTradersMsg();
        broker.GetTemplates();
        broker.GetMessages();
        EXPECT_EQ(broker.sgTraders->rowCount(), 5);
        EXPECT_EQ(broker.pmTemplates->actions().size(), 4);
        ASSERT_EQ(broker.sgMessages->rowCount(), 4);
        EXPECT_EQ(broker.LastMessageID(), 4u);
        // value() gives an empty string for a missing cell, so a short row fails the comparison
        // and does not crash the test.
        EXPECT_EQ(Row(broker.sgMessages, 3).value(0), U("Сидоренко Павел Андреевич (ОАО «Агрокомбинат Северный»)"));

        broker.chbSendAll->setChecked(true);
        broker.mMessage->setPlainText(U("Период торгов\nпродлён"));
        // The page is not shown, so the handler is called directly instead of through mouse
        // events.
        broker.btSendClick();
        // The fifth row is the broker's own message, which comes back from the exchange in the
        // fetch that follows the sending, with its line break already turned into a space.
        ASSERT_EQ(broker.sgMessages->rowCount(), 5);
        EXPECT_EQ(Row(broker.sgMessages, 4).value(3), U("Период торгов продлён"));
        EXPECT_EQ(Row(broker.sgMessages, 4).value(1), U("Всем"));
        EXPECT_EQ(fake.Requests(QStringLiteral("SendMessage")).value(0).Account, U("DEMO-BROKER-SESSION"));

        // The member reads what went to everyone, to them and from them: messages 1, 2, 3 and 5.
        SessionKey = QStringLiteral("DEMO-MEMBER-SESSION");
        args.Role = 5;
        TFMessage member(args);
        // The member is trader 101, so the message he sent appears under "Вы (-)" in the sender
        // column.
        member.AddMyself(101);
        member.GetNewMsgCount();
        // A new frame starts from id 0 although the broker's frame has already fetched five
        // messages: the last id belongs to the frame and is not shared.
        EXPECT_EQ(fake.Requests(QStringLiteral("GetCountNewMsg")).value(0).RequestFields,
                  (QStringList{U("ID_SECTION=1"), U("ID_SESSION=15"), U("ID_MSG=0")}));
        member.GetMessages();
        // The four texts are messages 1, 2, 3 and 5. Message 4 came from another trader, so it is
        // left out here although the broker's frame showed it.
        EXPECT_EQ(Column(member.sgMessages, 3),
                  (QStringList{U("Добрый день! Торговая сессия открыта."), U("Просим уточнить время окончания периода торгов."),
                               U("Период торгов продлится до 11:00."), U("Период торгов продлён")}));
        EXPECT_EQ(Column(member.sgMessages, 0), (QStringList{U("Маклер"), U("Вы (-)"), U("Маклер"), U("Маклер")}));
    }
    // Cleared once both frames are gone, so no later test is led to the address of a fake that no
    // longer runs.
    SetTradeServiceLocation(nullptr);
    SessionKey = savedKey;
    CurrentSectionId = savedSection;
    CurrentSessionId = savedSession;
}

} // namespace
