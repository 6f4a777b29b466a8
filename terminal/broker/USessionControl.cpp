/*
 * Fills the host's session bar and settings page with controls, turns their clicks into requests
 * to the trading service, and shows what the service's readings bring back. A handler reads its
 * controls, has Rules build the request text, sends it through RunSetter and, on success, asks the
 * host to poll soon. The period controls are tied by position: item i of both period lists, grid
 * row i + 1 and period i of FPeriods mean the same period, so GetPeriods must fill them together.
 * FBoxOpen and FInStartPeriod are shared by the message helpers and keep the timers' messages from
 * stacking up.
 */
#include "terminal/broker/USessionControl.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/service/UModule.h"
#include "terminal/common/UGridHeaders.h"
#include "terminal/common/USessions.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

namespace {

using Rules = TSessionControlRules;

// Sets a flag for the lifetime of a call.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
    // Clears the flag instead of restoring its earlier value, so two scopes on one flag must not
    // nest: the inner one would clear it too early. StartPeriod tests the flag before it makes a
    // scope.
    ~TFlagScope() { FFlag = false; }
    // A copy would clear the flag a second time, possibly while the call is still running.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
};

// Starts at midnight, which ShowStartTime later takes as the sign that the picker has not been
// filled yet.
QTimeEdit* MakeTimePicker(QWidget* parent, const QString& name)
{
    auto* picker = new QTimeEdit(QTime(0, 0, 0), parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

QComboBox* MakePeriodList(QWidget* parent, const QString& name)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(false);
    list->setMinimumWidth(220);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

// The starting range is 0 to 1, since Qt shows a bar whose minimum and maximum are both 0 as a
// busy indicator.
QProgressBar* MakeProgressBar(QWidget* parent, const QString& name)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 1);
    bar->setValue(0);
    bar->setMinimumWidth(220);
    return bar;
}

// Rules::TimeOfDay drops the date and the milliseconds and turns a value that is not finite into
// 0, so the result is a valid time on a whole second. For example, 0.5 gives 12:00:00.
QTime TimeOf(TDateTime value)
{
    int h = 0, n = 0, s = 0, ms = 0;
    DecodeTime(Rules::TimeOfDay(value), h, n, s, ms);
    return QTime(h, n, s);
}

void ShowParts(QProgressBar* bar, const TProgressParts& parts)
{
    const TProgressParts shown = Rules::BarParts(parts);
    // The range must come before the value: QProgressBar ignores a value outside its current
    // range. From the starting range of 0 to 1, a value of 50 out of 200 would be lost if it were
    // set first.
    bar->setRange(0, shown.Total);
    bar->setValue(shown.Complete);
}

// An index of the list, or no selection when the list has no such item.
void SelectItem(QComboBox* list, int item)
{
    // With three items, item 2 selects the last one and item 3 clears the selection. Setting the
    // index from code does not emit activated, so a caller that needs the period's length shown
    // must run cbSessionPeriodsChange itself.
    list->setCurrentIndex(item >= 0 && item < list->count() ? item : -1);
}

} // namespace

// Keeps a reference to the host, which must outlive this object. Both parts are built here, so the
// widget pointers are set before another method uses them; the period lists stay empty until
// GetPeriods succeeds.
TSessionControl::TSessionControl(IMainHost& host) : FHost(host)
{
    BuildBar();
    BuildSettings();
}

// Deletes no widget, because the controls have parents on the host's bar or settings page. The
// connections made here use this object as their context, so Qt drops them together with it.
TSessionControl::~TSessionControl() = default;

