/*
 * Runs the login window from the parameter check to the session handed back. The first activation
 * selects the signature mode and starts a certificate listing in a worker. A change of mode goes
 * through CorrectInterface, and edits go through CheckIsEnoughDataToLogin, which decides whether
 * the login button is enabled. A click on that button starts the worker of the current mode, whose
 * outcome arrives in ReceiveLoginResult or ReceiveLoginError. FIsInEditMode mutes the check while
 * the code itself changes fields, and done gives up the running workers when the window closes.
 */
#include "clientlib/login/qvoClientLoginFm.h"

#include "platform/AppearanceHelpers.h"
#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "clientlib/signing/qvoEnterPasswordForm.h"
#include "clientlib/signing/wqeAbortScope.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>
#include <QVBoxLayout>

// Stays outside the unnamed namespace below: Q_INIT_RESOURCE declares a function of the global
// namespace and does not link from within another one.
static void InitLoginResources()
{
    // The pictures live in a static library: nothing else would pull their object in.
    static const bool done = [] {
        Q_INIT_RESOURCE(login);
        return true;
    }();
    (void)done;
}

namespace {

// This text and the next two are shown as items of the certificate list, but carry no entry index,
// so ChosenCertificate does not take them for a certificate.
const QString WaitItem = QStringLiteral("Подождите, мы выбираем подходящие сертификаты...");
const QString NoCertificateItem =
    QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить ");
const QString ListingErrorItem = QStringLiteral("При поиске сертификатов возникла ошибка :(");

// Windows colour numbers of the window.
constexpr quint32 clMaroon = 0x000080;
constexpr quint32 clSilver = 0xC0C0C0;
constexpr quint32 clMoneyGreen = 0xC0DCC0;
// Windows colour numbers hold blue in the high byte and red in the low one. 14150904 is 0xD7ECF8,
// that is red F8, green EC, blue D7, a light beige.
constexpr quint32 PasswordPanelColor = 14150904;

// The entry index an item of the certificate list stands for.
constexpr int EntryRole = Qt::UserRole + 1;

// Room the item's text takes, wrapped into the list's width, plus a little air.
constexpr int ItemPadding = 5;

// Empty until SetLoginDialogRunner fills it; ExecuteClientLoginDialog then calls the runner in
// place of the window's own exec. Being a local static, it is constructed on first use and so does
// not depend on the order of static initialisation.
TLoginDialogRunner& DialogRunner()
{
    static TLoginDialogRunner runner;
    return runner;
}

// Draws and measures the items of the certificate list as wrapped, centred text. sizeHint and
// paint have to agree on the wrapping, since a height measured under other flags would cut lines
// off or leave gaps.
class TCertificateItemDelegate : public QStyledItemDelegate {
public:
    // The list is both the parent that deletes the delegate and the widget whose width it
    // measures, so the pointer needs no ownership of its own.
    explicit TCertificateItemDelegate(QComboBox* list) : QStyledItemDelegate(list), FList(list) {}

    // Measured in the list's own width, so that the dropped-down list is no wider than the list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The frame is taken off both sides: a list 352 pixels wide with a frame of 1 leaves 350
        // for the text. The lower bound of 1 keeps the width positive for a list that has no size
        // yet.
        const int width = qMax(1, FList->width() - 2 * FList->view()->frameWidth());
        // The height of 100000 only stands for "no limit"; the rectangle that comes back has the
        // height the wrapped lines really need.
        const QRect r = option.fontMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                         index.data(Qt::DisplayRole).toString());
        return QSize(width, r.height() + ItemPadding);
    }

    // The base class is not called, so everything visible in an item is drawn here. The painter is
    // shared with the other items of the view, hence the save and restore around the changes of
    // pen and font.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->fillRect(option.rect, option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->drawText(option.rect, Qt::TextWordWrap | Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    QComboBox* FList;
};

QColor WindowColor() { return QApplication::palette().color(QPalette::Active, QPalette::Base); }

void SetBaseColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// The text colour of the active and inactive window; disabled text keeps the style's grey.
void SetTextColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::ButtonText, c);
    }
    w->setPalette(p);
}

QFrame* MakePanel(QWidget* parent, const char* name, quint32 color)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    // A plain child widget does not paint its background by itself; without this the Window colour
    // set below would not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ColorFromWindows(color));
    panel->setPalette(p);
    panel->setFrameStyle(QFrame::NoFrame);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    SetTextColor(radio, ColorFromWindows(clMaroon));
    return radio;
}

QPixmap Picture(const char* path, const QSize& box)
{
    return QPixmap(QLatin1String(path)).scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Clears a flag when the scope ends, also on failure.
struct TFlagReset {
    bool& Flag;
    ~TFlagReset() { Flag = false; }
};

// The PIN of a key container, asked for with the file signing's password dialog.
bool AskContainerPin(QWidget* parent, const QString& containerName, QString& pin)
{
    TEnterPasswordForm dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(containerName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    pin = dialog.edtPassword->text();
    // The dialog's own copy of the PIN is emptied as soon as it has been taken over. On a
    // cancelled dialog the caller's pin stays as it was.
    dialog.edtPassword->clear();
    return true;
}

} // namespace

// --- TCertificateComboBox ------------------------------------------------------------------------

TCertificateComboBox::TCertificateComboBox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new TCertificateItemDelegate(this));
    setMaxVisibleItems(20);
    FBackground = WindowColor();
}

