#pragma once

#include "clientlib/signing/qvoSSVCore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QDialog;

// Signs a file or a block of memory with a key container the user chooses, asking for its password,
// through a linked signing component. The signing time the caller gives is advanced by the whole
// seconds the user spends in the dialogs. Used on the user-interface thread, except in SilentMode.
class TSignED : public QObject {
    Q_OBJECT
public:
    explicit TSignED(QObject* owner = nullptr);
    ~TSignED() override;

    QString About() const { return FAbout; }
    void SetAbout(const QString&) { FAbout = QString::fromLatin1(SignComponentAbout); }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& value) { FPassword = value; }
    QString ContainerNameAsContId() const { return FContainerNameAsContId; }
    // Drops the held description when it no longer names the container stored so far.
    void SetContainerNameAsContId(const QString& value);
    bool SilentMode() const { return FSilentMode; }
    void SetSilentMode(bool value) { FSilentMode = value; }
    TSimpleSignVerify* SimpleSignVerify() const { return FSimpleSignVerify; }
    void SetSimpleSignVerify(TSimpleSignVerify* value) { FSimpleSignVerify = value; }
    // The description of the container to sign with; null when none is held.
    const TContainerInfo* ContainerInfo() const { return FContainerInfo.get(); }

    // True when signed, false when the user cancelled a dialog; failures raise.
    bool SignBuffer(const QByteArray& msText, QByteArray& msSignature, TCertInfo* CertificateInfo,
                    TDateTime dtSigningTime);
    bool SignFile(const QString& sFileName, QByteArray& msSignature, TCertInfo* CertificateInfo,
                  TDateTime dtSigningTime);

    // How a dialog is shown; tests answer the dialogs through it. Empty: modally.
    using TDialogRunner = std::function<int(QDialog&)>;
    static void SetDialogRunner(TDialogRunner runner);

private:
    void CheckSimpleSignVerify() const;
    bool DoSign(const QByteArray& text, QByteArray& signature, TDateTime signingTime, TCertInfo* certificateInfo);
    bool ChooseContainer();
    bool AskPassword(const QString& containerName);
    QWidget* DialogOwner() const;

    QString FAbout = QString::fromLatin1(SignComponentAbout);
    QString FPassword;
    QString FSignerNameAsCertId;  // kept, not used
    QString FContainerNameAsContId;
    std::unique_ptr<TContainerInfo> FContainerInfo;
    bool FSilentMode = false;
    QPointer<TSimpleSignVerify> FSimpleSignVerify;
};
