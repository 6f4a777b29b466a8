// Reading requests with Qt's DOM and writing answers with plain string code: the fake's own SOAP,
// kept apart from the client's reader and writer.
#include "tests/fakes/FakeExchange.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QHash>
#include <QXmlStreamReader>

#include <charconv>

namespace {

// Compared by namespace, not by prefix, so a request may bind these namespaces to whatever
// prefixes it likes.
const QString EnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString EncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// Quotes need replacing only inside attributes, which the writer puts in double quotes; in element
// text they stay as they are.
QString Escape(const QString& text, bool attribute = false)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        // A literal CR would reach the reader as LF.
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

// What Qt 6.4's DOM loses and the reading needs: the namespace declarations in scope at every
// element (for the prefixes inside xsi:type values) and texts made of blanks or line breaks only,
// which the DOM drops even when written as character references. One streaming pass, elements in
// document order like the DOM walk below.
struct TElementInfo {
    // Holds the inherited declarations as well as the element's own; the empty key is the default
    // namespace.
    QHash<QString, QString> Scope;  // prefix -> namespace
    // The element's direct text only; text of child elements goes to their own entries.
    QString Text;
};

// Gives one entry per element, in the order of the start tags. The stack of open elements holds
// indexes, not pointers, because appending to the result may move its entries.
QList<TElementInfo> ScanElements(const QByteArray& body)
{
    QList<TElementInfo> out;
    QList<int> open;
    QXmlStreamReader r(body);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            TElementInfo info;
            // Starting from a copy of the parent's scope lets a prefix declared again here shadow
            // the outer one for this element and its descendants, without touching the siblings.
            if (!open.isEmpty())
                info.Scope = out[open.last()].Scope;
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                info.Scope.insert(d.prefix().toString(), d.namespaceUri().toString());
            out.append(info);
            open.append(int(out.size()) - 1);
            break;
        }
        case QXmlStreamReader::Characters:
            // The reader may deliver one text in several pieces, so they are joined; text outside
            // the root element has no owner and is dropped.
            if (!open.isEmpty())
                out[open.last()].Text += r.text();
            break;
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            break;
        default: break;
        }
    }
    return out;
}

// Index put on each DOM element of the envelope; it leads from the element to its entry in Infos.
const QString IndexAttr = QStringLiteral("fake-element-index");

struct TReader {
    QHash<QString, QDomElement> Ids;
    QList<TElementInfo> Infos;
    int Count = 0;

    // Null for an element that carries no valid index, so callers need a fallback.
    const TElementInfo* Info(const QDomElement& e) const
    {
        bool ok = false;
        const int i = e.attribute(IndexAttr).toInt(&ok);
        return ok && i >= 0 && i < Infos.size() ? &Infos[i] : nullptr;
    }

    // An empty prefix asks for the default namespace; an undeclared prefix gives an empty string.
    QString LookupPrefix(const QDomElement& e, const QString& prefix) const
    {
        const TElementInfo* info = Info(e);
        return info ? info->Scope.value(prefix) : QString();
    }

    // Pre-order, the order of the streaming pass.
    void Index(QDomElement element, int depth = 0)
    {
        // The element is a handle, so the attribute lands in the document itself. Counting before
        // the children are visited gives the envelope 0, its first child 1 and that child's first
        // child 2, the same numbers as the positions in Infos.
        element.setAttribute(IndexAttr, Count++);
        // Ids are gathered from the whole envelope, so a header may refer to an element in the
        // body. When an id occurs twice, the later element wins.
        if (element.hasAttribute(QStringLiteral("id")))
            Ids.insert(element.attribute(QStringLiteral("id")), element);
        for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            Index(e, depth + 1);
    }

    // The type as sent, prefix included, such as xsd:string; empty when the attribute is missing.
    static QString XsiType(const QDomElement& e)
    {
        return e.attributeNS(XsiNs, QStringLiteral("type"));
    }

