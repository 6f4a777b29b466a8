/*
 * Writes the information sheet of one deal as an .xlsx workbook and opens it. The button's handler
 * fetches three answers from the service, DealSheetCells turns them into a list of cells, and
 * CreateDealInfoSheet puts these into a template through TXlsxWorkbook, saves the copy in the
 * documents folder and starts a viewer. A workbook is a zip of XML parts: the workbook part and
 * the first sheet become trees that Save writes back, while the other parts pass through as bytes.
 * Open must come before cells are written or the book is saved.
 */
#include "terminal/deals/UDealSheet.h"

#include "clientlib/soap/SoapErrors.h"
#include "platform/Exceptions.h"
#include "platform/MessageBoxes.h"
#include "platform/SpecialFolders.h"
#include "platform/StringHelpers.h"
#include "terminal/service/IKELM_SERV1.h"
#include "terminal/deals/UDealsTab.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "terminal/common/UTabHost.h"
#include "terminal/service/UTradeText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// --- the values of the answers -----------------------------------------------------------------

struct TFirmValues {
    QString RegNumber, FirmInfo, Branch;
};

// The values fill TFirmValues by position, so their order must stay that of the struct's fields; a
// swap of these strings would still compile.
TFirmValues FirmOf(const TRecord& r)
{
    return {r.Value(QStringLiteral("REG_NUMBER")), r.Value(QStringLiteral("FIRM_INFO")),
            r.Value(QStringLiteral("NAME_BRANCH"))};
}

