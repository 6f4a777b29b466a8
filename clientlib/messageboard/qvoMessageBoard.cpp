/*
 * Keeps the settings of the notice board and starts its display. The setters reduce each text to
 * the Windows-1251 repertoire as it is stored, so the getters and Execute work with the reduced
 * form. Execute checks the two required settings and hands everything to ShowBackgroundForm, which
 * does the fetching and showing.
 */
#include "clientlib/messageboard/qvoMessageBoard.h"

#include "clientlib/messageboard/qvoBackgroundFm.h"
#include "platform/Cp1251.h"

namespace {

const QString AboutText = QStringLiteral("QUVO MessageBoard v1.01");

QString Ansi(const QString& value)
{
    return FromCp1251(ToCp1251(value));
}

} // namespace

TMessageBoard::TMessageBoard(QObject* owner)
    : QObject(owner), FAbout(AboutText), FCaption(QStringLiteral("Доска объявлений"))
{
}

void TMessageBoard::SetAbout(const QString&) { FAbout = AboutText; }
void TMessageBoard::SetCaption(const QString& value) { FCaption = Ansi(value); }
void TMessageBoard::SetSoftwareID(const QString& value) { FSoftwareID = Ansi(value); }
void TMessageBoard::SetURL(const QString& value) { FURL = Ansi(value); }
void TMessageBoard::SetProxy(const QString& value) { FProxy = Ansi(value); }
void TMessageBoard::SetProxyUserName(const QString& value) { FProxyUserName = Ansi(value); }
void TMessageBoard::SetProxyPassword(const QString& value) { FProxyPassword = Ansi(value); }

bool TMessageBoard::Execute()
{
    // A message left by an earlier call must not look like the outcome of this one.
    FErrorMessage.clear();
    // The address is checked first, so when both settings are missing only the address is
    // reported.
    if (FURL.isEmpty()) {
        FErrorMessage = QStringLiteral("Не задан путь подключения");
        return false;
    }
    if (FSoftwareID.isEmpty()) {
        FErrorMessage = QStringLiteral("Не задан идентификатор приложения");
        return false;
    }
    ShowBackgroundForm(FCaption, FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword);
    return false;
}
