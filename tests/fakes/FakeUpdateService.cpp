/*
 * Builds canned answers for the update service's two operations and registers them on a fake
 * exchange. The small factories set at most the check's code and text, so after an error or an
 * outdated check the link request still succeeds with the default address. Mounting copies the
 * options into both handlers, so changing the caller's struct afterwards has no effect; mount
 * again to change the answers.
 */
#include "tests/fakes/FakeUpdateService.h"

TFakeUpdateServiceOptions FakeUpdateCurrent()
{
    return {};
}

TFakeUpdateServiceOptions FakeUpdateError(const QString& text)
{
    TFakeUpdateServiceOptions options;
    options.CheckCode = 1;
    options.CheckText = text;
    return options;
}

TFakeUpdateServiceOptions FakeUpdateOutdated(const QString& availableVersion)
{
    TFakeUpdateServiceOptions options;
    options.CheckCode = 2;
    options.CheckText = availableVersion;
    return options;
}

void MountFakeUpdateService(TFakeExchange& fake, const TFakeUpdateServiceOptions& options)
{
    fake.On(FakeService::Update, QStringLiteral("CheckVersionNew"), [options](const TRecordedRequest& request) {
        return TFakeResponse::To(request)
            .Return(TFakeValue::Int(options.CheckCode))
            .Out(QStringLiteral("strErrMsg"), TFakeValue::String(options.CheckText))
            .Out(QStringLiteral("iErrCode"), TFakeValue::Int(options.CheckCode))
            .Reply();
    });
    fake.On(FakeService::Update, QStringLiteral("GetDownloadLinkNew"), [options](const TRecordedRequest& request) {
        // A set LinkFailure wins: LinkCode, LinkText and DownloadAddress are then not read.
        if (options.LinkFailure)
            return *options.LinkFailure;
        const bool refused = options.LinkCode != 0;
        return TFakeResponse::To(request)
            .Return(TFakeValue::String(refused ? QString() : options.DownloadAddress))
            .Out(QStringLiteral("strErrMsg"), TFakeValue::String(refused ? options.LinkText : QString()))
            .Out(QStringLiteral("iErrCode"), TFakeValue::Int(options.LinkCode))
            .Reply();
    });
}
