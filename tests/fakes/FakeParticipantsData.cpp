/*
 * Answers questions about traders and deposits from one in-memory data set and lets brokers switch
 * deposit control. The demo data takes its accounts from the demo login users, which links a
 * session key from a login to the firm and role checked here. The handlers pass each request to a
 * shared data object, whose methods read the request, take the mutex and then filter or change the
 * rows. A switched control therefore shows in the next deposit answer.
 */
#include "tests/fakes/FakeParticipantsData.h"

#include "tests/fakes/FakeFields.h"
#include "tests/fakes/FakeLoginService.h"

namespace {

using namespace FakeFields;

const QString NoTraders = QStringLiteral("Трейдеры не найдены");
const QString NoDeposits = QStringLiteral("Нет данных по задатку");
const QString NoRights = QStringLiteral("Недостаточно прав для изменения контроля задатка");
const QString NoParticipant = QStringLiteral("Участник не найден");
const QString BadState = QStringLiteral("Неверное состояние контроля задатка");

QString Flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Text that is not an integer gives the default. The callers pass -1, an id no demo row has, so a
// malformed id ends in the ordinary "not found" refusal.
int IntValue(const TRecordedRequest& request, const char* key, int def)
{
    bool ok = false;
    const int v = request.RequestValue(QString::fromLatin1(key)).toInt(&ok);
    return ok ? v : def;
}

bool IsBroker(qint32 role)
{
    // This one test decides both whether DepositData shows the rows of other firms and whether
    // SetDepositState may change anything.
    return role == 3 || role == 4;
}

// The amounts stay texts, so an answer carries them exactly as written in the table, "1500.5" for
// example, with no rounding or reformatting.
TFakeDeposit Deposit(qint32 session, qint32 firm, qint32 client, const char* nameFirm, const char* nameClient,
                     const char* free, const char* locked, const char* currency, bool max, bool control)
{
    TFakeDeposit d;
    d.IdSession = session;
    d.IdFirm = firm;
    d.IdClient = client;
    d.NameFirm = U(nameFirm);
    d.NameClient = U(nameClient);
    d.FreeDeposit = U(free);
    d.LockDeposit = U(locked);
    d.Currency = U(currency);
    d.MaxDeposit = max;
    d.DepositControl = control;
    return d;
}

} // namespace

TFakeParticipants FakeDemoParticipants()
{
    TFakeParticipants p;
    const struct {
        qint32 Session;
        const char* NameSh;
        const char* Fio;
    } traders[] = {
        {15, "agrotrade_01", "Иванов Иван Иванович (ОАО «Агро-Трейд»)"},
        {15, "agrotrade_02", "Кравченко Ольга Петровна (ОАО «Агро-Трейд»)"},
        {15, "sever_elev", "Петров Павел Сергеевич (ОАО «Северный элеватор»)"},
        {15, "minskmolprom", "Сидорова Анна Викторовна (ЗАО «Минскмолпром»)"},
        {15, "lesexport", "Ковалёв Дмитрий Андреевич (ООО \"Лес <Экспорт>\")"},
        {15, "cement_by", "Жук Сергей Николаевич (ОАО «Цемент»)"},
        {15, "broker_main", "Лебедева Марина Олеговна (брокер биржи)"},
        {15, "broker_assist", "Гончаренко Алексей Юрьевич (брокер биржи)"},
        {16, "agrotrade_01", "Иванов Иван Иванович (ОАО «Агро-Трейд»)"},
        {16, "yug_agro", "Мельник Виктор Степанович (ООО «Юг-Агро»)"},
        {16, "broker_main", "Лебедева Марина Олеговна (брокер биржи)"},
    };
    // The section is not set here, so the traders of both sessions keep the default section 1. A
    // request naming another section finds none of them.
    for (const auto& t : traders) {
        TFakeTrader trader;
        trader.IdSession = t.Session;
        trader.NameSh = U(t.NameSh);
        trader.Fio = U(t.Fio);
        p.Traders.append(trader);
    }

    // The rows cover the cases the methods tell apart: own deposits with client 0, deposits of
    // clients, two currencies, both flags in both states, and a row with firm 0.
    p.Deposits = {
        Deposit(15, 11, 0, "ОАО «Агро-Трейд»", "", "1500.5", "500.25", "BYN", false, true),
        Deposit(15, 11, 301, "ОАО «Агро-Трейд»", "СПК «Рассвет»", "25000", "12480.75", "BYN", true, true),
        Deposit(15, 11, 302, "ОАО «Агро-Трейд»", "ООО «Зерновой двор»", "8200", "0", "USD", false, false),
        Deposit(15, 12, 0, "ОАО «Северный элеватор»", "", "1250000", "1375000.5", "BYN", false, true),
        Deposit(15, 12, 311, "ОАО «Северный элеватор»", "КСУП «Полесье»", "640.1", "40.1", "BYN", false, true),
        Deposit(15, 13, 0, "ООО \"Лес <Экспорт>\"", "", "99000", "15000", "USD", true, false),
        Deposit(15, 0, 0, "Гарантийный фонд биржи", "", "500000", "0", "BYN", false, false),
        Deposit(16, 11, 0, "ОАО «Агро-Трейд»", "", "3000", "1000", "BYN", false, true),
        Deposit(16, 14, 0, "ООО «Юг-Агро»", "", "7000", "0", "BYN", false, true),
    };

    // A login service mounted with other users needs matching accounts added through Update, since
    // a session key missing here has no broker rights.
    for (const TFakeLoginUser& user : FakeDemoLoginUsers())
        p.Accounts.insert(user.SessionKey, {user.FirmID, user.Role});
    return p;
}

