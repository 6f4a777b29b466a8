/*
 * Edits the delivery and payment terms of a demand and turns them into error texts and field
 * values. Free functions hold the rules and work on a plain TDemandTermsInput, which the widget
 * gathers from its controls. The handlers rebuild three read-only summaries, and the checks and
 * values read those texts, so they must be current before Input is taken. Filling goes
 * FillTermLists, ListConditions, LoadTerms, RefreshSequence, since setting controls from code
 * mostly runs no handler. Add_Usl_Post remembers the place while the condition changes.
 */
#include "terminal/demands/UDemandTerms.h"

#include "platform/Clock.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/StringHelpers.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/common/USessions.h"
#include "terminal/service/UTradeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <functional>

namespace {

// The first four texts are returned by the plain checks below; the last two are shown as messages
// by the end-date editor's handlers.
const QString NoConditionText = QStringLiteral("Не заданы условия поставки! Повторите подачу заявки!");
const QString NoPeriodText = QStringLiteral("Не задан срок поставки! Повторите подачу заявки!");
const QString NoPaymentText = QStringLiteral("Не заданы условия оплаты! Повторите подачу заявки!");
const QString NoBatchScheduleText = QStringLiteral(
    "Необходимо указать сроки поставки каждой партии товара в поле «Дополнительная информация»!");
const QString EndDateBeforeTodayText = QStringLiteral("Срок поставки не может быть ранее текущей даты!");
const QString InvalidEndDateText = QStringLiteral("Укажите корректную дату срока поставки");

// Width of the editors' column; the summaries wrap inside it.
constexpr int SmallComboWidth = 60;

const TUslPostCondition* ConditionAt(int index)
{
    // An index of -1, meaning nothing chosen, gives null, so callers test the pointer instead of
    // the range. The pointer leads into the shared list and holds only while that list is
    // unchanged.
    if (index < 0 || index >= UslPostConditions.size())
        return nullptr;
    return &UslPostConditions.at(index);
}

// A read-only summary: framed, wrapped, at least three lines high so that the dialog does not jump
// with every sentence.
QLabel* MakeSummary(QWidget* parent, const QString& name, int width)
{
    QLabel* label = MakeDialogCaption(parent, name, QString());
    label->setWordWrap(true);
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMargin(2);
    label->setFixedWidth(width);
    // Three lines plus the frame and the margin of 2 set above, at top and bottom: a line spacing
    // of 15 and a frame of 1 give 45 + 2 * 3 = 51.
    label->setMinimumHeight(3 * label->fontMetrics().lineSpacing() + 2 * (label->frameWidth() + 2));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QComboBox* MakeList(QWidget* parent, const QString& name, int width = 0)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(false);
    // With a width given, the combo is sized by a minimum number of characters, so a long item
    // does not widen the row. Without one the caller chooses the sizing.
    if (width > 0) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(3);
        combo->setMinimumWidth(width);
    }
    return combo;
}

void SelectText(QComboBox* combo, const QString& text)
{
    // A text that is not among the items gives -1 and so clears the selection. The match is exact:
    // "05" does not select "5". The lists have to be filled before this is called.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString JoinLines(QString text)
{
    // The pair goes first, so that one line break becomes one space; replacing CR and LF singly
    // would leave two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The memo here breaks lines with LF alone.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// The end-date editor with the two events the terms need: leaving it with a date, and leaving it
// with a text that is no date. Both run after the focus has moved, never inside the focus change.
class TEndDateEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;
    // Both handlers may stay unset; Queue then does nothing.
    std::function<void()> OnExit;
    std::function<void()> OnInvalidDate;

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        // The window losing the focus, or the calendar opening, is no leaving of the field.
        const Qt::FocusReason reason = event->reason();
        // Only a real move to another control counts, so switching windows or opening the calendar
        // neither checks the date nor shows a message.
        const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        if (leaving && !hasAcceptableInput()) {
            // Keep the typed text: the base class would put the last good date back.
            FKeepText = true;
            // QDateEdit's own handler is skipped on purpose, but QWidget's still has to see the
            // event.
            QWidget::focusOutEvent(event);
            Queue(OnInvalidDate);
            return;
        }
        QDateEdit::focusOutEvent(event);
        if (leaving)
            Queue(OnExit);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        // Coming back after a text that is no date: the user goes on from what was typed, which
        // the base class would replace by the last good date.
        if (FKeepText) {
            // The flag serves one return only; leaving again with a bad text sets it anew.
            FKeepText = false;
            // The skipped base handler is what passes the focus on to the inner line edit, so the
            // event is sent there by hand; without it the field would not take up editing
            // properly.
            QCoreApplication::sendEvent(lineEdit(), event);
            QWidget::focusInEvent(event);
            return;
        }
        QDateEdit::focusInEvent(event);
    }

private:
    // True from leaving the field with a text that is no date until the focus comes back.
    bool FKeepText = false;

    void Queue(const std::function<void()>& handler)
    {
        if (!handler)
            return;
        // The handler is copied into the call, and this as the context object drops the call if
        // the editor is destroyed first. Queuing lets the handler show a message and set the focus
        // without disturbing the focus change in progress.
        QMetaObject::invokeMethod(
            this,
            [this, handler] {
                // Closing the dialog moves the focus too; a closed window gets no message.
                if (window()->isVisible())
                    Guard(handler);
            },
            Qt::QueuedConnection);
    }
};

} // namespace

