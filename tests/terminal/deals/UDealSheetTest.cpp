/*
 * Checks the deal sheet from the service's text replies to the saved workbook and the button that
 * starts it all. DealSheetCells turns the firm, trader and deal records into positioned texts,
 * CreateDealInfoSheet writes them into a copy of the template and hands the saved path to the
 * opener, and the button tests run the three service calls in front of that with the poll timer
 * stopped. The fixture replaces the template path, documents folder and opener, so files go to a
 * temporary folder and no program starts. It also saves and restores the global session, format
 * and currency values, which the tests change.
 */
#include "clientlib/soap/SoapErrors.h"
#include "platform/Exceptions.h"
#include "platform/SpecialFolders.h"
#include "terminal/deals/UDealSheet.h"
#include "terminal/deals/UDealsTab.h"
#include "terminal/common/ULodarClntLib.h"
#include "terminal/main/UMain.h"
#include "terminal/service/UModule.h"
#include "terminal/common/USessions.h"
#include "tests/common/RecordingMessageBoxes.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TradeServiceDouble.h"
#include "tests/fakes/FakeDealSheetData.h"
#include "tests/fakes/FakeLoginService.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// "#127" stands for the field separator, as the exchange's documents write it.
QString T(const char* text)
{
    // The same marker replacement as for the service's other replies: one character 127 stands
    // where the literal has "#127".
    return QString::fromUtf8(text).replace(QStringLiteral("#127"), QString(QChar(127)));
}

QString U(const char* text)
{
    // Plain decoding for expected texts, with no marker replaced.
    return QString::fromUtf8(text);
}

// The first two records are the deal's parties and fill columns 2 and 6. The type-4 record adds a
// client to the first party, the type-3 record one to the second. The last record repeats the
// second party's number, so its name and branch are written but its number is not.
const char* const FourFirms =
    "REG_NUMBER=190012345#127FIRM_INFO=ОАО «Агро-Трейд», г. Минск#127NAME_BRANCH=Минский филиал#127ID_FIRM_TYPE=1~b5u@"
    "REG_NUMBER=290054321#127FIRM_INFO=ОАО «Северный элеватор»#127NAME_BRANCH=Витебский филиал#127ID_FIRM_TYPE=1~b5u@"
    "REG_NUMBER=590011223#127FIRM_INFO=СПК «Рассвет»#127NAME_BRANCH=Борисовский участок#127ID_FIRM_TYPE=4~b5u@"
    "REG_NUMBER=290054321#127FIRM_INFO=КСУП «Полесье»#127NAME_BRANCH=#127ID_FIRM_TYPE=3~b5u@";
// Both parties act for themselves: no type-3 or type-4 record follows.
const char* const TwoFirms =
    "REG_NUMBER=190012345#127FIRM_INFO=ОАО «Агро-Трейд», г. Минск#127NAME_BRANCH=Минский филиал#127ID_FIRM_TYPE=1~b5u@"
    "REG_NUMBER=290054321#127FIRM_INFO=ОАО «Северный элеватор»#127NAME_BRANCH=Витебский филиал#127ID_FIRM_TYPE=1~b5u@";
// Order matters: the first trader goes to column 2, the second to column 6.
const char* const TwoTraders =
    "FIO=Иванов Иван Иванович#127REG_NUMBER=T-0111~b5u@FIO=Петров Павел Сергеевич#127REG_NUMBER=T-0205~b5u@";

// The deal's parameters; a key given in changes replaces its value (an empty key list keeps all).
QString DealParams(const std::map<QString, QString>& changes = {})
{
    // The price is given per thousand tonnes while the quantity is in tonnes, so the sheet must
    // show 1890500 / 1000 = 1 890,50. The sums have a point as decimal sign, unlike the texts on
    // the sheet.
    const QList<QPair<const char*, const char*>> fields{
        {"NUM_DEAL", "15-00042"},
        {"DATE_REG", "25.03.2014"},
        {"REG_NUMBER", "15-00042"},
        {"NAME_GOOD", "Сахар белый"},
        {"STANDART", "ГОСТ 33222-2015"},
        {"LOCATION", "г. Минск, ул. Складская, 5"},
        {"LOT_VALUE", "10.5"},
        {"NAME_ED_IZM", "т"},
        {"PRICE", "1890500"},
        {"ED_IZM", "т"},
        {"PRICE_ED_IZM", "тыс. т"},
        {"VALUTA", "BYN"},
        {"ACT", "1"},
        {"ACT%", "20"},
        {"SUM_ACT", "3969.05"},
        {"SUM_DEAL", "23814.3"},
        {"DELIVERY_CONDITION", "Франко-склад продавца"},
        {"USL_OPL", "предоплата 100 %"},
        {"DELIVERY_PERIOD", "30 дней"},
        {"ADD_INFORMATION", "нет"},
        {"FIRM_MADE", "ОАО «Агро-Трейд»"},
        {"FINANCE_SOURCE", "Собственные средства"},
    };
    QStringList out;
    for (const auto& f : fields) {
        const QString key = QLatin1String(f.first);
        // A changed key must be one of the list above; another one is never looked up and has no
        // effect.
        const auto changed = changes.find(key);
        out << key + QLatin1Char('=') + (changed != changes.end() ? changed->second : U(f.second));
    }
    // Joined with the real separator, so the result needs no pass through T.
    return out.join(QChar(127)) + QStringLiteral("~b5u@");
}

using TCellMap = std::map<std::pair<int, int>, QString>;

TCellMap ToMap(const QList<TDealSheetCell>& cells)
{
    TCellMap map;
    // Marks a text that is appended to the template's own, so a wrong flag shows up as a wrong
    // text when maps are compared. If two cells had the same position, the later would win.
    for (const TDealSheetCell& c : cells)
        map[{c.Row, c.Column}] = c.AfterTemplateText ? QStringLiteral("<template>") + c.Text : c.Text;
    return map;
}

