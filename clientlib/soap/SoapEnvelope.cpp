/*
 * Turns a SOAP call into UTF-8 envelope bytes, and the bytes of an answer into a tree of nodes
 * that typed readers decode. TEnvelopeWriter goes over the call once, then writes the objects it
 * queued by reference on the way. TExpatReader fills two flat vectors linked by index and turns
 * the indexes into pointers when the vectors have stopped growing; Parse then indexes the ids and
 * picks the fault or the answer element. Part and Field follow references, and the Soap... readers
 * give a default for a missing or nil node. Node pointers lead into the response's tree and must
 * not outlive it.
 */
#include "clientlib/soap/SoapEnvelope.h"

#include "clientlib/soap/SoapErrors.h"

#include "platform/Cp1251.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <expat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString EnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString EncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// The envelope as it is written: UTF-8 bytes, plain runs of a text appended in one piece.
class TUtf8Out {
public:
    void reserve(qsizetype n) { FBytes.reserve(n); }
    // Moves the buffer out and so ends the output; called once, when the document is complete.
    QByteArray Take() { return std::move(FBytes); }

    TUtf8Out& operator<<(QLatin1String ascii)
    {
        FBytes.append(ascii.data(), ascii.size());
        return *this;
    }
    TUtf8Out& operator<<(QLatin1Char c)
    {
        FBytes.append(c.toLatin1());
        return *this;
    }
    TUtf8Out& operator<<(const QByteArray& utf8)
    {
        FBytes.append(utf8);
        return *this;
    }
    TUtf8Out& operator<<(QStringView text)
    {
        if (text.isEmpty())
            return *this;
        // Room is taken for the worst case and cut back afterwards. One UTF-16 unit needs at most
        // 3 UTF-8 bytes, and a surrogate pair needs 4 for its two units. Six Cyrillic letters take
        // room for 18 bytes and keep 12.
        const qsizetype old = FBytes.size();
        FBytes.resize(old + 3 * text.size());
        char* end = FEncoder.appendToBuffer(FBytes.data() + old, text);
        FBytes.truncate(end - FBytes.constData());
        return *this;
    }
    TUtf8Out& operator<<(const QString& text) { return *this << QStringView(text); }

    // Texts and attribute values. CR goes as a reference because a parser would turn a literal
    // one into LF; the characters XML 1.0 cannot carry at all are left out rather than failing
    // the call.
    void Escaped(QStringView text, bool attribute)
    {
        const char16_t* p = text.utf16();
        const qsizetype n = text.size();
        qsizetype run = 0;  // start of the plain run not yet written
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = p[i];
            // A unit that may stand as it is hits a continue and lengthens the run. Whatever falls
            // through ends the run and is then replaced or dropped. A double quote is replaced in
            // attributes only.
            if (u >= 0x20 && u < 0xD800) {
                if (u != u'&' && u != u'<' && u != u'>' && !(attribute && u == u'"'))
                    continue;
            } else if (u >= 0xE000) {
                if (u != 0xFFFE && u != 0xFFFF)
                    continue;
            } else if (QChar::isHighSurrogate(u)) {
                // A complete pair is stepped over as a whole; half of one falls through and is
                // dropped, so the encoder never sees a lone surrogate from here.
                if (i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                    ++i;
                    continue;
                }
            } else if (!attribute && (u == u'\n' || u == u'\t')) {
                // In an attribute a parser would turn a literal line feed or tab into a space, so
                // there they fall through and go as references.
                continue;
            }
            *this << text.sliced(run, i - run);
            // The next run starts behind the special character. For "a<b" this writes "a", then
            // the reference, and sets run to 2; the call after the loop writes "b".
            run = i + 1;
            switch (u) {
            case u'&': *this << QLatin1String("&amp;"); break;
            case u'<': *this << QLatin1String("&lt;"); break;
            case u'>': *this << QLatin1String("&gt;"); break;
            case u'\r': *this << QLatin1String("&#13;"); break;
            case u'"': *this << QLatin1String("&quot;"); break;
            case u'\n': *this << QLatin1String("&#10;"); break;
            case u'\t': *this << QLatin1String("&#9;"); break;
            default: break;  // dropped
            }
        }
        *this << text.sliced(run);
    }

private:
    QByteArray FBytes;
    QStringEncoder FEncoder{QStringEncoder::Utf8};
};

// Shortest text that reads back as the same double, in a form XML Schema accepts: "1.5", "1E20".
QString DoubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Without a format to_chars picks the shorter of the fixed and the exponent form, ignores the
    // locale and writes no terminating zero, hence the explicit length below.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;
    QString mantissa = s.left(e);
    QString exponent = s.mid(e + 1);
    bool negative = exponent.startsWith(QLatin1Char('-'));
    if (exponent.startsWith(QLatin1Char('+')) || negative)
        exponent.remove(0, 1);
    // Drops the padding zeros but keeps the last digit. 1e+20 has become mantissa "1" and exponent
    // "20", giving "1E20"; 1e-05 loses its sign and one zero here and gives "1E-5".
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

