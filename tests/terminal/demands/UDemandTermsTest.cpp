/*
 * Checks the rules for a demand's delivery and payment terms, first as functions on plain values
 * and then through the TDemandTerms editors. The editor tests act as a user would, by choosing
 * items, typing and clicking, and read back the sentences, the visibility of controls, the error
 * texts and the values to send. Term lists are filled first, then the conditions are listed, and
 * RefreshSequence brings sentences and controls into line. The fixture replaces the global tables,
 * the session type and the clock, so that today is 5 March 2024, and records message boxes.
 */
#include "platform/Clock.h"
#include "platform/StringHelpers.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator.
QString T(const char* text)
{
    // The marker ends after its three digits, so "10#12720" is 10, the separator and 20.
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Typing into a line edit, a key event per character (QTest's key clicks take ASCII only).
void Type(QLineEdit* edit, const QString& text)
{
    // Each character goes to the edit as the text of a key press, with no need for a window or the
    // focus. The edit then reports textEdited as it does for a user, which setText would not.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
    }
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The user picks an item: the list's own signal, as a click or a key would give it.
void Choose(QComboBox* combo, const char* text)
{
    // The assertion leaves this helper and not the calling test, so after a missing item the test
    // goes on with the old choice and may report follow-up failures.
    const int index = combo->findText(U(text));
    ASSERT_GE(index, 0) << text;
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
    // hand once the index is in place.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// One row of the conditions table. naprav is the side, 1 for buy and 2 for sale; resident
// separates the two residency listings; needPlace packs the place requirement of both sides into
// one number; list tells whether the place is picked from a list or typed.
TUslPostCondition Condition(int naprav, int resident, const char* id, const char* name, int needPlace,
                            const char* caption, bool list)
{
    TUslPostCondition c;
    c.SetIdNaprav(quint8(naprav));
    c.SetResident(quint8(resident));
    c.SetId(U(id));
    c.SetName(U(name));
    c.SetNeedPlace(quint8(needPlace));
    c.SetCaption(U(caption));
    c.SetIsList(list);
    return c;
}

// A place together with the ids of the conditions it fits, written between commas: ",12,20,"
// offers it for conditions 12 and 20.
TUslPostPlaces Place(int id, const char* name, const char* conditions)
{
    TUslPostPlaces p;
    p.SetId(id);
    p.SetName(U(name));
    p.SetIdUslPostList(U(conditions));
    return p;
}

// Table positions of the fixture's conditions.
enum { NoPlace = 0, RequiredText = 1, OptionalList = 2, SaleList = 3, NonResident = 4, RequiredList = 5 };

class UDemandTermsTest : public testing::Test {
protected:
    // Saves every global it replaces, and TearDown puts them back, so a test may change the tables
    // or the session type freely.
    void SetUp() override
    {
        FConditions = UslPostConditions;
        FPlaces = UslPostPlaces;
        FTerms = TermLists;
        FSessionType = CurrentSessionType;
        // A fixed clock makes the date checks repeatable: 4 March is too early, 5 March is the
        // first date that passes, and 6 March is the default of tomorrow.
        SetClockSource([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
        // Type 0 leaves the starting event to the batch flag and the prepayment; a test that wants
        // the notice sets another type itself.
        CurrentSessionType = 0;
        // Buy side: bits 2-3; sale side: bits 0-1.
        UslPostConditions = {
            Condition(1, 1, "10", "Франко-склад продавца", 1, "Адрес склада", false),
            Condition(1, 1, "11", "Доставка на склад покупателя", 2 << 2, "Адрес доставки", false),
            Condition(1, 1, "12", "Франко-вагон станция назначения", 1 << 2, "Станция назначения", true),
            Condition(2, 1, "20", "Франко-вагон станция отправления", 2, "Станция отправления", true),
            Condition(1, 0, "13", "Самовывоз", 0, "", false),
            Condition(1, 1, "14", "Склад покупателя", 2 << 2, "Склад", true),
        };
        // Орша fits one buy condition and one sale condition, so tests of either side can choose
        // it.
        UslPostPlaces = {Place(1, "Минск-Товарный", ",12,"), Place(2, "Орша", ",12,20,"), Place(3, "Брест", ",20,"),
                         Place(4, "Склад № 1", ",14,")};
        TermLists.DeliveryDays = T("10#12720#12730");
        TermLists.PrepayPercent = T("0#12730#127100");
        TermLists.PrepayDays = T("3#1275");
        TermLists.RemainDays = T("10#12715");
    }
    void TearDown() override
    {
        UslPostConditions = FConditions;
        UslPostPlaces = FPlaces;
        TermLists = FTerms;
        CurrentSessionType = FSessionType;
        SetClockSource({});
    }

    static TDateTime Day(int y, int m, int d) { return EncodeDate(y, m, d); }

    // Buy-side editors with every list filled and the resident conditions listed.
    std::unique_ptr<TDemandTerms> BuyEditors(const char* preselect = "")
    {
        // Held by pointer because a widget can be neither copied nor moved. An empty preselect id
        // matches no condition, so none is chosen at the start.
        auto terms = std::make_unique<TDemandTerms>(TDemandTermsOptions::BuyDialog());
        terms->FillTermLists();
        terms->ListConditions(1, U(preselect));
        terms->RefreshSequence();
        return terms;
    }

    // A member of the fixture, so it is in place for the whole test and collects the messages that
    // the editors raise.
    TRecordingMessageBoxes Boxes;

private:
    QVector<TUslPostCondition> FConditions;
    QVector<TUslPostPlaces> FPlaces;
    TTermLists FTerms;
    int FSessionType = 0;
};

// --- Plain rules --------------------------------------------------------------------------------

TEST_F(UDemandTermsTest, PlaceRequirementReadsTheSidesBits)
{
    // The result is 0 for no place, 1 for an optional one, 2 for a required one. RequiredText
    // holds 2 << 2 = 8: bits 2-3 give 2 for the buy side, bits 0-1 give 0 for the sale side. An
    // index outside the table, -1 or 6 here, needs no place.
    const struct {
        int index, side, need;
    } cases[] = {
        {NoPlace, 1, 0},      {NoPlace, 2, 1},      {RequiredText, 1, 2}, {RequiredText, 2, 0},
        {OptionalList, 1, 1}, {SaleList, 2, 2},     {SaleList, 1, 0},     {-1, 1, 0},
        {6, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceRequirement(c.index, c.side), c.need) << c.index << " side " << c.side;
}

TEST_F(UDemandTermsTest, AmountsTakeCommaOrPointAndOtherTextIsMinusOne)
{
    // Blanks around the number are dropped, but one inside makes the text unreadable, so "1 000"
    // gives -1 and not 1000. Negative numbers and exponents are read as they are, which means that
    // a typed -1 looks the same as an unreadable text.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12,5", 12.5}, {"12.5", 12.5}, {" 7 ", 7},     {"0", 0},       {"-3", -3},
        {"", -1},       {"abc", -1},    {"1 000", -1},  {"1,2,3", -1},  {"1e3", 1000},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ReadAmount(U(c.text)), c.value) << c.text;
    EXPECT_DOUBLE_EQ(ReadPercent(U("12,5")), -1);  // the list's own texts: no comma
    // Unlike the other two readers, this one gives 0 for an empty text.
    EXPECT_EQ(ReadDays(U("")), 0);
    EXPECT_EQ(ReadDays(U("15")), 15);
}

TEST_F(UDemandTermsTest, StartingEventFirstRuleWins)
{
    // The rules are tried in order: a session type other than 0 (3 and 8 here) gives 3, an agreed
    // batch gives 4, a prepayment above 0 gives 2, and the rest give 1. The first case meets all
    // three conditions and still gets 3. A percent of -1, the mark of an unreadable text, counts
    // as no prepayment. The results are positions in the starting event list, counted from 1.
    const struct {
        int sessionType;
        bool batch;
        double percent;
        int from;
    } cases[] = {
        {3, true, 50, 3}, {8, false, 0, 3}, {0, true, 50, 4}, {0, true, 0, 4},
        {0, false, 30, 2}, {0, false, 100, 2}, {0, false, 0, 1}, {0, false, -1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryDayFromFor(c.sessionType, c.batch, c.percent), c.from)
            << c.sessionType << " " << c.batch << " " << c.percent;
}

// An empty text gives no items instead of one empty item, and a separator at the end adds none
// either.
TEST_F(UDemandTermsTest, TermListItemsSplitAtTheSeparator)
{
    EXPECT_EQ(TermListItems(QString()), QStringList());
    EXPECT_EQ(TermListItems(T("10#12720")), (QStringList{U("10"), U("20")}));
    EXPECT_EQ(TermListItems(T("10#127")), QStringList{U("10")});
}

// Qt renders a tooltip that looks like markup as rich text. Such a text is therefore escaped and
// wrapped so that its tags show as typed, while a plain one passes unchanged.
TEST_F(UDemandTermsTest, HintsShowMarkupAsText)
{
    EXPECT_EQ(PlainToolTip(U("Очистить Станция")), U("Очистить Станция"));
    EXPECT_EQ(PlainToolTip(U("<b>Склад</b>")), U("<p style='white-space:pre'>&lt;b&gt;Склад&lt;/b&gt;</p>"));
}

// An input that passes every check for the buy side, so that in each case the change alone decides
// the message. The sentences are given as finished texts, since the rule functions do not build
// them from the numbers.
TDemandTermsInput GoodInput()
{
    TDemandTermsInput in;
    in.ConditionIndex = RequiredText;
    in.PlaceText = U("г. Гродно");
    in.ConditionText = U("Доставка на склад покупателя г. Гродно");
    in.PeriodText = U("В течение 20 календарных дней с момента поступления предоплаты");
    in.PaymentText = U("Предоплата 30% ...");
    in.EndDate = EncodeDate(2024, 3, 6);
    in.DaysText = U("20");
    in.DayFrom = 2;
    in.PrepayPercentText = U("30");
    in.PrepayDaysText = U("5");
    in.RemainDaysText = U("10");
    return in;
}

// The checks run condition, place, period, payment, and the first failure is the one reported.
// Several cases therefore break a later field too, to prove which comes first. The place message
// is built from the condition's caption with a small first letter: "Адрес доставки" gives "адрес
// доставки".
TEST_F(UDemandTermsTest, TermsChecksInOrderWithTheirMessages)
{
    const TDateTime today = Day(2024, 3, 5);
    const struct {
        const char* name;
        std::function<void(TDemandTermsInput&)> change;
        const char* message;
    } cases[] = {
        {"all good", [](TDemandTermsInput&) {}, ""},
        {"no condition, and everything else missing too",
         [](TDemandTermsInput& in) {
             in = TDemandTermsInput();
         },
         "Не заданы условия поставки! Повторите подачу заявки!"},
        {"condition beyond the table", [](TDemandTermsInput& in) { in.ConditionIndex = 6; },
         "Не заданы условия поставки! Повторите подачу заявки!"},
        {"required place blank",
         [](TDemandTermsInput& in) {
             // Blanks count as no place. The period is cleared as well, yet the place is reported
             // because it is checked first.
             in.PlaceText = U("  ");
             in.PeriodText.clear();
         },
         "Не задан(-о,-а) адрес доставки! Повторите подачу заявки!"},
        {"optional place empty passes to the period",
         [](TDemandTermsInput& in) {
             // The buy side of this condition has requirement 1, so the empty place is accepted
             // and the blank period is the first failure.
             in.ConditionIndex = OptionalList;
             in.PlaceText.clear();
             in.PeriodText = U(" ");
         },
         "Не задан срок поставки! Повторите подачу заявки!"},
        {"end date before today",
         [](TDemandTermsInput& in) {
             // The flag brings the end date into the check. The period text is still filled, so it
             // is the date alone that fails, and it does so ahead of the missing payment.
             in.AgreedBatch = true;
             in.EndDate = EncodeDate(2024, 3, 4);
             in.PaymentText.clear();
         },
         "Не задан срок поставки! Повторите подачу заявки!"},
        {"end date today passes",
         [](TDemandTermsInput& in) {
             // The boundary: a delivery that ends today is still accepted.
             in.AgreedBatch = true;
             in.EndDate = EncodeDate(2024, 3, 5);
         },
         ""},
        {"no payment", [](TDemandTermsInput& in) { in.PaymentText = U("\t"); },
         "Не заданы условия оплаты! Повторите подачу заявки!"},
    };
    for (const auto& c : cases) {
        // A fresh input for every case, so that no change carries over into the next one.
        TDemandTermsInput in = GoodInput();
        c.change(in);
        EXPECT_EQ(DemandTermsError(in, 1, today), U(c.message)) << c.name;
    }

    // The place is required on the sale side of the same condition only by the sale bits.
    TDemandTermsInput sale = GoodInput();
    // This condition holds the value 2: required for sale in bits 0-1, nothing for buy in bits
    // 2-3. The same empty place thus fails for side 2 and passes for side 1.
    sale.ConditionIndex = SaleList;
    sale.PlaceText.clear();
    EXPECT_EQ(DemandTermsError(sale, 2, today), U("Не задан(-о,-а) станция отправления! Повторите подачу заявки!"));
    EXPECT_EQ(DemandTermsError(sale, 1, today), QString());
}

// A check apart from DemandTermsError. It applies to agreed batches alone, and an information text
// of blanks and line breaks counts as empty.
TEST_F(UDemandTermsTest, AgreedBatchNeedsTheScheduleInTheInformation)
{
    TDemandTermsInput in = GoodInput();
    EXPECT_EQ(AgreedBatchInformationError(in), QString());
    in.AgreedBatch = true;
    in.Information = U(" \r\n ");
    EXPECT_EQ(AgreedBatchInformationError(in),
              U("Необходимо указать сроки поставки каждой партии товара в поле «Дополнительная информация»!"));
    in.Information = U("партии по 10 т еженедельно");
    EXPECT_EQ(AgreedBatchInformationError(in), QString());
}

// Texts are trimmed, and each line break turns into one space, "\r\n" included. The last argument
// decides whether the payment sentence is joined into one line in the same way.
TEST_F(UDemandTermsTest, TermsValues)
{
    TDemandTermsInput in = GoodInput();
    in.ConditionText = U(" Доставка на склад покупателя г. Гродно ");
    in.PlaceText = U(" г. Гродно ");
    in.PaymentText = U("Оплата\r\nпо факту");
    in.Information = U("  строка 1\r\nстрока 2\nстрока 3 ");
    TDemandTermsValues v = DemandTermsValues(in, 1, true);
    EXPECT_EQ(v.DeliveryCondition, U("Доставка на склад покупателя г. Гродно"));
    EXPECT_EQ(v.DeliveryPeriod, U("В течение 20 календарных дней с момента поступления предоплаты"));
    EXPECT_EQ(v.UslOpl, U("Оплата по факту"));
    // The id comes from the table row at ConditionIndex, here position 1, and not from the
    // condition sentence.
    EXPECT_EQ(v.IdUslPost, U("11"));
    EXPECT_EQ(v.AddUslPost, U("г. Гродно"));
    EXPECT_EQ(v.IsAgreedBatch, U("0"));
    EXPECT_EQ(v.DeliveryDays, U("20"));
    // The input does hold an end date, but without the agreed batch flag the days are sent in its
    // place.
    EXPECT_EQ(v.DeliveryEndDate, QString());
    EXPECT_EQ(v.DeliveryDayFrom, U("2"));
    EXPECT_EQ(v.PrepayPercent, U("30"));
    EXPECT_EQ(v.PrepayDays, U("5"));
    EXPECT_EQ(v.RemainDays, U("10"));
    EXPECT_EQ(v.AddInformation, U("строка 1 строка 2 строка 3"));
    // The sale dialogs send the payment sentence as it is.
    EXPECT_EQ(DemandTermsValues(in, 1, false).UslOpl, U("Оплата\r\nпо факту"));

    // Agreed batches send the end date instead of the days.
    in.AgreedBatch = true;
    // The days text is still "20" at this point; the flag alone makes the values switch to the
    // date, written as day, month, year.
    in.EndDate = EncodeDate(2024, 4, 1);
    v = DemandTermsValues(in, 1, true);
    EXPECT_EQ(v.IsAgreedBatch, U("1"));
    EXPECT_EQ(v.DeliveryDays, QString());
    EXPECT_EQ(v.DeliveryEndDate, U("01.04.2024"));

    // A condition without a place for the side sends no place, whatever the editor still holds.
    in.ConditionIndex = NoPlace;
    // The condition holds the value 1, which means no place for buy and an optional one for sale.
    // The same input therefore sends the place for side 2 only.
    EXPECT_EQ(DemandTermsValues(in, 1, true).AddUslPost, QString());
    EXPECT_EQ(DemandTermsValues(in, 2, true).AddUslPost, U("г. Гродно"));

    // No prepayment: no prepayment days; all in advance: no deferred days.
    in.PrepayPercentText = U("0");
    // The days texts stay "5" and "10" throughout; the percent decides which of them is sent. 0
    // drops the first, 100 drops the second, and the 30 used above sends both.
    EXPECT_EQ(DemandTermsValues(in, 1, true).PrepayDays, QString());
    EXPECT_EQ(DemandTermsValues(in, 1, true).RemainDays, U("10"));
    in.PrepayPercentText = U("100");
    EXPECT_EQ(DemandTermsValues(in, 1, true).PrepayDays, U("5"));
    EXPECT_EQ(DemandTermsValues(in, 1, true).RemainDays, QString());
}

// --- The editors --------------------------------------------------------------------------------

TEST_F(UDemandTermsTest, CreationFillsTheTermListsAndListsNoCondition)
{
    // ListConditions is not called here, so the condition list and its index map have to be empty
    // although the term lists are filled.
    TDemandTerms terms(TDemandTermsOptions::BuyDialog());
    terms.FillTermLists();
    EXPECT_EQ(Items(terms.cbDeliveryDays), (QStringList{U("10"), U("20"), U("30")}));
    EXPECT_EQ(Items(terms.cbPrepayPercent), (QStringList{U("0"), U("30"), U("100")}));
    EXPECT_EQ(Items(terms.cbPrepayDays), (QStringList{U("3"), U("5")}));
    EXPECT_EQ(Items(terms.cbRemainDays), (QStringList{U("10"), U("15")}));
    EXPECT_EQ(terms.cbDeliveryCondition->count(), 0);
    EXPECT_TRUE(terms.ConditionIndexMap.isEmpty());
    EXPECT_EQ(Items(terms.cbDeliveryDayFrom),
              (QStringList{U("регистрации договора на бирже"), U("поступления предоплаты"), U("размещения уведомления"),
                           U("дата окончания поставки всего объема")}));
    // The starting event is worked out from the other choices, so the list shows it and the user
    // cannot change it.
    EXPECT_FALSE(terms.cbDeliveryDayFrom->isEnabled());
    EXPECT_EQ(terms.lbDeliveryPlace->text(), U("--место--"));
    EXPECT_EQ(terms.lbInformation->text(), U("Доп. информация"));
    EXPECT_EQ(TDemandTerms(TDemandTermsOptions::SaleDialog()).lbInformation->text(), U("Доп.информация"));
}

TEST_F(UDemandTermsTest, ConditionsOfTheSideAndResidencyWithThePreselectedOne)
{
    auto terms = BuyEditors("12");
    EXPECT_EQ(Items(terms->cbDeliveryCondition),
              (QStringList{U("Франко-склад продавца"), U("Доставка на склад покупателя"),
                           U("Франко-вагон станция назначения"), U("Склад покупателя")}));
    // Maps a row of the list to its position in the conditions table. Row 3 is table position 5,
    // because position 3 belongs to the sale side and 4 to non-residents. Using the row itself as
    // the table index would pick a wrong condition.
    EXPECT_EQ(terms->ConditionIndexMap, (QVector<int>{0, 1, 2, 5}));
    EXPECT_EQ(terms->cbDeliveryCondition->currentIndex(), 2);
    EXPECT_EQ(terms->ChosenConditionIndex(), OptionalList);

    // Condition 12 is not among those for non-residents, so nothing is chosen, and the sentence
    // and place editor of the previous choice have to go.
    terms->ListConditions(0, U("12"));
    EXPECT_EQ(Items(terms->cbDeliveryCondition), QStringList{U("Самовывоз")});
    EXPECT_EQ(terms->ConditionIndexMap, QVector<int>{4});
    EXPECT_EQ(terms->ChosenConditionIndex(), -1);
    EXPECT_EQ(terms->lbDeliveryCondition->text(), QString());
    EXPECT_TRUE(terms->cbDeliveryPlace->isHidden());

    TDemandTerms sale(TDemandTermsOptions::SaleDialog());
    sale.ListConditions(1, U("20"));
    EXPECT_EQ(Items(sale.cbDeliveryCondition), QStringList{U("Франко-вагон станция отправления")});
    EXPECT_EQ(sale.ChosenConditionIndex(), SaleList);
}

TEST_F(UDemandTermsTest, ThePlaceEditorFollowsTheCondition)
{
    auto terms = BuyEditors();
    // Add_Usl_Post holds the current place text and outlives a change of condition: the first
    // condition below needs no place, and the second one still finds Орша in its list.
    terms->Add_Usl_Post = U("Орша");

    // No place for the buy side: hidden, and the sentence is the name alone.
    Choose(terms->cbDeliveryCondition, "Франко-склад продавца");
    // isHidden is asked instead of isVisible because the editors are not on screen yet, and a
    // child of an unshown window is not visible in any case.
    EXPECT_TRUE(terms->cbDeliveryPlace->isHidden());
    EXPECT_TRUE(terms->lbDeliveryPlace->isHidden());
    EXPECT_TRUE(terms->btnClearUslPostPlace->isHidden());
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Франко-склад продавца"));

    // Optional place from the list: the fitting places, the current one chosen, a clear button.
    Choose(terms->cbDeliveryCondition, "Франко-вагон станция назначения");
    EXPECT_FALSE(terms->cbDeliveryPlace->isHidden());
    EXPECT_FALSE(terms->cbDeliveryPlace->isEditable());
    EXPECT_EQ(terms->lbDeliveryPlace->text(), U("Станция назначения"));
    // Conditions 12 and 20 share Орша, while Брест fits 20 alone and so is left out here.
    EXPECT_EQ(Items(terms->cbDeliveryPlace), (QStringList{U("Минск-Товарный"), U("Орша")}));
    EXPECT_EQ(terms->cbDeliveryPlace->currentText(), U("Орша"));
    EXPECT_EQ(terms->cbDeliveryPlace->currentData().toInt(), 2);
    EXPECT_FALSE(terms->btnClearUslPostPlace->isHidden());
    EXPECT_EQ(terms->btnClearUslPostPlace->toolTip(), U("Очистить Станция назначения"));
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Франко-вагон станция назначения Орша"));
    EXPECT_EQ(terms->CurrentUslPostId, U("12"));

    terms->show();
    EXPECT_FALSE(SaveScreenshot(terms.get(), QStringLiteral("DemandTerms_place_list")).isEmpty());
    Choose(terms->cbDeliveryPlace, "Минск-Товарный");
    EXPECT_EQ(terms->Add_Usl_Post, U("Минск-Товарный"));
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Франко-вагон станция назначения Минск-Товарный"));

    // Clearing an optional place: nothing chosen, and saving passes the place check.
    terms->btnClearUslPostPlace->click();
    EXPECT_EQ(terms->cbDeliveryPlace->currentIndex(), -1);
    EXPECT_EQ(terms->Add_Usl_Post, QString());
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Франко-вагон станция назначения"));
    // Days and payment terms are completed so that the earlier and later checks pass too; an empty
    // error text then proves that the missing place is accepted.
    Choose(terms->cbPrepayPercent, "0");
    Choose(terms->cbRemainDays, "10");
    Choose(terms->cbDeliveryDays, "20");
    EXPECT_EQ(terms->TermsError(), QString());
    EXPECT_EQ(terms->Values().AddUslPost, QString());

    // Required place typed freely: the editor holds the current text, no clear button.
    terms->Add_Usl_Post = U("г. Гродно");
    Choose(terms->cbDeliveryCondition, "Доставка на склад покупателя");
    EXPECT_TRUE(terms->cbDeliveryPlace->isEditable());
    EXPECT_EQ(terms->cbDeliveryPlace->currentText(), U("г. Гродно"));
    EXPECT_TRUE(terms->btnClearUslPostPlace->isHidden());
    EXPECT_EQ(terms->lbDeliveryPlace->text(), U("Адрес доставки"));
    // With everything selected, the first typed character replaces the old place instead of adding
    // to it.
    terms->cbDeliveryPlace->lineEdit()->selectAll();
    Type(terms->cbDeliveryPlace->lineEdit(), U(" г. Лида "));
    EXPECT_EQ(terms->Add_Usl_Post, U(" г. Лида "));  // as typed in the buy dialog
    // The sentence is trimmed even though the stored place keeps its blanks.
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Доставка на склад покупателя г. Лида"));
    // clear() changes the text without textEdited, which Qt keeps for edits by the user, so the
    // signal is emitted by hand to have the emptying treated as typed.
    terms->cbDeliveryPlace->lineEdit()->clear();
    emit terms->cbDeliveryPlace->lineEdit()->textEdited(QString());
    EXPECT_EQ(terms->TermsError(), U("Не задан(-о,-а) адрес доставки! Повторите подачу заявки!"));

    // Required place from a list without the current text: nothing chosen.
    terms->Add_Usl_Post = U("Склад № 2");
    Choose(terms->cbDeliveryCondition, "Склад покупателя");
    EXPECT_FALSE(terms->cbDeliveryPlace->isEditable());
    EXPECT_EQ(terms->cbDeliveryPlace->currentIndex(), -1);
    EXPECT_TRUE(terms->btnClearUslPostPlace->isHidden());
    EXPECT_EQ(terms->TermsError(), U("Не задан(-о,-а) склад! Повторите подачу заявки!"));
}

TEST_F(UDemandTermsTest, TheEditingDialogKeepsThePlaceTrimmed)
{
    TDemandTerms terms(TDemandTermsOptions::EditDialog());
    // Turns the condition into one with a typed place, since the table has no such condition for
    // the sale side. TearDown restores the whole table.
    UslPostConditions[SaleList].SetIsList(false);
    terms.ListConditions(1, U("20"));
    ASSERT_TRUE(terms.cbDeliveryPlace->isEditable());
    Type(terms.cbDeliveryPlace->lineEdit(), U("  Орша  "));
    // Trimmed while typing, where the buy dialog keeps the blanks until the values are read.
    EXPECT_EQ(terms.Add_Usl_Post, U("Орша"));
}

TEST_F(UDemandTermsTest, PaymentAndPeriodSentences)
{
    // Condition 10 needs no place for the buy side, so just days and payment are left to play a
    // part.
    auto terms = BuyEditors("10");
    Choose(terms->cbDeliveryDays, "20");

    // No prepayment: the deferred part is everything.
    Choose(terms->cbPrepayPercent, "0");
    Choose(terms->cbRemainDays, "10");
    EXPECT_TRUE(terms->cbPrepayDays->isHidden());
    EXPECT_TRUE(terms->lbPrepayDaysText->isHidden());
    // The remainder is 100 less the prepayment: 100 for 0%, 70 for 30%. At 100% the whole deferred
    // part is hidden.
    EXPECT_EQ(terms->lbRemainPercent->text(), U("100"));
    EXPECT_FALSE(terms->cbRemainDays->isHidden());
    EXPECT_EQ(terms->lbUslOpl->text(), U("Оплата в течение 10 банковских дней по факту поставки"));
    // With no prepayment the period runs from the registration of the contract, as there is no
    // payment in advance to count from.
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentText(), U("регистрации договора на бирже"));
    EXPECT_EQ(terms->lbDeliveryPeriod->text(), U("В течение 20 календарных дней с момента регистрации договора на бирже"));
    EXPECT_EQ(terms->Values().PrepayDays, QString());

    // Part in advance: both parts, and the period runs from the prepayment.
    Choose(terms->cbPrepayPercent, "30");
    EXPECT_EQ(terms->lbUslOpl->text(), QString());  // no prepayment days yet
    Choose(terms->cbPrepayDays, "5");
    EXPECT_FALSE(terms->cbPrepayDays->isHidden());
    EXPECT_EQ(terms->lbRemainPercent->text(), U("70"));
    EXPECT_EQ(terms->lbUslOpl->text(), U("Предоплата 30% в течение 5 банковских дней с момента регистрации договора на "
                                         "бирже и 70% в течение 10 банковских дней по факту поставки"));
    // Choosing a percent also moves the starting event and with it the period sentence, with no
    // further call from the test.
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentText(), U("поступления предоплаты"));
    EXPECT_EQ(terms->lbDeliveryPeriod->text(), U("В течение 20 календарных дней с момента поступления предоплаты"));

    // All in advance: no deferred part.
    Choose(terms->cbPrepayPercent, "100");
    EXPECT_TRUE(terms->lbRemainPercent->isHidden());
    EXPECT_TRUE(terms->lbRemainPercentText->isHidden());
    EXPECT_TRUE(terms->cbRemainDays->isHidden());
    EXPECT_TRUE(terms->lbRemainDaysText->isHidden());
    EXPECT_EQ(terms->lbUslOpl->text(),
              U("Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже"));
    // The hidden list still holds its earlier choice of 10 days, but that is not sent.
    EXPECT_EQ(terms->Values().RemainDays, QString());

    Choose(terms->cbDeliveryDays, "30");
    EXPECT_EQ(terms->lbDeliveryPeriod->text(), U("В течение 30 календарных дней с момента поступления предоплаты"));
}

// Without a percent the remainder cannot be worked out, so its label stays empty and no payment
// sentence is built, though the deferred days are chosen. The period is complete, so the payment
// is the first thing the check finds.
TEST_F(UDemandTermsTest, NoPercentChosenLeavesThePaymentEmpty)
{
    auto terms = BuyEditors("10");
    Choose(terms->cbDeliveryDays, "20");
    Choose(terms->cbRemainDays, "10");
    EXPECT_EQ(terms->cbPrepayPercent->currentIndex(), -1);
    EXPECT_EQ(terms->lbRemainPercent->text(), QString());
    EXPECT_FALSE(terms->cbRemainDays->isHidden());
    EXPECT_EQ(terms->lbUslOpl->text(), QString());
    EXPECT_EQ(terms->TermsError(), U("Не заданы условия оплаты! Повторите подачу заявки!"));
}

TEST_F(UDemandTermsTest, AnotherSessionTypeForcesTheNotice)
{
    // Set before the editors are built, so that their first refresh already works with this type.
    CurrentSessionType = 8;
    auto terms = BuyEditors("10");
    Choose(terms->cbDeliveryDays, "20");
    Choose(terms->cbPrepayPercent, "0");
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentText(), U("размещения уведомления"));
    EXPECT_EQ(terms->lbDeliveryPeriod->text(),
              U("В течение 20 календарных дней с момента размещения в Персональном разделе продавца уведомления о "
                "поступлении оплаты на счет биржи согласно условиям биржевой сделки"));
    // The type outranks the prepayment: at 100% the starting event stays the notice, where type 0
    // would switch to the prepayment. The payment sentence takes a wording of its own too.
    Choose(terms->cbPrepayPercent, "100");
    Choose(terms->cbPrepayDays, "3");
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentText(), U("размещения уведомления"));
    EXPECT_EQ(terms->lbUslOpl->text(),
              U("Оплата 100% на счет биржи в течение 3 банковских дней с момента регистрации договора на бирже, при "
                "условии получения уведомления о готовности товара к отгрузке"));
}

// Ticking the flag replaces the days by an end date, changes the starting event and rewords both
// sentences; unticking brings the first state back.
TEST_F(UDemandTermsTest, AgreedBatchSwapsTheDaysForTheEndDate)
{
    TDemandTerms terms(TDemandTermsOptions::SaleDialog());
    terms.FillTermLists();
    terms.ListConditions(1, U("20"));
    terms.RefreshSequence();
    Choose(terms.cbDeliveryDays, "20");
    Choose(terms.cbPrepayPercent, "30");
    Choose(terms.cbPrepayDays, "3");
    Choose(terms.cbRemainDays, "10");
    // The date is set while its editor is still hidden, and the sentence takes it up as soon as
    // the flag is ticked.
    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 20));
    EXPECT_TRUE(terms.edtDeliveryEndDate->isHidden());
    EXPECT_TRUE(terms.lbAgreedBatchHint->isHidden());

    // click() also emits clicked, as a user's click does, so the editors react without a direct
    // call of the handler.
    terms.chbIsAgreedBatch->click();
    EXPECT_TRUE(terms.cbDeliveryDays->isHidden());
    EXPECT_TRUE(terms.lbDeliveryDaysText->isHidden());
    EXPECT_TRUE(terms.lbDeliveryDayFromText->isHidden());
    EXPECT_FALSE(terms.edtDeliveryEndDate->isHidden());
    EXPECT_FALSE(terms.lbAgreedBatchHint->isHidden());
    EXPECT_EQ(terms.lbAgreedBatchHint->toolTip(),
              U("Сроки поставки каждой партии товара необходимо указывать в поле «Дополнительная информация»"));
    EXPECT_EQ(terms.cbDeliveryDayFrom->currentText(), U("дата окончания поставки всего объема"));
    EXPECT_EQ(terms.lbDeliveryPeriod->text(),
              U("Всего объема - до 20.03.2024 с учетом графика поставки, указанного в дополнительной информации"));
    EXPECT_EQ(terms.lbUslOpl->text(),
              U("Предоплата 30% за согласованную партию товара за 3 банковских дня до начала поставки и 70% в течение "
                "10 банковских дней по факту поставки согласно дополнительной информации"));
    // Condition 20 requires a place for the sale side; without one TermsError would stop there.
    Choose(terms.cbDeliveryPlace, "Орша");
    EXPECT_EQ(terms.TermsError(), QString());
    // The missing schedule is reported by its own check, so TermsError can be empty while this one
    // still has a message. A caller has to ask both.
    EXPECT_EQ(terms.AgreedBatchInformationError(),
              U("Необходимо указать сроки поставки каждой партии товара в поле «Дополнительная информация»!"));
    const TDemandTermsValues v = terms.Values();
    // The days list keeps its choice of 20 behind the scenes, but the end date is sent in its
    // place.
    EXPECT_EQ(v.DeliveryDays, QString());
    EXPECT_EQ(v.DeliveryEndDate, U("20.03.2024"));
    EXPECT_EQ(v.DeliveryDayFrom, U("4"));

    // A date edited to yesterday empties the period sentence at once.
    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 4));
    EXPECT_EQ(terms.lbDeliveryPeriod->text(), QString());
    EXPECT_EQ(terms.TermsError(), U("Не задан срок поставки! Повторите подачу заявки!"));

    terms.chbIsAgreedBatch->click();
    EXPECT_FALSE(terms.cbDeliveryDays->isHidden());
    EXPECT_TRUE(terms.edtDeliveryEndDate->isHidden());
    // The 30% prepayment decides again once the flag is off, so the event is the second one and
    // not the first.
    EXPECT_EQ(terms.cbDeliveryDayFrom->currentText(), U("поступления предоплаты"));
}

