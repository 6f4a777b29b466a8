/*
 * Builds the dialog that lets the user pick one certificate from a drop-down list. The code that
 * opens it fills edtCertName after construction, runs the dialog and then reads the current index.
 * Each change of the current text passes through edtCertNameChange, which keeps btnChoose enabled
 * exactly while a text is selected, so an empty choice cannot be confirmed with it.
 */
#include "clientlib/signing/qvoChooseSignerForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TChooseSignerForm::TChooseSignerForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ChooseSignerForm"));
    setWindowTitle(QStringLiteral("Выберите сертификат для подписи:"));
    // A single border and no border icons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedWidth(428);
    setMinimumHeight(119);
    setMaximumHeight(160);
    resize(428, 119);

    lblCertName = new QLabel(QStringLiteral("Владелец:"), this);
    lblCertName->setObjectName(QStringLiteral("lblCertName"));
    edtCertName = new QComboBox(this);
    edtCertName->setObjectName(QStringLiteral("edtCertName"));
    edtCertName->setFixedWidth(339);
    // The size hint no longer follows the longest item, so a long certificate name cannot stretch
    // the row. The tooltip set in edtCertNameChange gives the full text instead.
    edtCertName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lblCertName->setBuddy(edtCertName);

    btnChoose = new QPushButton(QStringLiteral("Выбрать"), this);
    btnChoose->setObjectName(QStringLiteral("btnChoose"));
    btnChoose->setDefault(true);
    btnChoose->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* row = new QHBoxLayout;
    row->addWidget(lblCertName);
    row->addWidget(edtCertName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(btnChoose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtCertName, &QComboBox::currentTextChanged, this, [this] { edtCertNameChange(); });
}

void TChooseSignerForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TChooseSignerForm::FormShow()
{
    edtCertName->setFocus();
}

void TChooseSignerForm::edtCertNameChange()
{
    const QString text = edtCertName->currentText();
    // Adding the first item to an empty list selects it and enables the button; a later
    // setCurrentIndex(-1) empties the text and disables it again.
    btnChoose->setEnabled(!text.isEmpty());
    edtCertName->setToolTip(text);
}