// Writes the value's own clock time followed by its offset from UTC. The sign is taken from the
// offset and the digits from its absolute value, so -12600 seconds are 210 minutes and give
// "-03:30". UTC is written as "+00:00".
QString DateTimeText(const QDateTime& v)
{
    const int offset = v.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return v.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Serves one envelope or one header block and is then used up, since the prefix counter and the
// queue of objects carry over. The queue points into the call, which must stay unchanged until
// Write returns.
class TEnvelopeWriter {
public:
    QByteArray Write(const TSoapCall& call)
    {
        FOut.reserve(1024);
        FOut << QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">");
        if (call.HeaderBlock) {
            FOut << QLatin1String("<SOAP-ENV:Header>") << call.HeaderBlock->Xml << QLatin1String("</SOAP-ENV:Header>");
            // The ready-made block has already used the prefixes up to this number, so counting
            // goes on from there: after a block with one prefix the operation gets NS2. A block
            // takes precedence over the list of headers.
            FPrefixes = call.HeaderBlock->Prefixes;
        } else if (!call.Headers.isEmpty()) {
            FOut << QLatin1String("<SOAP-ENV:Header>");
            WriteHeaders(call.Headers);
            FOut << QLatin1String("</SOAP-ENV:Header>");
        }
        FOut << QLatin1String("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">");
        const QString opPrefix = NextPrefix();
        const QString opName = opPrefix + QLatin1Char(':') + call.Operation;
        FOut << QLatin1Char('<') << opName;
        AppendNsDecl(opPrefix, call.Namespace);
        if (call.Params.isEmpty()) {
            FOut << QLatin1String("/>");
        } else {
            FOut << QLatin1Char('>');
            for (const TSoapField& p : call.Params)
                WriteValue(p.Name, p.Value, false);
            FOut << QLatin1String("</") << opName << QLatin1Char('>');
        }
        // Writing one object may reference further ones, which join the end of the queue.
        for (qsizetype i = 0; i < FMultiRefs.size(); ++i)
            WriteMultiRef(i + 1, *FMultiRefs[i]);
        FOut << QLatin1String("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
        return FOut.Take();
    }

    // Gives the bare header elements without an envelope, together with the number of prefixes
    // used. The xsi, xsd and SOAP-ENC prefixes are not declared in the block; it relies on the
    // envelope that Write puts around it.
    TSoapHeaderBlock WriteBlock(const QList<TSoapObject>& headers)
    {
        WriteHeaders(headers);
        return {FOut.Take(), FPrefixes};
    }

private:
    TUtf8Out FOut;
    int FPrefixes = 0;

    void WriteHeaders(const QList<TSoapObject>& headers)
    {
        for (const TSoapObject& header : headers) {
            // Headers have no place for multi-reference elements: nested objects go inline.
            const QString prefix = NextPrefix();
            WriteInlineObject(prefix + QLatin1Char(':') + header.TypeName, prefix, header);
        }
    }

    // The object as one element with its fields inside, its type declared under `prefix`.
    void WriteInlineObject(const QString& element, const QString& prefix, const TSoapObject& o)
    {
        FOut << QLatin1Char('<') << element;
        AppendTypeAttr(prefix, o.TypeName);
        AppendNsDecl(prefix, o.TypeNamespace);
        FOut << QLatin1Char('>');
        for (const TSoapField& f : o.Fields)
            WriteValue(f.Name, f.Value, true);
        FOut << QLatin1String("</") << element << QLatin1Char('>');
    }

    // Objects referenced so far and still to be written after the operation, the one at index k
    // under id k + 1. Write walks the list by index because writing an object may append to it,
    // which can move its storage.
    QList<const TSoapObject*> FMultiRefs;

    // One counter serves the whole document, so no prefix is declared twice with different
    // namespaces.
    QString NextPrefix() { return QStringLiteral("NS") + QString::number(++FPrefixes); }

    void AppendNsDecl(const QString& prefix, const QString& ns)
    {
        FOut << QLatin1String(" xmlns:") << prefix << QLatin1String("=\"");
        FOut.Escaped(ns, true);
        FOut << QLatin1Char('"');
    }

    void AppendTypeAttr(const QString& prefix, const QString& typeName)
    {
        FOut << QLatin1String(" xsi:type=\"") << prefix << QLatin1Char(':');
        FOut.Escaped(typeName, true);
        FOut << QLatin1Char('"');
    }

    // The name is written without escaping, so it must already be a valid XML name; the text is
    // escaped. An empty text gives an empty element that still carries its type, which keeps an
    // empty string distinct from nil.
    void SimpleElement(const QString& name, const char* xsdType, const QString& text)
    {
        FOut << QLatin1Char('<') << name << QLatin1String(" xsi:type=\"xsd:") << QLatin1String(xsdType) << QLatin1Char('"');
        if (text.isEmpty()) {
            FOut << QLatin1String("/>");
            return;
        }
        FOut << QLatin1Char('>');
        FOut.Escaped(text, false);
        FOut << QLatin1String("</") << name << QLatin1Char('>');
    }

    // Chooses the element's form by the value's kind. The flag inlineObjects decides what happens
    // to objects: nested in place, as headers need, or queued and referenced. It is handed down
    // through arrays, so their items follow the same rule.
    void WriteValue(const QString& name, const TSoapValue& v, bool inlineObjects)
    {
        switch (v.Kind()) {
        case TSoapValue::TKind::Nil:
            FOut << QLatin1Char('<') << name << QLatin1String(" xsi:nil=\"true\"/>");
            return;
        case TSoapValue::TKind::String:
            SimpleElement(name, "string", v.AsString());
            return;
        case TSoapValue::TKind::Int:
            SimpleElement(name, "int", QString::number(v.AsInt()));
            return;
        case TSoapValue::TKind::Double:
            SimpleElement(name, "double", DoubleText(v.AsDouble()));
            return;
        case TSoapValue::TKind::Boolean:
            SimpleElement(name, "boolean", v.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
            return;
        case TSoapValue::TKind::DateTime:
            // An invalid date has no text to send, so it goes as nil.
            if (!v.AsDateTime().isValid()) {
                FOut << QLatin1Char('<') << name << QLatin1String(" xsi:nil=\"true\"/>");
                return;
            }
            SimpleElement(name, "dateTime", DateTimeText(v.AsDateTime()));
            return;
        case TSoapValue::TKind::Object:
            if (inlineObjects) {
                WriteInlineObject(name, NextPrefix(), v.AsObject());
            } else {
                // Appended before its size is read, so the size is the id: the third queued object
                // is written as href="#3". An object met twice is queued twice and gets two ids.
                FMultiRefs.append(&v.AsObject());
                FOut << QLatin1Char('<') << name << QLatin1String(" href=\"#") << QString::number(FMultiRefs.size())
                        << QLatin1String("\"/>");
            }
            return;
        case TSoapValue::TKind::Array:
            WriteArray(name, v.AsArray(), inlineObjects);
            return;
        }
    }

    void WriteArray(const QString& name, const TSoapArray& a, bool inlineObjects)
    {
        QString itemPrefix = QStringLiteral("xsd");
        // The xsd prefix is declared on the envelope, so an array of schema types needs no
        // declaration. Other item types get a prefix of their own, declared on the array element
        // itself. Three items of type "int" give arrayType="xsd:int[3]".
        const bool ownNs = !a.ItemTypeNamespace.isEmpty() && a.ItemTypeNamespace != XsdNs;
        if (ownNs)
            itemPrefix = NextPrefix();
        FOut << QLatin1Char('<') << name << QLatin1String(" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"")
                << itemPrefix << QLatin1Char(':');
        FOut.Escaped(a.ItemTypeName, true);
        FOut << QLatin1Char('[') << QString::number(a.Items.size()) << QLatin1String("]\"");
        if (ownNs)
            AppendNsDecl(itemPrefix, a.ItemTypeNamespace);
        if (a.Items.isEmpty()) {
            FOut << QLatin1String("/>");
            return;
        }
        FOut << QLatin1Char('>');
        for (const TSoapValue& item : a.Items)
            WriteValue(QStringLiteral("item"), item, inlineObjects);
        FOut << QLatin1String("</") << name << QLatin1Char('>');
    }

    // Writes a queued object as a sibling of the operation inside the Body. Objects among its
    // fields are queued in turn rather than nested, so the depth of the written XML does not grow
    // with the depth of the data.
    void WriteMultiRef(qsizetype id, const TSoapObject& o)
    {
        const QString prefix = NextPrefix();
        const QString qname = prefix + QLatin1Char(':') + o.TypeName;
        FOut << QLatin1Char('<') << qname << QLatin1String(" id=\"") << QString::number(id) << QLatin1Char('"');
        AppendTypeAttr(prefix, o.TypeName);
        AppendNsDecl(prefix, o.TypeNamespace);
        FOut << QLatin1Char('>');
        for (const TSoapField& f : o.Fields)
            WriteValue(f.Name, f.Value, false);
        FOut << QLatin1String("</") << qname << QLatin1Char('>');
    }
};

// Strips a namespace prefix: "xsd:int" gives "int", and a name without a colon comes back whole.
QString LocalPart(const QString& qname)
{
    const qsizetype colon = qname.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? qname : qname.mid(colon + 1);
}

// Adds the node's own text and then that of its children. A node's text is joined from the pieces
// around its children, so "a<b>x</b>c" comes out as "acx". MaxDepth bounds the recursion.
void CollectText(const TSoapNode& node, QString& out)
{
    out += node.Text;
    for (const TSoapNode* child : node.Children)
        CollectText(*child, out);
}

// Elements nested deeper than this are no SOAP answer of ours; the limit keeps a hostile body from
// exhausting the stack when the tree is walked or freed.
constexpr int MaxDepth = 200;

// Surrounding white space does not count in numbers, booleans and dates. The node must not be
// null; the readers test that first.
QString ValueText(const TSoapNode* node)
{
    return node->Text.trimmed();
}

// Reports the offending text and the element that held it, so the message alone shows which part
// of the answer was malformed.
[[noreturn]] void BadValue(const TSoapNode* node, const char* type)
{
    throw ESoapError(QStringLiteral("Invalid %1 value \"%2\" in element %3")
                         .arg(QLatin1String(type), node->Text.trimmed(), node->LocalName));
}

} // namespace

TSoapValue TSoapValue::String(const QString& v)
{
    TSoapValue r;
    r.FKind = TKind::String;
    r.FString = v;
    return r;
}

TSoapValue TSoapValue::Int(qint32 v)
{
    TSoapValue r;
    r.FKind = TKind::Int;
    r.FInt = v;
    return r;
}

TSoapValue TSoapValue::Double(double v)
{
    TSoapValue r;
    r.FKind = TKind::Double;
    r.FDouble = v;
    return r;
}

TSoapValue TSoapValue::Boolean(bool v)
{
    TSoapValue r;
    r.FKind = TKind::Boolean;
    r.FBool = v;
    return r;
}

TSoapValue TSoapValue::DateTime(const QDateTime& v)
{
    TSoapValue r;
    r.FKind = TKind::DateTime;
    r.FDateTime = v;
    return r;
}

// Keeps a copy of the object behind a shared const pointer. Copies of the value share it, and
// later changes to the caller's object do not reach a value already made.
TSoapValue TSoapValue::Object(const TSoapObject& v)
{
    TSoapValue r;
    r.FKind = TKind::Object;
    r.FObject = std::make_shared<const TSoapObject>(v);
    return r;
}

TSoapValue TSoapValue::Array(const TSoapArray& v)
{
    TSoapValue r;
    r.FKind = TKind::Array;
    r.FArray = std::make_shared<const TSoapArray>(v);
    return r;
}

QByteArray WriteEnvelope(const TSoapCall& call)
{
    return TEnvelopeWriter().Write(call);
}

TSoapHeaderBlock WriteHeaderBlock(const QList<TSoapObject>& headers)
{
    return TEnvelopeWriter().WriteBlock(headers);
}

// Compares local names only, so the namespace plays no part, and gives the first match among the
// direct children or null.
const TSoapNode* TSoapNode::Child(QStringView localName) const
{
    for (const TSoapNode* child : Children)
        if (child->LocalName == localName)
            return child;
    return nullptr;
}

// An absent attribute means not nil, as does any value other than "true" or "1". The lookup goes
// by local name; the reader has already let the xsi attribute win over a namesake.
bool TSoapNode::IsNil() const
{
    const QString* v = Attributes.Find(u"nil");
    if (!v)
        return false;
    const QStringView t = QStringView(*v).trimmed();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

// Gives "TItem" for "ns1:TItem" and an empty string when the element names no type. The prefix is
// dropped without looking up its namespace.
QString TSoapNode::XsiTypeLocalName() const
{
    return LocalPart(Attributes.value(u"type").trimmed());
}

// A plain scan, as elements have few attributes. The pointer leads into the tree's storage, so
// unlike value() it tells an absent attribute from an empty one.
const QString* TSoapAttributes::Find(QStringView name) const
{
    for (const TSoapAttribute& a : *this)
        if (a.Name == name)
            return &a.Value;
    return nullptr;
}

QString TSoapAttributes::value(QStringView name) const
{
    const QString* v = Find(name);
    return v ? *v : QString();
}

// Walks the sibling chain, so the cost grows with the index; go through many children with the
// iterator instead. An index past the end gives null.
const TSoapNode* TSoapChildren::operator[](qsizetype index) const
{
    const TSoapNode* n = FFirst;
    for (; n && index > 0; --index)
        n = n->NextSibling;
    return n;
}

// The elements of one answer in document order, their attributes, and the index of the ids.
struct TSoapResponse::TTree {
    // Siblings, children and the id index point into this vector, so it must neither grow nor be
    // copied once the reader has linked it.
    std::vector<TSoapNode> Nodes;
    std::vector<TSoapAttribute> Attributes;
    QHash<QString, const TSoapNode*> ById;
};

namespace {

// Reads the answer's bytes with expat as they came, element by element into the flat list.
// Expat hands names as "namespace\x01local" and text in runs of whole characters, in UTF-8
// whatever the document's encoding.
class TExpatReader {
public:
    // The vectors belong to the caller and are filled in place. The separator is a character XML
    // 1.0 does not allow, so it cannot occur in a namespace or a name.
    TExpatReader(std::vector<TSoapNode>& nodes, std::vector<TSoapAttribute>& attributes)
        : FNodes(nodes), FAttributes(attributes), FParser(XML_ParserCreateNS(nullptr, NameSeparator))
    {
        if (!FParser)
            throw std::bad_alloc();
        XML_SetUserData(FParser, this);
        XML_SetElementHandler(FParser, &TExpatReader::OnStart, &TExpatReader::OnEnd);
        XML_SetCharacterDataHandler(FParser, &TExpatReader::OnText);
        // Refusing the document type declaration also rules out entities declared by the answer
        // itself; the predefined ones and character references still work.
        XML_SetStartDoctypeDeclHandler(FParser, &TExpatReader::OnDoctype);
        XML_SetUnknownEncodingHandler(FParser, &TExpatReader::OnUnknownEncoding, nullptr);
        XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~TExpatReader() { XML_ParserFree(FParser); }
    TExpatReader(const TExpatReader&) = delete;
    TExpatReader& operator=(const TExpatReader&) = delete;

    // Throws ESoapError for a body that is no well-formed document, or one our checks refuse.
    void Read(const QByteArray& xml)
    {
        const char* data = xml.constData();
        qsizetype left = xml.size();
        FTotal = left;
        // The cache is emptied only between documents, never while Start holds references into it.
        // The limit counts names and short values together. The store and both maps go at once
        // because the maps' keys are views of the stored bytes.
        if (FCache.Store.size() > 4096)
            FCache = TCache();
        // In pieces: expat copies what it is given into its own buffer, which so stays small.
        do {
            // The loop runs at least once, so an empty body also reaches expat with the final flag
            // and is reported as an error. A body of 614400 bytes goes in pieces of 262144, 262144
            // and 90112, the last one marked final.
            const int chunk = int(std::min<qsizetype>(left, 256 * 1024));
            left -= chunk;
            if (XML_Parse(FParser, data, chunk, left == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                // After a refusal of ours expat itself only says that parsing was aborted, so the
                // stored reason goes first.
                if (!FRefusal.isEmpty())
                    throw ESoapError(FRefusal);
                // Expat counts lines from one but columns from zero, hence the added one.
                throw ESoapError(QStringLiteral("The SOAP response is not well-formed XML: %1 (line %2, column %3)")
                                     .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(FParser))))
                                     .arg(qulonglong(XML_GetCurrentLineNumber(FParser)))
                                     .arg(qulonglong(XML_GetCurrentColumnNumber(FParser)) + 1));
            }
            data += chunk;
        } while (left > 0);
        Link();
    }

private:
    static constexpr XML_Char NameSeparator = '\x01';
    static constexpr qsizetype LongText = 64 * 1024;

    // The place of the node with the same index in the tree. Indexes are used while reading
    // because the node vector moves its elements as it grows; -1 stands for none.
    struct TLinks {
        int Parent = -1;
        int FirstChild = -1;
        int LastChild = -1;
        int Next = -1;
        int ChildCount = 0;
        int FirstAttribute = 0;
        int AttributeCount = 0;
    };
    struct TName {
        QString Namespace;
        QString Local;
    };

    std::vector<TSoapNode>& FNodes;
    std::vector<TSoapAttribute>& FAttributes;
    std::vector<TLinks> FLinks;
    int FOpen = -1;  // the innermost open element
    int FDepth = 0;
    // Size of the whole answer in bytes, from which AppendText works out how much can still
    // follow.
    qsizetype FTotal = 0;
    QString FRefusal;
    // Names and short values repeat all through an answer and from one answer to the next: each
    // is decoded once per thread and then shared. Bounded, so that no stream of answers with ever
    // new names makes it grow without end.
    struct TCache {
        std::deque<std::string> Store;  // the keys' bytes, which never move
        // The keys are views of strings in Store. A deque leaves its elements in place when one is
        // added at the end, which matters because a short string keeps its bytes inside the string
        // object itself.
        std::unordered_map<std::string_view, TName> Names;
        std::unordered_map<std::string_view, QString> Values;
    };
    static TCache& Cache()
    {
        // One cache per thread, so parallel readers need no lock.
        thread_local TCache cache;
        return cache;
    }
    TCache& FCache = Cache();
    XML_Parser FParser;

    const TName& NameOf(const XML_Char* raw)
    {
        // The key is the whole raw name, so equal local names in different namespaces get separate
        // entries. The returned reference stays valid as names are added, because an unordered_map
        // does not move its elements when it grows.
        const std::string_view key(raw);
        auto it = FCache.Names.find(key);
        if (it != FCache.Names.end())
            return it->second;
        TName name;
        if (const char* sep = std::strchr(raw, NameSeparator)) {
            name.Namespace = QString::fromUtf8(raw, sep - raw);
            name.Local = QString::fromUtf8(sep + 1);
        } else {
            name.Local = QString::fromUtf8(raw);
        }
        return FCache.Names.emplace(FCache.Store.emplace_back(key), std::move(name)).first->second;
    }

    // Short attribute values (types, references, flags) repeat as much as names do.
    QString ValueOf(const XML_Char* raw)
    {
        const std::string_view key(raw);
        // Longer values are less likely to come again and would fill the cache, so they are
        // decoded afresh.
        if (key.size() > 48)
            return QString::fromUtf8(raw, qsizetype(key.size()));
        auto it = FCache.Values.find(key);
        if (it != FCache.Values.end())
            return it->second;
        QString value = QString::fromUtf8(raw, qsizetype(key.size()));
        FCache.Values.emplace(FCache.Store.emplace_back(key), value);
        return value;
    }

    void Refuse(const QString& why)
    {
        // The first reason is kept. The stop makes XML_Parse fail, and Read then throws. Expat may
        // still make some callbacks before it returns; what they leave in the vectors is discarded
        // with the answer.
        if (FRefusal.isEmpty())
            FRefusal = why;
        XML_StopParser(FParser, XML_FALSE);
    }

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TExpatReader*>(self)->Start(name, attributes);
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*)
    {
        auto* r = static_cast<TExpatReader*>(self);
        QString& text = r->FNodes[size_t(r->FOpen)].Text;
        // Gives back the large reserve that AppendText took for a long text; small leftovers are
        // not worth a reallocation.
        if (text.capacity() - text.size() > LongText)
            text.squeeze();
        --r->FDepth;
        // The parent is open again, so text after a closed child goes on in the parent's text.
        r->FOpen = r->FLinks[size_t(r->FOpen)].Parent;
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        static_cast<TExpatReader*>(self)->AppendText(text, length);
    }
    static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TExpatReader*>(self)->Refuse(
            QStringLiteral("The SOAP response must not contain a document type declaration"));
    }
    static int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info);

    void Start(const XML_Char* rawName, const XML_Char** attributes)
    {
        // The root is at depth 1, so 200 levels are accepted and the 201st is refused.
        if (FDepth >= MaxDepth) {
            Refuse(QStringLiteral("The SOAP response is nested too deeply"));
            return;
        }
        ++FDepth;
        const int index = int(FNodes.size());
        // This reference holds through Start because no further node is added before it returns.
        TSoapNode& node = FNodes.emplace_back();
        const TName& name = NameOf(rawName);
        node.LocalName = name.Local;
        node.NamespaceUri = name.Namespace;

        TLinks links;
        links.Parent = FOpen;
        links.FirstAttribute = int(FAttributes.size());
        // Expat gives names and values in turn, ended by a null. Namespace declarations are not
        // among them.
        for (const XML_Char** a = attributes; *a; a += 2) {
            const TName& an = NameOf(a[0]);
            const bool xsi = an.Namespace == XsiNs;
            TSoapAttribute* same = nullptr;
            // Looks only at the attributes of this element, which start at FirstAttribute. With
            // type="a" xsi:type="xsd:int" one attribute remains, with the value "xsd:int". Between
            // two namesakes outside xsi the first stays.
            for (size_t i = size_t(links.FirstAttribute); i < FAttributes.size(); ++i)
                if (FAttributes[i].Name == an.Local)
                    same = &FAttributes[i];
            // xsi:type and xsi:nil win over a same-named attribute of another namespace.
            if (same) {
                if (xsi)
                    same->Value = ValueOf(a[1]);
                continue;
            }
            FAttributes.push_back({an.Local, ValueOf(a[1])});
        }
        // The attributes of one element lie side by side, since its children start later and add
        // theirs behind them. A start and a count are therefore enough.
        links.AttributeCount = int(FAttributes.size()) - links.FirstAttribute;
        if (FOpen >= 0) {
            TLinks& parent = FLinks[size_t(FOpen)];
            // The new node is hung behind the parent's last child, so siblings keep document order
            // and no chain has to be walked.
            if (parent.LastChild >= 0)
                FLinks[size_t(parent.LastChild)].Next = index;
            else
                parent.FirstChild = index;
            parent.LastChild = index;
            ++parent.ChildCount;
        }
        FLinks.push_back(links);
        FOpen = index;
    }

    void AppendText(const XML_Char* text, int length)
    {
        if (FOpen < 0 || length <= 0)
            return;
        // Decoded straight into the element's text, which grows geometrically.
        QString& out = FNodes[size_t(FOpen)].Text;
        const qsizetype old = out.size();
        // Taken only when the text would outgrow its room and is past the limit; shorter texts are
        // left to the string's own growth.
        if (old + length > out.capacity() && old + length > LongText) {
            // A long text (a whole list of records) takes its room once: no character of it can
            // need less than a byte of what is left of the answer. Room never written to costs
            // no memory, and the element's end gives it back.
            const qsizetype left = FTotal - qsizetype(XML_GetCurrentByteIndex(FParser));
            out.reserve(old + std::max<qsizetype>(left, length));
        }
        // A UTF-8 byte gives at most one UTF-16 unit, so length units are enough. Two Cyrillic
        // letters come as 4 bytes: the text grows by 4 units and is cut back to the 2 that were
        // written.
        out.resize(old + length);
        char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
        out.truncate(DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, begin + old) - begin);
    }

    // Expat hands over only whole, valid UTF-8 characters, so they need no checking here.
    static char16_t* DecodeUtf8(const unsigned char* p, int length, char16_t* out)
    {
        const unsigned char* const end = p + length;
        while (p < end) {
#if defined(__SSE2__)
            // Runs of ASCII, sixteen at a time: one byte gives one unit, so the room suffices.
            while (end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                // The mask has a bit for each byte above 0x7F. If there is one among the sixteen,
                // the code below decodes a single character and the fast path is tried again from
                // the next.
                if (_mm_movemask_epi8(bytes) != 0)
                    break;
                const __m128i zero = _mm_setzero_si128();
                // Pairing each byte with a zero byte makes sixteen UTF-16 units in two halves;
                // this relies on the low byte coming first, as it does wherever SSE2 exists.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
                out += 16;
                p += 16;
            }
            // The fast loop may have consumed the last byte, and the next read would go past the
            // end.
            if (p >= end)
                break;
#endif
            // The lead byte tells the length: below 0x80 one byte, below 0xE0 two, below 0xF0
            // three, otherwise four. The bytes D0 94 give 0x10 shifted left by 6, or 0x400, plus
            // 0x14, which is U+0414.
            const unsigned c = *p;
            if (c < 0x80) {
                *out++ = char16_t(c);
                ++p;
            } else if (c < 0xE0) {
                *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (c < 0xF0) {
                *out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                p += 3;
            } else {
                // Four bytes encode a character above U+FFFF, which takes a surrogate pair: F0 9F
                // 98 80 is U+1F600 and becomes D83D DE00.
                const unsigned u = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                *out++ = QChar::highSurrogate(u);
                *out++ = QChar::lowSurrogate(u);
                p += 4;
            }
        }
        return out;
    }

    // The list is complete: links by index become pointers.
    void Link()
    {
        // Must run after the last element was added, because a later growth of either vector would
        // leave these pointers dangling.
        for (size_t i = 0; i < FNodes.size(); ++i) {
            const TLinks& l = FLinks[i];
            TSoapNode& n = FNodes[i];
            n.Children = TSoapChildren(l.FirstChild >= 0 ? &FNodes[size_t(l.FirstChild)] : nullptr, l.ChildCount);
            n.NextSibling = l.Next >= 0 ? &FNodes[size_t(l.Next)] : nullptr;
            n.Attributes = TSoapAttributes(FAttributes.data() + l.FirstAttribute, l.AttributeCount);
        }
    }
};

// Encodings expat does not know itself: single-byte ones, Windows-1251 by our own table and the
// others as far as Qt decodes each byte alone to one character.
int XMLCALL TExpatReader::OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    const QByteArray encoding = QByteArray(name).toLower();
    const bool cp1251 = encoding == "windows-1251" || encoding == "cp1251";
    std::optional<QStringDecoder> decoder;
    if (!cp1251) {
        // Stateless, so that a byte which is incomplete by itself does not affect how the next one
        // is decoded.
        decoder.emplace(name, QStringDecoder::Flag::Stateless);
        // Expat then fails with its own message about an unknown encoding, which Read passes on.
        if (!decoder->isValid())
            return XML_STATUS_ERROR;
    }
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const QString c = cp1251 ? FromCp1251(byte) : decoder->decode(byte);
        // A byte that does not stand for exactly one character is marked invalid with -1, and a
        // document that contains it is rejected as not well-formed. Lead bytes of multi-byte
        // encodings end up here.
        const bool single = c.size() == 1 && !c.at(0).isSurrogate() && c.at(0) != QChar::ReplacementCharacter;
        info->map[b] = single ? int(c.at(0).unicode()) : -1;
    }
    info->data = nullptr;
    // A conversion function is needed only for multi-byte sequences, and this map announces none.
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

} // namespace

