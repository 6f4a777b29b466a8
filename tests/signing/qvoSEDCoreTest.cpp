/*
 * Drives TSignED from container choice to finished signature without a user. The fixture fills a
 * temporary key store, links the signer to a component over it, and installs Answer as the dialog
 * runner, so each dialog the signer opens is recorded in Shown and answered from the fixture's
 * fields. A test sets those fields, calls SignBuffer or SignFile, then checks the dialogs shown
 * and the certificate that the signature verifies against. The dialog runner and the clock source
 * are global, so TearDown resets both.
 */
#include "clientlib/signing/qvoSEDCore.h"

#include "clientlib/signing/qvoChooseSignerForm.h"
#include "clientlib/signing/qvoEnterPasswordForm.h"
#include "platform/Clock.h"
#include "tests/common/Screenshots.h"
#include "tests/fakes/FakeCryptoService.h"
#include "tests/signing/TestPki.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Returns a fixed text when nothing is thrown, so a missing exception shows up as a readable
// mismatch. Exceptions not derived from Exception pass through.
template <typename F>
QString MessageOf(F&& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("no exception");
}

// What a dialog showed and how the test answered it.
struct TShownDialog {
    QString Kind;  // "choose" or "password"
    QString Title;
    // Filled for the chooser only; a password dialog leaves it empty.
    QStringList Items;
    // Read before the answer is applied, so it shows the state in which the user would first see
    // the dialog.
    bool ChooseEnabledBefore = false;
};

class SignEDTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both certificates are issued, but only Ivanov gets a container, and that one has no PIN.
        // Tests that need a second entry add Petrov's themselves.
        Ivanov = Pki.User(QStringLiteral("Иванов Иван"), 101);
        Petrov = Pki.User(QStringLiteral("Петров Пётр"), 102);
        Pki.AddContainer(QStringLiteral("ivanov"), Ivanov);
        Component = std::make_unique<TSimpleSignVerify>(nullptr, Pki.Layer());
        Component->SetCryptoPort(ClosedLocalPort());
        Signer.setObjectName(QStringLiteral("SignED1"));
        Signer.SetSimpleSignVerify(Component.get());
        // The runner captures this fixture, so it must not stay installed after the fixture is
        // gone.
        TSignED::SetDialogRunner([this](QDialog& dialog) { return Answer(dialog); });
    }

    void TearDown() override
    {
        TSignED::SetDialogRunner(nullptr);
        SetClockSource(nullptr);
    }

    // Stands in for running a dialog: records it, fills it in, optionally takes a picture and
    // moves the clock, then returns the dialog result. The recording comes first because CancelAt
    // is compared with the number of dialogs shown, the present one included.
    int Answer(QDialog& dialog)
    {
        TShownDialog shown;
        shown.Title = dialog.windowTitle();
        if (auto* choose = qobject_cast<TChooseSignerForm*>(&dialog)) {
            shown.Kind = QStringLiteral("choose");
            for (int i = 0; i < choose->edtCertName->count(); ++i)
                shown.Items << choose->edtCertName->itemText(i);
            shown.ChooseEnabledBefore = choose->btnChoose->isEnabled();
            // A negative index leaves the selection as the form set it.
            if (ChooseIndex >= 0)
                choose->edtCertName->setCurrentIndex(ChooseIndex);
        } else if (auto* password = qobject_cast<TEnterPasswordForm*>(&dialog)) {
            shown.Kind = QStringLiteral("password");
            password->edtPassword->setText(Typed);
        }
        Shown << shown;
        if (!ScreenshotPrefix.isEmpty()) {
            // The dialog is shown only for the picture, and the pending events are processed so
            // that it is painted before it is captured.
            dialog.show();
            QApplication::processEvents();
            SaveScreenshot(&dialog, ScreenshotPrefix + dialog.objectName());
            dialog.hide();
        }
        // Has an effect only in a test that has installed ClockNow as the clock source.
        if (SpendSeconds)
            ClockNow = ClockNow.addMSecs(qint64(SpendSeconds * 1000));
        // Shown already holds this dialog, so its size is at least 1 and the default CancelAt of 0
        // cancels nothing.
        if (Shown.size() == CancelAt)
            return QDialog::Rejected;
        // A chooser whose button is disabled could not be confirmed by a user, so it counts as
        // cancelled.
        if (auto* choose = qobject_cast<TChooseSignerForm*>(&dialog))
            return choose->btnChoose->isEnabled() ? QDialog::Accepted : QDialog::Rejected;
        return QDialog::Accepted;
    }

    // Members are destroyed in reverse order: Signer goes before the Component it points to, and
    // Component before the folders its layer uses.
    TTestPki Pki;
    TIssued Ivanov, Petrov;
    std::unique_ptr<TSimpleSignVerify> Component;
    TSignED Signer;
    QList<TShownDialog> Shown;
    int ChooseIndex = -1;
    QString Typed;
    int CancelAt = 0;  // the dialog (counted from 1) that is cancelled
    double SpendSeconds = 0;
    QDateTime ClockNow;
    QString ScreenshotPrefix;
};

