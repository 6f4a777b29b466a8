/*
 * Drives one software update from a small window: the command line is parsed into fields, a click
 * starts a worker thread that downloads the installer into a private folder, and the finished file
 * is signature-checked, run and deleted before the application is started again. The worker
 * reports through signals, and every start gets a new generation number, so reports from a worker
 * the window has given up on are recognised and dropped. The log file, the download folder and the
 * caption of the exit button are the state shared by the handlers; each path that ends an update
 * has to release or reset them. Parameters are read before the language is chosen, and the
 * language before any caption is set.
 */
#include "updater/unMain.h"

#include "platform/AppearanceHelpers.h"
#include "platform/Clock.h"
#include "platform/ErrorGuard.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/MessageBoxes.h"
#include "platform/SpecialFolders.h"
#include "updater/unConstants.h"
#include "updater/unInstallerSignature.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caller passes a single blank where it has no value, which keeps the argument count and
// positions fixed.
const QString kEmptyArgument = QStringLiteral(" ");
const QString kLogFileName = QStringLiteral("update.log");
const QString kUpdaterFileName = QStringLiteral("Nuvolift");
const QString kInstallerSuffix = QStringLiteral("-setup");

// Strips at most one pair of quotes: "a b" in quotes gives a b, and two quotes alone give an empty
// string. The length test keeps a lone quote character, which both starts and ends with a quote,
// from being cut.
QString Unquoted(const QString& argument)
{
    if (argument.size() >= 2 && argument.startsWith(QLatin1Char('"')) && argument.endsWith(QLatin1Char('"')))
        return argument.mid(1, argument.size() - 2);
    return argument;
}

// Expects an argument that has already been through Unquoted, so a blank inside quotes counts as
// the placeholder too. Two or more blanks are kept as they are.
QString EmptyIfPlaceholder(const QString& argument)
{
    return argument == kEmptyArgument ? QString() : argument;
}

// The formats of the Russian system's defaults, whatever the user's locale.
const TFormatSettings& LogFormatSettings()
{
    // Built once, on the first call, and shared by all later log lines.
    static const TFormatSettings fs = [] {
        TFormatSettings s;
        s.DateSeparator = QLatin1Char('.');
        s.TimeSeparator = QLatin1Char(':');
        // The slash stands for DateSeparator, so 5 March 2024 comes out as 05.03.2024. In the time
        // format below, h has no leading zero and nn is minutes, which gives 9:07:05.
        s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        s.LongTimeFormat = QStringLiteral("h:nn:ss");
        return s;
    }();
    return fs;
}

// Why the signature check refused the installer, for the log.
QString SignatureRefusalText(TSignatureCheck check)
{
    switch (check) {
    case TSignatureCheck::Accepted:
        return QString();
    case TSignatureCheck::NoSignature:
        return sNoSignature;
    case TSignatureCheck::NoSigners:
        return sNoSigners;
    case TSignatureCheck::BadSignature:
        return sBadSignature;
    case TSignatureCheck::UnknownSigner:
        return sUnknownSigner;
    case TSignatureCheck::NotForSigning:
        return sSignerNotForSigning;
    }
    return QString();
}

// The children (installer, terminal) get our environment without the proxy password.
QProcessEnvironment ChildEnvironment()
{
    // Works on a copy, so the updater's own environment is not changed here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(ProxyPasswordVariable));
    return environment;
}

