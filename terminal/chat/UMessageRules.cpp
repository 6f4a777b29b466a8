/*
 * Holds the state of one chat apart from its controls: traders, received messages, the rows of
 * both grids, and the texts and sizes derived from them. A trader answer goes into SetTraders,
 * after which FillTradersGrid builds the visible rows for a firm. A message answer goes into
 * StoreMessages, after which AppendMessageRows turns the new messages into rows, taking names from
 * the trader list. Rows are sorted in place, and each message row carries the index of its message
 * so that ReplyTarget still finds it after a sort.
 */
#include "terminal/chat/UMessageRules.h"

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "terminal/service/UTradeText.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int BrokerRole = 4;
constexpr int HintLineLength = 100;

bool IsBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

int IntOf(const TRecord& record, const char* key)
{
    const QString text = record.Value(QLatin1String(key));
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

quint32 MessageIdOf(const TRecord& record)
{
    const QString text = record.Value(QStringLiteral("ID_MSG"));
    qint64 value = 0;
    // Ids run up to 4294967295, beyond a 32-bit int, hence the 64-bit parse; -1 or 4294967296 is
    // refused instead of wrapping in the cast below.
    if (!TryStrToInt64(text, value) || value < 0 || value > qint64(std::numeric_limits<quint32>::max()))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return quint32(value);
}

TRequestBuilder SessionRequest(int sectionId, int sessionId)
{
    TRequestBuilder b;
    b.Add(QStringLiteral("ID_SECTION"), sectionId).Add(QStringLiteral("ID_SESSION"), sessionId);
    return b;
}

} // namespace

QString AllFirmsCaption()
{
    return QStringLiteral("ВСЕ");
}

void TChatGridSort::Press(int column)
{
    // Direction is worked out before Column is overwritten, since it depends on the previous
    // press. A first press on column 2 gives 1, the next -1, the third 1 again.
    Direction = column == Column ? -Direction : 1;
    Column = column;
}

void SortChatRows(QList<TChatGridRow>& rows, int column, int direction)
{
    const qsizetype n = rows.size();
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype j = i + 1; j < n; ++j) {
            // Both texts are read anew for each pair because a swap changes row i. Equal texts can
            // change places: B1, B2, A sorted ascending by the letter swaps B1 with A and ends as
            // A, B2, B1.
            const QString a = rows.at(i).Cells.value(column);
            const QString b = rows.at(j).Cells.value(column);
            if (direction > 0 ? b < a : b > a)
                rows.swapItemsAt(i, j);
        }
}

TChatLayout ChatRoleLayout(int role, int messagesPanelWidth)
{
    TChatLayout l;
    // The text column gets what the fixed columns and 5 spare pixels leave, never less than 0: a
    // panel of 800 gives the broker 800 - 340 - 5 = 455 and other roles 495.
    const auto rest = [messagesPanelWidth](int others) { return std::max(0, messagesPanelWidth - others - 5); };
    if (role == BrokerRole) {
        l.TradersPanelWidth = 400;
        l.SendAllVisible = true;
        l.SendEnabled = true;
        l.TemplatesMenu = true;
        l.TraderColumns = {40, l.TradersPanelWidth - 40 - 5};
        l.MessageColumns = {140, 140, 60, rest(140 + 140 + 60)};
    } else {
        l.SendEnabled = role == 3 || role == 5 || role == 6;
        l.MessageColumns = {100, 140, 60, rest(100 + 140 + 60)};
    }
    return l;
}

QString ChatCounterText(int length)
{
    return QStringLiteral("%1/%2").arg(length).arg(MaxMessageLength);
}

bool ChatRefusesCharacter(int length, QChar character)
{
    return length >= MaxMessageLength && character != u'\b';
}

QString ChatTextToSend(const QString& editorText)
{
    QString out;
    out.reserve(editorText.size());
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        const QChar c = editorText.at(i);
        if (IsBreak(c)) {
            if (c == u'\r' && i + 1 < editorText.size() && editorText.at(i + 1) == u'\n')
                ++i;
            out.append(QLatin1Char(' '));
        } else {
            out.append(c);
        }
    }
    // The cut comes after the breaks are replaced, so a CR LF pair counts as one character. When
    // place 400 holds the first half of a surrogate pair, 399 are kept.
    qsizetype cut = std::min<qsizetype>(out.size(), MaxMessageLength);
    // A character outside the basic plane is not cut in half.
    if (cut < out.size() && cut > 0 && out.at(cut - 1).isHighSurrogate())
        --cut;
    return out.left(cut);
}