// Reads in the exchange's format and throws on anything else, so neither the sheet nor the folder
// name ever carries a made-up date.
TDateTime DateRegOf(const QString& text)
{
    TDateTime value = 0;
    if (!TryStrToDate(text, value, ExchangeFormatSettings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return value;
}

// What a list index past the end reports; the sheet needs both parties.
void RequireTwo(const QList<TRecord>& records)
{
    // The size is also the index of the first missing record: one record reports 1.
    if (records.size() < 2)
        throw EConvertError(QStringLiteral("List index out of bounds (%1)").arg(records.size()));
}

// Takes a whole code point. XmlSafe passes single UTF-16 units, so from there the last range is
// not reached; it copies surrogate pairs itself.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters XML 1.0 cannot carry would make the part unreadable: they are dropped.
QString XmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            // Copies the second half of the pair and steps over it. A lone surrogate fits neither
            // branch and is dropped, like a control character such as 0x0B.
            out.append(text.at(++i));
        } else if (!c.isSurrogate() && IsXmlChar(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

// --- a small XML tree that keeps a part as it came -------------------------------------------------

struct TXmlNode {
    enum class TKind { Element, Text, CData, Comment, Instruction };
    TKind Kind = TKind::Element;
    QString Name;  // qualified name as written; the target of an instruction
    QList<QPair<QString, QString>> Attributes;  // as written, namespace declarations among them
    // Holds the content of the other kinds; an element's text lies in its child nodes.
    QString Text;
    // Children are held by value, so adding to or removing from this vector invalidates pointers
    // and references to the nodes in it and below them.
    std::vector<TXmlNode> Children;

    static QString Local(const QString& name)
    {
        const qsizetype i = name.indexOf(QLatin1Char(':'));
        return i < 0 ? name : name.mid(i + 1);
    }
    QString LocalName() const { return Local(Name); }
    // The colon is included, so "x:row" gives "x:". New elements take the prefix of their parent
    // and thereby its namespace; without a prefix the result is empty and can be put in front all
    // the same.
    QString Prefix() const
    {
        const qsizetype i = Name.indexOf(QLatin1Char(':'));
        return i < 0 ? QString() : Name.left(i + 1);
    }
    // The prefix is ignored, so a template may write its elements as "row" or "x:row".
    bool Is(const char* local) const { return Kind == TKind::Element && LocalName() == QLatin1String(local); }
    // An attribute without prefix by its name.
    QString Attr(const char* name) const
    {
        for (const auto& a : Attributes)
            if (a.first == QLatin1String(name))
                return a.second;
        return QString();
    }
    bool HasAttr(const char* name) const
    {
        return std::any_of(Attributes.cbegin(), Attributes.cend(),
                           [&](const auto& a) { return a.first == QLatin1String(name); });
    }
    // Compares the full name as written, prefix included. An existing attribute keeps its place, a
    // new one goes to the end.
    void SetAttr(const QString& name, const QString& value)
    {
        for (auto& a : Attributes)
            if (a.first == name) {
                a.second = value;
                return;
            }
        Attributes.append({name, value});
    }
    void RemoveAttr(const char* name)
    {
        Attributes.removeIf([&](const auto& a) { return a.first == QLatin1String(name); });
    }
    // Looks at direct children only and returns the first match.
    TXmlNode* Child(const char* local)
    {
        for (TXmlNode& c : Children)
            if (c.Is(local))
                return &c;
        return nullptr;
    }
    // Borrows the overload above, which must therefore never change the node.
    const TXmlNode* Child(const char* local) const { return const_cast<TXmlNode*>(this)->Child(local); }
    // Gathers the text at every depth and leaves out comments and instructions.
    QString TextContent() const
    {
        QString out;
        for (const TXmlNode& c : Children)
            out += c.Kind == TKind::Element ? c.TextContent() : (c.Kind == TKind::Text || c.Kind == TKind::CData ? c.Text : QString());
        return out;
    }
};

struct TXmlDocument {
    bool HasDeclaration = false;
    QString Version;
    bool Standalone = false;
    TXmlNode Top;  // its children: the root element with the comments and instructions around it

    // Returns nullptr for a document that was never parsed; TXlsxWorkbook uses this to tell
    // whether a workbook is open.
    TXmlNode* Root()
    {
        for (TXmlNode& c : Top.Children)
            if (c.Kind == TXmlNode::TKind::Element)
                return &c;
        return nullptr;
    }
};

// Builds the tree in one pass. A syntax error ends the loop, because atEnd is then true, and is
// reported after it.
TXmlDocument ParseXml(const QByteArray& data, const QString& partName)
{
    QXmlStreamReader r(data);
    // Names stay as written, prefixes included, so that the part is written back as it was.
    r.setNamespaceProcessing(false);
    TXmlDocument doc;
    // The open elements, innermost last. New nodes go only to the innermost one, so the vectors
    // that hold its ancestors do not grow and these pointers stay valid. The bottom entry stands
    // for the document itself.
    std::vector<TXmlNode*> stack{&doc.Top};
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            doc.HasDeclaration = true;
            doc.Version = r.documentVersion().toString();
            doc.Standalone = r.isStandaloneDocument();
            break;
        case QXmlStreamReader::StartElement: {
            TXmlNode n;
            n.Name = r.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : r.attributes())
                n.Attributes.append({a.qualifiedName().toString(), a.value().toString()});
            stack.back()->Children.push_back(std::move(n));
            // The address must be taken after the push, since the push may move the earlier
            // children.
            stack.push_back(&stack.back()->Children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            TXmlNode n;
            n.Kind = r.isCDATA() ? TXmlNode::TKind::CData : TXmlNode::TKind::Text;
            n.Text = r.text().toString();
            // With only the bottom entry on the stack no element is open.
            if (stack.size() > 1)  // text outside the root is only blanks
                stack.back()->Children.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::Comment: {
            TXmlNode n;
            n.Kind = TXmlNode::TKind::Comment;
            n.Text = r.text().toString();
            stack.back()->Children.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            TXmlNode n;
            n.Kind = TXmlNode::TKind::Instruction;
            n.Name = r.processingInstructionTarget().toString();
            n.Text = r.processingInstructionData().toString();
            stack.back()->Children.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // A package has neither; entities are not expanded.
            throw Exception(QStringLiteral("The part %1 of the workbook has a document type declaration").arg(partName));
        default:
            break;
        }
    }
    if (r.hasError() || !doc.Root())
        throw Exception(QStringLiteral("The part %1 of the workbook cannot be read: %2").arg(partName, r.errorString()));
    return doc;
}

void WriteText(QXmlStreamWriter& w, const QString& text)
{
    // The writer would put CR in literally and a reader would turn it into LF.
    const QStringList pieces = XmlSafe(text).split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            w.writeEntityReference(QStringLiteral("#13"));
        if (!pieces[i].isEmpty())
            w.writeCharacters(pieces[i]);
    }
}

void WriteNode(QXmlStreamWriter& w, const TXmlNode& n)
{
    switch (n.Kind) {
    case TXmlNode::TKind::Element:
        w.writeStartElement(n.Name);
        // The writer accepts attributes only directly after the start tag, so they come before the
        // children. Namespace declarations are among them and need no separate handling.
        for (const auto& a : n.Attributes)
            w.writeAttribute(a.first, XmlSafe(a.second));
        for (const TXmlNode& c : n.Children)
            WriteNode(w, c);
        w.writeEndElement();
        break;
    case TXmlNode::TKind::Text:
        WriteText(w, n.Text);
        break;
    case TXmlNode::TKind::CData:
        // Goes out unfiltered: such nodes come from the parser alone, new cell text is always a
        // Text node.
        w.writeCDATA(n.Text);
        break;
    case TXmlNode::TKind::Comment:
        w.writeComment(n.Text);
        break;
    case TXmlNode::TKind::Instruction:
        w.writeProcessingInstruction(n.Name, n.Text);
        break;
    }
}

QByteArray WriteXml(const TXmlDocument& doc)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Indentation would add blanks between elements, which a reader could take for text.
    w.setAutoFormatting(false);
    // The version is empty when the part had no XML declaration.
    const QString version = doc.Version.isEmpty() ? QStringLiteral("1.0") : doc.Version;
    if (doc.Standalone)
        w.writeStartDocument(version, true);
    else
        w.writeStartDocument(version);
    for (const TXmlNode& c : doc.Top.Children)
        WriteNode(w, c);
    w.writeEndDocument();
    return out;
}

// --- cell references ---------------------------------------------------------------------------

// "B12" → (12, 2); false for anything else.
bool ParseCellReference(const QString& ref, int& row, int& column)
{
    // On false the two outputs may hold half results, so callers must look at the return value
    // first.
    qsizetype i = 0;
    column = 0;
    while (i < ref.size() && ref.at(i).isLetter() && ref.at(i).unicode() < 128) {
        // Letters are digits of base 26 with A as 1: for "AB12" the column goes from 1 to 1 * 26 +
        // 2 = 28, and the row is 12.
        column = column * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        // 16384 is Excel's last column, XFD. Stopping here also keeps a long run of letters from
        // overflowing the number.
        if (column > 16384)
            return false;
        ++i;
    }
    // Refuses a reference without letters, such as "12", and one without a number, such as "B".
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    row = ref.mid(i).toInt(&ok);
    return ok && row >= 1;
}

// Keeps the closing slash: "xl/workbook.xml" gives "xl/", and a name without a folder gives an
// empty string.
QString PartDir(const QString& part)
{
    const qsizetype i = part.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : part.left(i + 1);
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels". An empty part name gives "_rels/.rels",
// the relationships of the package itself, where Open begins.
QString RelsOf(const QString& part)
{
    return PartDir(part) + QStringLiteral("_rels/") + part.mid(PartDir(part).size()) + QStringLiteral(".rels");
}

// A relationship's target as a part name.
QString ResolveTarget(const QString& sourcePart, const QString& target)
{
    // A leading slash counts from the package's root, which part names write without it. Otherwise
    // the target is relative to the source's folder: "worksheets/sheet1.xml" in "xl/workbook.xml"
    // means "xl/worksheets/sheet1.xml". cleanPath also resolves "..".
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(PartDir(sourcePart) + target);
}

// --- the package ---------------------------------------------------------------------------------

struct TPackagePart {
    QString Name;
    QByteArray Data;
};

// The parts in the package's order, so that it is written back alike.
std::vector<TPackagePart> ReadZip(const QString& fileName)
{
    const auto failed = [&](int code) {
        return Exception(QStringLiteral("The workbook \"%1\" cannot be read (%2)").arg(fileName).arg(code));
    };
    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip))
        throw failed(zip.getZipError());
    std::vector<TPackagePart> parts;
    // goToNextFile answers false both at the end and on an error; the check after the loop tells
    // them apart.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            throw failed(file.getZipError());
        TPackagePart part{file.getActualFileName(), file.readAll()};
        // The checksum of an entry is verified when it is closed, so the error must be read after
        // this call.
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw failed(file.getZipError());
        parts.push_back(std::move(part));
    }
    if (zip.getZipError() != UNZ_OK)
        throw failed(zip.getZipError());
    return parts;
}

