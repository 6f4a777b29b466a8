#pragma once

#include "tests/fakes/FakeExchange.h"

#include <QString>

// The notice service on the fake exchange: GetNotices.
struct TFakeNoticeServiceOptions {
    bool Result = true;  // False: a refusal with Response as its text
    QString Response = QStringLiteral(
        "Уважаемые участники торгов!\n"
        "Торговая сессия 15 марта начнётся в 10:00.\n"
        "Проверьте срок действия сертификатов.");
};

// Options for the usual answers.
TFakeNoticeServiceOptions FakeNoticesShort();  // the default: three short lines
TFakeNoticeServiceOptions FakeNoticesNone();   // an empty Response
TFakeNoticeServiceOptions FakeNoticesRefused(const QString& text);
TFakeNoticeServiceOptions FakeNoticesLong();   // 40 numbered notices, longer than the window

// Mounts (or replaces) GetNotices with this answer.
void MountFakeNoticeService(TFakeExchange& fake, const TFakeNoticeServiceOptions& options = {});