void TSessionControl::BuildBar()
{
    QFrame* bar = FHost.SessionControlBar();
    auto* row = qobject_cast<QBoxLayout*>(bar->layout());
    // A box layout that the bar already has is reused, and the controls are appended after
    // whatever it holds.
    if (!row)
        row = new QHBoxLayout(bar);

    lbSessionActivePeriods = MakeDialogCaption(bar, QStringLiteral("lbSessionActivePeriods"), QStringLiteral("Период"));
    cbSessionActivePeriods = MakePeriodList(bar, QStringLiteral("cbSessionActivePeriods"));
    btnAdmission = MakeButton(bar, QStringLiteral("btnAdmission"), QStringLiteral("Допуск"),
                              QStringLiteral("Запустить процедуру допуска заявок на сессию"));
    btnLodarStart = MakeButton(bar, QStringLiteral("btnLodarStart"), QStringLiteral("Старт"),
                               QStringLiteral("Старт/возобновление периода торгов торговой сессии"));
    btnLodarPause = MakeButton(bar, QStringLiteral("btnLodarPause"), QStringLiteral("Пауза"));
    btnLodarStop = MakeButton(bar, QStringLiteral("btnLodarStop"), QStringLiteral("Стоп"),
                              QStringLiteral("Приостановление текущего периода торговой сесиии"));
    btnLodarClose = MakeButton(bar, QStringLiteral("btnLodarClose"), QStringLiteral("Завершить торги"),
                               QStringLiteral("Завершение торговой сесии"));
    cbAutoStartPeriods = new QCheckBox(QStringLiteral("Автоматический старт периодов"), bar);
    cbAutoStartPeriods->setObjectName(QStringLiteral("cbAutoStartPeriods"));

    row->addWidget(lbSessionActivePeriods);
    row->addWidget(cbSessionActivePeriods);
    row->addSpacing(8);
    for (QPushButton* b : {btnAdmission, btnLodarStart, btnLodarPause, btnLodarStop, btnLodarClose}) {
        // Some room around the caption, so that the longest one does not touch the frame.
        b->setMinimumWidth(b->sizeHint().width() + 12);
        row->addWidget(b);
    }
    row->addSpacing(8);
    row->addWidget(cbAutoStartPeriods);
    row->addStretch(1);

    // One handler serves the three buttons. The captured pointer matters because
    // btnLodarStateClick picks its command by comparing it with the members.
    for (QPushButton* b : {btnLodarStart, btnLodarPause, btnLodarStop})
        connect(b, &QPushButton::clicked, this, Guarded([this, b](bool) { btnLodarStateClick(b); }));
    connect(btnLodarClose, &QPushButton::clicked, this, Guarded([this](bool) { btnLodarCloseClick(); }));
    connect(btnAdmission, &QPushButton::clicked, this, Guarded([this](bool) { btnAdmissionClick(); }));
    // The toggled signal also follows a change made by code, so the start button stays in step
    // with the check box however it was set.
    connect(cbAutoStartPeriods, &QCheckBox::toggled, this, Guarded([this](bool) { cbAutoStartPeriodsClick(); }));
}

