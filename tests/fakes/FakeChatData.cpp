/*
 * Answers the chat calls of the fake exchange from a book of traders, messages, templates and
 * senders held in memory. Each request goes from the handler registered by MountFakeChat to a
 * method that checks its fields, takes the mutex, reads or extends the book, and returns records
 * as trade text. The session key in the request's Account decides who is speaking, and so which
 * messages are visible. A sent message lands in the same book, so later receive and count calls
 * see it.
 */
#include "tests/fakes/FakeChatData.h"

#include "tests/fakes/FakeFields.h"
#include "tests/fakes/FakeLoginService.h"

#include <QTime>

#include <algorithm>

namespace {

using namespace FakeFields;

const QString NoTrader = QStringLiteral("Трейдер не найден");
const QString NoSession = QStringLiteral("Сессия не найдена");
const QString NoSoftware = QStringLiteral("Приложение не указано");
// Negative ids keep these two apart from the demo traders, whose ids are positive. BrokerId serves
// as both sender and recipient, EveryoneId only as a recipient.
constexpr qint32 BrokerId = -2;
constexpr qint32 EveryoneId = -1;

// Surrounding blanks are ignored. On text that is no number it returns false and leaves value at
// 0, which callers with an optional field rely on.
bool IntOf(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

TFakeChatBook FakeDemoChatBook()
{
    TFakeChatBook book;
    const QString firm11 = U("ООО «Зерноторг»");
    const QString firm12 = U("ОАО «Агрокомбинат Северный»");
    const QString firm13 = U("ЗАО «Полесье-Трейд»");
    book.Traders = {
        {101, U("Петров Сергей Николаевич"), firm11},
        {102, U("Ковалёва Анна Игоревна"), firm11},
        {121, U("Сидоренко Павел Андреевич"), firm12},
        {131, U("Мельник Ольга Викторовна"), firm13},
        {132, U("Жук Дмитрий Олегович"), firm13},
    };
    // The set covers each kind of visibility: trader 101 can read messages 1, 2 and 3, but not 4,
    // which is between trader 121 and the broker.
    book.Messages = {
        {1, 1, 15, BrokerId, EveryoneId, U("09:00:05"), U("Добрый день! Торговая сессия открыта.")},
        {2, 1, 15, 101, BrokerId, U("09:02:41"), U("Просим уточнить время окончания периода торгов.")},
        {3, 1, 15, BrokerId, 101, U("09:03:10"), U("Период торгов продлится до 11:00.")},
        {4, 1, 15, 121, BrokerId, U("09:05:27"), U("Заявка №2 подана с ошибкой в цене, прошу снять её с торгов.")},
    };
    book.Templates = {
        U("Торговая сессия открыта."),
        U("Внимание! Период торгов завершается через 5 минут."),
        U("Уточните, пожалуйста, параметры заявки."),
        U("Допуск заявок выполнен."),
    };
    // Roles 3 and 4 speak as the broker, and other roles under their own TraderID. A key missing
    // from this hash is refused by the calls that look up the sender.
    for (const TFakeLoginUser& user : FakeDemoLoginUsers())
        book.AccountSenders.insert(user.SessionKey, user.Role == 3 || user.Role == 4 ? BrokerId : user.TraderID);
    return book;
}

// Returns a copy made under the lock, so a test can inspect it while requests go on changing the
// book.
TFakeChatBook TFakeChatData::Snapshot() const
{
    const std::lock_guard lock(FMutex);
    return FBook;
}

// The callback edits the book in place with the mutex held, so a group of changes appears to
// requests as one step. It must not call other methods of this object, because the mutex is not
// recursive.
void TFakeChatData::Update(const std::function<void(TFakeChatBook&)>& change)
{
    const std::lock_guard lock(FMutex);
    change(FBook);
}

TTradeReply TFakeChatData::GetAllTraders(const TRecordedRequest& request) const
{
    qint64 session = 0;
    // The session is checked before the account, so a request that lacks both is refused for the
    // session. Any positive number passes: it is not compared with the sessions in the book.
    if (!IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), session) || session <= 0)
        return TTradeReply::Refused(NoSession);
    const std::lock_guard lock(FMutex);
    if (!FBook.AccountSenders.contains(request.Account))
        return TTradeReply::Refused(NoTrader);
    QList<QStringList> records;
    for (const TFakeChatTrader& t : FBook.Traders)
        records.append({Field("ID_TRADER", QString::number(t.Id)), Field("FIO_TRADER", t.Name),
                        Field("NAME_FIRM", t.Firm)});
    return TTradeReply::Ok(FakeTradeText(records));
}

// The caller must already hold FMutex: this method reads the book without locking, and locking
// here would deadlock its callers.
QList<TFakeChatMessage> TFakeChatData::Readable(const TRecordedRequest& request, qint32 reader, quint32 after) const
{
    // A missing or non-numeric section or session becomes 0 and matches none of the demo messages,
    // so the result is empty rather than a refusal.
    const qint32 section = request.RequestValue(QStringLiteral("ID_SECTION")).toInt();
    const qint32 session = request.RequestValue(QStringLiteral("ID_SESSION")).toInt();
    QList<TFakeChatMessage> result;
    for (const TFakeChatMessage& m : FBook.Messages) {
        // The id bound is exclusive: a client passes the last id it has seen and gets what
        // follows. With after = 2, message 3 is the first that can be returned.
        if (m.IdSection != section || m.IdSession != session || m.Id <= after)
            continue;
        // The broker reads everything. A trader's own messages are included, so the sender sees
        // them again on the next receive.
        if (reader == BrokerId || m.From == reader || m.To == reader || m.To == EveryoneId)
            result.append(m);
    }
    return result;
}

