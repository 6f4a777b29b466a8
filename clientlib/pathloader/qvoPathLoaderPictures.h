#pragma once

#include <QIcon>
#include <QTimer>
#include <QWidget>

// The pictures of the connection window, drawn here rather than loaded: the 32-pixel status
// pictures and the small browser pictures of the proxy import menu.
class TStatusPicture : public QWidget {
public:
    enum TKind { Connection, Abort, Error };

    // The connection picture turns one step per frame; its frames were drawn for 200 ms each and
    // run at five times that speed.
    static constexpr int FrameIntervalMs = 40;
    static constexpr int FrameCount = 12;

    TStatusPicture(TKind kind, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }
    int Frame() const { return FFrame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TKind FKind;
    QTimer FTimer;
    int FFrame = 0;
};

// A 16-pixel picture naming a browser kind (0 the system's settings, 1 Firefox ... 4 Safari).
QIcon BrowserIcon(int kind);