int ChatRecipient(bool sendAllVisible, bool sendAllTicked, int currentTrader)
{
    if (!sendAllVisible)
        return ChatId::Broker;
    return sendAllTicked ? ChatId::Everyone : currentTrader;
}

QString ChatWrapHintText(const QString& text)
{
    QStringList lines;
    for (qsizetype at = 0; at < text.size(); at += HintLineLength)
        lines << text.mid(at, HintLineLength);
    return lines.join(QStringLiteral("\n\r"));
}

// A cell from 0 to 19 with 8 points: 11 / 2 = 5.5 rounds to 6, so the text starts at 5. From 0 to
// 17 it is 4.5, which rounds to 4, and the text starts at 3.
int ChatCellTextTop(int top, int bottom, int fontPoints)
{
    // Halves round to even, as the system's Round does.
    return top + int(std::lrint((bottom - top - fontPoints) / 2.0)) - 1;
}

QString ChatCountCaption(const QString& tabCaption, int count)
{
    if (count <= 0)
        return tabCaption;
    return tabCaption + QStringLiteral(" [") + QString::number(count) + QLatin1Char(']');
}

QString ChatGetAllTradersRequest(int sectionId, int sessionId)
{
    return SessionRequest(sectionId, sessionId).Text();
}

QString ChatSendMessageRequest(int sectionId, int sessionId, int idTo, const QString& text)
{
    return SessionRequest(sectionId, sessionId)
        .Add(QStringLiteral("ID_TO"), idTo)
        .Add(QStringLiteral("MSG_TEXT"), text)
        .Text();
}

QString ChatReceiveMessageRequest(int sectionId, int sessionId, quint32 lastMessageId)
{
    // The id is widened to 64 bits because one above 2147483647 does not fit an int.
    return SessionRequest(sectionId, sessionId).Add(QStringLiteral("ID_MSG"), qint64(lastMessageId)).Text();
}

QString ChatGetCountNewMsgRequest(int sectionId, int sessionId, quint32 lastMessageId)
{
    return SessionRequest(sectionId, sessionId).Add(QStringLiteral("ID_MSG"), qint64(lastMessageId)).Text();
}

QString ChatGetMessageTemplRequest(const QString& softwareId)
{
    return TRequestBuilder().Add(QStringLiteral("SOFT_GUID"), softwareId).Text();
}

int ChatNewMessageCount(const QString& response)
{
    return ReadWhole(response).IntValue(QStringLiteral("COUNT_NEW_MSG"), 0);
}

QStringList ChatTemplates(const QString& response)
{
    QStringList result;
    for (const TRecord& r : ReadRecords(response))
        result << r.Value(QStringLiteral("MSG_TEMPL"));
    return result;
}

// --- TMessageRules --------------------------------------------------------------------------------

void TMessageRules::SetTraders(const QList<TRecord>& records)
{
    // The entry made by AddMyself goes with the old list and has to be added again. The grid's
    // rows and CurTrader are left alone, so the rows show the old traders until FillTradersGrid
    // runs.
    FFirms.clear();
    FTraders.clear();
    for (const TRecord& r : records) {
        const QString firm = r.Value(QStringLiteral("NAME_FIRM"));
        if (!FFirms.contains(firm))
            FFirms << firm;
    }
    for (const TRecord& r : records)
        FTraders.append({r.Value(QStringLiteral("ID_TRADER")), r.Value(QStringLiteral("FIO_TRADER")),
                         r.Value(QStringLiteral("NAME_FIRM"))});
}

void TMessageRules::AddMyself(int traderId)
{
    // The firm "-" is not added to FFirms, so this entry shows when all traders are listed or "-"
    // itself is asked for.
    FTraders.append({QString::number(traderId), QStringLiteral("Вы"), QStringLiteral("-")});
}