void TSessionControl::BuildSettings()
{
    QWidget* tab = FHost.Page(TMainPage::Settings);
    auto* columns = qobject_cast<QBoxLayout*>(tab->layout());
    if (!columns)
        columns = new QHBoxLayout(tab);
    columns->setSpacing(8);

    // Periods: the choice, its length, and the grid of all lengths.
    gbSessionPeriods = new QGroupBox(QStringLiteral(" Периоды торговой сессии "), tab);
    gbSessionPeriods->setObjectName(QStringLiteral("gbSessionPeriods"));
    cbSessionPeriods = MakePeriodList(gbSessionPeriods, QStringLiteral("cbSessionPeriods"));
    dtPeriodLength = MakeTimePicker(gbSessionPeriods, QStringLiteral("dtPeriodLength"));
    btnSetPeriodTime = MakeButton(gbSessionPeriods, QStringLiteral("btnSetPeriodTime"), QStringLiteral("Установить"));
    {
        auto* fields = new QGridLayout;
        fields->setHorizontalSpacing(6);
        fields->addWidget(MakeDialogCaption(gbSessionPeriods, QStringLiteral("lbSessionPeriods"), QStringLiteral("Период")), 0, 0);
        fields->addWidget(cbSessionPeriods, 0, 1, 1, 3);
        fields->addWidget(
            MakeDialogCaption(gbSessionPeriods, QStringLiteral("lbPeriodLength"), QStringLiteral("Продолжительность")), 1, 0);
        fields->addWidget(dtPeriodLength, 1, 1);
        fields->addWidget(btnSetPeriodTime, 1, 2);
        // The empty last column takes the spare width: the period list spans it, while the picker
        // and the button keep their own size.
        fields->setColumnStretch(3, 1);
        auto* group = new QVBoxLayout(gbSessionPeriods);
        group->addLayout(fields);
        // Column 0 is the name and column 1 the length. GetPeriods, cbSessionPeriodsChange and
        // SizePeriodColumns depend on this order.
        sgSessionPeriods = MakeListGrid(gbSessionPeriods, QStringLiteral("sgSessionPeriods"), 2);
        // The outer width is fixed, but the viewport inside still narrows when a vertical scroll
        // bar appears, so the columns have to be sized again on its resize.
        sgSessionPeriods->setFixedWidth(400);
        // The name column takes what the length column leaves.
        sgSessionPeriods->viewport()->installEventFilter(this);
        group->addWidget(sgSessionPeriods, 1);
    }

    // Exposure times and deposit control for the whole session.
    gbSessionParams = new QGroupBox(QStringLiteral(" Параметры торговой сессии "), tab);
    gbSessionParams->setObjectName(QStringLiteral("gbSessionParams"));
    dtExposureBuy = MakeTimePicker(gbSessionParams, QStringLiteral("dtExposureBuy"));
    dtExposureSale = MakeTimePicker(gbSessionParams, QStringLiteral("dtExposureSale"));
    chbControlDeposit = new QCheckBox(QStringLiteral("Контроль задатка"), gbSessionParams);
    chbControlDeposit->setObjectName(QStringLiteral("chbControlDeposit"));
    btnSetSessionParams = MakeButton(gbSessionParams, QStringLiteral("btnSetSessionParams"), QStringLiteral("Установить"));
    {
        auto* grid = new QGridLayout(gbSessionParams);
        grid->setHorizontalSpacing(6);
        grid->addWidget(MakeDialogCaption(gbSessionParams, QStringLiteral("lbExposureBuy"),
                                  QStringLiteral("Время экспозиции заявок покупателя")),
                        0, 0);
        grid->addWidget(dtExposureBuy, 0, 1);
        grid->addWidget(MakeDialogCaption(gbSessionParams, QStringLiteral("lbExposureSale"),
                                  QStringLiteral("Время экспозиции заявок продавца")),
                        1, 0);
        grid->addWidget(dtExposureSale, 1, 1);
        grid->addWidget(chbControlDeposit, 2, 0);
        grid->addWidget(btnSetSessionParams, 2, 1);
    }

    // A new start time of the session.
    gbSessionStartTime = new QGroupBox(QStringLiteral(" Перенос торговой сессии "), tab);
    gbSessionStartTime->setObjectName(QStringLiteral("gbSessionStartTime"));
    dtStartTime = MakeTimePicker(gbSessionStartTime, QStringLiteral("dtStartTime"));
    btnSetSessionStartTime =
        MakeButton(gbSessionStartTime, QStringLiteral("btnSetSessionStartTime"), QStringLiteral("Установить"));
    {
        auto* grid = new QGridLayout(gbSessionStartTime);
        grid->setHorizontalSpacing(6);
        grid->addWidget(MakeDialogCaption(gbSessionStartTime, QStringLiteral("lbStartTime"),
                                  QStringLiteral("Новое время начала торгов")),
                        0, 0);
        grid->addWidget(dtStartTime, 0, 1);
        grid->addWidget(btnSetSessionStartTime, 0, 2);
        grid->setColumnStretch(0, 1);
    }

    // The admission's progress, shown once a reading has succeeded.
    gbAdmissionProgress = new QGroupBox(QStringLiteral("Прогресс выполнения допуска"), tab);
    gbAdmissionProgress->setObjectName(QStringLiteral("gbAdmissionProgress"));
    prgbrAdmissionSubj = MakeProgressBar(gbAdmissionProgress, QStringLiteral("prgbrAdmissionSubj"));
    prgbrAdmissionGoods = MakeProgressBar(gbAdmissionProgress, QStringLiteral("prgbrAdmissionGoods"));
    {
        auto* grid = new QGridLayout(gbAdmissionProgress);
        grid->setHorizontalSpacing(6);
        grid->addWidget(MakeDialogCaption(gbAdmissionProgress, QStringLiteral("lbAdmissionSubj"), QStringLiteral("Субъектов")), 0, 0);
        grid->addWidget(prgbrAdmissionSubj, 0, 1);
        grid->addWidget(MakeDialogCaption(gbAdmissionProgress, QStringLiteral("lbAdmissionGoods"), QStringLiteral("Товаров")), 1, 0);
        grid->addWidget(prgbrAdmissionGoods, 1, 1);
        grid->setColumnStretch(1, 1);
    }
    gbAdmissionProgress->hide();

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(gbSessionParams);
    right->addWidget(gbSessionStartTime);
    right->addWidget(gbAdmissionProgress);
    // The stretch keeps the groups at the top of their column instead of spreading them over the
    // height of the tab.
    right->addStretch(1);

    columns->addWidget(gbSessionPeriods);
    columns->addLayout(right);
    columns->addStretch(1);

    connect(btnSetPeriodTime, &QPushButton::clicked, this, Guarded([this](bool) { btnSetPeriodTimeClick(); }));
    connect(btnSetSessionParams, &QPushButton::clicked, this, Guarded([this](bool) { btnSetSessionParamsClick(); }));
    connect(btnSetSessionStartTime, &QPushButton::clicked, this,
            Guarded([this](bool) { btnSetSessionStartTimeClick(); }));
    // The user's choice only: the code runs the handler itself where it selects.
    connect(cbSessionPeriods, &QComboBox::activated, this, Guarded([this](int) { cbSessionPeriodsChange(); }));
    // This signal also follows a current cell set by code, which is why GetPeriods blocks the grid
    // while it fills it. Moving to another column of the same row fires it too and loads that
    // row's length into the picker again.
    connect(sgSessionPeriods, &QTableWidget::currentCellChanged, this,
            Guarded([this](int row, int, int, int) { sgSessionPeriodsSelectCell(row); }));
}

