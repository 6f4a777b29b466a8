#include "terminal/demands/UDemandCard.h"

#include "terminal/common/ULodarClntLib.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/demands/UDemandTerms.h"
#include "terminal/service/UModule.h"
#include "terminal/service/UTradeText.h"

#include <QGridLayout>
#include <QLabel>

#include <optional>

namespace {

constexpr int LongText = 34;
constexpr int LongFirmName = 70;

} // namespace

QLabel* MakeDialogCaption(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* MakeCardValueLabel(QWidget* parent, const QString& name, int width)
{
    QLabel* label = MakeDialogCaption(parent, name, QString());
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setMinimumHeight(label->fontMetrics().lineSpacing());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void TDemandCardLabels::Build(QWidget* parent, QGridLayout* grid, int& row, int valueWidth)
{
    const auto card = [&](QLabel*& caption, const char* captionName, const char* text, QLabel*& value,
                          const char* valueName) {
        caption = MakeDialogCaption(parent, QString::fromLatin1(captionName), QString::fromUtf8(text));
        value = MakeCardValueLabel(parent, QString::fromLatin1(valueName), valueWidth);
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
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
    return {lbNameGoodText, lbCodeTNVEDText, lbOKRBText, lbStandartText, lbSizeGoodText,
            lbMarkaText, lbOKSMT_MadeText, lbNameFirmText, lbLocationText};
}

void TDemandCardLabels::Show(const TRecord& card)
{
    const QStringList captions = GetGroupLabels(card.Value(QStringLiteral("ID_GROUP")));
    // A group without captions (or an empty labels table) shows the form's captions.
    static const char* const FormCaptions[] = {"Наименование", "Стандарт", "Типоразмер", "Марка"};
    const QList<QLabel*> grouped{lbNameGoodText, lbStandartText, lbSizeGoodText, lbMarkaText};
    for (int i = 0; i < grouped.size(); ++i)
        grouped.at(i)->setText(captions.value(i).isEmpty() ? QString::fromUtf8(FormCaptions[i]) : captions.at(i));
    lbNameGood->setText(card.Value(QStringLiteral("NAME_GOOD")));
    lbCodeTNVED->setText(card.Value(QStringLiteral("CODE_TNVED")));
    lbOKRB->setText(card.Value(QStringLiteral("OKRB_CODE")));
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
    for (QLabel* label : labels)
        label->setToolTip(label->text().size() > LongText ? label->text() : QString());
    if (nameFirm)
        nameFirm->setToolTip(nameFirm->text().size() >= LongFirmName ? nameFirm->text() : QString());
}

void AddSaleTermsFields(TRequestBuilder& b, const TDemandTermsValues& terms)
{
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
    const std::optional<qint64> q = FixedThousandths(quantity);
    return !q || *q > maxThousandths;
}

QString SaleQuantityPriceError(double quantity, double price, qint64 maxThousandths)
{
    if (quantity < 0)
        return QStringLiteral("Неверно введено количество (объем лота)!");
    if (ExceedsLot(quantity, maxThousandths) || !FitsDigits(13, quantity))
        return QStringLiteral("Количество (объем лота) больше допустимого!");
    if (price < 0)
        return QStringLiteral("Неверно введена цена!");
    if (!FitsDigits(15, price) || !FitsDigits(15, price * quantity))
        return QStringLiteral("Цена больше допустимой!");
    return QString();
}