// The repository's template parts zipped, as the build does.
QString BuildTemplate(const QString& folder)
{
    // The parts are found relative to this source file, so the source tree must still be where it
    // was at compile time.
    const QString sources = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../../resources/dealinfo/xlsx");
    const QString target = folder + QStringLiteral("/dealinfo.xlsx");
    QuaZip zip(target);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    // Hidden files have to be asked for: "_rels/.rels" starts with a dot, and without it the
    // package would lack its root relations.
    QDirIterator it(QDir::cleanPath(sources), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QFile in(path);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QuaZipFile out(&zip);
        // Entry names are relative to the parts' folder, such as "xl/styles.xml", because readers
        // look the parts up under these names.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly, QuaZipNewInfo(QDir(QDir::cleanPath(sources)).relativeFilePath(path))));
        out.write(in.readAll());
        // QuaZip writes one entry at a time, so each is closed before the next is opened.
        out.close();
        ++count;
    }
    // Closing writes the archive's directory; before that the file cannot be read as a zip.
    zip.close();
    // Catches a wrong or incomplete source folder here rather than as an odd failure in a later
    // test.
    EXPECT_EQ(count, 7) << qPrintable(sources);
    return target;
}

// The cells of a worksheet part read on their own: shared and inline strings by reference.
std::map<QString, QString> SheetTexts(const QByteArray& sheet, const QByteArray& sharedStrings)
{
    QStringList shared;
    {
        QXmlStreamReader r(sharedStrings);
        // The first condition advances the reader and the second looks at the same token. Each
        // "si" opens a new string and its "t" parts are joined, so a string in several runs comes
        // out whole and keeps its index.
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("si"))
                shared << QString();
            else if (r.isStartElement() && r.name() == QLatin1String("t"))
                shared.last() += r.readElementText();
    }
    std::map<QString, QString> cells;
    QXmlStreamReader r(sheet);
    // Hold the attributes of the latest "c" element, because the text arrives later in its child
    // elements.
    QString ref, type;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == QLatin1String("c")) {
            ref = r.attributes().value(QStringLiteral("r")).toString();
            type = r.attributes().value(QStringLiteral("t")).toString();
        } else if (r.name() == QLatin1String("v") && type == QLatin1String("s")) {
            // The "v" of a shared string is an index into the list. A "v" of any other type
            // matches no branch, so plain numbers do not get into the map.
            cells[ref] = shared.value(r.readElementText().toInt());
        } else if (r.name() == QLatin1String("t")) {
            // Joins the runs of an inline string. An empty "t" still makes an entry, which lets a
            // test tell a cell with empty text from one that is not there.
            cells[ref] += r.readElementText();
        }
    }
    // The loop also ends on malformed XML, so without this check a broken sheet would look like a
    // short one.
    EXPECT_FALSE(r.hasError()) << qPrintable(r.errorString());
    return cells;
}

// The attributes of a row element of a worksheet part.
QXmlStreamAttributes RowAttributes(const QByteArray& sheet, int row)
{
    QXmlStreamReader r(sheet);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("row") &&
            r.attributes().value(QStringLiteral("r")) == QString::number(row))
            return r.attributes();
    // For an absent row the set is empty: hasAttribute gives false and a height read from it is 0.
    return {};
}

// Session, formats and currencies of a Russian-speaking user in session 15.
class DealSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved ahead of the first assertion: TearDown runs even after a fatal failure in SetUp
        // and would otherwise write back the members' initial values.
        FSavedSection = CurrentSectionId;
        FSavedSession = CurrentSessionId;
        FSavedLocal = LocalFormatSettings;
        FSavedCurrencies = Currencies;
        FSavedName = InternalName;
        CurrentSectionId = 1;
        CurrentSessionId = 15;
        InternalName = QStringLiteral("Kestrona");
        // A set locale instead of the machine's: the decimal comma, the digit grouping and the
        // day.month.year dates in the expected texts depend on it.
        LocalFormatSettings = FormatSettingsFromLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // The third value is the number of decimals: an amount in BYN shows two, one in JPY none.
        Currencies = {{QStringLiteral("933"), QStringLiteral("BYN"), 2, 1},
                      {QStringLiteral("392"), QStringLiteral("JPY"), 0, 0.021}};
        ASSERT_TRUE(Dir.isValid());
        // Only named, not created, so that its absence proves that nothing was written.
        Documents = Dir.path() + QStringLiteral("/Documents");
        Template = BuildTemplate(Dir.path());
        TDealSheetEnvironment env;
        env.TemplatePath = Template;
        env.DocumentsFolder = Documents;
        env.ExeName = QStringLiteral("Kestrona");
        // Records the path instead of starting a program. It captures the fixture, so the
        // environment is reset in TearDown while the fixture still exists.
        env.OpenDocument = [this](const QString& path) { Opened << path; };
        SetDealSheetEnvironment(env);
    }

    void TearDown() override
    {
        ResetDealSheetEnvironment();
        CurrentSectionId = FSavedSection;
        CurrentSessionId = FSavedSession;
        LocalFormatSettings = FSavedLocal;
        Currencies = FSavedCurrencies;
        InternalName = FSavedName;
    }

    QString SavedPath() const
    {
        // Holds for the default deal in session 15 only; a test that changes the date or the
        // number needs another path.
        return Documents + U("/QUVO/Kestrona/2014.25.03_Кавенторика_15/15-00042.xlsx");
    }

    QTemporaryDir Dir;
    QString Documents;
    QString Template;
    QStringList Opened;
    TRecordingMessageBoxes Boxes;

private:
    int FSavedSection = 0;
    int FSavedSession = 0;
    TFormatSettings FSavedLocal;
    QVector<TCurrency> FSavedCurrencies;
    QString FSavedName;
};

// --- the cells -------------------------------------------------------------------------------

