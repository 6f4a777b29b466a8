#pragma once

// Answers the notice board's modal windows from inside their loops: each window is noticed when
// it is shown and handed to the test's action right after. After the time limit every open
// dialog is rejected, so that a fault cannot leave a test stuck in a modal loop.
#include "clientlib/messageboard/qvoBackgroundFm.h"
#include "clientlib/messageboard/qvoMessageBoardFm.h"

#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

class TNoticeWindowDriver : public QObject {
public:
    // Each runs once per window; the default notices action closes the window.
    std::function<void(TfmBackground*)> OnBackground;
    std::function<void(TfmMessageBoard*)> OnNotices;

    int BackgroundShown = 0;
    int NoticesShown = 0;
    QString NoticesCaption;
    QString NoticesText;
    bool TimedOut = false;

    explicit TNoticeWindowDriver(int timeLimitMs = 15000)
    {
        qApp->installEventFilter(this);
        FLimit.setSingleShot(true);
        QObject::connect(&FLimit, &QTimer::timeout, [this] {
            TimedOut = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
        });
        FLimit.start(timeLimitMs);
    }
    ~TNoticeWindowDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* background = qobject_cast<TfmBackground*>(watched)) {
            ++BackgroundShown;
            QPointer<TfmBackground> form(background);
            QTimer::singleShot(0, background, [this, form] {
                if (form && OnBackground)
                    OnBackground(form);
            });
        } else if (auto* notices = qobject_cast<TfmMessageBoard*>(watched)) {
            ++NoticesShown;
            NoticesCaption = notices->windowTitle();
            NoticesText = notices->memNotices->toPlainText();
            QPointer<TfmMessageBoard> form(notices);
            QTimer::singleShot(0, notices, [this, form] {
                if (!form)
                    return;
                if (OnNotices)
                    OnNotices(form);
                else
                    form->btnClose->click();
            });
        }
        return false;
    }

private:
    QTimer FLimit;
};
