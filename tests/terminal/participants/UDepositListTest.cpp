/*
 * Checks the logic behind a deposit grid without opening a window: the request text, the cells and
 * ids taken from an answer, the state of the control switch, amount formats, and the geometry and
 * painting of cells. Answers are built by hand as structs around record text, so the tests call no
 * service. The list under test remembers its applied filter and its ids between calls, so the
 * order of calls within a test is part of what is checked. Number formats and currencies come from
 * globals, which the fixture replaces before a test and restores after it.
 */
#include "terminal/participants/UDepositList.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// "#127" stands for the field separator.
QString T(const char* text)
{
    // Decoding comes first because the literals hold Cyrillic as UTF-8. Then each four-character
    // marker becomes the single character 127, so "A=1#127B=2" turns into two fields.
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Leaves a #127 marker as plain text, so it suits cell texts and messages but not records.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

TDepositAnswer Rows(const char* response)
{
    // Only Result and Response are set; the error fields keep the defaults of the struct.
    TDepositAnswer a;
    a.Result = true;
    a.Response = T(response);
    return a;
}

TDepositAnswer Refusal(int code, const char* message)
{
    // The counterpart of Rows: code and message are filled, while Result and Response keep their
    // defaults.
    TDepositAnswer a;
    a.ErrCode = code;
    a.ErrMsg = U(message);
    return a;
}

// Each record ends with ~b5u@. The first is a firm without a client, the second has a lock above
// the free amount and "true" where 1 is expected, and the third lacks most fields and has a comma
// in its amount.
const char* const ThreeRows =
    "FREE_DEPOSIT=1500.5#127LOCK_DEPOSIT=500.25#127ID_FIRM=11#127ID_CLIENT=0#127NAME_FIRM=ОАО «Агро»#127"
    "NAME_CLIENT=#127CURRENCY=BYN#127MAX_DEPOSIT=1#127DEPOSIT_CONTROL=1~b5u@"
    "FREE_DEPOSIT=100#127LOCK_DEPOSIT=250.75#127ID_FIRM=12#127ID_CLIENT=311#127NAME_FIRM=<b>Север</b>#127"
    "NAME_CLIENT=КСУП#127CURRENCY=USD#127MAX_DEPOSIT=0#127DEPOSIT_CONTROL=true~b5u@"
    "FREE_DEPOSIT=1,5#127NAME_FIRM=Фонд#127CURRENCY=BYN~b5u@";

class DepositListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both globals are shared by the whole test process, so they are saved before being
        // overwritten.
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        // Fixes the decimal comma that expected texts such as "1500,5" need, whatever the locale
        // of the machine.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // The third value is the number of decimals shown for the currency. 2, 0 and 3 differ so
        // that the mask test can tell them apart.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("840"), QStringLiteral("USD"), 2, 3.215},
                      {QStringLiteral("643"), QStringLiteral("RUB"), 0, 0.035},
                      {QStringLiteral("999"), QStringLiteral("XAU"), 3, 200}};
    }
    void TearDown() override
    {
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
    }

private:
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
};

// One list is reused on purpose: each ApplyFilter replaces the whole filter, so the firm of one
// step must not linger in the request of the next.
TEST_F(DepositListTest, RequestCarriesTheAppliedFilterOnly)
{
    TDepositList list;
    EXPECT_EQ(list.Request(15), T("ID_SESSION=15~b5u@"));
    list.ApplyFilter({U("Агро"), QString()});
    EXPECT_EQ(list.Request(15), T("ID_SESSION=15#127FIRM=Агро~b5u@"));
    list.ApplyFilter({QString(), U("Рассвет")});
    EXPECT_EQ(list.Request(15), T("ID_SESSION=15#127CLIENT=Рассвет~b5u@"));
    list.ApplyFilter({U("Агро"), U("Рассвет")});
    EXPECT_EQ(list.Request(7), T("ID_SESSION=7#127FIRM=Агро#127CLIENT=Рассвет~b5u@"));
    // Typed separators and line breaks cannot add fields.
    list.ApplyFilter({T("Агро#127STATE=0"), U("СПК\r\n~b5u@Рассвет")});
    // The typed separator vanishes, so "Агро" and "STATE=0" join into one value. The line break
    // and record end in the client text come out as a single space.
    EXPECT_EQ(list.Request(15), T("ID_SESSION=15#127FIRM=АгроSTATE=0#127CLIENT=СПК Рассвет~b5u@"));
    list.ApplyFilter({});
    EXPECT_EQ(list.Request(15), T("ID_SESSION=15~b5u@"));
}

