/*
 * Builds the password dialog: one masked input line with a confirm and a cancel button. The caller
 * may replace the window title after construction, runs the dialog, and reads edtPassword while
 * the object still exists. The text is not checked here, so an empty password can be confirmed
 * too.
 */
#include "clientlib/signing/qvoEnterPasswordForm.h"

#include "platform/AppearanceHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEnterPasswordForm::TEnterPasswordForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("EnterPasswordForm"));
    setWindowTitle(QStringLiteral("Введите пароль для доступа к личному ключу"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setFixedHeight(102);
    setMinimumWidth(418);
    resize(418, 102);

    lblPassword = new QLabel(QStringLiteral("Пароль:"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    edtPassword = new QLineEdit(this);
    edtPassword->setObjectName(QStringLiteral("edtPassword"));
    edtPassword->setFixedWidth(341);
    MaskWithStars(edtPassword);
    lblPassword->setBuddy(edtPassword);

    btnOk = new QPushButton(QStringLiteral("Ввод"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // As the default button it is also pressed by Enter in the password line, so the user need not
    // leave the keyboard.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* row = new QHBoxLayout;
    row->addWidget(lblPassword);
    row->addWidget(edtPassword, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEnterPasswordForm::showEvent(QShowEvent* event)
{
    // The base class handles the event first; focus then goes to the input line each time the
    // dialog is shown, not just the first time.
    QDialog::showEvent(event);
    FormShow();
}

void TEnterPasswordForm::FormShow()
{
    edtPassword->setFocus();
}
