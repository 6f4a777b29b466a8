#pragma once

#include <QString>

// Modal message boxes. All of the application's boxes go through one service, which tests
// replace to record the boxes and answer them.
enum class TMsgKind { Plain, Information, Question, Warning, Error };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class TMsgResult { Ok, Cancel, Yes, No, Retry };

struct TMessageBoxRequest {
    QString Caption;
    QString Text;  // always shown as plain text
    TMsgKind Kind = TMsgKind::Plain;
    TMsgButtons Buttons = TMsgButtons::Ok;
};

class IMessageBoxService {
public:
    virtual ~IMessageBoxService() = default;
    virtual TMsgResult Show(const TMessageBoxRequest& request) = 0;
};

IMessageBoxService& MessageBoxService();
void SetMessageBoxService(IMessageBoxService* service);  // nullptr restores the Qt boxes

// The application's title: the caption of plain boxes and of the default error box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// A plain box: the application's title, OK, no icon.
void ShowMessage(const QString& text);
TMsgResult MessageBox(const QString& text, const QString& caption, TMsgKind kind, TMsgButtons buttons);

// The application's default error box for a failure that reached the top: the application's
// title, an error icon, OK, and the message with a full stop added when it does not end in one.
void ShowException(const QString& message);
