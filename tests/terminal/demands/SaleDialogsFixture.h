/*
 * Puts a test in a small, known world: SetUp copies the tables and session globals into FSaved,
 * fixes the clock at 5 March 2024, 9:30, fills the globals and installs Service as the trading
 * interface, and TearDown undoes it. A test scripts answers with Reply, built from U and T texts,
 * then reads requests from Service and messages from Boxes. The globals are shared by the whole
 * process, so a derived fixture that overrides SetUp or TearDown has to call these as well.
 */
#pragma once

// What the tests of the two sale dialogs share: the reference tables and session globals they
// read, set for a test and given back afterwards, a scripted trading service and the boxes.

#include "platform/Clock.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UModule.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/TradeServiceDouble.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>

#include <memory>

inline QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator.
inline QString T(const char* text)
{
    // The replacement is literal and runs before any number is read, so "0#12730#127100" becomes
    // the three fields 0, 30 and 100.
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

inline TTradeServiceDouble::TReply Reply(bool result, int errCode, const char* errMsg, const char* response = "",
                                         int totalCount = 0)
{
    TTradeServiceDouble::TReply r;
    r.Result = result;
    r.ErrCode = errCode;
    r.ErrMsg = U(errMsg);
    r.Response = T(response);
    r.TotalCount = totalCount;
    return r;
}

class SaleDialogsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The values are matched to the members of FSaved by position. The last four are plain
        // ints, so swapping two of them would still compile and restore the wrong global.
        FSaved = {LabelsTable,       TermLists,        ClientsTable,     BranchesTable, UslPostConditions,
                  UslPostPlaces,     CurrentSectionId, CurrentSessionId, CurrentSessionType, FirmID};
        SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        CurrentSessionType = 0;
        FirmID = 11;
        LabelsTable = {{U("2"), U("Наименование продукции"), U("Нормативный документ"), U("Фасовка"), U("Сорт")}};
        TermLists = {T("10#12720#12730"), T("0#12730#127100"), T("3#1275"), T("10#12715")};
        ClientsTable = {{U("190123456"), U("ОАО «Агрокомбинат Северный»"), U("1")},
                        {U("690654321"), U("ООО «Полесье»"), U("1")}};
        BranchesTable = {};
        UslPostConditions = {Condition("20", "Франко-вагон станция отправления", 2, "Станция отправления", true),
                             Condition("21", "Франко-склад продавца", 1, "Адрес склада", false)};
        TUslPostPlaces orsha;
        orsha.SetId(2);
        orsha.SetName(U("Орша"));
        // The id 20 is the first condition above, the one with a list of places; condition 21 gets
        // none.
        orsha.SetIdUslPostList(U(",20,"));
        UslPostPlaces = {orsha};
        SetTradeIntf(Service);
    }
    void TearDown() override
    {
        SetTradeIntf(nullptr);
        SetClockSource({});
        LabelsTable = FSaved.Labels;
        TermLists = FSaved.Terms;
        ClientsTable = FSaved.Clients;
        BranchesTable = FSaved.Branches;
        UslPostConditions = FSaved.Conditions;
        UslPostPlaces = FSaved.Places;
        CurrentSectionId = FSaved.Section;
        CurrentSessionId = FSaved.Session;
        CurrentSessionType = FSaved.SessionType;
        FirmID = FSaved.Firm;
    }

    static TUslPostCondition Condition(const char* id, const char* name, int needPlace, const char* caption, bool list)
    {
        TUslPostCondition c;
        c.SetIdNaprav(2);
        c.SetResident(1);
        c.SetId(U(id));
        c.SetName(U(name));
        c.SetNeedPlace(quint8(needPlace));
        c.SetCaption(U(caption));
        c.SetIsList(list);
        return c;
    }

    // Counts on the double that Service holds now; a test that replaces Service starts again from
    // 0.
    int Count(const char* operation) const { return int(Service->Operations().count(U(operation))); }

    std::shared_ptr<TTradeServiceDouble> Service = std::make_shared<TTradeServiceDouble>();
    TRecordingMessageBoxes Boxes;

private:
    struct {
        QVector<TGroupLabels> Labels;
        TTermLists Terms;
        QVector<TClientEntry> Clients;
        QVector<TBranchEntry> Branches;
        QVector<TUslPostCondition> Conditions;
        QVector<TUslPostPlaces> Places;
        int Section, Session, SessionType, Firm;
    } FSaved;
};
