#include "clientlib/soap/SoapEnvelope.h"

#include "clientlib/soap/SoapErrors.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString EnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString XsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString EncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// Texts and attribute values. CR goes as a reference because a parser would turn a literal one
// into LF; the characters XML 1.0 cannot carry at all are left out rather than failing the call.
void AppendEscaped(QString& out, const QString& text, bool attribute)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate()) {
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        switch (u) {
        case '&': out += QLatin1String("&amp;"); continue;
        case '<': out += QLatin1String("&lt;"); continue;
        case '>': out += QLatin1String("&gt;"); continue;
        case '\r': out += QLatin1String("&#13;"); continue;
        case '"':
            if (attribute) {
                out += QLatin1String("&quot;");
                continue;
            }
            break;
        case '\n':
            if (attribute) {
                out += QLatin1String("&#10;");
                continue;
            }
            break;
        case '\t':
            if (attribute) {
                out += QLatin1String("&#9;");
                continue;
            }
            break;
        default:
            if (u < 0x20)
                continue;
        }
        out += c;
    }
}

// Shortest text that reads back as the same double, in a form XML Schema accepts: "1.5", "1E20".
QString DoubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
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
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

QString DateTimeText(const QDateTime& v)
{
    const int offset = v.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return v.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
           + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

class TEnvelopeWriter {
public:
    QByteArray Write(const TSoapCall& call)
    {
        FOut.reserve(1024);
        FOut += QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">");
        if (!call.Headers.isEmpty()) {
            FOut += QLatin1String("<SOAP-ENV:Header>");
            for (const TSoapObject& header : call.Headers) {
                const QString prefix = NextPrefix();
                const QString qname = prefix + QLatin1Char(':') + header.TypeName;
                FOut += QLatin1Char('<') + qname;
                AppendTypeAttr(prefix, header.TypeName);
                AppendNsDecl(prefix, header.TypeNamespace);
                FOut += QLatin1Char('>');
                // Headers have no place for multi-reference elements: nested objects go inline.
                for (const TSoapField& f : header.Fields)
                    WriteValue(f.Name, f.Value, true);
                FOut += QLatin1String("</") + qname + QLatin1Char('>');
            }
            FOut += QLatin1String("</SOAP-ENV:Header>");
        }
        FOut += QLatin1String("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">");
        const QString opPrefix = NextPrefix();
        const QString opName = opPrefix + QLatin1Char(':') + call.Operation;
        FOut += QLatin1Char('<') + opName;
        AppendNsDecl(opPrefix, call.Namespace);
        if (call.Params.isEmpty()) {
            FOut += QLatin1String("/>");
        } else {
            FOut += QLatin1Char('>');
            for (const TSoapField& p : call.Params)
                WriteValue(p.Name, p.Value, false);
            FOut += QLatin1String("</") + opName + QLatin1Char('>');
        }
        // Writing one object may reference further ones, which join the end of the queue.
        for (qsizetype i = 0; i < FMultiRefs.size(); ++i)
            WriteMultiRef(i + 1, *FMultiRefs[i]);
        FOut += QLatin1String("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
        return FOut.toUtf8();
    }

private:
    QString FOut;
    int FPrefixes = 0;
    QList<const TSoapObject*> FMultiRefs;

    QString NextPrefix() { return QStringLiteral("NS") + QString::number(++FPrefixes); }

    void AppendNsDecl(const QString& prefix, const QString& ns)
    {
        FOut += QLatin1String(" xmlns:") + prefix + QLatin1String("=\"");
        AppendEscaped(FOut, ns, true);
        FOut += QLatin1Char('"');
    }

    void AppendTypeAttr(const QString& prefix, const QString& typeName)
    {
        FOut += QLatin1String(" xsi:type=\"") + prefix + QLatin1Char(':');
        AppendEscaped(FOut, typeName, true);
        FOut += QLatin1Char('"');
    }

    void SimpleElement(const QString& name, const char* xsdType, const QString& text)
    {
        FOut += QLatin1Char('<') + name + QLatin1String(" xsi:type=\"xsd:") + QLatin1String(xsdType) + QLatin1Char('"');
        if (text.isEmpty()) {
            FOut += QLatin1String("/>");
            return;
        }
        FOut += QLatin1Char('>');
        AppendEscaped(FOut, text, false);
        FOut += QLatin1String("</") + name + QLatin1Char('>');
    }

    void WriteValue(const QString& name, const TSoapValue& v, bool inlineObjects)
    {
        switch (v.Kind()) {
        case TSoapValue::TKind::Nil:
            FOut += QLatin1Char('<') + name + QLatin1String(" xsi:nil=\"true\"/>");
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
            if (!v.AsDateTime().isValid()) {
                FOut += QLatin1Char('<') + name + QLatin1String(" xsi:nil=\"true\"/>");
                return;
            }
            SimpleElement(name, "dateTime", DateTimeText(v.AsDateTime()));
            return;
        case TSoapValue::TKind::Object:
            if (inlineObjects) {
                const TSoapObject& o = v.AsObject();
                const QString prefix = NextPrefix();
                FOut += QLatin1Char('<') + name;
                AppendTypeAttr(prefix, o.TypeName);
                AppendNsDecl(prefix, o.TypeNamespace);
                FOut += QLatin1Char('>');
                for (const TSoapField& f : o.Fields)
                    WriteValue(f.Name, f.Value, true);
                FOut += QLatin1String("</") + name + QLatin1Char('>');
            } else {
                FMultiRefs.append(&v.AsObject());
                FOut += QLatin1Char('<') + name + QLatin1String(" href=\"#") + QString::number(FMultiRefs.size())
                        + QLatin1String("\"/>");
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
        const bool ownNs = !a.ItemTypeNamespace.isEmpty() && a.ItemTypeNamespace != XsdNs;
        if (ownNs)
            itemPrefix = NextPrefix();
        FOut += QLatin1Char('<') + name + QLatin1String(" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"")
                + itemPrefix + QLatin1Char(':');
        AppendEscaped(FOut, a.ItemTypeName, true);
        FOut += QLatin1Char('[') + QString::number(a.Items.size()) + QLatin1String("]\"");
        if (ownNs)
            AppendNsDecl(itemPrefix, a.ItemTypeNamespace);
        if (a.Items.isEmpty()) {
            FOut += QLatin1String("/>");
            return;
        }
        FOut += QLatin1Char('>');
        for (const TSoapValue& item : a.Items)
            WriteValue(QStringLiteral("item"), item, inlineObjects);
        FOut += QLatin1String("</") + name + QLatin1Char('>');
    }

    void WriteMultiRef(qsizetype id, const TSoapObject& o)
    {
        const QString prefix = NextPrefix();
        const QString qname = prefix + QLatin1Char(':') + o.TypeName;
        FOut += QLatin1Char('<') + qname + QLatin1String(" id=\"") + QString::number(id) + QLatin1Char('"');
        AppendTypeAttr(prefix, o.TypeName);
        AppendNsDecl(prefix, o.TypeNamespace);
        FOut += QLatin1Char('>');
        for (const TSoapField& f : o.Fields)
            WriteValue(f.Name, f.Value, false);
        FOut += QLatin1String("</") + qname + QLatin1Char('>');
    }
};

QString LocalPart(const QString& qname)
{
    const qsizetype colon = qname.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? qname : qname.mid(colon + 1);
}

void CollectText(const TSoapNode& node, QString& out)
{
    out += node.Text;
    for (const auto& child : node.Children)
        CollectText(*child, out);
}

// Elements nested deeper than this are no SOAP answer of ours; the limit keeps a hostile body from
// exhausting the stack when the tree is walked or freed.
constexpr int MaxDepth = 200;

QString ValueText(const TSoapNode* node)
{
    return node->Text.trimmed();
}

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

const TSoapNode* TSoapNode::Child(const QString& localName) const
{
    for (const auto& child : Children)
        if (child->LocalName == localName)
            return child.get();
    return nullptr;
}

bool TSoapNode::IsNil() const
{
    const QString v = Attributes.value(QStringLiteral("nil")).trimmed();
    return v == QLatin1String("true") || v == QLatin1String("1");
}

QString TSoapNode::XsiTypeLocalName() const
{
    return LocalPart(Attributes.value(QStringLiteral("type")).trimmed());
}

namespace {

bool DeclaresUtf8OrNothing(const QByteArray& xml)
{
    if (!xml.startsWith("<?xml"))
        return true;
    const qsizetype end = xml.indexOf("?>");
    const QByteArray decl = xml.left(end < 0 ? 0 : end).toLower();
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return true;
    const QByteArray rest = decl.mid(at + 8).trimmed();
    return rest.startsWith("=\"utf-8\"") || rest.startsWith("='utf-8'") || rest.startsWith("= \"utf-8\"");
}

} // namespace

TSoapResponse TSoapResponse::Parse(const QByteArray& xml)
{
    TSoapResponse r;
    // Decoding UTF-8 up front is much faster than the reader's own decoder; an answer that
    // declares another encoding is left to the reader.
    QXmlStreamReader reader;
    if (DeclaresUtf8OrNothing(xml))
        reader.addData(QString::fromUtf8(xml));
    else
        reader.addData(xml);
    QList<TSoapNode*> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw ESoapError(QStringLiteral("The SOAP response must not contain a document type declaration"));
        case QXmlStreamReader::StartElement: {
            if (stack.size() >= MaxDepth)
                throw ESoapError(QStringLiteral("The SOAP response is nested too deeply"));
            auto node = std::make_shared<TSoapNode>();
            node->LocalName = reader.name().toString();
            node->NamespaceUri = reader.namespaceUri().toString();
            for (const QXmlStreamAttribute& a : reader.attributes()) {
                const QString name = a.name().toString();
                // xsi:type and xsi:nil win over a same-named attribute of another namespace.
                if (a.namespaceUri() == XsiNs || !node->Attributes.contains(name))
                    node->Attributes.insert(name, a.value().toString());
            }
            TSoapNode* raw = node.get();
            if (stack.isEmpty()) {
                r.FRoot = std::move(node);
            } else {
                stack.last()->Children.append(std::move(node));
            }
            stack.append(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty())
                stack.last()->Text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw ESoapError(QStringLiteral("The SOAP response is not well-formed XML: %1 (line %2, column %3)")
                             .arg(reader.errorString())
                             .arg(reader.lineNumber())
                             .arg(reader.columnNumber()));
    if (!r.FRoot || r.FRoot->LocalName != QLatin1String("Envelope"))
        throw ESoapError(QStringLiteral("The response is not a SOAP envelope"));
    const TSoapNode* body = r.FRoot->Child(QStringLiteral("Body"));
    if (!body)
        throw ESoapError(QStringLiteral("The SOAP envelope has no Body"));

    // Multi-reference elements may sit anywhere; index every id once.
    QList<const TSoapNode*> pending{r.FRoot.get()};
    while (!pending.isEmpty()) {
        const TSoapNode* n = pending.takeLast();
        const auto id = n->Attributes.constFind(QStringLiteral("id"));
        if (id != n->Attributes.cend() && !r.FById.contains(*id))
            r.FById.insert(*id, n);
        for (const auto& child : n->Children)
            pending.append(child.get());
    }

    for (const auto& child : body->Children) {
        if (child->LocalName == QLatin1String("Fault")) {
            TSoapFault fault;
            auto text = [&](const char* name) {
                const TSoapNode* n = child->Child(QLatin1String(name));
                return n ? n->Text : QString();
            };
            fault.FaultCode = text("faultcode").trimmed();
            fault.FaultString = text("faultstring");
            fault.FaultActor = text("faultactor").trimmed();
            if (const TSoapNode* detail = child->Child(QStringLiteral("detail"))) {
                QString all;
                CollectText(*detail, all);
                fault.Detail = all.trimmed();
            }
            r.FFault = std::move(fault);
            return r;
        }
    }
    // The answer element is the body's first child that is not a referenced object.
    for (const auto& child : body->Children) {
        if (!child->Attributes.contains(QStringLiteral("id"))) {
            r.FResponse = child;
            break;
        }
    }
    if (!r.FResponse && !body->Children.isEmpty())
        r.FResponse = body->Children.first();
    if (!r.FResponse)
        throw ESoapError(QStringLiteral("The SOAP response has an empty Body"));
    return r;
}

const TSoapNode* TSoapResponse::ResponseElement() const
{
    return FResponse.get();
}

const TSoapNode* TSoapResponse::Resolve(const TSoapNode* node) const
{
    // A chain of references ends after as many steps as there are ids; anything longer is a cycle.
    for (qsizetype steps = 0; node && steps <= FById.size(); ++steps) {
        const auto href = node->Attributes.constFind(QStringLiteral("href"));
        if (href == node->Attributes.cend())
            return node;
        QString id = href->trimmed();
        if (!id.startsWith(QLatin1Char('#')))
            throw ESoapError(QStringLiteral("Unsupported reference \"%1\" in element %2").arg(id, node->LocalName));
        id.remove(0, 1);
        const TSoapNode* target = FById.value(id);
        if (!target)
            throw ESoapError(QStringLiteral("The SOAP response has no element with id \"%1\"").arg(id));
        node = target;
    }
    if (node)
        throw ESoapError(QStringLiteral("The SOAP response has a cycle of references"));
    return nullptr;
}

const TSoapNode* TSoapResponse::Part(const QString& name) const
{
    if (!FResponse)
        return nullptr;
    return Resolve(FResponse->Child(name));
}

const TSoapNode* TSoapResponse::Field(const TSoapNode* object, const QString& name) const
{
    object = Resolve(object);
    if (!object)
        return nullptr;
    return Resolve(object->Child(name));
}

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
    static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!pattern.match(text).hasMatch())
        BadValue(node, "double");
    QByteArray latin = text.toLatin1();
    const char* first = latin.constData();
    const char* last = first + latin.size();
    if (*first == '+')
        ++first;
    double v = 0;
    auto res = std::from_chars(first, last, v);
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

QDateTime SoapDateTime(const TSoapNode* node)
{
    if (!node || node->IsNil())
        return QDateTime();
    const QString text = ValueText(node);
    if (text.isEmpty())
        return QDateTime();
    static const QRegularExpression pattern(
        QStringLiteral("^-?[0-9]{4,}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:[0-9]{2})?$"));
    QDateTime v;
    if (pattern.match(text).hasMatch())
        v = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!v.isValid())
        BadValue(node, "dateTime");
    return v;
}
