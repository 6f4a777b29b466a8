/*
 * Serves the version block from a registered source function and looks up strings in it. A source
 * must be set before ReadVersionBlock, which asks it anew on each call and throws when there is no
 * source or no block. FirstStringTable gives the path prefix to which a caller adds a name for
 * VerQueryString.
 */
#include "platform/VersionInfo.h"

#include "platform/Exceptions.h"

#include <mutex>

namespace {

std::mutex& SourceMutex()
{
    static std::mutex m;
    return m;
}

TVersionBlockSource& Source()
{
    static TVersionBlockSource source;
    return source;
}

// ERROR_RESOURCE_TYPE_NOT_FOUND: what the system answers for a file without a version block.
constexpr int kResourceTypeNotFound = 1813;

} // namespace

void SetVersionBlockSource(TVersionBlockSource source)
{
    std::lock_guard lock(SourceMutex());
    Source() = std::move(source);
}

TVersionBlock ReadVersionBlock()
{
    TVersionBlockSource source;
    {
        std::lock_guard lock(SourceMutex());
        // Copied under the lock and called outside it, so a source that itself sets a source does
        // not lock the mutex twice.
        source = Source();
    }
    std::optional<TVersionBlock> block;
    if (source)
        block = source();
    if (!block)
        throw EOSError(kResourceTypeNotFound,
                       QStringLiteral("Системная ошибка. Код: %1.\r\n"
                                      "Не удается найти указанный тип ресурса в файле образа")
                           .arg(kResourceTypeNotFound));
    return *block;
}

std::optional<QString> VerQueryString(const TVersionBlock& block, const QString& subBlock)
{
    auto it = block.Strings.constFind(subBlock);
    if (it == block.Strings.constEnd())
        return std::nullopt;
    return *it;
}

QString FirstStringTable(const TVersionBlock& block)
{
    if (block.Translations.isEmpty())
        return QString();
    // 0x04E30419 splits into language 0419 and code page 04E3, giving "041904E3". Padding and
    // upper case matter because the lookup compares keys exactly.
    const quint32 t = block.Translations.first();
    const quint32 language = t & 0xFFFFu;
    const quint32 codePage = t >> 16;
    const QString hex = QStringLiteral("%1%2")
                            .arg(language, 4, 16, QLatin1Char('0'))
                            .arg(codePage, 4, 16, QLatin1Char('0'))
                            .toUpper();
    return QStringLiteral("StringFileInfo\\") + hex + QStringLiteral("\\");
}
