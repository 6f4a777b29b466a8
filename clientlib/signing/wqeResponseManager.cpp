/*
 * Turns the crypto service's XML replies into certificate records, verification results or stream
 * contents. Each public method passes its own body to Read, which parses the bytes into a node
 * tree, has CheckReply test the root and then runs the body on it. The helpers report trouble by
 * throwing, and Read turns that into false and a message. Values are copied out as the body
 * proceeds, so the outputs count only when the result is true. No members are used, so calls do
 * not depend on one another.
 */
#include "clientlib/signing/wqeResponseManager.h"

#include "clientlib/signing/wqeTimeManager.h"
#include "platform/Cp1251.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// A reply failure with its own text.
struct TReplyFailure {
    // Read hands this text to the caller unchanged, in place of the method's general message.
    QString Text;
};
// The reply cannot be read as the format says: the reader's general text.
struct TUnreadable {};

// The small document tree the readers walk: the rules speak of nodes in document order, first
// children and node values, which a stream reader does not keep.
struct TXmlNode {
    enum TKind { Element, Text, Comment, ProcessingInstruction, Declaration, Doctype };
    TKind Kind = Element;
    QString Name;   // elements: the qualified name as written
    QString Value;  // texts, comments, instructions
    std::vector<std::pair<QString, QString>> Attributes;
    // Parents own their children by pointer, so a node keeps its address while this vector grows;
    // the stack of open elements in Parse relies on that. Pointers returned by Attribute and Child
    // last only as long as the document.
    std::vector<std::unique_ptr<TXmlNode>> Children;
};

// Returns the first match, or null when there is none, so a caller can tell a missing attribute
// from an empty one. The pointer refers into the element.
const QString* Attribute(const TXmlNode& element, const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    for (const auto& [key, value] : element.Attributes) {
        if (key.compare(name, cs) == 0)
            return &value;
    }
    return nullptr;
}

// Deeper nesting than any reply has is refused: the tree is freed recursively.
constexpr size_t MaxDepth = 200;

