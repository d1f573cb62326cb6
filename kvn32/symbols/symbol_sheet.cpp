#include "symbol_sheet.h"

#include "pictograms.h"
#include "symbol_map.h"

namespace {

using pict::Pictogram;

const Pictogram *FindPictogram(char table, char code) {
    for (const auto *group :
         {&pict::VehiclePictograms(), &pict::PlacePictograms(), &pict::NaturePictograms()}) {
        for (const Pictogram &pictogram : *group) {
            if (pictogram.table == table && pictogram.code == code) {
                return &pictogram;
            }
        }
    }
    return nullptr;
}

// A tile with the symbol's code character, so that every symbol without a pictogram still
// has a cell of its own; the tile colour tells the two tables apart.
void DrawPlainTile(QPainter &p, char table, char code) {
    const QColor fill =
        table == kPrimaryTable ? QColor(0x3d, 0x6f, 0xb4) : QColor(0x2f, 0x85, 0x5a);
    pict::Fill(p, pict::RoundBox(QRectF(1, 1, 14, 14), 3), fill, fill.darker(140));
    // Punctuation is drawn larger, or marks like ' and " would be a few pixels on the tile.
    const bool alphanumeric = QChar(QLatin1Char(code)).isLetterOrNumber();
    pict::Text(p, QRectF(2.5, 2.5, 11, 11), QString(QLatin1Char(code)), pict::kWhite,
               alphanumeric ? 11 : 13);
}

void DrawUnknown(QPainter &p) {
    const QColor grey(0x9e, 0x9e, 0x9e);
    pict::Fill(p, pict::RoundBox(pict::Px(1, 1, 14, 14), 2), QColor(0xf5, 0xf5, 0xf5), grey);
    pict::Text(p, QRectF(1, 1, 14, 14), QStringLiteral("?"), grey, 11);
}

bool IsTable(char table) {
    return table == kPrimaryTable || table == kAlternateTable;
}

bool IsCode(char code) {
    return code >= kFirstSymbolCode && code <= kLastSymbolCode;
}

}  // namespace

bool HasPictogram(char table, char code) {
    return FindPictogram(table, code) != nullptr;
}

QImage DrawSymbol(char table, char code) {
    // Each symbol is painted on an image of exactly the block's size, so anti-aliased edges
    // can never spill into the cell margins or a neighbour.
    QImage block(kSymbolBlockPx, kSymbolBlockPx, QImage::Format_RGB32);
    block.fill(Qt::white);
    QPainter p(&block);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!IsTable(table) || !IsCode(code)) {
        DrawUnknown(p);
    } else if (const Pictogram *pictogram = FindPictogram(table, code)) {
        pictogram->draw(p);
    } else {
        DrawPlainTile(p, table, code);
    }
    p.end();
    return block;
}

QImage DrawSymbolSheet() {
    QImage sheet(kSymbolSheetWidthPx, kSymbolSheetHeightPx, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    for (int row = 0; row < kSymbolSheetRows; ++row) {
        for (int column = 0; column < kSymbolSheetColumns; ++column) {
            const QPoint at(SymbolBlockX(column), SymbolBlockY(row));
            if (const auto symbol = SymbolOfCell(row, column)) {
                p.drawImage(at, DrawSymbol(symbol->table, symbol->code));
            } else if (row == kUnknownSymbolRow && column == kUnknownSymbolColumn) {
                p.drawImage(at, DrawSymbol(0, 0));
            }
        }
    }
    p.end();
    return sheet;
}
