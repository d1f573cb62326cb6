/*
 * Serves map tiles over HTTP on the local machine and can answer with chosen faults instead.
 * TileServer makes one HttpConnection per socket, which buffers input, handles one request at a
 * time and gets tiles from TileSource. TileSource looks in memory, joins a job already running for
 * the tile, or starts a pool job that tries the disk before it renders. Finished tiles return by a
 * queued call, so the memory cache and the waiting list are used on the source's thread alone.
 * Within a connection, busy_ holds back the next request until FinishResponse.
 */
#include "tile_server.h"

#include <sys/socket.h>
#include <zlib.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRunnable>
#include <QSaveFile>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>
#include <memory>

#include "http_request.h"
#include "tile_renderer.h"

namespace {

// The cost of an entry is the length of its PNG, so this holds about 4,900 tiles of 20 KB.
constexpr int kMemoryCacheBytes = 96 * 1024 * 1024;
constexpr qint64 kHugeBodyBytes = 100LL * 1024 * 1024;
// The huge body is 400 pieces of this size.
constexpr int kHugeChunkBytes = 256 * 1024;
// Input held for one connection while a request is being answered; pipelined requests beyond
// this are refused.
constexpr int kMaxBufferedInput = kMaxRequestHeadBytes + kMaxRequestBodyBytes + 4096;
// A kept-alive connection with nothing to do is closed after this long, so clients that never
// close cannot use up the server's sockets. Silent connections are left open on purpose.
constexpr int kIdleTimeoutMs = 5 * 60 * 1000;

// The array has a ninth byte, the terminator, so users pass the length 8 explicitly.
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";

const char *ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Codes without an entry get the name of their class: 418 gives "Client Error", 599
            // gives "Server Error".
            return status < 500 ? "Client Error" : "Server Error";
    }
}

// The short credit of the offline map, as its sources ask to be named.
constexpr char kMapCredit[] =
    "Map data: Natural Earth \xc2\xb7 Places \xc2\xa9 simplemaps.com, CC BY 4.0";

// length is the size of the body a GET would get, also when the answer to a HEAD leaves the body
// out.
QByteArray ResponseHead(int status, const char *contentType, qint64 length, bool keepAlive,
                        bool cacheable = false) {
    QByteArray head =
        QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    head += QByteArray("Content-Type: ") + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    // Answers are marked no-store unless the caller says otherwise, so a client does not keep a
    // fault or an error as the tile.
    head += cacheable ? "Cache-Control: max-age=86400\r\n" : "Cache-Control: no-store\r\n";
    if (status == 405) {
        // HTTP requires a 405 answer to name the methods that are allowed.
        head += "Allow: GET, HEAD\r\n";
    }
    // Tells the client whose data the tiles show, so that it credits the offline map's
    // sources and not those of an online map (plain text in UTF-8).
    if (status == 200 && qstrcmp(contentType, "image/png") == 0) {
        head += "X-Map-Credit: " + QByteArray(kMapCredit) + "\r\n";
    }
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    // The empty line ends the head; whatever is written next is body.
    head += "Server: vozedidaz-tileserver\r\n\r\n";
    return head;
}

// Bytes that start like a PNG and then are not one; the same every time.
QByteArray CorruptPng() {
    QByteArray body(kPngSignature, 8);
    // A fixed start value makes the sequence repeat exactly. The unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat after
    // few steps.
    quint32 state = 0x9e3779b9u;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        body += char(state >> 24);
    }
    return body;
}

// PNG stores numbers with the highest byte first: 30000 becomes 00 00 75 30.
QByteArray BigEndian32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray PngChunk(const char *type, const QByteArray &data) {
    QByteArray chunk = BigEndian32(quint32(data.size())) + QByteArray(type, 4) + data;
    // A chunk's length field counts the data alone, but its checksum covers type and data. Hence
    // the start 4 bytes in and the length of 4 plus the data.
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4),
              uInt(4 + data.size()));
    return chunk + BigEndian32(quint32(crc));
}

