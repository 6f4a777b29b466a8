/*
 * Checks the address scanner, the read-only view that displays its results as links, and the
 * replaceable function behind OpenURL. The scanner cases compare plain strings. The view tests
 * load text first and then inspect the document or send mouse events to the viewport. The opener
 * is shared state, so the test that replaces it also clears it.
 */
#include "clientlib/pathloader/qvoRichEditURL.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// Cuts each range out of the text in the order FindURLs gives them, so a wrong start, length or
// order shows up as a different list.
QStringList Found(const QString& text)
{
    QStringList out;
    for (const TTextRange& r : FindURLs(text))
        out << text.mid(r.Start, r.Length);
    return out;
}

} // namespace

TEST(RichEditURL, FindsOnlyHttpHttpsAndMailtoAddresses)
{
    struct TCase {
        QString Text;
        QStringList Links;
    };
    // Closing punctuation depends on context: the ")" after the mailto address closes a bracket
    // opened before it and is dropped, while "w_(x)" keeps its ")" because the "(" belongs to the
    // address. A scheme with nothing after it is no link.
    const TCase cases[] = {
        {QStringLiteral("адрес http://a.test/scripts/PathLoaderSrv.dll (обратитесь"),
         {QStringLiteral("http://a.test/scripts/PathLoaderSrv.dll")}},
        {QStringLiteral("поддержки. (mailto:support@exchange.invalid)"), {QStringLiteral("mailto:support@exchange.invalid")}},
        {QStringLiteral("HTTPS://A.test/x?y=1&z=2."), {QStringLiteral("HTTPS://A.test/x?y=1&z=2")}},
        {QStringLiteral("see http://a.test/w_(x) now"), {QStringLiteral("http://a.test/w_(x)")}},
        {QStringLiteral("ftp://a.test file://x javascript:alert(1) www.a.test"), {}},
        {QStringLiteral("\"http://a.test/q\"<http://b.test>"), {QStringLiteral("http://a.test/q"), QStringLiteral("http://b.test")}},
        {QStringLiteral("http:// alone, mailto: alone"), {}},
        {QStringLiteral("line1 http://a.test\nhttp://b.test"), {QStringLiteral("http://a.test"), QStringLiteral("http://b.test")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(Found(c.Text), c.Links);
    }
}

TEST(RichEditURL, ShowsMarkupAsTextAndLinksTheAddresses)
{
    TRichEditURL view;
    const QString text = QStringLiteral("<b>Ошибка</b> &amp; <a href=\"http://evil.test\">x</a>\nhttp://ok.test/p");
    // The range {0, 3} covers "<b>", the part to be shown in bold.
    view.SetPlainTextWithLinks(text, {{0, 3}});
    EXPECT_EQ(view.toPlainText(), text);
    // The href inside the markup is text like the rest; only the plain address becomes a link.
    EXPECT_EQ(view.Links(), (QStringList{QStringLiteral("http://evil.test"), QStringLiteral("http://ok.test/p")}));
    EXPECT_TRUE(view.isReadOnly());

    // A fragment ends where the character format changes, so a first fragment of exactly "<b>"
    // shows that the bold neither spreads nor falls short.
    const QTextBlock first = view.document()->begin();
    EXPECT_EQ(first.begin().fragment().text(), QStringLiteral("<b>"));
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST(RichEditURL, LeftPressOnALinkRaisesOnURLClick)
{
    TRichEditURL view;
    view.resize(300, 100);
    view.SetPlainTextWithLinks(QStringLiteral("Пишите: mailto:support@exchange.invalid сюда"));
    view.show();
    QStringList clicked;
    QObject::connect(&view, &TRichEditURL::OnURLClick, [&](const QString& link) { clicked << link; });

    QTextCursor cursor(view.document());
    // "Пишите: " takes positions 0 to 7, so 12 lies inside "mailto" and 3 inside the plain word.
    // cursorRect answers in viewport coordinates, which is why the events go to the viewport.
    cursor.setPosition(12);
    const QPoint onLink = view.cursorRect(cursor).center();
    cursor.setPosition(3);
    const QPoint offLink = view.cursorRect(cursor).center();

    auto press = [&](QPoint pos, Qt::MouseButton button) {
        QMouseEvent down(QEvent::MouseButtonPress, pos, view.viewport()->mapToGlobal(pos), button, button, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, pos, view.viewport()->mapToGlobal(pos), button, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &up);
    };
    // The presses that must do nothing come first, so one check of the empty list covers both.
    press(offLink, Qt::LeftButton);
    press(onLink, Qt::RightButton);
    EXPECT_TRUE(clicked.isEmpty());
    press(onLink, Qt::LeftButton);
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("mailto:support@exchange.invalid")}));
}

TEST(RichEditURL, OpenerCanBeReplaced)
{
    QStringList opened;
    SetURLOpener([&](const QString& url) { opened << url; });
    OpenURL(QStringLiteral("http://a.test/x%20y"));
    // The lambda refers to the local list, so it must be removed before that list goes out of
    // scope.
    SetURLOpener({});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("http://a.test/x%20y")}));
}
