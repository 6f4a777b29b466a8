/*
 * Files a purchase demand, either to take the place of an existing one or as a counter offer to
 * it. ExecuteAddDemand creates the dialog, and Init fetches the demand's card from the service and
 * fills the fields from it. The chosen client drives the branch choice and the list of delivery
 * conditions, while Terms holds the remaining terms of the deal. btnSaveClick checks the input
 * step by step, sends one request and closes the dialog only when the service answers with a
 * demand id. The id_demand field, set by Init, tells the two uses apart at saving.
 */
#include "terminal/demands/UAddDemand.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/demands/UClientChoice.h"
#include "terminal/demands/UDemandCard.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <functional>

TFAddDemand* FAddDemand = nullptr;

namespace {

// Shown when the call itself succeeded but its answer carries no usable demand id; a failed call
// shows the service's own message instead.
const QString NotAcceptedText = QStringLiteral("Заявка не принята! Повторите подачу заявки!");

constexpr int ValueWidth = 500;
// A card text this long may not fit its label; its hint shows it whole.
constexpr int LongCardText = 40;

} // namespace

TFAddDemand::TFAddDemand(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAddDemand"));
    setWindowTitle(QStringLiteral("Подача заявки на покупку"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    // The label pointers are taken by reference, so one call creates both the caption and the
    // value and stores them in the dialog's members.
    const auto card = [this](QLabel*& caption, const char* captionName, const QString& text, QLabel*& value,
                             const char* valueName) {
        caption = MakeDialogCaption(this, QString::fromLatin1(captionName), text);
        value = MakeCardValueLabel(this, QString::fromLatin1(valueName), ValueWidth);
    };
    card(lbNameGoodText, "lbNameGoodText", QStringLiteral("Наименование"), lbNameGood, "lbNameGood");
    card(lbCodeTNVEDText, "lbCodeTNVEDText", QStringLiteral("Код ТНВЭД"), lbCodeTNVED, "lbCodeTNVED");
    card(lbOKRBText, "lbOKRBText", QStringLiteral("ОКРБ 007-2012"), lbOKRB, "lbOKRB");
    card(lbStandartText, "lbStandartText", QStringLiteral("Стандарт"), lbStandart, "lbStandart");
    card(lbSizeGoodText, "lbSizeGoodText", QStringLiteral("Типоразмер"), lbSizeGood, "lbSizeGood");
    card(lbMarkaText, "lbMarkaText", QStringLiteral("Марка"), lbMarka, "lbMarka");
    card(lbOKSMT_MadeText, "lbOKSMT_MadeText", QStringLiteral("Страна происхождения"), lbOKSMT_Made, "lbOKSMT_Made");
    card(lbNameFirmText, "lbNameFirmText", QStringLiteral("Фирма производитель"), lbNameFirm, "lbNameFirm");
    card(lbLocationText, "lbLocationText", QStringLiteral("Местонахождение"), lbLocation, "lbLocation");

    // The combo pointer is captured by value in OnDropDown because the local variable is gone by
    // the time the list is opened.
    const auto list = [this](const char* name) {
        auto* combo = new TDropDownComboBox(this);
        combo->setObjectName(QString::fromLatin1(name));
        combo->setEditable(false);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        combo->setFixedWidth(ValueWidth);
        combo->OnDropDown = [this, combo] { cbDropDown(combo); };
        return combo;
    };
    lbClient = MakeDialogCaption(this, QStringLiteral("lbClient"), QStringLiteral("Клиент"));
    cbClient = list("cbClient");
    lbBranch = MakeDialogCaption(this, QStringLiteral("lbBranch"), QStringLiteral("Структ.подразделение"));
    cbBranch = list("cbBranch");
    lbFinance = MakeDialogCaption(this, QStringLiteral("lbFinance"), QStringLiteral("Источник финансирования"));
    cbFinance = list("cbFinance");

    lbDemandValue = MakeDialogCaption(this, QStringLiteral("lbDemandValue"), QStringLiteral("Количество"));
    edDemandValue = new QLineEdit(this);
    edDemandValue->setObjectName(QStringLiteral("edDemandValue"));
    edDemandValue->setFixedWidth(140);
    lbEdIzm = MakeDialogCaption(this, QStringLiteral("lbEdIzm"), QString());
    lbPriceDemand = MakeDialogCaption(this, QStringLiteral("lbPriceDemand"), QStringLiteral("Цена без НДС"));
    edPriceDemand = new QLineEdit(this);
    edPriceDemand->setObjectName(QStringLiteral("edPriceDemand"));
    edPriceDemand->setFixedWidth(140);
    lbValuta = MakeDialogCaption(this, QStringLiteral("lbValuta"), QString());
    // Needs both combo boxes, so it stands after their creation; Init and cbClientChange reach the
    // client and the branch through it.
    FClientChoice = TClientBranchChoice(cbClient, cbBranch);
    lbClient->setBuddy(cbClient);
    lbBranch->setBuddy(cbBranch);
    lbFinance->setBuddy(cbFinance);
    lbDemandValue->setBuddy(edDemandValue);
    lbPriceDemand->setBuddy(edPriceDemand);

    Terms = new TDemandTerms(TDemandTermsOptions::BuyDialog(), this);

    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Keeps Enter on the default Save button even when Close has the focus.
    btnClose->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    int row = 0;
    const auto add = [&](QLabel* caption, QWidget* value) {
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row++, 1);
    };
    const auto addWithUnit = [&](QLabel* caption, QWidget* edit, QLabel* unit) {
        auto* box = new QHBoxLayout;
        box->setSpacing(6);
        box->addWidget(edit);
        box->addWidget(unit);
        box->addStretch(1);
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addLayout(box, row++, 1);
    };
    add(lbNameGoodText, lbNameGood);
    add(lbCodeTNVEDText, lbCodeTNVED);
    add(lbOKRBText, lbOKRB);
    add(lbStandartText, lbStandart);
    add(lbSizeGoodText, lbSizeGood);
    add(lbMarkaText, lbMarka);
    add(lbOKSMT_MadeText, lbOKSMT_Made);
    add(lbNameFirmText, lbNameFirm);
    add(lbLocationText, lbLocation);
    // An otherwise empty row, at least 6 pixels high, parts the card from the input fields. The
    // row counter has to step over it, or the client row would land in the gap.
    grid->setRowMinimumHeight(row, 6);
    ++row;
    const auto addList = [&](QLabel* caption, QWidget* value) {
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, row++, 1);
    };
    addList(lbClient, cbClient);
    addList(lbBranch, cbBranch);
    addList(lbFinance, cbFinance);
    addWithUnit(lbDemandValue, edDemandValue, lbEdIzm);
    addWithUnit(lbPriceDemand, edPriceDemand, lbValuta);

    // One caption column for the dialog's rows and the terms' rows.
    int captionWidth = Terms->CaptionWidth();
    // The widest caption of both parts sets the width. If the terms need 150 pixels and the widest
    // caption here needs 180, both columns get at least 180.
    for (QLabel* caption : {lbNameGoodText, lbCodeTNVEDText, lbOKRBText, lbStandartText, lbSizeGoodText, lbMarkaText,
                            lbOKSMT_MadeText, lbNameFirmText, lbLocationText, lbClient, lbBranch, lbFinance,
                            lbDemandValue, lbPriceDemand})
        captionWidth = std::max(captionWidth, caption->sizeHint().width());
    grid->setColumnMinimumWidth(0, captionWidth);
    Terms->SetCaptionWidth(captionWidth);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(4);
    layout->addLayout(grid);
    layout->addWidget(Terms);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Fixed border: the layout's own size, so nothing is cut whatever the font.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnSave, &QPushButton::clicked, this, Guarded([this](bool) { btnSaveClick(); }));
    connect(btnClose, &QPushButton::clicked, this, Guarded([this](bool) { reject(); }));
    // The activated signal reports choices by the user only, so code that sets the client itself,
    // as Init does, must call cbClientChange afterwards.
    connect(cbClient, &QComboBox::activated, this, Guarded([this](int) { cbClientChange(); }));

    // Runs at the end because FormCreate works on Terms, which has to exist by then.
    Guard([this] { FormCreate(); });
}