// Parses the document; whitespace-only text between markup is dropped. Throws TUnreadable.
std::unique_ptr<TXmlNode> Parse(const QByteArray& bytes)
{
    // A nameless node stands for the document and holds the top-level nodes: declaration,
    // comments, root element.
    auto document = std::make_unique<TXmlNode>();
    // The last entry is the element whose content is being read. The document stays at the bottom,
    // so back() is valid throughout.
    std::vector<TXmlNode*> open{document.get()};
    QString pending;  // character data not yet placed, so that split tokens join

    auto add = [&](TXmlNode::TKind kind) -> TXmlNode& {
        auto node = std::make_unique<TXmlNode>();
        node->Kind = kind;
        TXmlNode& ref = *node;
        open.back()->Children.push_back(std::move(node));
        return ref;
    };
    // Places the collected text under the innermost open element. Only the four XML whitespace
    // characters count as blank, so a no-break space is content. Text that is not blank keeps its
    // surrounding whitespace.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        const bool blank = std::all_of(pending.cbegin(), pending.cend(), [](QChar c) {
            return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        });
        if (!blank)
            add(TXmlNode::Text).Value = pending;
        pending.clear();
    };

    QXmlStreamReader reader(bytes);
    // Names are kept exactly as written, prefix included, and a prefix does not have to be
    // declared.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // CDATA falls through to the switch and becomes a separate node. An element holding "a"
        // and then a CDATA section "b" therefore has two text children, of which TextOf reads only
        // "a".
        if (token == QXmlStreamReader::Characters && !reader.isCDATA()) {
            pending += reader.text();
            continue;
        }
        // This has to come before the switch opens or closes an element; otherwise the text would
        // land under the wrong parent or after the node that follows it.
        flush();
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // CheckReply expects the root at index 1, so this node matters: a reply without a
            // declaration has its root at index 0.
            if (!reader.documentVersion().isEmpty())
                add(TXmlNode::Declaration).Name = QStringLiteral("xml");
            break;
        case QXmlStreamReader::DTD:
            add(TXmlNode::Doctype).Value = reader.text().toString();
            break;
        case QXmlStreamReader::StartElement: {
            // The document occupies one entry, so at the n-th nested element the size is n: 200
            // levels pass and the 201st throws.
            if (open.size() > MaxDepth)
                throw TUnreadable{};
            TXmlNode& element = add(TXmlNode::Element);
            element.Name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                element.Attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            open.push_back(&element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (open.size() > 1)
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:  // CDATA sections stay nodes of their own
            add(TXmlNode::Text).Value = reader.text().toString();
            break;
        case QXmlStreamReader::Comment:
            add(TXmlNode::Comment).Value = reader.text().toString();
            break;
        case QXmlStreamReader::ProcessingInstruction: {
            TXmlNode& pi = add(TXmlNode::ProcessingInstruction);
            pi.Name = reader.processingInstructionTarget().toString();
            pi.Value = reader.processingInstructionData().toString();
            break;
        }
        case QXmlStreamReader::EntityReference:  // an entity the parser could not resolve
        case QXmlStreamReader::Invalid:
            throw TUnreadable{};
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not prove that the document
    // was complete.
    if (reader.hasError())
        throw TUnreadable{};
    return document;
}

// The text of an element: its first child's value without leading and trailing line feeds and
// tabs, as 8-bit text. Missing: empty; present without any content: unreadable.
QByteArray TextOf(const TXmlNode* element)
{
    if (!element)
        return {};
    if (element->Children.empty())
        throw TUnreadable{};
    const TXmlNode& first = *element->Children.front();
    // Only the first child counts. If it is an element, the result is empty rather than a failure,
    // even when text follows it; a node of another kind supplies its own value.
    const QString value = first.Kind == TXmlNode::Element ? QString() : first.Value;
    qsizetype begin = 0, end = value.size();
    // Spaces are kept: a value of line feed, tab, "ab c ", line feed becomes "ab c " with its
    // trailing space.
    auto strip = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\t'); };
    while (begin < end && strip(value[begin]))
        ++begin;
    while (end > begin && strip(value[end - 1]))
        --end;
    return ToCp1251(begin == end ? value : value.mid(begin, end - begin));
}

// The root follows the declaration; an error report is turned into its text.
const TXmlNode& CheckReply(const TXmlNode& document)
{
    // The root is found by position: index 0 is the declaration and index 1 has to be the root. A
    // comment or a doctype between them is reported as a missing OperationResponse.
    if (document.Children.size() < 2)
        throw TReplyFailure{QStringLiteral("НЕ удалось получить корневой элемент из xml: ")};
    const TXmlNode& root = *document.Children[1];
    if (root.Kind != TXmlNode::Element || root.Name != QLatin1String("OperationResponse"))
        throw TReplyFailure{QStringLiteral("НЕ удалось найти тэг: OperationResponse")};
    const QString* type = Attribute(root, QStringLiteral("Type"));
    if (!type)
        throw TReplyFailure{QStringLiteral("НЕ удалось определить тип ответа от CryptoService")};
    // The service's own message travels as an exception, so no body runs on an error report. It is
    // taken from the first child whatever its name. That child has to be an element with content:
    // bare text inside the root has no children, so TextOf throws and the general text is used.
    if (*type == QLatin1String("errorReport")) {
        if (root.Children.empty())
            throw TReplyFailure{QStringLiteral("НЕ удалось прочесть ошибку от CryptoService")};
        throw TReplyFailure{FromCp1251(TextOf(root.Children.front().get()))};
    }
    return root;
}

// Looks at direct children only and returns the first of several with the same name. A null parent
// is accepted, so lookups can be nested: if the outer element is absent, the inner call returns
// null as well.
const TXmlNode* Child(const TXmlNode* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (const auto& child : parent->Children) {
        if (child->Kind == TXmlNode::Element && child->Name == name)
            return child.get();
    }
    return nullptr;
}

// The text of the first child whose Oid attribute (name in any case) equals the OID exactly.
// The containers hold elements only: anything else met before the match makes the reply unreadable.
QByteArray ByOid(const TXmlNode* container, const char* oid)
{
    // An absent container reads like one without the OID, which lets callers search optional
    // sections without a test of their own.
    if (!container)
        return {};
    const QString wanted = QString::fromLatin1(oid);
    for (const auto& child : container->Children) {
        if (child->Kind != TXmlNode::Element)
            throw TUnreadable{};
        const QString* value = Attribute(*child, QStringLiteral("Oid"), Qt::CaseInsensitive);
        // The search ends at the first match even if its text is empty, so a later duplicate is
        // not consulted. A child without an Oid attribute is passed over.
        if (value && *value == wanted)
            return TextOf(child.get());
    }
    return {};
}

// The order string tells the converter how the day, month and year are arranged. Whatever the
// converter throws becomes TUnreadable, so callers have one kind of failure to expect.
TDateTime DateOf(const QByteArray& text, const char* order)
{
    try {
        return TTimeManager().ConvertDateTimeStringToTDateTime(FromCp1251(text), QString::fromLatin1(order));
    } catch (...) {
        throw TUnreadable{};
    }
}

// The first non-empty of the sources, each read only when those before it gave nothing.
template <typename... F>
QByteArray FirstText(F&&... sources)
{
    // The fold over the comma operator runs from left to right and repeats the test before each
    // source. With sources giving "", "12" and "34" the result is "12" and the third is not
    // called. The argument order is thus the priority order, and an exception from a source ends
    // the search instead of moving on.
    QByteArray text;
    ((text.isEmpty() ? (void)(text = sources()) : (void)0), ...);
    return text;
}

// The same search for dates, with 0 standing for "nothing found"; a source that really yields 0 is
// therefore passed over.
template <typename... F>
TDateTime FirstDate(F&&... sources)
{
    TDateTime value = 0;
    ((value == 0 ? (void)(value = sources()) : (void)0), ...);
    return value;
}

// ExtKeyUsage is consulted only when LegalStatus is absent, not when LegalStatus lacks the wanted
// children. The order of the names in the list decides, not their order in the reply, and the
// first one present ends the search even without a Description.
QByteArray LegalStatusDescription(const TXmlNode* extensions)
{
    const TXmlNode* status = Child(extensions, QStringLiteral("LegalStatus"));
    if (!status)
        status = Child(extensions, QStringLiteral("ExtKeyUsage"));
    for (const char* name : {"ArtificalPerson", "PrivatePerson", "SmallUndertaker"}) {
        if (const TXmlNode* person = Child(status, QString::fromLatin1(name))) {
            const QString* description = Attribute(*person, QStringLiteral("Description"));
            return description ? ToCp1251(*description) : QByteArray();
        }
    }
    return {};
}

// A section missing from the reply leaves its fields untouched, while a section that is present
// overwrites them, with empty text for OIDs it does not hold. A record that is used again can
// therefore keep old values, which is why the list reader creates a new one for each certificate.
void FillCertificate(const TXmlNode& certificate, TCertificateInfo& info)
{
    if (const TXmlNode* validity = Child(&certificate, QStringLiteral("CertificateValidity"))) {
        info.ValidFrom = DateOf(TextOf(Child(validity, QStringLiteral("NotBefore"))), "yyyy-mm-dd");
        info.ValidTo = DateOf(TextOf(Child(validity, QStringLiteral("NotAfter"))), "yyyy-mm-dd");
    }
    if (const TXmlNode* s = Child(&certificate, QStringLiteral("Subject"))) {
        // The 2.5.4 OIDs are the standard X.500 attribute types and mean the same under Subject
        // and Issuer, so the container alone tells whose name is read.
        info.SubjectCommonName = ByOid(s, "2.5.4.3");
        info.SubjectOrganizationName = ByOid(s, "2.5.4.10");
        info.SubjectCountryName = ByOid(s, "2.5.4.6");
        info.SubjectCity = ByOid(s, "2.5.4.7");
        info.SubjectRegion = ByOid(s, "2.5.4.8");
        info.SubjectDistrict = ByOid(s, "1.3.6.1.4.1.12156.2.2.5");
        info.SubjectStreet = ByOid(s, "2.5.4.9");
        info.SubjectZip = ByOid(s, "2.5.4.17");
        info.SubjectTitle = ByOid(s, "2.5.4.12");
        info.SubjectOrganizationUnit = ByOid(s, "2.5.4.11");
        info.SubjectSurName = ByOid(s, "2.5.4.4");
        info.SubjectSubjectName = ByOid(s, "2.5.4.41");
        info.PassportInfo = ByOid(s, "1.3.6.1.4.1.12156.2.2.17");
    }
    if (const TXmlNode* i = Child(&certificate, QStringLiteral("Issuer"))) {
        info.IssuerCommonName = ByOid(i, "2.5.4.3");
        info.IssuerOrganizationName = ByOid(i, "2.5.4.10");
        info.IssuerCountryName = ByOid(i, "2.5.4.6");
        info.IssuerCity = ByOid(i, "2.5.4.7");
        info.IssuerRegion = ByOid(i, "2.5.4.8");
        info.IssuerStreet = ByOid(i, "2.5.4.9");
        info.IssuerMail = ByOid(i, "1.2.840.113549.1.9.1");
    }
    if (const TXmlNode* e = Child(&certificate, QStringLiteral("Extensions"))) {
        // One lookup feeds two fields: the key identifier extension serves as the certificate's ID
        // in Unicode and is also stored as 8-bit text.
        const QByteArray keyId = ByOid(e, "2.5.29.14");
        info.IDCertificate = FromCp1251(keyId);
        info.Keyldentifier = keyId;
        info.IssuerKeyldentifier = ByOid(e, "2.5.29.35");
        info.KeyUsage = ByOid(e, "2.5.29.15");
        info.PassportSerial = FirstText([&] { return ByOid(e, "1.3.6.1.4.1.12656.5.3"); },
                                        [&] { return ByOid(e, "1.2.112.1.2.1.1.1.1.1"); });
        // The second source is not an OID lookup but a search by tag names, used only if the OID
        // gives no text.
        info.IncorporationForm = FirstText([&] { return ByOid(e, "1.2.643.6.3.1.2.1"); },
                                           [&] { return LegalStatusDescription(e); });
        info.UNP = FirstText([&] { return ByOid(e, "1.3.6.1.4.1.12156.2.2.18"); },
                             [&] { return ByOid(e, "1.3.6.1.4.1.12656.104.3"); },
                             [&] { return ByOid(e, "1.2.112.1.3.1.1.1.4.1"); },
                             [&] { return ByOid(e, "1.2.112.1.2.1.1.1.1.2"); });
        info.SubjectType = ByOid(e, "2.5.29.19");
        info.ExtendedKeyUsage = ByOid(e, "2.5.29.37");

        // The credential data may sit in three places: directly among the extensions, in a
        // container searched by Oid, or in one whose children have tag names. Either pointer may
        // be null, and the lookups then give empty text.
        const TXmlNode* procurationOids = Child(e, QStringLiteral("zizuzav-Procuration"));
        const TXmlNode* procuration = Child(e, QStringLiteral("Procuration"));
        // A tag that is absent gives empty text, but one that is present without content throws,
        // which makes the whole certificate unreadable.
        auto named = [&](const char* name) { return TextOf(Child(procuration, QString::fromLatin1(name))); };
        info.SubjectCredentialDocum = FirstText([&] { return ByOid(e, "1.3.6.1.4.1.12156.2.2.2.1"); },
                                                [&] { return ByOid(procurationOids, "1.3.6.1.4.1.12156.2.2.2.1"); },
                                                [&] { return named("ProcurationType"); });
        info.SubjectCredentialNum = FirstText([&] { return ByOid(e, "1.3.6.1.4.1.12156.2.2.2.2"); },
                                              [&] { return ByOid(procurationOids, "1.3.6.1.4.1.12156.2.2.2.2"); },
                                              [&] { return named("ProcurationNumber"); });
        // The order string belongs to the place and not to the field: Oid elements put the day
        // first, as in 05-03-2020, and named tags the year, as in 2020-03-05. A new source needs
        // the order that its own format uses.
        auto credentialDate = [&](const char* oid, const char* name) {
            return FirstDate([&] { return DateOf(ByOid(e, oid), "dd-mm-yyyy"); },
                             [&] { return DateOf(ByOid(procurationOids, oid), "dd-mm-yyyy"); },
                             [&] { return DateOf(named(name), "yyyy-mm-dd"); });
        };
        info.SubjectCredentialDate = credentialDate("1.3.6.1.4.1.12156.2.2.2.3", "ProcurationIssueDate");
        info.SubjectCredentialDateBegin = credentialDate("1.3.6.1.4.1.12156.2.2.2.4", "PrivilegesStartTime");
        info.SubjectCredentialDateEnd = credentialDate("1.3.6.1.4.1.12156.2.2.2.5", "PrivilegesEndTime");
        // The mere presence of the nested tag grants the flag; its content is not read.
        info.IsCanBeVisitor =
            Child(Child(e, QStringLiteral("QUVO-TradePermissions")), QStringLiteral("QUVO-VisitorPermission")) != nullptr;
    }
    if (const TXmlNode* k = Child(&certificate, QStringLiteral("SubjectPublicKeyInfo"))) {
        // SignPublicKey is the fallback for a PublicKey tag that is absent or blank after
        // stripping. A PublicKey tag without any content throws before the fallback is tried.
        info.PublicKey = FirstText([&] { return TextOf(Child(k, QStringLiteral("PublicKey"))); },
                                   [&] { return TextOf(Child(k, QStringLiteral("SignPublicKey"))); });
    }
}

// Writes the bytes at the stream's position and rewinds it.
void WriteAndRewind(QIODevice& stream, const QByteArray& bytes)
{
    if (!stream.isOpen() && !stream.open(QIODevice::ReadWrite))
        throw TUnreadable{};
    // A partial write counts as a failure, so the caller is not told of success with a truncated
    // value.
    if (stream.write(bytes) != bytes.size())
        throw TUnreadable{};
    // The caller can then read the value from the start without seeking.
    stream.seek(0);
}

// Exceptions from parsing, checking and the body all end here, including those of the standard
// library. The document lives only during this call, so a body has to copy what it wants to keep.
template <typename F>
bool Read(const QByteArray& buffer, qint32 size, QString& errorMessage, const QString& generalText, F&& body)
{
    try {
        // The buffer may be longer than the reply, so size sets the limit. A negative size gives
        // no bytes, and a size of 10 on a buffer of 4 gives those 4.
        const QByteArray bytes = buffer.left(qMax<qint32>(size, 0));
        const std::unique_ptr<TXmlNode> document = Parse(bytes);
        body(CheckReply(*document));
        return true;
    } catch (const TReplyFailure& failure) {
        errorMessage = failure.Text;
    } catch (...) {
        errorMessage = generalText;
    }
    return false;
}

} // namespace