// --- Plain rules --------------------------------------------------------------------------------

int PlaceRequirement(int conditionIndex, int side)
{
    // NeedPlace packs two fields of two bits: bits 2 and 3 for side 1, bits 0 and 1 for the other
    // side. A value of 6 (binary 0110) gives 1 for side 1 and 2 for side 2. A result of 0 hides
    // the place editor, 1 lets the place stay empty, and 2 makes DemandTermsError insist on it. No
    // condition counts as 0.
    const TUslPostCondition* c = ConditionAt(conditionIndex);
    if (!c)
        return 0;
    return side == 1 ? (c->NeedPlace() >> 2) & 0x03 : c->NeedPlace() & 0x03;
}

// Accepts either decimal separator and blanks around the number, so " 12,5 " gives 12.5. A text
// that is no number gives -1, which keeps it apart from an entered 0.
double ReadAmount(const QString& text)
{
    QString t = TrimText(text);
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return StrToFloatDef(t, -1, ExchangeFormatSettings);
}

// Unlike ReadAmount this takes the text as it stands, with no trimming and no comma handling. An
// empty choice gives -1, and the callers tell it from a real 0 percent by the sign.
double ReadPercent(const QString& text)
{
    return StrToFloatDef(text, -1, ExchangeFormatSettings);
}

// Here an empty or unreadable text is simply 0 days, with no separate value for "none".
int ReadDays(const QString& text)
{
    return StrToIntDef(text, 0);
}

int DeliveryDayFromFor(int sessionType, bool agreedBatch, double prepayPercent)
{
    // The order of the tests is the rule: a session type other than 0 outranks the agreed batch,
    // and the batch outranks the prepayment. The results count from 1 and match the items of
    // cbDeliveryDayFrom plus one. Session type 0 with no batch and 30 percent gives 2, the arrival
    // of the prepayment; 0 percent, or none chosen (-1), gives 1.
    if (sessionType != 0)
        return 3;
    if (agreedBatch)
        return 4;
    if (prepayPercent > 0)
        return 2;
    return 1;
}

QStringList TermListItems(const QString& list)
{
    if (list.isEmpty())
        return {};
    // Only one empty item is dropped, and only at the end; empty items inside the list stay, so
    // the positions do not shift.
    QStringList items = list.split(FieldSeparator);
    // A list ended by a separator has no empty last item.
    if (items.last().isEmpty())
        items.removeLast();
    return items;
}

QString DemandTermsError(const TDemandTermsInput& input, int side, TDateTime today)
{
    // Reports the first failure only, going from the condition over place, period and end date to
    // the payment. The condition comes first because the place rule and its caption are read from
    // it.
    const TUslPostCondition* c = ConditionAt(input.ConditionIndex);
    if (!c)
        return NoConditionText;
    // Only requirement 2 makes an empty place an error, and a place of blanks counts as empty. The
    // message carries the condition's own caption in lower case.
    if (PlaceRequirement(input.ConditionIndex, side) == 2 && TrimText(input.PlaceText).isEmpty())
        return QStringLiteral("Не задан(-о,-а) ") + c->Caption().toLower() + QStringLiteral("! Повторите подачу заявки!");
    if (TrimText(input.PeriodText).isEmpty())
        return NoPeriodText;
    // Whole days are compared, so an end date of today passes at any hour. Without an agreed batch
    // the date is not looked at.
    if (input.AgreedBatch && DateOf(input.EndDate) < DateOf(today))
        return NoPeriodText;
    if (TrimText(input.PaymentText).isEmpty())
        return NoPaymentText;
    return QString();
}

QString AgreedBatchInformationError(const TDemandTermsInput& input)
{
    // DemandTermsError does not cover this rule, so a caller that wants the batch schedule checked
    // has to ask for it separately.
    if (input.AgreedBatch && TrimText(input.Information).isEmpty())
        return NoBatchScheduleText;
    return QString();
}