// --- the periods ---------------------------------------------------------------------------------

void TSessionControl::GetPeriods()
{
    // Reads the periods of the current session and brings the table, the two lists and the grid up
    // to date. A fault or a refusal goes to the status line and leaves everything shown as it was.
    QString response, errMsg;
    int errCode = 0;
    bool ok = false;
    try {
        ok = GetTradeIntf()->GetSessionPeriods(Rules::GetSessionPeriodsRequest(CurrentSectionId, CurrentSessionId),
                                               response, errMsg, errCode);
    } catch (const ERemotableException& e) {
        FHost.SetCurrentState(e.Message());
        return;
    }
    if (!ok) {
        FHost.SetCurrentState(errMsg);
        return;
    }

    // The current cell is noted before the grid is touched, so that the end of the method can put
    // it back if the filling moved it.
    const int row = sgSessionPeriods->currentRow();
    const int column = sgSessionPeriods->currentColumn();
    // When the number of periods has changed, Apply keeps its old contents and the grid is left
    // alone too, so list items and grid rows go on matching the table.
    const TSessionPeriodTable::TLoad load = FPeriods.Apply(Rules::ReadPeriods(response));
    if (load == TSessionPeriodTable::TLoad::CountChanged) {
        ShowRepeatedMessage(SessionControlText::PeriodCountChanged);
    } else {
        // Without the blocker, a change of the current cell during the filling would run the
        // selection handler and overwrite the length picker.
        const QSignalBlocker blocker(sgSessionPeriods);
        // The lists and names are filled on the first load only; repeating this on a refresh would
        // append the same items again.
        if (load == TSessionPeriodTable::TLoad::FirstLoad) {
            // One row more than there are periods, for the captions: three periods give four rows,
            // and the periods take rows 1 to 3.
            sgSessionPeriods->setRowCount(FPeriods.Count() + 1);
            const QSignalBlocker active(cbSessionActivePeriods);
            const QSignalBlocker all(cbSessionPeriods);
            for (int i = 0; i < FPeriods.Count(); ++i) {
                const TSessionPeriod& p = FPeriods.At(i);
                // The id is stored as the item's data, from which SelectedPeriodId takes it for
                // the requests.
                cbSessionPeriods->addItem(p.Name, p.Id);
                cbSessionActivePeriods->addItem(p.Name, p.Id);
                auto* name = new QTableWidgetItem(p.Name);
                name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                sgSessionPeriods->setItem(i + 1, 0, name);
            }
            // A combo box selects its first item by itself; no period is chosen until the
            // session-state reading or the user chooses one.
            cbSessionPeriods->setCurrentIndex(-1);
            cbSessionActivePeriods->setCurrentIndex(-1);
        }
        // Runs on the first load and on each refresh. Lengths go to rows by position alone, so the
        // service has to return the periods in the same order every time.
        const QList<QString>& lengths = FPeriods.LengthTexts();
        for (int i = 0; i < lengths.size(); ++i) {
            // The cell is created once and only its text changes later, so a refresh does not
            // replace items in the grid.
            QTableWidgetItem* cell = sgSessionPeriods->item(i + 1, 1);
            if (!cell) {
                cell = new QTableWidgetItem;
                cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                sgSessionPeriods->setItem(i + 1, 1, cell);
            }
            cell->setText(lengths[i]);
        }
    }

    // Restores the row only if there was one, it still exists and it is no longer current. The
    // blocked signals keep the chosen period and a length being edited in the picker unchanged. A
    // column of -1 becomes 0.
    if (row >= 0 && row < sgSessionPeriods->rowCount() && row != sgSessionPeriods->currentRow()) {
        const QSignalBlocker blocker(sgSessionPeriods);
        sgSessionPeriods->setCurrentCell(row, std::max(column, 0));
    }
}