// The colour is needed in three places: paintEvent fills the field with FBackground, the palette
// serves the combo box, and the dropped-down view has a palette of its own.
void TCertificateComboBox::SetBackground(const QColor& color)
{
    FBackground = color;
    SetBaseColor(this, color);
    SetBaseColor(view(), color);
    update();
}

void TCertificateComboBox::showPopup()
{
    QComboBox::showPopup();
    // Qt widens the list to the longest text in one line; these texts wrap in the list's width.
    QWidget* popup = view()->window();
    // Only a popup with a window of its own is resized. If the view sat in the login window
    // itself, the call would resize the whole dialog.
    if (popup != window())
        popup->resize(width(), popup->height());
}

// Draws the closed list in two passes, because the style would put the text on a single line. The
// style first draws the frame and the arrow with text and icon removed, then the field is filled
// and the text is drawn over it, wrapped and centred.
void TCertificateComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Kept before the option's text is emptied; the second pass draws it.
    const QString text = option.currentText;
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.fillRect(field, FBackground);
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
    painter.drawText(field.adjusted(2, 0, -2, 0), Qt::TextWordWrap | Qt::AlignCenter, text);
}

// --- TfmClientLogin ---------------------------------------------------------------------------------

TfmClientLogin::TfmClientLogin(QWidget* parent) : QDialog(parent)
{
    // Must come before the icons and pictures below are loaded, or their resource paths would not
    // be found.
    InitLoginResources();
    setObjectName(QStringLiteral("fmClientLogin"));
    // A stand-by title: ExecuteClientLoginDialog sets the caller's caption, which also becomes the
    // title of the error boxes.
    setWindowTitle(QStringLiteral("AppName vX.XX"));
    setFixedSize(408, 384);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    const QIcon refreshIcon(QStringLiteral(":/login/refresh.png"));
    const QIcon loginIcon(QStringLiteral(":/login/login.png"));
    const QIcon cancelIcon(QStringLiteral(":/login/cancel.png"));

    // Key container or crypto-service certificate.
    PanelLoginByEDS = MakePanel(this, "PanelLoginByEDS", clMoneyGreen);
    PanelLoginByEDS->setFixedHeight(139);
    RadioButtonLoginByEDS =
        MakeRadio(PanelLoginByEDS, "RadioButtonLoginByEDS", QStringLiteral("Вход с использованием средств ЭЦП (рекомендовано)"));
    // Agrees with the mode that FormActivate selects first; FLoginMode itself is still undefined
    // at this point.
    RadioButtonLoginByEDS->setChecked(true);
    LabelLoginByEDSCertificateID = MakeLabel(PanelLoginByEDS, "LabelLoginByEDSCertificateID",
                                             QStringLiteral("Выберите сертификат из списка:"), true);
    ComboBoxLoginByEDSCertificateID = new TCertificateComboBox(PanelLoginByEDS);
    ComboBoxLoginByEDSCertificateID->setObjectName(QStringLiteral("ComboBoxLoginByEDSCertificateID"));
    ComboBoxLoginByEDSCertificateID->setFixedSize(352, 46);
    ButtonRefreshCertificateList = new QPushButton(PanelLoginByEDS);
    ButtonRefreshCertificateList->setObjectName(QStringLiteral("ButtonRefreshCertificateList"));
    ButtonRefreshCertificateList->setFixedSize(24, 46);
    ButtonRefreshCertificateList->setIcon(refreshIcon);
    // In a dialog push buttons are auto-default, so a focused one would take the Enter key.
    // Switching that off here and on the cancel button leaves Enter to the login button.
    ButtonRefreshCertificateList->setAutoDefault(false);
    ButtonRefreshCertificateList->setToolTip(QStringLiteral("Обновить список сертификатов"));
    LabelLoginByEDSCertificatePassword = MakeLabel(PanelLoginByEDS, "LabelLoginByEDSCertificatePassword",
                                                   QStringLiteral("Пароль доступа к личному ключу:"), true);
    EditLoginByEDSCertificatePassword = new QLineEdit(PanelLoginByEDS);
    EditLoginByEDSCertificatePassword->setObjectName(QStringLiteral("EditLoginByEDSCertificatePassword"));
    EditLoginByEDSCertificatePassword->setFixedWidth(172);
    MaskWithStars(EditLoginByEDSCertificatePassword);
    for (QWidget* w : {static_cast<QWidget*>(LabelLoginByEDSCertificatePassword),
                       static_cast<QWidget*>(EditLoginByEDSCertificatePassword)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);  // the panel keeps its layout whether the field shows or not
        w->setSizePolicy(sp);
    }
    // Label and field start out hidden, as no certificate is chosen yet. Their hidden state
    // carries meaning: CheckIsEnoughDataToLogin asks for a password only when the field is not
    // hidden.
    LabelLoginByEDSCertificatePassword->hide();
    EditLoginByEDSCertificatePassword->setEnabled(false);
    EditLoginByEDSCertificatePassword->hide();
    {
        auto* v = new QVBoxLayout(PanelLoginByEDS);
        v->setContentsMargins(8, 4, 8, 4);
        v->setSpacing(3);
        v->addWidget(RadioButtonLoginByEDS);
        v->addWidget(LabelLoginByEDSCertificateID);
        auto* list = new QHBoxLayout;
        list->setSpacing(4);
        list->addWidget(ComboBoxLoginByEDSCertificateID);
        list->addWidget(ButtonRefreshCertificateList);
        list->addStretch();
        v->addLayout(list);
        // The label over the field: beside it the two would not fit the window's width.
        v->addWidget(LabelLoginByEDSCertificatePassword);
        auto* password = new QHBoxLayout;
        password->addWidget(EditLoginByEDSCertificatePassword);
        password->addStretch();
        v->addLayout(password);
        v->addStretch();
    }

    // National ID card.
    PanelLoginByIDCard = MakePanel(this, "PanelLoginByIDCard", clMoneyGreen);
    PanelLoginByIDCard->setFixedHeight(126);
    RadioButtonLoginByIDCard =
        MakeRadio(PanelLoginByIDCard, "RadioButtonLoginByIDCard", QStringLiteral("Вход по ЭЦП ID-карты (рекомендовано)"));
    LabelLoginByIDCardHeader =
        MakeLabel(PanelLoginByIDCard, "LabelLoginByIDCardHeader", QStringLiteral("Убедитесь, что:"), true);
    LabelLoginByIDCardUL1 = MakeLabel(PanelLoginByIDCard, "LabelLoginByIDCardUL1",
                                      QStringLiteral("- считывающее устройство подключено;"));
    LabelLoginByIDCardUL2 = MakeLabel(PanelLoginByIDCard, "LabelLoginByIDCardUL2",
                                      QStringLiteral("- ID-карта вставлена или находится рядом со считывателем"));
    LabelLoginByIDCardUL2->setWordWrap(true);
    LabelLoginByIDCardUL2Desc = MakeLabel(
        PanelLoginByIDCard, "LabelLoginByIDCardUL2Desc",
        QStringLiteral("                         (при поддержке бесконтактного способа обмена информацией)"));
    LabelLoginByIDCardUL2Desc->setWordWrap(true);
    {
        QFont f = LabelLoginByIDCardUL2Desc->font();
        f.setItalic(true);
        LabelLoginByIDCardUL2Desc->setFont(f);
    }
    const QSize readerBox(121, 88);
    ImageCardReader = new QLabel(PanelLoginByIDCard);
    ImageCardReader->setObjectName(QStringLiteral("ImageCardReader"));
    ImageCardReader->setPixmap(Picture(":/login/cardreader.png", readerBox));
    ImageCardReaderDisabled = new QLabel(PanelLoginByIDCard);
    ImageCardReaderDisabled->setObjectName(QStringLiteral("ImageCardReaderDisabled"));
    ImageCardReaderDisabled->setPixmap(Picture(":/login/cardreader_disabled.png", readerBox));
    for (QLabel* image : {ImageCardReader, ImageCardReaderDisabled}) {
        image->setFixedSize(readerBox);
        image->setAlignment(Qt::AlignCenter);
        image->setAttribute(Qt::WA_TranslucentBackground);
    }
    // Only the greyed picture shows at first; CorrectInterface swaps the two when the ID card mode
    // is entered or left.
    ImageCardReader->hide();
    {
        auto* grid = new QGridLayout(PanelLoginByIDCard);
        grid->setContentsMargins(8, 4, 8, 2);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(0);
        grid->addWidget(RadioButtonLoginByIDCard, 0, 0, 1, 2);
        grid->addWidget(LabelLoginByIDCardHeader, 1, 0);
        grid->addWidget(LabelLoginByIDCardUL1, 2, 0);
        grid->addWidget(LabelLoginByIDCardUL2, 3, 0);
        grid->addWidget(LabelLoginByIDCardUL2Desc, 4, 0);
        grid->setRowStretch(5, 1);
        // Both pictures in one place; the mode decides which one shows.
        grid->addWidget(ImageCardReader, 1, 1, 5, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(ImageCardReaderDisabled, 1, 1, 5, 1, Qt::AlignRight | Qt::AlignVCenter);
        grid->setColumnStretch(0, 1);
    }

    // User name and password.
    PanelLoginByPassword = MakePanel(this, "PanelLoginByPassword", PasswordPanelColor);
    PanelLoginByPassword->setFixedHeight(67);
    RadioButtonLoginByPassword = MakeRadio(PanelLoginByPassword, "RadioButtonLoginByPassword",
                                           QStringLiteral("Вход по логину и паролю (устаревший метод)"));
    LabelLoginByPasswordUserName =
        MakeLabel(PanelLoginByPassword, "LabelLoginByPasswordUserName", QStringLiteral("Имя пользователя:"), true);
    EditLoginByPasswordUserName = new QLineEdit(PanelLoginByPassword);
    EditLoginByPasswordUserName->setObjectName(QStringLiteral("EditLoginByPasswordUserName"));
    EditLoginByPasswordUserName->setFixedWidth(100);
    LabelLoginByPasswordUserPassword =
        MakeLabel(PanelLoginByPassword, "LabelLoginByPasswordUserPassword", QStringLiteral("Пароль:"), true);
    EditLoginByPasswordUserPassword = new QLineEdit(PanelLoginByPassword);
    EditLoginByPasswordUserPassword->setObjectName(QStringLiteral("EditLoginByPasswordUserPassword"));
    EditLoginByPasswordUserPassword->setFixedWidth(100);
    MaskWithStars(EditLoginByPasswordUserPassword);
    {
        auto* v = new QVBoxLayout(PanelLoginByPassword);
        v->setContentsMargins(8, 3, 8, 3);
        v->setSpacing(2);
        v->addWidget(RadioButtonLoginByPassword);
        // Labels over their fields: in one row the four would not fit the window's width.
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(1);
        grid->addWidget(LabelLoginByPasswordUserName, 0, 0);
        grid->addWidget(EditLoginByPasswordUserName, 1, 0);
        grid->addWidget(LabelLoginByPasswordUserPassword, 0, 1);
        grid->addWidget(EditLoginByPasswordUserPassword, 1, 1);
        grid->setColumnStretch(2, 1);
        v->addLayout(grid);
        v->addStretch();
    }

    // The buttons.
    PanelDecision = new QFrame(this);
    PanelDecision->setObjectName(QStringLiteral("PanelDecision"));
    PanelDecision->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    ButtonLogin = new QPushButton(QStringLiteral("Войти в торговую систему"), PanelDecision);
    ButtonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    ButtonLogin->setFixedWidth(179);
    ButtonLogin->setIcon(loginIcon);
    ButtonLogin->setLayoutDirection(Qt::RightToLeft);  // the picture to the right of the text
    ButtonLogin->setDefault(true);
    // Stays disabled until CheckIsEnoughDataToLogin finds the inputs of the current mode complete.
    ButtonLogin->setEnabled(false);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelDecision);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setFixedWidth(75);
    ButtonCancel->setIcon(cancelIcon);
    ButtonCancel->setAutoDefault(false);
    {
        auto* h = new QHBoxLayout(PanelDecision);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(8);
        h->addStretch();
        h->addWidget(ButtonLogin);
        h->addWidget(ButtonCancel);
    }

    // The top panels take 332 of the 384 pixels; the buttons' panel has the rest.
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(PanelLoginByEDS);
    main->addWidget(PanelLoginByIDCard);
    main->addWidget(PanelLoginByPassword);
    // The stretch gives this panel the remaining height: 384 - (139 + 126 + 67) = 52 pixels.
    main->addWidget(PanelDecision, 1);

    // The radio buttons sit on different panels; the group keeps them exclusive.
    auto* modes = new QButtonGroup(this);
    modes->addButton(RadioButtonLoginByEDS);
    modes->addButton(RadioButtonLoginByIDCard);
    modes->addButton(RadioButtonLoginByPassword);

    // The signal is clicked and not toggled, because ChooseMode calls setChecked on these buttons;
    // clicked is not emitted for that, so the handlers do not call themselves.
    connect(RadioButtonLoginByPassword, &QRadioButton::clicked, this, Guarded([this](bool) { RadioButtonLoginByPasswordClick(); }));
    connect(RadioButtonLoginByEDS, &QRadioButton::clicked, this, Guarded([this](bool) { RadioButtonLoginByEDSClick(); }));
    connect(RadioButtonLoginByIDCard, &QRadioButton::clicked, this, Guarded([this](bool) { RadioButtonLoginByIDCardClick(); }));
    // Only the user's choice: the window's own changes of the list run the handler themselves.
    connect(ComboBoxLoginByEDSCertificateID, &QComboBox::activated, this,
            Guarded([this](int) { ComboBoxLoginByEDSCertificateIDChange(); }));
    // textChanged also fires when the code clears a field. Where that happens in the middle of an
    // update, FIsInEditMode makes the check return at once.
    for (QLineEdit* edit : {EditLoginByEDSCertificatePassword, EditLoginByPasswordUserName, EditLoginByPasswordUserPassword})
        connect(edit, &QLineEdit::textChanged, this, Guarded([this](const QString&) { CheckIsEnoughDataToLogin(); }));
    connect(ButtonLogin, &QPushButton::clicked, this, Guarded([this](bool) { ButtonLoginClick(); }));
    connect(ButtonCancel, &QPushButton::clicked, this, Guarded([this](bool) { ButtonCancelClick(); }));
    connect(ButtonRefreshCertificateList, &QPushButton::clicked, this,
            Guarded([this](bool) { ButtonRefreshCertificateListClick(); }));

    FormCreate();
}