// A PNG of 30000 x 30000 black grey-scale pixels: under a megabyte that decodes to 900 MB.
// Made once, at the first request for it. Deflating 900 MB at the best compression takes
// many seconds (far more in a sanitizer build on a busy machine), so only two pieces of a
// thousand rows are deflated: the second, after a full flush, needs no history and is repeated
// for the rest; the checksum of the whole is combined from the pieces'.
const QByteArray &BombPng() {
    // Built inside the initialiser of a static, so later calls return the same bytes. The first
    // caller waits for the work.
    static const QByteArray png = [] {
        constexpr quint32 kSide = 30000, kRowsPerPiece = 1000;
        // bit depth 8, colour type 0 (grey), deflate, adaptive filtering, no interlace
        const QByteArray ihdr =
            BigEndian32(kSide) + BigEndian32(kSide) + QByteArray("\x08\0\0\0\0", 5);
        // Each row: filter type 0, then the pixels, all zero.
        const QByteArray piece(int((kSide + 1) * kRowsPerPiece), '\0');
        // Zeroed because deflateInit reads the allocator fields; null there selects zlib's own.
        z_stream zs{};
        deflateInit(&zs, Z_BEST_COMPRESSION);
        char out[1 << 16];
        const auto deflatePiece = [&](const QByteArray &in, int flush) {
            QByteArray got;
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
            zs.avail_in = uInt(in.size());
            int result;
            // A completely filled buffer may mean that more output is waiting, so the loop goes on
            // until room is left. Finishing must also go on until zlib reports the end of the
            // stream.
            do {
                zs.next_out = reinterpret_cast<Bytef *>(out);
                zs.avail_out = sizeof out;
                result = deflate(&zs, flush);
                got.append(out, int(sizeof out - zs.avail_out));
            } while (zs.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
            return got;
        };
        // A full flush ends on a byte boundary and drops the history, so what follows does not
        // refer back to it. That is what allows the second result to be pasted in many times.
        const QByteArray first = deflatePiece(piece, Z_FULL_FLUSH);   // with the zlib header
        const QByteArray repeat = deflatePiece(piece, Z_FULL_FLUSH);  // no history needed
        QByteArray finish = deflatePiece(QByteArray(), Z_FINISH);    // last block and checksum
        deflateEnd(&zs);
        // The last four bytes are the checksum of the two pieces that were really deflated. They
        // are cut off and replaced by the checksum of the whole image below.
        finish.chop(4);
        const uLong pieceSum =
            adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(piece.constData()),
                    uInt(piece.size()));
        uLong sum = pieceSum;
        QByteArray idat = first;
        // The first piece covers 1,000 rows and the loop runs 29 times, which makes 30,000. Data
        // and checksum must advance together.
        for (quint32 done = kRowsPerPiece; done < kSide; done += kRowsPerPiece) {
            idat += repeat;
            // Gives the checksum as if the pieces had been read in one go; the length is that of
            // the piece being added, 30,001,000 bytes.
            sum = adler32_combine(sum, pieceSum, z_off_t(piece.size()));
        }
        idat += finish + BigEndian32(quint32(sum));
        return QByteArray(kPngSignature, 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
               PngChunk("IEND", QByteArray());
    }();
    return png;
}

// A whole PNG of side x side pixels of one colour, as a tile of the wrong size. The latest one
// made is kept, so that a run of requests does not make it each time.
QByteArray SizedPng(int side) {
    // Shared by the connections. Asking for another size replaces the kept image, so alternating
    // sizes are encoded again each time.
    static int keptSide = 0;
    static QByteArray kept;
    if (side == keptSide) {
        return kept;
    }
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    keptSide = side;
    kept = png;
    return png;
}

// Zoom 3, column 4, row 2 is stored as v2/3/4/2.png under dir. Raising kTileStyleVersion moves to
// a new tree, so old files are no longer found.
QString DiskCachePath(const QString &dir, const TileKey &k) {
    return QString::asprintf("%s/v%d/%d/%d/%d.png", qPrintable(dir), kTileStyleVersion, k.z, k.x,
                             k.y);
}

// One client connection; deletes itself when the client goes away.
class HttpConnection : public QObject {
public:
    // The server owns the connection and the connection owns its socket, so one deleteLater frees
    // socket and timers too. StartOutage also relies on this chain to find the sockets.
    HttpConnection(QTcpSocket *socket, TileServer *server)
        : QObject(server), socket_(socket), server_(server) {
        socket_->setParent(this);
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        QObject::connect(socket_, &QTcpSocket::bytesWritten, this, [this] { OnBytesWritten(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, this,
                         [this](QAbstractSocket::SocketError) {
                             // Covers errors that leave the socket unconnected. If the
                             // disconnected signal comes as well, the second deleteLater has no
                             // further effect.
                             if (socket_->state() == QAbstractSocket::UnconnectedState) {
                                 deleteLater();
                             }
                         });
        idle_.setSingleShot(true);
        idle_.setInterval(kIdleTimeoutMs);
        QObject::connect(&idle_, &QTimer::timeout, this, [this] {
            // A timeout during a request does nothing; FinishResponse starts the timer again when
            // the answer is complete.
            if (!busy_) {
                closing_ = true;
                // Sends what is still waiting before it closes, unlike abort.
                socket_->disconnectFromHost();
            }
        });
        idle_.start();
    }

private:
    void OnReadyRead() {
        // Read in all states, so the socket's own buffer is emptied even when the bytes are thrown
        // away below.
        input_ += socket_->readAll();
        if (!silent_) {
            idle_.start();
        }
        if (silent_ || closing_) {
            input_.clear();  // a silent server reads on but never answers
            return;
        }
        // Applies while an answer is pending, when ProcessInput does not run. Otherwise
        // ProcessInput applies its own, lower limit.
        if (busy_ && input_.size() > 4 * kMaxBufferedInput) {
            // Far more pipelined input than any tile client sends while it waits for an answer.
            closing_ = true;
            input_.clear();
            socket_->abort();
            deleteLater();
            return;
        }
        ProcessInput();
    }

    // Requests answered at once are handled in this loop one after another. One that must wait
    // leaves busy_ set, which ends the loop, and FinishResponse schedules the next call.
    void ProcessInput() {
        while (!busy_ && !closing_ && !input_.isEmpty()) {
            const HttpParseResult r = ParseHttpRequest(input_);
            if (r.status == HttpParseStatus::NeedMore) {
                // An unfinished request stays in the buffer for the next read. Past the limit it
                // is answered with 431 and the connection closes.
                if (input_.size() > kMaxBufferedInput) {
                    ++server_->Stats().badRequests;
                    SendSimple("-", "-", 431, false);
                }
                return;
            }
            if (r.status == HttpParseStatus::Error) {
                ++server_->Stats().badRequests;
                // After a malformed request there is no telling where the next one starts, so the
                // connection is not kept.
                SendSimple("-", "-", r.errorStatus, false);
                return;
            }
            // Must come before Handle, because the answer may be finished inside that call and
            // FinishResponse then looks at input_ for the next request.
            input_.remove(0, r.consumed);
            Handle(r.request);
        }
        if (!busy_ && input_.size() > kMaxBufferedInput) {
            SendSimple("-", "-", 431, false);
        }
    }

    void Handle(const HttpRequest &req) {
        // Kept in members because the log line may be written long after this call, when the tile
        // has arrived.
        method_ = req.method;
        target_ = req.target;
        keepAlive_ = req.keepAlive;
        headOnly_ = req.method == "HEAD";
        if (req.method != "GET" && !headOnly_) {
            ++server_->Stats().badRequests;
            SendSimple(method_, target_, 405, keepAlive_);
            return;
        }
        // Handled ahead of the tile path, so reading the numbers does not touch the planned faults
        // or the tile count.
        if (req.path == "/_stats") {
            SendBody(200, "text/plain; charset=utf-8", server_->StatsText());
            return;
        }
        // Without a token the control path does not exist: it gives the same 404 as an unknown
        // path.
        if (req.path == "/_fault" && server_->FaultControlToken().isEmpty()) {
            ++server_->Stats().notFound;
            SendSimple(method_, target_, 404, keepAlive_);
            return;
        }
        if (req.path == "/_fault") {
            HandleFaultControl(req.query);
            return;
        }
        const std::optional<TileKey> key = ParseTilePath(req.path);
        if (!key) {
            ++server_->Stats().notFound;
            SendSimple(method_, target_, 404, keepAlive_);
            return;
        }
        // A HEAD request gets the regular tile's head. It takes no fault and is not counted as a
        // tile.
        if (headOnly_) {
            StartTile(*key, FaultMode{});
            return;
        }
        // Reached only for a GET with a valid tile path, so other requests do not call Take. The
        // kind None is counted as well.
        const FaultMode fault = server_->Faults().Take();
        ++server_->Stats().tiles;
        ++server_->Stats().byFault[fault.kind];
        StartTile(*key, fault);
    }

    void HandleFaultControl(const QByteArray &query) {
        const QUrlQuery q(QString::fromLatin1(query));
        // Checked before mode and count are read, so a wrong token gets 403 whatever else the
        // query holds.
        if (!SameToken(q.queryItemValue("token", QUrl::FullyDecoded).toUtf8(),
                       server_->FaultControlToken())) {
            ++server_->Stats().badRequests;
            SendSimple(method_, target_, 403, keepAlive_);
            return;
        }
        const std::optional<FaultMode> mode =
            ParseFaultMode(q.queryItemValue("mode", QUrl::FullyDecoded));
        const QString countText = q.queryItemValue("count", QUrl::FullyDecoded);
        bool countOk = true;
        // An empty count means a standing mode. A given count must be a number from 1 to
        // 1,000,000, so count=0 is refused.
        const int count = countText.isEmpty() ? 0 : countText.toInt(&countOk);
        if (!mode || !countOk || (!countText.isEmpty() && (count < 1 || count > 1000000))) {
            ++server_->Stats().badRequests;
            SendBody(400, "text/plain; charset=utf-8",
                     "usage: /_fault?token=TOKEN&mode=MODE[&count=N], MODE one of none, "
                     "delay:MS, silent, error:CODE, html, truncated, corrupt, reset, drip:MS, "
                     "huge, chunked, endless-status, endless-header, bomb, size:N, outage:MS\n");
            return;
        }
        if (mode->kind == FaultKind::Outage) {
            // The answer is queued before the outage starts, and StartOutage spares this socket,
            // so the requester still receives it. Clearing keepAlive_ closes the connection after
            // that.
            keepAlive_ = false;  // this connection goes with the others
            SendBody(200, "text/plain; charset=utf-8",
                     "mode " + FaultModeText(*mode).toLatin1() + "\n");
            server_->StartOutage(mode->arg, this);
            return;
        }
        // A standing mode is reported as count -1.
        if (countText.isEmpty()) {
            server_->Faults().SetStanding(*mode);
        } else {
            server_->Faults().SetFor(*mode, count);
        }
        SendBody(200, "text/plain; charset=utf-8",
                 "mode " + FaultModeText(*mode).toLatin1() + " count " +
                     QByteArray::number(countText.isEmpty() ? -1 : count) + "\n");
    }

    // Compares without stopping at the first difference, so the answer time tells nothing.
    static bool SameToken(const QByteArray &given, const QByteArray &token) {
        // The loop indexes both arrays by the token's length, so the lengths must agree first.
        if (given.size() != token.size()) {
            return false;
        }
        unsigned char diff = 0;
        for (int i = 0; i < token.size(); ++i) {
            // Differing bits are collected and not removed again, so a single wrong byte leaves
            // diff non-zero.
            diff |= static_cast<unsigned char>(given[i] ^ token[i]);
        }
        return diff == 0;
    }

    // Faults that need no map tile are answered in the switch. None, Delay, Truncated and Drip
    // fall through to fetch the real tile, and OnTile and SendTile finish the work. fault_ is set
    // first because the log and SendTile read it.
    void StartTile(const TileKey &key, const FaultMode &fault) {
        fault_ = fault;
        switch (fault.kind) {
            case FaultKind::Silent:
                Log("silent");
                // busy_ stays set and the idle timer stays stopped, so the connection remains open
                // without an answer until the client leaves or an outage cuts it.
                silent_ = true;
                idle_.stop();
                busy_ = true;
                input_.clear();
                return;
            case FaultKind::Reset: {
                Log("reset");
                // Lingering switched on with zero time makes the close send a reset instead of an
                // orderly end. It must be set while the descriptor is still open, so before abort.
                const struct linger hard = {1, 0};
                setsockopt(int(socket_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                           sizeof hard);
                closing_ = true;
                socket_->abort();
                deleteLater();
                return;
            }
            case FaultKind::Error:
                SendBody(fault.arg, "text/plain; charset=utf-8",
                         "tile server error " + QByteArray::number(fault.arg) + "\n");
                return;
            case FaultKind::Html:
                SendBody(200, "text/html; charset=utf-8",
                         "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>"
                         "<body><h1>Tile service unavailable</h1>"
                         "<p>Please try again later.</p></body></html>\n");
                return;
            case FaultKind::Corrupt:
                SendBody(200, "image/png", CorruptPng());
                return;
            case FaultKind::Huge:
                StartHuge();
                return;
            case FaultKind::Chunked:
            case FaultKind::EndlessStatus:
            case FaultKind::EndlessHeader:
                StartEndless(fault.kind);
                return;
            case FaultKind::Bomb:
                SendBody(200, "image/png", BombPng());
                return;
            case FaultKind::Size:
                SendBody(200, "image/png", SizedPng(fault.arg));
                return;
            default:
                break;
        }
        // Must precede Fetch, which can deliver a tile from memory inside the call. FinishResponse
        // would then clear busy_ first, and setting it afterwards would block the connection for
        // good.
        busy_ = true;
        // The delay starts now and runs beside the rendering; the answer waits for both. The
        // tile may come back at once from memory, so the timer is set up first. Precise timers
        // never fire early, so the answer never comes before the delay.
        delayDone_ = fault.kind != FaultKind::Delay;
        if (!delayDone_) {
            QTimer::singleShot(fault.arg, Qt::PreciseTimer, this, [this] {
                delayDone_ = true;
                // Whichever comes second sends the answer. If the tile is not here yet, OnTile
                // sends it on arrival because delayDone_ is now true.
                if (!pendingPng_.isNull()) {
                    SendTile(pendingPng_);
                }
            });
        }
        // The connection is passed as the context, which Finished tests before it calls back.
        server_->Tiles()->Fetch(key, this, [this](QByteArray png) { OnTile(png); });
    }

    // Parks a tile that is ready before its delay is over; the timer picks it up.
    void OnTile(const QByteArray &png) {
        if (!delayDone_) {
            pendingPng_ = png;
            return;
        }
        SendTile(png);
    }

    void SendTile(QByteArray png) {  // by value: png may be pendingPng_ itself
        // Must be null again before the next delayed request, or its timer would send this tile.
        pendingPng_ = QByteArray();
        switch (fault_.kind) {
            case FaultKind::Truncated:
                // The announced length is that of the half, so the HTTP answer is complete and
                // only the image ends early.
                SendBody(200, "image/png", png.left(png.size() / 2));
                break;
            case FaultKind::Drip:
                StartDrip(png);
                break;
            default:
                // Only a tile without a fault may be cached. A delayed one has the right content
                // but is still marked no-store.
                SendBody(200, "image/png", png, fault_.kind == FaultKind::None);
                break;
        }
    }

    // Announces the full length at once and then sends one byte per tick. At 5 ms a tile of 20,000
    // bytes takes 100 seconds, during which busy_ stays set.
    void StartDrip(const QByteArray &png) {
        Log(200, png.size());
        socket_->write(ResponseHead(200, "image/png", png.size(), keepAlive_));
        if (headOnly_) {
            FinishResponse();
            return;
        }
        dripBody_ = png;
        dripPos_ = 0;
        dripTimer_ = new QTimer(this);
        dripTimer_->setInterval(fault_.arg);
        dripTimer_->setTimerType(Qt::PreciseTimer);  // never early
        QObject::connect(dripTimer_, &QTimer::timeout, this, [this] {
            socket_->write(dripBody_.constData() + dripPos_, 1);
            if (++dripPos_ >= dripBody_.size()) {
                dripTimer_->stop();
                // The timer is inside its own signal here, so it must not be deleted directly.
                dripTimer_->deleteLater();
                dripTimer_ = nullptr;
                dripBody_.clear();
                FinishResponse();
            }
        });
        dripTimer_->start();
    }

    void StartHuge() {
        Log(200, kHugeBodyBytes);
        // Shared because a std::function can be copied and all copies must count down the same
        // number. At zero the piece is empty, which tells FeedStream that the answer is complete.
        auto left = std::make_shared<qint64>(kHugeBodyBytes);
        StartStream(ResponseHead(200, "image/png", kHugeBodyBytes, keepAlive_), [left] {
            const qint64 n = std::min<qint64>(*left, kHugeChunkBytes);
            QByteArray piece = Zeros().left(int(n));
            // True for the first piece alone; the eight bytes are replaced, not added, so the
            // total length stays right.
            if (*left == kHugeBodyBytes) {
                piece.replace(0, 8, QByteArray(kPngSignature, 8));
            }
            *left -= n;
            return piece;
        });
    }

    // Endless answers: a chunked body, a status line or a header line without end. They go on
    // until the client gives up.
    void StartEndless(FaultKind kind) {
        Log(FaultKindName(kind));
        // These answers have no end, so no further request can follow on the connection.
        keepAlive_ = false;
        QByteArray head;
        std::function<QByteArray()> next = [] { return Zeros(); };
        if (kind == FaultKind::Chunked) {
            head =
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n";
            auto first = std::make_shared<bool>(true);
            next = [first] {
                QByteArray chunk = Zeros();
                if (*first) {
                    chunk.replace(0, 8, QByteArray(kPngSignature, 8));
                    *first = false;
                }
                // Chunk sizes are written in hexadecimal, here 40000 for 262,144 bytes. A chunk of
                // size zero would end the body, and none is sent.
                return QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            };
        } else {
            // Neither head ends its last line, and the x characters that follow contain no line
            // break, so the client keeps waiting for the rest of that line.
            head = kind == FaultKind::EndlessStatus
                       ? QByteArray("HTTP/1.1 200 ")
                       : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nX-Padding: ");
            next = [] { return QByteArray(kHugeChunkBytes, 'x'); };
        }
        StartStream(head, next);
    }

    void StartStream(const QByteArray &head, std::function<QByteArray()> next) {
        busy_ = true;
        streaming_ = true;
        socket_->write(head);
        // For a HEAD request the source is left empty, so FeedStream finishes right after the
        // head.
        stream_ = headOnly_ ? std::function<QByteArray()>() : std::move(next);
        FeedStream();
    }

    // Writes the next pieces of a streamed answer while little is waiting in the socket, so
    // the whole answer never sits in memory.
    void FeedStream() {
        // Stops once 512 KiB or more are waiting. OnBytesWritten calls again when the client has
        // taken some of it.
        while (stream_ && socket_->bytesToWrite() < 2 * kHugeChunkBytes) {
            const QByteArray piece = stream_();
            if (piece.isEmpty()) {
                stream_ = nullptr;
                break;
            }
            socket_->write(piece);
        }
        // stream_ is also empty when no stream was started. streaming_ tells the two cases apart
        // and makes FinishResponse run once per streamed answer.
        if (!stream_ && streaming_) {
            streaming_ = false;
            FinishResponse();
        }
    }

    static const QByteArray &Zeros() {
        static const QByteArray zeros(kHugeChunkBytes, '\0');
        return zeros;
    }

    void OnBytesWritten() {
        // The signal comes for ordinary answers too; those have no stream_ and need nothing here.
        if (stream_) {
            FeedStream();
        }
    }

    // Sends a complete answer and ends the request. The log line comes first because
    // FinishResponse resets fault_, which the log names.
    void SendBody(int status, const char *contentType, const QByteArray &body,
                  bool cacheable = false) {
        Log(status, body.size());
        socket_->write(ResponseHead(status, contentType, body.size(), keepAlive_, cacheable));
        if (!headOnly_) {
            socket_->write(body);
        }
        FinishResponse();
    }

    void SendSimple(const QByteArray &method, const QByteArray &target, int status,
                    bool keepAlive) {
        // Input that could not be parsed is passed as "-", so the log does not show the previous
        // request of the connection.
        method_ = method;
        target_ = target;
        keepAlive_ = keepAlive;
        const QByteArray body = QByteArray::number(status) + ' ' + ReasonPhrase(status) + '\n';
        SendBody(status, "text/plain; charset=utf-8", body);
    }

    // The common end of the answers, immediate, dripped or streamed. It frees the connection for
    // the next request and starts the idle time anew.
    void FinishResponse() {
        busy_ = false;
        idle_.start();
        // Otherwise a later answer that has nothing to do with tiles would be logged with this
        // fault.
        fault_ = FaultMode{};
        if (!keepAlive_) {
            // Set before closing, so input that still arrives is dropped by OnReadyRead.
            closing_ = true;
            input_.clear();
            socket_->disconnectFromHost();
            return;
        }
        if (!input_.isEmpty()) {
            // Pipelined requests: go on from the event loop, not from inside a write.
            QTimer::singleShot(0, this, [this] { ProcessInput(); });
        }
    }

    void Log(int status, qint64 bytes) {
        const char *fault = fault_.kind == FaultKind::None ? "" : " fault ";
        const QByteArray faultText =
            fault_.kind == FaultKind::None ? QByteArray() : FaultModeText(fault_).toLatin1();
        std::fprintf(stderr, "%s %s %d %lld bytes%s%s\n", method_.constData(), target_.constData(),
                     status, static_cast<long long>(bytes), fault, faultText.constData());
    }

    void Log(const char *what) {
        std::fprintf(stderr, "%s %s %s\n", method_.constData(), target_.constData(), what);
    }

    QTcpSocket *socket_;
    TileServer *server_;
    QTimer idle_;
    // Bytes not yet parsed: possibly part of a request, possibly several.
    QByteArray input_;
    QByteArray method_ = "-";
    QByteArray target_ = "-";
    bool keepAlive_ = true;
    bool headOnly_ = false;
    // Set while an answer is outstanding; ProcessInput takes no request meanwhile.
    bool busy_ = false;
    bool silent_ = false;
    // Once set it stays set: no further request is handled.
    bool closing_ = false;
    FaultMode fault_;
    bool delayDone_ = true;
    // The finished tile during a delay, null otherwise. The timer uses that to see whether the
    // tile has come.
    QByteArray pendingPng_;
    QTimer *dripTimer_ = nullptr;
    QByteArray dripBody_;
    int dripPos_ = 0;
    std::function<QByteArray()> stream_;  // the next piece of a streamed answer; empty at its end
    bool streaming_ = false;
};

}  // namespace

TileSource::TileSource(TileRenderer *renderer, const QString &cacheDir, QObject *parent)
    : QObject(parent), renderer_(renderer), cacheDir_(cacheDir), memory_(kMemoryCacheBytes) {
    // At least two threads, so that on a single core one slow tile does not hold up all others.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
}

TileSource::~TileSource() {
    // Running jobs use the renderer and post to this object, so they must end before its members
    // go.
    pool_.waitForDone();
}

// Must be called on the source's thread. done may run before this returns, when the tile is in
// memory, so callers need their state ready beforehand.
void TileSource::Fetch(const TileKey &key, QObject *context, std::function<void(QByteArray)> done) {
    const quint64 id = TileKeyId(key);
    if (const QByteArray *png = memory_.object(id)) {
        done(*png);
        return;
    }
    auto it = waiting_.find(id);
    // A job for this tile is already running, so its result is shared and the tile is not rendered
    // twice.
    if (it != waiting_.end()) {
        it->append({context, std::move(done)});
        return;
    }
    // Entered before the job starts. Finished needs the event loop of this thread, so it cannot
    // run before the entry exists.
    waiting_[id].append({context, std::move(done)});
    // The job gets copies and so does not read the source's members from a pool thread.
    TileRenderer *renderer = renderer_;
    const QString cacheDir = cacheDir_;
    QPointer<TileSource> self(this);
    pool_.start(QRunnable::create([renderer, cacheDir, key, id, self] {
        QByteArray png;
        const QString path = cacheDir.isEmpty() ? QString() : DiskCachePath(cacheDir, key);
        if (!path.isEmpty()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) {
                png = f.readAll();
            }
        }
        // A missing, unreadable or foreign file fails this test alike, and the tile is rendered
        // and stored anew.
        if (!png.startsWith(QByteArray(kPngSignature, 8))) {
            png = renderer->RenderPng(key);
            if (!path.isEmpty()) {
                QDir().mkpath(path.left(path.lastIndexOf('/')));
                // Writes to a temporary file and renames it on commit, so a reader does not meet a
                // half-written tile. If the disk fails, the rendered tile is still delivered.
                QSaveFile out(path);
                if (out.open(QIODevice::WriteOnly)) {
                    out.write(png);
                    out.commit();
                }
            }
        }
        // The pool is drained before the source goes away, so self is alive here; the queued
        // call runs on the source's own thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, png] {
                if (self) {
                    self->Finished(id, png);
                }
            },
            Qt::QueuedConnection);
    }));
}