// Row 3 selects item 2 of the period list. The change handler is then called directly, since
// selecting from code does not emit the signal it is connected to. The test below also stops -1,
// which Qt passes when there is no current cell.
void TSessionControl::sgSessionPeriodsSelectCell(int row)
{
    // Row 0 holds the captions.
    if (row < 1)
        return;
    SelectItem(cbSessionPeriods, row - 1);
    cbSessionPeriodsChange();
}

void TSessionControl::cbSessionPeriodsChange()
{
    // Item 2 reads row 3. With no selection the index is -1, so the row is 0 and the caption is
    // read; it is not a time, and the picker goes to 00:00:00.
    const QTableWidgetItem* cell = sgSessionPeriods->item(cbSessionPeriods->currentIndex() + 1, 1);
    SetPickerTime(dtPeriodLength, Rules::PeriodLengthOfCell(cell ? cell->text() : QString(), LocalFormatSettings));
}

void TSessionControl::btnSetPeriodTimeClick()
{
    // Without a selection the item data would be empty and the request would carry period id 0.
    if (cbSessionPeriods->currentIndex() < 0)
        return;
    const QString request = Rules::SetPeriodTimeRequest(CurrentSectionId, CurrentSessionId,
                                                        SelectedPeriodId(cbSessionPeriods), PickerTime(dtPeriodLength),
                                                        LocalFormatSettings);
    if (!RunSetter(&IKELM_SERV::SetPeriodTime, request))
        return;
    // The grid shows what the service stored, not what the picker holds, so the periods are read
    // again before the poll is asked for.
    GetPeriods();
    FHost.PollSoon();
}

// --- session parameters --------------------------------------------------------------------------

void TSessionControl::btnSetSessionParamsClick()
{
    // The three values travel in one request. Changing one of them also sends the other two as
    // their controls stand at that moment.
    const QString request =
        Rules::SetSessionParamsRequest(CurrentSectionId, CurrentSessionId, PickerTime(dtExposureBuy),
                                       PickerTime(dtExposureSale), chbControlDeposit->isChecked(), LocalFormatSettings);
    if (RunSetter(&IKELM_SERV::SetSessionParams, request))
        FHost.PollSoon();
}

