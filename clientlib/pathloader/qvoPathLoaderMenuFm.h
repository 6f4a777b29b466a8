#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QGroupBox;
class QPushButton;

// The connection choice: one button per connection the service offers.
class TfmPathLoaderMenu : public QDialog {
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 330;
    static constexpr int DesignClientHeight = 141;

    explicit TfmPathLoaderMenu(QWidget* parent = nullptr);

    // One button per caption, in order, the window grown to hold them and centred in the work area.
    void Init(const QString& caption, const QStringList& captions);

    int ChosenIndex() const { return FChosenIndex; }
    const QList<QPushButton*>& ChoiceButtons() const { return FButtons; }

private:
    void ChoiceClick(int tag);

    QGroupBox* gbChoice;
    QPushButton* btnDummy1;
    QPushButton* btnDummy2;
    QList<QPushButton*> FButtons;
    int FChosenIndex = 0;
};

// Shows the choice modally: the index of the connection chosen, or -1 when the window was closed.
int ShowPathLoaderMenu(const QString& caption, const QStringList& captions);
