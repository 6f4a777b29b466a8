#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// Chooses the certificate to sign with, when there are several.
class TChooseSignerForm : public QDialog {
    Q_OBJECT
public:
    explicit TChooseSignerForm(QWidget* owner = nullptr);

    QLabel* lblCertName;
    QComboBox* edtCertName;
    QPushButton* btnChoose;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void edtCertNameChange();
};
