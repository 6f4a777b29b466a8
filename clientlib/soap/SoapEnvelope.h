#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <iterator>
#include <memory>
#include <optional>
#include <variant>

// SOAP 1.1 messages in the remote-procedure style with SOAP encoding, as the exchange's services
// speak them: every value carries its xsi:type, objects go as multi-reference elements in the body.

struct TSoapObject;
struct TSoapArray;

class TSoapValue {
public:
    enum class TKind { Nil, String, Int, Double, Boolean, DateTime, Object, Array };

    TSoapValue() = default;  // nil
    static TSoapValue String(const QString& v);
    static TSoapValue Int(qint32 v);
    static TSoapValue Double(double v);
    static TSoapValue Boolean(bool v);
    static TSoapValue DateTime(const QDateTime& v);  // written with its offset from UTC
    static TSoapValue Object(const TSoapObject& v);
    static TSoapValue Array(const TSoapArray& v);

    TKind Kind() const { return FKind; }
    const QString& AsString() const { return FString; }
    qint32 AsInt() const { return FInt; }
    double AsDouble() const { return FDouble; }
    bool AsBoolean() const { return FBool; }
    const QDateTime& AsDateTime() const { return FDateTime; }
    const TSoapObject& AsObject() const { return *FObject; }
    const TSoapArray& AsArray() const { return *FArray; }

private:
    TKind FKind = TKind::Nil;
    QString FString;
    qint32 FInt = 0;
    double FDouble = 0;
    bool FBool = false;
    QDateTime FDateTime;
    std::shared_ptr<const TSoapObject> FObject;
    std::shared_ptr<const TSoapArray> FArray;
};

struct TSoapField {
    QString Name;
    TSoapValue Value;
};

// An object of a registered class: its XML type and namespace, its properties in declared order.
struct TSoapObject {
    QString TypeNamespace;  // "urn:LoginClasses"
    QString TypeName;       // "TAuthorisationData"
    QList<TSoapField> Fields;
};

// A SOAP-encoded array of one element type.
struct TSoapArray {
    QString TypeNamespace;     // namespace of the array type
    QString TypeName;          // the array type's name
    QString ItemTypeNamespace;
    QString ItemTypeName;
    QList<TSoapValue> Items;
};

// Header elements written ahead to go with many calls, such as the header of a session: their
// text and how many namespace prefixes (NS1, NS2, ...) they take.
struct TSoapHeaderBlock {
    QByteArray Xml;
    int Prefixes = 0;
};
TSoapHeaderBlock WriteHeaderBlock(const QList<TSoapObject>& headers);

// One call: the operation element in the interface's namespace with the parameters in order,
// the header elements, and the SOAPAction to send.
struct TSoapCall {
    QString Namespace;   // "urn:UService-IKELM_SERV"
    QString Operation;   // "GetSessions"
    QString SoapAction;  // "urn:UService-IKELM_SERV#GetSessions"
    QList<TSoapObject> Headers;
    std::shared_ptr<const TSoapHeaderBlock> HeaderBlock;  // when set, sent in place of Headers
    QList<TSoapField> Params;
};

// The request envelope in UTF-8. Carriage returns in texts go as "&#13;", the control characters
// XML 1.0 forbids are dropped, the character 127 is kept.
QByteArray WriteEnvelope(const TSoapCall& call);

// An attribute of a read element, by local name.
struct TSoapAttribute {
    QString Name;
    QString Value;
};

// The attributes of one read element: "href", "id", "type", "nil", ... by local name; an xsi
// attribute wins over a same-named one of another namespace.
class TSoapAttributes {
public:
    TSoapAttributes() = default;
    TSoapAttributes(const TSoapAttribute* first, qsizetype count) : FFirst(first), FCount(count) {}

    const QString* Find(QStringView name) const;
    bool contains(QStringView name) const { return Find(name) != nullptr; }
    QString value(QStringView name) const;  // empty when missing
    qsizetype size() const { return FCount; }
    const TSoapAttribute* begin() const { return FFirst; }
    const TSoapAttribute* end() const { return FFirst + FCount; }

private:
    const TSoapAttribute* FFirst = nullptr;
    qsizetype FCount = 0;
};