// Packs into memory and uses fileName only for its messages, so a failure here leaves the file on
// disk untouched.
QByteArray WriteZip(const std::vector<TPackagePart>& parts, const QString& fileName)
{
    const auto failed = [&](int code) {
        return Exception(QStringLiteral("Cannot save the workbook \"%1\" (%2)").arg(fileName).arg(code));
    };
    QBuffer buffer;
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw failed(zip.getZipError());
    for (const TPackagePart& part : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.Name), nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION) ||
            file.write(part.Data) != part.Data.size())
            throw failed(file.getZipError());
        file.close();
        if (file.getZipError() != ZIP_OK)
            throw failed(file.getZipError());
    }
    // Closing writes the zip's directory. The buffer is a complete archive only after this, and
    // late errors show up only now.
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        throw failed(zip.getZipError());
    return buffer.data();
}

} // namespace

// --- the writer's rules -------------------------------------------------------------------------------

QList<TDealSheetRowFit> DealSheetRowFits()
{
    // Each pair is a row of the template and the factor for its estimated height: row 19 with a
    // single line of 15 points gets 27. The rows must match those DealSheetCells fills.
    return {{11, 1.5}, {13, 1.5}, {14, 1.5}, {18, 1.5}, {19, 1.8}, {21, 1.3}};
}

QString DealSheetAmountText(const QString& number, const QString& currency, double divisor)
{
    // A text that is no number counts as 0. The divisor must not be 0: "1500" with 1000 gives 1.5.
    const double value = StrToFloatDef(number, 0, ExchangeFormatSettings) / divisor;
    // Beyond what four fixed decimals hold there is no amount to show.
    return AmountText(value, currency);
}

// Only computes, without touching a file, so unusable answers stop the sheet before anything is
// written: it throws when there are fewer than two firms or traders or when DATE_REG is no date.
// Rows and columns are those of the template.
QList<TDealSheetCell> DealSheetCells(const QString& firmsResponse, const QString& tradersResponse,
                                     const QString& dealResponse, int sessionId)
{
    const QList<TRecord> firms = ReadRecords(firmsResponse);
    const QList<TRecord> traders = ReadRecords(tradersResponse);
    const TRecord deal = ReadWhole(dealResponse);
    RequireTwo(firms);
    RequireTwo(traders);

    const TFirmValues first = FirmOf(firms.at(0));
    const TFirmValues second = FirmOf(firms.at(1));
    QString firstBranch = first.Branch;
    QString secondBranch = second.Branch;
    // The represented parties come as records 3 and 4, by firm type; the later one wins.
    TFirmValues type4, type3;
    // Only the third and fourth records are looked at. Type 4 belongs to the first firm in column
    // 2, type 3 to the second in column 6, and the branch shown is then the represented party's.
    for (int i = 2; i < 4 && i < firms.size(); ++i) {
        const QString type = firms.at(i).Value(QStringLiteral("ID_FIRM_TYPE"));
        if (type == QLatin1String("4")) {
            type4 = FirmOf(firms.at(i));
            firstBranch = type4.Branch;
        } else if (type == QLatin1String("3")) {
            type3 = FirmOf(firms.at(i));
            secondBranch = type3.Branch;
        }
    }
    const auto trader = [](const TRecord& r) {
        return r.Value(QStringLiteral("FIO")) + QStringLiteral(",  ") + r.Value(QStringLiteral("REG_NUMBER"));
    };
    const auto v = [&](const char* key) { return deal.Value(QString::fromLatin1(key)); };

    QList<TDealSheetCell> cells;
    const auto put = [&](int row, int column, const QString& text) { cells.append({row, column, text, false}); };
    // The flag makes CreateDealInfoSheet put the template's own text of the cell in front; put
    // replaces that text.
    const auto after = [&](int row, int column, const QString& text) { cells.append({row, column, text, true}); };
    // Writes a represented party only when it differs from the firm itself; otherwise the
    // template's cell stays as it is.
    const auto other = [&](int row, int column, const QString& value, const QString& own) {
        if (!value.isEmpty() && value != own)
            put(row, column, value);
    };

    put(6, 1, S(DealSheetExchangeName));
    after(6, 3, QString::number(sessionId));
    // Read in the exchange's date format but shown in the user's.
    put(6, 5, DateToStr(DateRegOf(v("DATE_REG")), LocalFormatSettings));
    put(10, 2, first.RegNumber);
    put(10, 6, second.RegNumber);
    put(11, 2, first.FirmInfo);
    put(11, 6, second.FirmInfo);
    other(12, 2, type4.RegNumber, first.RegNumber);
    other(12, 6, type3.RegNumber, second.RegNumber);
    other(13, 2, type4.FirmInfo, first.FirmInfo);
    other(13, 6, type3.FirmInfo, second.FirmInfo);
    put(14, 2, firstBranch);
    put(14, 6, secondBranch);
    put(15, 2, trader(traders.at(0)));
    put(15, 6, trader(traders.at(1)));

    const QString currency = v("VALUTA");
    // Only an ACT of exactly "1" shows the rate and its sum; otherwise both cells get a dash.
    const bool vat = v("ACT") == QLatin1String("1");
    // A price per thousand of the quantity's units.
    const double divisor = v("ED_IZM") != v("PRICE_ED_IZM") ? 1000 : 1;
    put(18, 1, v("REG_NUMBER"));
    put(18, 2, v("NAME_GOOD"));
    put(18, 3, v("STANDART"));
    put(18, 4, v("LOCATION"));
    put(18, 5, v("LOT_VALUE") + QLatin1Char(' ') + v("NAME_ED_IZM"));
    put(18, 6, DealSheetAmountText(v("PRICE"), currency, divisor) + QLatin1Char(' ') + currency);
    // The rate comes as "20" or as "20%".
    QString rate = v("ACT%");
    if (!rate.endsWith(QLatin1Char('%')))
        rate += QLatin1Char('%');
    put(18, 7, vat ? rate : QStringLiteral("-"));
    put(18, 8, vat ? DealSheetAmountText(v("SUM_ACT"), currency) + QLatin1Char(' ') + currency : QStringLiteral("-"));
    put(18, 9, DealSheetAmountText(v("SUM_DEAL"), currency) + QLatin1Char(' ') + currency);
    put(18, 10, v("DELIVERY_CONDITION"));
    after(19, 1, v("USL_OPL"));
    after(20, 1, v("DELIVERY_PERIOD"));
    after(21, 1, v("ADD_INFORMATION"));
    after(22, 1, v("FIRM_MADE"));
    after(23, 1, v("FINANCE_SOURCE"));
    return cells;
}