// Throws ESoapError unless the body is an envelope with a Body that holds something. A fault is no
// error here: it is returned in the response, and the caller asks for it.
TSoapResponse TSoapResponse::Parse(const QByteArray& xml)
{
    TSoapResponse r;
    auto tree = std::make_shared<TTree>();
    TExpatReader(tree->Nodes, tree->Attributes).Read(xml);
    // Nodes are in document order, so the first is the root. Only its local name is checked, not
    // the namespace.
    if (tree->Nodes.empty() || tree->Nodes.front().LocalName != QLatin1String("Envelope"))
        throw ESoapError(QStringLiteral("The response is not a SOAP envelope"));
    const TSoapNode* root = &tree->Nodes.front();
    const TSoapNode* body = root->Child(u"Body");
    if (!body)
        throw ESoapError(QStringLiteral("The SOAP envelope has no Body"));

    // Multi-reference elements may sit anywhere; index every id once.
    std::vector<const TSoapNode*> pending{root};
    // Visits the tree with a stack of its own. The last child is taken first, and an id already
    // known is not replaced, so of two siblings with the same id the later one is indexed.
    while (!pending.empty()) {
        const TSoapNode* n = pending.back();
        pending.pop_back();
        if (const QString* id = n->Attributes.Find(u"id"); id && !tree->ById.contains(*id))
            tree->ById.insert(*id, n);
        for (const TSoapNode* child : n->Children)
            pending.push_back(child);
    }
    // The response holds the tree from here on, which keeps the node pointers it hands out valid.
    r.FTree = tree;

    // The whole Body is searched for a fault before an answer element is chosen, so a fault is
    // found even behind other elements.
    for (const TSoapNode* child : body->Children) {
        if (child->LocalName == QLatin1String("Fault")) {
            TSoapFault fault;
            // Gives an empty string for an absent part, so an incomplete fault is still reported.
            auto text = [&](const char16_t* name) {
                const TSoapNode* n = child->Child(name);
                return n ? n->Text : QString();
            };
            fault.FaultCode = text(u"faultcode").trimmed();
            fault.FaultString = text(u"faultstring");
            fault.FaultActor = text(u"faultactor").trimmed();
            if (const TSoapNode* detail = child->Child(u"detail")) {
                QString all;
                CollectText(*detail, all);
                fault.Detail = all.trimmed();
            }
            r.FFault = std::move(fault);
            return r;
        }
    }
    // The answer element is the body's first child that is not a referenced object.
    for (const TSoapNode* child : body->Children) {
        // With an element carrying id="1" followed by a GetResponse without an id, this picks
        // GetResponse.
        if (!child->Attributes.contains(u"id")) {
            r.FResponse = child;
            break;
        }
    }
    // When all children carry an id, the first one has to be the answer.
    if (!r.FResponse && !body->Children.isEmpty())
        r.FResponse = body->Children.first();
    if (!r.FResponse)
        throw ESoapError(QStringLiteral("The SOAP response has an empty Body"));
    return r;
}

