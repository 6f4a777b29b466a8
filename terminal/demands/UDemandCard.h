#pragma once

#include "terminal/common/UDialogControls.h"

#include <QList>
#include <QtGlobal>
#include <QString>

class QGridLayout;
class QLabel;
class QWidget;
class TRecord;

// The good's card labels of the sale demand dialogs: captions on the left, the service's texts
// on the right, wrapped within the value column.

QLabel* MakeCardValueLabel(QWidget* parent, const QString& name, int width);

struct TDemandCardLabels {
    QLabel* lbNameGoodText = nullptr;
    QLabel* lbNameGood = nullptr;
    QLabel* lbCodeTNVEDText = nullptr;
    QLabel* lbCodeTNVED = nullptr;
    QLabel* lbOKRBText = nullptr;
    QLabel* lbOKRB = nullptr;
    QLabel* lbStandartText = nullptr;
    QLabel* lbStandart = nullptr;
    QLabel* lbSizeGoodText = nullptr;
    QLabel* lbSizeGood = nullptr;
    QLabel* lbMarkaText = nullptr;
    QLabel* lbMarka = nullptr;
    QLabel* lbOKSMT_MadeText = nullptr;
    QLabel* lbOKSMT_Made = nullptr;
    QLabel* lbNameFirmText = nullptr;
    QLabel* lbNameFirm = nullptr;
    QLabel* lbLocationText = nullptr;
    QLabel* lbLocation = nullptr;

    // Creates the labels as children of parent and adds them to the grid from row on.
    void Build(QWidget* parent, QGridLayout* grid, int& row, int valueWidth);
    QList<QLabel*> Captions() const;
    // The group captions from ID_GROUP (kept as the form gives them when the group has none), the
    // texts and the OKRB hint; then the hints of the long texts.
    void Show(const TRecord& card);
    // The texts alone, with the OKRB hint.
    void ShowTexts(const TRecord& card);
};

class QLineEdit;
class TDemandTerms;
struct TDemandTermsOptions;

// The right half of the two sale dialogs: the party (client and branch), the good's card, the
// quantity and the price, and the terms editors, with one caption column for all of them.
struct TSaleDemandDetails {
    QWidget* pnlClientInfo = nullptr;
    QLabel* lbSalerClient = nullptr;
    QLabel* lbSalerBranch = nullptr;
    QWidget* pnlDetails = nullptr;
    TDemandCardLabels Card;
    QLineEdit* edDemandValue = nullptr;
    QLabel* lbEdIzm = nullptr;
    QLineEdit* edPriceDemand = nullptr;
    QLabel* lbValuta = nullptr;
    TDemandTerms* Terms = nullptr;

    // Fills panel (which gets its layout here) from the top; detailsName names the card's panel.
    void Build(QWidget* panel, const QString& detailsName, const TDemandTermsOptions& options);
    // CLIENT and BRANCH; the party is shown when either is given.
    void ShowParty(const TRecord& card);
    // The card's terms: conditions of the side for REG_NUMBER_CLIENT's resident flag with
    // ID_USL_POST chosen, the term values, and the refresh of the summaries.
    void ShowTerms(const TRecord& card);
    // The hints of the long texts, for the card on display.
    void ShowHints();
};

// The right half's controls under the names both sale dialogs give them.
struct TSaleDemandDetailsNames {
    TSaleDemandDetailsNames() = default;
    TSaleDemandDetailsNames(const TSaleDemandDetailsNames&) = delete;
    TSaleDemandDetailsNames& operator=(const TSaleDemandDetailsNames&) = delete;

    TSaleDemandDetails Details;
    QWidget*& pnlClientInfo = Details.pnlClientInfo;
    QLabel*& lbSalerClient = Details.lbSalerClient;
    QLabel*& lbSalerBranch = Details.lbSalerBranch;
    TDemandCardLabels& Card = Details.Card;
    QLineEdit*& edDemandValue = Details.edDemandValue;
    QLabel*& lbEdIzm = Details.lbEdIzm;
    QLineEdit*& edPriceDemand = Details.edPriceDemand;
    QLabel*& lbValuta = Details.lbValuta;
    TDemandTerms*& Terms = Details.Terms;  // the terms editors; edInformation is theirs
    const QString& Add_Usl_Post() const;
};

class QDialog;
class QPushButton;
// A sale dialog's frame: the list on the left, the details on the right, "Сохранить" (default)
// and "Закрыть" (closeName) below; the layout's own fixed size.
void LayOutSaleDialog(QDialog* dialog, QWidget* left, QWidget* right, QPushButton*& save, QPushButton*& close,
                      const QString& closeName);
// Centres a window on its screen's work area.
void CentreOnScreen(QWidget* window);

class QColor;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QTableWidget;
// The list on the left of a sale dialog: no row numbers, whole-row single selection, no editing,
// no horizontal scroll bar or wrapping, fixed rows of the font's height, on the grids' grey;
// columnsMode is how its columns may be resized.
void StyleSaleDialogList(QTableWidget* grid, int columnsMode);
// A data cell of such a list: its text on one line at the cell's top-left corner in pen, over
// the selection's colour or the grey.
void PaintSaleListText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       const QColor& pen);

// The party panel's and the card's long texts get their whole text as hint: more than 34
// characters, the maker's name from 70; a shorter text clears an earlier hint.
void SetLongTextHints(const QList<QLabel*>& labels, QLabel* nameFirm);

// The starting-event list of the terms is the widest row: kept narrow enough for the list beside.
void FitTermsBesideAList(TDemandTerms* terms);

class TRequestBuilder;
struct TDemandTermsValues;
// The terms fields of a sale demand's filing or correction, in the order the service reads them.
void AddSaleTermsFields(TRequestBuilder& b, const TDemandTermsValues& terms);

// A LOT_VALUE as the service sends it ("," or "." as the decimal point) in thousandths; 0 when it
// is no number.
qint64 LotValueThousandths(const QString& lotValue);
// Whether the quantity lies above the largest one, both in thousandths.
bool ExceedsLot(double quantity, qint64 maxThousandths);
// The quantity and price checks of the sale dialogs, in their order: the first failing message,
// empty when both pass.
QString SaleQuantityPriceError(double quantity, double price, qint64 maxThousandths);