// A deal of 5 March in session 17 gives the year, then ".05.03_", the exchange's name and "_17".
// An unreadable date throws, as in DateRegOf.
QString DealSheetFolderName(const QString& dateReg, int sessionId)
{
    // Year, day, month: the exchange's own order for these folders.
    return FormatDateTime(QStringLiteral("yyyy.dd.mm"), DateRegOf(dateReg), ExchangeFormatSettings) +
           QLatin1Char('_') + S(DealSheetExchangeName) + QLatin1Char('_') + QString::number(sessionId);
}

// Each refused character becomes "_", so "12/7" turns into "12_7" before the extension is added.
QString DealSheetFileName(const QString& numDeal)
{
    // The deal's number comes from the service: it must not leave the folder or make a name that
    // cannot be created or opened.
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    const QString ext = QString::fromLatin1(DealSheetFileExtension);
    QString name;
    for (const QChar c : numDeal)
        name += c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c) ? QLatin1Char('_') : c;
    // Windows drops dots and blanks at the end of a name. A name made only of these becomes empty
    // here and ends as "_" below.
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    // No hidden file either.
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    // The limit counts UTF-8 bytes with the extension included, and a Cyrillic letter takes two. A
    // surrogate pair is removed whole, so no half of it stays behind.
    while ((name + ext).toUtf8().size() > 255)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    if (name.isEmpty())
        name = QStringLiteral("_");
    return name + ext;
}

// Keeps to Excel's rules for sheet names: at most 31 characters, none of the refused ones and no
// apostrophe at either end.
QString DealSheetSheetName(const QString& numDeal)
{
    static const QString refused = QStringLiteral("[]:*?/\\");
    QString name;
    for (const QChar c : numDeal)
        name += c.unicode() < 0x20 || refused.contains(c) ? QLatin1Char('_') : c;
    name = name.left(31);
    // Half a pair of UTF-16 surrogates would make the workbook unreadable.
    if (name.size() == 31 && name.back().isHighSurrogate())
        name.chop(1);
    // Apostrophes go after the cut, because shortening the name may bring a new one to its end.
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name.isEmpty() ? S("Лист1") : name;
}

// Only joins the pieces; the caller creates the folder. Forward slashes suit Qt on every platform.
QString DealSheetPath(const QString& documentsFolder, const QString& exeName, const QString& folderName,
                      const QString& fileName)
{
    return documentsFolder + QStringLiteral("/QUVO/") + exeName + QLatin1Char('/') + folderName + QLatin1Char('/') +
           fileName;
}

QString CellReference(int row, int column)
{
    QString letters;
    // The reverse of ParseCellReference. There is no digit zero, hence the minus one: column 28
    // gives B, then (28 - 1) / 26 = 1 gives A, together "AB"; column 26 stays "Z".
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(char16_t('A' + (c - 1) % 26)));
    return letters + QString::number(row);
}

// --- environment -------------------------------------------------------------------------------------

namespace {

// Guards EnvironmentOverride; the three functions below that touch it hold this lock.
std::mutex EnvironmentMutex;
std::optional<TDealSheetEnvironment> EnvironmentOverride;

} // namespace

// The template is expected beside the program, and the program's file name becomes a folder in the
// path of saved sheets.
TDealSheetEnvironment DefaultDealSheetEnvironment()
{
    TDealSheetEnvironment e;
    e.TemplatePath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(DealSheetTemplateName);
    e.DocumentsFolder = GetDocumentsFolder();
    e.ExeName = FileNameWithoutExtension(GetExecutableFileName());
    e.OpenDocument = [](const QString& path) { OpenSavedDocument(path); };
    return e;
}

// Returns without waiting for the viewer. A start that fails or an exit code other than 0 later
// shows where the file is.
void OpenSavedDocument(const QString& path, const QString& opener)
{
    // The application is the parent because the process outlives this function; deleteLater
    // removes it once it has ended or failed to start.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    // The path is one argument and no shell is involved, so blanks and quotes in it need no
    // escaping.
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Once only, whichever comes: a failed start, or an end other than success.
    auto reported = std::make_shared<bool>(false);
    auto tellWhere = [process, path, reported] {
        if (!*reported) {
            *reported = true;
            MessageBox(QStringLiteral("Файл сохранён: ") + QDir::toNativeSeparators(path), InternalName,
                       TMsgKind::Information, TMsgButtons::Ok);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tellWhere](QProcess::ProcessError error) {
        // Other errors are left to the finished handler: a crash raises both signals, a failed
        // start only this one.
        if (error == QProcess::FailedToStart)
            tellWhere();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, tellWhere](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             tellWhere();
                         else
                             process->deleteLater();
                     });
    process->start();
}

