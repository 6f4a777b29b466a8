#pragma once

#include <QComboBox>

#include <functional>

class QPainter;
class QRect;
class QWidget;

// Controls and painters the demand dialogs share.

// A pick list whose opening runs the dialog's drop-down handler first.
class TDropDownComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;

    void showPopup() override;
};

// A grid cell's tick: the cell blanked, then the platform's check box 2 pixels inside it.
void DrawCellCheckBox(QPainter* painter, const QRect& cell, bool checked, const QWidget* widget);