bool TResponseManager::XmlBufWithCertificatesToCertificateList(const QByteArray& xmlBufferWithCertificates,
                                                               qint32 sizeXmlBuffer,
                                                               TArrayCertificateInfo& ACetificateList,
                                                               QString& AErrorMessage) const
{
    // Read writes the message only on failure, so it is cleared first to keep an old one from
    // outliving a success.
    AErrorMessage.clear();
    ACetificateList.clear();
    return Read(xmlBufferWithCertificates, sizeXmlBuffer, AErrorMessage,
                QStringLiteral("Ошибка при получении списка сертификатов из xml-буфера. "), [&](const TXmlNode& root) {
                    if (root.Children.empty())
                        throw TReplyFailure{QStringLiteral("НЕ удалось найти тэг: Certificates")};
                    if (root.Children.front()->Kind != TXmlNode::Element)
                        throw TUnreadable{};
                    // The container is accepted by its position as the root's first child; its tag
                    // name is not compared.
                    const TXmlNode& container = *root.Children.front();
                    const QString* amount = Attribute(container, QStringLiteral("ValidAmount"));
                    if (!amount)
                        throw TReplyFailure{QStringLiteral("НЕ удалось найти aтрибут: ValidAmountв тэге: Certificates")};
                    bool ok = false;
                    // Text that is not a plain decimal number, such as an empty value, is refused,
                    // and so is a negative one. Zero is valid and gives an empty list with a true
                    // result.
                    const int count = amount->toInt(&ok, 10);
                    if (!ok || count < 0)
                        throw TUnreadable{};
                    try {
                        for (const auto& child : container.Children) {
                            // The amount is an upper limit, not a promise. With an amount of 2 and
                            // three certificates the first two are read; with 5 and three, all
                            // three are, and the call still succeeds. Children of other kinds or
                            // names do not count towards it.
                            if (qsizetype(ACetificateList.size()) >= count)
                                break;
                            if (child->Kind != TXmlNode::Element || child->Name != QLatin1String("Certificate"))
                                continue;
                            auto record = std::make_unique<TCertificateInfo>();
                            FillCertificate(*child, *record);
                            ACetificateList.push_back(std::move(record));
                        }
                    } catch (...) {
                        // The list is all or nothing: one certificate that cannot be read discards
                        // those before it. The new exception also replaces the cause, so the
                        // caller gets this text whatever went wrong inside.
                        ACetificateList.clear();
                        throw TReplyFailure{QStringLiteral("Ошибка при заполнении списка сертификатов")};
                    }
                });
}