TEST_F(SignEDTest, OneEntryIsTakenWithoutTheChooserButThePasswordIsAsked)
{
    QByteArray signature;
    TCertInfo info;
    // The final 0 means that no signing time is given. With a single container the chooser is
    // skipped, but the password dialog appears even though the container has no PIN.
    ASSERT_TRUE(Signer.SignBuffer("text", signature, &info, 0));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].Kind, QStringLiteral("password"));
    EXPECT_EQ(Shown[0].Title, QStringLiteral("Введите пароль для доступа к контейнеру \"ivanov\""));
    EXPECT_EQ(Signer.ContainerNameAsContId(), QStringLiteral("ivanov"));
    // Verification yields the signer's certificate, so comparing it with Ivanov's shows who signed
    // and not just that the signature holds.
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Ivanov.Cert.get()));
    EXPECT_EQ(info.CertRawData(), Der(Ivanov.Cert.get()));
}

TEST_F(SignEDTest, SeveralEntriesAreChosenInTheDialog)
{
    Pki.AddContainer(QStringLiteral("petrov"), Petrov, "1234");
    // Entry 1 is Petrov, whose container was made with the PIN typed below.
    ChooseIndex = 1;
    Typed = QStringLiteral("1234");
    ScreenshotPrefix = QStringLiteral("signing_");
    QByteArray signature;
    ASSERT_TRUE(Signer.SignBuffer("text", signature, nullptr, 0));
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].Kind, QStringLiteral("choose"));
    EXPECT_EQ(Shown[0].Title, QStringLiteral("Выберите сертификат для подписи:"));
    ASSERT_EQ(Shown[0].Items.size(), 2);
    EXPECT_TRUE(Shown[0].Items[0].contains(QStringLiteral("Иванов Иван"))) << Shown[0].Items[0].toStdString();
    EXPECT_TRUE(Shown[0].Items[1].contains(QStringLiteral("Петров Пётр"))) << Shown[0].Items[1].toStdString();
    // No entry is selected when the chooser opens, so its button starts disabled.
    EXPECT_FALSE(Shown[0].ChooseEnabledBefore);
    EXPECT_EQ(Shown[1].Title, QStringLiteral("Введите пароль для доступа к контейнеру \"petrov\""));
    EXPECT_EQ(Signer.Password(), QStringLiteral("1234"));
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "text"), Der(Petrov.Cert.get()));
}

