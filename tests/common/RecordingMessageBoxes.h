#pragma once

#include "platform/MessageBoxes.h"

#include <QList>
#include <deque>

// Records every message box and answers it from a queue of results; with the queue empty it
// answers the box's first button (OK or Yes). Installed for its lifetime.
class TRecordingMessageBoxes : public IMessageBoxService {
public:
    TRecordingMessageBoxes();
    ~TRecordingMessageBoxes() override;

    TMsgResult Show(const TMessageBoxRequest& request) override;

    void Answer(TMsgResult result) { FAnswers.push_back(result); }
    const QList<TMessageBoxRequest>& Boxes() const { return FBoxes; }
    QStringList Texts() const;
    void Clear() { FBoxes.clear(); }

private:
    QList<TMessageBoxRequest> FBoxes;
    std::deque<TMsgResult> FAnswers;
};