// Lays the override over the defaults field by field: an empty field keeps its default. The caller
// gets a copy, which later changes do not affect.
TDealSheetEnvironment DealSheetEnvironment()
{
    TDealSheetEnvironment e = DefaultDealSheetEnvironment();
    std::lock_guard lock(EnvironmentMutex);
    if (EnvironmentOverride) {
        const TDealSheetEnvironment& o = *EnvironmentOverride;
        if (!o.TemplatePath.isEmpty())
            e.TemplatePath = o.TemplatePath;
        if (!o.DocumentsFolder.isEmpty())
            e.DocumentsFolder = o.DocumentsFolder;
        if (!o.ExeName.isEmpty())
            e.ExeName = o.ExeName;
        if (o.OpenDocument)
            e.OpenDocument = o.OpenDocument;
    }
    return e;
}

// Replaces the former override whole; fields left empty go back to the default and not to the
// previous override.
void SetDealSheetEnvironment(const TDealSheetEnvironment& environment)
{
    std::lock_guard lock(EnvironmentMutex);
    EnvironmentOverride = environment;
}

void ResetDealSheetEnvironment()
{
    std::lock_guard lock(EnvironmentMutex);
    EnvironmentOverride.reset();
}

// --- the workbook ------------------------------------------------------------------------------------

struct TXlsxWorkbook::TImpl {
    // The defaults serve cells whose style cannot be found; 11 is also the font size AutofitRow
    // takes as its unit.
    struct TStyle {
        bool Wrap = false;
        double FontSize = 11;
    };
    // The whole package in its original order. The trees below are working copies of two of its
    // parts and reach it only in Save.
    std::vector<TPackagePart> Parts;
    QString WorkbookPart, SheetPart;
    TXmlDocument Workbook, Sheet;
    // Looked up by position and never extended: new text is stored inside its cell, so the table's
    // part can stay as it came.
    QStringList SharedStrings;
    std::vector<TStyle> Styles;

    // The name must match exactly, letter case included. The pointer leads into Parts, so writing
    // through it changes the package.
    QByteArray* PartData(const QString& name)
    {
        for (TPackagePart& p : Parts)
            if (p.Name == name)
                return &p.Data;
        return nullptr;
    }
    QByteArray RequirePart(const QString& name)
    {
        if (const QByteArray* data = PartData(name))
            return *data;
        throw Exception(QStringLiteral("The workbook has no part %1").arg(name));
    }
    // The relationships of a part: id → (type, target part).
    QList<std::array<QString, 3>> Relationships(const QString& part)
    {
        // A part without a relationships file simply has none, which is no error.
        QList<std::array<QString, 3>> result;
        const QByteArray* data = PartData(RelsOf(part));
        if (!data)
            return result;
        TXmlDocument rels = ParseXml(*data, RelsOf(part));
        // External targets are addresses outside the package and must not be resolved to part
        // names.
        for (const TXmlNode& r : rels.Root()->Children)
            if (r.Is("Relationship") && r.Attr("TargetMode") != QLatin1String("External"))
                result.append({r.Attr("Id"), r.Attr("Type"), ResolveTarget(part, r.Attr("Target"))});
        return result;
    }

    // Throws when the element is missing. Open calls it once, so later calls on an opened book
    // find it.
    TXmlNode& SheetData()
    {
        TXmlNode* data = Sheet.Root()->Child("sheetData");
        if (!data)
            throw Exception(QStringLiteral("The worksheet %1 has no cells").arg(SheetPart));
        return *data;
    }

    // Rows and cells as numbered, also where the number is left out (the next one is meant).
    static int RowNumber(const TXmlNode& row, int previous)
    {
        // After row 5 a row without a number counts as 6, so callers must pass the number of the
        // row just before.
        bool ok = false;
        const int r = row.Attr("r").toInt(&ok);
        return ok ? r : previous + 1;
    }
    static int ColumnNumber(const TXmlNode& cell, int previous)
    {
        int row = 0, column = 0;
        return ParseCellReference(cell.Attr("r"), row, column) ? column : previous + 1;
    }

    // The result is good only until a row is inserted, which may move the others.
    TXmlNode* FindRow(int number)
    {
        int previous = 0;
        for (TXmlNode& row : SheetData().Children) {
            if (!row.Is("row"))
                continue;
            previous = RowNumber(row, previous);
            if (previous == number)
                return &row;
        }
        return nullptr;
    }
    TXmlNode& MakeRow(int number)
    {
        if (TXmlNode* row = FindRow(number))
            return *row;
        TXmlNode& data = SheetData();
        TXmlNode row;
        row.Name = data.Prefix() + QStringLiteral("row");
        row.SetAttr(QStringLiteral("r"), QString::number(number));
        int previous = 0;
        // Rows must stand in ascending order: with rows 5 and 8 present, row 6 goes in before 8.
        // An unnumbered row follows its predecessor without a gap, so nothing is ever inserted in
        // front of it and its number does not shift.
        auto at = data.Children.begin();
        for (; at != data.Children.end(); ++at) {
            if (!at->Is("row"))
                continue;
            previous = RowNumber(*at, previous);
            if (previous > number)
                break;
        }
        // The insertion moves the rows behind it, so references taken earlier must not be used
        // again.
        return *data.Children.insert(at, std::move(row));
    }
    static TXmlNode* FindCell(TXmlNode& row, int column)
    {
        int previous = 0;
        for (TXmlNode& c : row.Children) {
            if (!c.Is("c"))
                continue;
            previous = ColumnNumber(c, previous);
            if (previous == column)
                return &c;
        }
        return nullptr;
    }
    // Creates the row too when needed and keeps the cells in ascending columns, as MakeRow does
    // for rows. The reference holds until the next insertion.
    TXmlNode& MakeCell(int rowNumber, int column)
    {
        TXmlNode& row = MakeRow(rowNumber);
        if (TXmlNode* cell = FindCell(row, column))
            return *cell;
        TXmlNode cell;
        cell.Name = row.Prefix() + QStringLiteral("c");
        cell.SetAttr(QStringLiteral("r"), CellReference(rowNumber, column));
        int previous = 0;
        auto at = row.Children.begin();
        for (; at != row.Children.end(); ++at) {
            if (!at->Is("c"))
                continue;
            previous = ColumnNumber(*at, previous);
            if (previous > column)
                break;
        }
        // The spans are a reader's hint that a new cell may fall outside of.
        row.RemoveAttr("spans");
        return *row.Children.insert(at, std::move(cell));
    }