// The logo: a blue disc with a white arrow into a tray, on a transparent ground.
QPixmap DrawLogo(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 pixels leave a margin of 2 on each side of the shorter dimension, room for the
    // outline, which is drawn half outside the circle. For the 108 by 97 logo the diameter is 93
    // and the disc starts at 7.5, 2.
    const qreal d = std::min(size.width(), size.height()) - 4;
    const QRectF disc((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
    gradient.setColorAt(0, QColor(86, 156, 230));
    gradient.setColorAt(1, QColor(16, 64, 150));
    p.setPen(QPen(QColor(10, 45, 110), 2));
    p.setBrush(gradient);
    p.drawEllipse(disc);

    const QPointF c = disc.center();
    // All shapes are measured in twelfths of the diameter, so they scale with the logo. With a
    // diameter of 93 the unit is 7.75, and the arrow's tip lies 2.6 units, about 20 pixels, below
    // the centre.
    const qreal u = d / 12;
    QPainterPath arrow;
    arrow.moveTo(c.x() - u, c.y() - 4 * u);
    arrow.lineTo(c.x() + u, c.y() - 4 * u);
    arrow.lineTo(c.x() + u, c.y());
    arrow.lineTo(c.x() + 2.6 * u, c.y());
    arrow.lineTo(c.x(), c.y() + 2.6 * u);
    arrow.lineTo(c.x() - 2.6 * u, c.y());
    arrow.lineTo(c.x() - u, c.y());
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.setPen(QPen(Qt::white, u * 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(c.x() - 3.6 * u, c.y() + 1.6 * u);
    tray.lineTo(c.x() - 3.6 * u, c.y() + 3.8 * u);
    tray.lineTo(c.x() + 3.6 * u, c.y() + 3.8 * u);
    tray.lineTo(c.x() + 3.6 * u, c.y() + 1.6 * u);
    p.drawPath(tray);
    return pixmap;
}

// Plain text is forced because the version values come from the command line, and Qt would
// otherwise render anything resembling markup as rich text. With value set, the label is blue to
// stand apart from its caption.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, bool value)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (value) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(palette);
    }
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // A minimum with a fixed policy, not a fixed size: a longer caption in another language can
    // widen the button, while the layout does not stretch it.
    button->setMinimumSize(81, 29);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Works on positions, so the order of the arguments is the contract with the caller. Nothing is
// stored in the window until all of them have been read, so a throw leaves no half-filled fields.
TUpdaterParameters ReadUpdaterParameters(const QStringList& arguments, const QString& proxyPassword)
{
    if (arguments.size() != UpdaterArgumentCount)
        throw EConvertError(QStringLiteral("Неверное число параметров: %1").arg(arguments.size()));
    // Quotes go first, for all arguments alike; the placeholder and port tests below rely on it.
    QStringList a;
    for (const QString& argument : arguments)
        a << Unquoted(argument);

    TUpdaterParameters p;
    p.ModuleName = a[0];
    p.CurVersion = a[1];
    p.ActVersion = a[2];
    p.ProxyServer = EmptyIfPlaceholder(a[3]);
    // A blank leaves the port at its default of 0, "8080" gives 8080, and "80a" throws.
    if (a[4] != kEmptyArgument) {
        int port = 0;
        if (!TryStrToInt(a[4], port))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(a[4]));
        p.ProxyPort = port;
    }
    // The next argument, a[6], is skipped on purpose: its place is kept, but the password comes
    // from the caller.
    p.ProxyUser = EmptyIfPlaceholder(a[5]);
    p.ProxyPass = proxyPassword;
    p.InitialDir = a[7];
    // Everything is built on the folder's trailing "/".
    if (!p.InitialDir.endsWith(QLatin1Char('/')))
        p.InitialDir += QLatin1Char('/');
    p.DownloadURL = a[8];
    p.Language = a[9];
    return p;
}

// Converts the time once, so the date and the time of a line belong to the same moment even around
// midnight.
QString UpdateLogLine(const QDateTime& when, const QString& text)
{
    const TDateTime value = DateTimeFromQDateTime(when);
    const TFormatSettings& fs = LogFormatSettings();
    return DateToStr(value, fs) + QLatin1Char(' ') + TimeToStr(value, fs) + QStringLiteral("   ") + text;
}

// --- TfmMain --------------------------------------------------------------------------------

QString TakeProxyPassword()
{
    // The value has to be copied out before the variable is unset; an unset variable gives an
    // empty password.
    const QString password = qEnvironmentVariable(ProxyPasswordVariable);
    qunsetenv(ProxyPasswordVariable);
    return password;
}

// Builds the controls first, because the captions and versions set at the end need them. The
// Russian texts given to the controls here are replaced by ApplyCaptions once the language is
// known. If the arguments are refused, the exception leaves the constructor and the destructor of
// this class does not run.
TfmMain::TfmMain(const QStringList& arguments, const QString& proxyPassword, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFont(ApplicationFont());
    setFixedSize(422, 188);

    pnApp = new QFrame(this);
    pnApp->setObjectName(QStringLiteral("pnApp"));
    pnApp->setFrameShape(QFrame::NoFrame);
    QFont panelFont = ApplicationFont();
    panelFont.setPixelSize(13);
    pnApp->setFont(panelFont);
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(pnApp);

    lblCurVersion = NewLabel(pnApp, "lblCurVersion", QStringLiteral("Текущая версия ПО:"), false);
    lblCurVersionValue = NewLabel(pnApp, "lblCurVersionValue", QString(), true);
    lblActVersion = NewLabel(pnApp, "lblActVersion", QStringLiteral("Актуальная версия ПО:"), false);
    lblActVersionValue = NewLabel(pnApp, "lblActVersionValue", QString(), true);

    imLogo = new QLabel(pnApp);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setFixedSize(108, 97);
    imLogo->setAttribute(Qt::WA_TranslucentBackground);
    imLogo->setPixmap(DrawLogo(imLogo->size()));

    prbDownload = new QProgressBar(pnApp);
    prbDownload->setObjectName(QStringLiteral("prbDownload"));
    prbDownload->setFixedWidth(265);
    prbDownload->setTextVisible(false);
    QPalette barPalette = prbDownload->palette();
    barPalette.setColor(QPalette::Highlight, Qt::blue);
    prbDownload->setPalette(barPalette);
    prbDownload->hide();
    // Hidden, it keeps its place, so the lines above do not move when it appears.
    QSizePolicy barPolicy = prbDownload->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    prbDownload->setSizePolicy(barPolicy);

    // The version lines at 16,6 and 16,43 with their values from 190; the bar at 16,79; the
    // logo at 303,6.
    auto* top = new QGridLayout;
    // The positions follow from the margins: 1 of the panel layout plus 15 gives x = 16, and 1
    // plus 5 gives y = 6. Row heights of 37 and 36 put the next rows at 43 and 79, and column 1
    // starts at 16 + 168 + 6 = 190. Changing one number moves everything after it.
    top->setContentsMargins(15, 5, 9, 0);
    top->setHorizontalSpacing(6);
    top->setVerticalSpacing(0);
    top->setColumnMinimumWidth(0, 168);
    top->setRowMinimumHeight(0, 37);
    top->setRowMinimumHeight(1, 36);
    top->addWidget(lblCurVersion, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(lblCurVersionValue, 0, 1, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(lblActVersion, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(lblActVersionValue, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(prbDownload, 2, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
    top->addWidget(imLogo, 0, 2, 4, 1, Qt::AlignRight | Qt::AlignTop);
    top->setColumnStretch(1, 1);
    // An empty last row takes the spare height, which keeps the rows above at their places.
    top->setRowStretch(3, 1);

    Panel1 = new QFrame(pnApp);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(39);
    btUpdate = NewButton(Panel1, "btUpdate", QStringLiteral("Обновить"));
    btExit = NewButton(Panel1, "btExit", QStringLiteral("Выход"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(14, 4, 10, 6);
    buttons->addWidget(btUpdate);
    buttons->addStretch(1);
    buttons->addWidget(btExit);

    stbState = new QStatusBar(pnApp);
    stbState->setObjectName(QStringLiteral("stbState"));
    stbState->setSizeGripEnabled(false);
    stbState->setFixedHeight(20);
    FStatePanel = new QLabel(stbState);
    FStatePanel->setObjectName(QStringLiteral("pnlState"));
    FStatePanel->setTextFormat(Qt::PlainText);
    stbState->addWidget(FStatePanel, 1);

    auto* panelLayout = new QVBoxLayout(pnApp);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->setSpacing(0);
    panelLayout->addLayout(top, 1);
    panelLayout->addWidget(Panel1);
    panelLayout->addWidget(stbState);

    // The handlers are called through Guarded so that an exception from them does not travel into
    // Qt's event loop.
    connect(btUpdate, &QPushButton::clicked, this, Guarded([this](bool) { btUpdateClick(); }));
    connect(btExit, &QPushButton::clicked, this, Guarded([this](bool) { btExitClick(); }));

    // FormCreate
    ReadParameters(arguments, proxyPassword);
    // Needs FLanguage, which ReadParameters has just set, and must precede ApplyCaptions, which
    // uses the texts it loads.
    SelectLanguage();
    ApplyCaptions();
    // Replaces the shorter title ApplyCaptions has set, so it has to come after it.
    setWindowTitle(sSoftwareUpdate + FModuleName);
    lblCurVersionValue->setText(FCurVersion);
    lblActVersionValue->setText(FActVersion);

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// The worker is a child of the application, not of this window, so it is told to stop but not
// waited for or deleted here. The stop request must come before StopWaiting, which clears the
// pointer.
TfmMain::~TfmMain()
{
    // A worker still running ends by itself; nothing of it reaches this window any more.
    if (FDownloadThread)
        FDownloadThread->RequestStop();
    StopWaiting();
    CloseLog();
}

// The values are matched to the fields of TUpdaterParameters by position. Most are strings, so a
// reordered field would swap values without an error.
TUpdaterParameters TfmMain::Parameters() const
{
    return {FModuleName, FCurVersion, FActVersion, FProxyServer, FProxyPort,
            FProxyUser,  FProxyPass,  FInitialDir, FDownloadURL, FLanguage};
}

QString TfmMain::StatusText() const
{
    return FStatePanel->text();
}

// Built anew from the current folder on each call: for a module named Term it is the folder, then
// /Term-setup. It turns empty as soon as DropDownloadFolder has run, so callers that still need
// the path must keep a copy.
QString TfmMain::InstallerPath() const
{
    if (!FDownloadDir)
        return QString();
    return FDownloadDir->path() + QLatin1Char('/') + FModuleName + kInstallerSuffix;
}

// The folder is shared with the worker's connection made in btUpdateClick. With workerEnded false
// only this window's reference goes, and the folder is deleted when the last reference is
// released. Calling it without a folder does nothing.
void TfmMain::DropDownloadFolder(bool workerEnded)
{
    // A worker still stopping keeps its own reference: the folder goes when both are done.
    if (FDownloadDir && workerEnded)
        FDownloadDir->remove();
    FDownloadDir.reset();
}

void TfmMain::ReadParameters(const QStringList& arguments, const QString& proxyPassword)
{
    const TUpdaterParameters p = ReadUpdaterParameters(arguments, proxyPassword);
    FModuleName = p.ModuleName;
    FCurVersion = p.CurVersion;
    FActVersion = p.ActVersion;
    FProxyServer = p.ProxyServer;
    FProxyPort = p.ProxyPort;
    FProxyUser = p.ProxyUser;
    FProxyPass = p.ProxyPass;
    FInitialDir = p.InitialDir;
    FDownloadURL = p.DownloadURL;
    FLanguage = p.Language;
}

void TfmMain::SelectLanguage()
{
    LoadConstants(FLanguage);
}

void TfmMain::ApplyCaptions()
{
    setWindowTitle(sSoftwareUpdate);
    lblCurVersion->setText(sCurrentVersion);
    lblActVersion->setText(sAvailableVersion);
    btExit->setText(sExit);
    btUpdate->setText(sUpdate);
}

// Qt sends a show event each time the window is shown, so the flag limits the first-time work to
// one run.
void TfmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    Guard([this] { FormShow(); });
}

void TfmMain::FormShow()
{
    btUpdate->setFocus();
}

// The key arrives here because a push button outside a dialog reacts to the space bar but passes
// Enter on to its parent. Key_Return is the main key, Key_Enter the one on the keypad.
void TfmMain::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, as in the system's own windows.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Closing now would end the window while RunInstaller is still inside its event loop and using its
// members.
void TfmMain::closeEvent(QCloseEvent* event)
{
    // The installer is running: the window waits for it.
    if (FInstalling) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Tests the rights by doing what an update needs: creating a file in the installation folder and
// deleting one. Reason 1 with false means the log could not be opened. False with reason 0 means
// the file could be written but not deleted; the log is then open, so the caller can record the
// refusal.
bool TfmMain::OpenLogAndCheckRights(int& reason)
{
    reason = 0;
    // A log left open by an earlier attempt would otherwise still hold the file that is deleted
    // below.
    CloseLog();
    const QString path = FInitialDir + kLogFileName;
    {
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            reason = 1;
            return false;
        }
    }
    // Opening an existing file needs rights on the file alone, while deleting it needs rights on
    // the folder, so this catches a writable log in a protected folder. The probe is closed by
    // then through its own scope.
    const bool deleted = QFile::remove(path);
    FLog = std::make_unique<QFile>(path);
    if (!FLog->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FLog.reset();
        reason = 1;
        return false;
    }
    return deleted;
}

// Without an open log the text is dropped silently, so callers need not test for one, but whatever
// should be recorded must be written before CloseLog. Each line is flushed, so it is in the file
// even if the process ends abruptly.
void TfmMain::WriteLog(const QString& text)
{
    if (!FLog || !FLog->isOpen())
        return;
    FLog->write(UpdateLogLine(CurrentDateTime(), text).toUtf8() + '\n');
    FLog->flush();
}

void TfmMain::CloseLog()
{
    if (FLog)
        FLog->close();
    FLog.reset();
}

void TfmMain::SetStatus(const QString& text)
{
    FStatePanel->setText(text);
}

// Called after a successful installation only, so the log of a failed one stays in the folder to
// be read.
void TfmMain::RemoveLeftovers()
{
    for (const QString& name : {kUpdaterFileName, kLogFileName}) {
        const QString path = FInitialDir + name;
        if (QFileInfo::exists(path))
            QFile::remove(path);
    }
}

// Generations start at 1, so 0 matches no worker and whatever is still queued gets dropped. It
// does not stop the thread; a caller that wants that calls RequestStop first.
void TfmMain::StopWaiting()
{
    FWaitingFor = 0;
    FDownloadThread = nullptr;
}

// Prepares everything on the window's thread and returns once the worker runs; the update
// continues in WMDownloadProgress and DownloadTerminated. The button is disabled first, so a
// second click cannot start a parallel download.
void TfmMain::btUpdateClick()
{
    btUpdate->setEnabled(false);
    int reason = 0;
    if (!OpenLogAndCheckRights(reason)) {
        MessageBox(sNoRights, windowTitle(), TMsgKind::Information, TMsgButtons::Ok);
        // Reason 1: not even the log could be created.
        if (reason != 1)
            WriteLog(sNoRights);
        CloseLog();
        close();
        return;
    }

    // Made for this download alone and readable by nobody else, so that nothing can swap the
    // installer between its check and its start. In the user's own data folder, not the
    // temporary one, which is often mounted without the right to run programs.
    const QString base = GetApplicationDataFolder();
    QDir().mkpath(base);
    // Qt replaces the six X with random characters and creates the folder, which is deleted with
    // the last shared reference to it.
    auto folder = std::make_shared<QTemporaryDir>(base + QStringLiteral("/Nuvolift-XXXXXX"));
    // The permissions are set only on a folder that was really created; if either step fails, no
    // worker is started and the button is enabled again.
    if (!folder->isValid() ||
        !QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        WriteLog(sDownloadFailedLog);
        WriteLog(folder->errorString());
        CloseLog();
        MessageBox(sDownloadFailed, windowTitle(), TMsgKind::Error, TMsgButtons::Ok);
        btUpdate->setEnabled(true);
        return;
    }
    // Must be set before InstallerPath is asked for the worker's target below.
    FDownloadDir = folder;
    FDownloadError.clear();

    SetStatus(sDownloading);
    prbDownload->setRange(0, 100);
    prbDownload->setValue(0);
    prbDownload->show();

    auto* worker = new TThreadDownload;
    // The slot does nothing; its capture matters. The connection holds a reference to the folder
    // until the worker object is destroyed, so an aborted worker does not lose the folder while it
    // is still writing.
    connect(worker, &QThread::finished, worker, [folder] {});
    FDownloadThread = worker;
    // Each connection below captures this number by value. The signals come from another thread
    // and are queued, so some can arrive after an abort or even after the next start: if worker 1
    // was aborted and worker 2 runs, FWaitingFor is 2 and a late report carrying 1 is ignored.
    const quint64 generation = ++FGeneration;
    FWaitingFor = generation;
    // This caption also tells btExitClick that a click now means abort, not close.
    btExit->setText(sAbort);
    worker->SetProxyServer(FProxyServer);
    worker->SetProxyPort(FProxyPort);
    worker->SetProxyUser(FProxyUser);
    worker->SetProxyPass(FProxyPass);
    worker->SetURL(FDownloadURL);
    worker->SetFileName(InstallerPath());
    worker->SetTimeouts(FTimeouts);
    connect(worker, &TThreadDownload::DownloadError, this, [this, generation](const QString& reason) {
        if (generation == FWaitingFor)
            FDownloadError = reason;
    });
    connect(worker, &TThreadDownload::DownloadProgress, this,
            Guarded([this, generation](int kind, qint32 value) { WMDownloadProgress(generation, kind, value); }));
    connect(worker, &TThreadDownload::DownloadEnded, this,
            Guarded([this, generation](TThreadDownload::TOutcome outcome, const QByteArray& signature) {
                DownloadTerminated(generation, outcome, signature);
            }));
    // The worker deletes itself when it has finished, which is why the window holds it through a
    // QPointer and must not delete it.
    worker->SetFreeOnTerminate(true);
    worker->start();
    // Still the first line of the log although the thread is already running, because its queued
    // signals are not handled before this method returns.
    WriteLog(sDownloadStarted);
}

// Runs on the window's thread. For dpBegin the value is the expected size in bytes, for dpWork the
// bytes received so far, both limited to the 32-bit range by the worker.
void TfmMain::WMDownloadProgress(quint64 generation, int kind, qint32 value)
{
    if (generation != FWaitingFor)
        return;
    switch (kind) {
    case dpBegin:
        // An unknown size arrives as 0, and a range of 0 to 0 makes Qt show a busy indicator in
        // place of a percentage.
        prbDownload->setRange(0, value);
        prbDownload->setValue(0);
        break;
    case dpWork:
        prbDownload->setValue(value);
        break;
    case dpFailed:
        // Done before anything else, so the DownloadEnded signal that follows a failure is dropped
        // and the failure is handled once. The reason is already in FDownloadError, as the worker
        // sends DownloadError before dpFailed.
        StopWaiting();
        WriteLog(sDownloadFailedLog);
        if (!FDownloadError.isEmpty())
            WriteLog(FDownloadError);
        CloseLog();
        DropDownloadFolder();
        FDownloaded = false;
        prbDownload->setValue(0);
        MessageBox(sDownloadFailed, windowTitle(), TMsgKind::Error, TMsgButtons::Ok);
        SetStatus(QString());
        btExit->setText(sExit);
        // Enabled only after the message has been answered and the old folder dropped, so a new
        // attempt starts from a clean state.
        btUpdate->setEnabled(true);
        prbDownload->hide();
        break;
    default:
        break;
    }
}

// Takes the update from the finished download to the restarted application. The check and the run
// both read the file in the download folder, so the folder is dropped only after they are done.
void TfmMain::DownloadTerminated(quint64 generation, TThreadDownload::TOutcome outcome, const QByteArray& signature)
{
    if (generation != FWaitingFor)
        return;
    StopWaiting();
    if (outcome == TThreadDownload::TOutcome::Completed)
        FDownloaded = true;
    else if (outcome == TThreadDownload::TOutcome::Failed)
        FDownloaded = false;
    if (!FDownloaded) {
        DropDownloadFolder();
        SetStatus(QString());
        btExit->setText(sExit);
        return;
    }

    WriteLog(sDownloadCompleted);
    WriteLog(sInstallStarted);
    SetStatus(sInstalling);
    // Painted at once, because the signature check and the start of the installer keep the event
    // loop from running and a normal update would come too late.
    stbState->repaint();

    const QString installer = InstallerPath();
    // An installer without a valid signature of a trusted signer is never run.
    const TSignatureCheck check = CheckInstallerSignature(installer, signature, InstallerSignersFile(FInitialDir));
    // Empty for an accepted signature. The && below then lets RunInstaller run and put its own
    // reason here, so the log names the step that failed.
    QString failure = SignatureRefusalText(check);
    if (check == TSignatureCheck::Accepted && RunInstaller(failure)) {
        WriteLog(sInstallCompleted);
        SetStatus(sInstallCompleted + QStringLiteral("..."));
        QFile::remove(installer);
        DropDownloadFolder();
        MessageBox(sInstallCompleted, windowTitle(), TMsgKind::Information, TMsgButtons::Ok);
        RemoveLeftovers();
        // Started after the installer has ended and its files are in place, and before the window
        // closes.
        StartTerminal();
        CloseLog();
        close();
        return;
    }

    if (!failure.isEmpty())
        WriteLog(failure);
    WriteLog(sInstallFailed);
    CloseLog();
    SetStatus(sInstallFailed + QStringLiteral("..."));
    QFile::remove(installer);
    DropDownloadFolder();
    MessageBox(sNotInstalled, windowTitle(), TMsgKind::Error, TMsgButtons::Ok);
    SetStatus(QString());
    btExit->setText(sExit);
}

// Blocks its caller until the installer has ended and returns true only for a normal exit with
// code 0; otherwise failure holds the text for the log.
bool TfmMain::RunInstaller(QString& failure)
{
    QProcess installer;
    installer.setProgram(InstallerPath());
    // Passed as a list without a shell, so a folder with blanks, such as /opt/My App/, stays part
    // of one argument.
    installer.setArguments({QStringLiteral("/verysilent"), QStringLiteral("/dir=") + FInitialDir});
    installer.setProcessEnvironment(ChildEnvironment());
    // Nothing of ours is handed on, and a talkative installer cannot fill a pipe nobody reads.
    installer.setStandardInputFile(QProcess::nullDevice());
    installer.setStandardOutputFile(QProcess::nullDevice());
    installer.setStandardErrorFile(QProcess::nullDevice());
    installer.start();
    if (!installer.waitForStarted(-1)) {
        failure = sInstallerNotStarted.arg(installer.errorString());
        return false;
    }

    // However long it takes: the window keeps painting but takes no input meanwhile.
    FInstalling = true;
    QEventLoop loop;
    connect(&installer, &QProcess::finished, &loop, &QEventLoop::quit);
    // If the process has already ended, its finished signal may have come before the connection,
    // and the loop would then wait for ever.
    if (installer.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    FInstalling = false;
    // An installer that failed or was killed has not installed the update.
    if (installer.exitStatus() != QProcess::NormalExit) {
        failure = sInstallerCrashed;
        return false;
    }
    // Looked at after the exit status, because the code means something only for a process that
    // ended normally.
    if (installer.exitCode() != 0) {
        failure = sInstallerExitCode.arg(installer.exitCode());
        return false;
    }
    return true;
}

// The process is started detached so that it lives on when the updater closes; a child held by the
// local QProcess would be killed at the end of this method.
void TfmMain::StartTerminal()
{
    QProcess terminal;
    terminal.setProgram(FInitialDir + FModuleName);
    terminal.setProcessEnvironment(ChildEnvironment());
    terminal.startDetached();
}

// One button with two meanings, told apart by its caption: sExit closes the window, any other text
// aborts the download. Each path that ends a download must therefore put sExit back. While the
// installer runs the click is ignored.
void TfmMain::btExitClick()
{
    if (FInstalling)
        return;
    if (btExit->text() != sExit) {
        if (FDownloadThread)
            FDownloadThread->RequestStop();
        StopWaiting();
        prbDownload->hide();
        SetStatus(sInstallInterrupted);
        btExit->setText(sExit);
        // A new update may start while the old worker is still stopping: it gets its own folder
        // and generation, and its worker waits until the old one has released the target lock.
        btUpdate->setEnabled(true);
        CloseLog();
        // False, because the worker has only been asked to stop and may still have the file open.
        DropDownloadFolder(false);
        return;
    }
    close();
}