const TSoapNode* TSoapResponse::ResponseElement() const
{
    return FResponse;
}

// Follows href attributes until it reaches an element without one, and returns null for null. With
// one id in the answer the loop allows two rounds: one to follow the reference and one to return
// its target.
const TSoapNode* TSoapResponse::Resolve(const TSoapNode* node) const
{
    // A chain of references ends after as many steps as there are ids; anything longer is a cycle.
    const qsizetype ids = FTree ? FTree->ById.size() : 0;
    for (qsizetype steps = 0; node && steps <= ids; ++steps) {
        const QString* href = node->Attributes.Find(u"href");
        if (!href)
            return node;
        QString id = href->trimmed();
        // Only references within the same document are followed, written as "#" and an id.
        if (!id.startsWith(QLatin1Char('#')))
            throw ESoapError(QStringLiteral("Unsupported reference \"%1\" in element %2").arg(id, node->LocalName));
        id.remove(0, 1);
        const TSoapNode* target = FTree ? FTree->ById.value(id) : nullptr;
        if (!target)
            throw ESoapError(QStringLiteral("The SOAP response has no element with id \"%1\"").arg(id));
        node = target;
    }
    // The loop leaves a node behind only when it ran out of steps, which means the references go
    // in a circle.
    if (node)
        throw ESoapError(QStringLiteral("The SOAP response has a cycle of references"));
    return nullptr;
}

