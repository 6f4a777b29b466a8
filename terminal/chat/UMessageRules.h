#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class TRecord;

// The rules of the chat: the request texts, what is read from the answers, the traders and the
// messages received, the two grids' rows and their sorting, the role layout and the count on the
// tab. The frame (UMessageFrame) holds the controls and carries out what these give.

// Special ids in ID_FROM and ID_TO.
namespace ChatId {
constexpr int Everyone = -1;  // shown "Всем"
constexpr int Broker = -2;    // shown "Маклер"
} // namespace ChatId

// A message holds at most this many characters.
inline constexpr int MaxMessageLength = 400;

// The first entry of the firm list, which shows every trader.
QString AllFirmsCaption();

// One trader as received: ID_TRADER, FIO_TRADER, NAME_FIRM.
struct TChatTrader {
    QString Id;
    QString Name;
    QString Firm;
    bool operator==(const TChatTrader&) const = default;
};

// One message as received; the ids were checked to be integers when it was stored.
struct TChatMessage {
    quint32 Id = 0;  // ID_MSG
    int From = 0;    // ID_FROM
    int To = 0;      // ID_TO
    QString Time;    // MSG_TIME as received
    QString Text;    // MSG_TEXT as received
};

// A row of a grid below its header: the cells as shown, and for the messages grid the index of
// the message in the received list, so that a sorted row still knows its message.
struct TChatGridRow {
    QStringList Cells;
    int Message = -1;
    bool operator==(const TChatGridRow&) const = default;
};

// The last sort of a grid: column -1 at first, direction 1 ascending, -1 descending.
struct TChatGridSort {
    int Column = -1;
    int Direction = 1;
    // A press on the header over the column: the same column again reverses, another sorts ascending.
    void Press(int column);
};

// Every row compared with every later one by the column's text, character code by character
// code; ascending swaps when the later text is smaller, descending when it is larger. This
// exchange order decides where equal texts end up.
void SortChatRows(QList<TChatGridRow>& rows, int column, int direction);

// What the role decides about the frame's layout.
struct TChatLayout {
    int TradersPanelWidth = 0;   // 0: the traders panel is hidden
    bool SendAllVisible = false; // "Отправить всем"
    bool SendEnabled = true;     // the send button and the editor
    bool TemplatesMenu = false;  // the template menu is the editor's popup menu
    std::array<int, 2> TraderColumns{};   // "ID", "ФИО Трейдера"
    std::array<int, 4> MessageColumns{};  // "От кого", "Кому", "Время", "Сообщение"
};
TChatLayout ChatRoleLayout(int role, int messagesPanelWidth);

inline const QStringList ChatTraderCaptions{QStringLiteral("ID"), QStringLiteral("ФИО Трейдера")};
inline const QStringList ChatMessageCaptions{QStringLiteral("От кого"), QStringLiteral("Кому"),
                                             QStringLiteral("Время"), QStringLiteral("Сообщение")};

// The editor's counter: "12/400".
QString ChatCounterText(int length);
// Whether the editor refuses a typed character while it holds length characters. Backspace
// shortens the text and is always let through.
bool ChatRefusesCharacter(int length, QChar character);
// The text to send: every line break becomes one blank, then the first 400 characters.
QString ChatTextToSend(const QString& editorText);
// ID_TO: the broker when "Отправить всем" is hidden (every role but 4), everyone when it is
// shown and ticked, else the selected trader (0 when none was selected).
int ChatRecipient(bool sendAllVisible, bool sendAllTicked, int currentTrader);

// The grid's hint for a long text: lines of 100 characters joined by LF CR.
QString ChatWrapHintText(const QString& text);
// Where a cell's text starts: Top + round((Bottom - Top - font size in points) / 2) - 1.
int ChatCellTextTop(int top, int bottom, int fontPoints);

// The tab's caption for a count of new messages: the caption itself for 0 or less, else
// "<caption> [<count>]"; the tab is yellow exactly when the count is above 0.
QString ChatCountCaption(const QString& tabCaption, int count);

// Requests, each field followed by the field separator, the last by the record terminator.
QString ChatGetAllTradersRequest(int sectionId, int sessionId);
QString ChatSendMessageRequest(int sectionId, int sessionId, int idTo, const QString& text);
QString ChatReceiveMessageRequest(int sectionId, int sessionId, quint32 lastMessageId);
QString ChatGetCountNewMsgRequest(int sectionId, int sessionId, quint32 lastMessageId);
QString ChatGetMessageTemplRequest(const QString& softwareId);

// Answers: COUNT_NEW_MSG (0 when missing or no number); MSG_TEMPL of every record.
int ChatNewMessageCount(const QString& response);
QStringList ChatTemplates(const QString& response);

// The traders and the messages of one chat, with the rows of its two grids.
class TMessageRules {
public:
    // --- traders ---
    // The answer of GetAllTraders: the firms (distinct, in order of first appearance) and the
    // traders replace the old ones.
    void SetTraders(const QList<TRecord>& records);
    // The user's own entry: the id, "Вы", "-".
    void AddMyself(int traderId);
    const QStringList& Firms() const { return FFirms; }
    const QList<TChatTrader>& Traders() const { return FTraders; }
    // The traders grid for the chosen firm: every trader when all is true, else those whose
    // NAME_FIRM equals the firm. Replaces the grid's rows.
    void FillTradersGrid(bool all, const QString& firm);
    const QList<TChatGridRow>& TraderRows() const { return FTraderRows; }
    // The row showing the trader with this id (compared as text); -1 when there is none.
    int TraderRowOf(int traderId) const;
    // The name of an id: "Всем", "Маклер", or FIO_TRADER (NAME_FIRM); nullopt when unknown.
    std::optional<QString> DisplayName(int id) const;

    // --- messages ---
    // The answer of ReceiveMessage, appended in order; the last message id follows each record.
    // Throws EConvertError, with nothing stored, when an ID_MSG, ID_FROM or ID_TO is no integer.
    void StoreMessages(const QList<TRecord>& records);
    const QList<TChatMessage>& Messages() const { return FMessages; }
    quint32 LastMessageID() const { return FLastMessageID; }
    void SetLastMessageID(quint32 id) { FLastMessageID = id; }
    // Adds a row for every stored message that has none yet and answers how many were added.
    // An id still unknown runs reloadTraders once per call and is looked up again; still unknown,
    // it shows as its number.
    int AppendMessageRows(const std::function<void()>& reloadTraders);
    const QList<TChatGridRow>& MessageRows() const { return FMessageRows; }
    // Whom a reply to the message shown in the data row goes to: its sender when above 0, else
    // its recipient when above 0; nullopt for none.
    std::optional<int> ReplyTarget(int dataRow) const;

    // --- sorting ---
    // A press over the header of the grid, column c: the direction and the sort as described.
    void SortMessages(int column);
    void SortTraders(int column);
    const TChatGridSort& MessagesSort() const { return FOrderMsg; }
    const TChatGridSort& TradersSort() const { return FOrderTr; }

    // The recipient chosen in the traders grid; 0 until one is chosen.
    int CurTrader = 0;

private:
    QString NameOf(int id, bool& reloaded, const std::function<void()>& reloadTraders);

    QStringList FFirms;
    QList<TChatTrader> FTraders;
    QList<TChatMessage> FMessages;
    quint32 FLastMessageID = 0;
    QList<TChatGridRow> FTraderRows;
    QList<TChatGridRow> FMessageRows;
    TChatGridSort FOrderMsg;
    TChatGridSort FOrderTr;
};