TEST_F(DealSheetTest, CellsOfADealWithRepresentedClients)
{
    // DealParams already has real separators and no marker, so T leaves it as it is. In the
    // expected cells, true means that the text follows what the template's cell says: (6,3) adds
    // only the 15.
    const QList<TDealSheetCell> cells = DealSheetCells(T(FourFirms), T(TwoTraders), T(DealParams().toUtf8()), 15);
    // In the order they are written; (12,6) is left out: the type-3 firm has the second firm's number.
    const QList<TDealSheetCell> expected{
        {6, 1, U("Кавенторика"), false},
        {6, 3, U("15"), true},
        {6, 5, U("25.03.2014"), false},
        {10, 2, U("190012345"), false},
        {10, 6, U("290054321"), false},
        {11, 2, U("ОАО «Агро-Трейд», г. Минск"), false},
        {11, 6, U("ОАО «Северный элеватор»"), false},
        {12, 2, U("590011223"), false},
        {13, 2, U("СПК «Рассвет»"), false},
        {13, 6, U("КСУП «Полесье»"), false},
        {14, 2, U("Борисовский участок"), false},
        {14, 6, U(""), false},
        {15, 2, U("Иванов Иван Иванович,  T-0111"), false},
        {15, 6, U("Петров Павел Сергеевич,  T-0205"), false},
        {18, 1, U("15-00042"), false},
        {18, 2, U("Сахар белый"), false},
        {18, 3, U("ГОСТ 33222-2015"), false},
        {18, 4, U("г. Минск, ул. Складская, 5"), false},
        {18, 5, U("10.5 т"), false},
        {18, 6, U("1 890,50 BYN"), false},
        {18, 7, U("20%"), false},
        {18, 8, U("3 969,05 BYN"), false},
        {18, 9, U("23 814,30 BYN"), false},
        {18, 10, U("Франко-склад продавца"), false},
        {19, 1, U("предоплата 100 %"), true},
        {20, 1, U("30 дней"), true},
        {21, 1, U("нет"), true},
        {22, 1, U("ОАО «Агро-Трейд»"), true},
        {23, 1, U("Собственные средства"), true},
    };
    // Fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(cells.size(), expected.size());
    for (qsizetype i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i], expected[i]) << "cell " << i << ": (" << cells[i].Row << "," << cells[i].Column << ") "
                                         << qPrintable(cells[i].Text);
}

TEST_F(DealSheetTest, CellsFollowTheFirmRecordsAndTheDealTerms)
{
    // Gives the tables a short way to say that a position must not be written. Positions a case
    // doesn't list are not checked.
    const std::optional<QString> absent;
    struct TCase {
        const char* Name;
        QString Firms;
        std::map<QString, QString> Deal;
        std::map<std::pair<int, int>, std::optional<QString>> Expected;  // nullopt: not written
    };
    // The numbers to follow: 1890.5 in the quantity's own unit prints the same as 1890500 per
    // thousand. "1 890,5" is no number for the reader and counts as 0. 12345.5 in a currency
    // without decimals rounds to 12 346, and 1E300 is too large to format, so dots take its place.
    const TCase cases[] = {
        {"two firms: rows 12 and 13 keep the template, own branches",
         T(TwoFirms), {},
         {{{12, 2}, absent}, {{12, 6}, absent}, {{13, 2}, absent}, {{13, 6}, absent},
          {{14, 2}, U("Минский филиал")}, {{14, 6}, U("Витебский филиал")}}},
        {"a type-4 firm like the first: only its branch is taken, even an empty one",
         T(TwoFirms) + T("REG_NUMBER=190012345#127FIRM_INFO=ОАО «Агро-Трейд», г. Минск#127NAME_BRANCH=#127ID_FIRM_TYPE=4~b5u@"),
         {},
         {{{12, 2}, absent}, {{13, 2}, absent}, {{14, 2}, U("")}, {{14, 6}, U("Витебский филиал")}}},
        {"two type-4 records: the later wins; a fifth record and other types are not read",
         T(TwoFirms) + T("REG_NUMBER=111#127FIRM_INFO=Первый клиент#127NAME_BRANCH=Ф1#127ID_FIRM_TYPE=4~b5u@"
                         "REG_NUMBER=222#127FIRM_INFO=Второй клиент#127NAME_BRANCH=Ф2#127ID_FIRM_TYPE=4~b5u@"
                         "REG_NUMBER=333#127FIRM_INFO=Пятый#127NAME_BRANCH=Ф5#127ID_FIRM_TYPE=3~b5u@"),
         {},
         {{{12, 2}, U("222")}, {{13, 2}, U("Второй клиент")}, {{14, 2}, U("Ф2")}, {{12, 6}, absent},
          {{14, 6}, U("Витебский филиал")}}},
        {"a record of another type is ignored",
         T(TwoFirms) + T("REG_NUMBER=444#127FIRM_INFO=Банк#127NAME_BRANCH=Ф#127ID_FIRM_TYPE=2~b5u@"),
         {},
         {{{12, 2}, absent}, {{12, 6}, absent}, {{14, 2}, U("Минский филиал")}}},
        {"no VAT charged",
         T(TwoFirms), {{QStringLiteral("ACT"), QStringLiteral("0")}},
         {{{18, 7}, U("-")}, {{18, 8}, U("-")}, {{18, 9}, U("23 814,30 BYN")}}},
        {"the rate sent with its per cent sign",
         T(TwoFirms), {{QStringLiteral("ACT%"), QStringLiteral("20%")}},
         {{{18, 7}, U("20%")}}},
        {"the price in the quantity's own unit",
         T(TwoFirms), {{QStringLiteral("PRICE"), QStringLiteral("1890.5")}, {QStringLiteral("PRICE_ED_IZM"), U("т")}},
         {{{18, 6}, U("1 890,50 BYN")}}},
        {"whole units and amounts that are no number",
         T(TwoFirms),
         {{QStringLiteral("VALUTA"), QStringLiteral("JPY")}, {QStringLiteral("PRICE"), QStringLiteral("1 890,5")},
          {QStringLiteral("SUM_DEAL"), QStringLiteral("12345.5")}},
         {{{18, 6}, U("0 JPY")}, {{18, 9}, U("12 346 JPY")}}},
        {"an amount beyond the fixed point",
         T(TwoFirms), {{QStringLiteral("SUM_DEAL"), QStringLiteral("1E300")}},
         {{{18, 9}, U("... BYN")}}},
    };
    for (const TCase& c : cases) {
        // Compared as a map, since these cases are about single positions and not about the
        // writing order.
        const TCellMap cells = ToMap(DealSheetCells(c.Firms, T(TwoTraders), DealParams(c.Deal), 15));
        for (const auto& [at, text] : c.Expected) {
            const auto found = cells.find(at);
            // Three outcomes: a position expected absent must not be found, an expected one that
            // is missing is reported, and only a found one is compared. Reading through the end
            // iterator would be undefined.
            if (!text)
                EXPECT_EQ(found, cells.end()) << c.Name << ": (" << at.first << "," << at.second << ") written";
            else if (found == cells.end())
                ADD_FAILURE() << c.Name << ": (" << at.first << "," << at.second << ") missing";
            else
                EXPECT_EQ(found->second, *text) << c.Name << ": (" << at.first << "," << at.second << ")";
        }
    }
}

