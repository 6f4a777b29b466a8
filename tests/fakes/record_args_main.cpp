// Stands in for a program the terminal starts: writes its arguments, its working folder and the
// updater's password variable as JSON to the file named by RECORD_ARGS_FILE, and ends.
//
// The fake-exchange library takes every source of this folder, so the program's body is compiled
// only in its own target, which defines KESTRONA_RECORD_ARGS_PROGRAM.
#ifdef KESTRONA_RECORD_ARGS_PROGRAM

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* out = std::getenv("RECORD_ARGS_FILE");
    if (!out || !*out)
        return 3;
    QJsonArray args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject record;
    record[QStringLiteral("args")] = args;
    record[QStringLiteral("cwd")] = QDir::currentPath();
    if (const char* password = std::getenv("NUVOLIFT_PROXY_PASSWORD"))
        record[QStringLiteral("NUVOLIFT_PROXY_PASSWORD")] = QString::fromLocal8Bit(password);
    // Written whole or not at all: the test waits for the file to appear.
    QSaveFile file(QFile::decodeName(out));
    if (!file.open(QIODevice::WriteOnly))
        return 4;
    file.write(QJsonDocument(record).toJson());
    return file.commit() ? 0 : 5;
}

#endif