    // Records the element and then its descendants under path names. A structure Filter with a
    // field Name gives Filter and Filter.Name; an array List gives List, List[0], List[1]. The
    // path is built from the referring element's name, so a value sent by reference is found under
    // the same name as one sent in place.
    void Flatten(const QDomElement& element, const QString& name, QList<TRecordedParam>& out, int depth) const
    {
        TRecordedParam p;
        p.Name = name;
        QDomElement target = element;
        const QString href = element.attribute(QStringLiteral("href"));
        // Only references within the document are followed: #5 leads to the element with id 5.
        if (href.startsWith(QLatin1Char('#'))) {
            p.ViaHref = true;
            target = Ids.value(href.mid(1));
            // A reference to an unknown id is still recorded, with ViaHref set and no value or
            // type, so a test can see that the parameter was sent.
            if (target.isNull()) {
                p.Value = QString();
                out.append(p);
                return;
            }
        }
        // The type on the referring element goes first, then the target's. The element it came
        // from is remembered because its prefix must be resolved in that element's scope, and the
        // two may declare different namespaces.
        p.Type = XsiType(element);
        QDomElement typed = element;
        if (p.Type.isEmpty()) {
            p.Type = XsiType(target);
            typed = target;
        }
        if (!p.Type.isEmpty()) {
            // For xsd:string the local part is string and the prefix xsd is looked up; a type
            // without a colon belongs to the default namespace.
            const int colon = p.Type.indexOf(QLatin1Char(':'));
            p.TypeLocal = colon < 0 ? p.Type : p.Type.mid(colon + 1);
            p.TypeNamespace = LookupPrefix(typed, colon < 0 ? QString() : p.Type.left(colon));
        }
        // The target's own nil mark outranks the one on the referring element. Both spellings of a
        // true boolean in XML Schema count.
        const QString nil = target.attributeNS(XsiNs, QStringLiteral("nil"), element.attributeNS(XsiNs, QStringLiteral("nil")));
        p.IsNil = nil == QLatin1String("true") || nil == QLatin1String("1");

        QDomElement child = target.firstChildElement();
        // The depth limit ends references that lead back to their own ancestor, which would
        // otherwise recurse without end. Levels 0 to 16 are opened; an element at level 17 is
        // recorded as a plain value even if it has children.
        if (child.isNull() || depth > 16) {
            const TElementInfo* info = Info(target);
            p.Value = info ? info->Text : target.text();
            out.append(p);
            return;
        }
        p.IsObject = true;
        out.append(p);
        // Either sign is enough, since an array may be sent without xsi:type and carry only
        // arrayType.
        const bool isArray = p.TypeLocal == QLatin1String("Array") || target.hasAttributeNS(EncNs, QStringLiteral("arrayType"));
        // Array items are numbered from 0 by position and their own element names are ignored;
        // fields of a structure are told apart by local name.
        for (int i = 0; !child.isNull(); child = child.nextSiblingElement(), ++i) {
            const QString childName = isArray ? QStringLiteral("%1[%2]").arg(name).arg(i)
                                              : name + QLatin1Char('.') + child.localName();
            Flatten(child, childName, out, depth + 1);
        }
    }
};

// Matches the end of the path, so a prefix before /soap/ does no harm, while a trailing slash or a
// query makes it unknown. The empty answer for an unknown service later yields an empty namespace
// too.
QString ServiceOfPath(const QString& path)
{
    for (const QString& name : {FakeService::Trade, FakeService::Login, FakeService::PathLoader, FakeService::Update,
                                FakeService::Notices}) {
        if (path.endsWith(QStringLiteral("/soap/") + name))
            return name;
    }
    return QString();
}

