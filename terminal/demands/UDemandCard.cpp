/*
 * Builds and fills the parts that the sale demand dialogs share: the good's card, the seller
 * panel, the amount fields, the terms, the bottom buttons and the list style.
 * TSaleDemandDetails::Build has to run first, since the Show methods write into the widgets it
 * creates. A demand record then flows through ShowParty, the card's Show and ShowTerms, and
 * ShowHints comes last because it reads the texts already set. Separate helpers turn lot values
 * into whole thousandths, check quantity and price against them, and add the terms to a request.
 */
#include "terminal/demands/UDemandCard.h"

#include "terminal/common/UDemandGrids.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QLabel>

#include <optional>

namespace {

constexpr int LongText = 34;
constexpr int ValueWidth = 330;
constexpr int LongFirmName = 70;

} // namespace

QLabel* MakeCardValueLabel(QWidget* parent, const QString& name, int width)
{
    // Starts as an empty caption. With a fixed width and word wrap, a long value grows downwards
    // and does not widen the dialog.
    QLabel* label = MakeDialogCaption(parent, name, QString());
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // Reserves one text line, so a row with an empty value does not collapse.
    label->setMinimumHeight(label->fontMetrics().lineSpacing());
    // Lets the user select a value with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// row is both input and output: the card takes rows from it onwards and leaves it at the first
// free one, so the caller can go on below.
void TDemandCardLabels::Build(QWidget* parent, QGridLayout* grid, int& row, int valueWidth)
{
    // Takes the label pointers by reference, so one call creates both widgets and stores them in
    // the members. Caption and value share a row, and row moves on only with the value.
    const auto card = [&](QLabel*& caption, const char* captionName, const char* text, QLabel*& value,
                          const char* valueName) {
        caption = MakeDialogCaption(parent, QString::fromLatin1(captionName), QString::fromUtf8(text));
        value = MakeCardValueLabel(parent, QString::fromLatin1(valueName), valueWidth);
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // A column span of -1 stretches the value to the grid's last column.
        grid->addWidget(value, row++, 1, 1, -1);
    };
    card(lbNameGoodText, "lbNameGoodText", "Наименование", lbNameGood, "lbNameGood");
    card(lbCodeTNVEDText, "lbCodeTNVEDText", "Код ТНВЭД", lbCodeTNVED, "lbCodeTNVED");
    card(lbOKRBText, "lbOKRBText", "ОКРБ 007-2012", lbOKRB, "lbOKRB");
    card(lbStandartText, "lbStandartText", "Стандарт", lbStandart, "lbStandart");
    card(lbSizeGoodText, "lbSizeGoodText", "Типоразмер", lbSizeGood, "lbSizeGood");
    card(lbMarkaText, "lbMarkaText", "Марка", lbMarka, "lbMarka");
    card(lbOKSMT_MadeText, "lbOKSMT_MadeText", "Страна происхожд.", lbOKSMT_Made, "lbOKSMT_Made");
    card(lbNameFirmText, "lbNameFirmText", "Производитель", lbNameFirm, "lbNameFirm");
    card(lbLocationText, "lbLocationText", "Местонахождение", lbLocation, "lbLocation");
}

QList<QLabel*> TDemandCardLabels::Captions() const
{
    // The caller measures these captions to find a common column width.
    return {lbNameGoodText, lbCodeTNVEDText, lbOKRBText, lbStandartText, lbSizeGoodText,
            lbMarkaText, lbOKSMT_MadeText, lbNameFirmText, lbLocationText};
}

void TDemandCardLabels::Show(const TRecord& card)
{
    // The captions come by position: name, standard, size, brand. The fallback captions and the
    // label list below must keep that same order.
    const QStringList captions = GetGroupLabels(card.Value(QStringLiteral("ID_GROUP")));
    // A group without captions (or an empty labels table) shows the form's captions.
    static const char* const FormCaptions[] = {"Наименование", "Стандарт", "Типоразмер", "Марка"};
    const QList<QLabel*> grouped{lbNameGoodText, lbStandartText, lbSizeGoodText, lbMarkaText};
    // value(i) gives an empty string past the end of a short list, so at(i) is reached only for an
    // existing, non-empty caption. A group with only two captions keeps the form's texts for size
    // and brand.
    for (int i = 0; i < grouped.size(); ++i)
        grouped.at(i)->setText(captions.value(i).isEmpty() ? QString::fromUtf8(FormCaptions[i]) : captions.at(i));
    ShowTexts(card);
}

void TDemandCardLabels::ShowTexts(const TRecord& card)
{
    lbNameGood->setText(card.Value(QStringLiteral("NAME_GOOD")));
    lbCodeTNVED->setText(card.Value(QStringLiteral("CODE_TNVED")));
    lbOKRB->setText(card.Value(QStringLiteral("OKRB_CODE")));
    // The label shows the code and the tooltip its name. ShowHints leaves this label out, since
    // SetLongTextHints would overwrite the tooltip.
    lbOKRB->setToolTip(card.Value(QStringLiteral("OKRB_NAME")));
    lbStandart->setText(card.Value(QStringLiteral("STANDART")));
    lbSizeGood->setText(card.Value(QStringLiteral("SIZE_GOOD")));
    lbMarka->setText(card.Value(QStringLiteral("MARKA")));
    lbOKSMT_Made->setText(card.Value(QStringLiteral("OKSMT_MADE")));
    lbNameFirm->setText(card.Value(QStringLiteral("FIRM_MADE")));
    lbLocation->setText(card.Value(QStringLiteral("LOCATION")));
}

void SetLongTextHints(const QList<QLabel*>& labels, QLabel* nameFirm)
{
    // A text of 34 characters gets no tooltip, one of 35 does. Setting an empty tooltip clears the
    // one left by the previous card.
    for (QLabel* label : labels)
        label->setToolTip(label->text().size() > LongText ? label->text() : QString());
    // The firm name has its own limit, and here the limit itself counts: 70 characters already
    // give a tooltip. A null label is skipped.
    if (nameFirm)
        nameFirm->setToolTip(nameFirm->text().size() >= LongFirmName ? nameFirm->text() : QString());
}

void AddSaleTermsFields(TRequestBuilder& b, const TDemandTermsValues& terms)
{
    // Adds to the caller's own builder, so the caller can put further fields before or after
    // these.
    b.Add(QStringLiteral("DELIVERY_CONDITION"), terms.DeliveryCondition)
        .Add(QStringLiteral("DELIVERY_PERIOD"), terms.DeliveryPeriod)
        .Add(QStringLiteral("USL_OPL"), terms.UslOpl)
        .Add(QStringLiteral("ID_USL_POST"), terms.IdUslPost)
        .Add(QStringLiteral("ADD_USL_POST"), terms.AddUslPost)
        .Add(QStringLiteral("IS_AGREED_BATCH"), terms.IsAgreedBatch)
        .Add(QStringLiteral("DELIVERY_DAYS"), terms.DeliveryDays)
        .Add(QStringLiteral("DELIVERY_END_DATE"), terms.DeliveryEndDate)
        .Add(QStringLiteral("DELIVERY_DAY_FROM"), terms.DeliveryDayFrom)
        .Add(QStringLiteral("PREPAY_PERCENT"), terms.PrepayPercent)
        .Add(QStringLiteral("PREPAY_DAYS"), terms.PrepayDays)
        .Add(QStringLiteral("REMAIN_DAYS"), terms.RemainDays)
        .Add(QStringLiteral("ADD_INFORMATION"), terms.AddInformation);
}

// Accepts a decimal comma or point: " 12,5 " is trimmed, becomes "12.5" and yields 12500. Text
// that is no number, or a value that cannot be converted, yields 0, and against that maximum a
// quantity of 1 is already too much.
qint64 LotValueThousandths(const QString& lotValue)
{
    QString text = lotValue.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    double value = 0;
    if (!TryStrToFloat(text, value, ExchangeFormatSettings))
        return 0;
    return FixedThousandths(value).value_or(0);
}

bool ExceedsLot(double quantity, qint64 maxThousandths)
{
    // Comparing whole thousandths keeps binary rounding of a double from making a quantity equal
    // to the lot look larger. A quantity that cannot be converted counts as exceeding, and that
    // test must come first because *q needs a value.
    const std::optional<qint64> q = FixedThousandths(quantity);
    return !q || *q > maxThousandths;
}

// Returns the message for the first rule broken, quantity before price, or an empty string when
// all hold. Zero passes both sign tests.
QString SaleQuantityPriceError(double quantity, double price, qint64 maxThousandths)
{
    if (quantity < 0)
        return QStringLiteral("Неверно введено количество (объем лота)!");
    if (ExceedsLot(quantity, maxThousandths) || !FitsDigits(13, quantity))
        return QStringLiteral("Количество (объем лота) больше допустимого!");
    if (price < 0)
        return QStringLiteral("Неверно введена цена!");
    // The total is tested too, because a price that fits by itself can give a product that does
    // not. Both cases are reported as a price error.
    if (!FitsDigits(15, price) || !FitsDigits(15, price * quantity))
        return QStringLiteral("Цена больше допустимой!");
    return QString();
}

void FitTermsBesideAList(TDemandTerms* terms)
{
    // The box is sized from a minimum of 21 characters and not from its longest item, and it stops
    // at 262 pixels, which leaves room for the list beside it.
    terms->cbDeliveryDayFrom->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    terms->cbDeliveryDayFrom->setMinimumContentsLength(21);
    terms->cbDeliveryDayFrom->setMaximumWidth(262);
}

// Creates the widgets from top to bottom and measures the captions last, once they all exist. The
// Qt parents own the widgets; the members only point to them.
void TSaleDemandDetails::Build(QWidget* panel, const QString& detailsName, const TDemandTermsOptions& options)
{
    auto* right = new QVBoxLayout(panel);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);

    pnlClientInfo = new QWidget(panel);
    pnlClientInfo->setObjectName(QStringLiteral("pnlClientInfo"));
    auto* clientGrid = new QGridLayout(pnlClientInfo);
    clientGrid->setContentsMargins(0, 0, 0, 0);
    clientGrid->setHorizontalSpacing(8);
    clientGrid->setVerticalSpacing(2);
    QLabel* clientCaption = MakeDialogCaption(pnlClientInfo, QStringLiteral("lbSalerClientText"), QStringLiteral("Клиент"));
    QLabel* branchCaption =
        MakeDialogCaption(pnlClientInfo, QStringLiteral("lbSalerBranchText"), QStringLiteral("Структ. подразд."));
    lbSalerClient = MakeCardValueLabel(pnlClientInfo, QStringLiteral("lbSalerClient"), ValueWidth);
    lbSalerBranch = MakeCardValueLabel(pnlClientInfo, QStringLiteral("lbSalerBranch"), ValueWidth);
    clientGrid->addWidget(clientCaption, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    clientGrid->addWidget(lbSalerClient, 0, 1);
    clientGrid->addWidget(branchCaption, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    clientGrid->addWidget(lbSalerBranch, 1, 1);
    clientGrid->setColumnStretch(2, 1);
    // Hidden until ShowParty finds a client or branch to show.
    pnlClientInfo->hide();
    right->addWidget(pnlClientInfo);

    pnlDetails = new QWidget(panel);
    pnlDetails->setObjectName(detailsName);
    auto* details = new QVBoxLayout(pnlDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(4);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    int row = 0;
    Card.Build(pnlDetails, grid, row, ValueWidth);
    // An empty row of 4 pixels sets the card apart from the amounts. The card fills rows 0 to 8,
    // so the gap is row 9, the quantity row 10 and the price row 11.
    grid->setRowMinimumHeight(row++, 4);
    // Stores the edit and the unit label in the members and returns the caption, which is needed
    // below for the width measurement.
    const auto amountRow = [&](const char* captionName, const char* caption, QLineEdit*& edit, const char* editName,
                               QLabel*& unit, const char* unitName) {
        QLabel* c = MakeDialogCaption(pnlDetails, QString::fromLatin1(captionName), QString::fromUtf8(caption));
        edit = new QLineEdit(pnlDetails);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setFixedWidth(140);
        c->setBuddy(edit);
        unit = MakeDialogCaption(pnlDetails, QString::fromLatin1(unitName), QString());
        auto* box = new QHBoxLayout;
        box->setSpacing(6);
        box->addWidget(edit);
        box->addWidget(unit);
        box->addStretch(1);
        grid->addWidget(c, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addLayout(box, row++, 1);
        return c;
    };
    QLabel* quantityCaption = amountRow("lbDemandValue", "Количество", edDemandValue, "edDemandValue", lbEdIzm, "lbEdIzm");
    QLabel* priceCaption = amountRow("lbPriceDemand", "Цена без НДС", edPriceDemand, "edPriceDemand", lbValuta, "lbValuta");
    details->addLayout(grid);
    // Created after the card and the amounts, and placed below them in the same panel.
    Terms = new TDemandTerms(options, pnlDetails);
    FitTermsBesideAList(Terms);
    details->addWidget(Terms);
    right->addWidget(pnlDetails);
    right->addStretch(1);

    // Client panel, card and terms have separate layouts that cannot align with one another, so
    // one width is worked out and set on all three. If the terms need 120 pixels and the widest
    // caption 135, each gets 135.
    int captionWidth = Terms->CaptionWidth();
    QList<QLabel*> captions = Card.Captions();
    captions << clientCaption << branchCaption << quantityCaption << priceCaption;
    for (QLabel* caption : captions)
        captionWidth = std::max(captionWidth, caption->sizeHint().width());
    // The captions follow the good's group: the widest of any group keeps the columns in line.
    const QFontMetrics metrics = Card.lbNameGoodText->fontMetrics();
    // Card.Show changes these captions after the width is set, so the texts of every group in
    // LabelsTable are measured now, with 2 pixels to spare.
    for (const TGroupLabels& l : LabelsTable)
        for (const QString& text : {l.NameGood, l.Standart, l.SizeGood, l.Marka})
            captionWidth = std::max(captionWidth, metrics.horizontalAdvance(text) + 2);
    grid->setColumnMinimumWidth(0, captionWidth);
    grid->setColumnStretch(2, 1);
    clientGrid->setColumnMinimumWidth(0, captionWidth);
    Terms->SetCaptionWidth(captionWidth);
}

void TSaleDemandDetails::ShowParty(const TRecord& card)
{
    lbSalerClient->setText(card.Value(QStringLiteral("CLIENT")));
    lbSalerBranch->setText(card.Value(QStringLiteral("BRANCH")));
    // One non-empty text is enough to show the panel; a card with neither hides it again.
    pnlClientInfo->setVisible(!lbSalerClient->text().isEmpty() || !lbSalerBranch->text().isEmpty());
}

void TSaleDemandDetails::ShowTerms(const TRecord& card)
{
    // The place text comes with the terms, before the conditions pick their place from it.
    Terms->LoadTerms(card);
    // The client's resident flag is looked up by its registration number, and the card's own
    // ID_USL_POST goes along with it. RefreshSequence follows once terms and conditions are both
    // in place.
    Terms->ListConditions(GetClientResidentFlag(card.Value(QStringLiteral("REG_NUMBER_CLIENT"))),
                          card.Value(QStringLiteral("ID_USL_POST")));
    Terms->RefreshSequence();
}

void TSaleDemandDetails::ShowHints()
{
    // Reads the labels and not the record, so it has to follow the calls that set their texts.
    SetLongTextHints({lbSalerClient, lbSalerBranch, Card.lbNameGood, Card.lbStandart, Card.lbSizeGood, Card.lbMarka,
                      Card.lbOKSMT_Made, Card.lbLocation},
                     Card.lbNameFirm);
}

// save and close are outputs: both buttons are created here and handed back for the caller to
// connect.
void LayOutSaleDialog(QDialog* dialog, QWidget* left, QWidget* right, QPushButton*& save, QPushButton*& close,
                      const QString& closeName)
{
    save = new QPushButton(QStringLiteral("Сохранить"), dialog);
    save->setObjectName(QStringLiteral("btnSave"));
    save->setDefault(true);
    close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(closeName);
    // In a QDialog an auto-default button takes over Enter when it gets the focus. Switching that
    // off leaves Enter with the save button.
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(save);
    bottom->addWidget(close);

    auto* halves = new QHBoxLayout;
    halves->setSpacing(12);
    halves->addWidget(left);
    halves->addWidget(right);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addLayout(halves, 1);
    layout->addLayout(bottom);
    // Fixed border: the layout's own size, so nothing is cut whatever the font.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

const QString& TSaleDemandDetailsNames::Add_Usl_Post() const
{
    // A reference into the terms object: Terms must already exist, and the result is valid only as
    // long as that object lives.
    return Terms->Add_Usl_Post;
}

void CentreOnScreen(QWidget* window)
{
    // The available area excludes taskbars and docks. With its centre at (960, 520), a window of
    // 800 by 600 moves to (560, 220). The current size is used, so the window must have its final
    // size first; without a screen it stays put.
    if (QScreen* s = window->screen())
        window->move(s->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
}

void StyleSaleDialogList(QTableWidget* grid, int columnsMode)
{
    // Replaces the header first, because the header settings below apply to the current header
    // object and would be lost with the old one.
    grid->setHorizontalHeader(new TFittedHeader(grid));
    grid->verticalHeader()->hide();
    // columnsMode carries a QHeaderView::ResizeMode value as an int.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeMode(columnsMode));
    // Lifts the style's minimum width, so narrow columns can be as small as the mode asks.
    grid->horizontalHeader()->setMinimumSectionSize(0);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height follows the font: a font 16 pixels high gives rows of 21.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 5);
    // Changes a copy of the palette and sets it back, so only the background colour differs from
    // the grid's other colours.
    QPalette grey = grid->palette();
    grey.setColor(QPalette::Base, DemandGridColor());
    grid->setPalette(grey);
}

void PaintSaleListText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       const QColor& pen)
{
    // The background goes first so that it cannot cover the text. Saving and restoring the painter
    // keeps the pen from leaking into the next cell.
    FillCellBack(*painter, option, false);
    painter->save();
    painter->setPen(pen);
    // A text wider than its cell ends in "…", as in the main window's lists.
    DrawTextInCell(*painter, option.rect, option.rect.adjusted(2, 1, -1, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   index.data(Qt::DisplayRole).toString());
    painter->restore();
}