TDemandTermsValues DemandTermsValues(const TDemandTermsInput& input, int side, bool joinPaymentLines)
{
    // Nothing is validated here; a field that does not apply to the chosen terms keeps its initial
    // value. Callers run the error checks first.
    TDemandTermsValues v;
    v.DeliveryCondition = TrimText(input.ConditionText);
    v.DeliveryPeriod = TrimText(input.PeriodText);
    v.UslOpl = TrimText(input.PaymentText);
    if (joinPaymentLines)
        v.UslOpl.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // Without a valid condition the id stays unset, and the place is dropped too, since its
    // requirement is then 0.
    if (const TUslPostCondition* c = ConditionAt(input.ConditionIndex))
        v.IdUslPost = c->Id();
    // The place editor may still hold a text from an earlier condition while hidden, so the
    // requirement decides and not the text.
    if (PlaceRequirement(input.ConditionIndex, side) != 0)
        v.AddUslPost = TrimText(input.PlaceText);
    v.IsAgreedBatch = input.AgreedBatch ? QStringLiteral("1") : QStringLiteral("0");
    // Either the end date or the number of days is filled, never both, matching the editor that is
    // visible.
    if (input.AgreedBatch)
        v.DeliveryEndDate = FormatDateTime(QStringLiteral("dd/mm/yyyy"), input.EndDate, ExchangeFormatSettings);
    else
        v.DeliveryDays = input.DaysText;
    v.DeliveryDayFrom = QString::number(input.DayFrom);
    v.PrepayPercent = input.PrepayPercentText;
    // A hidden day list keeps its selection, so the percentage decides what is passed on: "0"
    // drops the prepayment days, "100" drops the deferral days, and "30" keeps both. The
    // comparison is by text, so an empty percentage also keeps both.
    if (input.PrepayPercentText != QLatin1String("0"))
        v.PrepayDays = input.PrepayDaysText;
    if (input.PrepayPercentText != QLatin1String("100"))
        v.RemainDays = input.RemainDaysText;
    v.AddInformation = JoinLines(TrimText(input.Information));
    return v;
}


TDateTime DateEditValue(const QDateEdit* edit)
{
    // Midnight of the chosen day, so the result can be compared directly with Date().
    return DateTimeFromQDateTime(QDateTime(edit->date(), QTime(0, 0)));
}

void SetDateEditValue(QDateEdit* edit, TDateTime value)
{
    // Setting a different date makes the editor emit dateChanged, which also rebuilds the period
    // summary.
    edit->setDate(QDateTimeFromDateTime(DateOf(value)).date());
}

// --- Options ------------------------------------------------------------------------------------

TDemandTermsOptions TDemandTermsOptions::BuyDialog()
{
    // Side selects the conditions with the same IdNaprav and the half of NeedPlace that applies.
    // This dialog also writes the chosen condition back to CurrentUslPostId and leaves the batch
    // box disabled.
    TDemandTermsOptions o;
    o.Side = 1;
    o.JoinPaymentLines = true;
    o.KeepChosenCondition = true;
    o.AgreedBatchEnabled = false;
    o.InformationCaption = QStringLiteral("Доп. информация");
    return o;
}

TDemandTermsOptions TDemandTermsOptions::SaleDialog()
{
    TDemandTermsOptions o;
    o.Side = 2;
    o.ValueWidth = SaleDialogValueWidth;
    return o;
}

TDemandTermsOptions TDemandTermsOptions::EditDialog()
{
    // Differs from SaleDialog only in TrimPlace, which strips blanks from the remembered place.
    TDemandTermsOptions o;
    o.Side = 2;
    o.ValueWidth = SaleDialogValueWidth;
    o.TrimPlace = true;
    return o;
}

// --- The editors --------------------------------------------------------------------------------