    // The text of a string item: its runs, without the phonetic ones.
    static QString StringItemText(const TXmlNode& item)
    {
        QString out;
        for (const TXmlNode& c : item.Children) {
            if (c.Is("t"))
                out += c.TextContent();
            else if (c.Is("r"))
                if (const TXmlNode* t = c.Child("t"))
                    out += t->TextContent();
        }
        return out;
    }

    void ReadSharedStrings(const QString& part)
    {
        TXmlDocument doc = ParseXml(RequirePart(part), part);
        // Empty items are added as well, because cells refer to a string by its position and a
        // skipped one would shift the rest.
        for (const TXmlNode& si : doc.Root()->Children)
            if (si.Is("si"))
                SharedStrings << StringItemText(si);
    }

    void ReadStyles(const QString& part)
    {
        TXmlDocument doc = ParseXml(RequirePart(part), part);
        // Fonts are read first, as each cell format names its font by index.
        std::vector<double> fontSizes;
        if (const TXmlNode* fonts = doc.Root()->Child("fonts"))
            for (const TXmlNode& f : fonts->Children)
                if (f.Is("font")) {
                    const TXmlNode* sz = f.Child("sz");
                    bool ok = false;
                    const double size = sz ? sz->Attr("val").toDouble(&ok) : 0;
                    // A font without a readable size still takes a place in the list, or later
                    // indexes would point to the wrong font.
                    fontSizes.push_back(ok && size > 0 ? size : 11);
                }
        if (const TXmlNode* xfs = doc.Root()->Child("cellXfs"))
            for (const TXmlNode& xf : xfs->Children)
                if (xf.Is("xf")) {
                    TStyle style;
                    const TXmlNode* alignment = xf.Child("alignment");
                    const QString wrap = alignment ? alignment->Attr("wrapText") : QString();
                    style.Wrap = wrap == QLatin1String("1") || wrap == QLatin1String("true");
                    // A missing fontId reads as 0, the first font.
                    const int font = xf.Attr("fontId").toInt();
                    if (font >= 0 && size_t(font) < fontSizes.size())
                        style.FontSize = fontSizes[size_t(font)];
                    Styles.push_back(style);
                }
    }

    TStyle StyleOf(const TXmlNode& cell) const
    {
        // A cell without a style number uses style 0; a number past the table gets the default
        // values.
        const int s = cell.Attr("s").toInt();
        return s >= 0 && size_t(s) < Styles.size() ? Styles[size_t(s)] : TStyle{};
    }

    QString CellText(const TXmlNode& cell) const
    {
        const QString type = cell.Attr("t");
        if (type == QLatin1String("inlineStr")) {
            const TXmlNode* is = cell.Child("is");
            return is ? StringItemText(*is) : QString();
        }
        const TXmlNode* v = cell.Child("v");
        if (!v)
            return QString();
        const QString value = v->TextContent();
        // Type "s" holds an index into the shared strings, and one out of range reads as empty.
        // For the remaining types the stored value is returned as written, so a formula yields its
        // last result and a number appears unformatted.
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.trimmed().toInt(&ok);
            return ok && index >= 0 && index < SharedStrings.size() ? SharedStrings.at(index) : QString();
        }
        return value;
    }

    // Column widths in characters of the default font.
    double ColumnWidth(int column)
    {
        const TXmlNode* format = Sheet.Root()->Child("sheetFormatPr");
        bool ok = false;
        double width = format ? format->Attr("defaultColWidth").toDouble(&ok) : 0;
        // Used when the sheet states no usable default width; 8.43 is Excel's own.
        if (!ok || width <= 0)
            width = 8.43;
        // One entry covers the columns from min to max, and an unusable width leaves the default
        // in force.
        if (const TXmlNode* cols = Sheet.Root()->Child("cols"))
            for (const TXmlNode& col : cols->Children)
                if (col.Is("col") && col.Attr("min").toInt() <= column && column <= col.Attr("max").toInt()) {
                    const double w = col.Attr("width").toDouble(&ok);
                    if (ok && w > 0)
                        width = w;
                }
        return width;
    }

    double DefaultRowHeight()
    {
        const TXmlNode* format = Sheet.Root()->Child("sheetFormatPr");
        bool ok = false;
        const double height = format ? format->Attr("defaultRowHeight").toDouble(&ok) : 0;
        return ok && height > 0 ? height : 15;
    }

    // The columns a cell spans when it is the first of a merge within one row; 0 when it lies in a
    // merge of several rows or is not the first of its merge.
    int MergedColumns(int row, int column)
    {
        const TXmlNode* merges = Sheet.Root()->Child("mergeCells");
        if (!merges)
            return 1;
        for (const TXmlNode& m : merges->Children) {
            if (!m.Is("mergeCell"))
                continue;
            const QStringList ends = m.Attr("ref").split(QLatin1Char(':'));
            int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
            // A reference to a single cell has no colon and is passed over.
            if (ends.size() != 2 || !ParseCellReference(ends[0], r1, c1) || !ParseCellReference(ends[1], r2, c2))
                continue;
            if (row < r1 || row > r2 || column < c1 || column > c2)
                continue;
            // For the merge "B11:E11" the cell in row 11, column 2 gives 5 - 2 + 1 = 4, and column
            // 3 gives 0, which AutofitRow skips.
            return r1 == r2 && row == r1 && column == c1 ? c2 - c1 + 1 : 0;
        }
        return 1;
    }
};

// The implementation exists from the start but holds no sheet until Open, so methods can test its
// root instead of a null pointer.
TXlsxWorkbook::TXlsxWorkbook() : F(std::make_unique<TImpl>()) {}
TXlsxWorkbook::~TXlsxWorkbook() = default;

// The map sorts the parts by name, so the package's order is lost here; if a name occurs twice,
// the last one stays.
QMap<QString, QByteArray> TXlsxWorkbook::ReadPackage(const QString& fileName)
{
    QMap<QString, QByteArray> parts;
    for (TPackagePart& p : ReadZip(fileName))
        parts.insert(p.Name, std::move(p.Data));
    return parts;
}

