/*
 * Checks that Guard and Guarded turn exceptions into error boxes and let none through, and that
 * ExceptionMessage extracts the text. A recording service stands in for real boxes, so the tests
 * read back what would have been shown. The application title and the box service are shared
 * state, and tests that set them directly put them back at the end.
 */
#include "platform/ErrorGuard.h"
#include "platform/Exceptions.h"
#include "platform/MessageBoxes.h"
#include "tests/common/RecordingMessageBoxes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ErrorGuardTest, NoExceptionNoBox)
{
    TRecordingMessageBoxes boxes;
    bool ran = false;
    EXPECT_TRUE(Guard([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes.Boxes().isEmpty());
}

TEST(ErrorGuardTest, EveryKindOfExceptionIsShownAndStopped)
{
    SetApplicationTitle(QStringLiteral("Kestrona"));
    TRecordingMessageBoxes boxes;
    // The box text gains a closing full stop. An int carries no text and gets the general message.
    // Calling an empty std::function throws std::bad_function_call inside Guard; the wording of
    // its what() is up to the standard library.
    struct Case {
        const char* name;
        std::function<void()> fn;
        QString expected;
    } cases[] = {
        {"Exception", [] { throw Exception(QStringLiteral("Сбой связи")); }, QStringLiteral("Сбой связи.")},
        {"EOSError", [] { throw EOSError(5, QStringLiteral("Отказано в доступе")); }, QStringLiteral("Отказано в доступе.")},
        {"std", [] { throw std::runtime_error("Ошибка в UTF-8"); }, QStringLiteral("Ошибка в UTF-8.")},
        {"int", [] { throw 42; }, QStringLiteral("Неизвестная ошибка.")},
        {"empty function", std::function<void()>(), QStringLiteral("bad_function_call.")},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        EXPECT_FALSE(Guard(c.fn)) << c.name;
        // ASSERT rather than EXPECT, because the lines below index the first box.
        ASSERT_EQ(boxes.Boxes().size(), 1) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].Text, c.expected) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].Kind, TMsgKind::Error) << c.name;
        EXPECT_EQ(boxes.Boxes()[0].Caption, QStringLiteral("Kestrona")) << c.name;
    }
    SetApplicationTitle(QString());
}

TEST(ErrorGuardTest, GuardedHandlerTakesArguments)
{
    TRecordingMessageBoxes boxes;
    int sum = 0;
    auto handler = Guarded([&](int a, const QString& b) {
        if (b.isEmpty())
            throw Exception(QStringLiteral("Пусто"));
        sum += a;
    });
    // The first call adds 2. The second throws before reaching the addition, so the sum stays 2
    // and one box appears.
    handler(2, QStringLiteral("x"));
    handler(3, QString());
    EXPECT_EQ(sum, 2);
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Пусто.")});
}

TEST(ErrorGuardTest, FailingBoxDoesNotEscape)
{
    // A service that fails while reporting: the second exception is raised during the handling of
    // the first, and Guard must contain it too.
    struct TThrowingBoxes : IMessageBoxService {
        int Calls = 0;
        TMsgResult Show(const TMessageBoxRequest&) override
        {
            ++Calls;
            throw std::runtime_error("box failed");
        }
    } boxes;
    SetMessageBoxService(&boxes);
    // Starts as true so that the false checked below can come from Guard alone.
    bool result = true;
    EXPECT_NO_THROW(result = Guard([] { throw Exception(QStringLiteral("x")); }));
    // The service was installed by address and is a local, so it is taken out before it is
    // destroyed.
    SetMessageBoxService(nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(boxes.Calls, 1);
}

// The text comes back without the full stop that the box adds, and a null exception_ptr gives an
// empty string.
TEST(ErrorGuardTest, ExceptionMessage)
{
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(Exception(QStringLiteral("Текст")))), QStringLiteral("Текст"));
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::logic_error("logic"))), QStringLiteral("logic"));
    EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(3.5)), QStringLiteral("Неизвестная ошибка"));
    EXPECT_EQ(ExceptionMessage(nullptr), QString());
}

} // namespace