void TMessageRules::FillTradersGrid(bool all, const QString& firm)
{
    FTraderRows.clear();
    for (const TChatTrader& t : std::as_const(FTraders))
        if (all || t.Firm == firm)
            FTraderRows.append({{t.Id, t.Name}, -1});
}

// Looks through the shown rows, so a trader hidden by the firm filter gives -1. The result holds
// until the next sort or fill.
int TMessageRules::TraderRowOf(int traderId) const
{
    const QString id = QString::number(traderId);
    for (qsizetype i = 0; i < FTraderRows.size(); ++i)
        if (FTraderRows.at(i).Cells.value(0) == id)
            return int(i);
    return -1;
}

std::optional<QString> TMessageRules::DisplayName(int id) const
{
    if (id == ChatId::Everyone)
        return QStringLiteral("Всем");
    if (id == ChatId::Broker)
        return QStringLiteral("Маклер");
    const QString key = QString::number(id);
    for (const TChatTrader& t : FTraders)
        if (t.Id == key)
            return t.Name + QStringLiteral(" (") + t.Firm + QLatin1Char(')');
    return std::nullopt;
}

void TMessageRules::StoreMessages(const QList<TRecord>& records)
{
    // Every id is read before anything is kept, so a malformed answer leaves the chat as it was.
    QList<TChatMessage> incoming;
    incoming.reserve(records.size());
    for (const TRecord& r : records) {
        TChatMessage m;
        m.Id = MessageIdOf(r);
        m.From = IntOf(r, "ID_FROM");
        m.To = IntOf(r, "ID_TO");
        m.Time = r.Value(QStringLiteral("MSG_TIME"));
        m.Text = r.Value(QStringLiteral("MSG_TEXT"));
        incoming.append(std::move(m));
    }
    for (TChatMessage& m : incoming) {
        // The last record decides, not the highest id: an answer with 7 and then 5 leaves 5. An
        // empty answer keeps the old id.
        FLastMessageID = m.Id;
        FMessages.append(std::move(m));
    }
}

QString TMessageRules::NameOf(int id, bool& reloaded, const std::function<void()>& reloadTraders)
{
    if (std::optional<QString> name = DisplayName(id))
        return *name;
    // One reload per batch: a second one right after the first cannot know more.
    if (!reloaded && reloadTraders) {
        reloaded = true;
        reloadTraders();
        if (std::optional<QString> name = DisplayName(id))
            return *name;
    }
    return QString::number(id);
}

int TMessageRules::AppendMessageRows(const std::function<void()>& reloadTraders)
{
    bool reloaded = false;
    int added = 0;
    // Rows and messages grow in step and sorting merely reorders rows, so the row count is the
    // index of the first message without a row: with 5 rows and 7 messages, messages 5 and 6 are
    // added.
    for (qsizetype i = FMessageRows.size(); i < FMessages.size(); ++i) {
        // A copy, so it stays valid even if reloadTraders changes the message list.
        const TChatMessage m = FMessages.at(i);
        const QString from = NameOf(m.From, reloaded, reloadTraders);
        const QString to = NameOf(m.To, reloaded, reloadTraders);
        FMessageRows.append({{from, to, m.Time, m.Text}, int(i)});
        ++added;
    }
    return added;
}

std::optional<int> TMessageRules::ReplyTarget(int dataRow) const
{
    if (dataRow < 0 || dataRow >= FMessageRows.size())
        return std::nullopt;
    const int index = FMessageRows.at(dataRow).Message;
    if (index < 0 || index >= FMessages.size())
        return std::nullopt;
    const TChatMessage& m = FMessages.at(index);
    // The special ids are negative and fail both tests: a message from the broker (-2) to trader
    // 17 answers 17, one from the broker to everyone (-1) has no target.
    if (m.From > 0)
        return m.From;
    if (m.To > 0)
        return m.To;
    return std::nullopt;
}

void TMessageRules::SortMessages(int column)
{
    // Press comes first, as the sort uses the direction it sets. Rows appended later stand below
    // the sorted ones until the next press.
    FOrderMsg.Press(column);
    SortChatRows(FMessageRows, column, FOrderMsg.Direction);
}

void TMessageRules::SortTraders(int column)
{
    FOrderTr.Press(column);
    SortChatRows(FTraderRows, column, FOrderTr.Direction);
}
