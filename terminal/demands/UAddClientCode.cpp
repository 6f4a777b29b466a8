/*
 * Collects the extra values of a purchase: client and branch, finance source and, for
 * government-budget money, an OKRB code. Prepare fills the lists and then calls the change
 * handlers itself, since Qt's activated signal comes from user choices and not from
 * setCurrentIndex. Those handlers keep the code list and the OK button in step with the finance
 * source. Parameters reads the choice back from the lists, so Prepare has to run before the dialog
 * is shown or read.
 */
#include "terminal/demands/UAddClientCode.h"

#include "platform/ErrorGuard.h"
#include "platform/MessageBoxes.h"
#include "terminal/common/UDialogControls.h"
#include "terminal/common/UGridHelpers.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/service/UTradeText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFAddClientCode* FAddClientCode = nullptr;

namespace {

// Texts with Cyrillic letters are decoded as UTF-8 here, while object names are plain Latin-1;
// mixing the two up would garble the captions.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr int ListWidth = 360;

QLabel* Caption(QWidget* parent, const char* name, const char* text)
{
    return MakeDialogCaption(parent, QLatin1String(name), S(text));
}

} // namespace

TFAddClientCode::TFAddClientCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAddClientCode"));
    setWindowTitle(S("Дополнительные параметры"));
    // Only the close box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);

    const auto list = [this](const char* name) {
        auto* combo = new TDropDownComboBox(this);
        combo->setObjectName(QLatin1String(name));
        combo->setEditable(false);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(10);
        combo->setFixedWidth(ListWidth);
        combo->OnDropDown = [this, combo] { cbDropDown(combo); };
        return combo;
    };
    lbClient = Caption(this, "lbClient", "Клиент");
    cbClient = list("cbClient");
    lbBranch = Caption(this, "lbBranch", "Структ.подразделение");
    cbBranch = list("cbBranch");
    lbFinance = Caption(this, "lbFinance", "Источник финансирования");
    cbFinance = list("cbFinance");
    lbOKRB = Caption(this, "lbOKRB", "ОКРБ 007-2012");
    cbOKRB = list("cbOKRB");
    // FClientChoice holds null lists until this point, so both combo boxes must exist first and
    // nothing may use it earlier.
    FClientChoice = TClientBranchChoice(cbClient, cbBranch);
    lbClient->setBuddy(cbClient);
    lbBranch->setBuddy(cbBranch);
    lbFinance->setBuddy(cbFinance);
    lbOKRB->setBuddy(cbOKRB);

    btnOk = new QPushButton(S("Ввод"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(S("Отмена подачи заявки"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this, Enter pressed while Cancel has the focus would cancel the dialog instead of
    // going to the default OK button.
    btnCancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (auto [caption, combo] : {std::pair<QLabel*, QComboBox*>{lbClient, cbClient}, {lbBranch, cbBranch},
                                  {lbFinance, cbFinance}, {lbOKRB, cbOKRB}}) {
        grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(combo, row++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The dialog follows its layout's size, so it shrinks when Prepare hides the OKRB row.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cbClient, &QComboBox::activated, this, GuardedHandler([this] { cbClientChange(); }));
    connect(cbFinance, &QComboBox::activated, this, GuardedHandler([this] { cbFinanceChange(); }));
    connect(cbOKRB, &QComboBox::activated, this, GuardedHandler([this] { cbOKRBChange(); }));
    connect(btnOk, &QPushButton::clicked, this, GuardedHandler([this] { btnOkClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, GuardedHandler([this] { reject(); }));
}

void TFAddClientCode::Prepare(bool okrbAvailable, const QList<TRecord>& okrbCodes)
{
    FOkrbAvailable = okrbAvailable;
    FClientChoice.FillClients();
    if (ClientsTable.size() == 1)
        cbClient->setCurrentIndex(0);
    cbClientChange();

    cbFinance->clear();
    // Budget sources, those whose flag is not "0", are left out when no codes are offered. With
    // flags "0", "1", "0" and okrbAvailable false, two items remain and none is preselected; with
    // a single one left it is chosen.
    for (const TFinanceSource& source : FinanceSourcesTable)
        if (source.IsGovernmentBudget == QLatin1String("0") || okrbAvailable)
            cbFinance->addItem(source.NameFinance);
    // The index is set explicitly because a combo box selects its first item by itself when filled
    // from empty.
    cbFinance->setCurrentIndex(cbFinance->count() == 1 ? 0 : -1);

    lbOKRB->setVisible(okrbAvailable);
    cbOKRB->setVisible(okrbAvailable);
    cbOKRB->clear();
    // FOkrbIds must grow in the same order as the items of cbOKRB, as Parameters finds the id by
    // the item's index.
    FOkrbIds.clear();
    if (okrbAvailable) {
        for (const TRecord& code : okrbCodes) {
            FOkrbIds << code.Value(QStringLiteral("ID_OKRB"));
            cbOKRB->addItem(code.Value(QStringLiteral("NAME_OKRB")));
        }
    }
    cbOKRB->setCurrentIndex(cbOKRB->count() == 1 ? 0 : -1);
    // Comes last, since it reads the finance choice, the code choice and the visibility of the
    // code list set above.
    cbFinanceChange();
}

TPurchaseParameters TFAddClientCode::Parameters() const
{
    TPurchaseParameters p;
    p.ClientCode = FClientChoice.ClientCode();
    p.BranchId = FClientChoice.BranchId();
    const QString finance = cbFinance->currentIndex() >= 0 ? cbFinance->currentText() : QString();
    p.FinanceId = GetFinanceSourceId(finance);
    const int code = cbOKRB->currentIndex();
    // The finance source is checked again because switching to a non-budget source only disables
    // the code list and keeps its index. With code 2 chosen and the source then changed, OkrbId
    // stays empty.
    if (FOkrbAvailable && IsGovernmentBudgetSource(finance) && code >= 0 && code < FOkrbIds.size())
        p.OkrbId = FOkrbIds.at(code);
    return p;
}

void TFAddClientCode::cbClientChange()
{
    FClientChoice.ClientChanged();
}

void TFAddClientCode::cbDropDown(QComboBox* combo)
{
    AdjustComboDropDownWidth(combo);
}

// Uses isHidden because isVisible is false for a child of a dialog not yet shown, and Prepare
// would then skip the code list.
bool TFAddClientCode::OkrbShown() const
{
    // Asked before the dialog is on screen too.
    return !cbOKRB->isHidden();
}

bool TFAddClientCode::OkrbMissing() const
{
    return OkrbShown() && cbOKRB->isEnabled() && cbOKRB->currentIndex() < 0;
}

void TFAddClientCode::cbFinanceChange()
{
    if (OkrbShown())
        cbOKRB->setEnabled(cbFinance->currentIndex() >= 0 && IsGovernmentBudgetSource(cbFinance->currentText()));
    UpdateOk();
}

void TFAddClientCode::cbOKRBChange()
{
    UpdateOk();
}

void TFAddClientCode::UpdateOk()
{
    btnOk->setEnabled(cbFinance->currentIndex() >= 0 && !OkrbMissing());
}

void TFAddClientCode::btnOkClick()
{
    // UpdateOk disables the button in this state, so the message serves a direct call of the
    // handler.
    if (OkrbMissing()) {
        ShowMessage(S("Не указан код ОКРБ 007-2012!"));
        return;
    }
    accept();
}
