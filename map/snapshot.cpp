#include "snapshot.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/replace_file.h"

int snapshotTicks = 0;

bool SnapshotDue(int *ticks, bool enabled, bool haveFileName, int interval) {
    if (*ticks < INT_MAX)
        ++*ticks;
    if (!enabled || !haveFileName)
        return false;
    if (*ticks <= interval)
        return false;
    *ticks = 0;
    return true;
}

QRect SnapshotRect(int x, int y, int width, int height, const QPixmap &map) {
    if (width <= 0 || height <= 0)
        return QRect();
    const long long right = qMin<long long>((long long)x + width, map.width());
    const long long bottom = qMin<long long>((long long)y + height, map.height());
    const int left = qMax(x, 0), top = qMax(y, 0);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, int(right - left), int(bottom - top));
}

// The part of the map as map.copy(rect).toImage() gives it. For the 32-bit map of the program
// the part is a view of the map's own pixels, not a copy: the writer only reads them, and
// nothing paints the map meanwhile.
static QImage PartOf(const QPixmap &map, const QRect &rect) {
    const QImage whole = map.toImage();
    if (whole.format() != QImage::Format_RGB32 || !whole.rect().contains(rect))
        return map.copy(rect).toImage();
    QImage part(whole.constBits() + qsizetype(rect.y()) * whole.bytesPerLine() + rect.x() * 4,
                rect.width(), rect.height(), whole.bytesPerLine(), whole.format());
    // What a copy carries besides the pixels; each setter copies the pixels of a view, so it
    // runs only where the view differs (never, for the program's map).
    if (part.dotsPerMeterX() != whole.dotsPerMeterX())
        part.setDotsPerMeterX(whole.dotsPerMeterX());
    if (part.dotsPerMeterY() != whole.dotsPerMeterY())
        part.setDotsPerMeterY(whole.dotsPerMeterY());
    part.setDevicePixelRatio(whole.devicePixelRatio());  // no copy when equal
    for (const QString &key : whole.textKeys())
        part.setText(key, whole.text(key));
    return part;
}

namespace {

// libjpeg's output into a QByteArray that grows as the encoder fills it.
struct ByteArrayDestination {
    jpeg_destination_mgr mgr;
    QByteArray *bytes;
};

constexpr int kDestinationStep = 64 * 1024;

void StartDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    d->bytes->resize(kDestinationStep);
    d->mgr.next_output_byte = reinterpret_cast<JOCTET *>(d->bytes->data());
    d->mgr.free_in_buffer = size_t(d->bytes->size());
}

boolean GrowDestination(j_compress_ptr cinfo) {
    // Called with the whole buffer full, whatever free_in_buffer says.
    auto *d = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const int used = d->bytes->size();
    d->bytes->resize(used + qMax(kDestinationStep, used / 2));
    d->mgr.next_output_byte = reinterpret_cast<JOCTET *>(d->bytes->data()) + used;
    d->mgr.free_in_buffer = size_t(d->bytes->size() - used);
    return TRUE;
}

void FinishDestination(j_compress_ptr cinfo) {
    auto *d = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    d->bytes->resize(d->bytes->size() - int(d->mgr.free_in_buffer));
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf exit;
};

void JpegErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError *>(cinfo->err)->exit, 1);
}

void JpegQuiet(j_common_ptr) {}

// The JFIF density of Qt's JPEG writer: dots per inch where the image's resolution is a whole
// number of them, else dots per centimetre.
void SetDensity(jpeg_compress_struct *cinfo, const QImage &image) {
    const int x = image.dotsPerMeterX(), y = image.dotsPerMeterY();
    const qreal diffInch = qAbs(x * 2.54 / 100. - qRound(x * 2.54 / 100.)) +
                           qAbs(y * 2.54 / 100. - qRound(y * 2.54 / 100.));
    const qreal diffCm =
        (qAbs(x / 100. - qRound(x / 100.)) + qAbs(y / 100. - qRound(y / 100.))) * 2.54;
    if (diffInch < diffCm) {
        cinfo->density_unit = 1;
        cinfo->X_density = UINT16(qRound(x * 2.54 / 100.));
        cinfo->Y_density = UINT16(qRound(y * 2.54 / 100.));
    } else {
        cinfo->density_unit = 2;
        cinfo->X_density = UINT16((x + 50) / 100);
        cinfo->Y_density = UINT16((y + 50) / 100);
    }
}

}  // namespace

struct JpegSlices::State {
    jpeg_compress_struct cinfo;
    JpegError error;
    ByteArrayDestination destination;
    QByteArray bytes;
    QImage image;
    QImage owner;  // StartOn's: the image whose pixels image views
    std::vector<JSAMPROW> rows;
};

JpegSlices::JpegSlices() = default;

JpegSlices::~JpegSlices() {
    Drop();
}

void JpegSlices::Drop() {
    if (s_)
        jpeg_destroy_compress(&s_->cinfo);
    s_.reset();
}

