// The waiting window of the version check, shown without exec() and driven to its result.
#include "clientlib/update/NuvoliftSplashForm.h"
#include "platform/Cp1251.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeExchange.h"
#include "tests/fakes/FakeUpdateService.h"

#include <QKeyEvent>
#include <QLabel>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The answer is held back for 1500 ms, so the checks on the window's look and on Esc run while it
// is still waiting. The window then closes by itself, accepted, with code 2 and the newer version
// as its message.
TEST(FormSplashNuvolift, WaitsForTheAnswerUnmovedByEscThenClosesWithIt)
{
    TFakeExchange fake;
    MountFakeUpdateService(fake, FakeUpdateOutdated(QStringLiteral("1.84.0.0")));
    fake.Delay(1500, -1, QStringLiteral("CheckVersionNew"));

    TFormSplashNuvolift splash;
    splash.SetInputs(QStringLiteral("{ID}"), QStringLiteral("1.83.0.0"), fake.BaseUrl(), QString(), QString(),
                     QString());
    splash.show();
    ASSERT_TRUE(splash.IsInProcess());
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.size(), QSize(413, 98));

    auto* label = splash.findChild<QLabel*>(QStringLiteral("lbBackgroundMessage"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Ожидайте, идет проверка обновлений..."));
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_GE(label->width(), 397);
    // The caption has to fit into the label at its font, or its ends would be cut off.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_TRUE(splash.rect().contains(label->geometry()));

    // A QDialog normally closes as rejected on Esc; this one has to stay until the answer is
    // there.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&splash, &esc);
    EXPECT_TRUE(splash.isVisible());
    EXPECT_FALSE(SaveScreenshot(&splash, QStringLiteral("FormSplashNuvolift")).isEmpty());

    // WaitUntil allows 10 seconds, well above the delay, and the window closes as soon as the
    // answer is handled.
    ASSERT_TRUE(WaitUntil([&] { return !splash.isVisible(); }, 10000));
    EXPECT_EQ(splash.result(), QDialog::Accepted);
    EXPECT_FALSE(splash.IsInProcess());
    EXPECT_EQ(splash.ErrCode(), 2);
    // ErrMsg holds Windows-1251 bytes, so it is converted before comparing.
    EXPECT_EQ(FromCp1251(splash.ErrMsg()), QStringLiteral("1.84.0.0"));
}

// An HTTP 502 in place of the service's answer closes the window as rejected with code 1, and the
// message is a readable Russian text for that status.
TEST(FormSplashNuvolift, FailureClosesAsCancelledWithCodeOne)
{
    TFakeExchange fake;
    fake.Fail(TFakeReply::HtmlStatus(502));
    TFormSplashNuvolift splash;
    splash.SetInputs(QStringLiteral("{ID}"), QStringLiteral("1.83.0.0"), fake.BaseUrl(), QString(), QString(),
                     QString());
    splash.show();
    ASSERT_TRUE(WaitUntil([&] { return !splash.isVisible(); }, 10000));
    EXPECT_EQ(splash.result(), QDialog::Rejected);
    EXPECT_EQ(splash.ErrCode(), 1);
    EXPECT_EQ(FromCp1251(splash.ErrMsg()), QStringLiteral("Некорректный шлюз"));
}

} // namespace
