/*
 * Checks the chat's rules without a window or a server: request texts, the limits on typed text,
 * the layout per role, and the TMessageRules object that holds traders, messages and grid rows.
 * Server answers are written as plain text, turned into records by Records and passed to
 * SetTraders and StoreMessages. AppendMessageRows then builds grid rows from the stored messages,
 * SortMessages reorders them, and ReplyTarget finds the message behind a row. Names are looked up
 * while rows are appended, so traders are loaded first unless a test wants the reload callback to
 * run.
 */
#include "terminal/chat/UMessageRules.h"

#include "platform/Exceptions.h"
#include "terminal/service/UTradeText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Decodes the literal as UTF-8 explicitly, so that Cyrillic expectations are compared as
// characters and not as bytes.
QString U(const char* text)
{
    return QString::fromUtf8(text);
}

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // Only the whole four-character sequence is replaced, so a lone "#", as in "b#c", survives.
    // "A=1#127B=2" becomes two fields with one control character between them.
    return U(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

// Parses a hand-written answer with the production reader. In these texts each record ends with
// "~b5u@", so several records can stand in one string.
QList<TRecord> Records(const char* text)
{
    return ReadRecords(T(text));
}

TEST(MessageRulesTest, RequestTexts)
{
    // Actual is computed while the table is built and already holds real separators; Expected
    // still holds "#127" and passes through T in the loop. The text "a\r\nb#c" must arrive as "a
    // b#c", which shows that the request builder cleans the message itself.
    const struct {
        QString Actual;
        const char* Expected;
    } cases[] = {
        {ChatGetAllTradersRequest(1, 15), "ID_SECTION=1#127ID_SESSION=15~b5u@"},
        {ChatSendMessageRequest(2, 21, -1, U("Добрый день")),
         "ID_SECTION=2#127ID_SESSION=21#127ID_TO=-1#127MSG_TEXT=Добрый день~b5u@"},
        {ChatSendMessageRequest(1, 15, 121, U("a\r\nb#c")), "ID_SECTION=1#127ID_SESSION=15#127ID_TO=121#127MSG_TEXT=a b#c~b5u@"},
        {ChatReceiveMessageRequest(1, 15, 0), "ID_SECTION=1#127ID_SESSION=15#127ID_MSG=0~b5u@"},
        // The last id is unsigned: above the signed range it still goes out as written.
        {ChatReceiveMessageRequest(1, 15, 4294967295u), "ID_SECTION=1#127ID_SESSION=15#127ID_MSG=4294967295~b5u@"},
        {ChatGetCountNewMsgRequest(1, 16, 37), "ID_SECTION=1#127ID_SESSION=16#127ID_MSG=37~b5u@"},
        {ChatGetMessageTemplRequest(U("{78DB7550-D5E2-411A-A2E1-3C374C6EB541}")),
         "SOFT_GUID={78DB7550-D5E2-411A-A2E1-3C374C6EB541}~b5u@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Actual, T(c.Expected));
}

TEST(MessageRulesTest, TextToSendTurnsLineBreaksIntoBlanksAndKeepsTheFirst400Characters)
{
    // All three kinds of line break give one blank each, and "\r\n" counts as a single break, not
    // two.
    EXPECT_EQ(ChatTextToSend(U("Первая\r\nвторая\nтретья\rчетвёртая")), U("Первая вторая третья четвёртая"));
    // 450 characters are cut to 400 without an error.
    EXPECT_EQ(ChatTextToSend(QString(450, QLatin1Char('x'))), QString(400, QLatin1Char('x')));
    // A line break counts as the one blank it becomes.
    const QString withBreaks = QString(199, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(250, QLatin1Char('b'));
    // 199 letters and one blank make 200, which leaves room for 200 of the 250 "b". Cutting before
    // replacing the break would keep only 199 of them, since "\r\n" would use up two places.
    EXPECT_EQ(ChatTextToSend(withBreaks), QString(199, QLatin1Char('a')) + QLatin1Char(' ') + QString(200, QLatin1Char('b')));
    // A character of two code units that would straddle the limit is left out whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 399 letters plus the two code units make 401. A plain cut at 400 would keep half of the
    // surrogate pair, which is not a valid character.
    EXPECT_EQ(ChatTextToSend(QString(399, QLatin1Char('a')) + emoji), QString(399, QLatin1Char('a')));
}

TEST(MessageRulesTest, RecipientByRoleAndTick)
{
    // Expected is a recipient id: -1 addresses everyone, -2 the broker, and a positive number one
    // trader. The tick counts only while Visible is true, so the hidden but ticked case still
    // gives -2.
    const struct {
        bool Visible, Ticked;
        int Current, Expected;
    } cases[] = {
        {false, false, 121, -2},  // every role but 4 writes to the broker, whatever is selected
        {false, true, 121, -2},
        {true, true, 121, -1},
        {true, false, 121, 121},
        {true, false, 0, 0},  // nobody selected yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatRecipient(c.Visible, c.Ticked, c.Current), c.Expected) << c.Visible << c.Ticked << c.Current;
}

TEST(MessageRulesTest, EditorCounterAndLimit)
{
    EXPECT_EQ(ChatCounterText(0), U("0/400"));
    EXPECT_EQ(ChatCounterText(12), U("12/400"));
    // The number is the length before the key press: at 399 one more character fits and makes 400,
    // at 400 the next is refused.
    EXPECT_FALSE(ChatRefusesCharacter(399, QLatin1Char('a')));
    EXPECT_TRUE(ChatRefusesCharacter(400, QLatin1Char('a')));
    // A length already above the limit is refused too, and a carriage return gets no exemption,
    // since it takes up a place as a blank.
    EXPECT_TRUE(ChatRefusesCharacter(450, QLatin1Char('\r')));
    EXPECT_FALSE(ChatRefusesCharacter(400, QLatin1Char('\b')));  // Backspace can still shorten it
}

TEST(MessageRulesTest, HintLinesAndCellTextTop)
{
    EXPECT_EQ(ChatWrapHintText(U("коротко")), U("коротко"));
    // 202 characters break into pieces of 100, 100 and 2. The break is "\n\r", in that order, and
    // none follows the last piece.
    const QString text = QString(100, QLatin1Char('a')) + QString(100, QLatin1Char('b')) + QStringLiteral("cc");
    EXPECT_EQ(ChatWrapHintText(text),
              QString(100, QLatin1Char('a')) + QStringLiteral("\n\r") + QString(100, QLatin1Char('b')) +
                  QStringLiteral("\n\rcc"));

    // Reading the arguments as top, bottom and text height, the results fit top + round((bottom -
    // top - height) / 2) - 1. Here that is 0 + 5 - 1 = 4; in the next case 20 + 4 - 1 = 23, and in
    // the last 20 + 6 - 1 = 25.
    EXPECT_EQ(ChatCellTextTop(0, 18, 8), 4);
    EXPECT_EQ(ChatCellTextTop(20, 37, 8), 23);  // 4.5 rounds to even
    EXPECT_EQ(ChatCellTextTop(20, 39, 8), 25);  // 5.5 rounds to even
}

TEST(MessageRulesTest, CountCaptionAndAnswers)
{
    // Zero and negative counts leave the caption bare, so "[0]" or "[-3]" does not appear.
    EXPECT_EQ(ChatCountCaption(U("Сообщения"), 0), U("Сообщения"));
    EXPECT_EQ(ChatCountCaption(U("Сообщения"), -3), U("Сообщения"));
    EXPECT_EQ(ChatCountCaption(U("Сообщения"), 3), U("Сообщения [3]"));

    // A missing COUNT_NEW_MSG field and an empty answer both count as no new messages instead of
    // raising an error.
    EXPECT_EQ(ChatNewMessageCount(T("COUNT_NEW_MSG=2~b5u@")), 2);
    EXPECT_EQ(ChatNewMessageCount(T("OTHER=5~b5u@")), 0);
    EXPECT_EQ(ChatNewMessageCount(QString()), 0);

    // Each record yields one template, in the order of the answer, and "&" is passed on unescaped.
    EXPECT_EQ(ChatTemplates(T("MSG_TEMPL=Сессия открыта.~b5u@MSG_TEMPL=Fish & chips~b5u@")),
              (QStringList{U("Сессия открыта."), U("Fish & chips")}));
}

TEST(MessageRulesTest, RoleLayout)
{
    // With a width of 1000 the message columns add up to 995: the first three are set by the role
    // and the last takes what remains after 5 spare pixels. The trader columns do the same within
    // their panel: 40 + 355 = 400 - 5.
    const TChatLayout broker = ChatRoleLayout(4, 1000);
    EXPECT_EQ(broker.TradersPanelWidth, 400);
    EXPECT_TRUE(broker.SendAllVisible);
    EXPECT_TRUE(broker.SendEnabled);
    EXPECT_TRUE(broker.TemplatesMenu);
    EXPECT_EQ(broker.TraderColumns, (std::array<int, 2>{40, 355}));
    EXPECT_EQ(broker.MessageColumns, (std::array<int, 4>{140, 140, 60, 655}));

    // None of these roles gets the traders panel, the send-to-all box or the templates menu; they
    // differ only in whether sending is enabled. Their first message column is 100 instead of 140,
    // so the last one grows to 695.
    const struct {
        int Role;
        bool Enabled;
    } others[] = {{3, true}, {5, true}, {6, true}, {2, false}, {10, false}};
    for (const auto& c : others) {
        const TChatLayout l = ChatRoleLayout(c.Role, 1000);
        EXPECT_EQ(l.TradersPanelWidth, 0) << c.Role;
        EXPECT_FALSE(l.SendAllVisible) << c.Role;
        EXPECT_FALSE(l.TemplatesMenu) << c.Role;
        EXPECT_EQ(l.SendEnabled, c.Enabled) << c.Role;
        EXPECT_EQ(l.MessageColumns, (std::array<int, 4>{100, 140, 60, 695})) << c.Role;
    }
    // 200 - 5 - 100 - 140 - 60 would be -105, so the width is held at 0.
    EXPECT_EQ(ChatRoleLayout(5, 200).MessageColumns[3], 0);  // never below nothing
}

// The two traders of one firm are separated by a trader of another. Firms must therefore drop a
// duplicate that is not adjacent, and the firm filter must skip a row in the middle.
const char* const Traders = "ID_TRADER=101#127FIO_TRADER=Петров С.Н.#127NAME_FIRM=Зерноторг~b5u@"
                            "ID_TRADER=121#127FIO_TRADER=Сидоренко П.А.#127NAME_FIRM=Агрокомбинат~b5u@"
                            "ID_TRADER=102#127FIO_TRADER=Ковалёва А.И.#127NAME_FIRM=Зерноторг~b5u@";

TEST(MessageRulesTest, TradersFirmsAndNames)
{
    TMessageRules rules;
    rules.SetTraders(Records(Traders));
    EXPECT_EQ(rules.Firms(), (QStringList{U("Зерноторг"), U("Агрокомбинат")}));
    ASSERT_EQ(rules.Traders().size(), 3);
    EXPECT_EQ(rules.Traders().at(1), (TChatTrader{U("121"), U("Сидоренко П.А."), U("Агрокомбинат")}));

    // With false only the traders of the named firm are listed; with true the firm name is ignored
    // and all three appear. The -1 in each expected row is its message index: a trader row has no
    // message behind it.
    rules.FillTradersGrid(false, U("Зерноторг"));
    EXPECT_EQ(rules.TraderRows(), (QList<TChatGridRow>{{{U("101"), U("Петров С.Н.")}, -1},
                                                      {{U("102"), U("Ковалёва А.И.")}, -1}}));
    // Row numbers refer to the filtered grid: trader 102 is third in the list but second here, and
    // 121 has no row at all.
    EXPECT_EQ(rules.TraderRowOf(102), 1);
    EXPECT_EQ(rules.TraderRowOf(121), -1);
    rules.FillTradersGrid(true, U("Зерноторг"));
    EXPECT_EQ(rules.TraderRows().size(), 3);

    // -1 and -2 are fixed addressees with names of their own, absent from the trader list. An
    // unknown id gives nullopt and not an empty text, so a caller can tell it apart from a name.
    EXPECT_EQ(rules.DisplayName(-1), U("Всем"));
    EXPECT_EQ(rules.DisplayName(-2), U("Маклер"));
    EXPECT_EQ(rules.DisplayName(121), U("Сидоренко П.А. (Агрокомбинат)"));
    EXPECT_EQ(rules.DisplayName(999), std::nullopt);

    // A new list replaces the old one.
    rules.SetTraders(Records("ID_TRADER=131#127FIO_TRADER=Мельник О.В.#127NAME_FIRM=Полесье~b5u@"));
    EXPECT_EQ(rules.Firms(), QStringList{U("Полесье")});
    EXPECT_EQ(rules.DisplayName(121), std::nullopt);

    TMessageRules member;
    // Works on an object without any trader list; the missing firm is shown as "-".
    member.AddMyself(77);
    EXPECT_EQ(member.DisplayName(77), U("Вы (-)"));
}

// One message for each direction: broker to everyone, trader to broker, broker to trader. The ids
// leave gaps, so that an id cannot be mistaken for a row number.
const char* const ThreeMessages =
    "ID_MSG=5#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=09:00:05#127MSG_TEXT=Сессия открыта~b5u@"
    "ID_MSG=7#127ID_FROM=101#127ID_TO=-2#127MSG_TIME=09:02:41#127MSG_TEXT=Вопрос~b5u@"
    "ID_MSG=9#127ID_FROM=-2#127ID_TO=121#127MSG_TIME=09:03:10#127MSG_TEXT=Ответ~b5u@";

TEST(MessageRulesTest, StoredMessagesKeepTheLastIdAndMalformedIdsChangeNothing)
{
    TMessageRules rules;
    rules.SetTraders(Records(Traders));
    rules.StoreMessages(Records(ThreeMessages));
    EXPECT_EQ(rules.LastMessageID(), 9u);
    ASSERT_EQ(rules.Messages().size(), 3);
    EXPECT_EQ(rules.Messages().at(1).From, 101);
    EXPECT_EQ(rules.Messages().at(1).Text, U("Вопрос"));

    // The first text holds a good record before a bad one: the batch is taken whole or not at all,
    // so message 10 must not remain. The others have an empty recipient, a fractional id, a
    // negative id and no message id.
    const char* const malformed[] = {
        "ID_MSG=10#127ID_FROM=-2#127ID_TO=-1~b5u@ID_MSG=11#127ID_FROM=x#127ID_TO=-1~b5u@",
        "ID_MSG=10#127ID_FROM=-2#127ID_TO=~b5u@",
        "ID_MSG=1.5#127ID_FROM=-2#127ID_TO=-1~b5u@",
        "ID_MSG=-1#127ID_FROM=-2#127ID_TO=-1~b5u@",
        "ID_FROM=-2#127ID_TO=-1~b5u@",
    };
    // The same object goes through every case, so anything left behind by one bad batch would also
    // show up in the checks that follow.
    for (const char* text : malformed) {
        EXPECT_THROW(rules.StoreMessages(Records(text)), EConvertError) << text;
        EXPECT_EQ(rules.Messages().size(), 3) << text;
        EXPECT_EQ(rules.LastMessageID(), 9u) << text;
    }
}

TEST(MessageRulesTest, RowsAreAddedOnlyForNewMessagesAndUnknownIdsReloadOncePerBatch)
{
    TMessageRules rules;
    rules.SetTraders(Records(Traders));
    rules.StoreMessages(Records(ThreeMessages));
    int reloads = 0;
    const auto reload = [&] { ++reloads; };
    // The result is the number of rows added. Every id in the three messages is a known trader or
    // a fixed addressee, so the reload callback stays unused.
    EXPECT_EQ(rules.AppendMessageRows(reload), 3);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(rules.MessageRows().at(0).Cells,
              (QStringList{U("Маклер"), U("Всем"), U("09:00:05"), U("Сессия открыта")}));
    EXPECT_EQ(rules.MessageRows().at(2).Cells,
              (QStringList{U("Маклер"), U("Сидоренко П.А. (Агрокомбинат)"), U("09:03:10"), U("Ответ")}));

    // Two unknown senders: one reload, which brings one of them.
    rules.StoreMessages(Records("ID_MSG=12#127ID_FROM=131#127ID_TO=-2#127MSG_TIME=09:10:00#127MSG_TEXT=a~b5u@"
                                "ID_MSG=13#127ID_FROM=140#127ID_TO=-2#127MSG_TIME=09:11:00#127MSG_TEXT=b~b5u@"));
    // The callback replaces the trader list while AppendMessageRows is still running, so names
    // have to be looked up again after it returns. Only 131 becomes known; 140 must not cause a
    // second reload.
    const auto reloadBringsOne = [&] {
        ++reloads;
        rules.SetTraders(Records("ID_TRADER=131#127FIO_TRADER=Мельник О.В.#127NAME_FIRM=Полесье~b5u@"));
    };
    EXPECT_EQ(rules.AppendMessageRows(reloadBringsOne), 2);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(rules.MessageRows().size(), 5);
    EXPECT_EQ(rules.MessageRows().at(3).Cells.value(0), U("Мельник О.В. (Полесье)"));
    EXPECT_EQ(rules.MessageRows().at(4).Cells.value(0), U("140"));  // still unknown: its number
    // Messages that already have rows are not added again, even though sender 140 is still
    // unknown.
    EXPECT_EQ(rules.AppendMessageRows(reload), 0);
}

TEST(MessageRulesTest, ReplyTargetFollowsTheMessageShownInTheRowAfterSorting)
{
    TMessageRules rules;
    rules.SetTraders(Records(Traders));
    rules.StoreMessages(Records(ThreeMessages));
    // An empty callback is enough, since every id used by these messages can be named.
    rules.AppendMessageRows({});
    EXPECT_EQ(rules.ReplyTarget(0), std::nullopt);  // the broker to everyone: nobody
    EXPECT_EQ(rules.ReplyTarget(1), 101);           // a trader's message: its sender
    EXPECT_EQ(rules.ReplyTarget(2), 121);           // the broker's to a trader: its recipient
    EXPECT_EQ(rules.ReplyTarget(3), std::nullopt);

    rules.SortMessages(3);  // "Ответ", "Вопрос", "Сессия открыта"
    // By character code "В" comes before "О" and "О" before "С", so the rows now show messages 1,
    // 2 and 0. ReplyTarget must go through the message index kept in the row; using the row number
    // would answer the wrong person.
    EXPECT_EQ(rules.MessageRows().at(0).Cells.value(3), U("Вопрос"));
    EXPECT_EQ(rules.ReplyTarget(0), 101);
    EXPECT_EQ(rules.ReplyTarget(1), 121);
    EXPECT_EQ(rules.ReplyTarget(2), std::nullopt);
}

TEST(MessageRulesTest, HeaderPressesSortAscendingThenDescendingAndAnotherColumnAscending)
{
    TMessageRules rules;
    // Times and texts are in different orders, and the texts include a capital, so each sort gives
    // its own recognisable sequence. No traders are needed because only -1 and -2 occur.
    rules.StoreMessages(Records("ID_MSG=1#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=10:00:00#127MSG_TEXT=b~b5u@"
                                "ID_MSG=2#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=09:00:00#127MSG_TEXT=B~b5u@"
                                "ID_MSG=3#127ID_FROM=-2#127ID_TO=-1#127MSG_TIME=11:00:00#127MSG_TEXT=a~b5u@"));
    rules.AppendMessageRows({});
    const auto column = [&](int c) {
        QStringList texts;
        for (const TChatGridRow& r : rules.MessageRows())
            texts << r.Cells.value(c);
        return texts;
    };
    // Column -1 means that no header has been pressed yet and rows stand in order of arrival.
    EXPECT_EQ(rules.MessagesSort().Column, -1);
    rules.SortMessages(2);
    EXPECT_EQ(column(2), (QStringList{U("09:00:00"), U("10:00:00"), U("11:00:00")}));
    EXPECT_EQ(rules.MessagesSort().Direction, 1);
    rules.SortMessages(2);
    EXPECT_EQ(column(2), (QStringList{U("11:00:00"), U("10:00:00"), U("09:00:00")}));
    EXPECT_EQ(rules.MessagesSort().Direction, -1);
    // By character code: capitals before small letters.
    rules.SortMessages(3);
    // The codes are 66, 97 and 98. The direction starts again at 1 although the previous column
    // was left descending.
    EXPECT_EQ(column(3), (QStringList{U("B"), U("a"), U("b")}));
    EXPECT_EQ(rules.MessagesSort().Column, 3);
    EXPECT_EQ(rules.MessagesSort().Direction, 1);
}

TEST(MessageRulesTest, ExchangeSortDecidesTheOrderOfEqualTexts)
{
    // Row 0 trades places with the smaller last row, which puts the two equal texts in reverse
    // order; a stable sort would keep them as they were.
    QList<TChatGridRow> rows{{{U("b")}, 0}, {{U("b")}, 1}, {{U("a")}, 2}};
    SortChatRows(rows, 0, 1);
    // Message holds each row's original place and so tells the two equal texts apart. From 0, 1, 2
    // the exchange gives 2, 1, 0; the remaining two texts are equal and stay put.
    std::vector<int> order;
    for (const TChatGridRow& r : rows)
        order.push_back(r.Message);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

} // namespace
