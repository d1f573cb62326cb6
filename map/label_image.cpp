#include "label_image.h"

#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

LabelTable::LabelTable() = default;
LabelTable::~LabelTable() { LetGoOfBlocks(); }

namespace {

// The packed labels are kept in blocks of 2 MB, each asked for in one large page where the
// system gives them (Linux: a transparent huge page on request): a repaint copies labels from
// all over the table, and in small pages each label's would cost an address translation of
// its own (a sixth of the copy's time in bench_overlay --tick-only at 50,000). A label starts
// on a cache line of its own, so that its rows span as few lines as they can.
constexpr size_t kBlockBytes = size_t(2) << 20;
constexpr size_t kLabelAlign = 64;

char *NewBlock() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Twice the size mapped, the part of it that is not on a 2 MB boundary given back.
    void *p = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kBlockBytes - 1) & ~uintptr_t(kBlockBytes - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (aligned + kBlockBytes < start + 2 * kBlockBytes)
        munmap(reinterpret_cast<void *>(aligned + kBlockBytes),
               start + 2 * kBlockBytes - aligned - kBlockBytes);
    madvise(reinterpret_cast<void *>(aligned), kBlockBytes, MADV_HUGEPAGE);
    return reinterpret_cast<char *>(aligned);
#else
    return static_cast<char *>(::operator new(kBlockBytes, std::align_val_t(kLabelAlign)));
#endif
}

void FreeBlock(char *block) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    munmap(block, kBlockBytes);
#else
    ::operator delete(block, std::align_val_t(kLabelAlign));
#endif
}

constexpr int kLabelPixels = kLabelWidth * kLabelHeight;
static_assert(kLabelPixels % 4 == 0, "labels are unpacked four pixels at a time");
constexpr int kIndexWords = kLabelPixels / 4;

// Packs a Format_RGB32 label of kLabelWidth x kLabelHeight into out (room for kIndexWords +
// 256 words); returns the words used, 0 when it has more than 256 colours. Layout: one index
// byte per pixel, then the colours. The indices come first so that where a row's lie, and
// where the colours do, is known without reading the label.
size_t Pack(const QImage &label, QRgb *out) {
    QRgb colours[256];
    int count = 0;
    uint8_t indices[kLabelPixels];
    // Open addressing over the colours seen: a slot holds index + 1.
    uint16_t seen[1024] = {};
    for (int y = 0; y < kLabelHeight; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(label.constScanLine(y));
        for (int x = 0; x < kLabelWidth; ++x) {
            const QRgb c = line[x];
            uint32_t h = (c * 2654435761u) >> 22;
            while (seen[h] != 0 && colours[seen[h] - 1] != c) h = (h + 1) & 1023;
            if (seen[h] == 0) {
                if (count == 256) return 0;
                colours[count] = c;
                seen[h] = uint16_t(++count);
            }
            indices[y * kLabelWidth + x] = uint8_t(seen[h] - 1);
        }
    }
    memcpy(out, indices, kLabelPixels);
    memcpy(out + kIndexWords, colours, size_t(count) * sizeof(QRgb));
    return size_t(kIndexWords) + size_t(count);
}

const uint8_t *IndicesOf(const QRgb *packed) { return reinterpret_cast<const uint8_t *>(packed); }
const QRgb *ColoursOf(const QRgb *packed) { return packed + kIndexWords; }

}  // namespace

QRgb *LabelTable::Keep(size_t bytes) {
    bytes = (bytes + kLabelAlign - 1) & ~(kLabelAlign - 1);
    if (blocks_.empty() || kBlockBytes - blocks_.back().used < bytes)
        blocks_.push_back(Block{NewBlock(), 0});
    Block &block = blocks_.back();
    QRgb *at = reinterpret_cast<QRgb *>(block.bytes + block.used);
    block.used += bytes;
    return at;
}

void LabelTable::LetGoOfBlocks() {
    for (const Block &block : blocks_)
        FreeBlock(block.bytes);
    blocks_.clear();
    blocks_.shrink_to_fit();
}

void LabelTable::Add(const QImage &label) {
    Stored stored;
    size_t size = 0;
    if (label.format() == QImage::Format_RGB32 && label.width() == kLabelWidth &&
        label.height() == kLabelHeight) {
        QRgb packed[kIndexWords + 256];
        if (const size_t words = Pack(label, packed)) {
            size = words * sizeof(QRgb);
            QRgb *kept = Keep(size);
            memcpy(kept, packed, size);
            stored.packed = kept;
        }
    }
    if (!stored.packed) {
        stored.image = label;
        size = size_t(label.sizeInBytes());
        otherFormats_ += label.format() != QImage::Format_RGB32;
    }
    bytes_ += size + sizeof(Stored);
    images_.push_back(std::move(stored));
}

