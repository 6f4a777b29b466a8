#pragma once

#include "terminal/common/UTabHost.h"
#include "terminal/chat/UMessageRules.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IKELM_SERV;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class TRecord;
class TTabColorStyle;

// The chat frame of the messages tab: the broker writes to a trader chosen from a list filtered
// by firm, or to everyone; everyone else writes to the broker. Messages come in incrementally
// (everything newer than the last one received) and the number of unread ones shows on the tab.
// Every service call goes through the interface the frame was created with; a refusal or a
// failure of a call shows nothing.
class TFMessage : public QFrame, public IMessageFrame {
    Q_OBJECT
public:
    explicit TFMessage(const TMessageFrameArgs& args);
    ~TFMessage() override;

    // IMessageFrame
    QWidget* Widget() override { return this; }
    void GetAllTradersMsg() override;
    void GetTemplates() override;
    void AddMyself(int traderId) override;
    // Throws EConvertError when an answer's ID_MSG, ID_FROM or ID_TO is no integer.
    void GetMessages() override;
    void GetNewMsgCount() override;

    // The records of an answer.
    void SetTraders(const QList<TRecord>& traders);
    void SetMessages(const QList<TRecord>& messages);

    quint32 LastMessageID() const { return FRules.LastMessageID(); }
    void SetLastMessageID(quint32 id) { FRules.SetLastMessageID(id); }
    const std::shared_ptr<IKELM_SERV>& TradeIntf() const { return FTradeIntf; }
    void SetTradeIntf(std::shared_ptr<IKELM_SERV> intf) { FTradeIntf = std::move(intf); }

    const TMessageRules& Rules() const { return FRules; }
    int CurTrader() const { return FRules.CurTrader; }
    // The messages grid's hint as the hint rule left it (shown as plain text); empty: none.
    QString MessagesHint() const { return FHint; }
    // The messages tab is shown yellow for new messages.
    bool TabHighlighted() const;

    // Handlers. Rows are the grids' rows with 0 the header row.
    void mMessageChange();
    // A typed character; true when it is refused.
    bool mMessageKeyPress(QChar key);
    void FrameResize();
    void sgMessagesDblClick();
    void sgMessagesMouseDown(int row, int column);
    // The mouse over a cell; -1 outside the cells.
    void sgMessagesMouseMove(int row, int column);
    void sgTradersMouseDown(int row, int column);
    void sgTradersSelectCell(int column, int row);
    void btSendMouseEnter();
    void btSendMouseLeave();
    void btSendClick();
    void cbFirmsChange();
    void btnParticipantsRefreshClick();
    void TemplateItemClick(QAction* item);
    // The trader with this id becomes the recipient when the list has them.
    void SelectTraderById(int id);

    // Controls.
    QFrame* pnlMessages = nullptr;
    QTableWidget* sgMessages = nullptr;
    QFrame* pnlTraders = nullptr;
    QLabel* pnlTradersTitle = nullptr;
    QFrame* pnFirm = nullptr;
    QLabel* lbFirm = nullptr;
    QComboBox* cbFirms = nullptr;
    QPushButton* btnParticipantsRefresh = nullptr;
    QTableWidget* sgTraders = nullptr;
    QFrame* pnlBottom = nullptr;
    QTextEdit* mMessage = nullptr;
    QLabel* btSend = nullptr;
    QCheckBox* chbSendAll = nullptr;
    QLabel* pnMessageSize = nullptr;
    QMenu* pmTemplates = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TTradeOp = bool (IKELM_SERV::*)(const QString&, QString&, QString&, int&);
    // The call through FTradeIntf; false for a refusal and for any failure of the call.
    // failure, when given, takes the refusal's ErrMsg or the failure's text.
    bool Call(TTradeOp op, const QString& request, QString& response, QString* failure = nullptr);
    void ShowStatus(const QString& text);

    void BuildControls();
    void ApplyRoleLayout();
    void SizeColumns();
    void SendCurrentMessage();
    void SortGridByColumn(QTableWidget* grid);
    void FillFirms();
    void FillTradersGrid();
    void WriteTraderRows();
    void AppendMessageRows();
    void WriteMessageRows(int from);
    void ShowTemplatesMenu(const QPoint& pos);
    void SetSendColours(bool hot);
    void SetHint(const QString& hint);

    QTabWidget* Tabs() const;
    void ShowTabCount(int count);

    int FRole = 0;
    std::shared_ptr<IKELM_SERV> FTradeIntf;
    QString FSoftwareID;
    QString FTabCaption;
    std::function<void(const QString&)> FShowStatus;
    QPointer<QWidget> FOwner;
    TMessageRules FRules;
    TChatLayout FLayout;
    QString FHint;
    bool FWriting = false;  // rows are being written: no selection handler
    QPointer<QTabBar> FStyledBar;
    TTabColorStyle* FTabStyle = nullptr;
};

// The chat frame for the main window's messages tab (the factory of MainTabFactories().Messages).
std::unique_ptr<IMessageFrame> MakeMessageFrame(IMainHost& host, const TMessageFrameArgs& args);