// Terms is a child widget and is destroyed later, by the base class, so FormDestroy can still use
// it here. An exception leaving a destructor would end the program, hence the Guard.
TFAddDemand::~TFAddDemand()
{
    Guard([this] { FormDestroy(); });
}

// Returns a reference into Terms, so it must not be kept beyond the life of the dialog, and its
// value changes with the next Init.
const QString& TFAddDemand::Add_Usl_Post() const
{
    return Terms->Add_Usl_Post;
}

const QString& TFAddDemand::CurrentUslPostId() const
{
    return Terms->CurrentUslPostId;
}

// Fills the term lists once per dialog, before Init calls ListConditions and LoadTerms on the same
// object.
void TFAddDemand::FormCreate()
{
    Terms->FillTermLists();
}

void TFAddDemand::FormDestroy()
{
    Terms->ConditionIndexMap.clear();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. They are passed over so that the dialog is not centred again and FormShow is not
// repeated.
void TFAddDemand::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    CentreOnScreen(this);
    Guard([this] { FormShow(); });
}

// Loads the demand's card and fills the dialog; false means it must not be shown. An id of zero or
// less fails silently, while a failed call shows the service's message. Both exits come before any
// field is changed. For a counter offer, the client, branch, finance source and quantity of the
// original demand are not taken over, but its price and terms are.
bool TFAddDemand::Init(int ADemandId, bool ACounterOffer)
{
    if (ADemandId <= 0)
        return false;

    const QString request = TRequestBuilder()
                                .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
                                .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                .Add(QStringLiteral("ID_DEMAND"), ADemandId)
                                .Add(QStringLiteral("COUNTEROFFER"), ACounterOffer ? QStringLiteral("1") : QStringLiteral("0"))
                                .Add(QStringLiteral("CHECK_GOVERNMENT_BUDGET"), int(GovernmentBudgetBuyer))
                                .Text();
    QString response;
    QString errMsg;
    int errCode = 0;
    if (!GetTradeIntf()->GetGoodByDemand(request, response, errMsg, errCode)) {
        ShowMessage(errMsg);
        return false;
    }
    const TRecord card = ReadWhole(response);

    // With demand 57 opened for change, saving sends 57 as ID_DEMAND_DEL. A counter offer stores
    // -1, and the key is left out.
    id_demand = ACounterOffer ? -1 : ADemandId;

    // Four captions depend on the group of the good. QStringList::value gives an empty text past
    // the end, so a short list blanks captions rather than failing.
    const QStringList captions = GetGroupLabels(card.Value(QStringLiteral("ID_GROUP")));
    lbNameGoodText->setText(captions.value(0));
    lbStandartText->setText(captions.value(1));
    lbSizeGoodText->setText(captions.value(2));
    lbMarkaText->setText(captions.value(3));
    Terms->chbIsAgreedBatch->setVisible(CurrentSessionType == 0);

    id_good = card.IntValue(QStringLiteral("ID_GOOD"), -1);
    Terms->Add_Usl_Post = card.Value(QStringLiteral("ADD_USL_POST"));
    Card.ShowTexts(card);
    // Must be set before cbClientChange runs below, because that handler passes it to
    // ListConditions.
    Terms->CurrentUslPostId = card.Value(QStringLiteral("ID_USL_POST"));

    FClientChoice.FillClients();
    // A counter offer starts with no client, since the card names the one of the original demand;
    // a member with just one client has it chosen. For a change, the client is looked up by its
    // registration number.
    int chosenClient = ACounterOffer ? -1 : FClientChoice.IndexOfClient(card.Value(QStringLiteral("REG_NUMBER_CLIENT")));
    if (ClientsTable.size() == 1 && ACounterOffer)
        chosenClient = 0;
    cbClient->setCurrentIndex(chosenClient);

    // Called by hand because setCurrentIndex does not emit activated. The branch is selected only
    // afterwards, as the client change has to be handled first.
    cbClientChange();
    if (!ACounterOffer)
        FindBranch(card.Value(QStringLiteral("ID_BRANCH")));

    const int canBuyBudget = card.IntValue(QStringLiteral("CAN_BUY_GOVERNMENT_BUDGET"), 0);
    const QString financeId = card.Value(QStringLiteral("ID_FINANCE"));
    cbFinance->clear();
    int chosenFinance = -1;
    // Skipped budget sources make the positions in the list differ from those in the table, so the
    // choice is taken from the list's own count. With flags "0", "1", "0" and canBuyBudget 0, the
    // third source gets index 1, not 2.
    for (const TFinanceSource& source : FinanceSourcesTable) {
        if (source.IsGovernmentBudget != QLatin1String("0") && canBuyBudget == 0)
            continue;
        cbFinance->addItem(source.NameFinance);
        if (!ACounterOffer && chosenFinance < 0 && source.IdFinance == financeId)
            chosenFinance = cbFinance->count() - 1;
    }
    // Also clears the automatic selection of the first item. The index stays -1 for a counter
    // offer, or when the demand's source is not among those listed, and saving then asks for a
    // choice.
    cbFinance->setCurrentIndex(chosenFinance);

    if (ACounterOffer)
        edDemandValue->clear();
    else
        edDemandValue->setText(card.Value(QStringLiteral("LOT_VALUE")).replace(QLatin1Char(','), QLatin1Char('.')));

    lbEdIzm->setText(card.Value(QStringLiteral("LOT_ED_IZM")));
    // Decimal commas become points, as for the quantity, so "12,5" is shown as "12.5". Unlike the
    // quantity, the price is kept for a counter offer as a starting value.
    edPriceDemand->setText(card.Value(QStringLiteral("PRICE")).replace(QLatin1Char(','), QLatin1Char('.')));
    lbValuta->setText(card.Value(QStringLiteral("VALUTA")));
    Terms->edInformation->setPlainText(card.Value(QStringLiteral("ADD_INFORMATION")));

    // Runs once the delivery conditions have been listed for the client by cbClientChange above.
    Terms->LoadTerms(card);
    return true;
}