TEST_F(SignEDTest, ChooserEnablesItsButtonWithATextAndShowsItAsHint)
{
    TChooseSignerForm form;
    form.edtCertName->addItems({QStringLiteral("Иванов Иван"), QStringLiteral("Петров Пётр")});
    // Adding items to an empty combo box can select the first one, so the selection is cleared to
    // test the state without a choice.
    form.edtCertName->setCurrentIndex(-1);
    EXPECT_FALSE(form.btnChoose->isEnabled());
    form.edtCertName->setCurrentIndex(1);
    EXPECT_TRUE(form.btnChoose->isEnabled());
    EXPECT_EQ(form.edtCertName->toolTip(), QStringLiteral("Петров Пётр"));
    EXPECT_TRUE(form.btnChoose->isDefault());
    EXPECT_EQ(form.width(), 428);

    TEnterPasswordForm password;
    password.edtPassword->setText(QStringLiteral(" с пробелами "));
    EXPECT_EQ(password.edtPassword->echoMode(), QLineEdit::Password);
    // The text has 13 characters with its three spaces, and 13 asterisks show that none of them
    // was trimmed.
    EXPECT_EQ(password.edtPassword->displayText(), QString(13, QLatin1Char('*')));
    EXPECT_TRUE(password.btnOk->isDefault());
    EXPECT_EQ(password.btnOk->text(), QStringLiteral("Ввод"));
}

TEST_F(SignEDTest, CancelledDialogsSignNothing)
{
    Pki.AddContainer(QStringLiteral("petrov"), Petrov, "1234");
    QByteArray signature;
    // With two containers the chooser is the first dialog, so this cancels the choice itself.
    CancelAt = 1;
    EXPECT_FALSE(Signer.SignBuffer("text", signature, nullptr, 0));
    EXPECT_TRUE(signature.isEmpty());

    // CancelAt counts from the start of Shown, so the earlier dialog must be removed before the
    // numbers apply again.
    Shown.clear();
    // Now the chooser is confirmed and the password dialog is the one cancelled.
    CancelAt = 2;
    ChooseIndex = 1;
    EXPECT_FALSE(Signer.SignBuffer("text", signature, nullptr, 0));
    EXPECT_TRUE(signature.isEmpty());
    // The choice is kept.
    ASSERT_NE(Signer.ContainerInfo(), nullptr);
    EXPECT_EQ(Signer.ContainerInfo()->ContainerName, QStringLiteral("petrov"));
}

TEST_F(SignEDTest, WrongPasswordIsRefused)
{
    // Without Ivanov's container Petrov's is the only entry, so it is taken without a chooser and
    // the typed password goes to a container protected by another PIN.
    QDir(Pki.ContainerFolder(SoftwareProviderType, QStringLiteral("ivanov"))).removeRecursively();
    Pki.AddContainer(QStringLiteral("petrov"), Petrov, "1234");
    Typed = QStringLiteral("0000");
    QByteArray signature;
    try {
        Signer.SignBuffer("text", signature, nullptr, 0);
        FAIL() << "signed with a wrong password";
    } catch (const ECryptoError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код."));
    }
}

TEST_F(SignEDTest, SigningTimeGainsTheWholeSecondsSpentInTheDialogs)
{
    ClockNow = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    // The signer measures the time spent in dialogs by this clock, which moves only when Answer
    // advances it.
    SetClockSource([this] { return ClockNow; });
    Pki.AddContainer(QStringLiteral("petrov"), Petrov, "1234");
    ChooseIndex = 1;
    Typed = QStringLiteral("1234");
    SpendSeconds = 21.4;  // 42.8 in the two dialogs
    // Yesterday lies inside the validity of the test certificates and cannot be confused with the
    // current time.
    const QDate day = QDateTime::currentDateTimeUtc().addDays(-1).date();
    const TDateTime serverTime = EncodeDate(day.year(), day.month(), day.day()) + EncodeTime(10, 20, 30, 0);
    QByteArray signature;
    ASSERT_TRUE(Signer.SignBuffer("text", signature, nullptr, serverTime));
    // Two dialogs of 21.4 seconds make 42.8, of which 42 are added: 10:20:30 becomes 10:21:12.
    // Rounding up would give 10:21:13.
    EXPECT_EQ(CryptoMessage::SigningTime(signature), QDateTime(day, QTime(10, 21, 12), Qt::UTC));

    // Without a signing time none is added: the signature is dated now.
    Shown.clear();
    // A full day per dialog would put the date far off if the elapsed time were added here too.
    // The result is compared with the real clock, with two minutes of tolerance.
    SpendSeconds = 86400;
    ASSERT_TRUE(Signer.SignBuffer("text", signature, nullptr, 0));
    EXPECT_LT(qAbs(CryptoMessage::SigningTime(signature).secsTo(QDateTime::currentDateTimeUtc())), 120);
}