TEST_F(DepositListTest, AnswerGivesCellsAndIds)
{
    TDepositList list;
    const TDepositGridUpdate u = list.ApplyAnswer(Rows(ThreeRows));
    ASSERT_EQ(u.Kind, TDepositGridUpdate::TKind::Rows);
    ASSERT_EQ(u.Rows.size(), 3);
    // The first cell is the row number counted from 1. The sixth is free minus locked: 1500.5 -
    // 500.25 = 1000.25. The last two come from MAX_DEPOSIT and DEPOSIT_CONTROL.
    EXPECT_EQ(u.Rows[0], (QStringList{U("1"), U("ОАО «Агро»"), QString(), U("1500,5"), U("500,25"), U("1000,25"),
                                      U("BYN"), U("+"), U("+")}));
    // Lock above free: the current free deposit is negative; only "1" is a "+"; text stays as sent.
    EXPECT_EQ(u.Rows[1], (QStringList{U("2"), U("<b>Север</b>"), U("КСУП"), U("100"), U("250,75"), U("-150,75"),
                                      U("USD"), U("-"), U("-")}));
    // A malformed amount ("," is no decimal of the exchange) and missing fields count as 0 and empty.
    EXPECT_EQ(u.Rows[2], (QStringList{U("3"), U("Фонд"), QString(), U("0"), U("0"), U("0"), U("BYN"), U("-"), U("-")}));
    // A missing id becomes 0, which is distinct from the -1 that means there is no record.
    EXPECT_EQ(list.FirmIds(), (QVector<int>{11, 12, 0}));
    EXPECT_EQ(list.ClientIds(), (QVector<int>{0, 311, 0}));
    // Grid rows start below the header, so row 2 is the second record, at index 1 of the id lists.
    EXPECT_EQ(list.FirmIdAt(2), 12);
    EXPECT_EQ(list.ClientIdAt(2), 311);
    EXPECT_EQ(list.FirmIdAt(0), -1);  // the header
    EXPECT_EQ(list.FirmIdAt(4), -1);
}

TEST_F(DepositListTest, AmountsAreHeldInFourDecimalsWithinRange)
{
    TDepositList list;
    const TDepositGridUpdate u = list.ApplyAnswer(
        Rows("FREE_DEPOSIT=1.23456#127LOCK_DEPOSIT=1e300~b5u@FREE_DEPOSIT=98765432109.1234#127LOCK_DEPOSIT=-0.5~b5u@"));
    ASSERT_EQ(u.Rows.size(), 2);
    // Four decimals kept; an amount no fixed point holds is 0.
    EXPECT_EQ(u.Rows[0].mid(3, 3), (QStringList{U("1,2346"), U("0"), U("1,2346")}));
    // A negative lock raises the current amount: 98765432109.1234 + 0.5 = 98765432109.6234.
    EXPECT_EQ(u.Rows[1].mid(3, 3), (QStringList{U("98765432109,1234"), U("-0,5"), U("98765432109,6234")}));
}