bool TResponseManager::GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray& xmlBufferWithSignature,
                                                                 qint32 sizeXmlBuffer, QIODevice& ASignature,
                                                                 TCertificateInfo& ACertificateInfo,
                                                                 QString& AErrorMessage) const
{
    AErrorMessage.clear();
    return Read(xmlBufferWithSignature, sizeXmlBuffer, AErrorMessage,
                QStringLiteral("Ошибка при получении подписи и информации о сертификате из xml-буфера"),
                [&](const TXmlNode& root) {
                    const TXmlNode* certificate = Child(&root, QStringLiteral("Certificate"));
                    if (!certificate)
                        throw TReplyFailure{QStringLiteral("НЕ удалось найти тэг: Certificate")};
                    // The record is filled before the signature is looked at, so it may have
                    // changed even if the call fails later. The stream is written last and stays
                    // untouched when the signature is missing.
                    FillCertificate(*certificate, ACertificateInfo);
                    const QByteArray signature = TextOf(Child(&root, QStringLiteral("Signature")));
                    if (signature.isEmpty())
                        throw TReplyFailure{QStringLiteral("НЕ удалось извлечь подпись из ответа CryptoService ")};
                    WriteAndRewind(ASignature, signature);
                });
}

// A true result means that the reply could be read, not that the signature is valid; the verdicts
// are in AVerifyInfo.
bool TResponseManager::GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray& xmlBufferWithVerifyData,
                                                                  qint32 sizeXmlBuffer, TVerifyInfo& AVerifyInfo,
                                                                  TCertificateInfo& ACertificateInfo,
                                                                  QString& AErrorMessage) const
{
    AErrorMessage.clear();
    return Read(xmlBufferWithVerifyData, sizeXmlBuffer, AErrorMessage,
                QStringLiteral("Ошибка при получении подписи и информации о сертификате из xml-буфера"),
                [&](const TXmlNode& root) {
                    const TXmlNode* certificate = Child(&root, QStringLiteral("Certificate"));
                    if (!certificate)
                        throw TReplyFailure{QStringLiteral("НЕ удалось найти тэг: Certificate")};
                    FillCertificate(*certificate, ACertificateInfo);

                    const QByteArray certificateValid = TextOf(Child(&root, QStringLiteral("CertificateValid")));
                    // A missing verdict stops the reading with its own message, so that its
                    // absence is not taken for an answer.
                    if (certificateValid.isEmpty())
                        throw TReplyFailure{
                            QStringLiteral("НЕ удалось извлечь валидность сертификата из ответа CryptoService ")};
                    if (certificateValid == "no") {
                        AVerifyInfo.CertificateValid = false;
                        // The description is read on this branch only; on the other one the field
                        // keeps what the caller had in it.
                        AVerifyInfo.CertificateValidDescription =
                            FromCp1251(TextOf(Child(&root, QStringLiteral("CertificateValidDescription"))));
                    } else {
                        AVerifyInfo.CertificateValid = true;
                    }

                    const QByteArray signatureValid = TextOf(Child(&root, QStringLiteral("SignatureValid")));
                    if (signatureValid.isEmpty())
                        throw TReplyFailure{
                            QStringLiteral("НЕ удалось извлечь валидность подписи из ответа CryptoService ")};
                    if (signatureValid == "no") {
                        AVerifyInfo.SignatureValid = false;
                        AVerifyInfo.SignatureValidDescription =
                            FromCp1251(TextOf(Child(&root, QStringLiteral("SignatureValidDescription"))));
                    } else {
                        AVerifyInfo.SignatureValid = true;
                    }

                    // The date comes last, so a date that cannot be read fails the call although
                    // both verdicts have been stored by then.
                    AVerifyInfo.SigningDate = DateOf(TextOf(Child(&root, QStringLiteral("SigningTime"))), "yyyy-mm-dd");
                });
}