TFakeParticipants TFakeParticipantsData::Snapshot() const
{
    // The copy is made under the lock, so the caller can read it at leisure while handlers go on
    // changing the original.
    std::lock_guard lock(FMutex);
    return FData;
}

void TFakeParticipantsData::Update(const std::function<void(TFakeParticipants&)>& change)
{
    std::lock_guard lock(FMutex);
    // The callback runs with the mutex held, and the mutex is not recursive. It must not call
    // other methods of this object, and it should be short because requests wait for it.
    change(FData);
}

TTradeReply TFakeParticipantsData::InfoTraders(const TRecordedRequest& request) const
{
    const int section = IntValue(request, "ID_SECTION", -1);
    const int session = IntValue(request, "ID_SESSION", -1);
    std::lock_guard lock(FMutex);
    QList<QStringList> records;
    // Section and session must both match. Rows keep the order of the list.
    for (const TFakeTrader& t : FData.Traders)
        if (t.IdSection == section && t.IdSession == session)
            records.append({Field("NAME_SH", t.NameSh), Field("FIO", t.Fio)});
    if (records.isEmpty())
        return TTradeReply::Refused(NoTraders, 6);
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakeParticipantsData::DepositData(const TRecordedRequest& request) const
{
    const int session = IntValue(request, "ID_SESSION", -1);
    const QString firmFilter = request.RequestValue(QStringLiteral("FIRM"));
    const QString clientFilter = request.RequestValue(QStringLiteral("CLIENT"));
    std::lock_guard lock(FMutex);
    // The account is the session key of the request. An unknown key gets role 0, which is not a
    // broker's.
    const QPair<qint32, qint32> account = FData.Accounts.value(request.Account, {0, 0});
    QList<QStringList> records;
    for (const TFakeDeposit& d : FData.Deposits) {
        if (d.IdSession != session)
            continue;
        // A member sees the deposits of the own firm only.
        if (!IsBroker(account.second) && d.IdFirm != account.first)
            continue;
        // The filters are case-insensitive substrings, and an empty one lets every row pass. For a
        // broker in session 15, the firm filter "агро" keeps the three rows of firm 11, and adding
        // the client filter "двор" leaves client 302 alone.
        if (!firmFilter.isEmpty() && !d.NameFirm.contains(firmFilter, Qt::CaseInsensitive))
            continue;
        // A participant's own deposit has an empty client name in the demo data, so any client
        // filter drops it.
        if (!clientFilter.isEmpty() && !d.NameClient.contains(clientFilter, Qt::CaseInsensitive))
            continue;
        QStringList r{Field("FREE_DEPOSIT", d.FreeDeposit), Field("LOCK_DEPOSIT", d.LockDeposit)};
        // The exchange's own rows come without a firm.
        if (d.IdFirm != 0)
            r << Field("ID_FIRM", QString::number(d.IdFirm));
        // Client 0 is still sent as a number, unlike firm 0, whose field is left out.
        r << Field("ID_CLIENT", QString::number(d.IdClient)) << Field("NAME_FIRM", d.NameFirm)
          << Field("NAME_CLIENT", d.NameClient) << Field("CURRENCY", d.Currency)
          << Field("MAX_DEPOSIT", Flag(d.MaxDeposit)) << Field("DEPOSIT_CONTROL", Flag(d.DepositControl));
        records.append(r);
    }
    // Rows hidden by the firm rule and rows that do not exist lead to the same refusal, so a
    // member cannot tell them apart.
    if (records.isEmpty())
        return TTradeReply::Refused(NoDeposits, 6);
    return TTradeReply::Ok(FakeTradeText(records));
}

TTradeReply TFakeParticipantsData::SetDepositState(const TRecordedRequest& request)
{
    const int session = IntValue(request, "ID_SESSION", -1);
    const int firm = IntValue(request, "ID_FIRM", -1);
    const int client = IntValue(request, "ID_CLIENT", -1);
    const QString state = request.RequestValue(QStringLiteral("STATE"));
    std::lock_guard lock(FMutex);
    // Rights are checked first, so a member gets code 2 whatever the state or participant in the
    // request.
    if (!IsBroker(FData.Accounts.value(request.Account, {0, 0}).second))
        return TTradeReply::Refused(NoRights, 2);
    // Only the exact texts "0" and "1" pass. An empty text or "true" is refused before any row is
    // touched.
    if (state != QLatin1String("0") && state != QLatin1String("1"))
        return TTradeReply::Refused(BadState, 1);
    for (TFakeDeposit& d : FData.Deposits) {
        // Exactly one row changes: client 0 means the firm's own deposit, not all its clients. The
        // test for a positive firm keeps the firm 0 row of session 15 from matching a request with
        // firm 0 and client 0. Setting the state a row already has succeeds as well.
        if (d.IdSession == session && d.IdFirm == firm && d.IdClient == client && firm > 0) {
            d.DepositControl = state == QLatin1String("1");
            return TTradeReply::Ok();
        }
    }
    return TTradeReply::Refused(NoParticipant, 1);
}

void MountFakeParticipants(TFakeExchange& fake, const std::shared_ptr<TFakeParticipantsData>& data)
{
    // Each handler holds its own shared pointer, so the data lives as long as the handlers do. A
    // test that keeps a pointer too can call Update after mounting, and later requests see the
    // change.
    fake.OnTrade(QStringLiteral("GetInfoTraders"), [data](const TRecordedRequest& r) { return data->InfoTraders(r); });
    fake.OnTrade(QStringLiteral("GetDepositData"), [data](const TRecordedRequest& r) { return data->DepositData(r); });
    fake.OnTrade(QStringLiteral("SetParticipantDepositState"),
                 [data](const TRecordedRequest& r) { return data->SetDepositState(r); });
}