TDemandTerms::TDemandTerms(const TDemandTermsOptions& options, QWidget* parent)
    : QWidget(parent), FOptions(options)
{
    setObjectName(QStringLiteral("DemandTerms"));

    lbDeliveryConditionCaption = MakeDialogCaption(this, QStringLiteral("lbDeliveryConditionCaption"),
                                           QStringLiteral("Базис поставки"));
    cbDeliveryCondition = MakeList(this, QStringLiteral("cbDeliveryCondition"));
    // The names of conditions can be long; sizing by a fixed number of characters lets the fixed
    // width below hold whatever the items are.
    cbDeliveryCondition->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbDeliveryCondition->setMinimumContentsLength(10);
    cbDeliveryCondition->setFixedWidth(FOptions.ValueWidth);
    lbDeliveryConditionCaption->setBuddy(cbDeliveryCondition);

    lbDeliveryPlace = MakeDialogCaption(this, QStringLiteral("lbDeliveryPlace"), QStringLiteral("--место--"));
    cbDeliveryPlace = MakeList(this, QStringLiteral("cbDeliveryPlace"));
    cbDeliveryPlace->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbDeliveryPlace->setMinimumContentsLength(10);
    cbDeliveryPlace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnClearUslPostPlace = new QPushButton(QStringLiteral("X"), this);
    btnClearUslPostPlace->setObjectName(QStringLiteral("btnClearUslPostPlace"));
    // Inside a dialog a push button is an auto-default one, and Enter could then clear the place
    // instead of pressing the dialog's default button.
    btnClearUslPostPlace->setAutoDefault(false);
    btnClearUslPostPlace->setFixedWidth(btnClearUslPostPlace->fontMetrics().horizontalAdvance(QStringLiteral("X")) + 16);
    // cbDeliveryConditionChange shows the button when the condition allows it.
    btnClearUslPostPlace->setVisible(false);

    lbDeliveryConditionText = MakeDialogCaption(this, QStringLiteral("lbDeliveryConditionText"),
                                        QStringLiteral("Условия поставки"));
    lbDeliveryCondition = MakeSummary(this, QStringLiteral("lbDeliveryCondition"), FOptions.ValueWidth);

    chbIsAgreedBatch = new QCheckBox(QStringLiteral("Поставка согласованными партиями"), this);
    chbIsAgreedBatch->setObjectName(QStringLiteral("chbIsAgreedBatch"));
    chbIsAgreedBatch->setEnabled(FOptions.AgreedBatchEnabled);
    lbAgreedBatchHint = MakeDialogCaption(this, QStringLiteral("lbAgreedBatchHint"), QStringLiteral("!"));
    {
        QFont f = lbAgreedBatchHint->font();
        f.setBold(true);
        lbAgreedBatchHint->setFont(f);
        QPalette p = lbAgreedBatchHint->palette();
        p.setColor(QPalette::WindowText, Qt::red);
        lbAgreedBatchHint->setPalette(p);
    }
    lbAgreedBatchHint->setToolTip(QStringLiteral(
        "Сроки поставки каждой партии товара необходимо указывать в поле «Дополнительная информация»"));
    lbAgreedBatchHint->setVisible(false);

    lbPrepayPercentText = MakeDialogCaption(this, QStringLiteral("lbPrepayPercentText"), QStringLiteral("Предоплата, %"));
    cbPrepayPercent = MakeList(this, QStringLiteral("cbPrepayPercent"), SmallComboWidth);
    lbPrepayPercentText->setBuddy(cbPrepayPercent);
    cbPrepayDays = MakeList(this, QStringLiteral("cbPrepayDays"), SmallComboWidth);
    lbPrepayDaysText = MakeDialogCaption(this, QStringLiteral("lbPrepayDaysText"), QStringLiteral("дней"));
    lbRemainPercentText = MakeDialogCaption(this, QStringLiteral("lbRemainPercentText"), QStringLiteral("отсрочка, %"));
    lbRemainPercent = MakeDialogCaption(this, QStringLiteral("lbRemainPercent"), QString());
    // Room for the widest expected number is kept, so the controls to the right do not move when
    // the percentage changes.
    lbRemainPercent->setMinimumWidth(lbRemainPercent->fontMetrics().horizontalAdvance(QStringLiteral("100.5")));
    lbRemainPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbRemainDays = MakeList(this, QStringLiteral("cbRemainDays"), SmallComboWidth);
    lbRemainDaysText = MakeDialogCaption(this, QStringLiteral("lbRemainDaysText"), QStringLiteral("дней"));

    lbUslOplText = MakeDialogCaption(this, QStringLiteral("lbUslOplText"), QStringLiteral("Условия оплаты"));
    lbUslOpl = MakeSummary(this, QStringLiteral("lbUslOpl"), FOptions.ValueWidth);

    cbDeliveryDays = MakeList(this, QStringLiteral("cbDeliveryDays"), SmallComboWidth);
    lbDeliveryDaysText = MakeDialogCaption(this, QStringLiteral("lbDeliveryDaysText"), QStringLiteral("дней"));
    auto* endDate = new TEndDateEdit(this);
    edtDeliveryEndDate = endDate;
    edtDeliveryEndDate->setObjectName(QStringLiteral("edtDeliveryEndDate"));
    edtDeliveryEndDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edtDeliveryEndDate->setCalendarPopup(true);
    edtDeliveryEndDate->setVisible(false);
    lbDeliveryDayFromText = MakeDialogCaption(this, QStringLiteral("lbDeliveryDayFromText"), QStringLiteral("начиная с момента"));
    cbDeliveryDayFrom = MakeList(this, QStringLiteral("cbDeliveryDayFrom"));
    // The item order is a code: index plus one is the number DeliveryDayFromFor gives, LoadTerms
    // reads and Input passes on. Reordering the items would change the meaning of those numbers.
    cbDeliveryDayFrom->addItems({QStringLiteral("регистрации договора на бирже"), QStringLiteral("поступления предоплаты"),
                                 QStringLiteral("размещения уведомления"),
                                 QStringLiteral("дата окончания поставки всего объема")});
    cbDeliveryDayFrom->setCurrentIndex(-1);
    cbDeliveryDayFrom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Always set by the program.
    cbDeliveryDayFrom->setEnabled(false);

    lbDeliveryPeriodText = MakeDialogCaption(this, QStringLiteral("lbDeliveryPeriodText"), QStringLiteral("Срок поставки"));
    lbDeliveryPeriod = MakeSummary(this, QStringLiteral("lbDeliveryPeriod"), FOptions.ValueWidth);

    lbInformation = MakeDialogCaption(this, QStringLiteral("lbInformation"), FOptions.InformationCaption);
    edInformation = new QPlainTextEdit(this);
    edInformation->setObjectName(QStringLiteral("edInformation"));
    // Tab moves on to the next control instead of putting a tab character into the text.
    edInformation->setTabChangesFocus(true);
    edInformation->setFixedWidth(FOptions.ValueWidth);
    edInformation->setFixedHeight(4 * edInformation->fontMetrics().lineSpacing() + 12);
    lbInformation->setBuddy(edInformation);

    FGrid = new QGridLayout(this);
    FGrid->setContentsMargins(0, 0, 0, 0);
    FGrid->setHorizontalSpacing(8);
    FGrid->setVerticalSpacing(4);
    const Qt::Alignment captionAlign = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment topCaption = Qt::AlignLeft | Qt::AlignTop;
    int row = 0;
    FGrid->addWidget(lbDeliveryConditionCaption, row, 0, captionAlign);
    FGrid->addWidget(cbDeliveryCondition, row++, 1);

    // The clear button takes its width and 4 pixels from the place editor.
    auto* place = new QHBoxLayout;
    place->setSpacing(4);
    place->addWidget(cbDeliveryPlace, 1);
    place->addWidget(btnClearUslPostPlace);
    // The box gives editor and button one fixed width together, so the editor grows into the
    // button's space when the button is hidden.
    auto* placeBox = new QWidget(this);
    placeBox->setObjectName(QStringLiteral("pnlDeliveryPlace"));
    placeBox->setLayout(place);
    place->setContentsMargins(0, 0, 0, 0);
    placeBox->setFixedWidth(FOptions.ValueWidth);
    FGrid->addWidget(lbDeliveryPlace, row, 0, captionAlign);
    FGrid->addWidget(placeBox, row++, 1);
    // The place row keeps its height while hidden, so the rows below stay put.
    FGrid->setRowMinimumHeight(1, cbDeliveryPlace->sizeHint().height());

    FGrid->addWidget(lbDeliveryConditionText, row, 0, topCaption);
    FGrid->addWidget(lbDeliveryCondition, row++, 1);

    auto* batch = new QHBoxLayout;
    batch->setSpacing(2);
    batch->addWidget(chbIsAgreedBatch);
    batch->addWidget(lbAgreedBatchHint);
    batch->addStretch(1);
    FGrid->addLayout(batch, row++, 1);

    auto* payment = new QHBoxLayout;
    payment->setSpacing(4);
    payment->addWidget(cbPrepayPercent);
    payment->addSpacing(6);
    payment->addWidget(cbPrepayDays);
    payment->addWidget(lbPrepayDaysText);
    payment->addSpacing(10);
    payment->addWidget(lbRemainPercentText);
    payment->addWidget(lbRemainPercent);
    payment->addWidget(cbRemainDays);
    payment->addWidget(lbRemainDaysText);
    payment->addStretch(1);
    FGrid->addWidget(lbPrepayPercentText, row, 0, captionAlign);
    FGrid->addLayout(payment, row, 1);
    // The row keeps the combo's height even when the controls in it are hidden.
    FGrid->setRowMinimumHeight(row++, cbPrepayPercent->sizeHint().height());

    FGrid->addWidget(lbUslOplText, row, 0, topCaption);
    FGrid->addWidget(lbUslOpl, row++, 1);

    auto* period = new QHBoxLayout;
    period->setSpacing(4);
    period->addWidget(cbDeliveryDays);
    period->addWidget(lbDeliveryDaysText);
    period->addWidget(edtDeliveryEndDate);
    period->addSpacing(6);
    period->addWidget(lbDeliveryDayFromText);
    period->addWidget(cbDeliveryDayFrom);
    period->addStretch(1);
    // This row has no caption of its own; the summary below carries the caption for both.
    FGrid->addLayout(period, row, 1);
    FGrid->setRowMinimumHeight(row++, cbDeliveryDays->sizeHint().height());

    FGrid->addWidget(lbDeliveryPeriodText, row, 0, topCaption);
    FGrid->addWidget(lbDeliveryPeriod, row++, 1);

    FGrid->addWidget(lbInformation, row, 0, topCaption);
    FGrid->addWidget(edInformation, row++, 1);
    FGrid->setColumnStretch(1, 1);

    // Changes by the user only; the program's own changes run the handlers themselves.
    connect(cbDeliveryCondition, &QComboBox::activated, this, Guarded([this](int) { cbDeliveryConditionChange(); }));
    connect(cbDeliveryPlace, &QComboBox::activated, this, Guarded([this](int) { cbDeliveryPlaceChange(); }));
    connect(btnClearUslPostPlace, &QPushButton::clicked, this, Guarded([this](bool) { btnClearUslPostPlaceClick(); }));
    connect(chbIsAgreedBatch, &QCheckBox::clicked, this, Guarded([this](bool) { chbIsAgreedBatchClick(); }));
    connect(cbPrepayPercent, &QComboBox::activated, this, Guarded([this](int) { cbPrepayPercentChange(); }));
    connect(cbPrepayDays, &QComboBox::activated, this, Guarded([this](int) { UslOplChange(); }));
    connect(cbRemainDays, &QComboBox::activated, this, Guarded([this](int) { UslOplChange(); }));
    connect(cbDeliveryDays, &QComboBox::activated, this, Guarded([this](int) { DeliveryPeriodChange(); }));
    // Unlike activated and clicked, dateChanged also fires when the program sets the date, so
    // LoadTerms can rebuild the period summary before all terms are loaded. RefreshSequence
    // rebuilds it at the end.
    connect(edtDeliveryEndDate, &QDateEdit::dateChanged, this, Guarded([this](QDate) { DeliveryPeriodChange(); }));
    // These handlers need no Guarded here, because Queue already runs them through Guard.
    endDate->OnExit = [this] { edtDeliveryEndDateExit(); };
    endDate->OnInvalidDate = [this] { edtDeliveryEndDateInvalidDate(); };
}