struct TSoapNode;

// The child elements of a read element in document order, walked by their sibling links.
class TSoapChildren {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = const TSoapNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = const TSoapNode* const*;
        using reference = const TSoapNode*;

        const_iterator() = default;
        explicit const_iterator(const TSoapNode* node) : FNode(node) {}
        const TSoapNode* operator*() const { return FNode; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& other) const { return FNode == other.FNode; }
        bool operator!=(const const_iterator& other) const { return FNode != other.FNode; }

    private:
        const TSoapNode* FNode = nullptr;
    };

    TSoapChildren() = default;
    TSoapChildren(const TSoapNode* first, qsizetype count) : FFirst(first), FCount(count) {}

    const_iterator begin() const { return const_iterator(FFirst); }
    const_iterator end() const { return const_iterator(); }
    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    const TSoapNode* first() const { return FFirst; }
    const TSoapNode* operator[](qsizetype index) const;  // walks the siblings

private:
    const TSoapNode* FFirst = nullptr;
    qsizetype FCount = 0;
};

// A read element: local names only, prefixes ignored. The elements of one answer live in one flat
// list owned by its TSoapResponse; children and attributes are views into it.
struct TSoapNode {
    QString LocalName;
    QString NamespaceUri;
    TSoapAttributes Attributes;
    QString Text;  // the element's own text
    TSoapChildren Children;
    const TSoapNode* NextSibling = nullptr;

    const TSoapNode* Child(QStringView localName) const;  // first child of that local name
    bool IsNil() const;                                    // xsi:nil="true" or "1"
    QString XsiTypeLocalName() const;                      // local part of xsi:type, may be empty
};

inline TSoapChildren::const_iterator& TSoapChildren::const_iterator::operator++()
{
    FNode = FNode->NextSibling;
    return *this;
}

struct TSoapFault {
    QString FaultCode;
    QString FaultString;
    QString FaultActor;
    QString Detail;  // the detail element's text content
};

// A response envelope: a fault or the operation's response element, whose children are the
// return value ("return") and the in/out parameters by name; href="#id" references are followed.
// Parse throws ESoapError when the bytes are not a SOAP envelope with a body.
class TSoapResponse {
public:
    static TSoapResponse Parse(const QByteArray& xml);

    bool IsFault() const { return FFault.has_value(); }
    const TSoapFault& Fault() const { return *FFault; }

    const TSoapNode* ResponseElement() const;             // null for a fault
    const TSoapNode* Part(const QString& name) const;     // a child of the response element, resolved
    const TSoapNode* Resolve(const TSoapNode* node) const;  // follows href to the element with that id
    const TSoapNode* Field(const TSoapNode* object, const QString& name) const;  // a property, resolved

private:
    struct TTree;
    std::shared_ptr<const TTree> FTree;  // shared by copies: nodes point into it
    const TSoapNode* FResponse = nullptr;
    std::optional<TSoapFault> FFault;
};

// Typed reading of a resolved node. A missing (null) or nil node gives the default; a value that
// is not of the type throws ESoapError. Booleans: true, false, 1, 0. Doubles: any XML Schema form
// (1, -1.5, 1.5E3, INF, -INF, NaN). Date-times: XML Schema dateTime with or without an offset.
QString SoapString(const TSoapNode* node, const QString& def = QString());
qint32 SoapInt(const TSoapNode* node, qint32 def = 0);
double SoapDouble(const TSoapNode* node, double def = 0);
bool SoapBoolean(const TSoapNode* node, bool def = false);
QDateTime SoapDateTime(const TSoapNode* node);

// An in/out (var) parameter of a call: the caller's variable, sent as it stands and then
// overwritten from the answer.
struct TSoapVarParam {
    const char* Name;
    std::variant<QString*, qint32*> Var;
};

// Appends each variable's current value to the call's parameters, in order.
void AddSoapVarParams(TSoapCall& call, const QList<TSoapVarParam>& vars);

// Gives each variable the answer's part of its name. Everything is read before anything is
// assigned, so a malformed value leaves the caller's variables as they were; a value the answer
// lacks stays as sent.
void ReadSoapVarParams(const TSoapResponse& response, const QList<TSoapVarParam>& vars);