void TileSource::Finished(quint64 id, const QByteArray &png) {
    // The cache owns the copy and may drop it at once if it is too large, so the waiters below are
    // served from png.
    memory_.insert(id, new QByteArray(png), png.size());
    // Taken out before the callbacks run, since a callback may lead to another Fetch that changes
    // waiting_.
    const QVector<Waiter> waiters = waiting_.take(id);
    for (const Waiter &w : waiters) {
        if (w.context) {
            w.done(png);
        }
    }
}

TileServer::TileServer(TileSource *tiles, const FaultMode &standing,
                       const QByteArray &faultControlToken, QObject *parent)
    : QObject(parent), tiles_(tiles), faultControlToken_(faultControlToken) {
    faults_.SetStanding(standing);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all are taken.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            ++stats_.connections;
            // Not stored here: the server is its parent, and it deletes itself when the client
            // leaves.
            new HttpConnection(socket, this);
        }
    });
}

bool TileServer::Listen(quint16 port, QString *error) {
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        *error = server_.errorString();
        return false;
    }
    // With port 0 the system picks one. The real number is kept so that Relisten can return to it.
    port_ = server_.serverPort();
    return true;
}

void TileServer::StartOutage(int ms, QObject *asking) {
    // Closing the listener comes first, so clients that are cut off below cannot connect again at
    // once.
    server_.close();
    // Searches all levels, since the sockets are children of the connections. The parent
    // identifies the connection that asked, which closes itself after its answer.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
        if (socket->parent() != asking) {
            socket->abort();
        }
    }
    std::fprintf(stderr, "outage of %d ms\n", ms);
    QTimer::singleShot(ms, this, [this] { Relisten(); });
}