// The callbacks of both workers hold this window's pointer, so the workers are abandoned before
// the members go away.
TfmClientLogin::~TfmClientLogin()
{
    FLoginWorker.Abandon();
    FListingWorker.Abandon();
    ClearCertificatesList();
}

void TfmClientLogin::FormCreate()
{
    // Undefined means that the first activation has not run yet; FormActivate relies on it to
    // start its work a single time.
    FLoginMode = lmUndefined;
    FCertificatesList.clear();
    FIsLoginInProcess = false;
}

void TfmClientLogin::SetLoginParameters(const QString& softwareID, const QString& version, const QString& loginURL,
                                        const QString& proxy, const QString& proxyUserName,
                                        const QString& proxyPassword)
{
    FSoftwareID = softwareID;
    FVersion = version;
    FLoginURL = loginURL;
    FProxy = proxy;
    FProxyUserName = proxyUserName;
    FProxyPassword = proxyPassword;
}

// Gives the index into FCertificatesList of the selected item, or -1 when nothing is selected or
// the item is one of the message texts. The range check matters as well: FCertificatesList is
// emptied before the items of the list are replaced, and an item may then still carry an index
// that no longer exists.
int TfmClientLogin::ChosenCertificate() const
{
    const QVariant entry = ComboBoxLoginByEDSCertificateID->currentData(EntryRole);
    if (!entry.isValid())
        return -1;
    const int i = entry.toInt();
    return i >= 0 && i < FCertificatesList.size() ? i : -1;
}

