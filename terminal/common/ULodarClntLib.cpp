/*
 * Converts double amounts to fixed point in 1/10000 units, rounds them to a currency's precision,
 * formats them for display and composes the Russian sentences for delivery and payment terms. The
 * money functions take precision and rate from the Currencies table and pass values through
 * range-checked rounding, so a number that does not fit ends as an empty optional, or as -1 from
 * the cost calculation. The tables are plain globals without locking, so no lookup may overlap
 * their replacement. The terms functions answer an empty string when their arguments do not form a
 * valid combination.
 */
#include "terminal/common/ULodarClntLib.h"

#include "platform/Clock.h"
#include "platform/StringHelpers.h"
#include "terminal/service/UModule.h"

#include <cmath>
#include <limits>

QVector<TCurrency> Currencies;
QVector<TUslPostCondition> UslPostConditions;
QVector<TUslPostPlaces> UslPostPlaces;

// The commas on both sides make only whole ids match: in ",3,12," the id "12" is found, but "1" is
// not, because ",1," does not occur.
bool TUslPostPlaces::IsFitPlace(const QString& conditionId) const
{
    return FIdUslPostList.contains(QLatin1Char(',') + conditionId + QLatin1Char(','));
}

namespace {

constexpr qint64 FixedScale = 10000;
constexpr int MaxPrecision = 4;  // the four fixed decimal places
// 2^63 is exact as a double while 2^63 - 1 is not, so the range check excludes this bound instead
// of comparing with the largest integer.
constexpr double TwoTo63 = 9223372036854775808.0;

// The first match wins. The pointer leads into the table and dangles once the table is replaced,
// so use it at once and do not keep it.
const TCurrency* FindCurrency(const QString& name)
{
    for (const TCurrency& currency : Currencies)
        if (currency.Name == name)
            return &currency;
    return nullptr;
}

int ClampPrecision(int precision)
{
    return qBound(0, precision, MaxPrecision);
}

// Nearest whole number, ties to even, whatever the floating-point rounding mode.
double RoundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double diff = value - lower;
    // With 2.5 the lower neighbour 2 is even and stays; 3.5 goes up to 4. For -2.5 the floor is -3
    // and fmod gives -1, so the oddness test compares with zero, not with 1, and the result is -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0))
        return lower + 1;
    return lower;
}

