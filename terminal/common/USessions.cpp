/*
 * Lets the user choose the trading session and keeps the choice in the global Current values that
 * requests are built from. Init asks the service for the section's sessions and fills the combo
 * box and four parallel lists, where one index means the same session in all of them. TakeSession
 * copies one entry into the globals, either from Init when there is a single session or from the
 * choose button.
 */
#include "terminal/common/USessions.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UTradeText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

int CurrentSectionId = 1;
int CurrentSessionId = -1;
int CurrentMarketTypeId = 1;
int CurrentSessionType = 0;
QString CurrentSessionName;

TFSessions::TFSessions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FSessions"));
    setWindowTitle(QStringLiteral("Выбор торговой сессии"));
    // A dialog frame with the system menu only: no resizing, no help or maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    lbSession = new QLabel(QStringLiteral("Сессия"), this);
    lbSession->setObjectName(QStringLiteral("lbSession"));
    lbSession->setTextFormat(Qt::PlainText);

    cbSessions = new QComboBox(this);
    cbSessions->setObjectName(QStringLiteral("cbSessions"));
    cbSessions->setEditable(false);
    cbSessions->setMinimumWidth(260);
    // The width does not follow the longest session name, so a long name cannot stretch the
    // fixed-size window.
    cbSessions->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lbSession->setBuddy(cbSessions);

    btnInput = new QPushButton(QStringLiteral(" Выбрать "), this);
    btnInput->setObjectName(QStringLiteral("btnInput"));
    btnInput->setDefault(true);
    btnExit = new QPushButton(QStringLiteral("Отмена"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    // Without this the button would become the default one when focused, and Enter would cancel
    // instead of choosing.
    btnExit->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnInput);
    buttons->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->addWidget(lbSession);
    layout->addWidget(cbSessions);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Fixed size: the layout's own size, so nothing is cut whatever the font.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnInput, &QPushButton::clicked, this, Guarded([this](bool) { btnInputClick(); }));
    connect(btnExit, &QPushButton::clicked, this, Guarded([this](bool) { btnExitClick(); }));
}

TFSessions::~TFSessions() = default;

// Spontaneous show events come from the window system, for instance after minimising; centring
// only on the others leaves a window where the user has moved it.
void TFSessions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

// The call and the reading of its answer fail separately: a refusal returns before the old lists
// are touched, an exception of the call goes on to clear them with the result already at -1.
int TFSessions::Init()
{
    int result = 0;
    if (CurrentSectionId < 0)
        return result;

    QString response;
    try {
        const std::shared_ptr<IKELM_SERV> intf = GetTradeIntf();
        const QString request = TRequestBuilder().Add(QStringLiteral("ID_SECTION"), CurrentSectionId).Text();
        QString errMsg;
        int errCode = 0;
        // A refusal is not shown here: start-up reports that no session was found.
        if (!intf->GetSessions(request, response, errMsg, errCode))
            return 0;
    } catch (...) {
        ShowMessage(ExceptionMessage(std::current_exception()));
        result = -1;
        // Drops whatever the failed call may have left, so that no session is listed from it.
        response.clear();
    }

    // A response that cannot be read ends the choice quietly with what was reached.
    try {
        // The combo box and the four lists are cleared and filled together; an entry missing in
        // one would make TakeSession mix two sessions.
        cbSessions->clear();
        aiSessions.clear();
        aiTypeMarket.clear();
        aiSessionType.clear();
        asSessionName.clear();

        const QList<TRecord> records = ReadRecords(response);
        if (records.isEmpty())
            return result;
        for (const TRecord& record : records) {
            const int id = record.IntValue(QStringLiteral("ID_SESSION"), 0);
            QString name = record.Value(QStringLiteral("NAME_SESSION"));
            if (name.isEmpty())
                name = QStringLiteral("???");
            aiSessions.append(id);
            aiTypeMarket.append(record.IntValue(QStringLiteral("ID_TYPE_MARKET"), 1));
            aiSessionType.append(record.IntValue(QStringLiteral("ID_SESSION_TYPE"), 0));
            asSessionName.append(name);
            cbSessions->addItem(QString::number(id) + QStringLiteral(" - ") + name);
        }
        if (records.size() == 1)
            TakeSession(0);
        cbSessions->setCurrentIndex(0);
        // Set only after the last record, so an exception on the way returns 0 even if some
        // entries were already added.
        result = int(records.size());
    } catch (...) {
    }
    return result;
}

// The index must lie within the lists, as at() does not accept another. CurrentSectionId stays as
// it is.
void TFSessions::TakeSession(int index)
{
    CurrentSessionId = aiSessions.at(index);
    CurrentMarketTypeId = aiTypeMarket.at(index);
    CurrentSessionType = aiSessionType.at(index);
    CurrentSessionName = asSessionName.at(index);
}

void TFSessions::btnInputClick()
{
    // An empty combo box gives -1 here.
    const int index = cbSessions->currentIndex();
    // Nothing listed, nothing to take: the window stays open.
    if (index < 0 || index >= aiSessions.size())
        return;
    // The globals are set before the window closes, so the code that showed it finds the new
    // session at once.
    TakeSession(index);
    accept();
}

// Cancelling leaves the Current values untouched.
void TFSessions::btnExitClick()
{
    reject();
}