TTradeReply TFakeChatData::SendMessage(const TRecordedRequest& request)
{
    qint64 section = 0, session = 0, to = 0;
    if (!IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), session) || session <= 0 ||
        !IntOf(request.RequestValue(QStringLiteral("ID_SECTION")), section))
        return TTradeReply::Refused(NoSession);
    // The recipient has to be a number but is not looked up among the traders, so a message to an
    // unknown id is stored as well.
    if (!IntOf(request.RequestValue(QStringLiteral("ID_TO")), to))
        return TTradeReply::Refused(U("Не указан получатель"));
    const std::lock_guard lock(FMutex);
    if (!FBook.AccountSenders.contains(request.Account))
        return TTradeReply::Refused(NoTrader);
    TFakeChatMessage m;
    m.Id = 1;
    // Takes one more than the highest id, not the message count, so ids stay unique when a test
    // has removed or reordered messages. The demo book's four messages give 5, and an empty book
    // gives 1.
    for (const TFakeChatMessage& old : FBook.Messages)
        m.Id = std::max(m.Id, old.Id + 1);
    m.IdSection = qint32(section);
    m.IdSession = qint32(session);
    // The sender comes from the session key and not from a request field, so a client cannot
    // choose whom it writes as.
    m.From = FBook.AccountSenders.value(request.Account);
    m.To = qint32(to);
    m.Time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
    m.Text = request.RequestValue(QStringLiteral("MSG_TEXT"));
    FBook.Messages.append(m);
    return TTradeReply::Ok();
}

TTradeReply TFakeChatData::ReceiveMessage(const TRecordedRequest& request) const
{
    qint64 session = 0, after = 0;
    if (!IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), session) || session <= 0)
        return TTradeReply::Refused(NoSession);
    // The result is ignored on purpose: a missing or unreadable ID_MSG leaves after at 0, which
    // returns the whole readable history.
    IntOf(request.RequestValue(QStringLiteral("ID_MSG")), after);
    const std::lock_guard lock(FMutex);
    if (!FBook.AccountSenders.contains(request.Account))
        return TTradeReply::Refused(NoTrader);
    QList<QStringList> records;
    for (const TFakeChatMessage& m : Readable(request, FBook.AccountSenders.value(request.Account), quint32(after)))
        records.append({Field("ID_MSG", QString::number(m.Id)), Field("ID_FROM", QString::number(m.From)),
                        Field("ID_TO", QString::number(m.To)), Field("MSG_TIME", m.Time), Field("MSG_TEXT", m.Text)});
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakeChatData::GetCountNewMsg(const TRecordedRequest& request) const
{
    qint64 session = 0, after = 0;
    if (!IntOf(request.RequestValue(QStringLiteral("ID_SESSION")), session) || session <= 0)
        return TTradeReply::Refused(NoSession);
    IntOf(request.RequestValue(QStringLiteral("ID_MSG")), after);
    const std::lock_guard lock(FMutex);
    if (!FBook.AccountSenders.contains(request.Account))
        return TTradeReply::Refused(NoTrader);
    // Uses the same filter as ReceiveMessage, then drops the reader's own messages. For trader 101
    // in demo session 15 with ID_MSG 0, messages 1, 2 and 3 are readable and 2 is their own, so
    // the count is 2.
    const qint32 reader = FBook.AccountSenders.value(request.Account);
    int count = 0;
    for (const TFakeChatMessage& m : Readable(request, reader, quint32(after)))
        if (m.From != reader)
            ++count;
    return TTradeReply::Ok(FakeTradeText({{Field("COUNT_NEW_MSG", QString::number(count))}}));
}

TTradeReply TFakeChatData::GetMessageTempl(const TRecordedRequest& request) const
{
    // This call needs neither a session nor a known account, only a SOFT_GUID that is more than
    // blanks.
    if (request.RequestValue(QStringLiteral("SOFT_GUID")).trimmed().isEmpty())
        return TTradeReply::Refused(NoSoftware);
    const std::lock_guard lock(FMutex);
    QList<QStringList> records;
    for (const QString& t : FBook.Templates)
        records.append({Field("MSG_TEMPL", t)});
    return TTradeReply::Ok(FakeTradeText(records));
}

void MountFakeChat(TFakeExchange& fake, const std::shared_ptr<TFakeChatData>& data)
{
    // Each handler holds its own copy of the shared pointer, so the data lives as long as the
    // handlers do. A test that keeps another copy can change the book between requests.
    fake.OnTrade(QStringLiteral("GetAllTraders"), [data](const TRecordedRequest& r) { return data->GetAllTraders(r); });
    fake.OnTrade(QStringLiteral("SendMessage"), [data](const TRecordedRequest& r) { return data->SendMessage(r); });
    fake.OnTrade(QStringLiteral("ReceiveMessage"), [data](const TRecordedRequest& r) { return data->ReceiveMessage(r); });
    fake.OnTrade(QStringLiteral("GetCountNewMsg"), [data](const TRecordedRequest& r) { return data->GetCountNewMsg(r); });
    fake.OnTrade(QStringLiteral("GetMessageTempl"),
                 [data](const TRecordedRequest& r) { return data->GetMessageTempl(r); });
}