// Everything is read into a fresh implementation that replaces the old one only at the end, so
// after an exception the object still holds the workbook it had.
void TXlsxWorkbook::Open(const QString& fileName)
{
    auto impl = std::make_unique<TImpl>();
    impl->Parts = ReadZip(fileName);
    const QLatin1String officeDocument("/officeDocument");
    // Only the end of the type is compared, so the namespace address before it does not matter.
    for (const auto& r : impl->Relationships(QString()))
        if (r[1].endsWith(officeDocument))
            impl->WorkbookPart = r[2];
    if (impl->WorkbookPart.isEmpty())
        throw Exception(QStringLiteral("The file \"%1\" is no workbook").arg(fileName));
    impl->Workbook = ParseXml(impl->RequirePart(impl->WorkbookPart), impl->WorkbookPart);

    // The first sheet is the first one listed in the workbook part, whatever its file is called.
    const TXmlNode* sheets = impl->Workbook.Root()->Child("sheets");
    const TXmlNode* first = sheets ? sheets->Child("sheet") : nullptr;
    if (!first)
        throw Exception(QStringLiteral("The workbook \"%1\" has no worksheet").arg(fileName));
    // The sheet's part is named by its relationship attribute (r:id, whatever the prefix).
    QString id;
    // The colon is required because the wanted id is the one with a namespace prefix; a plain "id"
    // would be another attribute.
    for (const auto& a : first->Attributes)
        if (TXmlNode::Local(a.first) == QLatin1String("id") && a.first.contains(QLatin1Char(':')))
            id = a.second;
    for (const auto& r : impl->Relationships(impl->WorkbookPart)) {
        if (r[0] == id)
            impl->SheetPart = r[2];
        else if (r[1].endsWith(QLatin1String("/sharedStrings")))
            impl->ReadSharedStrings(r[2]);
        else if (r[1].endsWith(QLatin1String("/styles")))
            impl->ReadStyles(r[2]);
    }
    if (impl->SheetPart.isEmpty())
        throw Exception(QStringLiteral("The workbook \"%1\" has no worksheet").arg(fileName));
    impl->Sheet = ParseXml(impl->RequirePart(impl->SheetPart), impl->SheetPart);
    // Called only for its exception, so that a sheet without cell data is refused before F is
    // replaced.
    impl->SheetData();
    F = std::move(impl);
}

QString TXlsxWorkbook::SheetName() const
{
    const TXmlNode* sheets = F->Workbook.Root() ? F->Workbook.Root()->Child("sheets") : nullptr;
    const TXmlNode* first = sheets ? sheets->Child("sheet") : nullptr;
    return first ? first->Attr("name") : QString();
}

// The name is stored unchecked; DealSheetSheetName yields one that Excel accepts.
void TXlsxWorkbook::SetSheetName(const QString& name)
{
    TXmlNode* sheets = F->Workbook.Root() ? F->Workbook.Root()->Child("sheets") : nullptr;
    TXmlNode* first = sheets ? sheets->Child("sheet") : nullptr;
    if (!first)
        throw Exception(QStringLiteral("The workbook has no worksheet"));
    first->SetAttr(QStringLiteral("name"), name);
}

// Never creates anything: a missing row, a missing cell and a book not yet opened all read as
// empty.
QString TXlsxWorkbook::GetCellText(int row, int column) const
{
    if (!F->Sheet.Root())
        return QString();
    TXmlNode* r = F->FindRow(row);
    const TXmlNode* c = r ? TImpl::FindCell(*r, column) : nullptr;
    return c ? F->CellText(*c) : QString();
}

