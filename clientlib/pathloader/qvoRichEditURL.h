#pragma once

#include "clientlib/pathloader/qvoPathLoaderConnectionState.h"

#include <QList>
#include <QString>
#include <QTextBrowser>
#include <functional>

// A read-only text view for advice texts: it shows plain text and turns http, https and mailto
// addresses in it into links; a left-button press on a link raises OnURLClick with its text.
// Nothing of the text is read as markup.
class TRichEditURL : public QTextBrowser {
    Q_OBJECT
public:
    explicit TRichEditURL(QWidget* parent = nullptr);

    // Replaces the text; the ranges are made bold.
    void SetPlainTextWithLinks(const QString& text, const QList<TTextRange>& bold = {});
    // The links of the text as shown, in order.
    QStringList Links() const;

signals:
    void OnURLClick(const QString& link);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The http, https and mailto addresses in a text: where each starts and how long it is. An
// address ends before a blank, a quote or an angle bracket; punctuation at its end (and a closing
// bracket that opens nowhere in it) is left out.
QList<TTextRange> FindURLs(const QString& text);

// Opens a document or link with the program the desktop registers for it. Tests replace the
// opener to record the text instead; an empty opener restores the desktop's.
using TURLOpener = std::function<void(const QString& url)>;
void SetURLOpener(TURLOpener opener);
void OpenURL(const QString& url);
