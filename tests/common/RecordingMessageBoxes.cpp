/*
 * Takes the place of the message box service in tests, so that no window waits for a user. Show
 * records the request first and then answers from the queue, or by the buttons once the queue is
 * empty.
 */
#include "tests/common/RecordingMessageBoxes.h"

#include <QStringList>

TRecordingMessageBoxes::TRecordingMessageBoxes() { SetMessageBoxService(this); }

// Leaves no service installed rather than the previous one, so lifetimes of two recorders should
// not be nested.
TRecordingMessageBoxes::~TRecordingMessageBoxes() { SetMessageBoxService(nullptr); }

TMsgResult TRecordingMessageBoxes::Show(const TMessageBoxRequest& request)
{
    FBoxes.append(request);
    if (!FAnswers.empty()) {
        const TMsgResult r = FAnswers.front();
        FAnswers.pop_front();
        return r;
    }
    switch (request.Buttons) {
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoCancel:
        return TMsgResult::Yes;
    case TMsgButtons::RetryCancel:
        return TMsgResult::Retry;
    default:
        return TMsgResult::Ok;
    }
}

QStringList TRecordingMessageBoxes::Texts() const
{
    QStringList texts;
    for (const auto& b : FBoxes)
        texts << b.Text;
    return texts;
}