// A whole number that a 64-bit integer holds.
std::optional<qint64> ToInt64(double whole)
{
    // Casting NaN, an infinity or an out-of-range double to an integer is undefined behaviour, so
    // all of them are turned away before the cast.
    if (!std::isfinite(whole) || whole < -TwoTo63 || whole >= TwoTo63)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

// value x 10000 to the nearest integer, ties to even; nothing when it does not fit.
std::optional<qint64> ToFixed(double value)
{
    const double scaled = value * double(FixedScale);
    if (!std::isfinite(scaled))
        return std::nullopt;
    return ToInt64(RoundHalfEven(scaled));
}

std::optional<qint64> FromWide(__int128 value)
{
    if (value < std::numeric_limits<qint64>::min() || value > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return static_cast<qint64>(value);
}

// C++ division truncates toward zero; this one rounds down. For -7 / 2 the quotient is -3 with a
// remainder and the signs differ, so it becomes -4.
__int128 FloorDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// A double amount rounded to p decimal places (p already in 0..4).
std::optional<double> RoundAmount(int precision, double value)
{
    // Done for whole-unit currencies too, where the value itself is not used: it rejects amounts
    // that the fixed point cannot hold.
    const std::optional<qint64> fixed = ToFixed(value);
    if (!fixed)
        return std::nullopt;
    if (precision > 0) {
        // Two roundings in a row: with two decimals 2.345 becomes 23450, then 23500, and returns
        // as 2.35.
        const std::optional<qint64> rounded = RoundToDigits(qint8(-precision), *fixed);
        if (!rounded)
            return std::nullopt;
        return double(*rounded) / double(FixedScale) + 0.0;
    }
    // Whole units straight from the double, so that 2.50004 is not first made a tie.
    return RoundHalfEven(value) + 0.0;
}

// The fragments begin with a space so that they can be appended straight after a number or another
// fragment.
QString BankDays()
{
    return QStringLiteral(" банковских дней");
}

QString OnDelivery()
{
    return QStringLiteral(" по факту поставки");
}

QString Number(int value)
{
    return QString::number(value);
}

QString Percent(double value)
{
    return FloatToStr(value, ExchangeFormatSettings);
}

QString DayWord(int days)
{
    if (days == 1)
        return QStringLiteral(" банковский день");
    if (days >= 2 && days <= 4)
        return QStringLiteral(" банковских дня");
    return BankDays();
}

} // namespace

// --- Money ----------------------------------------------------------------------------------

std::optional<qint64> RoundToDigits(qint8 e, qint64 v)
{
    // The exponent sets the step in 1/10000 units: -4 gives 1 and leaves the value alone, -2 gives
    // 100, 0 gives 10000.
    const int exponent = qBound(-MaxPrecision, int(e), 0);
    qint64 step = 1;
    for (int k = 0; k < MaxPrecision + exponent; ++k)
        step *= 10;
    if (step == 1)
        return v;
    // floor(v / step + 1/2) exactly; the step is even, so the half is a whole count.
    const __int128 k = FloorDiv(__int128(v) + step / 2, step);
    // For two decimals 12350 gives k = 124 and 12400, while -12350 gives k = -123 and -12300. The
    // 128-bit product may pass the 64-bit range near its ends, and FromWide then answers nothing.
    return FromWide(k * step);
}

std::optional<qint64> RoundByCurrency(const QString& currency, qint64 v)
{
    const int precision = GetCurrencyPrecision(currency);
    if (precision > 0)
        return RoundToDigits(qint8(-precision), v);
    // The floor keeps the rest within 0..9999 for negative amounts as well. 25000 has whole 2 and
    // rest 5000, and stays at 20000 because 2 is even; 35000 goes up to 40000.
    __int128 whole = FloorDiv(v, FixedScale);
    const __int128 rest = __int128(v) - whole * FixedScale;
    if (rest > FixedScale / 2 || (rest == FixedScale / 2 && whole % 2 != 0))
        ++whole;
    return FromWide(whole * FixedScale);
}

int GetCurrencyPrecision(const QString& currency)
{
    const TCurrency* found = FindCurrency(currency);
    return found ? ClampPrecision(found->Precision) : 2;
}

std::optional<double> ConvertByRate(const QString& currency, double x)
{
    const TCurrency* found = FindCurrency(currency);
    const int precision = found ? ClampPrecision(found->Precision) : 2;
    const double rate = found ? found->Rate : 0;
    // Ties depend on the currency: half up when it has decimals, half to even when it has none.
    return RoundAmount(precision, x * rate);
}

std::optional<double> StrToConvertedAmount(const QString& text, const QString& currency)
{
    QString plain = text;
    plain.remove(QLatin1Char(' '));
    plain.remove(ExchangeFormatSettings.ThousandSeparator);
    const double value = StrToFloatDef(plain, 0, ExchangeFormatSettings);
    // Only positive values are converted and rounded; anything else leaves as parsed.
    if (value > 0)
        return ConvertByRate(currency, value);
    return value;
}

// The tax is taken from the already rounded base. With two decimals, price 10.5, quantity 3 and
// VAT 20 give base 31.5, tax 6.3 and cost 37.8. A VAT of zero or below adds nothing.
double CalcCostWithVAT(const QString& currency, double price, double quantity, double vat)
{
    const int precision = GetCurrencyPrecision(currency);
    const std::optional<double> base = RoundAmount(precision, price * quantity);
    if (!base)
        return -1;
    double tax = 0;
    if (vat > 0) {
        const std::optional<double> rounded = RoundAmount(precision, *base * vat / 100);
        if (!rounded)
            return -1;
        tax = *rounded;
    }
    const double cost = *base + tax;
    // The cost is shown and converted as an amount too.
    if (!ToFixed(cost))
        return -1;
    return cost;
}

QString GetCurrencyFormat(const QString& currency)
{
    const int precision = GetCurrencyPrecision(currency);
    if (precision == 0)
        return QStringLiteral("### ### ### ### ### ##0");
    if (precision == 2)
        return QStringLiteral("### ### ### ### ### ##0.00");
    // Precisions 1, 3 and 4 get here; the mask already has one decimal, so 3 appends two more
    // zeros.
    return QStringLiteral("### ### ### ### ### ##0.0") + QString(precision - 1, QLatin1Char('0'));
}

QString AmountText(std::optional<double> value, const QString& currency)
{
    const std::optional<QString> text = value ? CurrencyAmountText(*value, currency) : std::nullopt;
    return text.value_or(QStringLiteral("..."));
}

bool FitsDigits(quint8 maxDigits, double x)
{
    if (!std::isfinite(x))
        return false;
    // Rounding comes before counting, so 999.5 becomes 1000 and does not fit three digits, and
    // -123.4 needs four characters.
    const std::optional<qint64> whole = ToInt64(RoundHalfEven(x));
    if (!whole)
        return false;
    return QString::number(*whole).size() <= maxDigits;
}

std::optional<qint64> FixedAmount(double value)
{
    return ToFixed(value);
}

std::optional<qint64> FixedThousandths(double value)
{
    const double scaled = value * 1000.0;
    if (!std::isfinite(scaled))
        return std::nullopt;
    // Ties go to even here as well: 0.0625 scales to 62.5 and gives 62.
    return ToInt64(RoundHalfEven(scaled));
}

std::optional<QString> CurrencyAmountText(double value, const QString& currency)
{
    const std::optional<qint64> fixed = FixedAmount(value);
    if (!fixed)
        return std::nullopt;
    return TrimText(FormatCurr(GetCurrencyFormat(currency), *fixed, LocalFormatSettings));
}

// --- Terms texts ----------------------------------------------------------------------------

QString DeliveryConditionText(int side, int index, const QString& place)
{
    if (index < 0 || index >= UslPostConditions.size())
        return QString();
    const TUslPostCondition& condition = UslPostConditions.at(index);
    QString result = condition.Name();
    // Each side tests its own two bits, and optional and required places are treated alike.
    // NeedPlace 8 has only a buy bit set, so the place is appended for side 1 but not for side 2.
    const bool salePlace = side == 2 && (condition.NeedPlace() & 0x03) != 0;
    const bool buyPlace = side == 1 && (condition.NeedPlace() & 0x0C) != 0;
    if ((salePlace || buyPlace) && !place.isEmpty())
        result += QLatin1Char(' ') + TrimText(place);
    return result;
}

QString PaymentTermsText(int sessionType, bool agreedBatch, int prepayDays, double percent, int remainDays)
{
    // Each day count matters only when its share is above zero: at 100 percent remainDays is
    // ignored, at 0 percent prepayDays is. NaN needs its own test because every comparison with it
    // is false. Session type 8 accepts full payment only.
    if (std::isnan(percent) || percent < 0 || percent > 100 || (percent > 0 && prepayDays <= 0)
        || (percent < 100 && remainDays <= 0) || (sessionType == 8 && percent != 100))
        return QString();
    const QString p = Percent(percent);
    // Appended below only when percent is under 100; a prepayment of 30 makes this the clause for
    // the other 70%.
    const QString remainder = QStringLiteral(" и ") + Percent(100 - percent) + QStringLiteral("% в течение ")
                              + Number(remainDays) + BankDays() + OnDelivery();
    if (sessionType == 0) {
        if (!agreedBatch) {
            if (percent > 0) {
                QString text = QStringLiteral("Предоплата ") + p + QStringLiteral("% в течение ") + Number(prepayDays)
                               + BankDays() + QStringLiteral(" с момента регистрации договора на бирже");
                if (percent < 100)
                    text += remainder;
                return text;
            }
            return QStringLiteral("Оплата в течение ") + Number(remainDays) + BankDays() + OnDelivery();
        }
        if (percent > 0) {
            QString text = QStringLiteral("Предоплата ") + p + QStringLiteral("% за согласованную партию товара за ")
                           + Number(prepayDays) + DayWord(prepayDays) + QStringLiteral(" до начала поставки");
            if (percent < 100)
                text += remainder;
            return text + QStringLiteral(" согласно дополнительной информации");
        }
        return QStringLiteral("Оплата за согласованную партию товара в течение ") + Number(remainDays) + BankDays()
               + OnDelivery() + QStringLiteral(" согласно дополнительной информации");
    }
    if (sessionType == 8)
        return QStringLiteral("Оплата ") + p + QStringLiteral("% на счет биржи в течение ") + Number(prepayDays)
               + BankDays()
               + QStringLiteral(" с момента регистрации договора на бирже, при условии получения уведомления о "
                                "готовности товара к отгрузке");
    // Session types other than 0 and 8 have no payment sentence.
    return QString();
}

QString DeliveryPeriodText(int days, int from, TDateTime endDate)
{
    // Kinds 1 to 3 count days from an event and ignore endDate; kind 4 ignores days. The default
    // branch of the switch is therefore reached only by 3.
    if (from >= 1 && from <= 3) {
        if (days <= 0)
            return QString();
        QString text = QStringLiteral("В течение ") + Number(days) + QStringLiteral(" календарных дней");
        switch (from) {
        case 1:
            return text + QStringLiteral(" с момента регистрации договора на бирже");
        case 2:
            return text + QStringLiteral(" с момента поступления предоплаты");
        default:
            return text
                   + QStringLiteral(" с момента размещения в Персональном разделе продавца уведомления о "
                                    "поступлении оплаты на счет биржи согласно условиям биржевой сделки");
        }
    }
    // Only the dates are compared, so an end date of today still gives a text and a past one gives
    // none.
    if (from == 4 && Date() <= DateOf(endDate))
        return QStringLiteral("Всего объема - до ")
               + FormatDateTime(QStringLiteral("dd/mm/yyyy"), endDate, ExchangeFormatSettings) + QStringLiteral(" с учетом графика поставки, указанного в дополнительной информации");
    return QString();
}