bool TResponseManager::GetSoapFromXmlBuff(const QByteArray& xmlBufferWithSoap, qint32 sizeXmlBuffer, QIODevice* ASoap,
                                          QString& AErrorMessage) const
{
    AErrorMessage.clear();
    return Read(xmlBufferWithSoap, sizeXmlBuffer, AErrorMessage, QStringLiteral("Ошибка при получении Soap из xml-буфера"),
                [&](const TXmlNode& root) {
                    const TXmlNode* soap = Child(&root, QStringLiteral("SOAP"));
                    if (!soap)
                        throw TUnreadable{};
                    const QString* encoding = Attribute(*soap, QStringLiteral("Encoding"));
                    // The comparison is case-sensitive. The attribute is only checked: the text
                    // goes to the stream still in Base64, and decoding is left to the caller.
                    if (!encoding || *encoding != QLatin1String("Base64"))
                        throw TReplyFailure{QStringLiteral("НЕизвестная кодировка контента")};
                    const QByteArray text = TextOf(soap);
                    if (text.isEmpty())
                        throw TReplyFailure{QStringLiteral("НЕ удалось извлечь soap из ответа CryptoService ")};
                    // The stream is tested only after the reply, so a faulty reply is reported as
                    // such even when no stream was passed.
                    if (!ASoap)
                        throw TReplyFailure{QStringLiteral("Внутренняя ошибка")};
                    WriteAndRewind(*ASoap, text);
                });
}