// Writes the shortest text that reads back as the same double, whatever the locale: 0.1 becomes
// 0.1, without a tail of digits. The buffer gets no terminating zero, hence the explicit length.
QString DoubleText(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

// Writes values; objects and arrays marked multi-ref are collected and written after the
// response element, each declaring the namespaces it uses.
struct TWriter {
    // Counts within one writer, so ids are unique inside one answer.
    int NextId = 1;
    // Finished elements for the end of the body. A multi-ref inside another takes the higher id
    // but is appended first, because the outer element is complete only after its fields are
    // written.
    QStringList Trailing;

    // Returns the markup of one value under the given name, calling itself for fields and items.
    // The name and the extra attributes go in unescaped, so they must already be valid XML.
    QString Element(const QString& name, const TFakeValue& v, const QString& extraAttrs = QString())
    {
        // A nil value is written in place even when marked multi-ref.
        if (v.IsMultiRef && v.Kind != TFakeValue::TKind::Nil) {
            const int id = NextId++;
            // The copy must have the mark cleared, or the call below would take this branch again
            // and never end.
            TFakeValue inner = v;
            inner.IsMultiRef = false;
            // The NS2 prefix used in an object's name is declared on that same element by the
            // Object case below.
            const QString elementName = v.Kind == TFakeValue::TKind::Object  ? QStringLiteral("NS2:") + v.TypeName
                                        : v.Kind == TFakeValue::TKind::Array ? QStringLiteral("SOAP-ENC:Array")
                                                                             : QStringLiteral("item");
            Trailing.append(Element(elementName, inner, QStringLiteral(" id=\"%1\"").arg(id)));
            return QStringLiteral("<%1 href=\"#%2\"/>").arg(name).arg(id);
        }
        QString out = QLatin1Char('<') + name + extraAttrs;
        switch (v.Kind) {
        case TFakeValue::TKind::Nil:
            out += QStringLiteral(" xsi:nil=\"true\"/>");
            return out;
        case TFakeValue::TKind::Simple:
            // For simple values TypeName already includes its prefix, which has to be one the
            // envelope head declares, such as xsd.
            if (!v.NoType && !v.TypeName.isEmpty())
                out += QStringLiteral(" xsi:type=\"%1\"").arg(Escape(v.TypeName, true));
            out += QLatin1Char('>') + Escape(v.Text) + QStringLiteral("</") + name + QLatin1Char('>');
            return out;
        case TFakeValue::TKind::Object: {
            // Declared again on each object, so a nested object of another namespace rebinds NS2
            // for itself alone.
            out += QStringLiteral(" xmlns:NS2=\"%1\"").arg(Escape(v.TypeNamespace, true));
            if (!v.NoType)
                out += QStringLiteral(" xsi:type=\"NS2:%1\"").arg(Escape(v.TypeName, true));
            out += QLatin1Char('>');
            for (const auto& f : v.Fields)
                out += Element(f.first, f.second);
            out += QStringLiteral("</") + name + QLatin1Char('>');
            return out;
        }
        case TFakeValue::TKind::Array: {
            out += QStringLiteral(" xmlns:NS3=\"%1\"").arg(Escape(v.TypeNamespace, true));
            if (!v.NoType)
                out += QStringLiteral(" xsi:type=\"SOAP-ENC:Array\"");
            // Two items of type TItem give NS3:TItem[2]. It is written even without xsi:type, as
            // the remaining sign that this is an array.
            out += QStringLiteral(" SOAP-ENC:arrayType=\"NS3:%1[%2]\">").arg(Escape(v.TypeName, true)).arg(v.Items.size());
            for (const auto& item : v.Items)
                out += Element(QStringLiteral("item"), item);
            out += QStringLiteral("</") + name + QLatin1Char('>');
            return out;
        }
        }
        return out;
    }
};

// Declares the prefixes the writer relies on, apart from NS1, NS2 and NS3, which are declared
// where they are used. The Envelope element is left open for the caller to close.
const char* const EnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

} // namespace

// Gives the namespace that answers of a service are written in; an unknown name gives an empty
// string.
QString FakeServiceNamespace(const QString& interfaceName)
{
    if (interfaceName == FakeService::Trade)
        return QStringLiteral("urn:UService-IKELM_SERV");
    if (interfaceName == FakeService::Login)
        return QStringLiteral("urn:LoginIntf-ILogin");
    if (interfaceName == FakeService::PathLoader)
        return QStringLiteral("urn:uPathLoaderIntf-IPathLoaderSrv");
    if (interfaceName == FakeService::Update)
        return QStringLiteral("urn:UpdateSrvIntf-IUpdateSrv");
    if (interfaceName == FakeService::Notices)
        return QStringLiteral("urn:QUVOInfoIntf-IQUVOInfo");
    return QString();
}

