#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The version block of the running executable: its translations, its string table keyed
// by the full sub-block path ("StringFileInfo\041904E3\InternalName") and its fixed file version.
struct TVersionBlock {
    QList<quint32> Translations;   // language in the low 16 bits, code page in the high 16 bits
    QHash<QString, QString> Strings;
    quint32 FileVersionMS = 0;      // major << 16 | minor
    quint32 FileVersionLS = 0;      // release << 16 | build
};

// Where the block comes from. The executable's generated block registers itself at start;
// tests replace it (an empty optional stands for an executable without a block).
using TVersionBlockSource = std::function<std::optional<TVersionBlock>()>;

void SetVersionBlockSource(TVersionBlockSource source);

// The block of the running executable; throws EOSError when there is none.
TVersionBlock ReadVersionBlock();

// The value of a string sub-block, or an empty optional when the entry is missing.
std::optional<QString> VerQueryString(const TVersionBlock& block, const QString& subBlock);

// "StringFileInfo\LLLLCCCC\" of the block's first translation, or an empty text when it has none.
QString FirstStringTable(const TVersionBlock& block);