// Gives null when there is no such part, which the readers below turn into their default. A
// reference to a missing id throws instead.
const TSoapNode* TSoapResponse::Part(const QString& name) const
{
    if (!FResponse)
        return nullptr;
    return Resolve(FResponse->Child(name));
}

// The object may itself be a reference, as may its field, so both are resolved. A null object
// gives null, which lets calls be nested without a test between them.
const TSoapNode* TSoapResponse::Field(const TSoapNode* object, const QString& name) const
{
    object = Resolve(object);
    if (!object)
        return nullptr;
    return Resolve(object->Child(name));
}

// The text is returned with its white space. An element that is present but empty gives an empty
// string and not the default, unlike in the numeric readers.
QString SoapString(const TSoapNode* node, const QString& def)
{
    if (!node || node->IsNil())
        return def;
    return node->Text;
}

qint32 SoapInt(const TSoapNode* node, qint32 def)
{
    if (!node || node->IsNil())
        return def;
    const QString text = ValueText(node);
    if (text.isEmpty())
        return def;
    // Only an optional sign and digits pass. A number such as 2147483648 matches but does not fit
    // 32 bits, so toInt clears ok and the value is refused rather than cut.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const qint32 v = pattern.match(text).hasMatch() ? text.toInt(&ok) : 0;
    if (!ok)
        BadValue(node, "int");
    return v;
}

