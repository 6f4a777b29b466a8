#pragma once

#include "platform/FormatSettings.h"

#include <QString>
#include <QVector>

#include <optional>

// Reference tables read by the money and terms routines. Their loaders replace them as a whole.

struct TCurrency {
    QString Code;
    QString Name;
    int Precision = 2;  // decimal places
    double Rate = 0;    // factor into the terminal's default currency
};

// One delivery condition.
class TUslPostCondition {
public:
    quint8 IdNaprav() const { return FIdNaprav; }  // 1 buy, 2 sale
    void SetIdNaprav(quint8 value) { FIdNaprav = value; }
    quint8 Resident() const { return FResident; }
    void SetResident(quint8 value) { FResident = value; }
    const QString& Id() const { return FId; }
    void SetId(const QString& value) { FId = value; }
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    // Bits 0-1 the sale side, bits 2-3 the buy side: 0 no place, 1 optional, 2 required.
    quint8 NeedPlace() const { return FNeedPlace; }
    void SetNeedPlace(quint8 value) { FNeedPlace = value; }
    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    bool IsList() const { return FIsList; }
    void SetIsList(bool value) { FIsList = value; }

private:
    quint8 FIdNaprav = 0;
    quint8 FResident = 0;
    QString FId;
    QString FName;
    quint8 FNeedPlace = 0;
    QString FCaption;
    bool FIsList = false;
};

// One delivery place.
class TUslPostPlaces {
public:
    qint32 Id() const { return FId; }
    void SetId(qint32 value) { FId = value; }
    const QString& Name() const { return FName; }
    void SetName(const QString& value) { FName = value; }
    // Condition ids with a comma before the first and after every one: ",3,12,".
    const QString& IdUslPostList() const { return FIdUslPostList; }
    void SetIdUslPostList(const QString& value) { FIdUslPostList = value; }

    bool IsFitPlace(const QString& conditionId) const;

private:
    qint32 FId = 0;
    QString FName;
    QString FIdUslPostList;
};

extern QVector<TCurrency> Currencies;
extern QVector<TUslPostCondition> UslPostConditions;
extern QVector<TUslPostPlaces> UslPostPlaces;

// --- Money ----------------------------------------------------------------------------------
// Amounts inside are fixed point in 1/10000 units. An amount the fixed point cannot hold gives
// no result (nullopt); the caller decides what to show.

// Half up (ties toward plus infinity) to a multiple of 10^e; e is taken into -4..0.
std::optional<qint64> RoundToDigits(qint8 e, qint64 v);
// To the currency's precision; whole units round ties to even.
std::optional<qint64> RoundByCurrency(const QString& currency, qint64 v);
// PRECISION of the currency taken into 0..4; 2 when the name is not in the table.
int GetCurrencyPrecision(const QString& currency);
// The amount times the currency's rate, rounded to its precision (0 for an unknown currency).
std::optional<double> ConvertByRate(const QString& currency, double x);
// A shown amount (blanks as group separators, "." decimal) converted by rate; an unreadable text
// is 0 and a value of 0 or below is returned unconverted.
std::optional<double> StrToConvertedAmount(const QString& text, const QString& currency);
// price x quantity plus VAT, each rounded to the currency's precision; -1 on any failure.
double CalcCostWithVAT(const QString& currency, double price, double quantity, double vat);
// Display mask for FormatCurr; callers trim the result.
QString GetCurrencyFormat(const QString& currency);
// An amount as shown: held in the fixed point (x 10000, to the nearest), formatted with the
// currency's mask in the user's number format and trimmed; "..." for no value or one the fixed
// point cannot hold.
QString AmountText(std::optional<double> value, const QString& currency);
// Whether x rounded to a whole number has at most maxDigits characters (a minus sign counts).
bool FitsDigits(quint8 maxDigits, double x);
// A double amount in 1/10000 units, rounded to the nearest (ties to even); nothing beyond what
// the fixed point holds.
std::optional<qint64> FixedAmount(double value);
// A quantity in thousandths, as the volume limits compare it; nothing beyond the range.
std::optional<qint64> FixedThousandths(double value);
// The amount in the currency's mask and the user's number format, trimmed; nothing when the fixed
// point cannot hold it.
std::optional<QString> CurrencyAmountText(double value, const QString& currency);

// --- Terms texts ----------------------------------------------------------------------------

// side 1 buy, 2 sale; index into UslPostConditions.
QString DeliveryConditionText(int side, int index, const QString& place);
QString PaymentTermsText(int sessionType, bool agreedBatch, int prepayDays, double percent, int remainDays);
// from: 1 registration, 2 prepayment, 3 notice of payment, 4 until endDate.
QString DeliveryPeriodText(int days, int from, TDateTime endDate);