TEST_F(UDemandTermsTest, TheBuyDialogOnlyShowsTheAgreedBatchFlag)
{
    TDemandTerms terms(TDemandTermsOptions::BuyDialog());
    EXPECT_FALSE(terms.chbIsAgreedBatch->isEnabled());
    EXPECT_TRUE(TDemandTerms(TDemandTermsOptions::SaleDialog()).chbIsAgreedBatch->isEnabled());
}

// LoadTerms fills the editors from a record but lists no conditions: it keeps the condition id and
// the place, and the caller then passes the id to ListConditions and refreshes.
TEST_F(UDemandTermsTest, LoadingACard)
{
    auto terms = std::make_unique<TDemandTerms>(TDemandTermsOptions::SaleDialog());
    terms->FillTermLists();
    terms->LoadTerms(ReadWhole(T("IS_AGREED_BATCH=1#127DELIVERY_DAYS=20#127DELIVERY_END_DATE=15.04.2024#127"
                                 "DELIVERY_DAY_FROM=4#127PREPAY_PERCENT=30#127PREPAY_DAYS=5#127REMAIN_DAYS=15#127"
                                 "ID_USL_POST=20#127ADD_USL_POST=Брест~b5u@")));
    EXPECT_TRUE(terms->chbIsAgreedBatch->isChecked());
    EXPECT_EQ(terms->cbDeliveryDays->currentText(), U("20"));
    EXPECT_EQ(terms->edtDeliveryEndDate->date(), QDate(2024, 4, 15));
    // The record counts the starting events from 1, the list from 0, so 4 becomes index 3.
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentIndex(), 3);
    EXPECT_EQ(terms->cbPrepayPercent->currentText(), U("30"));
    EXPECT_EQ(terms->cbPrepayDays->currentText(), U("5"));
    EXPECT_EQ(terms->cbRemainDays->currentText(), U("15"));
    EXPECT_EQ(terms->CurrentUslPostId, U("20"));
    EXPECT_EQ(terms->Add_Usl_Post, U("Брест"));
    // The place can be chosen at this point only, because the list of places depends on the
    // condition.
    terms->ListConditions(1, terms->CurrentUslPostId);
    terms->RefreshSequence();
    EXPECT_EQ(terms->cbDeliveryPlace->currentText(), U("Брест"));
    EXPECT_EQ(terms->lbDeliveryCondition->text(), U("Франко-вагон станция отправления Брест"));
    EXPECT_EQ(terms->lbDeliveryPeriod->text(),
              U("Всего объема - до 15.04.2024 с учетом графика поставки, указанного в дополнительной информации"));

    // Values not in the lists choose nothing; no end date means tomorrow; no starting event means
    // none until the refresh sets it.
    terms->LoadTerms(ReadWhole(T("IS_AGREED_BATCH=0#127DELIVERY_DAYS=25#127DELIVERY_END_DATE=#127"
                                 "PREPAY_PERCENT=40#127PREPAY_DAYS=#127REMAIN_DAYS=15~b5u@")));
    EXPECT_FALSE(terms->chbIsAgreedBatch->isChecked());
    EXPECT_EQ(terms->cbDeliveryDays->currentIndex(), -1);
    EXPECT_EQ(terms->edtDeliveryEndDate->date(), QDate(2024, 3, 6));
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentIndex(), -1);
    EXPECT_EQ(terms->cbPrepayPercent->currentIndex(), -1);
    EXPECT_EQ(terms->cbPrepayDays->currentIndex(), -1);
    // The second record has no ID_USL_POST, so the id of the previous card must not remain.
    EXPECT_EQ(terms->CurrentUslPostId, QString());
    // Neither a batch nor a percent is set now, so the rules fall through to the first event.
    terms->RefreshSequence();
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentText(), U("регистрации договора на бирже"));

    // The list has four events; a number beyond them chooses none.
    terms->LoadTerms(ReadWhole(T("DELIVERY_DAY_FROM=7~b5u@")));
    EXPECT_EQ(terms->cbDeliveryDayFrom->currentIndex(), -1);
}