// Activation comes each time the user returns to the window. FormActivate is called every time and
// does nothing after the first.
bool TfmClientLogin::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Guard([this] { FormActivate(); });
    return QDialog::event(e);
}

void TfmClientLogin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Where the window is not activated on showing, the first listing still runs once it painted.
    QTimer::singleShot(0, this, Guarded([this] { FormActivate(); }));
}

void TfmClientLogin::FormActivate()
{
    // Both event and showEvent lead here, in an order that depends on the platform. The mode is
    // set right below, before the other steps, so whichever call comes second returns at this test
    // and no second listing starts.
    if (FLoginMode != lmUndefined)
        return;
    FLoginMode = lmEDS;
    repaint();
    // The interface is adjusted before the listing starts, since RefreshCertificatesList then puts
    // the wait item in the list and disables it.
    CorrectInterface();
    RefreshCertificatesList();
}

void TfmClientLogin::ChooseMode(TLoginMode mode)
{
    // A click on the mode already chosen must not go on to CorrectInterface, which would wipe the
    // user name and password typed so far.
    if (FLoginMode == mode) {
        // The click may have toggled it; the chosen mode stays checked.
        (mode == lmPassword ? RadioButtonLoginByPassword : mode == lmEDS ? RadioButtonLoginByEDS : RadioButtonLoginByIDCard)
            ->setChecked(true);
        return;
    }
    // In an exclusive group a checked button ignores setChecked(false); it is the setChecked(true)
    // of the new mode that unchecks the others. The mode is stored before CorrectInterface, which
    // reads it.
    RadioButtonLoginByPassword->setChecked(mode == lmPassword);
    RadioButtonLoginByEDS->setChecked(mode == lmEDS);
    RadioButtonLoginByIDCard->setChecked(mode == lmIDCard);
    FLoginMode = mode;
    CorrectInterface();
}