// Listens again on the same port once the outage is over; tried again shortly when the port
// is not free yet.
void TileServer::Relisten() {
    if (server_.listen(QHostAddress::LocalHost, port_)) {
        std::fprintf(stderr, "outage over, listening on 127.0.0.1:%u\n", unsigned(port_));
        return;
    }
    // Repeats every 50 ms, without a limit, until the port can be had.
    QTimer::singleShot(50, this, [this] { Relisten(); });
}

QByteArray TileServer::StatsText() const {
    QByteArray text = "tiles " + QByteArray::number(stats_.tiles) + "\n";
    for (FaultKind kind : FaultKinds()) {
        // Looked up with find because this method is const and operator[] would insert. Kinds that
        // have not occurred are listed with 0, so the set of lines stays the same.
        auto it = stats_.byFault.find(kind);
        text += QByteArray(FaultKindName(kind)) + ' ' +
                QByteArray::number(it == stats_.byFault.end() ? 0 : it->second) + "\n";
    }
    text += "not_found " + QByteArray::number(stats_.notFound) + "\n";
    text += "bad_requests " + QByteArray::number(stats_.badRequests) + "\n";
    text += "connections " + QByteArray::number(stats_.connections) + "\n";
    text += "mode " + FaultModeText(faults_.Peek()).toLatin1() + " remaining " +
            QByteArray::number(faults_.Remaining()) + "\n";
    return text;
}