TEST_F(UDemandTermsTest, BuyEditorsKeepTheChosenConditionAcrossListings)
{
    auto terms = BuyEditors("10");
    Choose(terms->cbDeliveryCondition, "Склад покупателя");
    // In the buy editors the id follows the user's choice, so that a change of residency and back
    // can restore it.
    EXPECT_EQ(terms->CurrentUslPostId, U("14"));
    // A listing without it chooses none and keeps the id for the next one.
    terms->ListConditions(0, terms->CurrentUslPostId);
    EXPECT_EQ(terms->ChosenConditionIndex(), -1);
    EXPECT_EQ(terms->CurrentUslPostId, U("14"));
    terms->ListConditions(1, terms->CurrentUslPostId);
    EXPECT_EQ(terms->ChosenConditionIndex(), RequiredList);

    // The sale dialogs do not follow the choice.
    TDemandTerms sale(TDemandTermsOptions::SaleDialog());
    sale.ListConditions(1, U("20"));
    EXPECT_EQ(sale.CurrentUslPostId, QString());
}

// Calls the handlers directly, which tests the messages apart from focus and windows. Today passes
// in silence, yesterday brings one message, and a text that is no date has a message of its own in
// a plain box.
TEST_F(UDemandTermsTest, LeavingTheEndDate)
{
    TDemandTerms terms(TDemandTermsOptions::SaleDialog());
    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 5));
    terms.edtDeliveryEndDateExit();
    EXPECT_EQ(Boxes.Texts(), QStringList());

    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 4));
    terms.edtDeliveryEndDateExit();
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Срок поставки не может быть ранее текущей даты!")});

    // Emptied so that the next check sees the new message alone.
    Boxes.Clear();
    terms.edtDeliveryEndDateInvalidDate();
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Укажите корректную дату срока поставки")});
    EXPECT_EQ(Boxes.Boxes().at(0).Kind, TMsgKind::Plain);
}