TEST_F(DepositListTest, RefusalsAndEmptyAnswers)
{
    TDepositList list;
    list.ApplyAnswer(Rows(ThreeRows));
    TDepositGridUpdate u = list.ApplyAnswer(Refusal(3, "Сессия не найдена"));
    EXPECT_EQ(u.Kind, TDepositGridUpdate::TKind::Refused);
    EXPECT_EQ(u.Status, U("Сессия не найдена"));
    EXPECT_EQ(list.FirmIds(), (QVector<int>{11, 12, 0}));  // the rows stay, and their ids

    // Code 6 counts as an empty result, not as a refusal. The ids shrink to a single -1, in step
    // with the one blank row of the grid.
    u = list.ApplyAnswer(Refusal(6, "Нет данных"));
    EXPECT_EQ(u.Kind, TDepositGridUpdate::TKind::Empty);
    EXPECT_EQ(list.FirmIds(), QVector<int>{-1});
    EXPECT_EQ(list.ClientIds(), QVector<int>{-1});

    // Filled again, so that the ids checked below must have been cleared by the next answer and
    // not by code 6.
    list.ApplyAnswer(Rows(ThreeRows));
    u = list.ApplyAnswer(Rows(""));  // true without a record: no row to show either
    EXPECT_EQ(u.Kind, TDepositGridUpdate::TKind::Empty);
    EXPECT_EQ(list.FirmIds(), QVector<int>{-1});
}

