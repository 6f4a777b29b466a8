#pragma once

#include "platform/FormatSettings.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TRecord;

// The delivery and payment terms of a demand, entered alike in the buy, sale and sale editing
// dialogs. The summary labels are exactly what the service receives, so every editor that feeds
// one rebuilds it at once.

// --- Plain rules --------------------------------------------------------------------------------

// Place requirement of the condition at the table position for the side (1 buy: bits 2-3, 2 sale:
// bits 0-1): 0 no place, 1 optional, 2 required. 0 for a position outside the table.
int PlaceRequirement(int conditionIndex, int side);

// An amount editor's text: trimmed, "," read as ".", the exchange's number format; -1 when it is
// no number.
double ReadAmount(const QString& text);
// A percentage as offered in the list, the exchange's number format; -1 when it is no number.
double ReadPercent(const QString& text);
// A day count from a list; 0 when empty or no number.
int ReadDays(const QString& text);

// The starting event of the delivery period, 1 to 4 (see the items of cbDeliveryDayFrom).
int DeliveryDayFromFor(int sessionType, bool agreedBatch, double prepayPercent);

// The items of one term list: the texts between the field separators; an empty list has none.
QStringList TermListItems(const QString& list);

// What the terms editors hold at the moment of saving.
struct TDemandTermsInput {
    int ConditionIndex = -1;       // position in UslPostConditions; -1: none chosen
    QString PlaceText;             // the place editor's text
    QString ConditionText;         // lbDeliveryCondition
    QString PeriodText;            // lbDeliveryPeriod
    QString PaymentText;           // lbUslOpl
    bool AgreedBatch = false;
    TDateTime EndDate = 0;         // edtDeliveryEndDate
    QString DaysText;              // cbDeliveryDays
    int DayFrom = 0;               // position of the starting event from 1; 0: none
    QString PrepayPercentText;
    QString PrepayDaysText;
    QString RemainDaysText;
    QString Information;           // edInformation as typed
};

// Terms checks 1 to 5 (condition, place, period, end date, payment), run after a dialog's own
// quantity and price checks: the first failing message, empty when all pass. today: the date
// without time.
QString DemandTermsError(const TDemandTermsInput& input, int side, TDateTime today);
// Terms check 7: agreed batches need the batch schedule in the additional information.
QString AgreedBatchInformationError(const TDemandTermsInput& input);

// The terms values of a save request; each dialog adds them in its own order.
struct TDemandTermsValues {
    QString DeliveryCondition;  // DELIVERY_CONDITION
    QString DeliveryPeriod;     // DELIVERY_PERIOD
    QString UslOpl;             // USL_OPL
    QString IdUslPost;          // ID_USL_POST
    QString AddUslPost;         // ADD_USL_POST
    QString IsAgreedBatch;      // IS_AGREED_BATCH
    QString DeliveryDays;       // DELIVERY_DAYS
    QString DeliveryEndDate;    // DELIVERY_END_DATE
    QString DeliveryDayFrom;    // DELIVERY_DAY_FROM
    QString PrepayPercent;      // PREPAY_PERCENT
    QString PrepayDays;         // PREPAY_DAYS
    QString RemainDays;         // REMAIN_DAYS
    QString AddInformation;     // ADD_INFORMATION
};
// joinPaymentLines: USL_OPL with every CR LF as one blank (the buy dialog).
TDemandTermsValues DemandTermsValues(const TDemandTermsInput& input, int side, bool joinPaymentLines);

// --- The editors --------------------------------------------------------------------------------

inline constexpr int SaleDialogValueWidth = 420;

// Where the three dialogs differ.
struct TDemandTermsOptions {
    int Side = 1;                     // 1 buy, 2 sale: the conditions' direction and place bits
    bool TrimPlace = false;           // Add_Usl_Post takes the place text trimmed (editing dialog)
    bool JoinPaymentLines = false;    // USL_OPL with CR LF as a blank (buy dialog)
    bool KeepChosenCondition = false; // CurrentUslPostId follows the chosen condition (buy dialog)
    bool AgreedBatchEnabled = true;   // the buy dialog only shows the card's value
    QString InformationCaption = QStringLiteral("Доп.информация");
    // Width of the value column; the sale dialogs share the screen with their list.
    int ValueWidth = 500;

