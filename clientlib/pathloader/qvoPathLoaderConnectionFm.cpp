/*
 * Runs the modal window that waits for the path-loader service and lets the user abort, change the
 * proxy and try again. FState decides what each mode shows and keeps the answer or error, while
 * the form applies this to its widgets and owns the delay timer and the worker. Init starts the
 * timer, or shows an error passed in; the timer or the try-again button starts the worker, whose
 * callbacks accept the dialog or switch it to the error mode. ShowPathLoaderConnection keeps the
 * needed order: Init, exec, then TakeResult.
 */
#include "clientlib/pathloader/qvoPathLoaderConnectionFm.h"

#include "clientlib/pathloader/qvoPathLoaderCommon.h"
#include "clientlib/pathloader/qvoPathLoaderPictures.h"
#include "clientlib/pathloader/qvoRichEditURL.h"
#include "platform/AppearanceHelpers.h"
#include "platform/Clock.h"
#include "platform/ErrorGuard.h"
#include "platform/FormatSettings.h"

#include <QAction>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Hints stay up while the user reads them (the window's long texts need it).
constexpr int HintDisplayMs = 999999;

const char* const ProxyGroupHint =
    "Прокси – промежуточный компьютер, который является посредником между\r\n"
    "Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\r\n"
    "в Интернет. Прокси их обрабатывает, и результаты передает Вам.";

TPathLoaderProxySourcesFn& SourcesFn()
{
    // A local static is built on first use, so setting the sources does not depend on the
    // initialization order of other files.
    static TPathLoaderProxySourcesFn fn;
    return fn;
}