TEST_F(DealSheetTest, ReadingFailsWithoutBothPartiesOrWithoutADate)
{
    // Parties and traders are taken by index 0 and 1. One record therefore fails at index 1, an
    // empty reply already at index 0.
    const char* const oneFirm = "REG_NUMBER=190012345#127FIRM_INFO=ОАО «Агро-Трейд»~b5u@";
    const char* const oneTrader = "FIO=Иванов Иван Иванович#127REG_NUMBER=T-0111~b5u@";
    const struct {
        QString Firms, Traders, Deal;
        const char* Message;
    } cases[] = {
        {T(oneFirm), T(TwoTraders), DealParams(), "List index out of bounds (1)"},
        {QString(), T(TwoTraders), DealParams(), "List index out of bounds (0)"},
        {T(TwoFirms), T(oneTrader), DealParams(), "List index out of bounds (1)"},
        {T(TwoFirms), T(TwoTraders), DealParams({{QStringLiteral("DATE_REG"), QStringLiteral("2014-03-25")}}),
         "'2014-03-25' is not a valid date"},
        {T(TwoFirms), T(TwoTraders), DealParams({{QStringLiteral("DATE_REG"), QString()}}), "'' is not a valid date"},
    };
    for (const auto& c : cases) {
        // Caught by hand because the message is checked as well as the type; an exception of
        // another type leaves the loop and fails the test.
        try {
            DealSheetCells(c.Firms, c.Traders, c.Deal, 15);
            ADD_FAILURE() << c.Message << ": no failure";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
}

// --- folder and file names ---------------------------------------------------------------------

TEST_F(DealSheetTest, FolderNamePutsTheDayBeforeTheMonth)
{
    // Year, day, month: 25.03.2014 gives 2014.25.03, and 05.11.2013 gives 2013.05.11, where 05 is
    // the day.
    EXPECT_EQ(DealSheetFolderName(QStringLiteral("25.03.2014"), 15), U("2014.25.03_Кавенторика_15"));
    EXPECT_EQ(DealSheetFolderName(QStringLiteral("05.11.2013"), 7), U("2013.05.11_Кавенторика_7"));
    // The text has the right form, but February has no 31st, so the date is refused and no folder
    // name is made.
    EXPECT_THROW(DealSheetFolderName(QStringLiteral("31.02.2014"), 15), EConvertError);
    EXPECT_EQ(DealSheetPath(QStringLiteral("/home/u/Documents"), QStringLiteral("Kestrona"), U("2014.25.03_Кавенторика_15"),
                            QStringLiteral("15-00042.xlsx")),
              U("/home/u/Documents/QUVO/Kestrona/2014.25.03_Кавенторика_15/15-00042.xlsx"));
}

TEST_F(DealSheetTest, FileAndSheetNamesFromTheServiceAreMadeSafe)
{
    // The two names follow different rules. A file name loses trailing dots and spaces and becomes
    // "_" when nothing is left. A sheet name keeps those and also quotes, angle brackets and
    // character 127, but drops apostrophes at its ends, replaces square brackets and has a default
    // name for an empty number.
    const struct {
        QString NumDeal;
        QString File;
        QString Sheet;
    } cases[] = {
        {QStringLiteral("15-00042"), QStringLiteral("15-00042.xlsx"), QStringLiteral("15-00042")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("___.._etc_passwd.xlsx"), QStringLiteral(".._.._etc_passwd")},
        {QStringLiteral(".."), QStringLiteral("_.xlsx"), QStringLiteral("..")},
        {QString(), QStringLiteral("_.xlsx"), U("Лист1")},
        {QStringLiteral("a\\b:c*?\"<>|"), QStringLiteral("a_b_c______.xlsx"), QStringLiteral("a_b_c__\"<>|")},
        {QStringLiteral("x\ny") + QChar(127) + QStringLiteral(". "), QStringLiteral("x_y_.xlsx"),
         QStringLiteral("x_y") + QChar(127) + QStringLiteral(". ")},
        {QStringLiteral("'[15]'"), QStringLiteral("'[15]'.xlsx"), QStringLiteral("_15_")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DealSheetFileName(c.NumDeal), c.File) << qPrintable(c.NumDeal);
        EXPECT_EQ(DealSheetSheetName(c.NumDeal), c.Sheet) << qPrintable(c.NumDeal);
    }
    // A name stays within 255 bytes of a file system's name; the sheet name within 31 characters.
    const QString longName(300, QChar(0x044F));
    // The letter takes two bytes in UTF-8: 125 x 2 = 250, and the five bytes of ".xlsx" make
    // exactly 255.
    EXPECT_EQ(DealSheetFileName(longName), QString(125, QChar(0x044F)) + QStringLiteral(".xlsx"));
    EXPECT_EQ(DealSheetSheetName(longName), QString(31, QChar(0x044F)));
    // A character outside the basic plane is two UTF-16 units: never cut between them.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString thirtyAndEmoji = QString(30, QLatin1Char('7')) + emoji + QStringLiteral("99");
    // 30 digits and the two units of the character make 32. A cut at 31 would split the pair, so
    // the whole character goes and 30 remain.
    EXPECT_EQ(DealSheetSheetName(thirtyAndEmoji), QString(30, QLatin1Char('7')));
    const QString twentyNineAndEmoji = QString(29, QLatin1Char('7')) + emoji + QStringLiteral("99");
    // 29 + 2 = 31 just fits, so the character stays and only the "99" is cut.
    EXPECT_EQ(DealSheetSheetName(twentyNineAndEmoji), QString(29, QLatin1Char('7')) + emoji);
}

// --- the workbook --------------------------------------------------------------------------------

TEST_F(DealSheetTest, WritesTheSheetIntoACopyOfTheTemplateAndOpensIt)
{
    // Read before the call, as the state that the untouched parts are compared with.
    const QMap<QString, QByteArray> before = TXlsxWorkbook::ReadPackage(Template);
    CreateDealInfoSheet(T(FourFirms), T(TwoTraders), DealParams());

    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    // Fatal, as everything below reads the file at this path.
    ASSERT_EQ(Opened, QStringList{SavedPath()});
    const QMap<QString, QByteArray> saved = TXlsxWorkbook::ReadPackage(SavedPath());
    // No part is added or lost. The map sorts its keys, so the order of entries in the archive
    // plays no part.
    EXPECT_EQ(saved.keys(), before.keys());
    // Everything but the sheet and the workbook's sheet list stays as it was.
    for (const QString& part : {QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                                QStringLiteral("xl/_rels/workbook.xml.rels"), QStringLiteral("xl/styles.xml"),
                                QStringLiteral("xl/sharedStrings.xml")})
        EXPECT_EQ(saved.value(part), before.value(part)) << qPrintable(part);
    EXPECT_TRUE(saved.value(QStringLiteral("xl/workbook.xml")).contains(R"(<sheet name="15-00042" sheetId="1" r:id="rId1"/>)"));

    // Read with the test's own parser and not with TXlsxWorkbook, so a mistake shared by its
    // writing and reading cannot hide.
    const std::map<QString, QString> cells =
        SheetTexts(saved.value(QStringLiteral("xl/worksheets/sheet1.xml")), saved.value(QStringLiteral("xl/sharedStrings.xml")));
    // A missing cell gets a text of its own, otherwise it would pass for a cell that is there but
    // empty, such as F14.
    const auto cell = [&](const char* ref) {
        const auto it = cells.find(QLatin1String(ref));
        return it == cells.end() ? QStringLiteral("<none>") : it->second;
    };
    EXPECT_EQ(cell("A6"), U("Кавенторика"));
    EXPECT_EQ(cell("C6"), U("Торговая сессия № 15"));      // an inline string of the template extended
    EXPECT_EQ(cell("A19"), U("Условия оплаты: предоплата 100 %"));  // a shared string extended
    EXPECT_EQ(cell("A23"), U("Источник финансирования: Собственные средства"));
    EXPECT_EQ(cell("B12"), U("590011223"));
    EXPECT_EQ(cell("F12"), U("-"));  // the template's content: the condition failed
    EXPECT_EQ(cell("F14"), U(""));
    EXPECT_EQ(cell("I18"), U("23 814,30 BYN"));
    EXPECT_EQ(cell("A17"), U("Код сделки"));  // not in the map: as in the template
    EXPECT_EQ(cell("A10"), U("Регистрационный номер"));

    // With a line of 15 points, the least heights are 15 x 1.5 = 22.5, 15 x 1.8 = 27 and 15 x 1.3
    // = 19.5. A text that wraps makes the row higher, hence only a lower bound.
    const QByteArray sheet = saved.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Fitted rows: a height at least one line times the factor, still automatic.
    for (const auto& [row, least] : std::map<int, double>{{11, 22.5}, {13, 22.5}, {14, 22.5}, {18, 22.5}, {19, 27}, {21, 19.5}}) {
        const QXmlStreamAttributes a = RowAttributes(sheet, row);
        EXPECT_GE(a.value(QStringLiteral("ht")).toDouble(), least) << row;
        EXPECT_FALSE(a.hasAttribute(QStringLiteral("customHeight"))) << row;
    }
    // The header of row 17 has long captions in narrow columns but is not fitted.
    EXPECT_FALSE(RowAttributes(sheet, 17).hasAttribute(QStringLiteral("ht")));
    // The title row keeps its own height.
    EXPECT_EQ(RowAttributes(sheet, 1).value(QStringLiteral("ht")), QStringLiteral("22.5"));
}

TEST_F(DealSheetTest, FittedHeightGrowsWithWrappedLines)
{
    // Uses the workbook class directly, without a deal: set a text, fit the row, then read the
    // height, since the height follows the text present at the time of fitting.
    TXlsxWorkbook book;
    book.Open(Template);
    EXPECT_EQ(book.SheetName(), U("Сделка"));
    EXPECT_EQ(book.GetCellText(19, 1), U("Условия оплаты: "));
    // Reading outside the sheet gives an empty text and is no failure.
    EXPECT_EQ(book.GetCellText(30, 30), QString());  // beyond the sheet
    book.SetCellText(19, 1, QStringLiteral("short"));
    book.AutofitRow(19, 1.8);
    EXPECT_DOUBLE_EQ(book.RowHeight(19), 27);  // one line of 15 points
    // A through J are 172 characters wide: 400 characters take three lines.
    book.SetCellText(19, 1, QString(400, QLatin1Char('x')));
    // 400 / 172 is a little over two, so three lines: 3 x 15 x 1.8 = 81.
    book.AutofitRow(19, 1.8);
    EXPECT_DOUBLE_EQ(book.RowHeight(19), 81);
    // A row that does not exist yet is made, at one line.
    book.AutofitRow(40, 1.3);
    EXPECT_DOUBLE_EQ(book.RowHeight(40), 19.5);
    // A cell written outside the template's cells is placed in order and read back.
    book.SetCellText(18, 12, QStringLiteral("L"));
    // The ampersand and the angle bracket must be escaped on writing. An XML parser turns a bare
    // carriage return and line feed into a line feed, so the return comes back only if it was
    // written as a character reference.
    book.SetCellText(2, 1, QStringLiteral("A2 & <b>\r\n"));
    const QString saved = Dir.path() + QStringLiteral("/out.xlsx");
    book.Save(saved);
    // A second object, so that the values come from the file and not from the first one's memory.
    TXlsxWorkbook again;
    again.Open(saved);
    EXPECT_EQ(again.GetCellText(18, 12), QStringLiteral("L"));
    EXPECT_EQ(again.GetCellText(2, 1), QStringLiteral("A2 & <b>\r\n"));
    EXPECT_DOUBLE_EQ(again.RowHeight(40), 19.5);
    // No shared strings are passed: L18 can have its text only if it was written inline, as an
    // index would find nothing.
    const std::map<QString, QString> cells = SheetTexts(TXlsxWorkbook::ReadPackage(saved).value(QStringLiteral("xl/worksheets/sheet1.xml")), {});
    EXPECT_EQ(cells.at(QStringLiteral("L18")), QStringLiteral("L"));
}

TEST_F(DealSheetTest, TheSameDealWrittenAgainReplacesTheFile)
{
    CreateDealInfoSheet(T(TwoFirms), T(TwoTraders), DealParams());
    // Same date, session and number, thus the same path; only the goods differ, which shows whose
    // content remains.
    CreateDealInfoSheet(T(TwoFirms), T(TwoTraders), DealParams({{QStringLiteral("NAME_GOOD"), U("Рапс")}}));
    EXPECT_EQ(Opened, (QStringList{SavedPath(), SavedPath()}));
    TXlsxWorkbook book;
    book.Open(SavedPath());
    EXPECT_EQ(book.GetCellText(18, 2), U("Рапс"));
    // The folder holds the one file: no numbered copy and no temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(SavedPath()).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("15-00042.xlsx")});
}

TEST_F(DealSheetTest, WhenNoProgramOpensTheFileABoxSaysWhereItIs)
{
    const QString path = Dir.path() + U("/15-00042.xlsx");
    // The first two openers are the Unix commands that do nothing but exit with success and with
    // failure; the third cannot be started.
    const struct {
        const char* Opener;
        bool Box;
    } cases[] = {
        {"true", false},                  // a program took it
        {"false", true},                  // the opener found none
        {"/nonexistent/opener", true},    // no opener at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Opener);
        Boxes.Clear();
        bool done = false;
        OpenSavedDocument(path, QString::fromLatin1(c.Opener));
        // The opener is not waited for: the box comes from the event loop. The timer lives no longer
        // than this round, whose flag it sets.
        QObject round;
        QTimer::singleShot(1500, &round, [&done] { done = true; });
        // Ends at the first box or when the 1.5 seconds are over. The case without a box always
        // uses that time up, as it has nothing else to wait for; the 5 seconds are only an upper
        // limit.
        WaitUntil([&] { return done || !Boxes.Boxes().isEmpty(); }, 5000);
        if (c.Box) {
            ASSERT_EQ(Boxes.Boxes().size(), 1);
            EXPECT_EQ(Boxes.Boxes()[0].Text, U("Файл сохранён: ") + path);
            EXPECT_EQ(Boxes.Boxes()[0].Caption, "Kestrona");
        } else {
            EXPECT_TRUE(Boxes.Boxes().isEmpty());
        }
    }
}

TEST_F(DealSheetTest, AMissingTemplateIsReportedAndNothingIsWritten)
{
    // SetUp has already built the template, so it is removed here to make the case.
    QFile::remove(Template);
    // A missing template ends in a box and a normal return, whereas an unreadable one throws.
    CreateDealInfoSheet(T(TwoFirms), T(TwoTraders), DealParams());
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    const TMessageBoxRequest& box = Boxes.Boxes().first();
    EXPECT_EQ(box.Caption, QStringLiteral("Kestrona"));
    EXPECT_EQ(box.Text, U("Не найден шаблон файла для формирования информации о сделке. Переустановите программу!"));
    EXPECT_EQ(box.Kind, TMsgKind::Error);
    EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
    EXPECT_TRUE(Opened.isEmpty());
    // Not even the folder is made: the template is looked for before anything is created.
    EXPECT_FALSE(QFileInfo::exists(Documents));
}

TEST_F(DealSheetTest, FailuresToReadOrToSaveWriteNothingAndOpenNothing)
{
    // No trader records: reading fails before the documents folder is touched.
    EXPECT_THROW(CreateDealInfoSheet(T(TwoFirms), QString(), DealParams()), EConvertError);
    EXPECT_FALSE(QFileInfo::exists(Documents));
    // Saving where a folder of the file's name stands fails; the folder may be there already.
    ASSERT_TRUE(QDir().mkpath(SavedPath()));
    // The folder just made has the very path of the workbook, so no file can be put there and the
    // failure comes from saving, not from reading.
    try {
        CreateDealInfoSheet(T(TwoFirms), T(TwoTraders), DealParams());
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        // Only the start is compared; the reason after the colon is left open.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot save the workbook \"") + SavedPath() + QStringLiteral("\":")))
            << qPrintable(e.Message());
    }
    // The opener comes after a successful save, so a failed one must leave this list empty.
    EXPECT_TRUE(Opened.isEmpty());
    // A template that is no workbook.
    QFile::remove(Template);
    // The file exists this time, so the check for a missing template passes and the unpacking has
    // to fail.
    QFile bad(Template);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip");
    bad.close();
    EXPECT_THROW(CreateDealInfoSheet(T(TwoFirms), T(TwoTraders), DealParams()), Exception);
    EXPECT_TRUE(Opened.isEmpty());
}

// --- the button ----------------------------------------------------------------------------------

// The scripted service that also looks at the poll timer while each call runs.
class TSheetService : public TTradeServiceDouble {
public:
    // Gets the operation's name before the scripted answer is given, so it sees the state in which
    // the call was made.
    std::function<void(const QString&)> During;

protected:
    bool CallBoolean(const TTradeCall& call) override
    {
        // Calling an empty std::function would throw, and a service made without a hook has an
        // empty one.
        if (During)
            During(QLatin1String(call.Operation));
        return TTradeServiceDouble::CallBoolean(call);
    }
};

class DealSheetButtonTest : public DealSheetTest {
protected:
    void SetUp() override
    {
        // Comes first: it sets the section and session that go into each request, and the
        // temporary folder and opener that the click ends in.
        DealSheetTest::SetUp();
        FSavedRole = Role;
        Role = 5;
        Service = std::make_shared<TSheetService>();
        SetTradeIntf(Service);
        // Set before the main window is made, so that its deals tab is a TDealsTab; otherwise the
        // cast below would give null.
        MainTabFactories().Deals = MakeDealsTab;
        Main = std::make_unique<TFMain>();
        // Stopped, so that no timer adds calls of its own to the recorded ones or changes the poll
        // state that the tests look at.
        for (QTimer* t : {Main->SynchroTimer, Main->CurTimer, Main->ServerInfoTimer, Main->UpdateNewInfoTimer})
            t->stop();
        Tab = dynamic_cast<TDealsTab*>(&Main->DealsTab());
        // Notes once for each call whether the poll runs. GetDeals is left out because it only
        // fills the grid before the click under test.
        Service->During = [this](const QString& op) {
            if (op != QLatin1String("GetDeals"))
                PollActiveDuringCalls << Main->ServerInfoTimer->isActive();
        };
    }

    void TearDown() override
    {
        // The window goes first, while the service, the factory and the role it was made with are
        // still in place; the rest is undone after it.
        Main.reset();
        MainTabFactories().Deals = nullptr;
        SetTradeIntf(nullptr);
        Role = FSavedRole;
        DealSheetTest::TearDown();
    }

    // Two deals on the grid, the first the own firm's; the current row is the given one.
    void ShowDeals(int row)
    {
        Service->Script(QStringLiteral("GetDeals"),
                        T("ID_DEAL=150042#127REG_NUMBER=15-00042#127SELF_DEAL=1~b5u@"
                          "ID_DEAL=150043#127REG_NUMBER=15-00043#127SELF_DEAL=0~b5u@"));
        Tab->RefreshDeals();
        // Deals start at row 1: row 1 is the own deal 150042, row 2 the other firm's 150043.
        Tab->sgDeals->setCurrentCell(row, 1);
        // Forgets the grid's own request, so that Operations() lists only what the click asks.
        Service->Calls.clear();
    }

    void ScriptSheet(const QString& firms)
    {
        // Scripts the three replies of one sheet; a test varies only the firms.
        Service->Script(QStringLiteral("GetFirmsParamsByDeal"), firms);
        Service->Script(QStringLiteral("GetTradersParamsByDeal"), T(TwoTraders));
        Service->Script(QStringLiteral("GetDealParamsByID"), DealParams());
    }

    std::shared_ptr<TSheetService> Service;
    std::unique_ptr<TFMain> Main;
    // Points to the window's tab and is not owned; not to be used once Main is reset.
    TDealsTab* Tab = nullptr;
    QList<bool> PollActiveDuringCalls;

private:
    int FSavedRole = 0;
};

TEST_F(DealSheetButtonTest, AnOwnDealAsksForItsPartsWithThePollStopped)
{
    ShowDeals(1);
    ScriptSheet(T(TwoFirms));
    // The interval is long enough not to elapse during the test, and it is checked again
    // afterwards: the restart must keep it.
    Main->ServerInfoTimer->start(20000);
    // click() on a disabled button does nothing, and the empty call list would then not tell why.
    ASSERT_TRUE(Tab->btnCreateDealList->isEnabled());
    Tab->btnCreateDealList->click();

    EXPECT_EQ(Service->Operations(), (QStringList{QStringLiteral("GetFirmsParamsByDeal"), QStringLiteral("GetTradersParamsByDeal"),
                                                  QStringLiteral("GetDealParamsByID")}));
    for (const auto& call : Service->Calls)
        EXPECT_EQ(call.Request, T("ID_SECTION=1#127ID_SESSION=15#127ID_DEAL=150042~b5u@")) << qPrintable(call.Operation);
    // One entry for each of the three calls: the poll stays stopped through all of them and is not
    // restarted in between.
    EXPECT_EQ(PollActiveDuringCalls, (QList<bool>{false, false, false}));
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());
    EXPECT_EQ(Main->ServerInfoTimer->interval(), 20000);
    EXPECT_TRUE(Boxes.Boxes().isEmpty());
    EXPECT_EQ(Opened, QStringList{SavedPath()});
}

TEST_F(DealSheetButtonTest, ADealOfAnotherFirmOrAnEmptyGridDoesNothing)
{
    ShowDeals(2);
    ScriptSheet(T(TwoFirms));
    // Calls the handler itself, so its own check of the deal is tested whatever state the button
    // is in. The replies are scripted, so a request that slipped through would show in the call
    // list.
    btnCreateDealListClick(*Main, *Tab);
    EXPECT_TRUE(Service->Calls.isEmpty());
    // Now there is no current deal at all, the second way to have nothing to do.
    Tab->ClearDealsGrid();
    btnCreateDealListClick(*Main, *Tab);
    EXPECT_TRUE(Service->Calls.isEmpty());
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(DealSheetButtonTest, ARefusalGoesToTheStatusLineAndABoxAndStopsTheCalls)
{
    ShowDeals(1);
    Service->Script(QStringLiteral("GetFirmsParamsByDeal"), T(TwoFirms));
    TTradeServiceDouble::TReply refused;
    refused.Result = false;
    refused.ErrMsg = U("Сделка не найдена");
    refused.ErrCode = 1;
    Service->Script(QStringLiteral("GetTradersParamsByDeal"), refused);
    // Scripted although it must not be asked: the operations below prove that the refusal ended
    // the sequence, not a lack of replies.
    Service->Script(QStringLiteral("GetDealParamsByID"), DealParams());
    Main->ServerInfoTimer->start(20000);
    btnCreateDealListClick(*Main, *Tab);

    EXPECT_EQ(Service->Operations(), (QStringList{QStringLiteral("GetFirmsParamsByDeal"), QStringLiteral("GetTradersParamsByDeal")}));
    EXPECT_EQ(Main->CurrentState(), U("Сделка не найдена"));
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes().first().Text, U("Сделка не найдена"));
    EXPECT_EQ(Boxes.Boxes().first().Kind, TMsgKind::Plain);
    EXPECT_TRUE(Opened.isEmpty());
    // The restart happens on the way out of a refusal as well, or the window would stop polling
    // for good.
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());
}