TDemandTerms::~TDemandTerms() = default;

int TDemandTerms::CaptionWidth() const
{
    // Takes the widest caption by its current text, hidden ones included. lbDeliveryPlace changes
    // its text with the condition, so the result can change as well.
    int width = 0;
    for (QLabel* caption : {lbDeliveryConditionCaption, lbDeliveryPlace, lbDeliveryConditionText, lbPrepayPercentText,
                            lbUslOplText, lbDeliveryPeriodText, lbInformation})
        width = std::max(width, caption->sizeHint().width());
    return width;
}

void TDemandTerms::SetCaptionWidth(int width)
{
    // A minimum and not a fixed width: a wider caption still widens the column.
    FGrid->setColumnMinimumWidth(0, width);
}

void TDemandTerms::FillTermLists()
{
    // Filling a combo would select its first item, so the selection is taken back to none, and a
    // term counts as chosen only once it was loaded or picked.
    const auto fill = [](QComboBox* combo, const QString& list) {
        combo->clear();
        combo->addItems(TermListItems(list));
        combo->setCurrentIndex(-1);
    };
    fill(cbDeliveryDays, TermLists.DeliveryDays);
    fill(cbPrepayPercent, TermLists.PrepayPercent);
    fill(cbPrepayDays, TermLists.PrepayDays);
    fill(cbRemainDays, TermLists.RemainDays);
    // The conditions depend on the resident flag and are listed by ListConditions. Combo and index
    // map are cleared together because they are parallel.
    cbDeliveryCondition->clear();
    ConditionIndexMap.clear();
}