// Needs an open workbook. Creates the row and the cell when the template lacks them.
void TXlsxWorkbook::SetCellText(int row, int column, const QString& text)
{
    TXmlNode& cell = F->MakeCell(row, column);
    // The cell keeps its style; whatever it held (a value, a formula) gives way to the text.
    cell.SetAttr(QStringLiteral("t"), QStringLiteral("inlineStr"));
    cell.Children.clear();
    const QString prefix = cell.Prefix();
    TXmlNode t;
    t.Name = prefix + QStringLiteral("t");
    // Without it a reader may drop blanks at the ends of the text.
    t.SetAttr(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    TXmlNode value;
    value.Kind = TXmlNode::TKind::Text;
    value.Text = text;
    t.Children.push_back(std::move(value));
    TXmlNode is;
    is.Name = prefix + QStringLiteral("is");
    is.Children.push_back(std::move(t));
    cell.Children.push_back(std::move(is));
}

// Estimates the height from the text, since nothing here lays it out. With width 40, size 11 and
// wrapping a line holds 39 / 1.1 = 35.4 characters, so 80 characters need 3 lines: 45 points at 15
// each, and 67.5 with factor 1.5.
void TXlsxWorkbook::AutofitRow(int row, double factor)
{
    const double lineHeight = F->DefaultRowHeight();
    double height = lineHeight;
    if (TXmlNode* r = F->FindRow(row)) {
        int previous = 0;
        for (const TXmlNode& c : r->Children) {
            if (!c.Is("c"))
                continue;
            previous = TImpl::ColumnNumber(c, previous);
            const QString text = F->CellText(c);
            // Merges over several rows, and cells hidden inside a merge, do not count towards this
            // row.
            const int span = F->MergedColumns(row, previous);
            if (text.isEmpty() || span == 0)
                continue;
            const TImpl::TStyle style = F->StyleOf(c);
            double width = 0;
            for (int i = 0; i < span; ++i)
                width += F->ColumnWidth(previous + i);
            // A column's width counts characters of the default font; letters of a larger font
            // take more of it, and an average letter is a little wider than a digit.
            const double scale = style.FontSize / 11.0;
            // At least one character per line, so a very narrow column cannot cause a division by
            // zero or a negative count.
            const double perLine = std::max(1.0, (width - 1) / (1.1 * scale));
            // Without wrapping a cell keeps to one line, line breaks and all.
            int lines = 0;
            // Each line of the text is rounded up by itself, and an empty one still takes a line.
            if (style.Wrap)
                for (const QString& line : text.split(QLatin1Char('\n')))
                    lines += std::max(1, int(std::ceil(line.size() / perLine)));
            lines = std::max(1, lines);
            // The tallest cell decides. A font smaller than 11 does not push the lines below the
            // default height.
            height = std::max(height, lines * lineHeight * std::max(1.0, scale));
        }
    }
    // Excel keeps row heights below 409 points.
    height = std::min(409.0, std::round(height * factor * 4) / 4);
    // A row the template lacks is created here and gets the default height times the factor.
    // Heights are rounded to quarter points: 40.6 becomes 40.5.
    TXmlNode& r = F->MakeRow(row);
    r.SetAttr(QStringLiteral("ht"), QString::number(height, 'g', 6));
    // No customHeight: the height stays automatic.
    r.RemoveAttr("customHeight");
}

// Gives 0 when the row does not exist or states no height of its own.
double TXlsxWorkbook::RowHeight(int row) const
{
    const TXmlNode* r = F->Sheet.Root() ? F->FindRow(row) : nullptr;
    return r ? r->Attr("ht").toDouble() : 0;
}

void TXlsxWorkbook::Save(const QString& fileName)
{
    if (!F->Sheet.Root())
        throw Exception(QStringLiteral("No workbook is open"));
    *F->PartData(F->WorkbookPart) = WriteXml(F->Workbook);
    *F->PartData(F->SheetPart) = WriteXml(F->Sheet);

    // The archive is complete in memory before the target is opened, so a packing error cannot
    // damage an existing file.
    const QByteArray package = WriteZip(F->Parts, fileName);
    // A file of that name is replaced whole, or stays as it was.
    QSaveFile out(fileName);
    // commit puts the finished temporary file in place of the target; when any step before it
    // fails, the old file remains.
    if (!out.open(QIODevice::WriteOnly) || out.write(package) != package.size() || !out.commit())
        throw Exception(QStringLiteral("Cannot save the workbook \"%1\": %2").arg(fileName, out.errorString()));
}

// --- the sheet -----------------------------------------------------------------------------------------

void CreateDealInfoSheet(const QString& firmsResponse, const QString& tradersResponse, const QString& dealResponse)
{
    // Taken once, so the template, the folder and the viewer all come from the same settings even
    // if the override changes meanwhile.
    const TDealSheetEnvironment env = DealSheetEnvironment();
    if (!QFileInfo(env.TemplatePath).isFile()) {
        MessageBox(S("Не найден шаблон файла для формирования информации о сделке. Переустановите программу!"),
                   InternalName, TMsgKind::Error, TMsgButtons::Ok);
        return;
    }
    // Done before the template is opened: an answer that cannot be used throws here, with no file
    // or folder created.
    const QList<TDealSheetCell> cells = DealSheetCells(firmsResponse, tradersResponse, dealResponse, CurrentSessionId);
    const TRecord deal = ReadWhole(dealResponse);
    const QString numDeal = deal.Value(QStringLiteral("NUM_DEAL"));

    TXlsxWorkbook book;
    book.Open(env.TemplatePath);
    book.SetSheetName(DealSheetSheetName(numDeal));
    // A cell that continues the template's text must be written only once, since a second pass
    // would read back the text already added. No position occurs twice in the list.
    for (const TDealSheetCell& c : cells)
        book.SetCellText(c.Row, c.Column, c.AfterTemplateText ? book.GetCellText(c.Row, c.Column) + c.Text : c.Text);
    // Comes after the texts, because the heights are estimated from what the cells now hold.
    for (const TDealSheetRowFit& fit : DealSheetRowFits())
        book.AutofitRow(fit.Row, fit.Factor);

    const QString path = DealSheetPath(env.DocumentsFolder, env.ExeName,
                                       DealSheetFolderName(deal.Value(QStringLiteral("DATE_REG")), CurrentSessionId),
                                       DealSheetFileName(numDeal));
    const QString folder = QFileInfo(path).absolutePath();
    // Succeeds as well when the folder is already there.
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the folder \"%1\"").arg(folder));
    book.Save(path);
    // Only reached after a successful save, as Save throws otherwise.
    env.OpenDocument(path);
}

void btnCreateDealListClick(IMainHost& host, TDealsTab& tab)
{
    // An id below 1 means that no deal is selected; nothing happens then, nor for a deal that is
    // not the user's own.
    const int id = tab.CurrentDealId();
    if (id < 1 || !tab.CurrentDealIsOwn())
        return;
    // Only the poll stops; whatever happens below, it runs again afterwards.
    const TModalScope modal(host, IMainHost::TModalKind::DealSheet);

    const QString request = TRequestBuilder()
                                .Add(QStringLiteral("ID_SECTION"), CurrentSectionId)
                                .Add(QStringLiteral("ID_SESSION"), CurrentSessionId)
                                .Add(QStringLiteral("ID_DEAL"), id)
                                .Text();
    using TCall = bool (IKELM_SERV::*)(const QString&, QString&, QString&, int&);
    // Runs one service operation, given as a member pointer, with the common request. A refusal
    // goes to the status line and a message box, and false tells the caller to stop.
    const auto call = [&](TCall operation, QString& response) {
        QString errMsg;
        int errCode = 0;
        if ((GetTradeIntf().get()->*operation)(request, response, errMsg, errCode))
            return true;
        host.SetCurrentState(errMsg);
        ShowMessage(errMsg);
        return false;
    };
    QString firms, traders, deal;
    try {
        // The first refusal skips the remaining calls, so the user sees one message and no sheet
        // is made from partial answers.
        if (!call(&IKELM_SERV::GetFirmsParamsByDeal, firms) || !call(&IKELM_SERV::GetTradersParamsByDeal, traders) ||
            !call(&IKELM_SERV::GetDealParamsByID, deal))
            return;
    } catch (const ERemotableException& e) {
        // A fault reported by the service only reaches the status line, without a box. Other
        // exceptions leave the handler, and the modal scope still ends on the way.
        host.SetCurrentState(e.Message());
        return;
    }
    // Stands outside the try block, so errors from the template or the disk go to the caller and
    // are not treated as service faults.
    CreateDealInfoSheet(firms, traders, deal);
}
