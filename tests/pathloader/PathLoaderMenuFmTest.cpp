/*
 * Exercises the menu window that offers one button per connection: first built directly, then
 * through the modal helper, then in a whole TPathLoader run against a fake service. A modal call
 * blocks the test, so the user's action is arranged beforehand: a polling timer, served by the
 * dialog's own event loop, finds the active modal window and acts on it. The action must therefore
 * be armed before the call that opens the window.
 */
#include "clientlib/pathloader/qvoPathLoader.h"
#include "clientlib/pathloader/qvoPathLoaderMenuFm.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakePathLoaderService.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Acts on the modal window of type T as soon as it is up.
template <class T>
void WhenModal(std::function<void(T*)> act)
{
    // The timer has no parent and outlives this function; it removes itself once it has acted.
    // Until a modal window of type T is active it just polls again.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before acting, so an event loop started inside act cannot fire it a second
            // time. It is still emitting its signal here, hence deleteLater instead of delete.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

} // namespace

TEST(PathLoaderMenuFm, OneButtonPerConnectionFortyPixelsApart)
{
    TfmPathLoaderMenu two;
    two.Init(QStringLiteral("Cap"), {QStringLiteral("Один"), QStringLiteral("Два")});
    // Two buttons give a height of 141 and three give 181 below: each further button adds the same
    // 40 pixels that separate neighbours.
    EXPECT_EQ(two.size(), QSize(330, 141));

    TfmPathLoaderMenu fm;
    fm.Init(QStringLiteral("Kestrona 1.83"), {QStringLiteral("Тест"), QStringLiteral("Основная площадка"), QStringLiteral("Резерв")});
    fm.show();
    EXPECT_EQ(fm.windowTitle(), QStringLiteral("Kestrona 1.83"));
    EXPECT_EQ(fm.size(), QSize(330, 181));
    const auto& buttons = fm.ChoiceButtons();
    ASSERT_EQ(buttons.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->height(), 25);
        EXPECT_GE(buttons[i]->width(), 260);
        if (i > 0) {
            EXPECT_EQ(buttons[i]->y() - buttons[i - 1]->y(), 40);
        }
    }
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Основная площадка"));
    // The last button stays inside the group box.
    const QWidget* gb = fm.findChild<QWidget*>(QStringLiteral("gbChoice"));
    ASSERT_NE(gb, nullptr);
    EXPECT_LE(buttons[2]->geometry().bottom(), gb->height());
    SaveScreenshot(&fm, QStringLiteral("PathLoaderMenu_three"));

    // The window was opened with show(), not run modally, so the click is handled at once and the
    // result can be read straight from the object.
    buttons[2]->click();
    EXPECT_EQ(fm.result(), QDialog::Accepted);
    EXPECT_EQ(fm.ChosenIndex(), 2);
}

TEST(PathLoaderMenuFm, ModalChoiceGivesTheIndexOrMinusOne)
{
    const QStringList captions{QStringLiteral("A"), QStringLiteral("B")};
    // One call arms one action, so it is repeated before each menu. Closing without a choice has
    // to give -1, because 0 is a valid index.
    WhenModal<TfmPathLoaderMenu>([](TfmPathLoaderMenu* fm) { fm->ChoiceButtons().at(1)->click(); });
    EXPECT_EQ(ShowPathLoaderMenu(QStringLiteral("Cap"), captions), 1);
    WhenModal<TfmPathLoaderMenu>([](TfmPathLoaderMenu* fm) { fm->ChoiceButtons().at(0)->click(); });
    EXPECT_EQ(ShowPathLoaderMenu(QStringLiteral("Cap"), captions), 0);
    WhenModal<TfmPathLoaderMenu>([](TfmPathLoaderMenu* fm) { fm->close(); });
    EXPECT_EQ(ShowPathLoaderMenu(QStringLiteral("Cap"), captions), -1);
}

TEST(PathLoaderMenuFm, ExecuteAgainstTheFakeWithBothWindows)
{
    SetPathLoaderProxySources([] { return TPathLoaderProxySources{}; });
    TFakeExchange fake;
    const QString b = fake.BaseUrl();
    TFakePathLoaderOptions options;
    // The first addresses differ by suffix, so BasePath reveals which connection was taken. The
    // second has three addresses, and the fourth path is then expected to be empty.
    options.Connections = {{QStringLiteral("Первая"), {b + QStringLiteral("/1"), b, b, b}},
                           {QStringLiteral("Вторая"), {b + QStringLiteral("/2"), b + QStringLiteral("/u"), b + QStringLiteral("/l")}},
                           {QStringLiteral("Третья"), {b + QStringLiteral("/3"), b, b, b}}};
    MountFakePathLoaderService(fake, options);

    TPathLoader pl;
    pl.SetPathLoaderURLType(plCustom);
    pl.SetPathLoaderURL({b});
    pl.SetConnectionDelay(0);
    pl.SetCaption(QStringLiteral("Kestrona 1.83"));
    QStringList shownCaptions;
    // Captures by reference are fine because this runs inside Execute. While the active modal
    // window is of another type the cast gives null, and polling goes on until the menu is up.
    WhenModal<TfmPathLoaderMenu>([&](TfmPathLoaderMenu* fm) {
        for (QPushButton* button : fm->ChoiceButtons())
            shownCaptions << button->text();
        fm->ChoiceButtons().at(1)->click();
    });
    ASSERT_TRUE(pl.Execute());
    SetPathLoaderProxySources({});
    EXPECT_EQ(shownCaptions, (QStringList{QStringLiteral("Первая"), QStringLiteral("Вторая"), QStringLiteral("Третья")}));
    EXPECT_EQ(pl.MenuCaption(), QStringLiteral("Вторая"));
    EXPECT_EQ(pl.Paths(), (QStringList{b + QStringLiteral("/2"), b + QStringLiteral("/u"), b + QStringLiteral("/l"), QString()}));
    EXPECT_EQ(pl.BasePath(), b + QStringLiteral("/2"));
}
