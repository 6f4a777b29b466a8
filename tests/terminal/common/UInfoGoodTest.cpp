/*
 * Checks how a trade record, a run of KEY=value fields split by character 127, becomes the label
 * texts of the goods card and then the filled dialog. The table test reads the result of
 * InfoGoodValues directly, while the dialog tests pass it on to Fill and read the widgets. The
 * fixture replaces the global currency list, group captions and number format, which the expected
 * amounts and captions rest on, and puts the old values back afterwards. The request test needs
 * none of that and runs without the fixture.
 */
#include "terminal/common/UInfoGood.h"

#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/service/UModule.h"
#include "tests/common/Screenshots.h"

#include <QSize>
#include <QLabel>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

// Lets a literal show the separator as a readable #127 and puts the single character 127 in its
// place. In C++ a \x7F escape would also take in the hex letters after it, such as the F of FIRM.
QString T(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

class InfoGoodTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The saving has to come before the assignments below, or TearDown would put the test
        // tables back as if they were the originals.
        FCurrencies = Currencies;
        FLabels = LabelsTable;
        FSavedLocal = LocalFormatSettings;
        // The card's amounts in the C locale's numbers, whatever the machine's locale reads as.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale::c());
        // USD has rate 3 against 1 for BYN, which turns 30.00 USD into the expected 90.00 BYN.
        Currencies = {{U("BYN"), U("BYN"), 2, 1}, {U("USD"), U("USD"), 2, 3}};
        // Group 7 is the ID_GROUP of the card, so these are the captions the dialog test expects.
        LabelsTable = {{U("7"), U("Товар"), U("ГОСТ"), U("Размер"), U("Сорт")}};
    }
    void TearDown() override
    {
        Currencies = FCurrencies;
        LabelsTable = FLabels;
        LocalFormatSettings = FSavedLocal;
    }
    QVector<TCurrency> FCurrencies;
    QVector<TGroupLabels> FLabels;
    TFormatSettings FSavedLocal;
};

// LOT_VALUE 10 at PRICE 2.5 gives 25.00, the 20% adds 5.00, and the total is 30.00. The card has
// no VALUTA field, so each table case brings its own.
const char* const Card =
    "ID_GROUP=7#127FIRM=ООО Лён#127CLIENT=К1#127BRANCH=Ф1#127TRADER=Иванов#127PHONE=123#127"
    "SALER=Продавец#127BUYER=Покупатель#127SUM_DEAL=25#127"
    "NAME_GOOD=Лён#127LOT_VALUE=10#127LOT_ED_IZM=т#127PRICE=2.5#127PRICE_ED_IZM=т#127"
    "ACT%=20%#127ACT=1#127OKRB_CODE=01#127OKRB_NAME=Волокно~b5u@";

TEST(InfoGoodRequests, AreWrittenInOrder)
{
    EXPECT_EQ(GoodByDemandRequest(3, 15, 8), T("ID_SECTION=3#127ID_SESSION=15#127ID_DEMAND=8~b5u@"));
    EXPECT_EQ(GoodByDealRequest(3, 15, 9), T("ID_SECTION=3#127ID_SESSION=15#127ID_DEAL=9~b5u@"));
}

