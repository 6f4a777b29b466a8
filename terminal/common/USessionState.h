#pragma once

#include "platform/FormatSettings.h"

#include <QString>

#include <optional>

// The rules the main window follows the chosen session by: the stages and what they show, the
// time texts, the countdown, which timers run in which stage and when the program must end.
// Plain values, so that they are tested without a window; TFMain holds the controls and the
// timers and applies what these give.

namespace Stage {
constexpr int Opening = 15;
constexpr int Closed = 20;
constexpr int Trading = 24;
constexpr int Closing = 25;
constexpr int DealMaking = 28;
constexpr int Admission = 30;
constexpr int Correction = 31;
} // namespace Stage

// Stages with a countdown caption: 15, 30, 24, 31, 28.
bool IsCountdownStage(int stage);
// Stages in which the server-time timer runs: 15, 24, 31, 28.
bool IsRunningStage(int stage);
// Stages whose period can be stopped or finished: 24, 31, 28.
bool IsPeriodStage(int stage);
bool IsBrokerRole(int role);  // 3, 4
bool IsMemberRole(int role);  // 5, 6

// What a reading shows for its stage. An empty optional leaves the control as it was.
struct TStageDisplay {
    QString StateText;
    std::optional<QString> Hint;
    std::optional<QString> CountdownCaption;
    bool CountdownVisible = false;
};
TStageDisplay StageDisplay(int stage, int stopped, int idState, int admission, bool broker);

// How a reading switches the poll and the server-time timer. "On" switches a timer on when it is
// off (a running timer keeps its count); "off" switches it off.
struct TTimerPlan {
    bool Poll = true;
    bool ServerTime = true;
    bool CloseWindow = false;  // stage 20: the session is over
};
TTimerPlan TimerPlanForStage(int stage);

// "0" in front of a time text shorter than 8 characters ("9:05:00" -> "09:05:00").
QString PadTimeText(const QString& text);
// A date-time from the service as a time text: what follows its first blank (at most 10
// characters), trimmed and padded; nullopt when the value has no blank.
std::optional<QString> ServiceTimeText(const QString& value);
// TIME_OST: its time text, or the value as it stands when it has no blank.
QString RemainingTimeTextOf(const QString& value);

// One answer of GetSessionTime, read as a whole with its defaults.
struct TSessionTimeReading {
    int Stage = 0;
    TDateTime StartTime = 0;
    int Stop = 0;
    int IdState = 0;
    int Admission = 1;
    TDateTime TimeEnd = 0;
    QString TimeOst;
    QString ExposureTimeBuy;
    QString ExposureTimeSale;
    QString ControlDeposit;

    static TSessionTimeReading FromResponse(const QString& response);
};

// The item of the active-period list that the automatic start selects in a stage: 0 after the
// opening, 1 after the trading, 2 after the correction; -1 in every other stage.
int AutoStartItem(int stage);

// What the clock shows for the countdown at one tick.
struct TCountdown {
    bool Active = false;     // false: no countdown in this stage, the label keeps its text
    QString Text;            // the text for the countdown label
    TDateTime Remaining = 0; // the target minus the exchange's time, in days
};

// What the clock does when the countdown reads "00:00:00".
struct TZeroAction {
    enum TKind { None, AutoStart, Refresh };
    TKind Kind = None;
    int Item = -1;  // AutoStart: the active-period item to start
};

// The session state the main window keeps. One instance lives with the main window.
class TSessionState {
public:
    // 0 poll not started; 1 started, nothing read yet; 3 read at least once (never goes back).
    int PollState = 0;
    int SessionStage = 0;
    int SessionStopped = 0;
    int PreviousAdmission = 1;
    int RegistrationErrorCount = 0;
    TDateTime SessionStartTime = 0;
    TDateTime PeriodEndTime = 0;
    QString RemainingTimeText;
    TDateTime ServerTime = 0;  // 0: never read
    TDateTime ServerTimeOffset = 0;
    bool ReloadFlag = true;    // the next demand refresh asks for the whole page

    // A service fault of the state reading: counted when its text holds "регистр" (with that
    // letter case). Answers true when the count has reached 4: the user is not registered.
    bool CountFault(const QString& faultText);
    // A refused reading breaks the run of faults.
    void CountRefusal() { RegistrationErrorCount = 0; }
    bool NotRegistered() const { return RegistrationErrorCount > 3; }

    // A successful reading, before anything is shown: the count reset and the stage and times.
    void TakeReading(const TSessionTimeReading& reading);
    // Whether this reading shows that the admission has just been run (1 after 0).
    bool AdmissionJustRun(const TSessionTimeReading& reading) const
    {
        return PreviousAdmission == 0 && reading.Admission == 1;
    }
    // The end of a successful reading.
    void FinishReading(const TSessionTimeReading& reading)
    {
        PreviousAdmission = reading.Admission;
        PollState = 3;
    }

    // The exchange's time read at the computer's time localNow.
    void TakeServerTime(TDateTime serverTime, TDateTime localNow);
    TDateTime ExchangeNow(TDateTime localNow) const { return localNow + ServerTimeOffset; }

    // The countdown at the exchange's time now; times are written with the settings' long time
    // format. The difference is shown as a time of day (26 hours ahead shows 02:00:00).
    TCountdown Countdown(TDateTime exchangeNow, const TFormatSettings& fs) const;
    // At a countdown that reads "00:00:00": the brokers' automatic start when it is on and the
    // stage has a next period, else a new reading within two seconds after the end.
    TZeroAction AtZero(const TCountdown& countdown, bool autoStartOn, bool broker) const;
};