void TDemandTerms::ListConditions(int resident, const QString& preselectId)
{
    // The combo shows only the conditions of this side and resident flag, so its item numbers
    // differ from the indexes of UslPostConditions, and ConditionIndexMap translates. If only
    // conditions 1 and 4 fit, the map is {1, 4} and item 1 stands for condition 4.
    cbDeliveryCondition->clear();
    ConditionIndexMap.clear();
    int chosen = -1;
    for (int i = 0; i < UslPostConditions.size(); ++i) {
        const TUslPostCondition& c = UslPostConditions.at(i);
        if (c.IdNaprav() != FOptions.Side || c.Resident() != resident)
            continue;
        cbDeliveryCondition->addItem(c.Name());
        ConditionIndexMap.append(i);
        // The item was just appended, so the last position is its own. If no id matches, chosen
        // stays -1 and no condition is selected.
        if (c.Id() == preselectId)
            chosen = cbDeliveryCondition->count() - 1;
    }
    cbDeliveryCondition->setCurrentIndex(chosen);
    // Setting the index from code does not emit activated, so the handler is called here.
    cbDeliveryConditionChange();
}

int TDemandTerms::ChosenConditionIndex() const
{
    // The result is an index into UslPostConditions, not a combo item; -1 means none chosen, which
    // ConditionAt and PlaceRequirement accept.
    const int item = cbDeliveryCondition->currentIndex();
    if (item < 0 || item >= ConditionIndexMap.size())
        return -1;
    return ConditionIndexMap.at(item);
}

void TDemandTerms::SetPlaceEditable(bool editable)
{
    // Without this return, a second call for an editable combo would connect the same line edit
    // again and run the handler twice per keystroke. Switching to a list deletes the line edit and
    // its connection, so each new one is connected once.
    if (cbDeliveryPlace->isEditable() == editable)
        return;
    cbDeliveryPlace->setEditable(editable);
    if (editable) {
        // A typed place is neither added to the items by Enter nor completed to another text.
        cbDeliveryPlace->setInsertPolicy(QComboBox::NoInsert);
        cbDeliveryPlace->setCompleter(nullptr);
        connect(cbDeliveryPlace->lineEdit(), &QLineEdit::textEdited, this,
                Guarded([this](const QString&) { cbDeliveryPlaceChange(); }));
    }
}

QString TDemandTerms::ConditionTextNow(int index) const
{
    return DeliveryConditionText(FOptions.Side, index, cbDeliveryPlace->currentText());
}

