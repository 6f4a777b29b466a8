#pragma once

#include "terminal/common/UTabHost.h"
#include "terminal/broker/USessionControlRules.h"

#include <QObject>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTime;
class QTimeEdit;
class IKELM_SERV;

// The brokers' session control: the bar at the bottom of the main window's header and the
// settings tab. Every change is one setter of the trading service, after which the poll runs at
// once so that the new state shows. The main window calls it for roles 3 and 4 only and hides
// both for every other role.
class TSessionControl : public QObject, public ISessionControl {
    Q_OBJECT
public:
    // Fills the window's session-control bar and its settings page.
    explicit TSessionControl(IMainHost& host);
    ~TSessionControl() override;

    // ISessionControl
    void GetPeriods() override;
    void RefreshAdmissionProgress() override;
    void HideAdmissionProgress() override;
    bool AutoStartPeriods() const override;
    void StartPeriod(int item) override;
    void ShowStartTime(TDateTime sessionStartTime) override;
    void PreselectActivePeriod(int stage) override;
    void ShowExposureTimes(const QString& buyTime, const QString& saleTime) override;
    void SetAdmissionEnabled(bool enabled) override;
    void ShowControlDeposit(bool checked) override;
    void WriteGridHeaders() override;

    // Handlers.
    void btnLodarStateClick(QPushButton* sender);
    void btnLodarCloseClick();
    void btnSetPeriodTimeClick();
    void btnSetSessionParamsClick();
    void btnSetSessionStartTimeClick();
    void btnAdmissionClick();
    void cbAutoStartPeriodsClick();
    void cbSessionPeriodsChange();
    void sgSessionPeriodsSelectCell(int row);

    const TSessionPeriodTable& Periods() const { return FPeriods; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:

    // Controls of the bar.
    QLabel* lbSessionActivePeriods = nullptr;
    QComboBox* cbSessionActivePeriods = nullptr;
    QPushButton* btnAdmission = nullptr;
    QPushButton* btnLodarStart = nullptr;
    QPushButton* btnLodarPause = nullptr;
    QPushButton* btnLodarStop = nullptr;
    QPushButton* btnLodarClose = nullptr;
    QCheckBox* cbAutoStartPeriods = nullptr;

    // Controls of the settings tab.
    QGroupBox* gbSessionPeriods = nullptr;
    QComboBox* cbSessionPeriods = nullptr;
    QTimeEdit* dtPeriodLength = nullptr;
    QPushButton* btnSetPeriodTime = nullptr;
    QTableWidget* sgSessionPeriods = nullptr;  // the window's grid
    QGroupBox* gbSessionParams = nullptr;
    QTimeEdit* dtExposureBuy = nullptr;
    QTimeEdit* dtExposureSale = nullptr;
    QCheckBox* chbControlDeposit = nullptr;
    QPushButton* btnSetSessionParams = nullptr;
    QGroupBox* gbSessionStartTime = nullptr;
    QTimeEdit* dtStartTime = nullptr;
    QPushButton* btnSetSessionStartTime = nullptr;
    QGroupBox* gbAdmissionProgress = nullptr;
    QProgressBar* prgbrAdmissionSubj = nullptr;
    QProgressBar* prgbrAdmissionGoods = nullptr;

private:
    void SizePeriodColumns();
    void BuildBar();
    void BuildSettings();
    // Calls a setter; answers true when ErrCode is 0. A refusal is shown in a box and in the
    // status line, a service fault in the status line; other failures go on to the caller.
    using TSetterCall = bool (IKELM_SERV::*)(const QString&, QString&, int&);
    bool RunSetter(TSetterCall call, const QString& request);
    void PutRefusal(const QString& errMsg);
    // A box of a message that the timers can raise again and again: skipped while one of this
    // control's boxes is open, so that they never pile up.
    void ShowRepeatedMessage(const QString& text);
    void ShowBox(const QString& text);
    int SelectedPeriodId(const QComboBox* list) const;
    static TDateTime PickerTime(const QTimeEdit* picker);
    static void SetPickerTime(QTimeEdit* picker, TDateTime value);

    IMainHost& FHost;
    TSessionPeriodTable FPeriods;
    bool FBoxOpen = false;
    bool FInStartPeriod = false;
};

// The factory the start-up chain registers as MainTabFactories().SessionControl.
std::unique_ptr<ISessionControl> MakeSessionControl(IMainHost& host);
