/*
 * Turns a list of captions into a modal window of push buttons and hands back the index of the one
 * pressed. The constructor lays out the fixed frame and two hidden template buttons, whose
 * geometry Init then reads to place, space and size the real ones. A press goes through
 * ChoiceClick, which stores the index and closes the dialog as accepted. ShowPathLoaderMenu runs
 * these steps in order: construct, Init, exec, read the index.
 */
#include "clientlib/pathloader/qvoPathLoaderMenuFm.h"

#include "clientlib/pathloader/qvoPathLoaderCommon.h"
#include "platform/ErrorGuard.h"
#include "platform/StringHelpers.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfmPathLoaderMenu::TfmPathLoaderMenu(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmPathLoaderMenu"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(DesignClientWidth, DesignClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    gbChoice = new QGroupBox(QStringLiteral("Выберите подключение:"), this);
    gbChoice->setObjectName(QStringLiteral("gbChoice"));
    layout->addWidget(gbChoice);

    // The design's two templates: where the first button goes and how far apart they stand.
    btnDummy1 = new QPushButton(QStringLiteral("Место для кнопки 1"), gbChoice);
    btnDummy1->setObjectName(QStringLiteral("btnDummy1"));
    btnDummy1->setGeometry(16, 24, 265, 25);
    btnDummy1->hide();
    btnDummy2 = new QPushButton(QStringLiteral("Место для кнопки 2"), gbChoice);
    btnDummy2->setObjectName(QStringLiteral("btnDummy2"));
    btnDummy2->setGeometry(16, 64, 265, 25);
    btnDummy2->setProperty("tag", 1);
    btnDummy2->hide();
}

// Meant for one call per dialog: it gives gbChoice its only layout and appends to FButtons without
// clearing it.
void TfmPathLoaderMenu::Init(const QString& caption, const QStringList& captions)
{
    setWindowTitle(caption);
    // The templates stand at y 24 and 64, so a step is 40 pixels from the top of one button to the
    // top of the next.
    const int step = btnDummy2->y() - btnDummy1->y();

    // The buttons go into a layout at the templates' place and spacing, so that they follow the
    // group box and its title whatever the font.
    auto* buttons = new QVBoxLayout(gbChoice);
    // A layout adds its own margins to those of the group box, so the frame is taken off here to
    // keep the buttons from being indented twice.
    const QMargins frame = gbChoice->contentsMargins();
    buttons->setContentsMargins(btnDummy1->x() - frame.left(), qMax(0, btnDummy1->y() - frame.top()),
                                qMax(0, 298 - btnDummy1->x() - btnDummy1->width() - frame.right()), 0);
    // Spacing is the gap between buttons, not their pitch: 40 - 25 = 15 pixels.
    buttons->setSpacing(step - btnDummy1->height());
    for (int i = 0; i < captions.size(); ++i) {
        auto* button = new QPushButton(gbChoice);
        button->setObjectName(QStringLiteral("btnChoice%1").arg(i));
        button->setProperty("tag", i);
        button->setFixedHeight(btnDummy1->height());
        // A caption wider than the button is shortened, and shown whole as its hint.
        const QString text = captions[i];
        const int room = btnDummy1->width() - 2 * style()->pixelMetric(QStyle::PM_ButtonMargin) - 8;
        const QString shown = button->fontMetrics().elidedText(text, Qt::ElideRight, room);
        // A single ampersand in a button text marks a shortcut key, so it is doubled to appear as
        // itself. This comes after the shortening, so that the doubled signs neither count towards
        // the width nor get cut apart.
        button->setText(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&")));
        if (shown != text)
            button->setToolTip(PlainToolTip(text));
        connect(button, &QPushButton::clicked, this, Guarded([this, i](bool) { ChoiceClick(i); }));
        buttons->addWidget(button);
        FButtons << button;
    }
    buttons->addStretch(1);

    // The design height already has room for two buttons: five captions give 141 + 40 * 3 = 261
    // pixels, a single one gives 101.
    setFixedSize(DesignClientWidth, DesignClientHeight + step * (int(captions.size()) - 2));
    const QRect area = GetWorkArea();
    if (!area.isEmpty())
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TfmPathLoaderMenu::ChoiceClick(int tag)
{
    FChosenIndex = tag;
    accept();
}

int ShowPathLoaderMenu(const QString& caption, const QStringList& captions)
{
    TfmPathLoaderMenu fm;
    fm.Init(caption, captions);
    // FChosenIndex starts at 0, which is also a valid choice, so only the result of exec tells a
    // closed window from a press on the first button.
    return fm.exec() == QDialog::Accepted ? fm.ChosenIndex() : -1;
}