void TSessionControl::btnSetSessionStartTimeClick()
{
    // The picker gives a time of day only, so the request moves the start within the day and names
    // no date.
    const QString request = Rules::SetSessionStartTimeRequest(CurrentSectionId, CurrentSessionId,
                                                              PickerTime(dtStartTime), LocalFormatSettings);
    if (RunSetter(&IKELM_SERV::SetSessionStartTime, request))
        FHost.PollSoon();
}

// --- the bar -------------------------------------------------------------------------------------

void TSessionControl::btnLodarStateClick(QPushButton* sender)
{
    // Also covers StartPeriod: an item outside the list leaves no selection, and nothing is sent.
    if (CurrentSectionId < 0 || cbSessionActivePeriods->currentIndex() < 0)
        return;
    TPeriodCommand command;
    if (sender == btnLodarStart)
        command = TPeriodCommand::Start;
    else if (sender == btnLodarStop)
        command = TPeriodCommand::Stop;
    else if (sender == btnLodarPause)
        command = TPeriodCommand::Pause;
    else
        return;
    const QString request = Rules::SetPeriodActiveRequest(CurrentSectionId, CurrentSessionId,
                                                          SelectedPeriodId(cbSessionActivePeriods), command);
    if (!RunSetter(&IKELM_SERV::SetPeriodActive, request))
        return;
    // A running poll only has to be brought forward. A stopped one must not be started by a
    // button, so the state is read directly instead.
    if (FHost.PollTimer()->isActive()) {
        FHost.PollSoon();
    } else {
        // The poll has been stopped: the new state is read once and the poll stays off.
        FHost.RefreshSessionState();
        // The timers are stopped after the reading, so that one the reading may have started does
        // not stay on.
        FHost.PollTimer()->stop();
        FHost.ReloadTimer()->stop();
    }
}

void TSessionControl::btnLodarCloseClick()
{
    // No chosen period is needed here, since the request names just the section and the session.
    if (CurrentSectionId < 0)
        return;
    // No question: the next reading shows the session closed and ends the program.
    if (RunSetter(&IKELM_SERV::SetSessionStageClosed,
                  Rules::SetSessionStageClosedRequest(CurrentSectionId, CurrentSessionId)))
        FHost.PollSoon();
}

void TSessionControl::cbAutoStartPeriodsClick()
{
    // The automatic start replaces the manual one.
    btnLodarStart->setEnabled(!cbAutoStartPeriods->isChecked());
}

bool TSessionControl::AutoStartPeriods() const
{
    return cbAutoStartPeriods->isChecked();
}

void TSessionControl::StartPeriod(int item)
{
    // The clock asks every second while the countdown shows zero; one request at a time, and
    // none while the answer to the previous one is on the screen.
    if (FInStartPeriod)
        return;
    // PutRefusal looks at this flag to choose a box that may be skipped. The scope clears it even
    // when a failure leaves this method as an exception.
    const TFlagScope running(FInStartPeriod);
    // The choice stays visible in the bar after the call, so the user sees which period was
    // started.
    SelectItem(cbSessionActivePeriods, item);
    // The handler is called directly rather than by clicking the button, which is disabled while
    // the automatic start is on.
    btnLodarStateClick(btnLodarStart);
}

// --- admission -----------------------------------------------------------------------------------

