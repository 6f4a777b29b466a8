#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// The notices window: the text read-only in a memo, and a button that closes the window.
class TfmMessageBoard : public QDialog {
    Q_OBJECT
public:
    explicit TfmMessageBoard(QWidget* parent = nullptr);

    // Shown as plain text; CR LF, a lone CR and a lone LF each end a line, as in the memo.
    void SetNotices(const QString& text);

    QPlainTextEdit* memNotices = nullptr;
    QPushButton* btnClose = nullptr;
};

// Shows the notices window modally with the caption and the text, and frees it.
void ShowMessageBoardForm(const QString& caption, const QString& text);