TEST_F(UDemandTermsTest, TheEndDateIsCheckedWhenTheFocusLeavesIt)
{
    TDemandTerms terms(TDemandTermsOptions::SaleDialog());
    // setChecked does not emit clicked, so the handler is called by hand. Without it the end date
    // editor would stay hidden and could not take the focus.
    terms.chbIsAgreedBatch->setChecked(true);
    terms.chbIsAgreedBatchClick();
    terms.show();
    terms.activateWindow();
    // Focus changes reach the editors in an active window alone, so the test stops here if the
    // window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terms));

    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 4));
    terms.edtDeliveryEndDate->setFocus(Qt::TabFocusReason);
    terms.cbPrepayPercent->setFocus(Qt::TabFocusReason);
    // The message need not have come by the time setFocus returns, so events are processed until
    // it does.
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }));
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Срок поставки не может быть ранее текущей даты!")});
    // The focus has come back from the percent list, which keeps the user at the wrong date.
    EXPECT_TRUE(terms.edtDeliveryEndDate->hasFocus());

    // A text that is no date stays as typed, with the focus.
    Boxes.Clear();
    auto* edit = terms.edtDeliveryEndDate->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Two characters are deleted from the start of the text, which damages the day. The assertion
    // below makes sure that the result really is no acceptable date.
    QTest::keyClick(terms.edtDeliveryEndDate, Qt::Key_Home);
    QTest::keyClick(terms.edtDeliveryEndDate, Qt::Key_Delete);
    QTest::keyClick(terms.edtDeliveryEndDate, Qt::Key_Delete);
    // Kept for comparison, because a date edit by default replaces unacceptable text when it loses
    // the focus; here the user has to find the text as it was typed.
    const QString typed = edit->text();
    ASSERT_FALSE(terms.edtDeliveryEndDate->hasAcceptableInput()) << typed.toStdString();
    terms.cbPrepayPercent->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Boxes().isEmpty(); }));
    EXPECT_EQ(Boxes.Texts(), QStringList{U("Укажите корректную дату срока поставки")});
    EXPECT_EQ(edit->text(), typed);
    EXPECT_TRUE(terms.edtDeliveryEndDate->hasFocus());

    // Today is fine.
    Boxes.Clear();
    SetDateEditValue(terms.edtDeliveryEndDate, EncodeDate(2024, 3, 5));
    terms.cbPrepayPercent->setFocus(Qt::TabFocusReason);
    // There is no message to wait for, so events get a short time to run before the test concludes
    // that none came.
    QTest::qWait(20);
    EXPECT_EQ(Boxes.Texts(), QStringList());
}

} // namespace
