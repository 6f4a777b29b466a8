/*
 * Shows plain text with its web and mail addresses as clickable links, and opens addresses through
 * a replaceable function. SetPlainTextWithLinks inserts the text first and then lays formats over
 * ranges of it, the links coming from FindURLs. A press on a link is only signalled through
 * OnURLClick; the view itself opens nothing, so whoever receives the signal decides whether to
 * call OpenURL. The opener is one setting shared by the whole process.
 */
#include "clientlib/pathloader/qvoRichEditURL.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

// A static inside the function is built on first use, so the opener can be set however early the
// call comes.
TURLOpener& Opener()
{
    static TURLOpener opener;
    return opener;
}

} // namespace

void SetURLOpener(TURLOpener opener) { Opener() = std::move(opener); }

void OpenURL(const QString& url)
{
    if (Opener()) {
        Opener()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

QList<TTextRange> FindURLs(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("(?:https?://|mailto:)[^\\s\"'<>]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    QList<TTextRange> ranges;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString url = m.captured();
        // Length of the scheme with its colon, 6 for "https:". Trimming stops there, so the colon
        // is never taken for punctuation.
        const int schemeLength = int(url.indexOf(QLatin1Char(':'))) + 1;
        // Trailing punctuation belongs to the sentence, not to the address.
        while (url.size() > schemeLength) {
            const QChar last = url.back();
            if (QStringLiteral(".,;:!?").contains(last) ||
                (last == QLatin1Char(')') && url.count(QLatin1Char('(')) < url.count(QLatin1Char(')'))) ||
                (last == QLatin1Char(']') && url.count(QLatin1Char('[')) < url.count(QLatin1Char(']'))))
                url.chop(1);
            else
                break;
        }
        // A scheme alone is no address.
        if (url.size() <= schemeLength || url.endsWith(QLatin1String("//")))
            continue;
        // Trimming takes characters from the end only, so the start of the match still holds while
        // the length must come from the shortened address.
        ranges << TTextRange{int(m.capturedStart()), int(url.size())};
    }
    return ranges;
}

TRichEditURL::TRichEditURL(QWidget* parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // Otherwise QTextBrowser would follow a pressed link itself and replace the text shown.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

void TRichEditURL::SetPlainTextWithLinks(const QString& text, const QList<TTextRange>& bold)
{
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.insertText(text);  // plain text: nothing is read as markup

    auto select = [&](const TTextRange& r) {
        cursor.setPosition(r.Start);
        cursor.setPosition(r.Start + r.Length, QTextCursor::KeepAnchor);
    };
    // Merging sets just the properties named in the format, so an address inside a bold range
    // stays bold when the link format follows.
    for (const TTextRange& r : bold) {
        select(r);
        QTextCharFormat f;
        f.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(f);
    }
    for (const TTextRange& r : FindURLs(text)) {
        select(r);
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(text.mid(r.Start, r.Length));
        f.setFontUnderline(true);
        f.setForeground(palette().link());
        cursor.mergeCharFormat(f);
    }
    // Moves the view's own cursor, not the local one, so that a long text is shown from its
    // beginning.
    moveCursor(QTextCursor::Start);
}

QStringList TRichEditURL::Links() const
{
    QStringList links;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A link that is partly bold is stored as several fragments with one target; comparing
            // with the last entry joins them. The same address twice in succession is therefore
            // also listed once, even with ordinary text between.
            if (f.isAnchor() && !f.anchorHref().isEmpty() && (links.isEmpty() || links.back() != f.anchorHref()))
                links << f.anchorHref();
        }
    }
    return links;
}

void TRichEditURL::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QString link;
        try {
            link = anchorAt(event->position().toPoint());
        } catch (...) {
            link.clear();  // a failure here only costs the click
        }
        // Raised outside the try block, so that an exception from a receiver is not swallowed with
        // those of the lookup.
        if (!link.isEmpty())
            emit OnURLClick(link);
    }
    // Runs for every press, on a link or not, to keep the usual behaviour such as starting a
    // selection.
    QTextBrowser::mousePressEvent(event);
}
