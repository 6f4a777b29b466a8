/*
 * Tests the message box functions at two levels. With a TRecordingMessageBoxes alive, calls go to
 * the recorder, which keeps each request and gives a prepared answer, so captions, texts and kinds
 * are checked without a window. The last test uses the real Qt box and presses its button from a
 * timer, because the call blocks while the box is open. The application title is shared state that
 * the fixture sets before and clears after each test.
 */
#include "platform/MessageBoxes.h"
#include "tests/common/RecordingMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MessageBoxesTest : public ::testing::Test {
protected:
    void SetUp() override { SetApplicationTitle(QStringLiteral("Kestrona")); }
    void TearDown() override { SetApplicationTitle(QString()); }
};

TEST_F(MessageBoxesTest, ShowMessageIsAPlainBoxWithTheTitle)
{
    TRecordingMessageBoxes boxes;
    ShowMessage(QStringLiteral("Готово"));
    ASSERT_EQ(boxes.Boxes().size(), 1);
    const TMessageBoxRequest& b = boxes.Boxes()[0];
    EXPECT_EQ(b.Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(b.Text, QStringLiteral("Готово"));
    EXPECT_EQ(b.Kind, TMsgKind::Plain);
    EXPECT_EQ(b.Buttons, TMsgButtons::Ok);
}

// The last character is compared with the full stop, U+002E. The slash, U+002F, is just above and
// gets one; the hyphen, U+002D, is just below and does not, nor do "!", ")" and a space. An empty
// text stays empty.
TEST_F(MessageBoxesTest, ShowExceptionAddsAFullStopAfterCharactersAboveIt)
{
    TRecordingMessageBoxes boxes;
    const char* cases[][2] = {
        {"Ошибка", "Ошибка."},
        {"code 5", "code 5."},
        {"a/b", "a/b."},
        {"Done.", "Done."},
        {"Нет!", "Нет!"},
        {"(x)", "(x)"},
        {"trailing ", "trailing "},
        {"a-", "a-"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Empties the record so that each case finds exactly one box, at index 0.
        boxes.Clear();
        ShowException(QString::fromUtf8(c[0]));
        ASSERT_EQ(boxes.Boxes().size(), 1);
        const TMessageBoxRequest& b = boxes.Boxes()[0];
        EXPECT_EQ(b.Text, QString::fromUtf8(c[1])) << c[0];
        EXPECT_EQ(b.Caption, QStringLiteral("Kestrona"));
        EXPECT_EQ(b.Kind, TMsgKind::Error);
        EXPECT_EQ(b.Buttons, TMsgButtons::Ok);
    }
}

TEST_F(MessageBoxesTest, AnswersComeBackAndTheServiceIsRestored)
{
    // Compared by address, to show that the very same service returns when the recorder's block
    // ends.
    IMessageBoxService* qtBoxes = &MessageBoxService();
    {
        TRecordingMessageBoxes boxes;
        EXPECT_EQ(&MessageBoxService(), &boxes);
        // The answer has to be set first, as MessageBox returns it during the call.
        boxes.Answer(TMsgResult::No);
        EXPECT_EQ(MessageBox(QStringLiteral("Удалить?"), QStringLiteral("Заявка"), TMsgKind::Question,
                             TMsgButtons::YesNo),
                  TMsgResult::No);
        EXPECT_EQ(boxes.Boxes()[0].Caption, QStringLiteral("Заявка"));
        EXPECT_EQ(boxes.Boxes()[0].Kind, TMsgKind::Question);
    }
    EXPECT_EQ(&MessageBoxService(), qtBoxes);
}

TEST_F(MessageBoxesTest, TitleDefaultsToTheApplicationName)
{
    SetApplicationTitle(QString());
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("KestronaTests"));
}

// The Qt box itself: plain text, the caption, the icon, and the button pressed.
TEST_F(MessageBoxesTest, QtBoxShowsTextAsPlainText)
{
    // A recorder left in place would answer without a window, and the poll below would find
    // nothing.
    ASSERT_EQ(dynamic_cast<TRecordingMessageBoxes*>(&MessageBoxService()), nullptr);
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up at the first tick, so the timer keeps trying every 10 ms.
        if (!box)
            return;
        poll.stop();
        seen = true;
        // As plain text the tags and the ampersand are shown literally instead of being taken as
        // markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), QStringLiteral("<b>Цена</b> & more"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestrona"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->buttons().size(), 3);
        // The click closes the box and decides the value MessageBox returns.
        box->button(QMessageBox::No)->click();
    });
    poll.start(10);
    // Closes a box still open after five seconds, so a failed poll does not hang the run. It
    // captures nothing because it may fire after this test's variables are gone.
    QTimer::singleShot(5000, [] {
        if (auto* w = QApplication::activeModalWidget())
            w->close();
    });
    const TMsgResult r = MessageBox(QStringLiteral("<b>Цена</b> & more"), ApplicationTitle(), TMsgKind::Warning,
                                    TMsgButtons::YesNoCancel);
    // Proves that the checks inside the timer ran at all.
    EXPECT_TRUE(seen);
    EXPECT_EQ(r, TMsgResult::No);
}

} // namespace
