/*
 * Finds the addresses of the exchange's services by showing the connection window, then the choice
 * window when more than one connection is offered. Execute loops over one set of arguments until a
 * connection is chosen or the user gives up. PathLoaderChoiceAt checks the answer, and the results
 * are stored only after it accepts the chosen line.
 */
#include "clientlib/pathloader/qvoPathLoader.h"

#include "clientlib/pathloader/qvoPathLoaderThread.h"

#include <QRegularExpression>
#include <QUrl>

const char* const IncompletePathsText = "Получен неполный список адресов подключения";

QString PathLoaderDefaultURLs()
{
    // A CMake list, whose ";" the build may hand over as blanks; an address holds neither.
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    // Skipping empty parts drops what a leading or trailing separator leaves: "a;b;" gives "a" CR
    // LF "b".
    return QStringLiteral(KESTRONA_PATHLOADER_DEFAULT_URLS)
        .split(separators, Qt::SkipEmptyParts)
        .join(QStringLiteral("\r\n"));
}

QString PathLoaderLocalURL() { return QStringLiteral(KESTRONA_PATHLOADER_LOCAL_URL); }

namespace {

bool IsServiceAddress(const QString& text)
{
    // The host is tested as well, since a scheme alone does not make an address.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

std::optional<TPathLoaderChoice> PathLoaderChoiceAt(const QString& menu, const QString& paths, int index)
{
    const QStringList menuLines = TextToLines(menu);
    const QStringList pathLines = TextToLines(paths);
    // With at least as many path lines as menu lines, an index valid for the menu is valid for
    // both lists.
    if (index < 0 || index >= menuLines.size() || pathLines.size() < menuLines.size())
        return std::nullopt;
    QString line = pathLines[index];
    line.replace(QLatin1Char('\t'), QLatin1String("\r\n"));
    QStringList addresses = TextToLines(line);
    if (addresses.size() < 3)
        return std::nullopt;
    // Padding to four lets callers read the notice address at index 3 without checking the size.
    while (addresses.size() < 4)
        addresses << QString();  // no notice service
    for (int i = 0; i < addresses.size(); ++i) {
        if (i == 3 && addresses[i].isEmpty())
            continue;
        if (!IsServiceAddress(addresses[i]))
            return std::nullopt;
    }
    return TPathLoaderChoice{menuLines[index], addresses};
}

TPathLoader::TPathLoader(QObject* owner) : QObject(owner)
{
    FPathLoaderURL = TextToLines(PathLoaderDefaultURLs());
}

QString TPathLoader::PathLoaderURLText() const
{
    switch (FPathLoaderURLType) {
    case plLocal:
        return PathLoaderLocalURL();
    case plCustom:
        // An empty custom list falls back to the built-in one.
        return FPathLoaderURL.isEmpty() ? PathLoaderDefaultURLs() : FPathLoaderURL.join(QStringLiteral("\r\n"));
    case plDefault:
    default:
        return PathLoaderDefaultURLs();
    }
}

bool TPathLoader::Execute()
{
    // Cleared first, so a failed run leaves no results of an earlier one.
    FPaths.clear();
    FMenuCaption.clear();
    FBasePath.clear();
    FErrorMessage.clear();

    // One args serves all rounds, so a proxy typed before an incomplete answer is still there when
    // the window returns.
    TPathLoaderConnectionArgs args;
    args.Caption = FCaption;
    args.PathLoaderURL = PathLoaderURLText();
    args.Delay = FConnectionDelay;
    args.AllowSetProxy = FAllowSetProxy;
    args.SoftwareID = FSoftwareID;
    args.MenuID = FMenuID;
    args.Proxy = {FProxy, FProxyUserName, FProxyPassword};

    // An answer without the chosen connection's addresses brings the connection window back in
    // its error state, from which the user may try again.
    for (;;) {
        if (!ConnectionDialog(args)) {
            FErrorMessage = args.ErrorText;
            return false;
        }
        const QStringList menuLines = TextToLines(args.Menu);
        // An empty menu ends the run with ErrorMessage blank.
        if (menuLines.isEmpty())
            return false;
        if (TextToLines(args.Paths).size() >= menuLines.size()) {
            // A single connection is taken without asking.
            const int index = menuLines.size() > 1 ? MenuDialog(FCaption, menuLines) : 0;
            if (index < 0 || index >= menuLines.size())
                return false;
            if (const auto choice = PathLoaderChoiceAt(args.Menu, args.Paths, index)) {
                FMenuCaption = choice->MenuCaption;
                FPaths = choice->Paths;
                FBasePath = FPaths.value(0);
                FProxy = args.Proxy.Server;
                FProxyUserName = args.Proxy.UserName;
                FProxyPassword = args.Proxy.Password;
                return true;
            }
        }
        // Reached when Paths is too short or the chosen line is unusable; the next round opens in
        // the error state.
        args.StartWithError = TServiceFailure{QString::fromUtf8(IncompletePathsText), -1};
    }
}