QString ForDisplay(QString text)
{
    // Qt breaks lines at LF alone, so the CR of each pair is taken out before the hint is shown.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

// An empty function brings back the real lookups.
void SetPathLoaderProxySources(TPathLoaderProxySourcesFn sources) { SourcesFn() = std::move(sources); }

// The real lookups read settings files and may run xdg-mime, and the browser is searched for more
// than once, so a call can take noticeable time. One context serves them all, so they see the same
// environment.
TPathLoaderProxySources PathLoaderProxySources()
{
    if (SourcesFn())
        return SourcesFn()();
    const TBrowserLookupContext context = TBrowserLookupContext::FromProcess();
    TPathLoaderProxySources sources;
    sources.BrowserKind = GetDefaultBrowserKind(context);
    sources.SystemProxy = GetIEProxy(context);
    sources.DefaultProxy = GetBrowserProxy(context);
    return sources;
}

TfmPathLoaderConnection::TfmPathLoaderConnection(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPathLoaderConnection"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The starting size has room for all four panels; SetShowMode later sets the height that its
    // mode needs.
    setFixedSize(TPathLoaderConnectionState::ClientWidth, TPathLoaderConnectionState::StatusHeight +
                                                              TPathLoaderConnectionState::TipsHeight +
                                                              TPathLoaderConnectionState::ActionHeight +
                                                              TPathLoaderConnectionState::ProxyHeight);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto* infoLayout = new QVBoxLayout(pnlInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    formLayout->addWidget(pnlInfo);

    // Status: the three pictures share one place, beside the status text.
    pnlStatus = new QWidget(pnlInfo);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFixedHeight(TPathLoaderConnectionState::StatusHeight);
    auto* statusLayout = new QHBoxLayout(pnlStatus);
    statusLayout->setContentsMargins(16, 8, 16, 8);
    statusLayout->setSpacing(12);
    imgConnection = new TStatusPicture(TStatusPicture::Connection, pnlStatus);
    imgConnection->setObjectName(QStringLiteral("imgConnection"));
    imgAbort = new TStatusPicture(TStatusPicture::Abort, pnlStatus);
    imgAbort->setObjectName(QStringLiteral("imgAbort"));
    imgError = new TStatusPicture(TStatusPicture::Error, pnlStatus);
    imgError->setObjectName(QStringLiteral("imgError"));
    // A box layout gives hidden widgets no room, so the pictures share a place as long as one is
    // shown at a time. The casts give the list a single element type.
    for (QWidget* img : {static_cast<QWidget*>(imgConnection), static_cast<QWidget*>(imgAbort),
                         static_cast<QWidget*>(imgError)})
        statusLayout->addWidget(img, 0, Qt::AlignVCenter);
    lblStatus = new QLabel(QStringLiteral("Статус"), pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    statusLayout->addWidget(lblStatus, 1);
    infoLayout->addWidget(pnlStatus);

    pnlTips = new QWidget(pnlInfo);
    pnlTips->setObjectName(QStringLiteral("pnlTips"));
    pnlTips->setFixedHeight(TPathLoaderConnectionState::TipsHeight);
    auto* tipsLayout = new QVBoxLayout(pnlTips);
    tipsLayout->setContentsMargins(3, 0, 3, 0);
    redtTips = new TRichEditURL(pnlTips);
    redtTips->setObjectName(QStringLiteral("redtTips"));
    // A scroll bar that is always present keeps the text width the same for short and long tips.
    redtTips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tipsLayout->addWidget(redtTips);
    infoLayout->addWidget(pnlTips);

    // The two buttons share one place.
    pnlAction = new QWidget(pnlInfo);
    pnlAction->setObjectName(QStringLiteral("pnlAction"));
    pnlAction->setFixedHeight(TPathLoaderConnectionState::ActionHeight);
    auto* actionLayout = new QHBoxLayout(pnlAction);
    actionLayout->setContentsMargins(8, 8, 8, 8);
    btnAbort = new QPushButton(QStringLiteral("Прервать"), pnlAction);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnTryAgain = new QPushButton(QStringLiteral("Попробовать снова"), pnlAction);
    btnTryAgain->setObjectName(QStringLiteral("btnTryAgain"));
    for (QPushButton* b : {btnAbort, btnTryAgain}) {
        // In a dialog, Enter in a line edit would otherwise press an auto-default button.
        b->setAutoDefault(false);
        b->setMinimumWidth(140);
        actionLayout->addWidget(b, 0, Qt::AlignCenter);
    }
    infoLayout->addWidget(pnlAction);

    pnlProxy = new QWidget(this);
    pnlProxy->setObjectName(QStringLiteral("pnlProxy"));
    pnlProxy->setFixedHeight(TPathLoaderConnectionState::ProxyHeight);
    auto* proxyLayout = new QVBoxLayout(pnlProxy);
    proxyLayout->setContentsMargins(8, 0, 8, 8);
    gbProxy = new QGroupBox(QStringLiteral("Настройка прокси для доступа в Интернет"), pnlProxy);
    gbProxy->setObjectName(QStringLiteral("gbProxy"));
    proxyLayout->addWidget(gbProxy);
    auto* grid = new QGridLayout(gbProxy);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    lblProxyServer = new QLabel(QStringLiteral("Сервер:порт"), gbProxy);
    lblProxyServer->setObjectName(QStringLiteral("lblProxyServer"));
    edtProxyServer = new QLineEdit(gbProxy);
    edtProxyServer->setObjectName(QStringLiteral("edtProxyServer"));
    edtProxyServer->setToolTip(QStringLiteral("Если не заполнено, берется системный прокси (из Internet Explorer)"));
    btnImportProxy = new QPushButton(QStringLiteral("..."), gbProxy);
    btnImportProxy->setObjectName(QStringLiteral("btnImportProxy"));
    btnImportProxy->setToolTip(QStringLiteral("Импорт настроек прокси из браузера"));
    btnImportProxy->setAutoDefault(false);
    btnImportProxy->setFixedWidth(28);
    lblProxyUser = new QLabel(QStringLiteral("Пользователь"), gbProxy);
    lblProxyUser->setObjectName(QStringLiteral("lblProxyUser"));
    edtProxyUser = new QLineEdit(gbProxy);
    edtProxyUser->setObjectName(QStringLiteral("edtProxyUser"));
    lblProxyPassword = new QLabel(QStringLiteral("Пароль"), gbProxy);
    lblProxyPassword->setObjectName(QStringLiteral("lblProxyPassword"));
    edtProxyPassword = new QLineEdit(gbProxy);
    edtProxyPassword->setObjectName(QStringLiteral("edtProxyPassword"));
    MaskWithStars(edtProxyPassword);
    edtProxyPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    grid->addWidget(lblProxyServer, 0, 0);
    grid->addWidget(edtProxyServer, 0, 1);
    grid->addWidget(btnImportProxy, 0, 2);
    grid->addWidget(lblProxyUser, 1, 0);
    grid->addWidget(edtProxyUser, 1, 1);
    grid->addWidget(lblProxyPassword, 2, 0);
    grid->addWidget(edtProxyPassword, 2, 1);
    grid->setColumnStretch(1, 1);
    formLayout->addWidget(pnlProxy);

    tmrDelay = new QTimer(this);
    tmrDelay->setObjectName(QStringLiteral("tmrDelay"));

    // The proxies the computer has, for the import menu.
    const TPathLoaderProxySources sources = PathLoaderProxySources();
    FState.SystemProxy = sources.SystemProxy;
    FDefaultProxy = sources.DefaultProxy;
    pmnuProxy = new QMenu(this);
    pmnuProxy->setObjectName(QStringLiteral("pmnuProxy"));
    for (const TProxyMenuItem& item : ProxyImportMenu(sources.BrowserKind, sources.SystemProxy, sources.DefaultProxy)) {
        // Qt takes a single "&" in a menu text as the mark of a shortcut letter; doubling it shows
        // the character itself. The caption is copied first because replace changes the string in
        // place.
        QAction* action = pmnuProxy->addAction(BrowserIcon(item.Tag), QString(item.Caption).replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setObjectName(item.Name);
        // The tag travels with the action; miBrowserClick reads it back to find the proxy.
        action->setData(item.Tag);
        action->setVisible(item.Visible);
    }

    connect(btnAbort, &QPushButton::clicked, this, Guarded([this](bool) { btnAbortClick(); }));
    connect(btnTryAgain, &QPushButton::clicked, this, Guarded([this](bool) { btnTryAgainClick(); }));
    connect(btnImportProxy, &QPushButton::clicked, this, Guarded([this](bool) { btnImportProxyClick(); }));
    connect(tmrDelay, &QTimer::timeout, this, [this] { Guard([this] { tmrDelayTimer(); }); });
    connect(pmnuProxy, &QMenu::triggered, this, Guarded([this](QAction* item) { miBrowserClick(item); }));
    connect(redtTips, &TRichEditURL::OnURLClick, this, Guarded([this](const QString& link) { redtTipsURLClick(link); }));
    // These three show their hints through eventFilter, which controls the place and the display
    // time.
    for (QWidget* w : {static_cast<QWidget*>(gbProxy), static_cast<QWidget*>(edtProxyServer),
                       static_cast<QWidget*>(btnImportProxy)})
        w->installEventFilter(this);

    FState.ClearResults();
    // Centred on the screen at the design size; the first state keeps that centre.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // Half of the spare space goes on each side: on a screen 1000 wide starting at 0, a window
        // 400 wide is placed at 300.
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
}

// The worker's callbacks capture this window, so the worker is given up before the members go.
TfmPathLoaderConnection::~TfmPathLoaderConnection() { FWorker.Abandon(); }

// Must run before exec. It fills the state first, then either shows the error passed in or begins
// the delay before the first request.
void TfmPathLoaderConnection::Init(const TPathLoaderConnectionArgs& args)
{
    setWindowTitle(args.Caption);
    FState.AllowSetProxy = args.AllowSetProxy;
    FState.SoftwareID = args.SoftwareID;
    FState.MenuID = args.MenuID;
    FState.PathLoaderURL = TextToLines(args.PathLoaderURL);

    // The server text passes through ProxyForEdit here and back through ProxyFromEdit when it is
    // read, so the box's raw text should not be used as the server. User name and password are
    // shown unchanged.
    edtProxyServer->setText(FState.ProxyForEdit(args.Proxy.Server));
    edtProxyUser->setText(args.Proxy.UserName);
    edtProxyPassword->setText(args.Proxy.Password);

    // The timer stays off in this case: no request goes out until the user presses the try-again
    // button.
    if (args.StartWithError) {
        FState.ReceiveError(args.StartWithError->Message, args.StartWithError->ErrorCode);
        SetShowMode(smError);
        return;
    }
    SetShowMode(smConnecting);
    tmrDelay->setInterval(FState.DelayIntervalMs(args.Delay));
    tmrDelay->start();
}

// Call after exec has returned. Only an accepted dialog changes args.Menu, args.Paths and
// args.Proxy; a cancelled one leaves the caller's proxy as it was.
bool TfmPathLoaderConnection::TakeResult(TPathLoaderConnectionArgs& args)
{
    // The window may have been closed with a request still running, so its report is no longer
    // wanted.
    FWorker.Abandon();
    FInProcess = false;
    if (result() == QDialog::Accepted) {
        args.Menu = FState.MenuList;
        args.Paths = FState.PathList;
        args.Proxy = {FState.ProxyFromEdit(edtProxyServer->text()), edtProxyUser->text(), edtProxyPassword->text()};
        return true;
    }
    // An error text is handed back only when the window was closed while showing the error;
    // closing it while connecting or after an abort leaves the text blank.
    if (FState.ShowMode == smError)
        args.ErrorText = FState.ErrorMessage;
    return false;
}

// -1 means that the timer is not running.
int TfmPathLoaderConnection::TimerInterval() const { return tmrDelay->isActive() ? tmrDelay->interval() : -1; }

void TfmPathLoaderConnection::SetStatusMessage(const QString& text) { lblStatus->setText(text); }

// The state turns the mode into a view, and the form copies that to its widgets. For smError,
// FState.ReceiveError must have been called before, because the tips are built from the state.
void TfmPathLoaderConnection::SetShowMode(int mode)
{
    const TPathLoaderConnectionView v = FState.SetShowMode(mode);
    imgConnection->setVisible(v.ConnectionPicture);
    imgAbort->setVisible(v.AbortPicture);
    imgError->setVisible(v.ErrorPicture);
    btnAbort->setVisible(v.AbortButton);
    btnTryAgain->setVisible(v.TryAgainButton);
    // The labels follow the edit boxes, so the whole proxy group is enabled or greyed together.
    for (QWidget* w : {static_cast<QWidget*>(edtProxyServer), static_cast<QWidget*>(edtProxyUser),
                       static_cast<QWidget*>(edtProxyPassword), static_cast<QWidget*>(btnImportProxy),
                       static_cast<QWidget*>(lblProxyServer), static_cast<QWidget*>(lblProxyUser),
                       static_cast<QWidget*>(lblProxyPassword)})
        w->setEnabled(v.ProxyEnabled);
    if (mode == smError) {
        const TPathLoaderTips tips = FState.FillTips();
        redtTips->SetPlainTextWithLinks(tips.Text, tips.Bold);
    }
    SetStatusMessage(v.Status);
    pnlTips->setVisible(v.TipsVisible);
    pnlProxy->setVisible(v.ProxyVisible);

    // The window keeps its centre, within the work area.
    const QRect frame = frameGeometry();
    // height() still gives the old client height, so this must precede setFixedSize. Title bar and
    // borders are kept: a frame of 430 around a client of 400 becomes 330 for a new client height
    // of 300.
    const int newFrameHeight = frame.height() + (v.ClientHeight - height());
    setFixedSize(TPathLoaderConnectionState::ClientWidth, v.ClientHeight);
    const QRect area = GetWorkArea();
    // Only the top changes, since the width is fixed. Without a screen the area is empty and the
    // window is not moved.
    if (!area.isEmpty())
        move(frame.left(), PathLoaderWindowTop(frame.top(), frame.height(), newFrameHeight, area));
}

// Shared by the delay timer and the try-again button. Old results are cleared and any earlier
// worker is abandoned, so that only the new request can fill the state.
void TfmPathLoaderConnection::StartWorker()
{
    FState.ClearResults();
    // Raised before the worker is created: the receiving methods lower it, and setting it
    // afterwards could undo that.
    FInProcess = true;
    FWorker.Abandon();
    FWorker = TPathLoaderThread::Create([this] { return GetThreadData(); },
                                        [this](const QString& menu, const QString& paths) {
                                            ReceiveThreadData(menu, paths);
                                        },
                                        [this](const QString& message, int code) { ReceiveThreadError(message, code); },
                                        this);
}

void TfmPathLoaderConnection::tmrDelayTimer()
{
    // A QTimer repeats by default; without the stop, each further tick would start another
    // request.
    tmrDelay->stop();
    StartWorker();
}

// Unlike the first attempt, a retry starts at once, without the delay.
void TfmPathLoaderConnection::btnTryAgainClick()
{
    SetShowMode(smConnecting);
    StartWorker();
}

void TfmPathLoaderConnection::btnAbortClick()
{
    // An abort can come during the delay, when only the timer has to be stopped, or during a
    // request, when the worker must be abandoned too.
    tmrDelay->stop();
    if (FInProcess) {
        FWorker.Abandon();
        FInProcess = false;
    }
    SetShowMode(smAborted);
}

// Copies the boxes as they are at the time of the call, so a proxy edited after a failure is used
// by the next attempt.
TPathLoaderThreadData TfmPathLoaderConnection::GetThreadData() const
{
    TPathLoaderThreadData data;
    // Joins again the lines that Init split, with CR LF between the addresses.
    data.PathLoaderURL = FState.PathLoaderURL.join(QStringLiteral("\r\n"));
    data.Proxy = FState.ProxyFromEdit(edtProxyServer->text());
    data.ProxyUserName = edtProxyUser->text();
    data.ProxyPassword = edtProxyPassword->text();
    data.SoftwareID = FState.SoftwareID;
    data.MenuID = FState.MenuID;
    return data;
}

void TfmPathLoaderConnection::ReceiveThreadData(const QString& menuList, const QString& pathList)
{
    FInProcess = false;
    // The answer is stored before accept(), which ends exec(); TakeResult then reads it from the
    // state. The texts are not checked here, as TPathLoader::Execute does that.
    FState.MenuList = menuList;
    FState.PathList = pathList;
    accept();
}

void TfmPathLoaderConnection::ReceiveThreadError(const QString& message, int code)
{
    FInProcess = false;
    // The error must be in the state before the mode changes, because SetShowMode builds the tips
    // from it.
    FState.ReceiveError(message, code);
    SetShowMode(smError);
}

// popup returns at once; the choice arrives later through the menu's triggered signal.
void TfmPathLoaderConnection::btnImportProxyClick() { pmnuProxy->popup(QCursor::pos()); }

void TfmPathLoaderConnection::miBrowserClick(QAction* item)
{
    // Only the server box is replaced; the user name and password stay as typed.
    edtProxyServer->setText(ProxyOfMenuItem(item->data().toInt(), FState.SystemProxy, FDefaultProxy));
}

void TfmPathLoaderConnection::redtTipsURLClick(const QString& link)
{
    // "mailto:" is seven characters long, and lower-casing them lets "MAILTO:" match as well.
    // Other links open unchanged.
    if (link.left(7).toLower() != QLatin1String("mailto:")) {
        OpenURL(link);
        return;
    }
    // The time is that of the click, written in the format of the current locale. MailLink
    // receives it with the program's name and the window's title.
    const QString time = DateTimeToStr(Now(), FormatSettingsFromLocale(QLocale()));
    OpenURL(FState.MailLink(link, time, GetAppModuleName(false), windowTitle()));
}

QRect TfmPathLoaderConnection::ProxyHintArea() const
{
    // The word "прокси" of the group box's title.
    QStyleOptionGroupBox option;
    // The option repeats the group box's own title, font and alignment so that the style reports
    // where it draws the title.
    option.initFrom(gbProxy);
    option.text = gbProxy->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = gbProxy->alignment();
    const QRect label = gbProxy->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, gbProxy);
    const QFontMetrics fm = gbProxy->fontMetrics();
    // The area starts after the width of the title's first word and its blank. With a label at 10,
    // a first word of 60 and a second of 40 pixels, it runs from 70 with a width of 40. Both
    // literals must match the title set in the constructor, or the hint appears in the wrong
    // place.
    const int left = label.left() + fm.horizontalAdvance(QStringLiteral("Настройка "));
    return QRect(left, label.top(), fm.horizontalAdvance(QStringLiteral("прокси")), label.height());
}

bool TfmPathLoaderConnection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QDialog::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    // The cast holds because the constructor installs this filter on widgets only.
    auto* widget = static_cast<QWidget*>(watched);
    QString text = widget->toolTip();
    // The mouse position and the hint area are both in the group box's coordinates. Elsewhere in
    // the box the text is empty, which hides a hint still showing.
    if (watched == gbProxy)
        text = ProxyHintArea().contains(help->pos()) ? QString::fromUtf8(ProxyGroupHint) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), ForDisplay(text), widget, QRect(), HintDisplayMs);
    // Marks the event as handled, so Qt does not show its own tooltip with the normal, shorter
    // display time.
    return true;
}

// args carries both input and results. The old results are cleared so that a cancelled round
// cannot return those of an earlier one, while Proxy and StartWithError stay because Init reads
// them.
bool ShowPathLoaderConnection(TPathLoaderConnectionArgs& args)
{
    args.ErrorText.clear();
    args.Menu.clear();
    args.Paths.clear();
    TfmPathLoaderConnection fm;
    fm.Init(args);
    fm.exec();
    return fm.TakeResult(args);
}
