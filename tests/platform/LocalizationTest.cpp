// The user's locale on a machine without one, and Qt's Russian texts of the standard buttons.
#include "platform/FormatSettings.h"
#include "platform/Localization.h"
#include "platform/MessageBoxes.h"
#include "tests/common/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

// The names C and POSIX stand for "no locale set" and are replaced by ru_RU; a real locale passes
// through unchanged, Russian or not.
TEST(Localization, NoLocaleReadsAsRussianAnySetLocaleIsKept)
{
    const struct {
        QLocale System;
        QString Expected;
    } cases[] = {
        {QLocale::c(), QStringLiteral("ru_RU")},
        {QLocale(QStringLiteral("C")), QStringLiteral("ru_RU")},
        {QLocale(QStringLiteral("POSIX")), QStringLiteral("ru_RU")},
        {QLocale(QStringLiteral("en_US")), QStringLiteral("en_US")},
        {QLocale(QStringLiteral("de_DE")), QStringLiteral("de_DE")},
        {QLocale(QStringLiteral("ru_RU")), QStringLiteral("ru_RU")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.System.name().toStdString());
        EXPECT_EQ(UserLocale(c.System).name(), c.Expected);
    }
    // So the user's formats on such a machine are the Russian ones.
    const TFormatSettings fs = FormatSettingsFromLocale(UserLocale(QLocale::c()));
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('.'));
}

TEST(Localization, CalendarsFollowTheUserLocale)
{
    // The default locale is shared by the whole process, so it is saved here and put back at the
    // end.
    const QLocale before;
    UseUserLocale();
    // Built after UseUserLocale because a widget takes the default locale when it is created.
    const QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().name(), UserLocale().name());
    // Can be checked only where the system has no locale; elsewhere the comparison above is the
    // whole test.
    if (QLocale::system().language() == QLocale::C) {
        EXPECT_EQ(calendar.locale().name(), QStringLiteral("ru_RU"));
    }
    QLocale::setDefault(before);
}

TEST(Localization, StandardButtonsOfTheMessageBoxesReadRussian)
{
    ASSERT_TRUE(InstallRussianQtTexts(*qApp));
    const struct {
        TMsgButtons Buttons;
        QStringList Texts;
    } cases[] = {
        {TMsgButtons::YesNo, {"Да", "Нет"}},
        {TMsgButtons::OkCancel, {"ОК", "Отмена"}},
    };
    for (const auto& c : cases) {
        // The timer's function fills this by reference, which works because Show does not return
        // until the box is closed.
        QStringList seen;
        // The box is modal: look at it once it is up, then close it.
        QTimer::singleShot(0, [&seen, &c] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            SaveScreenshot(box, QStringLiteral("messagebox-ru-%1").arg(int(c.Buttons)));
            for (QAbstractButton* b : box->buttons())
                seen << b->text().remove(QLatin1Char('&'));
            // Ends the modal loop; without it Show would never return.
            box->reject();
        });
        MessageBoxService().Show({QStringLiteral("Kestrona"), QStringLiteral("Вопрос"), TMsgKind::Question, c.Buttons});
        // Button order differs between platforms and styles, so both lists are sorted before
        // comparing.
        seen.sort();
        QStringList expected = c.Texts;
        expected.sort();
        EXPECT_EQ(seen, expected);
    }
    // Installed translators would change the button texts for later tests in this process. They
    // are found as children of the application object and taken out of use before being deleted.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}
