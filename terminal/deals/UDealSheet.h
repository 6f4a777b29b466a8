#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class TDealsTab;
class IMainHost;

// The deal information sheet: the firms, traders and parameters of one of the own firm's deals
// written into a copy of the workbook template "dealinfo.xlsx" that lies beside the executable,
// saved under the user's documents and opened with the desktop's program for it.

// The exchange's name written into the sheet.
inline constexpr char DealSheetExchangeName[] = "Кавенторика";
// We write Office Open XML packages, so the saved file bears that format's extension.
inline constexpr char DealSheetFileExtension[] = ".xlsx";
inline constexpr char DealSheetTemplateName[] = "dealinfo.xlsx";

// One cell of the sheet as the writer fills it; rows and columns count from 1. A cell with
// AfterTemplateText gets the template's text of that cell followed by Text.
struct TDealSheetCell {
    int Row = 0;
    int Column = 0;
    QString Text;
    bool AfterTemplateText = false;
    bool operator==(const TDealSheetCell&) const = default;
};

// Rows whose heights are fitted to their contents after the cells are written, in this order.
struct TDealSheetRowFit {
    int Row = 0;
    double Factor = 1;
};
QList<TDealSheetRowFit> DealSheetRowFits();

// The cells of the sheet in the order they are written, from the three answers of the trading
// service: the firm records, the trader records and the deal's parameters as they came.
// Conditional cells whose condition fails are left out (the template's content stays).
// Fewer than two firm or trader records, or a DATE_REG that is no date, throw EConvertError.
QList<TDealSheetCell> DealSheetCells(const QString& firmsResponse, const QString& tradersResponse,
                                     const QString& dealResponse, int sessionId);

// The amount text of a number in a currency: read with ExchangeFormatSettings (0 when it is no
// number), fixed point with four decimals, the currency's mask in the user's format, trimmed;
// "..." when the fixed point cannot hold it.
QString DealSheetAmountText(const QString& number, const QString& currency, double divisor = 1);

// "yyyy.dd.mm_Кавенторика_<session>" of DATE_REG; throws EConvertError for no date.
QString DealSheetFolderName(const QString& dateReg, int sessionId);
// NUM_DEAL made a safe file name, with the extension. Separators, control characters and the
// characters Windows refuses in names become "_", trailing dots and blanks go, the length is
// kept within what a file system allows; nothing is left of a name like "." or "..".
QString DealSheetFileName(const QString& numDeal);
// NUM_DEAL made a valid worksheet name: at most 31 characters, none of []:*?/\ and no
// apostrophe at either end; "Лист1" when nothing is left.
QString DealSheetSheetName(const QString& numDeal);
// <documents>/QUVO/<exe name>/<folder>/<file>
QString DealSheetPath(const QString& documentsFolder, const QString& exeName, const QString& folderName,
                      const QString& fileName);

// What the sheet needs from the desktop; tests replace it.
struct TDealSheetEnvironment {
    QString TemplatePath;     // the executable's folder followed by dealinfo.xlsx
    QString DocumentsFolder;  // the user's documents folder
    QString ExeName;          // the executable's file name without extension
    // Opens a saved file with the desktop's program for its type (OpenSavedDocument).
    std::function<void(const QString& path)> OpenDocument;
};

// Hands the saved file to the desktop's opener (xdg-open) without waiting for it; when no
// program can open it (the opener fails or cannot be started), a box says where the file was
// saved: "Файл сохранён: " and its path. The opener's own complaints are not printed.
void OpenSavedDocument(const QString& path, const QString& opener = QStringLiteral("xdg-open"));
TDealSheetEnvironment DefaultDealSheetEnvironment();
// The process's environment; an empty member of a set one falls back to the default.
TDealSheetEnvironment DealSheetEnvironment();
void SetDealSheetEnvironment(const TDealSheetEnvironment& environment);
void ResetDealSheetEnvironment();

// The workbook package: every part kept as it came, the first worksheet's cells read and
// written by reference (shared or inline strings read, inline strings written), its name
// changed and its rows fitted. Failures throw Exception with the reason.
class TXlsxWorkbook {
public:
    TXlsxWorkbook();
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook&) = delete;
    TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

    void Open(const QString& fileName);
    QString SheetName() const;
    void SetSheetName(const QString& name);  // the name must already be valid
    // The cell's value as text; the empty text for an empty or missing cell.
    QString GetCellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    // The row's height from its wrapped texts and the column widths, times factor; the height
    // stays automatic, so a spreadsheet program may fit it again with its own fonts.
    void AutofitRow(int row, double factor);
    // The stored height of a row in points; 0 when it has none.
    double RowHeight(int row) const;
    // An existing file is replaced.
    void Save(const QString& fileName);

    // The parts by name, for tests that read a package.
    static QMap<QString, QByteArray> ReadPackage(const QString& fileName);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// "A1" for (1, 1).
QString CellReference(int row, int column);

// Writes the sheet of the three answers (see DealSheetCells) with the current session and the
// process's environment. A missing template shows the error box and writes nothing; a reading or
// saving failure throws (the caller's guard shows it).
void CreateDealInfoSheet(const QString& firmsResponse, const QString& tradersResponse, const QString& dealResponse);

// "Информация о сделке" on the deals tab: for the own firm's deal in the current row, asks the
// trading service for its firms, traders and parameters and writes the sheet. The session poll
// is stopped from the first request until the sheet is opened; the reload timer runs on.
void btnCreateDealListClick(IMainHost& host, TDealsTab& tab);
