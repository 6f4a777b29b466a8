/*
 * Gives the application a Russian face in Qt: a default locale that turns to Russian when the
 * system reports C, and Russian texts for Qt's own buttons and dialogs. Both translators are
 * children of the application object, so it must exist first and deletes them at its end.
 */
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Qt's Russian translation leaves the OK button in Latin letters; the system writes it in
// Cyrillic ones. Installed after Qt's, so asked first.
class TCyrillicOk : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No file is loaded here, so the base class would report itself empty, and installTranslator
    // answers false for an empty translator.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "QPlatformTheme") == 0 && qstrcmp(sourceText, "OK") == 0)
            return QStringLiteral("ОК");
        // A null string means "not found here", which sends Qt on to the translator installed
        // before.
        return QString();
    }
};

} // namespace

QLocale UserLocale(const QLocale& system)
{
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return system;
}

void UseUserLocale()
{
    QLocale::setDefault(UserLocale());
}

bool InstallRussianQtTexts(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return app.installTranslator(translator) && app.installTranslator(new TCyrillicOk(&app));
}
