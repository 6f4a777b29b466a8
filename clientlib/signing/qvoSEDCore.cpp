/*
 * Signs a block of memory or a file through the linked TSimpleSignVerify, putting the user's
 * dialogs in front of it. SignBuffer and SignFile both end in DoSign, which picks the container,
 * asks for its password, completes the description and calls SignByCont. The container name, its
 * description and the password are members that carry the choice between these steps and stay set
 * afterwards. In silent mode no dialog opens, so name and password must be set beforehand.
 */
#include "clientlib/signing/qvoSEDCore.h"

#include "clientlib/signing/qvoChooseSignerForm.h"
#include "clientlib/signing/qvoEnterPasswordForm.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

namespace {

TSignED::TDialogRunner& DialogRunner()
{
    static TSignED::TDialogRunner runner;
    return runner;
}

int RunDialog(QDialog& dialog)
{
    const TSignED::TDialogRunner& runner = DialogRunner();
    return runner ? runner(dialog) : dialog.exec();
}

// Counts the whole seconds that pass while the dialogs are open, by the computer's clock.
class TSigningTimer {
public:
    void Start() { FStart = CurrentDateTime(); }
    void Stop()
    {
        // Without a Start this does nothing, and a second Stop does not move the end already
        // taken.
        if (FStart.isValid() && !FStopped.isValid())
            FStopped = CurrentDateTime();
    }
    qint64 Tag() const
    {
        if (!FStart.isValid())
            return 0;
        const QDateTime end = FStopped.isValid() ? FStopped : CurrentDateTime();
        // Part seconds are dropped: 2900 ms counts as 2. A clock set back while a dialog is open
        // would give a negative span, which becomes 0.
        return qMax<qint64>(0, FStart.msecsTo(end) / 1000);
    }

private:
    QDateTime FStart;
    QDateTime FStopped;
};

} // namespace

void TSignED::SetDialogRunner(TDialogRunner runner)
{
    DialogRunner() = std::move(runner);
}

TSignED::TSignED(QObject* owner) : QObject(owner), FContainerInfo(std::make_unique<TContainerInfo>()) {}

TSignED::~TSignED() = default;

void TSignED::SetContainerNameAsContId(const QString& value)
{
    if (FContainerInfo && FContainerNameAsContId != FContainerInfo->ContainerName)
        FContainerInfo.reset();
    FContainerNameAsContId = value;
}

void TSignED::CheckSimpleSignVerify() const
{
    if (!FSimpleSignVerify)
        throw Exception(objectName() + QStringLiteral(": Не заданно свойство SimpleSignVerify "));
}

QWidget* TSignED::DialogOwner() const
{
    // The nearest widget among the ancestors decides the owner window; without one the active
    // window serves, which may be null.
    for (QObject* o = parent(); o; o = o->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(o))
            return widget->window();
    }
    return QApplication::activeWindow();
}

bool TSignED::SignBuffer(const QByteArray& msText, QByteArray& msSignature, TCertInfo* CertificateInfo,
                         TDateTime dtSigningTime)
{
    return DoSign(msText, msSignature, dtSigningTime, CertificateInfo);
}

bool TSignED::SignFile(const QString& sFileName, QByteArray& msSignature, TCertInfo* CertificateInfo,
                       TDateTime dtSigningTime)
{
    CheckSimpleSignVerify();
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.")
                            .arg(sFileName));
    const QByteArray text = file.readAll();
    file.close();
    return DoSign(text, msSignature, dtSigningTime, CertificateInfo);
}

bool TSignED::DoSign(const QByteArray& text, QByteArray& signature, TDateTime signingTime,
                     TCertInfo* certificateInfo)
{
    CheckSimpleSignVerify();
    TSigningTimer timer;
    if (signingTime != 0 && !FSilentMode)
        timer.Start();
    if (!FSilentMode) {
        if (!ChooseContainer())
            return false;
        if (FContainerInfo && FContainerInfo->IsPasswordSet && !AskPassword(FContainerInfo->ContainerName))
            return false;
    }
    if (FContainerNameAsContId.trimmed().isEmpty())
        throw Exception(QStringLiteral("Не задано имя контейнера."));
    if (!FContainerInfo)
        FContainerInfo = std::make_unique<TContainerInfo>();
    // After ChooseContainer both names agree, so this runs when the name was set separately, as in
    // silent mode. The description is read anew under the provider type held so far.
    if (FContainerInfo->ProviderType != CryptoServiceProviderType
        && FContainerNameAsContId != FContainerInfo->ContainerName) {
        const quint32 type = FContainerInfo->ProviderType;
        FContainerInfo = std::make_unique<TContainerInfo>();
        FSimpleSignVerify->GetContainerInfo(FContainerNameAsContId, *FContainerInfo, type);
    }
    timer.Stop();
    // Dates count in days, so 43 seconds add 43/86400, about 0.0005. A time of 0 stays exactly 0,
    // because the signing component reads that as the current time.
    const TDateTime added = signingTime == 0 ? 0 : double(timer.Tag()) / 86400.0;
    FSimpleSignVerify->SignByCont(*FContainerInfo, FPassword, text, signature, certificateInfo, signingTime + added);
    return true;
}

bool TSignED::ChooseContainer()
{
    TContainerList list;
    FSimpleSignVerify->GetContainerList(list, coListWithCert);
    if (list.isEmpty())
        throw Exception(QStringLiteral(
            "Нет ни одного подходящего сертификата.\r\nЕсли у вас есть носитель ключевой информации, вставьте его в "
            "USB-порт компьютера.\r\nЕсли носителя нет, убедитесь, что CryptoService запущен и повторите операцию"));
    qsizetype chosen = 0;
    if (list.size() > 1) {
        TChooseSignerForm dialog(DialogOwner());
        for (const TContainerListEntry& entry : list) {
            // Items go in by list order, so the index chosen in the dialog is also the index into
            // list.
            dialog.edtCertName->addItem(entry.Info.ProviderType == CryptoServiceProviderType
                                            ? entry.Info.ContainerName
                                            : entry.Info.CertData().CertName);
        }
        // A drop-down list starts with nothing chosen.
        dialog.edtCertName->setCurrentIndex(-1);
        if (RunDialog(dialog) != QDialog::Accepted)
            return false;
        chosen = dialog.edtCertName->currentIndex();
        if (chosen < 0 || chosen >= list.size())
            return false;
    }
    // The name is copied before the next line moves Info out of the entry; the other order could
    // read an emptied string.
    FContainerNameAsContId = list.at(chosen).Info.ContainerName;
    FContainerInfo = std::make_unique<TContainerInfo>(std::move(list[chosen].Info));
    return true;
}

bool TSignED::AskPassword(const QString& containerName)
{
    TEnterPasswordForm dialog(DialogOwner());
    dialog.setWindowTitle(QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(containerName));
    if (RunDialog(dialog) != QDialog::Accepted)
        return false;
    FPassword = dialog.edtPassword->text();
    return true;
}