void TDemandTerms::cbDeliveryConditionChange()
{
    // Rebuilds the place editor for the condition from the remembered Add_Usl_Post, then the
    // summary. The order matters, because the summary reads the place from the editor.
    const int k = ChosenConditionIndex();
    const TUslPostCondition* c = ConditionAt(k);
    const int need = PlaceRequirement(k, FOptions.Side);
    const bool placeShown = need != 0 && c;
    cbDeliveryPlace->setVisible(placeShown);
    lbDeliveryPlace->setVisible(placeShown);

    // The button is for an optional place picked from a list, which cannot be emptied by typing. A
    // free text can simply be deleted, and a required place has to stay filled.
    const bool clearShown = need == 1 && c && c->IsList();
    btnClearUslPostPlace->setVisible(clearShown);
    if (clearShown)
        btnClearUslPostPlace->setToolTip(QStringLiteral("Очистить ") + c->Caption());

    if (placeShown) {
        lbDeliveryPlace->setText(c->Caption());
        cbDeliveryPlace->clear();
        if (c->IsList()) {
            // The mode is switched before the items are added or the text is set, as the two modes
            // hold their text differently: a list by its selection, the free text in a line edit.
            SetPlaceEditable(false);
            for (const TUslPostPlaces& p : UslPostPlaces)
                if (p.IsFitPlace(c->Id()))
                    cbDeliveryPlace->addItem(p.Name(), p.Id());
            SelectText(cbDeliveryPlace, Add_Usl_Post);
        } else {
            SetPlaceEditable(true);
            cbDeliveryPlace->setEditText(Add_Usl_Post);
        }
    }

    lbDeliveryCondition->setText(ConditionTextNow(k));
    // With nothing chosen the former id is kept.
    if (FOptions.KeepChosenCondition && c)
        CurrentUslPostId = c->Id();
}

void TDemandTerms::cbDeliveryPlaceChange()
{
    const QString text = cbDeliveryPlace->currentText();
    // Only the remembered place is trimmed; the summary and Input read the editor's text as typed.
    Add_Usl_Post = FOptions.TrimPlace ? TrimText(text) : text;
    lbDeliveryCondition->setText(ConditionTextNow(ChosenConditionIndex()));
}

void TDemandTerms::btnClearUslPostPlaceClick()
{
    if (cbDeliveryPlace->isEditable())
        cbDeliveryPlace->setEditText(QString());
    else
        cbDeliveryPlace->setCurrentIndex(-1);
    // Neither call above runs the handler by itself, so the remembered place and the summary are
    // updated here.
    cbDeliveryPlaceChange();
}

void TDemandTerms::chbIsAgreedBatchClick()
{
    // A batch replaces the number of days by an end date. cbDeliveryDayFrom stays visible in both
    // cases and shows the matching item.
    const bool batch = chbIsAgreedBatch->isChecked();
    lbDeliveryDaysText->setVisible(!batch);
    lbDeliveryDayFromText->setVisible(!batch);
    cbDeliveryDays->setVisible(!batch);
    lbAgreedBatchHint->setVisible(batch);
    edtDeliveryEndDate->setVisible(batch);
    // The payment sentence depends on the batch flag too. UpdateDeliveryDayFrom follows and
    // finishes with the period summary.
    UslOplChange();
    UpdateDeliveryDayFrom();
}

double TDemandTerms::PrepayPercent() const
{
    return ReadPercent(cbPrepayPercent->currentText());
}

void TDemandTerms::cbPrepayPercentChange()
{
    // 30 shows the prepayment days and a deferred part of 70; 0 hides the prepayment days and
    // shows 100; 100 leaves nothing deferred and hides that part. With none chosen p is -1, so the
    // deferral controls stay visible with an empty number.
    const double p = PrepayPercent();
    cbPrepayDays->setVisible(p > 0);
    lbPrepayDaysText->setVisible(p > 0);
    // With no percentage chosen there is no deferred part to show (100 minus "none" is no 101).
    lbRemainPercent->setText(p < 0 ? QString() : FloatToStr(100 - p, ExchangeFormatSettings));
    const bool remain = 100 - p > 0;
    lbRemainPercent->setVisible(remain);
    lbRemainPercentText->setVisible(remain);
    cbRemainDays->setVisible(remain);
    lbRemainDaysText->setVisible(remain);
    UslOplChange();
    // Whether any prepayment is due can change the moment the delivery period starts from.
    UpdateDeliveryDayFrom();
}

void TDemandTerms::UslOplChange()
{
    // Rebuilt from the controls each time, with nothing cached; a day list without a choice counts
    // as 0 days.
    lbUslOpl->setText(PaymentTermsText(CurrentSessionType, chbIsAgreedBatch->isChecked(),
                                       ReadDays(cbPrepayDays->currentText()), PrepayPercent(),
                                       ReadDays(cbRemainDays->currentText())));
}

void TDemandTerms::UpdateDeliveryDayFrom()
{
    // The rule counts from 1, the combo from 0. Setting the index runs no handler, hence the call
    // below, which has to come after it because it reads the index.
    cbDeliveryDayFrom->setCurrentIndex(
        DeliveryDayFromFor(CurrentSessionType, chbIsAgreedBatch->isChecked(), PrepayPercent()) - 1);
    DeliveryPeriodChange();
}