TEST_F(DealSheetButtonTest, AFaultOrAReadingFailureStillRestartsThePoll)
{
    ShowDeals(1);
    // Here the poll was not running before the click: SetUp stopped it and nothing started it. It
    // is active afterwards, so the handler starts it without regard to its earlier state.
    Service->Fail(QStringLiteral("GetFirmsParamsByDeal"), std::make_exception_ptr(ERemotableException(U("Ошибка сервера"))));
    Tab->btnCreateDealList->click();
    EXPECT_EQ(Main->CurrentState(), U("Ошибка сервера"));
    EXPECT_EQ(Service->Operations(), QStringList{QStringLiteral("GetFirmsParamsByDeal")});
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());

    // One firm record: the click's guard shows the reading's failure.
    Main->ServerInfoTimer->stop();
    // Replaces the member and the installed service in one step; the new double has neither the
    // scripted fault nor the hook.
    SetTradeIntf(Service = std::make_shared<TSheetService>());
    // All three calls succeed this time. The failure comes later, when the second party is looked
    // for at index 1.
    ScriptSheet(T("REG_NUMBER=190012345~b5u@"));
    Tab->btnCreateDealList->click();
    // The boxes were not cleared since the fault above, so a count of one also shows that the
    // fault itself went to the status line without a box.
    ASSERT_EQ(Boxes.Boxes().size(), 1);
    EXPECT_EQ(Boxes.Boxes().first().Text, QStringLiteral("List index out of bounds (1)"));
    EXPECT_TRUE(Main->ServerInfoTimer->isActive());
    EXPECT_TRUE(Opened.isEmpty());
}

