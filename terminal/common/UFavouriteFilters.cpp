/*
 * Turns the cells of a filter row into a request-field text with a readable caption, and back, and
 * drives the popup menu that offers them. Adding runs from the host's cells through
 * FavouriteValuesOfCells and BuildFavouriteFilter into two parallel lists, then into a new menu
 * action. Choosing an item parses the stored text and hands the cells back to the host. A
 * favourite's text, caption and action share one index, so they must be added and removed
 * together.
 */
#include "terminal/common/UFavouriteFilters.h"

#include "platform/ErrorGuard.h"
#include "terminal/common/UMouseHook.h"
#include "terminal/common/UReferenceLists.h"
#include "terminal/service/UTradeText.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The buttons of the last press as the main window's hook recorded them.
Qt::MouseButtons RecordedButtons()
{
    // Translates the hook's own bit values into Qt's flags; bits other than these three are
    // dropped.
    const int b = LastClickButtons();
    Qt::MouseButtons result;
    if (b & MouseButton::Left)
        result |= Qt::LeftButton;
    if (b & MouseButton::Right)
        result |= Qt::RightButton;
    if (b & MouseButton::Middle)
        result |= Qt::MiddleButton;
    return result;
}

QString Dotted(QString value)
{
    return value.replace(QLatin1Char(','), QLatin1Char('.'));
}

} // namespace

// Both outputs are replaced, whatever they held before. Captions take their goods names from the
// labels table as it is now, so a caption stored earlier does not follow a later change of the
// labels.
void BuildFavouriteFilter(const TFavouriteFilterValues& values, QString& filterText, QString& caption)
{
    TGroupLabels g;
    if (!LabelsTable.isEmpty())
        g = LabelsTable.first();
    TRequestBuilder fields;
    caption.clear();
    const auto add = [&](const char* key, const QString& raw, const QString& captionHead, const char* tail) {
        const QString value = SanitizeTradeValue(raw);
        // Tested after cleaning, so a value that cleaning empties is left out of the text and the
        // caption alike.
        if (value.isEmpty())
            return;
        fields.Add(QLatin1String(key), value);
        caption += captionHead + value + QLatin1String(tail);
    };
    add("NUM", values.Num, S("Номер="), "; ");
    add("NAME_GOOD", values.NameGood, g.NameGood + QLatin1Char('='), "; ");
    add("STANDART", values.Standart, g.Standart + QLatin1Char('='), "; ");
    add("SIZE_GOOD", values.SizeGood, g.SizeGood + QLatin1Char('='), "; ");
    add("MARKA", values.Marka, g.Marka + QLatin1Char('='), "; ");
    // The comma is replaced before cleaning, so a quantity typed as "1,5" goes on as "1.5".
    add("LOT_VALUE", Dotted(values.LotValue), S("Количество>="), "; ");
    add("PRICE", Dotted(values.Price), S("Цена>="), ";");
    filterText = fields.FieldsText();
}

TFavouriteFilterValues ParseFavouriteFilter(const QString& filterText)
{
    // The text ends with a separator, and skipping empty parts drops the empty piece after it.
    const TRecord r(filterText.split(FieldSeparator, Qt::SkipEmptyParts));
    TFavouriteFilterValues v;
    v.Num = r.Value(QStringLiteral("NUM"));
    v.NameGood = r.Value(QStringLiteral("NAME_GOOD"));
    v.Standart = r.Value(QStringLiteral("STANDART"));
    v.SizeGood = r.Value(QStringLiteral("SIZE_GOOD"));
    v.Marka = r.Value(QStringLiteral("MARKA"));
    v.LotValue = r.Value(QStringLiteral("LOT_VALUE"));
    v.Price = r.Value(QStringLiteral("PRICE"));
    return v;
}

// Cells are matched by position alone, so the order here must mirror FavouriteCellsOfValues, or a
// favourite would come back in the wrong columns. QStringList::value gives an empty string past
// the end, so a short list is accepted.
TFavouriteFilterValues FavouriteValuesOfCells(TFavouriteRow row, const QStringList& cells)
{
    TFavouriteFilterValues v;
    if (row == TFavouriteRow::Deals) {
        // The deals list has no quantity or price cells.
        v.Num = cells.value(0);
        v.NameGood = cells.value(1);
        v.Standart = cells.value(2);
        v.SizeGood = cells.value(3);
        v.Marka = cells.value(4);
    } else {
        v.NameGood = cells.value(0);
        v.Standart = cells.value(1);
        v.SizeGood = cells.value(2);
        v.Marka = cells.value(3);
        v.LotValue = cells.value(4);
        v.Price = cells.value(5);
    }
    return v;
}

QStringList FavouriteCellsOfValues(TFavouriteRow row, const TFavouriteFilterValues& v)
{
    if (row == TFavouriteRow::Deals)
        return {v.Num, v.NameGood, v.Standart, v.SizeGood, v.Marka};
    return {v.NameGood, v.Standart, v.SizeGood, v.Marka, v.LotValue, v.Price};
}

bool TFavouriteFilters::Add(const QStringList& cells)
{
    QString text, caption;
    BuildFavouriteFilter(FavouriteValuesOfCells(FRow, cells), text, caption);
    if (text.isEmpty())
        return false;
    // Only the texts are compared, not the captions. They hold cleaned values in a fixed key
    // order, so "1,5" and "1.5" typed as a quantity count as the same filter.
    for (const QString& kept : FTexts)
        if (kept.compare(text, Qt::CaseInsensitive) == 0)
            return false;
    FTexts << text;
    FCaptions << caption;
    return true;
}