double SoapDouble(const TSoapNode* node, double def)
{
    if (!node || node->IsNil())
        return def;
    const QString text = ValueText(node);
    if (text.isEmpty())
        return def;
    if (text == QLatin1String("INF") || text == QLatin1String("+INF"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-INF"))
        return -std::numeric_limits<double>::infinity();
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    // The pattern admits "5.", ".5" and "1e3". It keeps out words such as "inf" and "nan", which
    // from_chars would accept although XML Schema spells them differently.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        BadValue(node, "double");
    QByteArray latin = text.toLatin1();
    const char* first = latin.constData();
    const char* last = first + latin.size();
    // from_chars takes a minus sign but no plus sign.
    if (*first == '+')
        ++first;
    double v = 0;
    auto res = std::from_chars(first, last, v);
    // from_chars leaves v unchanged in this case. Where long double has the wider range, "1e400"
    // fits it and becomes infinity; a number too large for it as well keeps the error and is
    // refused below.
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond double's range: read wider and let the conversion give infinity or zero.
        long double wide = 0;
        res = std::from_chars(first, last, wide);
        v = static_cast<double>(wide);
    }
    if (res.ec != std::errc() || res.ptr != last)
        BadValue(node, "double");
    return v;
}

// Accepts the four spellings of XML Schema in lower case only, so "True" is refused. A blank
// element gives the default.
bool SoapBoolean(const TSoapNode* node, bool def)
{
    if (!node || node->IsNil())
        return def;
    const QString text = ValueText(node);
    if (text.isEmpty())
        return def;
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    BadValue(node, "boolean");
}

// A missing, nil or blank element gives an invalid QDateTime, which the caller can test for;
// malformed text throws. A time without an offset is read as local time.
QDateTime SoapDateTime(const TSoapNode* node)
{
    if (!node || node->IsNil())
        return QDateTime();
    const QString text = ValueText(node);
    if (text.isEmpty())
        return QDateTime();
    // The pattern demands a full date and time, where Qt alone would also take a bare date. The
    // calendar is left to Qt: February 30 matches but gives an invalid value and is refused.
    static const QRegularExpression pattern(
        QStringLiteral("^-?[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})?$"));
    QDateTime v;
    if (pattern.match(text).hasMatch())
        v = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!v.isValid())
        BadValue(node, "dateTime");
    return v;
}