TEST_F(InfoGoodTest, CardFieldsBySide)
{
    // In the decimal comma cases 12,5 x 2,4 makes 30.00 and 20% of it 6.00, hence 36.00. The
    // quantity keeps its comma as text, while the price is formatted anew as 2.40. A deal's cost
    // stays at 25.00, without the 5.00 a demand adds.
    struct TCase {
        TInfoGoodKind Kind;
        const char* Extra;
        const char* Label;
        const char* Text;
    } cases[] = {
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbSaler", "ООО Лён"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbBuyer", ""},
        {TInfoGoodKind::BuyDemand, "#127VALUTA=BYN", "lbBuyer", "ООО Лён"},
        {TInfoGoodKind::Deal, "#127VALUTA=BYN", "lbSaler", "Продавец"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbGoodValue", "10 т"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbPriceGood", "2.50 BYN за т"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbCostWithoutAct", "25.00 BYN"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbSumAct", "5.00 BYN"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN", "lbCost", "30.00 BYN"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=USD", "lbCost", "30.00 USD (= 90.00 BYN)"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=USD", "lbPriceGood", "2.50 USD за т (= 7.50 BYN за т)"},
        {TInfoGoodKind::Deal, "#127VALUTA=BYN", "lbCost", "25.00 BYN"},
        // ACT other than "1": no VAT sum, though the total still adds it.
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127ACT=0", "lbSumAct", "-"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127ACT=0", "lbCost", "30.00 BYN"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127ACT%=20", "lbSumAct", "5.00 BYN"},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127ACT%=20", "lbAct", "20"},
        // Buy records come with a decimal comma: their amounts still count.
        {TInfoGoodKind::BuyDemand, "#127VALUTA=BYN#127LOT_VALUE=12,5#127PRICE=2,4", "lbGoodValue", "12,5 т"},
        {TInfoGoodKind::BuyDemand, "#127VALUTA=BYN#127LOT_VALUE=12,5#127PRICE=2,4", "lbPriceGood", "2.40 BYN за т"},
        {TInfoGoodKind::BuyDemand, "#127VALUTA=BYN#127LOT_VALUE=12,5#127PRICE=2,4", "lbCostWithoutAct", "30.00 BYN"},
        {TInfoGoodKind::BuyDemand, "#127VALUTA=BYN#127LOT_VALUE=12,5#127PRICE=2,4", "lbCost", "36.00 BYN"},
        // Beyond the fixed point.
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127LOT_VALUE=1e300", "lbCost", "..."},
        {TInfoGoodKind::SaleDemand, "#127VALUTA=BYN#127LOT_VALUE=1e300", "lbSumAct", "..."},
    };
    // T runs before mid(1), so the one character dropped is the whole leading separator; the other
    // way round only the "#" would go.
    for (const TCase& c : cases) {
        // The first key wins: the extras go in front of the card.
        const QString response = T(c.Extra).mid(1) + QChar(127) + T(Card);
        // With BYN passed here, a BYN record shows a single amount and a USD record adds the
        // converted one in brackets.
        const TInfoGoodValues v = InfoGoodValues(response, c.Kind, U("BYN"));
        EXPECT_EQ(v.Texts.value(U(c.Label)), U(c.Text)) << c.Label << " " << c.Extra;
        EXPECT_EQ(v.IdGroup, U("7"));
    }
}

TEST_F(InfoGoodTest, DialogHidesTheMissingSideAndTakesTheGroupCaptions)
{
    TFInfoGood dialog;
    QString name40(40, QLatin1Char('x'));
    dialog.Fill(InfoGoodValues(T(Card).replace(U("ООО Лён"), name40), TInfoGoodKind::SaleDemand, U("BYN")));
    // A child widget reports isVisible() as false until its window is shown, so the panel checks
    // mean something only after this call.
    dialog.show();
    EXPECT_FALSE(dialog.pnlBuyerInfo->isVisible());
    EXPECT_TRUE(dialog.pnlSalerInfo->isVisible());
    EXPECT_EQ(dialog.lbNameGoodText->text(), U("Товар"));
    EXPECT_EQ(dialog.lbMarkaText->text(), U("Сорт"));
    EXPECT_EQ(dialog.lbSaler->toolTip(), name40);
    EXPECT_EQ(dialog.lbSalerClient->toolTip(), QString());
    EXPECT_EQ(dialog.lbSalerTrader->toolTip(), U("123"));
    EXPECT_EQ(dialog.lbOKRB->toolTip(), U("Волокно"));
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)})
        EXPECT_FALSE(SaveScreenshotOnDesk(&dialog, QStringLiteral("FInfoGood"), screen).isEmpty());
}

TEST_F(InfoGoodTest, LongTermsWrapInsteadOfWideningTheDialogPastTheScreen)
{
    // The sale dialog's own payment and delivery sentences, as a demo demand carries them.
    const QString terms = T("#127USL_OPL=Предоплата 30% в течение 5 банковских дней с момента регистрации договора "
                            "на бирже и 70% в течение 5 банковских дней по факту поставки"
                            "#127DELIVERY_CONDITION=Франко-вагон станция отправления Брест-Восточный, подъездной "
                            "путь ОАО «Агрокомбинат Северный», склад готовой продукции № 2");
    TFInfoGood dialog;
    dialog.Fill(InfoGoodValues(terms.mid(1) + QChar(127) + T(Card), TInfoGoodKind::SaleDemand, U("BYN")));
    dialog.show();
    for (const QSize screen : {QSize(1024, 768), QSize(1280, 1024)})
        EXPECT_FALSE(SaveScreenshotOnDesk(&dialog, QStringLiteral("FInfoGoodLongTerms"), screen).isEmpty());
    // Both limits stay inside the smaller screen of 1024 x 768. The size is read after the
    // screenshots, so it is the one the dialog has at the end of them.
    EXPECT_LE(dialog.width(), 900);
    EXPECT_LE(dialog.height(), 740);
    // The end of the sentence must still be in the label: wrapping may add lines but not shorten
    // the text.
    EXPECT_TRUE(dialog.lbUslOpl->text().endsWith(U("по факту поставки")));
}

} // namespace
