// Station label images: 90 x 18 Format_RGB32 boxes with the APRS symbol and the callsign,
// built once per station and kept in the client's own table. A record's labelImage slot holds
// a 1-based index into that table (0: none).
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

#include "app/startup.h"

struct StationRecord;

// The pixels of row y from column left to column right, both included.
struct LabelSpan {
    int16_t y, left, right;
};

constexpr int kLabelWidth = 90;
constexpr int kLabelHeight = 18;
constexpr int kSymbolCell = 21;  // grid pitch of the symbol sheet, pixels
constexpr int kSymbolInset = 3;  // the symbol's offset inside its cell
constexpr int kSymbolSize = 16;

// The 16 x 16 symbol of grid row and column as Format_RGB32, copied pixel for pixel from the
// sheet; a null image when any of its pixels lies outside the sheet's bytes (a row or column
// that the sheet does not have, a negative one, or the fallback sheet read beyond its block).
QImage SymbolBlock(const SymbolSheetData &sheet, int row, int column);

// A label as it shows on the map: light grey, callsign at (21, 13) in the painter's default
// font, border and divider lines with the default pen, the symbol at (1, 1) (left light grey
// when the cell is outside the sheet) and, when overlay is not 0, the character on a white
// 7 x 7 square at (6, 6) with its baseline at (6, 13) in a 9-pixel font. Needs a running
// QGuiApplication for the fonts.
QImage BuildLabelImage(const QByteArray &callsign, int symbolRow, int symbolColumn, char overlay,
                       const SymbolSheetData &sheet);

// The client's label images, indexed by the records' labelImage slots. A label of at most 256
// colours (nearly all: the grey, the text's shades, the symbol) is kept as one byte per pixel
// and a palette of its exact pixel values, a quarter of its image, and unpacked, pixel for
// pixel the image that was built, when it is asked for.
class LabelTable {
public:
    LabelTable();
    ~LabelTable();
    LabelTable(const LabelTable &) = delete;
    LabelTable &operator=(const LabelTable &) = delete;

    // The station's label: the one its slot names, else (slot 0 or beyond the table) a new one
    // built from the record as it is now, with the slot set to its index. The reference holds
    // until the next LabelFor or Find; a copy of the image holds for ever.
    const QImage &LabelFor(StationRecord *station, const SymbolSheetData &sheet);
    // The size of the station's label, without unpacking it (built, as LabelFor, when missing).
    QSize SizeFor(StationRecord *station, const SymbolSheetData &sheet);
    // Copies the station's label (the one LabelFor gives) into target with its top left
    // corner at at, only the pixels of the spans (those of them inside the label and target):
    // the pixels a painter clipped to them paints drawing the label there, since a label is
    // opaque. target must be Format_RGB32. Returns false, copying nothing, for a label that is
    // not Format_RGB32 itself.
    bool CopySpans(StationRecord *station, const SymbolSheetData &sheet, QImage &target,
                   const QPoint &at, const LabelSpan *spans, size_t count);
    // Ask the cache early for what CopySpans reads of the label a slot names: its entry, and
    // (once the entry is at hand) its colours and the pixels of rows first to last. Nothing
    // for a slot beyond the table.
    void PrefetchEntry(uint32_t slot) const {
        if (slot != 0 && slot <= images_.size())
            __builtin_prefetch(&images_[slot - 1]);
    }
    void PrefetchPixels(uint32_t slot, int first, int last) const;
    // Whether CopySpans copies every label of the table (none is of another format).
    bool CopiesEvery() const { return otherFormats_ == 0; }
    // The image a slot value names, or nullptr (0, or beyond the table); held as LabelFor's.
    const QImage *Find(uint32_t slot) const;
    // Forgets every image; records must have had their slots emptied.
    void Clear();
    size_t size() const { return images_.size(); }
    // Changes whenever the table is cleared, so that drawings made from it can be told apart.
    uint64_t generation() const { return generation_; }
    // Bytes the stored labels take (pixels, palettes and their slots).
    size_t bytes() const { return bytes_; }

private:
    struct Stored {
        // One index byte per pixel, then the colours (1 to 256), in one of blocks_.
        const QRgb *packed = nullptr;
        QImage image;  // a label of more colours, as built
    };
    // Memory that packed labels are kept in, one after the other; let go of all at once.
    struct Block {
        char *bytes = nullptr;
        size_t used = 0;
    };
    void Add(const QImage &label);
    QRgb *Keep(size_t bytes);
    void LetGoOfBlocks();
    const QImage &Unpacked(const Stored &stored) const;

    std::vector<Stored> images_;
    std::vector<Block> blocks_;
    mutable QImage unpacked_;  // the last packed label asked for
    uint64_t generation_ = 0;
    size_t bytes_ = 0;
    size_t otherFormats_ = 0;  // labels stored that are not Format_RGB32
};

// The label images of this process.
extern LabelTable g_labels;