void TSessionControl::btnAdmissionClick()
{
    if (CurrentSectionId < 0)
        return;
    // The button stays disabled for the whole call, so a second admission cannot be started from
    // it meanwhile.
    btnAdmission->setEnabled(false);
    FHost.HostWindow()->setCursor(Qt::WaitCursor);
    // Paints at once, because the call below holds this thread until the service answers, and an
    // ordinary update would wait for the event loop.
    FHost.HostWindow()->repaint();
    // The destructor restores the cursor and the button on each way out, exceptions included.
    // Being declared before the try block, the object also outlives the boxes shown in it and in
    // its handlers.
    struct TRestore {
        TSessionControl* Self;
        ~TRestore()
        {
            Self->FHost.HostWindow()->unsetCursor();
            Self->btnAdmission->setEnabled(true);
        }
    } const restore{this};

    try {
        QString errMsg;
        int errCode = 0;
        GetTradeIntf()->RunSessionAdmission(Rules::RunSessionAdmissionRequest(CurrentSessionId), errMsg, errCode);
        // The service's result text, also when the admission went well.
        ShowBox(errMsg);
        // The call's own result is not used: code 0 decides whether the new state is polled for.
        if (errCode == 0)
            FHost.PollSoon();
    } catch (const ERemotableException& e) {
        FHost.SetCurrentState(e.Message());
    } catch (const ESOAPHTTPException& e) {
        // A timeout means that the answer did not arrive in time, not that the admission failed,
        // so the user is told that it is still running.
        if (Rules::IsAdmissionTimeout(e.Message(), e.StatusCode()))
            ShowBox(SessionControlText::AdmissionStillRunning);
    } catch (...) {
        // There is no transport code at this point, so 0 is passed and the timeout has to be
        // recognised by the words of the message.
        if (Rules::IsAdmissionTimeout(ExceptionMessage(std::current_exception()), 0))
            ShowBox(SessionControlText::AdmissionStillRunning);
    }
}

// The group's visibility follows the service's answer: success shows it and a refusal hides it. A
// service fault returns earlier, leaving the group and its bars as they were.
void TSessionControl::RefreshAdmissionProgress()
{
    QString response, errMsg;
    int errCode = 0;
    bool ok = false;
    try {
        ok = GetTradeIntf()->GetAdmissionProgress(Rules::GetAdmissionProgressRequest(CurrentSessionId), response,
                                                  errMsg, errCode);
    } catch (const ERemotableException& e) {
        FHost.SetCurrentState(e.Message());
        return;
    }
    gbAdmissionProgress->setVisible(ok);
    if (ok) {
        const TAdmissionProgress progress = Rules::ReadAdmissionProgress(response);
        ShowParts(prgbrAdmissionSubj, progress.Subjects);
        ShowParts(prgbrAdmissionGoods, progress.Goods);
    } else if (!errMsg.isEmpty()) {
        // A refusal without text just hides the group. One with text may come back at each
        // reading, hence the box that is skipped while another is open.
        ShowRepeatedMessage(errMsg);
    }
}

void TSessionControl::HideAdmissionProgress()
{
    gbAdmissionProgress->hide();
}

// --- what the session-state reading sets ---------------------------------------------------------

void TSessionControl::ShowStartTime(TDateTime sessionStartTime)
{
    // Midnight counts as not filled yet, so the first reading sets the picker and later ones leave
    // the user's time alone. A start of 45000.375 shows as 09:00:00. A picker put back to midnight
    // is filled again at the next call.
    if (dtStartTime->time() == QTime(0, 0, 0))
        SetPickerTime(dtStartTime, sessionStartTime);
}

// Acts only when the lists are filled and no active period is chosen, so it does not override a
// choice in the bar. In the deal-making stage the item is 1; if the list has a single period,
// nothing gets selected and the next call tries again.
void TSessionControl::PreselectActivePeriod(int stage)
{
    if (cbSessionActivePeriods->count() == 0 || cbSessionActivePeriods->currentIndex() >= 0)
        return;
    const int item = Rules::PreselectedPeriodItem(stage);
    SelectItem(cbSessionActivePeriods, item);
    SelectItem(cbSessionPeriods, item);
    cbSessionPeriodsChange();
}

void TSessionControl::ShowExposureTimes(const QString& buyTime, const QString& saleTime)
{
    // The labels are in the exchange's format, unlike the times sent by the setters. A label that
    // cannot be read gives 00:00:00.
    const QTime buy = TimeOf(Rules::ExposureOfLabel(buyTime, ExchangeFormatSettings));
    const QTime sale = TimeOf(Rules::ExposureOfLabel(saleTime, ExchangeFormatSettings));
    // Both sides are on whole seconds, so equal times compare equal and the pickers are left
    // untouched. Unlike the start time, a differing value replaces what the user has entered.
    if (dtExposureBuy->time() != buy || dtExposureSale->time() != sale) {
        dtExposureBuy->setTime(buy);
        dtExposureSale->setTime(sale);
    }
}