TEST_F(SignEDTest, SilentModeSignsWithTheHeldContainer)
{
    QByteArray signature;
    Signer.SetSilentMode(true);
    // Silent mode cannot ask for a container, so with none chosen yet the call raises instead of
    // opening the chooser.
    EXPECT_EQ(MessageOf([&] { Signer.SignBuffer("text", signature, nullptr, 0); }), QStringLiteral("Не задано имя контейнера."));

    // A description chosen before is used again without a dialog.
    Signer.SetSilentMode(false);
    ASSERT_TRUE(Signer.SignBuffer("text", signature, nullptr, 0));
    // Cleared so that the check below sees only dialogs opened by the silent call.
    Shown.clear();
    Signer.SetSilentMode(true);
    // A different text is signed, so the signature left from the first call could not pass the
    // verification.
    ASSERT_TRUE(Signer.SignBuffer("again", signature, nullptr, 0));
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "again"), Der(Ivanov.Cert.get()));
}

TEST_F(SignEDTest, Failures)
{
    QByteArray signature;
    TSignED unlinked;
    unlinked.setObjectName(QStringLiteral("SignED2"));
    EXPECT_EQ(MessageOf([&] { unlinked.SignBuffer("x", signature, nullptr, 0); }),
              QStringLiteral("SignED2: Не заданно свойство SimpleSignVerify "));
    // The path does not exist either, yet the missing link is what gets reported: it is checked
    // before the file is opened.
    EXPECT_EQ(MessageOf([&] { unlinked.SignFile(QStringLiteral("/nonexistent"), signature, nullptr, 0); }),
              QStringLiteral("SignED2: Не заданно свойство SimpleSignVerify "));

    // A file that cannot be opened because it is missing gets the same message as one held by
    // another process.
    const QString missing = Pki.Path(QStringLiteral("missing.txt"));
    EXPECT_EQ(MessageOf([&] { Signer.SignFile(missing, signature, nullptr, 0); }),
              QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.").arg(missing));
    const QString empty = Pki.Path(QStringLiteral("empty.txt"));
    WriteFile(empty, QByteArray());
    EXPECT_EQ(MessageOf([&] { Signer.SignFile(empty, signature, nullptr, 0); }),
              QStringLiteral("Нельзя подписывать пустые файлы"));
    const QString file = Pki.Path(QStringLiteral("deal.txt"));
    WriteFile(file, "deal");
    ASSERT_TRUE(Signer.SignFile(file, signature, nullptr, 0));
    EXPECT_EQ(CryptoMessage::VerifyDetached(signature, "deal"), Der(Ivanov.Cert.get()));

    // This container was used by the successful SignFile just above. Outside silent mode that
    // earlier choice does not help: with no entries left the call raises instead of returning
    // false.
    QDir(Pki.ContainerFolder(SoftwareProviderType, QStringLiteral("ivanov"))).removeRecursively();
    EXPECT_EQ(MessageOf([&] { Signer.SignBuffer("x", signature, nullptr, 0); }),
              QStringLiteral("Нет ни одного подходящего сертификата.\r\nЕсли у вас есть носитель ключевой информации, "
                             "вставьте его в USB-порт компьютера.\r\nЕсли носителя нет, убедитесь, что CryptoService "
                             "запущен и повторите операцию"));
}

} // namespace