// A baseline JPEG of quality 75 with the JFIF header Qt's writer gives, encoded straight from
// the 32-bit rows (libjpeg reads the pixels where they are, no row converted first).
bool JpegSlices::Start(const QImage &image) {
    Drop();
    bytes_.clear();
    if (image.format() != QImage::Format_RGB32 || image.isNull() || !image.textKeys().isEmpty() ||
        image.colorSpace().isValid())
        return false;
    s_.reset(new State());  // zeroed: jpeg_destroy_compress can tell a struct never created
    State &s = *s_;
    s.image = image;
    s.rows.resize(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        s.rows[size_t(y)] = const_cast<JSAMPROW>(image.constScanLine(y));
    s.destination.mgr.init_destination = StartDestination;
    s.destination.mgr.empty_output_buffer = GrowDestination;
    s.destination.mgr.term_destination = FinishDestination;
    s.destination.bytes = &s.bytes;
    s.cinfo.err = jpeg_std_error(&s.error.mgr);
    s.error.mgr.error_exit = JpegErrorExit;
    s.error.mgr.output_message = JpegQuiet;
    // Nothing from here to the end may need a destructor: libjpeg leaves through longjmp.
    if (setjmp(s.error.exit)) {
        Fail();
        return true;
    }
    jpeg_create_compress(&s.cinfo);
    s.cinfo.dest = &s.destination.mgr;
    s.cinfo.image_width = JDIMENSION(image.width());
    s.cinfo.image_height = JDIMENSION(image.height());
    s.cinfo.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    s.cinfo.in_color_space = JCS_EXT_BGRX;  // 0xffRRGGBB in memory
#else
    s.cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&s.cinfo);
    SetDensity(&s.cinfo, image);
    jpeg_set_quality(&s.cinfo, 75, TRUE);
    jpeg_start_compress(&s.cinfo, TRUE);
    return true;
}

bool JpegSlices::Step(int rows) {
    if (!s_)
        return true;
    jpeg_compress_struct &cinfo = s_->cinfo;
    if (setjmp(s_->error.exit)) {
        Fail();
        return true;
    }
    const JDIMENSION left = cinfo.image_height - cinfo.next_scanline;
    const JDIMENSION band = rows > 0 && JDIMENSION(rows) < left ? JDIMENSION(rows) : left;
    const JDIMENSION end = cinfo.next_scanline + band;
    while (cinfo.next_scanline < end)
        jpeg_write_scanlines(&cinfo, s_->rows.data() + cinfo.next_scanline,
                             end - cinfo.next_scanline);
    if (cinfo.next_scanline < cinfo.image_height)
        return false;
    jpeg_finish_compress(&cinfo);
    bytes_.swap(s_->bytes);
    Drop();
    return true;
}

void JpegSlices::Fail() {
    Drop();
    bytes_.clear();
}

QByteArray JpegSlices::Take() {
    QByteArray bytes;
    bytes.swap(bytes_);
    return bytes;
}

bool IsJpegName(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == "jpg" || suffix == "jpeg";
}

bool JpegSlices::StartCopy(const QImage &image) {
    Drop();  // lets go of copy_, which is written in place below
    if (image.format() != QImage::Format_RGB32 || !image.textKeys().isEmpty() ||
        image.colorSpace().isValid())
        return false;
    if (copy_.size() != image.size() || copy_.format() != image.format())
        copy_ = QImage(image.size(), image.format());
    for (int y = 0; y < image.height(); ++y)
        memcpy(copy_.scanLine(y), image.constScanLine(y), size_t(image.width()) * 4);
    copy_.setDotsPerMeterX(image.dotsPerMeterX());
    copy_.setDotsPerMeterY(image.dotsPerMeterY());
    return Start(copy_);
}

bool JpegSlices::StartOn(const QImage &part, const QImage &owner) {
    if (!Start(part))
        return false;
    if (s_)
        s_->owner = owner;
    return true;
}

void JpegSlices::LetGoOfOwner() {
    if (!s_ || s_->owner.isNull())
        return;
    State &s = *s_;
    const QImage &image = s.image;
    const int from = int(s.cinfo.next_scanline);
    if (from < image.height()) {
        // copy_ is shared with nothing here: Start let go of any encode that read it.
        if (copy_.size() != image.size() || copy_.format() != image.format())
            copy_ = QImage(image.size(), image.format());
        for (int y = from; y < image.height(); ++y) {
            memcpy(copy_.scanLine(y), image.constScanLine(y), size_t(image.width()) * 4);
            s.rows[size_t(y)] = copy_.scanLine(y);
        }
    }
    // The rows already given to the encoder are in its own buffers; only s.rows is read from
    // here on.
    s.image = QImage();
    s.owner = QImage();
}

bool StartSnapshotSlices(const QPixmap &map, const QRect &rect, JpegSlices *jpeg) {
    if (rect.isEmpty())
        return false;
    // The map's own pixels as they are now, when the part is a view of them: the program lets
    // the encode copy what it has still to read before it paints the map (LetGoOfOwner), and
    // a painter that does not lets the map copy itself, since the encoder keeps a shallow copy
    // of its image. Else a copy of the pixels now.
    const QImage whole = map.toImage();
    const QImage part = PartOf(map, rect);
    if (!whole.isNull() && part.constBits() == whole.constBits() +
                                                   qsizetype(rect.y()) * whole.bytesPerLine() +
                                                   rect.x() * 4)
        return jpeg->StartOn(part, whole);
    return jpeg->StartCopy(part);
}

QByteArray EncodeSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName) {
    if (rect.isEmpty() || fileName.isEmpty())
        return QByteArray();
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return QByteArray();
    const QImage part = PartOf(map, rect);
    if (IsJpegName(fileName)) {
        JpegSlices jpeg;
        if (jpeg.Start(part) && jpeg.Step(0)) {
            const QByteArray bytes = jpeg.Take();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(part))
        return QByteArray();
    return bytes;
}

bool WriteSnapshotBytes(const QByteArray &bytes, const QString &fileName) {
    if (bytes.isEmpty() || fileName.isEmpty())
        return false;
    return ReplaceFileWith(QFile::encodeName(fileName).toStdString(), bytes.constData(),
                           size_t(bytes.size())) == Replaced::kDone;
}

bool WriteSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName) {
    // Encoded in memory first, so that a file is made only for an image that encoded.
    return WriteSnapshotBytes(EncodeSnapshot(map, rect, fileName), fileName);
}
