/*
 * Supplies ready-made option sets for GetNotices and mounts a handler that returns the chosen
 * result flag and text. The answer is fixed at mounting and does not depend on the request's
 * parameters.
 */
#include "tests/fakes/FakeNoticeService.h"

TFakeNoticeServiceOptions FakeNoticesShort()
{
    return {};
}

TFakeNoticeServiceOptions FakeNoticesNone()
{
    TFakeNoticeServiceOptions options;
    // Options start with the default notice text, so it has to be removed explicitly. The result
    // stays true: no notices is not a refusal.
    options.Response.clear();
    return options;
}

TFakeNoticeServiceOptions FakeNoticesRefused(const QString& text)
{
    TFakeNoticeServiceOptions options;
    options.Result = false;
    options.Response = text;
    return options;
}

TFakeNoticeServiceOptions FakeNoticesLong()
{
    TFakeNoticeServiceOptions options;
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << QStringLiteral("%1. Извещение о проведении торговой сессии по секции зерна и масличных культур, "
                                "лоты с %2 по %3.")
                     .arg(i)
                     .arg(i * 10)
                     .arg(i * 10 + 9);
    options.Response = lines.join(QLatin1Char('\n'));
    return options;
}

void MountFakeNoticeService(TFakeExchange& fake, const TFakeNoticeServiceOptions& options)
{
    // The options are captured by value, so a temporary may be passed.
    fake.On(FakeService::Notices, QStringLiteral("GetNotices"), [options](const TRecordedRequest& request) {
        return TFakeResponse::To(request)
            .Return(TFakeValue::Boolean(options.Result))
            .Out(QStringLiteral("Response"), TFakeValue::String(options.Response))
            .Reply();
    });
}