// Sends the present values of the caller's variables as parameters, in the order of the list. The
// pointers must not be null, as they are read here.
void AddSoapVarParams(TSoapCall& call, const QList<TSoapVarParam>& vars)
{
    for (const TSoapVarParam& v : vars) {
        const TSoapValue value = std::holds_alternative<QString*>(v.Var)
                                     ? TSoapValue::String(*std::get<QString*>(v.Var))
                                     : TSoapValue::Int(*std::get<qint32*>(v.Var));
        call.Params << TSoapField{QLatin1String(v.Name), value};
    }
}

void ReadSoapVarParams(const TSoapResponse& response, const QList<TSoapVarParam>& vars)
{
    // Values are gathered first and assigned afterwards, so that a malformed one throws before any
    // of the caller's variables has changed.
    QList<std::pair<const TSoapVarParam*, std::variant<QString, qint32>>> values;
    for (const TSoapVarParam& v : vars) {
        const TSoapNode* node = response.Part(QLatin1String(v.Name));
        // A part the answer leaves out keeps its variable as it was, whereas a nil part sets it to
        // the reader's default.
        if (!node)
            continue;
        if (std::holds_alternative<QString*>(v.Var))
            values.append({&v, SoapString(node)});
        else
            values.append({&v, SoapInt(node)});
    }
    for (const auto& [v, value] : values) {
        if (auto text = std::get_if<QString*>(&v->Var))
            **text = std::get<QString>(value);
        else
            *std::get<qint32*>(v->Var) = std::get<qint32>(value);
    }
}