// Refreshes what depends on the client: first the branch choice, then the delivery conditions for
// the client's resident flag. With no client chosen the flag is 0. The current condition id is
// passed along on each call, so a later change of client uses the same one as Init.
void TFAddDemand::cbClientChange()
{
    FClientChoice.ClientChanged();
    const QString code = FClientChoice.ClientCode();
    Terms->ListConditions(cbClient->currentIndex() >= 0 ? GetClientResidentFlag(code) : 0, Terms->CurrentUslPostId);
}

void TFAddDemand::FindBranch(const QString& BranchID)
{
    FClientChoice.SelectBranch(BranchID);
}

void TFAddDemand::cbDropDown(QComboBox* combo)
{
    AdjustComboDropDownWidth(combo);
}

// Runs after Init has set the texts, as the dialog is shown only once Init has succeeded. A text
// of 39 characters gets no hint, one of 40 does.
void TFAddDemand::FormShow()
{
    for (QLabel* label : {lbNameGood, lbStandart, lbSizeGood, lbMarka, lbOKSMT_Made, lbNameFirm, lbLocation})
        if (label->text().size() >= LongCardText)
            label->setToolTip(label->text());
    // lbAgreedBatchHint stands right after the check box by the terms' layout.
    Terms->RefreshSequence();
}

