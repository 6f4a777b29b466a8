// The notice board's two windows, shown offscreen, driven to their result and photographed.
#include "clientlib/messageboard/qvoMessageBoard.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeNoticeService.h"
#include "tests/messageboard/NoticeWindowDriver.h"

#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// TearDown runs before the members are destroyed, so the fake exchange still exists while the last
// service workers finish. A worker that takes more than 10 seconds fails the test.
class NoticeWindowsTest : public testing::Test {
protected:
    void TearDown() override { ASSERT_TRUE(WaitUntil([] { return ServiceWorkerCount() == 0; }, 10000)); }

    TFakeExchange FFake;
    TRecordingMessageBoxes FBoxes;
};

// With no notices to show, the waiting window is the only one that may appear. Execute blocks in
// that window's loop, so the checks on it run from the driver's callback and the counts are read
// after Execute returns.
TEST_F(NoticeWindowsTest, WaitingWindowWaitsForTheAnswerAndCloses)
{
    MountFakeNoticeService(FFake, FakeNoticesNone());
    // Holding the GetNotices answer back for 500 ms keeps the request in flight while the callback
    // measures and photographs the window.
    FFake.Delay(500, -1, QStringLiteral("GetNotices"));
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    board.SetURL(FFake.BaseUrl());

    TNoticeWindowDriver driver;
    driver.OnBackground = [](TfmBackground* form) {
        EXPECT_EQ(form->size(), QSize(413, 98));
        EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(form->windowTitle(), QString());
        QLabel* label = form->findChild<QLabel*>(QStringLiteral("lbBackgroundMessage"));
        // ASSERT_TRUE leaves only the lambda. The window still closes when the answer comes, and
        // the checks after Execute still run.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("Ожидайте, идет получение данных..."));
        EXPECT_EQ(label->font().pixelSize(), 13);
        EXPECT_GE(label->width(), label->sizeHint().width());  // nothing cut
        EXPECT_TRUE(form->rect().contains(label->geometry()));
        // Still true here because the delayed answer has not arrived. The callback does not close
        // the window, so a TimedOut of false below shows that it closed by itself.
        EXPECT_TRUE(form->InProcess);
        EXPECT_FALSE(SaveScreenshot(form, QStringLiteral("fmBackground")).isEmpty());
    };
    board.Execute();

    EXPECT_FALSE(driver.TimedOut);
    EXPECT_EQ(driver.BackgroundShown, 1);
    EXPECT_EQ(driver.NoticesShown, 0);
    EXPECT_EQ(FBoxes.Texts(), QStringList());
}

TEST_F(NoticeWindowsTest, NoticesWindowShowsALongTextAndCloses)
{
    MountFakeNoticeService(FFake, FakeNoticesLong());
    TMessageBoard board;
    board.SetSoftwareID(QStringLiteral("KESTRONA"));
    board.SetURL(FFake.BaseUrl());

    TNoticeWindowDriver driver;
    bool closed = false;
    driver.OnNotices = [&](TfmMessageBoard* form) {
        EXPECT_EQ(form->size(), QSize(480, 360));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        EXPECT_EQ(form->minimumSize(), form->maximumSize());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Доска объявлений"));
        EXPECT_FALSE(form->windowIcon().isNull());
        QPlainTextEdit* memo = form->findChild<QPlainTextEdit*>(QStringLiteral("memNotices"));
        QPushButton* close = form->findChild<QPushButton*>(QStringLiteral("btnClose"));
        ASSERT_TRUE(memo && close);
        // The text leaves 6 pixels on the left, the top and the right: 6 + 468 + 6 = 480. It ends
        // at y = 319, 8 above the button, and the button ends at 327 + 25 = 352, 8 above the
        // bottom edge.
        EXPECT_EQ(memo->geometry(), QRect(6, 6, 468, 313));
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_EQ(memo->font().pixelSize(), 13);
        // Tab must not move the focus into the read-only text.
        EXPECT_EQ(memo->focusPolicy() & Qt::TabFocus, 0);
        EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
        EXPECT_GT(memo->verticalScrollBar()->maximum(), 0);  // longer than the window
        EXPECT_TRUE(memo->toPlainText().startsWith(
            QStringLiteral("1. Извещение о проведении торговой сессии по секции зерна и масличных культур, "
                           "лоты с 10 по 19.\n\n2. Извещение")));
        EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
        EXPECT_EQ(close->size(), QSize(75, 25));
        EXPECT_EQ(close->y(), 327);
        // A centred button would stand at (480 - 75) / 2 = 202.5, so either rounding is accepted.
        EXPECT_NEAR(close->x(), 203, 1);
        EXPECT_FALSE(SaveScreenshot(form, QStringLiteral("fmMessageBoard")).isEmpty());
        // Setting OnNotices replaces the driver's default click, so this action has to close the
        // window itself. click() runs its handlers before it returns, which lets the next line
        // read the result at once.
        close->click();
        closed = !form->isVisible();
    };
    board.Execute();

    EXPECT_FALSE(driver.TimedOut);
    EXPECT_EQ(driver.NoticesShown, 1);
    EXPECT_TRUE(closed);
    EXPECT_EQ(FBoxes.Texts(), QStringList());
}

// Nothing but the key closes this window. If Escape were ignored, the driver would reject the
// dialog at its time limit and TimedOut would be true.
TEST_F(NoticeWindowsTest, EscapeClosesTheNoticesWindow)
{
    TNoticeWindowDriver driver;
    driver.OnNotices = [](TfmMessageBoard* form) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form, &key);
    };
    // Opens the window directly, without a service. CR LF pairs become single line feeds and the
    // trailing blank lines are kept. The text is read from the driver's copy, taken when the
    // window was shown.
    ShowMessageBoardForm(QStringLiteral("Объявления"), QStringLiteral("Строка\r\n\r\n"));
    EXPECT_FALSE(driver.TimedOut);
    EXPECT_EQ(driver.NoticesCaption, QStringLiteral("Объявления"));
    EXPECT_EQ(driver.NoticesText, QStringLiteral("Строка\n\n"));
}

TEST_F(NoticeWindowsTest, EnterClosesTheNoticesWindow)
{
    const struct {
        Qt::Key Key;
        bool InTheText;  // the notices clicked into first
    } cases[] = {{Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Return, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.InTheText ? "in the text" : "on the button");
        // A new driver for each case restarts the time limit and clears TimedOut. Its destructor
        // removes the event filter, so one case's action never meets the next case's window.
        TNoticeWindowDriver driver;
        driver.OnNotices = [&c](TfmMessageBoard* form) {
            // The key goes to the focused control, as real typing would, or to the form if nothing
            // has the focus.
            QWidget* target = form->focusWidget() ? form->focusWidget() : form;
            if (c.InTheText) {
                // A text control could keep Enter for itself, so this case shows that the key
                // closes the window from there too.
                target = form->findChild<QWidget*>(QStringLiteral("memNotices"));
                target->setFocus();
            }
            // Qt reports the main key as Key_Return and the keypad key as Key_Enter with
            // KeypadModifier, so both forms are sent.
            QKeyEvent key(QEvent::KeyPress, c.Key, c.Key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QApplication::sendEvent(target, &key);
        };
        ShowMessageBoardForm(QStringLiteral("Объявления"), QStringLiteral("Строка"));
        EXPECT_FALSE(driver.TimedOut);
    }
}

} // namespace