    static TDemandTermsOptions BuyDialog();
    static TDemandTermsOptions SaleDialog();
    static TDemandTermsOptions EditDialog();
};

// The group of terms editors with their handlers. Captions stand in the first column of its grid;
// SetCaptionWidth lines them up with the dialog's own captions.
class TDemandTerms : public QWidget {
    Q_OBJECT
public:
    explicit TDemandTerms(const TDemandTermsOptions& options, QWidget* parent = nullptr);
    ~TDemandTerms() override;

    const TDemandTermsOptions& Options() const { return FOptions; }

    // Operations run by the dialogs at their fixed points.
    void FillTermLists();  // at creation: the four term lists; no conditions
    // The conditions of the side for the client's resident flag; preselectId chosen when listed.
    void ListConditions(int resident, const QString& preselectId);
    // The terms of a card; ID_USL_POST becomes CurrentUslPostId, ADD_USL_POST Add_Usl_Post.
    void LoadTerms(const TRecord& card);
    // cbDeliveryConditionChange, chbIsAgreedBatchClick, cbPrepayPercentChange.
    void RefreshSequence();

    TDemandTermsInput Input() const;
    QString TermsError() const;                    // checks 1 to 5
    QString AgreedBatchInformationError() const;   // check 7
    TDemandTermsValues Values() const;
    // The table position of the chosen condition; -1 when none.
    int ChosenConditionIndex() const;

    int CaptionWidth() const;  // the widest caption's own width
    void SetCaptionWidth(int width);

    // Handlers.
    void cbDeliveryConditionChange();
    void cbDeliveryPlaceChange();
    void btnClearUslPostPlaceClick();
    void chbIsAgreedBatchClick();
    void cbPrepayPercentChange();
    void UslOplChange();
    void DeliveryPeriodChange();
    void edtDeliveryEndDateExit();
    void edtDeliveryEndDateInvalidDate();
    void UpdateDeliveryDayFrom();

    // State of the group.
    QVector<int> ConditionIndexMap;  // per item of cbDeliveryCondition its table position
    QString Add_Usl_Post;            // the current place text
    QString CurrentUslPostId;        // the condition to choose when the conditions are listed again

    QLabel* lbDeliveryConditionCaption = nullptr;  // "Базис поставки"
    QComboBox* cbDeliveryCondition = nullptr;
    QLabel* lbDeliveryPlace = nullptr;
    QComboBox* cbDeliveryPlace = nullptr;
    QPushButton* btnClearUslPostPlace = nullptr;
    QLabel* lbDeliveryConditionText = nullptr;  // "Условия поставки"
    QLabel* lbDeliveryCondition = nullptr;
    QCheckBox* chbIsAgreedBatch = nullptr;
    QLabel* lbAgreedBatchHint = nullptr;
    QLabel* lbPrepayPercentText = nullptr;
    QComboBox* cbPrepayPercent = nullptr;
    QComboBox* cbPrepayDays = nullptr;
    QLabel* lbPrepayDaysText = nullptr;
    QLabel* lbRemainPercentText = nullptr;
    QLabel* lbRemainPercent = nullptr;
    QComboBox* cbRemainDays = nullptr;
    QLabel* lbRemainDaysText = nullptr;
    QLabel* lbUslOplText = nullptr;  // "Условия оплаты"
    QLabel* lbUslOpl = nullptr;
    QComboBox* cbDeliveryDays = nullptr;
    QLabel* lbDeliveryDaysText = nullptr;
    QDateEdit* edtDeliveryEndDate = nullptr;
    QLabel* lbDeliveryDayFromText = nullptr;
    QComboBox* cbDeliveryDayFrom = nullptr;
    QLabel* lbDeliveryPeriodText = nullptr;  // "Срок поставки"
    QLabel* lbDeliveryPeriod = nullptr;
    QLabel* lbInformation = nullptr;
    QPlainTextEdit* edInformation = nullptr;

private:
    double PrepayPercent() const;
    void SetPlaceEditable(bool editable);
    QString ConditionTextNow(int index) const;

    TDemandTermsOptions FOptions;
    QGridLayout* FGrid = nullptr;
};

// A date edit's date as a system date, and back.
TDateTime DateEditValue(const QDateEdit* edit);
void SetDateEditValue(QDateEdit* edit, TDateTime value);