// Checks run in a fixed order, and the first that fails shows its message and returns with the
// dialog open and the input kept. Nothing is sent until all have passed.
void TFAddDemand::btnSaveClick()
{
    const double quantity = ReadAmount(edDemandValue->text());
    // A negative result is treated as wrong input, whether it comes from the text or the number;
    // zero passes this check.
    if (quantity < 0) {
        ShowMessage(QStringLiteral("Неверно введено количество (объем лота)!"));
        return;
    }
    if (!FitsDigits(13, quantity)) {
        ShowMessage(QStringLiteral("Количество (объем лота) больше допустимого!"));
        return;
    }
    const double price = ReadAmount(edPriceDemand->text());
    if (price < 0) {
        ShowMessage(QStringLiteral("Неверно введена цена!"));
        return;
    }
    // The total is checked as well as the price, because a price and a quantity that each fit can
    // still multiply to a sum that does not.
    if (!FitsDigits(15, price) || !FitsDigits(15, price * quantity)) {
        ShowMessage(QStringLiteral("Цена больше допустимой!"));
        return;
    }
    QString error = Terms->TermsError();
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }
    const int finance = cbFinance->currentIndex();
    // An index of -1 means that nothing was chosen. The list never holds more items than the table
    // had when Init filled it, so the upper bound matters only if the table has become shorter
    // since.
    if (finance < 0 || finance >= FinanceSourcesTable.size()) {
        ShowMessage(QStringLiteral("Не задан источник финансирования! Повторите подачу заявки!"));
        return;
    }
    error = Terms->AgreedBatchInformationError();
    if (!error.isEmpty()) {
        ShowMessage(error);
        return;
    }

    // Read only after both checks of the terms have passed, so the request is built from values
    // that were accepted.
    const TDemandTermsValues terms = Terms->Values();
    TRequestBuilder b;
    if (id_demand >= 1)
        b.Add(QStringLiteral("ID_DEMAND_DEL"), id_demand);
    // The good's texts are sent as the labels show them, while quantity and price go as the
    // numbers parsed and checked above. The finance id is looked up by the name shown, because the
    // list position need not match the table position.
    b.Add(QStringLiteral("ID_GOOD"), id_good)
        .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
        .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
        .Add(QStringLiteral("NAME_GOOD"), lbNameGood->text())
        .Add(QStringLiteral("STANDART"), lbStandart->text())
        .Add(QStringLiteral("SIZE_GOOD"), lbSizeGood->text())
        .Add(QStringLiteral("MARKA"), lbMarka->text())
        .Add(QStringLiteral("OKSMT_MADE"), lbOKSMT_Made->text())
        .AddFloat(QStringLiteral("LOT_VALUE"), quantity)
        .AddFloat(QStringLiteral("PRICE"), price)
        .Add(QStringLiteral("ID_NAPRAV"), QStringLiteral("1"))
        .Add(QStringLiteral("DELIVERY_CONDITION"), terms.DeliveryCondition)
        .Add(QStringLiteral("DELIVERY_PERIOD"), terms.DeliveryPeriod)
        .Add(QStringLiteral("USL_OPL"), terms.UslOpl)
        .Add(QStringLiteral("IS_AGREED_BATCH"), terms.IsAgreedBatch)
        .Add(QStringLiteral("PREPAY_PERCENT"), terms.PrepayPercent)
        .Add(QStringLiteral("PREPAY_DAYS"), terms.PrepayDays)
        .Add(QStringLiteral("REMAIN_DAYS"), terms.RemainDays)
        .Add(QStringLiteral("ID_USL_POST"), terms.IdUslPost)
        .Add(QStringLiteral("ADD_USL_POST"), terms.AddUslPost)
        .Add(QStringLiteral("DELIVERY_DAYS"), terms.DeliveryDays)
        .Add(QStringLiteral("DELIVERY_END_DATE"), terms.DeliveryEndDate)
        .Add(QStringLiteral("DELIVERY_DAY_FROM"), terms.DeliveryDayFrom)
        .Add(QStringLiteral("ADD_INFORMATION"), terms.AddInformation)
        .Add(QStringLiteral("ID_FINANCE"), GetFinanceSourceId(cbFinance->currentText()));
    b.Add(QStringLiteral("REG_NUMBER_CLIENT"), FClientChoice.ClientCode());
    b.Add(QStringLiteral("ID_BRANCH"), FClientChoice.BranchId());

    QString response;
    QString errMsg;
    int errCode = 0;
    if (!GetTradeIntf()->AddLodarDemand(b.Text(), response, errMsg, errCode)) {
        ShowMessage(errMsg);
        return;
    }
    // A missing ID_DEMAND reads as -1 and counts as a refusal, like a negative one; an id of 0 is
    // taken as accepted.
    if (ReadWhole(response).IntValue(QStringLiteral("ID_DEMAND"), -1) < 0) {
        ShowMessage(NotAcceptedText);
        return;
    }
    // The one place that accepts the dialog, and so the only way for ExecuteAddDemand to return
    // true.
    accept();
}

// Runs one complete use of the dialog and returns true only if a demand was filed. The dialog has
// no parent widget, so FAddDemand is its sole owner and must be freed here.
bool ExecuteAddDemand(int demandId, bool counterOffer)
{
    delete FAddDemand;
    // Cleared before the new dialog is built, so that a constructor that throws does not leave a
    // pointer to the deleted one.
    FAddDemand = nullptr;
    FAddDemand = new TFAddDemand();
    // Freed however the use ends, also when Init throws.
    struct TRelease {
        // As a local object it is destroyed on each way out after this point: Init returning
        // false, the end of exec, or an exception.
        ~TRelease()
        {
            delete FAddDemand;
            FAddDemand = nullptr;
        }
    } release;
    if (!FAddDemand->Init(demandId, counterOffer))
        return false;
    return FAddDemand->exec() == QDialog::Accepted;
}