// --- the fake ------------------------------------------------------------------------------------

TEST_F(DealSheetTest, TheFakeAnswersAPartyOfADemoDealOnly)
{
    // A local copy that must outlive the search: the two pointers below lead into its list.
    const TFakeDealBook book = FakeDemoDealBook();
    const TFakeDeal* own = nullptr;
    const TFakeDeal* other = nullptr;
    for (const TFakeDeal& d : book.Deals)
        if (d.IdSession == 15 && d.Id % 4 == 1 && (d.SellerFirm == 11 || d.BuyerFirm == 11) && !own)
            own = &d;
        else if (d.IdSession == 15 && d.SellerFirm != 11 && d.BuyerFirm != 11 && !other)
            other = &d;
    // Both are dereferenced below, so a demo book without such deals ends the test here.
    ASSERT_TRUE(own && other);
    QString member;
    for (const TFakeLoginUser& u : FakeDemoLoginUsers())
        if (u.FirmID == 11)
            member = u.SessionKey;
    // Built by hand in the form in which the fake gets a request: the account's session key and
    // the fields already split.
    TRecordedRequest r;
    r.Account = member;
    r.RequestFields = {QStringLiteral("ID_SECTION=1"), QStringLiteral("ID_SESSION=15"), QStringLiteral("ID_DEAL=%1").arg(own->Id)};

    const TTradeReply firms = FakeDealSheetFirms(book, r);
    const TTradeReply traders = FakeDealSheetTraders(book, r);
    const TTradeReply params = FakeDealSheetParams(book, r);
    ASSERT_TRUE(firms.Result && traders.Result && params.Result);
    // The fake's replies go through the same reading as the real service's, so a field that the
    // fake names or formats differently shows up here.
    const TCellMap cells = ToMap(DealSheetCells(firms.Response, traders.Response, params.Response, 15));
    EXPECT_EQ(cells.at({18, 1}), own->RegNumber);
    // Row 12 is written only when a represented client is among the firms, so the deal picked
    // above must be one that has such a record.
    EXPECT_EQ(cells.at({12, 2}), U("590011223"));
    EXPECT_EQ(cells.at({14, 2}), U("Борисовский участок"));

    // Only the deal changes and the account stays, so the refusal can come only from the firm
    // being no party to it.
    r.RequestFields[2] = QStringLiteral("ID_DEAL=%1").arg(other->Id);
    const TTradeReply refused = FakeDealSheetParams(book, r);
    EXPECT_FALSE(refused.Result);
    EXPECT_EQ(refused.ErrMsg, U("Сделка не найдена"));
}

} // namespace