TEST_F(DepositListTest, ControlButtonAndSwitchFollowTheRow)
{
    const QString on = U("Отключить контроль");
    const QString off = U("Включить контроль");
    // In the switch, the first flag is true for a firm id above 0, the second for "+". The last
    // number is the state to request: 0 for "+", otherwise 1.
    const struct {
        int Firm;
        const char* Control;
        TDepositControlButton Button;
        TDepositSwitch Switch;
    } cases[] = {
        {11, "+", {true, on}, {true, true, 0}},
        {11, "-", {true, off}, {true, false, 1}},
        {11, "", {true, off}, {true, false, 1}},
        {0, "+", {false, on}, {false, true, 0}},
        {-1, "", {false, off}, {false, false, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DepositControlButton(c.Firm, U(c.Control)), c.Button) << c.Firm << c.Control;
        EXPECT_EQ(DepositSwitchFor(c.Firm, U(c.Control)), c.Switch) << c.Firm << c.Control;
    }
    // The arguments are session, firm, client and state. All four values differ, so a swapped pair
    // would show.
    EXPECT_EQ(DepositStateRequest(15, 11, 301, 0), T("ID_SESSION=15#127ID_FIRM=11#127ID_CLIENT=301#127STATE=0~b5u@"));
    EXPECT_EQ(QString::fromUtf8(DepositControlOffQuestion),
              U("Вы действительно хотите отключить контроль задатка по выбранному участнику?"));
}

TEST_F(DepositListTest, AmountsInTheirCurrencysMask)
{
    // Stored is the text of a cell, already with a decimal comma. With no decimals 1234567,5
    // rounds to 1 234 568, and text that is no number is returned unchanged.
    const struct {
        const char* Stored;
        const char* Currency;
        const char* Shown;
    } cases[] = {
        {"1500,5", "BYN", "1 500,50"},
        {"500,25", "BYN", "500,25"},
        {"1000,25", "BYN", "1 000,25"},
        {"-150,75", "USD", "-150,75"},
        {"1234567,5", "RUB", "1 234 568"},
        {"0,5", "XAU", "0,500"},
        {"12", "", "12,00"},       // no currency: two decimals
        {" 7 ", "BYN", "7,00"},
        {"", "BYN", ""},           // the empty row shows nothing
        {"нет", "BYN", "нет"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DepositAmountText(U(c.Stored), U(c.Currency)), U(c.Shown)) << c.Stored << " " << c.Currency;
}

TEST_F(DepositListTest, ColumnWidthsAndTheFilterRow)
{
    using W = std::array<int, DepositColumnCount>;
    // Shares of the first argument: 2, 35, three times 8 and three times 5 percent. The client
    // column takes what is left of the second: 996 - 760 = 236.
    EXPECT_EQ(DepositColumnWidths(1000, 996), (W{20, 350, 236, 80, 80, 80, 50, 50, 50}));
    // Halves go to the even pixel: 367.5 -> 368, 52.5 -> 52, 21 and 84 exact.
    EXPECT_EQ(DepositColumnWidths(1050, 1029), (W{21, 368, 232, 84, 84, 84, 52, 52, 52}));
    // The other columns already need 7 pixels of the 4 available, so the client column stops at 0
    // instead of going negative.
    EXPECT_EQ(DepositColumnWidths(10, 4)[DepositColumn::Client], 0);

    const TDepositFilterLayout l = DepositFilterLayout(W{20, 350, 236, 80, 80, 80, 50, 50, 50}, 25, 1, 75);
    EXPECT_EQ(l.FilterLeft, 24);
    // Both cells plus 2 pixels: 350 + 236 + 2. The buttons follow with gaps of 4: 24 + 588 + 4 =
    // 616, then 616 + 75 + 4 = 695.
    EXPECT_EQ(l.FilterWidth, 588);
    EXPECT_EQ(l.CellWidths, (std::array<int, 2>{350, 236}));
    EXPECT_EQ(l.ApplyLeft, 616);
    EXPECT_EQ(l.ClearLeft, 695);
}

TEST_F(DepositListTest, HeaderGrowsToTheTallestCaptionPlusOne)
{
    // A caption of exactly 18 still fits, so the height stays 18 and not 19. The extra pixel is
    // added only when a caption is taller.
    EXPECT_EQ(DepositHeaderHeight({12, 0, 18}, 18), 18);
    EXPECT_EQ(DepositHeaderHeight({12, 30, 13}, 18), 31);
    EXPECT_EQ(DepositHeaderHeight({12, 30, 44, 13}, 18), 45);
    EXPECT_EQ(DepositHeaderHeight({}, 18), 18);
}

TEST_F(DepositListTest, CellPainting)
{
    // The origin is not zero, so a text rectangle that ignored the position of the cell would
    // fail.
    const QRect cell(100, 40, 80, 18);
    const QColor navy(0, 0, 128);
    const QColor white(255, 255, 255);
    const int line = Qt::AlignVCenter | Qt::TextSingleLine;
    // Right-aligned amounts lose 2 pixels on the right and row numbers 4, left-aligned texts start
    // 2 pixels in, and centred data cells use the full rectangle. Navy and bold mark the header
    // row and the number column.
    const struct {
        int Column, Row;
        const char* Text;
        const char* Shown;
        QColor Color;
        bool Bold;
        QRect Rect;
        int Flags;
    } cases[] = {
        {0, 0, "№", "№", navy, true, QRect(100, 40, 78, 18), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap},
        {3, 0, " Свободный задаток ", "Свободный задаток", navy, true, QRect(102, 40, 76, 18),
         Qt::AlignCenter | Qt::TextWordWrap},
        {0, 2, "2", "2", navy, true, QRect(100, 40, 76, 18), Qt::AlignRight | line},
        {1, 2, " ОАО ", "ОАО", white, false, QRect(102, 40, 78, 18), Qt::AlignLeft | line},
        {2, 2, "СПК", "СПК", white, false, QRect(102, 40, 78, 18), Qt::AlignLeft | line},
        {3, 2, "1500,5", "1 500,50", white, false, QRect(100, 40, 78, 18), Qt::AlignRight | line},
        {5, 2, "-0,5", "-0,50", white, false, QRect(100, 40, 78, 18), Qt::AlignRight | line},
        {6, 2, "BYN", "BYN", white, false, cell, Qt::AlignHCenter | line},
        {8, 2, "+", "+", white, false, cell, Qt::AlignHCenter | line},
    };
    for (const auto& c : cases) {
        // The currency is passed for each column but changes only the amounts: "1500,5" becomes "1
        // 500,50", while names are just trimmed.
        const TGridCellText t = DepositCellText(c.Column, c.Row, cell, U(c.Text), QStringLiteral("BYN"));
        EXPECT_EQ(t.Text, U(c.Shown)) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Color, c.Color) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Bold, c.Bold) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Rect, c.Rect) << c.Column << "," << c.Row;
        EXPECT_EQ(t.Flags, c.Flags) << c.Column << "," << c.Row;
    }
}

} // namespace