bool TResponseManager::GetIapFromXmlBuff(const QByteArray& xmlBufferWithIap, qint32 sizeXmlBuffer, QIODevice& AIap,
                                         QByteArray& ASignPublicKey, QByteArray& ACrptPublicKey,
                                         QString& AErrorMessage) const
{
    AErrorMessage.clear();
    // Both keys start out empty, so a failure before they are read cannot leave keys from an
    // earlier reply.
    ASignPublicKey.clear();
    ACrptPublicKey.clear();
    return Read(xmlBufferWithIap, sizeXmlBuffer, AErrorMessage, QStringLiteral("Ошибка при получении Iap из xml-буфера"),
                [&](const TXmlNode& root) {
                    const TXmlNode* iap = Child(&root, QStringLiteral("IAP"));
                    if (!iap)
                        throw TUnreadable{};
                    const QString* encoding = Attribute(*iap, QStringLiteral("Encoding"));
                    if (!encoding || *encoding != QLatin1String("Base64"))
                        throw TReplyFailure{QStringLiteral("НЕизвестная кодировка контента")};
                    const QByteArray text = TextOf(iap);
                    if (text.isEmpty())
                        throw TReplyFailure{QStringLiteral("НЕ удалось извлечь iap из ответа CryptoService ")};
                    // The stream is written before the keys are read, so a reply without a signing
                    // key fails with the stream already filled.
                    WriteAndRewind(AIap, text);

                    // Two reply forms are accepted. A single PublicKey goes to ASignPublicKey and
                    // leaves ACrptPublicKey empty; otherwise SignPublicKey is required and
                    // CrptPublicKey is read beside it.
                    ASignPublicKey = TextOf(Child(&root, QStringLiteral("PublicKey")));
                    if (ASignPublicKey.isEmpty()) {
                        ASignPublicKey = TextOf(Child(&root, QStringLiteral("SignPublicKey")));
                        if (ASignPublicKey.isEmpty())
                            throw TReplyFailure{
                                QStringLiteral("НЕ удалось извлечь SignPublicKey из ответа CryptoService ")};
                        // A missing encryption key is not a failure here: the lookup gives empty
                        // text, which the caller has to expect.
                        ACrptPublicKey = TextOf(Child(&root, QStringLiteral("CrptPublicKey")));
                    }
                });
}