const QImage &LabelTable::Unpacked(const Stored &stored) const {
    if (!stored.packed) return stored.image;
    if (unpacked_.isNull())
        unpacked_ = QImage(kLabelWidth, kLabelHeight, QImage::Format_RGB32);
    const QRgb *colours = ColoursOf(stored.packed);
    const uint8_t *index = IndicesOf(stored.packed);
    // Writing detaches the image from a copy that a caller kept. Its rows follow each other
    // without padding (90 pixels of 4 bytes).
    QRgb *out = reinterpret_cast<QRgb *>(unpacked_.bits());
    for (int i = 0; i < kLabelPixels; i += 4) {
        uint32_t four;
        memcpy(&four, index + i, sizeof four);
        four = qFromLittleEndian(four);  // index[i] in the low byte
        out[i] = colours[four & 0xff];
        out[i + 1] = colours[four >> 8 & 0xff];
        out[i + 2] = colours[four >> 16 & 0xff];
        out[i + 3] = colours[four >> 24];
    }
    return unpacked_;
}

const QImage *LabelTable::Find(uint32_t slot) const {
    if (slot == 0 || slot > images_.size())
        return nullptr;
    return &Unpacked(images_[slot - 1]);
}

const QImage &LabelTable::LabelFor(StationRecord *station, const SymbolSheetData &sheet) {
    if (const QImage *image = Find(station->labelImage))
        return *image;
    const QImage label = BuildLabelImage(FieldBytes(station->callsign), station->symbolRow,
                                         station->symbolColumn, station->overlayChar, sheet);
    Add(label);
    station->labelImage = uint32_t(images_.size());
    const Stored &stored = images_.back();
    if (!stored.packed) return stored.image;
    unpacked_ = label;  // the same pixels as unpacking it
    return unpacked_;
}

bool LabelTable::CopySpans(StationRecord *station, const SymbolSheetData &sheet, QImage &target,
                           const QPoint &at, const LabelSpan *spans, size_t count) {
    const uint32_t slot = station->labelImage;
    const Stored *stored = slot != 0 && slot <= images_.size() ? &images_[slot - 1] : nullptr;
    const QImage *image = nullptr;
    if (!stored || !stored->packed) {
        image = stored ? &stored->image : &LabelFor(station, sheet);
        if (image->format() != QImage::Format_RGB32)
            return false;
    }
    const QRect box = QRect(at, image ? image->size() : QSize(kLabelWidth, kLabelHeight)) &
                      target.rect();
    if (box.isEmpty() || count == 0)
        return true;
    uchar *const bits = target.bits();
    const qsizetype bpl = target.bytesPerLine();
    const QRgb *colours = image ? nullptr : ColoursOf(stored->packed);
    const uint8_t *index = image ? nullptr : IndicesOf(stored->packed);
    for (size_t i = 0; i < count; ++i) {
        const int y = spans[i].y;
        const int left = std::max<int>(spans[i].left, box.left());
        const int right = std::min<int>(spans[i].right, box.right());
        if (y < box.top() || y > box.bottom() || left > right)
            continue;
        QRgb *out = reinterpret_cast<QRgb *>(bits + y * bpl) + left;
        const int lx = left - at.x(), ly = y - at.y(), width = right - left + 1;
        if (image) {
            memcpy(out, image->constScanLine(ly) + size_t(lx) * 4, size_t(width) * 4);
        } else {
            // Unpacked beside, then copied: the map's rows are far from the cache, and a copy
            // writes them in wide stores.
            QRgb row[kLabelWidth];
            const uint8_t *in = index + ly * kLabelWidth + lx;
            for (int x = 0; x < width; ++x)
                row[x] = colours[in[x]];
            memcpy(out, row, size_t(width) * 4);
        }
    }
    return true;
}

void LabelTable::PrefetchPixels(uint32_t slot, int first, int last) const {
    if (slot == 0 || slot > images_.size())
        return;
    const QRgb *packed = images_[slot - 1].packed;
    if (!packed)
        return;
    first = std::max(first, 0);
    last = std::min(last, kLabelHeight - 1);
    // The indices of the rows asked for, and the first 48 colours (most labels have fewer).
    const char *index = reinterpret_cast<const char *>(IndicesOf(packed));
    for (int at = first * kLabelWidth; at < (last + 1) * kLabelWidth; at += 64)
        __builtin_prefetch(index + at);
    __builtin_prefetch(index + (last + 1) * kLabelWidth - 1);
    const char *colours = reinterpret_cast<const char *>(ColoursOf(packed));
    for (int at = 0; at < 48 * int(sizeof(QRgb)); at += 64)
        __builtin_prefetch(colours + at);
}

QSize LabelTable::SizeFor(StationRecord *station, const SymbolSheetData &sheet) {
    const uint32_t slot = station->labelImage;
    if (slot != 0 && slot <= images_.size()) {
        const Stored &stored = images_[slot - 1];
        return stored.packed ? QSize(kLabelWidth, kLabelHeight) : stored.image.size();
    }
    return LabelFor(station, sheet).size();
}

void LabelTable::Clear() {
    images_.clear();
    images_.shrink_to_fit();
    LetGoOfBlocks();
    unpacked_ = QImage();
    bytes_ = 0;
    otherFormats_ = 0;
    ++generation_;
}