void TfmClientLogin::RadioButtonLoginByPasswordClick() { ChooseMode(lmPassword); }
void TfmClientLogin::RadioButtonLoginByEDSClick() { ChooseMode(lmEDS); }
void TfmClientLogin::RadioButtonLoginByIDCardClick() { ChooseMode(lmIDCard); }

// Brings the whole window in line with FLoginMode: enabled fields, cleared inputs, colours,
// pictures and panel frames. It discards the typed user name and password as well as the chosen
// certificate, so call it for a change of mode and not as a mere redraw.
void TfmClientLogin::CorrectInterface()
{
    const bool password = FLoginMode == lmPassword;
    const bool eds = FLoginMode == lmEDS;
    const bool idCard = FLoginMode == lmIDCard;

    EditLoginByPasswordUserName->setEnabled(password);
    EditLoginByPasswordUserPassword->setEnabled(password);
    EditLoginByEDSCertificatePassword->setEnabled(eds);
    ButtonRefreshCertificateList->setEnabled(eds);
    // The wait, hint and error items are nothing to choose: the list opens only over entries.
    ComboBoxLoginByEDSCertificateID->setEnabled(eds && !FCertificatesList.isEmpty());

    {
        // The clearing below would otherwise run the check once per field on a half-changed
        // window.
        FIsInEditMode = true;
        TFlagReset reset{FIsInEditMode};
        EditLoginByPasswordUserName->clear();
        EditLoginByPasswordUserPassword->clear();
        // Only a real certificate is deselected. A wait, hint or error item stays visible, because
        // ChosenCertificate gives -1 for it.
        if (ChosenCertificate() >= 0)
            ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
        // Called by hand, as setCurrentIndex does not emit activated. With nothing chosen by now,
        // it hides the password label and field.
        ComboBoxLoginByEDSCertificateIDChange();
    }

    // Placed after the block on purpose: inside it the flag is still set and the check would
    // return without touching the button.
    CheckIsEnoughDataToLogin();

    const QColor silver = ColorFromWindows(clSilver);
    const QColor window = WindowColor();
    SetBaseColor(EditLoginByPasswordUserName, password ? window : silver);
    SetBaseColor(EditLoginByPasswordUserPassword, password ? window : silver);
    SetBaseColor(EditLoginByEDSCertificatePassword, eds ? window : silver);
    ComboBoxLoginByEDSCertificateID->SetBackground(eds ? window : silver);
    const QColor idCardText = idCard ? QApplication::palette().color(QPalette::Active, QPalette::WindowText) : silver;
    // The labels stay enabled and are merely painted silver, so their colour has to be set again
    // in both directions.
    for (QLabel* label : {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2, LabelLoginByIDCardUL2Desc})
        SetTextColor(label, idCardText);
    ImageCardReader->setVisible(idCard);
    ImageCardReaderDisabled->setVisible(!idCard);
    PanelLoginByPassword->setFrameStyle(password ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
    PanelLoginByEDS->setFrameStyle(eds ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
    PanelLoginByIDCard->setFrameStyle(idCard ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
    if (password)
        EditLoginByPasswordUserName->setFocus();
}

// Decides from the mode and its inputs whether the login button is enabled. Names and passwords
// are judged after trimming, as they are sent, so a field of blanks counts as empty. With an
// undefined mode the button stays disabled.
void TfmClientLogin::CheckIsEnoughDataToLogin()
{
    if (FIsInEditMode)
        return;
    bool enough = false;
    switch (FLoginMode) {
    case lmPassword:
        enough = !FIsLoginInProcess && !TrimText(EditLoginByPasswordUserName->text()).isEmpty()
                 && !TrimText(EditLoginByPasswordUserPassword->text()).isEmpty();
        break;
    case lmEDS:
        // A certificate without a visible password field is enough by itself: its PIN, if it needs
        // one, is asked for after the click. isHidden is used since isVisible would also be false
        // for a field whose window is not shown yet.
        enough = !FIsLoginInProcess && ChosenCertificate() >= 0
                 && (EditLoginByEDSCertificatePassword->isHidden()
                     || !TrimText(EditLoginByEDSCertificatePassword->text()).isEmpty());
        break;
    case lmIDCard:
        enough = true;
        break;
    case lmUndefined:
        break;
    }
    ButtonLogin->setEnabled(enough);
}

void TfmClientLogin::ClearCertificatesList() { FCertificatesList.clear(); }

// Replaces the whole list by one message. The item gets no EntryRole data, and that is what keeps
// it from counting as a certificate.
void TfmClientLogin::SetCertificateListItem(const QString& text)
{
    ComboBoxLoginByEDSCertificateID->clear();
    ComboBoxLoginByEDSCertificateID->addItem(text);
    ComboBoxLoginByEDSCertificateID->setCurrentIndex(0);
}

// Starts a new certificate listing in a worker and shows the wait item until
// ReceiveCertificatesList brings the answer. Chosen certificate and typed password are dropped at
// once, because the entries they belong to are about to be replaced.
void TfmClientLogin::RefreshCertificatesList()
{
    // A listing still running is given up: its answer would be the older one.
    FListingWorker.Abandon();
    {
        FIsInEditMode = true;
        TFlagReset reset{FIsInEditMode};
        ClearCertificatesList();
        EditLoginByEDSCertificatePassword->clear();
        SetCertificateListItem(WaitItem);
        ComboBoxLoginByEDSCertificateID->setEnabled(false);
        ComboBoxLoginByEDSCertificateIDChange();
    }
    // With the entries gone, this disables the login button in signature mode while the listing
    // runs.
    CheckIsEnoughDataToLogin();

    // The flag is shared because the worker may outlive the window: the lambda holds its own
    // reference, so the abort scope's pointer stays valid until the listing ends.
    auto abort = std::make_shared<std::atomic_bool>(false);
    FListing = true;
    // The outer function does the slow listing and touches no widget; it holds the window's
    // pointer merely to pass it on. The function it returns is the one that works on the window.
    FListingWorker = LaunchServiceWorker(this, abort, [this, abort]() -> std::function<void()> {
        const TCryptoAbortScope scope(abort.get());
        TContainerList list;
        bool failed = false;
        try {
            std::unique_ptr<TSimpleSignVerify> signing = CreateSigningComponentFromFactory();
            if (!signing)
                signing = std::make_unique<TSimpleSignVerify>(nullptr);
            // Both time limits are set before the listing call, which is the one they are meant
            // for.
            signing->SetCryptoSendTimeOut(ListingCryptoConnectTimeOut);
            signing->SetCryptoReciveTimeOut(ListingCryptoDeadline);
            signing->GetContainerList(list, coListWithCert);
        } catch (...) {
            // The exception stops here and travels on as a flag, which ReceiveCertificatesList
            // turns into the error item.
            failed = true;
        }
        // Runs only while the window waits for this listing (the handle drops it otherwise).
        return [this, list = std::move(list), failed]() mutable {
            Guard([&] { ReceiveCertificatesList(std::move(list), failed); });
        };
    });
}

// Fills the list from a finished listing. No entry gives the hint item, one entry is selected for
// the user, and with two or more the choice is left to him. If he has moved to another mode
// meanwhile, entries are filled in but none is selected and the list stays disabled.
void TfmClientLogin::ReceiveCertificatesList(TContainerList found, bool failed)
{
    FListing = false;
    FIsInEditMode = true;
    TFlagReset reset{FIsInEditMode};
    TCertificateComboBox* list = ComboBoxLoginByEDSCertificateID;
    try {
        // A failed listing is thrown into the handler below, so that it ends in the same state as
        // a failure while filling the list.
        if (failed)
            throw Exception(ListingErrorItem);
        FCertificatesList = std::move(found);
        list->clear();
        for (qsizetype i = 0; i < FCertificatesList.size(); ++i) {
            list->addItem(FCertificatesList[i].Info.ContainerName);
            // The item remembers its place in FCertificatesList; ChosenCertificate reads it back
            // from here.
            list->setItemData(int(i), int(i), EntryRole);
        }
        // Qt selects the first item added to an empty list. Undoing that keeps a certificate from
        // being chosen without the user's doing.
        list->setCurrentIndex(-1);
        const bool eds = FLoginMode == lmEDS;
        if (!eds && !FCertificatesList.isEmpty()) {
            // The user went to another way meanwhile: nothing is chosen for him; coming back to
            // this one enables the list again.
            list->setEnabled(false);
            ComboBoxLoginByEDSCertificateIDChange();
        } else if (FCertificatesList.isEmpty()) {
            // The list remains disabled from RefreshCertificatesList; in signature mode the focus
            // goes to the refresh button, the next thing to use.
            SetCertificateListItem(NoCertificateItem);
            if (eds)
                ButtonRefreshCertificateList->setFocus();
        } else if (FCertificatesList.size() == 1) {
            list->setEnabled(eds);
            // setCurrentIndex does not emit activated, so the change handler has to be run by hand
            // to show the password field where it is needed.
            list->setCurrentIndex(0);
            ComboBoxLoginByEDSCertificateIDChange();
        } else {
            list->setEnabled(eds);
            ComboBoxLoginByEDSCertificateIDChange();
        }
    } catch (...) {
        // Nothing of a failed listing can be chosen.
        FCertificatesList.clear();
        SetCertificateListItem(ListingErrorItem);
        list->setEnabled(false);
    }
    // The reset object acts only when the method returns, which is after the check below. Without
    // this line the check would find the flag set and leave the button as it was.
    FIsInEditMode = false;
    CheckIsEnoughDataToLogin();
}

// Shows the password field for a certificate that needs it and hides it otherwise, then runs the
// check. It serves the user's choice and is also called directly after the code has changed the
// list.
void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange()
{
    const int chosen = ChosenCertificate();
    if (chosen < 0) {
        EditLoginByEDSCertificatePassword->hide();
        EditLoginByEDSCertificatePassword->setEnabled(false);
        LabelLoginByEDSCertificatePassword->hide();
        return;
    }
    FIsInEditMode = true;
    {
        // The flag is a plain bool and does not count levels: this reset also ends an edit mode
        // that a caller has begun. ReceiveCertificatesList therefore changes nothing more in the
        // list after calling this method on its normal path.
        TFlagReset reset{FIsInEditMode};
        // Only the crypto service's certificates are opened with a password typed here.
        const bool needed = FCertificatesList[chosen].Info.ProviderType == CryptoServiceProviderType;
        // A password typed for one certificate is dropped when the next needs none. Between two
        // certificates that both need one the text stays.
        if (!EditLoginByEDSCertificatePassword->isHidden() && !needed)
            EditLoginByEDSCertificatePassword->clear();
        EditLoginByEDSCertificatePassword->setVisible(needed);
        EditLoginByEDSCertificatePassword->setEnabled(needed);
        LabelLoginByEDSCertificatePassword->setVisible(needed);
        if (needed)
            EditLoginByEDSCertificatePassword->setFocus();
    }
    CheckIsEnoughDataToLogin();
}

void TfmClientLogin::ButtonRefreshCertificateListClick() { RefreshCertificatesList(); }

// Locks the three mode panels while an attempt runs; the cancel button is on another panel and
// stays usable. Passing false enables the login button whatever the fields hold, which is why
// ReceiveLoginError and the cancelled PIN prompt run CheckIsEnoughDataToLogin afterwards. Fields
// disabled on their own account stay so when their panel is enabled again.
void TfmClientLogin::SetLoginInProcess(bool running)
{
    FIsLoginInProcess = running;
    PanelLoginByEDS->setEnabled(!running);
    PanelLoginByIDCard->setEnabled(!running);
    PanelLoginByPassword->setEnabled(!running);
    ButtonLogin->setEnabled(!running);
}

TPasswordLoginData TfmClientLogin::GetPasswordLoginData() const
{
    TPasswordLoginData data;
    // Trimmed by the same rule as in the check, so what was found non-empty there is non-empty
    // here.
    data.Login = TrimText(EditLoginByPasswordUserName->text());
    data.Password = TrimText(EditLoginByPasswordUserPassword->text());
    data.SoftwareID = FSoftwareID;
    data.Version = FVersion;
    data.LoginURL = FLoginURL;
    data.Proxy = FProxy;
    data.ProxyUserName = FProxyUserName;
    data.ProxyPassword = FProxyPassword;
    return data;
}

TLoginServiceData TfmClientLogin::GetIDCardLoginData() const
{
    // The values follow the declared order of TLoginServiceData. All of them are strings, so an
    // exchanged pair would still compile.
    return TLoginServiceData{FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword};
}

// Collects the inputs of a signature login and, for a container that needs one, asks for the PIN.
// It runs while the worker is being started, on the window's side, which is what allows it to open
// a dialog.
TEDSLoginData TfmClientLogin::GetEDSLoginData()
{
    const int chosen = ChosenCertificate();
    if (chosen < 0)
        throw Exception(QStringLiteral("Не выбран сертификат"));
    TEDSLoginData data;
    data.ContainerInfo = FCertificatesList.at(chosen).Info;
    data.Service = GetIDCardLoginData();
    // For the crypto service the password comes from the window's field, so the container is not
    // probed and no prompt appears.
    if (data.ContainerInfo.ProviderType == CryptoServiceProviderType) {
        data.Password = TrimText(EditLoginByEDSCertificatePassword->text());
        return data;
    }
    // The signing component opens containers silently: a PIN is asked for here, before the worker
    // signs, and goes to it as typed.
    std::unique_ptr<TSimpleSignVerify> probe = CreateSigningComponentFromFactory();
    if (!probe)
        probe = std::make_unique<TSimpleSignVerify>(nullptr);
    if (ContainerNeedsPin(*probe, data.ContainerInfo)) {
        QString pin;
        // PinPrompt, when set, takes the place of the password dialog; both return false for a
        // cancelled prompt.
        const bool given = PinPrompt ? PinPrompt(data.ContainerInfo.ContainerName, pin)
                                     : AskContainerPin(this, data.ContainerInfo.ContainerName, pin);
        if (!given) {
            // Recorded twice for two readers: the member tells ButtonLoginClick, and the field in
            // the data tells the worker.
            FPinCancelled = true;
            data.Cancelled = true;
            ForgetSecret(pin);
            return data;
        }
        data.Password = pin;
        ForgetSecret(pin);
    }
    return data;
}

// Starts the worker that belongs to the current mode. The worker takes its data during Start,
// while its result or error comes later through the Receive methods.
void TfmClientLogin::ButtonLoginClick()
{
    // Locks the window before Start, since taking the data may open the PIN dialog. The session
    // fields are reset next, so a failed attempt leaves nothing of an earlier one.
    SetLoginInProcess(true);
    FSessionKey.clear();
    FTraderID = 0;
    FFirmID = 0;
    FRole = 0;
    switch (FLoginMode) {
    case lmPassword:
        FLoginWorker = TClienLoginThread::Start(
            [this] { return GetPasswordLoginData(); },
            [this](const QString& key, qint32 trader, qint32 firm, qint32 role) {
                ReceiveLoginResult(key, trader, firm, role);
            },
            [this](const QString& message, qint32 code) { ReceiveLoginError(message, code); }, this, TransportFactory);
        break;
    case lmEDS:
        // Has to be reset before Start, because GetEDSLoginData may set it during that very call.
        FPinCancelled = false;
        FLoginWorker = TClienLoginThreadDS::Start(
            [this] { return GetEDSLoginData(); },
            [this](const QString& key, qint32 trader, qint32 firm, qint32 role) {
                ReceiveLoginResult(key, trader, firm, role);
            },
            [this](const QString& message, qint32 code) { ReceiveLoginError(message, code); }, this, TransportFactory);
        // The PIN was asked for while the worker took its data: a cancelled prompt is no attempt.
        if (FPinCancelled) {
            // The worker has already been started with the cancelled data, so its report is given
            // up before the window is unlocked; no error box follows a cancelled PIN.
            FLoginWorker.Abandon();
            SetLoginInProcess(false);
            CheckIsEnoughDataToLogin();
        }
        break;
    case lmIDCard:
        FLoginWorker = TClienLoginThreadIDCard::Start(
            [this] { return GetIDCardLoginData(); },
            [this](const QString& key, qint32 trader, qint32 firm, qint32 role) {
                ReceiveLoginResult(key, trader, firm, role);
            },
            [this](const QString& message, qint32 code) { ReceiveLoginError(message, code); }, this, TransportFactory);
        break;
    case lmUndefined:
        SetLoginInProcess(false);
        break;
    }
}

void TfmClientLogin::ReceiveLoginResult(const QString& sessionKey, qint32 traderID, qint32 firmID, qint32 role)
{
    // Comes before accept, which leads to done: with the flag still set, done would treat the
    // finished attempt as running and abandon its worker.
    SetLoginInProcess(false);
    FSessionKey = sessionKey;
    FTraderID = traderID;
    FFirmID = firmID;
    FRole = role;
    // The session fields must be filled by now, as ExecuteClientLoginDialog reads them once the
    // dialog has ended with Accepted.
    accept();
}

void TfmClientLogin::ReceiveLoginError(const QString& message, qint32 errorCode)
{
    SetLoginInProcess(false);
    QString text = message;
    // A positive code is put in front of the text: code 503 with the message "text" gives "(503)
    // text". With 0, which means that there is no status, the message stands alone.
    if (errorCode > 0)
        text = QLatin1Char('(') + QString::number(errorCode) + QStringLiteral(") ") + text;
    // Only the password is cleared; the user name or the chosen certificate remains for the next
    // try.
    if (FLoginMode == lmPassword) {
        EditLoginByPasswordUserPassword->clear();
        EditLoginByPasswordUserPassword->setFocus();
    } else if (FLoginMode == lmEDS && !EditLoginByEDSCertificatePassword->isHidden()) {
        EditLoginByEDSCertificatePassword->clear();
        EditLoginByEDSCertificatePassword->setFocus();
    }
    // Corrects the button that SetLoginInProcess has just enabled, for instance back to disabled
    // when the password field was emptied. The box comes last because it blocks until closed, and
    // the window behind it is then already in its final state.
    CheckIsEnoughDataToLogin();
    MessageBox(text, windowTitle(), TMsgKind::Plain, TMsgButtons::Ok);
}

void TfmClientLogin::ButtonCancelClick() { reject(); }

// The common way out: accept, reject and the closing of the window by its frame all end here, so
// the workers are given up in this one place.
void TfmClientLogin::done(int result)
{
    // A listing still running is given up with the window.
    FListingWorker.Abandon();
    FListing = false;
    // The worker still ends by itself; nothing it reports reaches the window any more.
    if (FIsLoginInProcess) {
        FLoginWorker.Abandon();
        SetLoginInProcess(false);
    }
    QDialog::done(result);
}

// --- The dialog run ------------------------------------------------------------------------------

void SetLoginDialogRunner(TLoginDialogRunner runner) { DialogRunner() = std::move(runner); }

bool ExecuteClientLoginDialog(const QString& caption, const QString& softwareID, const QString& loginURL,
                              const QString& proxy, const QString& proxyUserName, const QString& proxyPassword,
                              QString& sessionKey, qint32& traderID, qint32& firmID, qint32& role)
{
    // The outputs are reset before the first return, so a false result leaves an empty key and
    // zero numbers behind.
    sessionKey.clear();
    traderID = 0;
    firmID = 0;
    role = 0;
    if (loginURL.isEmpty()) {
        MessageBox(QStringLiteral("Не задан путь подключения"), caption, TMsgKind::Plain, TMsgButtons::Ok);
        return false;
    }
    if (softwareID.isEmpty()) {
        MessageBox(QStringLiteral("Не задан идентификатор приложения"), caption, TMsgKind::Plain, TMsgButtons::Ok);
        return false;
    }
    // No owner: before the main window exists the login window has a taskbar button of its own.
    auto window = std::make_unique<TfmClientLogin>();
    window->setWindowTitle(caption);
    window->SetLoginParameters(softwareID, GetApplicationFileVersion(), loginURL, proxy, proxyUserName, proxyPassword);
    const TLoginDialogRunner& runner = DialogRunner();
    const int result = runner ? runner(*window) : window->exec();
    if (result != QDialog::Accepted)
        return false;
    // Copied out while the window still exists; it is destroyed when this function returns.
    sessionKey = window->SessionKey();
    traderID = window->TraderID();
    firmID = window->FirmID();
    role = window->Role();
    return true;
}