void TSessionControl::SetAdmissionEnabled(bool enabled)
{
    btnAdmission->setEnabled(enabled);
}

void TSessionControl::ShowControlDeposit(bool checked)
{
    // No handler of this class is connected to the check box, so showing a reading sends nothing.
    // Its value goes out with btnSetSessionParamsClick.
    chbControlDeposit->setChecked(checked);
}

// --- helpers -------------------------------------------------------------------------------------

bool TSessionControl::RunSetter(TSetterCall call, const QString& request)
{
    QString errMsg;
    int errCode = 0;
    try {
        (GetTradeIntf().get()->*call)(request, errMsg, errCode);
    } catch (const ERemotableException& e) {
        FHost.SetCurrentState(e.Message());
        return false;
    }
    // The setter's boolean result is ignored and errCode decides. False here and after a fault
    // stops the callers from polling for a change that was not confirmed.
    const TSetterOutcome outcome = Rules::JudgeSetter(errCode, errMsg);
    if (!outcome.Ok)
        PutRefusal(outcome.ErrMsg);
    return outcome.Ok;
}

// The status line gets the text in both cases, so an automatic start's refusal is still visible
// when its box was skipped.
void TSessionControl::PutRefusal(const QString& errMsg)
{
    // The automatic start's refusal comes from the clock and may come again every second.
    if (FInStartPeriod)
        ShowRepeatedMessage(errMsg);
    else
        ShowBox(errMsg);
    FHost.SetCurrentState(errMsg);
}

void TSessionControl::ShowRepeatedMessage(const QString& text)
{
    if (!FBoxOpen)
        ShowBox(text);
}

// Boxes can nest, since only repeated messages are held back. The first box finds FBoxOpen false
// and becomes the outer one; a second, opened over it, finds true and leaves the flag set when it
// closes. The flag therefore falls only when the first box is gone.
void TSessionControl::ShowBox(const QString& text)
{
    const bool outer = !FBoxOpen;
    FBoxOpen = true;
    ShowMessage(text);
    if (outer)
        FBoxOpen = false;
}

// Gives 0 when nothing is selected, so callers check currentIndex before they build a request.
int TSessionControl::SelectedPeriodId(const QComboBox* list) const
{
    return list->currentData().toInt();
}

// Answers the time as a fraction of a day: 06:00:00 is 21600 seconds, and 21600 / 86400 is 0.25.
TDateTime TSessionControl::PickerTime(const QTimeEdit* picker)
{
    const QTime t = picker->time();
    return (t.hour() * 3600 + t.minute() * 60 + t.second()) / 86400.0;
}

void TSessionControl::SetPickerTime(QTimeEdit* picker, TDateTime value)
{
    picker->setTime(TimeOf(value));
}

void TSessionControl::WriteGridHeaders()
{
    // The captions come first, because the sizing ends by fitting the caption of the length
    // column.
    WriteHeaderRow(sgSessionPeriods, {QStringLiteral("Период"), QStringLiteral("Продолжительность")});
    SizePeriodColumns();
}

void TSessionControl::SizePeriodColumns()
{
    sgSessionPeriods->setColumnWidth(1, 125);
    // With a viewport of 398 the name column gets 273. The lower bound of 0 matters when the
    // viewport is narrower than the length column.
    sgSessionPeriods->setColumnWidth(0, std::max(0, sgSessionPeriods->viewport()->width() - 125));
    FitCaptionToColumn(sgSessionPeriods, 1);
}

// Only watches: the event is passed on to the base class, so the viewport still handles its own
// resize. The filter is installed after sgSessionPeriods is set, so the pointer is valid here.
bool TSessionControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == sgSessionPeriods->viewport())
        Guard([this] { SizePeriodColumns(); });
    return QObject::eventFilter(watched, event);
}

// The caller owns the result and must release it before the host, which the object refers to.
std::unique_ptr<ISessionControl> MakeSessionControl(IMainHost& host)
{
    return std::make_unique<TSessionControl>(host);
}
