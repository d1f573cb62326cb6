#include "label_image.h"

#include <QPainter>
#include <cstring>

#include "host/region.h"

LabelTable g_labels;

QImage SymbolBlock(const SymbolSheetData &sheet, int row, int column) {
    if (row < 0 || column < 0)
        return QImage();
    const long long x0 = (long long)kSymbolCell * column + kSymbolInset;
    const long long y0 = (long long)kSymbolCell * row + kSymbolInset;
    const long long bpl = sheet.bytesPerLine;
    const long long size = sheet.pixels.size();
    // A real sheet's rows hold width pixels; the fallback (bytesPerLine 0) has every row at
    // the start of its block, so only the byte range bounds it.
    if (sheet.width > 0 && x0 + kSymbolSize > sheet.width)
        return QImage();
    if (sheet.height > 0 && y0 + kSymbolSize > sheet.height)
        return QImage();
    const long long last = (y0 + kSymbolSize - 1) * bpl + (x0 + kSymbolSize) * 4;
    if (bpl < 0 || last > size)
        return QImage();
    QImage block(kSymbolSize, kSymbolSize, QImage::Format_RGB32);
    const char *pixels = sheet.pixels.constData();
    for (int y = 0; y < kSymbolSize; ++y)
        memcpy(block.scanLine(y), pixels + (y0 + y) * bpl + x0 * 4, kSymbolSize * 4);
    return block;
}

QImage BuildLabelImage(const QByteArray &callsign, int symbolRow, int symbolColumn, char overlay,
                       const SymbolSheetData &sheet) {
    QImage label(kLabelWidth, kLabelHeight, QImage::Format_RGB32);
    label.fill(Qt::lightGray);
    QPainter p(&label);
    p.drawText(21, 13, QString::fromUtf8(callsign));
    p.drawLine(0, 0, 89, 0);
    p.drawLine(0, 17, 89, 17);
    p.drawLine(0, 0, 0, 17);
    p.drawLine(89, 0, 89, 17);
    p.drawLine(17, 0, 17, 17);
    QFont small = p.font();
    small.setPixelSize(9);
    p.setFont(small);
    const QImage symbol = SymbolBlock(sheet, symbolRow, symbolColumn);
    if (!symbol.isNull())
        p.drawImage(1, 1, symbol);
    if (overlay != 0) {
        p.fillRect(6, 6, 7, 7, QColor(255, 255, 255));
        p.drawText(6, 13, QString::fromUtf8(&overlay, 1));
    }
    p.end();
    return label;
}

const QImage *LabelTable::Find(uint32_t slot) const {
    if (slot == 0 || slot > images_.size())
        return nullptr;
    return &images_[slot - 1];
}

const QImage &LabelTable::LabelFor(StationRecord *station, const SymbolSheetData &sheet) {
    if (const QImage *image = Find(station->labelImage))
        return *image;
    images_.push_back(BuildLabelImage(FieldBytes(station->callsign), station->symbolRow,
                                      station->symbolColumn, station->overlayChar, sheet));
    station->labelImage = uint32_t(images_.size());
    return images_.back();
}

void LabelTable::Clear() {
    images_.clear();
    images_.shrink_to_fit();
    ++generation_;
}