// Each record ends with the terminator, the last one included, so no records give an empty text.
// Fields are not escaped, so a value holding a separator or terminator would split.
QString FakeTradeText(const QList<QStringList>& records)
{
    QString out;
    for (const QStringList& r : records)
        out += r.join(QChar(FakeFieldSeparator)) + FakeRecordTerminator;
    return out;
}

// --- TRecordedRequest --------------------------------------------------------------------------

QByteArray TRecordedRequest::Header(const QByteArray& name) const
{
    // Header names are matched without regard to case, as HTTP asks; of repeated headers the first
    // one counts.
    for (const auto& h : Headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Tells a missing header from one sent empty, which Header answers alike.
bool TRecordedRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& h : Headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Takes the full path name as Flatten built it, with case mattering, and gives the first match.
// The pointer leads into Params and holds only while that list is unchanged.
const TRecordedParam* TRecordedRequest::FindParam(const QString& name) const
{
    for (const auto& p : Params) {
        if (p.Name == name)
            return &p;
    }
    return nullptr;
}

// A missing parameter and one without a value look alike here; FindParam tells them apart.
QString TRecordedRequest::Param(const QString& name) const
{
    const TRecordedParam* p = FindParam(name);
    return p ? p->Value : QString();
}

QString TRecordedRequest::ParamType(const QString& name) const
{
    const TRecordedParam* p = FindParam(name);
    return p ? p->Type : QString();
}

// Lists structures and arrays themselves as well as their nested entries, in the order of the
// request.
QStringList TRecordedRequest::ParamNames() const
{
    QStringList names;
    for (const auto& p : Params)
        names.append(p.Name);
    return names;
}

// Splits at the first equals sign, so NOTE=a=b gives a=b. The key ignores case, the first match
// wins, and fields without an equals sign are passed over.
QString TRecordedRequest::RequestValue(const QString& key) const
{
    for (const QString& f : RequestFields) {
        const int eq = f.indexOf(QLatin1Char('='));
        if (eq >= 0 && f.left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return f.mid(eq + 1);
    }
    return QString();
}

// Fills the record step by step and stops at the first fault with ParseError set. What was read
// before it stays, so even an unreadable request shows its method, path, headers and body.
TRecordedRequest FakeParseRequest(const QByteArray& method, const QString& path,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    TRecordedRequest r;
    r.Method = method;
    r.Path = path;
    r.Headers = headers;
    r.Body = body;
    r.Interface = ServiceOfPath(path);
    // Looks the header up in the record itself, so Headers must be set before this line. Quotes
    // around the value are kept.
    r.SoapAction = QString::fromUtf8(r.Header("SOAPAction"));

    QDomDocument doc;
    QString error;
    int line = 0, column = 0;
    // The second argument turns on namespace processing, without which localName and namespaceURI
    // would be empty.
    if (!doc.setContent(body, true, &error, &line, &column)) {
        r.ParseError = QStringLiteral("not XML: %1 at %2:%3").arg(error).arg(line).arg(column);
        return r;
    }
    const QDomElement envelope = doc.documentElement();
    // A SOAP 1.2 envelope has another namespace and ends here as well.
    if (envelope.localName() != QLatin1String("Envelope") || envelope.namespaceURI() != EnvNs) {
        r.ParseError = QStringLiteral("no SOAP 1.1 envelope");
        return r;
    }
    TReader reader;
    // Both passes must cover the same root element: the envelope is the document's root, so index
    // 0 means the same element in each.
    reader.Infos = ScanElements(body);
    reader.Index(envelope);

    const QDomElement header = envelope.firstChildElement(QStringLiteral("Header"));
    for (QDomElement h = header.firstChildElement(); !h.isNull(); h = h.nextSiblingElement()) {
        if (h.namespaceURI().isEmpty() && h.localName().isEmpty())
            continue;
        // Taken from the first header entry that has a namespace; later ones do not change it.
        if (r.HeaderNamespace.isEmpty())
            r.HeaderNamespace = h.namespaceURI();
        reader.Flatten(h, h.localName(), r.SoapHeaders, 0);
        if (h.localName() == QLatin1String("TAuthHeader"))
            r.HasAuthHeader = true;
    }
    // Read from the flattened entries, so an account sent by reference is found like one sent in
    // place.
    for (const auto& p : r.SoapHeaders) {
        if (p.Name == QLatin1String("TAuthHeader.Account"))
            r.Account = p.Value;
        else if (p.Name == QLatin1String("TAuthHeader.BaseType"))
            r.BaseType = p.Value;
        else if (p.Name == QLatin1String("TAuthHeader.TimeStamp"))
            r.TimeStamp = p.Value;
    }

    // Compares local name and namespace, so the prefix the client chose for the body does not
    // matter.
    QDomElement body_ = envelope.firstChildElement();
    while (!body_.isNull() && !(body_.localName() == QLatin1String("Body") && body_.namespaceURI() == EnvNs))
        body_ = body_.nextSiblingElement();
    if (body_.isNull()) {
        r.ParseError = QStringLiteral("no SOAP body");
        return r;
    }
    // The operation is the body's first element that is not a multi-reference target.
    QDomElement op = body_.firstChildElement();
    while (!op.isNull() && op.hasAttribute(QStringLiteral("id")))
        op = op.nextSiblingElement();
    // When all the elements carry an id, the first one is taken as the operation after all.
    if (op.isNull())
        op = body_.firstChildElement();
    if (op.isNull()) {
        r.ParseError = QStringLiteral("empty SOAP body");
        return r;
    }
    r.Operation = op.localName();
    r.OperationNamespace = op.namespaceURI();
    for (QDomElement p = op.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
        reader.Flatten(p, p.localName(), r.Params, 0);

    // Only the trade service packs its arguments as separated text into one Request parameter; the
    // others are read through Params alone.
    if (r.Interface == FakeService::Trade) {
        if (const TRecordedParam* request = r.FindParam(QStringLiteral("Request"))) {
            for (const QString& record : request->Value.split(FakeRecordTerminator)) {
                if (record.isEmpty())
                    continue;
                // Fields of all records end up in one flat list, without a mark where a record
                // ended.
                r.RequestFields += record.split(QChar(FakeFieldSeparator));
            }
        }
    }
    return r;
}

// --- values and answers ------------------------------------------------------------------------

TFakeValue TFakeValue::String(const QString& v) { return Raw(QStringLiteral("xsd:string"), v); }
TFakeValue TFakeValue::Int(qint32 v) { return Raw(QStringLiteral("xsd:int"), QString::number(v)); }
TFakeValue TFakeValue::Double(double v) { return Raw(QStringLiteral("xsd:double"), DoubleText(v)); }
TFakeValue TFakeValue::Boolean(bool v)
{
    return Raw(QStringLiteral("xsd:boolean"), v ? QStringLiteral("true") : QStringLiteral("false"));
}
// The text is sent as given, unchecked, so a test may also send a malformed date.
TFakeValue TFakeValue::DateTime(const QString& isoText) { return Raw(QStringLiteral("xsd:dateTime"), isoText); }

// The type must include its prefix here, unlike the type names given to Object and Array, which
// the writer prefixes itself.
TFakeValue TFakeValue::Raw(const QString& xsiType, const QString& text)
{
    TFakeValue v;
    v.TypeName = xsiType;
    v.Text = text;
    return v;
}

TFakeValue TFakeValue::Nil()
{
    TFakeValue v;
    v.Kind = TKind::Nil;
    return v;
}

TFakeValue TFakeValue::Object(const QString& typeNamespace, const QString& typeName,
                              QList<QPair<QString, TFakeValue>> fields)
{
    TFakeValue v;
    v.Kind = TKind::Object;
    v.TypeNamespace = typeNamespace;
    v.TypeName = typeName;
    v.Fields = std::move(fields);
    return v;
}

// The type named is that of the items, not of the array; it ends up in arrayType together with the
// count.
TFakeValue TFakeValue::Array(const QString& itemTypeNamespace, const QString& itemTypeName, QList<TFakeValue> items)
{
    TFakeValue v;
    v.Kind = TKind::Array;
    v.TypeNamespace = itemTypeNamespace;
    v.TypeName = itemTypeName;
    v.Items = std::move(items);
    return v;
}

// Returns the value itself for chaining. On a temporary the reference lives only to the end of the
// expression, so copy the result rather than keep the reference.
TFakeValue& TFakeValue::MultiRef(bool on)
{
    IsMultiRef = on;
    return *this;
}

TFakeValue& TFakeValue::WithoutType(bool on)
{
    NoType = on;
    return *this;
}

// Answers with status 500, which SOAP 1.1 prescribes for faults over HTTP. Code and text are
// escaped, but detailXml goes in as it is and must be well-formed.
TFakeReply TFakeReply::Fault(const QString& faultString, const QString& faultCode, const QString& detailXml)
{
    // Passing both texts to one arg call fills them in a single pass, so a %2 inside the fault
    // code stays plain text.
    QString xml = QString::fromUtf8(EnvelopeHead) +
                  QStringLiteral("<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>%1</faultcode><faultstring>%2</faultstring>")
                      .arg(Escape(faultCode), Escape(faultString));
    if (!detailXml.isEmpty())
        xml += QStringLiteral("<detail>") + detailXml + QStringLiteral("</detail>");
    xml += QStringLiteral("</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
    TFakeReply r;
    r.Status = 500;
    r.Body = xml.toUtf8();
    return r;
}

// A given page is sent unchanged; otherwise a small one is made from the status. 404 gives the
// title 404 Not Found, and a status outside the list is called Error.
TFakeReply TFakeReply::HtmlStatus(int status, const QByteArray& html)
{
    TFakeReply r;
    r.Status = status;
    r.ContentType = "text/html";
    if (!html.isEmpty()) {
        r.Body = html;
        return r;
    }
    QByteArray reason;
    switch (status) {
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 500: reason = "Internal Server Error"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    default: reason = "Error"; break;
    }
    r.Body = "<html><head><title>" + QByteArray::number(status) + ' ' + reason + "</title></head><body><h1>" + reason +
             "</h1></body></html>";
    return r;
}

// Status 200 with an XML content type, so that a client notices the trouble only when it parses
// the body.
TFakeReply TFakeReply::NotXml()
{
    return Raw(200, "text/xml; charset=utf-8", "this is not XML <<<");
}

// Well-formed XML whose root is no envelope, so parsing succeeds and the SOAP check has to fail.
TFakeReply TFakeReply::NotSoap()
{
    return Raw(200, "text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><answer><return>true</return></answer>");
}

TFakeReply TFakeReply::Raw(int status, const QByteArray& contentType, const QByteArray& body)
{
    TFakeReply r;
    r.Status = status;
    r.ContentType = contentType;
    r.Body = body;
    return r;
}

TFakeReply TFakeReply::ResetConnection()
{
    TFakeReply r;
    r.Reset = true;
    return r;
}

// The same mark as ResetConnection, with a delay beside it; no body is set.
TFakeReply TFakeReply::Stall(int ms)
{
    TFakeReply r;
    r.Reset = true;
    r.DelayMs = ms;
    return r;
}

TFakeResponse::TFakeResponse(const QString& serviceNamespace, const QString& operation)
    : FNamespace(serviceNamespace), FOperation(operation)
{
}

// Takes namespace and operation from the request, so the answer's element matches the call. A
// request to an unknown service gets an empty namespace.
TFakeResponse TFakeResponse::To(const TRecordedRequest& request)
{
    return TFakeResponse(FakeServiceNamespace(request.Interface), request.Operation);
}

// A second call replaces the value, whereas Out adds one more parameter each time, in the order of
// the calls.
TFakeResponse& TFakeResponse::Return(const TFakeValue& value)
{
    FReturn = value;
    return *this;
}

TFakeResponse& TFakeResponse::Out(const QString& name, const TFakeValue& value)
{
    FOut.append({name, value});
    return *this;
}

// Uses a fresh writer for each call, so ids start at 1 again and repeated calls give the same
// bytes.
QByteArray TFakeResponse::Envelope() const
{
    TWriter w;
    QString xml = QString::fromUtf8(EnvelopeHead);
    xml += QStringLiteral("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">");
    xml += QStringLiteral("<NS1:%1Response xmlns:NS1=\"%2\">").arg(FOperation, Escape(FNamespace, true));
    // Without a call to Return no return element is written, as for a procedure with out
    // parameters alone.
    if (FReturn)
        xml += w.Element(QStringLiteral("return"), *FReturn);
    for (const auto& o : FOut)
        xml += w.Element(o.first, o.second);
    xml += QStringLiteral("</NS1:%1Response>").arg(FOperation);
    for (int i = 0; i < w.Trailing.size(); ++i)  // grows while nested multi-refs are written
        xml += w.Trailing[i];
    xml += QStringLiteral("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    return xml.toUtf8();
}

TFakeReply TFakeResponse::Reply() const
{
    TFakeReply r;
    r.Body = Envelope();
    return r;
}

TTradeReply TTradeReply::Ok(const QString& response)
{
    TTradeReply r;
    r.Response = response;
    return r;
}

// A refusal by the exchange is an ordinary answer with a false result, not a SOAP fault.
TTradeReply TTradeReply::Refused(const QString& errMsg, qint32 errCode)
{
    TTradeReply r;
    r.Result = false;
    r.ErrMsg = errMsg;
    r.ErrCode = errCode;
    return r;
}

// Writes the out parameters an operation has, in a fixed order: GetDeals gives return, Response,
// Response1, ErrMsg and ErrCode. A new operation with other parameters needs its case here.
TFakeReply FakeTradeReply(const QString& operation, const TTradeReply& reply)
{
    // These operations answer with result and error alone; a Response text set in the reply is
    // dropped for them.
    static const QStringList setters = {
        QStringLiteral("RunSessionAdmission"), QStringLiteral("SetSessionStageClosed"),
        QStringLiteral("SetSessionStartTime"), QStringLiteral("DelDemandById"),
        QStringLiteral("AddLodarDeal"),        QStringLiteral("SetEditStatus"),
        QStringLiteral("SetSessionParams"),    QStringLiteral("SetPeriodTime"),
        QStringLiteral("SetPeriodActive"),     QStringLiteral("SetParticipantDepositState"),
    };
    TFakeResponse r(FakeServiceNamespace(FakeService::Trade), operation);
    r.Return(TFakeValue::Boolean(reply.Result));
    const bool reset = operation == QLatin1String("ResetInterface");
    if (!reset && !setters.contains(operation))
        r.Out(QStringLiteral("Response"), TFakeValue::String(reply.Response));
    if (operation == QLatin1String("GetDeals"))
        r.Out(QStringLiteral("Response1"), TFakeValue::String(reply.Response1));
    if (operation == QLatin1String("GetLodarSaleDemands") || operation == QLatin1String("GetLodarBuyDemands")) {
        r.Out(QStringLiteral("AllCount"), TFakeValue::Int(reply.AllCount));
        r.Out(QStringLiteral("FindCount"), TFakeValue::Int(reply.FindCount));
    }
    if (operation == QLatin1String("GetInactiveDemands"))
        r.Out(QStringLiteral("TotalCount"), TFakeValue::Int(reply.TotalCount));
    r.Out(QStringLiteral("ErrMsg"), TFakeValue::String(reply.ErrMsg));
    r.Out(QStringLiteral("ErrCode"), TFakeValue::Int(reply.ErrCode));
    return r.Reply();
}

// GetTime returns its number directly, without the ErrMsg and ErrCode that FakeTradeReply adds.
TFakeReply FakeTimeReply(double days)
{
    return TFakeResponse(FakeServiceNamespace(FakeService::Trade), QStringLiteral("GetTime"))
        .Return(TFakeValue::Double(days))
        .Reply();
}