void TFavouriteFilters::Remove(int index)
{
    if (index < 0 || index >= FTexts.size())
        return;
    // Both lists lose the same index; otherwise later captions would belong to other filters.
    FTexts.removeAt(index);
    FCaptions.removeAt(index);
}

QStringList TFavouriteFilters::Cells(int index) const
{
    // The cells are rebuilt from the stored text, so they show the cleaned values and not the
    // original typing. An index out of range reads as an empty text.
    return FavouriteCellsOfValues(FRow, ParseFavouriteFilter(FTexts.value(index)));
}

QString MenuCaptionText(const QString& caption)
{
    QString text = caption;
    // QMenu takes a single "&" as a mnemonic mark and a doubled one as the character, so "A&B" is
    // passed as "A&&B".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The object and its menu are both children of the menu button and go with it; the add button has
// to be supplied by the caller and is only connected here.
TFavouriteFilterMenu::TFavouriteFilterMenu(TFavouriteRow row, QToolButton* menuButton, QAbstractButton* addButton,
                                           TFavouriteFilterMenuHost host, const QString& menuName)
    : QObject(menuButton), FFavourites(row), FHost(std::move(host)), FMenuButton(menuButton), FAddButton(addButton),
      FMenu(new QMenu(menuButton))
{
    FMenu->setObjectName(menuName);
    FMenu->installEventFilter(this);
    menuButton->setMenu(FMenu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setToolTip(S("Избранные фильтры (для удаления кликните по элементу правой кнопкой мыши)"));
    addButton->setToolTip(S("Сохранить текущий фильтр"));
    connect(addButton, &QAbstractButton::clicked, this, [this] { Guard([this] { AddClick(); }); });
    // Each opening starts as a mouse choice, so a key pressed in an earlier showing has no effect.
    connect(FMenu, &QMenu::aboutToShow, this, [this] { FByKeyboard = false; });
}

void TFavouriteFilterMenu::AddClick()
{
    // The action is appended only once the favourite is stored, which keeps action positions equal
    // to favourite indices. Any other action put into this menu would break that.
    if (!FHost.ReadCells || !FFavourites.Add(FHost.ReadCells()))
        return;
    QAction* item = FMenu->addAction(MenuCaptionText(FFavourites.Caption(FFavourites.Count() - 1)));
    connect(item, &QAction::triggered, this, [this, item] { Guard([this, item] { ItemClick(item); }); });
}

void TFavouriteFilterMenu::ItemClick(QAction* item)
{
    // The index is looked up at each click because deletions shift it: once item 0 is removed, the
    // former item 1 answers to 0.
    const int index = int(FMenu->actions().indexOf(item));
    if (index < 0 || index >= FFavourites.Count())
        return;
    // A keyboard choice never deletes; a click goes by the button last pressed.
    Qt::MouseButtons buttons = Qt::LeftButton;
    if (!FByKeyboard)
        buttons = FHost.LastMouseButtons ? FHost.LastMouseButtons() : RecordedButtons();
    FByKeyboard = false;
    // Left is tested first, so a press recorded with both buttons applies the favourite and does
    // not delete it. A middle button alone does nothing.
    if (buttons & Qt::LeftButton) {
        if (FHost.ApplyCells)
            FHost.ApplyCells(FFavourites.Cells(index));
    } else if (buttons & Qt::RightButton) {
        FFavourites.Remove(index);
        FMenu->removeAction(item);
        // The action is still emitting its triggered signal here, so its deletion waits for the
        // event loop. Taking it out of the menu does not delete it.
        item->deleteLater();
    }
}

bool TFavouriteFilterMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees a key press or button release before the menu acts on it, so the flag is
    // already right when the action triggers. The event is passed on, not consumed.
    if (watched == FMenu) {
        if (event->type() == QEvent::KeyPress)
            FByKeyboard = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            FByKeyboard = false;
    }
    return QObject::eventFilter(watched, event);
}

// The rectangle must be in the coordinates of the buttons' parent. With left 100, height 22 and a
// "+" 8 pixels wide, the add button is 22 wide at 76 and the menu button 32 wide at 42. Positions
// stop at 0.
void TFavouriteFilterMenu::PlaceLeftOf(const QRect& filterGrid)
{
    const int h = filterGrid.height();
    const int addWidth = std::max(h, FAddButton->fontMetrics().horizontalAdvance(QStringLiteral("+")) + 10);
    const int menuWidth = h + 10;  // room for the drop-down arrow
    const int addLeft = std::max(0, filterGrid.left() - 2 - addWidth);
    FAddButton->setGeometry(addLeft, filterGrid.top(), addWidth, h);
    FMenuButton->setGeometry(std::max(0, addLeft - 2 - menuWidth), filterGrid.top(), menuWidth, h);
}

TFavouriteFilterMenu* AddFavouriteFilters(QWidget* filterRow, const QString& list, TFavouriteRow row,
                                          TFavouriteFilterMenuHost host)
{
    auto* menuButton = new QToolButton(filterRow);
    menuButton->setObjectName(QStringLiteral("btnFav%1Filter").arg(list));
    menuButton->setText(S("★"));
    auto* add = new QToolButton(filterRow);
    add->setObjectName(QStringLiteral("btnFav%1FilterAdd").arg(list));
    add->setText(QStringLiteral("+"));
    // Taking the focus ends the editing of a filter cell, so its text is the one kept.
    add->setFocusPolicy(Qt::StrongFocus);
    // The menu button owns the returned object, so the caller need not delete it. The buttons get
    // no geometry here; that is left to PlaceLeftOf.
    return new TFavouriteFilterMenu(row, menuButton, add, std::move(host), QStringLiteral("pmFav%1Filter").arg(list));
}
