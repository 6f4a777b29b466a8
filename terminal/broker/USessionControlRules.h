#pragma once

#include "platform/FormatSettings.h"

#include <QList>
#include <QString>

// The brokers' session control without a window: the request texts of the broker operations,
// the reading of their answers, the period table and how a setter's answer is judged. The
// window class (USessionControl) holds the controls and calls into these.

// STATE of SetPeriodActive.
enum class TPeriodCommand { Start = 0, Stop = 1, Pause = 2 };

// One record of GetSessionPeriods.
struct TSessionPeriod {
    int Id = 0;          // ID_TYPE_PERIOD
    QString Name;        // NAME_TYPE_PERIOD
    QString TimeLength;  // TIME_LENGTH as sent
};

// The parts of one admission progress bar.
struct TProgressParts {
    int Total = 0;
    int Complete = 0;
};

// GetAdmissionProgress read as a whole.
struct TAdmissionProgress {
    TProgressParts Subjects;  // CNT_SUBJ, CNT_SUBJ_PROCESSED
    TProgressParts Goods;     // CNT_GOODS, CNT_GOODS_PROCESSED
};

// How a setter (an operation without a response text) came back.
struct TSetterOutcome {
    bool Ok = false;
    QString ErrMsg;  // what the user is shown when not Ok
};

class TSessionControlRules {
public:
    // --- requests ---
    static QString GetSessionPeriodsRequest(int sectionId, int sessionId);
    static QString SetPeriodActiveRequest(int sectionId, int sessionId, int periodId, TPeriodCommand command);
    static QString SetSessionStageClosedRequest(int sectionId, int sessionId);
    // The lengths and exposure times go as the picker's time with the mask hh:nn:ss, written with
    // the user's time separator; the start time in the user's long time format.
    static QString SetPeriodTimeRequest(int sectionId, int sessionId, int periodId, TDateTime length,
                                        const TFormatSettings& local);
    static QString SetSessionParamsRequest(int sectionId, int sessionId, TDateTime exposureBuy, TDateTime exposureSale,
                                           bool controlDeposit, const TFormatSettings& local);
    static QString SetSessionStartTimeRequest(int sectionId, int sessionId, TDateTime startTime,
                                              const TFormatSettings& local);
    static QString RunSessionAdmissionRequest(int sessionId);
    static QString GetAdmissionProgressRequest(int sessionId);

    // --- answers ---
    static QList<TSessionPeriod> ReadPeriods(const QString& response);
    static TAdmissionProgress ReadAdmissionProgress(const QString& response);
    // A setter is judged by ErrCode alone: 0 is success whatever the call's result said.
    static TSetterOutcome JudgeSetter(int errCode, const QString& errMsg);

    // --- texts and times ---
    // TIME_LENGTH as the grid shows it: the time after the first blank, padded; "00:00:00" when the
    // value holds no blank.
    static QString PeriodLengthText(const QString& timeLength);
    // A grid cell read back as a time of the user's locale; 0 (00:00:00) when it is not a time.
    static TDateTime PeriodLengthOfCell(const QString& cell, const TFormatSettings& local);
    // An exposure label read with the exchange's settings; 0 when it is not a time.
    static TDateTime ExposureOfLabel(const QString& label, const TFormatSettings& exchange);
    // The time of day of a date-time (the fraction), to the whole second.
    static TDateTime TimeOfDay(TDateTime value);
    // Whether a failure of RunSessionAdmission means that the admission is still running: its
    // message speaks of a time-out, or the transport timed out.
    static bool IsAdmissionTimeout(const QString& message, int transportCode);

    // The item the session-state reading preselects in the period lists: 1 in stage 28, else 0.
    static int PreselectedPeriodItem(int stage);
    // The bar's range and value: the complete parts kept within 0 and the total, which is at least 1
    // (an empty total would turn the bar into a busy indicator).
    static TProgressParts BarParts(const TProgressParts& parts);
};

// The periods of the session as the settings tab holds them. The lists are made at the first load
// that brings periods and never rebuilt; later loads refresh only the lengths, and only while the
// number of periods is the one of the first load.
class TSessionPeriodTable {
public:
    enum class TLoad {
        FirstLoad,   // the lists are to be made from these periods, then the lengths written
        Refreshed,   // same count: the lengths are to be written
        CountChanged // the count differs from the first load: nothing changes
    };

    TLoad Apply(const QList<TSessionPeriod>& periods);

    bool IsEmpty() const { return FPeriods.isEmpty(); }
    int Count() const { return int(FPeriods.size()); }
    const TSessionPeriod& At(int item) const { return FPeriods.at(item); }
    // The lengths as the grid shows them, one per period, from the last load that was taken.
    const QList<QString>& LengthTexts() const { return FLengths; }

private:
    QList<TSessionPeriod> FPeriods;
    QList<QString> FLengths;
};

// The texts of this unit.
namespace SessionControlText {
inline const QString PeriodCountChanged = QStringLiteral("Сбой при получении списка периодов! ПЕРЕЗАПУСТИТЕ ПРОГРАММУ!");
inline const QString AdmissionStillRunning =
    QStringLiteral("Процедура допуска займет еще некоторое время.\r\nПо окончании процедуры допуска результаты будут "
                   "доступны на вкладке СООБЩЕНИЯ");
} // namespace SessionControlText