void TDemandTerms::DeliveryPeriodChange()
{
    // Days and end date are both handed over whatever is visible; the starting event goes along
    // counted from 1, or as 0 when none is set.
    lbDeliveryPeriod->setText(DeliveryPeriodText(ReadDays(cbDeliveryDays->currentText()),
                                                 cbDeliveryDayFrom->currentIndex() + 1,
                                                 DateEditValue(edtDeliveryEndDate)));
}

void TDemandTerms::edtDeliveryEndDateExit()
{
    // Today is accepted. The user is only warned and sent back to the field; DemandTermsError
    // checks the date again for a batch.
    if (DateEditValue(edtDeliveryEndDate) < Date()) {
        ShowMessage(EndDateBeforeTodayText);
        edtDeliveryEndDate->setFocus(Qt::OtherFocusReason);
    }
}

void TDemandTerms::edtDeliveryEndDateInvalidDate()
{
    ShowMessage(InvalidEndDateText);
    // Coming back finds the typed text still in place, as the editor kept it when the focus left.
    edtDeliveryEndDate->setFocus(Qt::OtherFocusReason);
}

void TDemandTerms::LoadTerms(const TRecord& card)
{
    // setChecked does not emit clicked, and the selections below emit no activated, so visibility
    // and summaries are stale until RefreshSequence runs. The term lists must have been filled
    // before, or the texts find no item.
    chbIsAgreedBatch->setChecked(card.IntValue(QStringLiteral("IS_AGREED_BATCH"), 0) == 1);
    SelectText(cbDeliveryDays, card.Value(QStringLiteral("DELIVERY_DAYS")));
    // Tomorrow is handed over as the fallback date.
    SetDateEditValue(edtDeliveryEndDate, card.DateTimeValue(QStringLiteral("DELIVERY_END_DATE"), Date() + 1));
    int from = -1;
    // The field counts from 1, the combo from 0: 2 selects index 1. A value of 0, a negative one
    // or one past the last item, such as 5 with four items, selects nothing. RefreshSequence later
    // sets this item from the session type, batch and prepayment.
    if (card.Has(QStringLiteral("DELIVERY_DAY_FROM"))) {
        from = card.IntValue(QStringLiteral("DELIVERY_DAY_FROM"), 0) - 1;
        if (from >= cbDeliveryDayFrom->count())
            from = -1;
    }
    cbDeliveryDayFrom->setCurrentIndex(from < 0 ? -1 : from);
    SelectText(cbPrepayPercent, card.Value(QStringLiteral("PREPAY_PERCENT")));
    SelectText(cbPrepayDays, card.Value(QStringLiteral("PREPAY_DAYS")));
    SelectText(cbRemainDays, card.Value(QStringLiteral("REMAIN_DAYS")));
    CurrentUslPostId = card.Value(QStringLiteral("ID_USL_POST"));
    // The editor itself is not touched here; cbDeliveryConditionChange puts the place into it
    // during the refresh.
    Add_Usl_Post = card.Value(QStringLiteral("ADD_USL_POST"));
}

void TDemandTerms::RefreshSequence()
{
    // The condition comes first and settles place and delivery text. The other two each rebuild
    // the payment and period texts, and the last call also fixes which payment controls are
    // visible.
    cbDeliveryConditionChange();
    chbIsAgreedBatchClick();
    cbPrepayPercentChange();
}

TDemandTermsInput TDemandTerms::Input() const
{
    // A snapshot of the controls in which the three sentences come from the summary labels, so a
    // term set from code without its handler would still show here with the old sentence.
    TDemandTermsInput in;
    in.ConditionIndex = ChosenConditionIndex();
    in.PlaceText = cbDeliveryPlace->currentText();
    in.ConditionText = lbDeliveryCondition->text();
    in.PeriodText = lbDeliveryPeriod->text();
    in.PaymentText = lbUslOpl->text();
    in.AgreedBatch = chbIsAgreedBatch->isChecked();
    in.EndDate = DateEditValue(edtDeliveryEndDate);
    in.DaysText = cbDeliveryDays->currentText();
    // Gives 0 when no starting event is selected.
    in.DayFrom = cbDeliveryDayFrom->currentIndex() + 1;
    in.PrepayPercentText = cbPrepayPercent->currentText();
    in.PrepayDaysText = cbPrepayDays->currentText();
    in.RemainDaysText = cbRemainDays->currentText();
    in.Information = edInformation->toPlainText();
    return in;
}

QString TDemandTerms::TermsError() const
{
    // Date() is today on this computer, without the time.
    return DemandTermsError(Input(), FOptions.Side, Date());
}

QString TDemandTerms::AgreedBatchInformationError() const
{
    // The qualifier picks the free function; without it the name would find this member, which
    // takes no argument.
    return ::AgreedBatchInformationError(Input());
}

TDemandTermsValues TDemandTerms::Values() const
{
    // The terms are converted as they stand, so TermsError and AgreedBatchInformationError should
    // have been asked before.
    return DemandTermsValues(Input(), FOptions.Side, FOptions.JoinPaymentLines);
}
