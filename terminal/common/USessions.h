#pragma once

#include <QDialog>
#include <QString>
#include <QVector>

class QComboBox;
class QLabel;
class QPushButton;

// The one trading session the terminal follows, for the whole run. Every request about the
// session carries these; they keep their initial values until a session is taken.
extern int CurrentSectionId;     // sent as ID_SECTION; negative: no section
extern int CurrentSessionId;     // sent as ID_SESSION; negative: no session
extern int CurrentMarketTypeId;  // ID_TYPE_MARKET of the session
extern int CurrentSessionType;   // ID_SESSION_TYPE of the session
extern QString CurrentSessionName;

// The session choice window. The start-up chain creates it, runs Init once and shows it modally
// only when Init found more than one session.
class TFSessions : public QDialog {
    Q_OBJECT
public:
    explicit TFSessions(QWidget* parent = nullptr);
    ~TFSessions() override;

    // Loads the sessions of the current section: their number; 0 when there is none or the
    // service refused; -1 after a failure of the call, which it has shown. With exactly one
    // session that one is already the current session on return.
    int Init();

    // Handlers.
    void btnInputClick();  // the selected session becomes the current one; closes with OK
    void btnExitClick();   // closes with Cancel

    QComboBox* cbSessions = nullptr;
    QLabel* lbSession = nullptr;
    QPushButton* btnInput = nullptr;
    QPushButton* btnExit = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TakeSession(int index);

    // One entry per session in the order of the response; index = the combo box's item index.
    QVector<int> aiSessions;
    QVector<int> aiTypeMarket;
    QVector<int> aiSessionType;
    QVector<QString> asSessionName;
};
