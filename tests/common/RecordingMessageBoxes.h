#pragma once

#include "platform/MessageBoxes.h"

#include <QList>
#include <QStringList>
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

// Writes every box's text as "Box:<text>" into a log the test keeps with other steps, so that the
// order of boxes and calls shows.
class TLoggedMessageBoxes : public TRecordingMessageBoxes {
public:
    explicit TLoggedMessageBoxes(QStringList& log) : FLog(log) {}
    TMsgResult Show(const TMessageBoxRequest& request) override
    {
        FLog << QStringLiteral("Box:") + request.Text;
        return TRecordingMessageBoxes::Show(request);
    }

private:
    QStringList& FLog;
};
