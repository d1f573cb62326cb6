// The host library's two calls: they hand one framed request to whoever listens at the
// socket, say whether it was taken, and return when nobody takes it.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/kvn32_api.h"
#include "kvn32/request_frame.h"

// Lets std::string be a column type for addColumn and QFETCH, which store values in a QVariant.
// The macro has to stand at global scope.
Q_DECLARE_METATYPE(std::string)

namespace {

enum class Answer { kReceipt, kSilence, kWrongByte, kHangUp };

// A stand-in host on its own thread: accepts connections until stopped and records every
// request it decodes and every byte that followed one.
class Listener {
public:
    Listener(const std::string &path, Answer answer) : path_(path), answer_(answer) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path has to be shorter than sun_path; the zeroed structure supplies the closing NUL.
        memcpy(addr.sun_path, path.data(), path.size());
        // bind fails if the name exists, so a socket file left there goes first.
        unlink(path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              listen(fd_, 4) == 0;
        // Started last, when the socket is listening and the members the thread uses are
        // initialised. A caller may connect as soon as the constructor returns, since the kernel
        // queues the connection until accept.
        if (ok_)
            thread_ = std::thread([this] { Run(); });
    }
    ~Listener() {
        // The order matters: the thread polls fd_, so it is stopped and joined before the
        // descriptor is closed. An idle thread notices the flag within about 20 ms.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }
    // Call only after the library call returned; the thread has finished with the connection.
    std::vector<HostRequest> requests() {
        WaitIdle();
        return requests_;
    }
    size_t trailingBytes() {
        WaitIdle();
        return trailing_;
    }
    int connections() {
        WaitIdle();
        return connections_;
    }

private:
    // Waits until the thread has left its connection. The records have no lock of their own;
    // reading them is sound once busy_ is seen false.
    void WaitIdle() {
        while (busy_)
            QTest::qWait(1);
    }
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout brings the loop back to stop_ when nobody connects.
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            // Raised before the counters and requests change and lowered after the connection is
            // closed, so a reader that sees false again finds finished records.
            busy_ = true;
            ++connections_;
            Serve(c);
            close(c);
            busy_ = false;
        }
    }
    // Handles one connection: gathers bytes until a request decodes, records it, answers as
    // answer_ says, then counts what still arrives. It gives up on a caller that sends nothing for
    // two seconds.
    void Serve(int c) {
        if (answer_ == Answer::kHangUp)
            return;
        std::string data;
        char buf[65536];
        HostRequest r;
        size_t used = 0;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return;
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                return;
            data.append(buf, size_t(n));
            // A stream may split a request anywhere, so decoding starts over from the first byte
            // after each read. The text of 200000 bytes needs at least four reads, as three of
            // 65536 give 196608.
            const DecodeResult d = DecodeRequest(data.data(), data.size(), &r, &used);
            if (d == DecodeResult::kInvalid)
                return;
            if (d == DecodeResult::kComplete)
                break;
        }
        // Recorded before the answer is chosen, so silence and the wrong byte still count as one
        // request delivered.
        requests_.push_back(r);
        if (answer_ == Answer::kSilence) {
            // Hold the connection until the caller gives up and closes its end.
            pollfd p{c, POLLIN, 0};
            // A timeout gives 0 and the wait goes on; the caller closing its end makes poll return
            // and ends it.
            while (!stop_ && poll(&p, 1, 20) == 0) {
            }
            return;
        }
        const char reply = answer_ == Answer::kReceipt ? kRequestAccepted : 'X';
        if (write(c, &reply, 1) != 1)
            return;
        // Whatever the caller sends after its request would be a second, smuggled one.
        trailing_ += data.size() - used;
        pollfd p{c, POLLIN, 0};
        // Listens until the caller closes or stays quiet for 200 ms, to catch bytes sent after the
        // receipt as well.
        while (poll(&p, 1, 200) > 0) {
            const ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            trailing_ += size_t(n);
        }
    }

    std::string path_;
    Answer answer_;
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Atomic because the test's thread reads it while the listener's thread writes it; it also
    // makes the plain members below visible to the reader.
    std::atomic<bool> busy_{false};
    std::vector<HostRequest> requests_;
    size_t trailing_ = 0;
    int connections_ = 0;
};

}  // namespace

// Tests that need a host put a Listener of their own at socket_, where the environment variable
// points the library. Its destructor removes the socket file again, also when a check fails and
// leaves the slot early.
class TestKvn32Library : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/kvn32-lib-XXXXXX"};
    std::string socket_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        socket_ = dir_.filePath("host.sock").toStdString();
        qputenv("VZ_KVN32_SOCKET", QByteArray::fromStdString(socket_));
    }

    void nobodyListening_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("no socket file") << QByteArray("missing.sock");
        QTest::newRow("a plain file") << QByteArray("plain.file");
        QTest::newRow("a socket whose host has gone") << QByteArray("stale.sock");
        // The name alone is longer than the 108 bytes Linux gives sun_path.
        QTest::newRow("a path too long for a socket") << QByteArray(200, 'x');
    }
    void nobodyListening() {
        QFETCH(QByteArray, path);
        const QByteArray full = QFile::encodeName(dir_.filePath(QString::fromLatin1(path)));
        if (path == "plain.file") {
            QFile f(QString::fromLocal8Bit(full));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (path == "stale.sock") {
            // Bound, then closed without listening: the file stays, nobody answers.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            memcpy(addr.sun_path, full.constData(), size_t(full.size()));
            // It is bind that creates the file, and closing the descriptor does not remove it.
            QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            close(fd);
        }
        // Relies on the library looking the variable up at each call, so that the path can change
        // within one process.
        qputenv("VZ_KVN32_SOCKET", full);
        QCOMPARE(APISendAPRSMessage("hello", "VZ1AB"), -1);
        QCOMPARE(APISendBeacon(), -1);
        qputenv("VZ_KVN32_SOCKET", QByteArray::fromStdString(socket_));
    }

    void messageArrivesAsOneRequest_data() {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("addressee");
        std::string bytes;
        // Starts at 1, giving 255 bytes: a NUL would end the C string handed to the library.
        for (int c = 1; c < 256; ++c)
            bytes.push_back(char(c));
        QTest::newRow("plain") << std::string("hello") << std::string("VZ1AB-9");
        QTest::newRow("embedded newline")
            << std::string("first line\nMSG to=VZ9ZZ text=second") << std::string("VZ1AB-9");
        // The text carries a complete beacon request, which must arrive as text and not be taken
        // for a second request.
        QTest::newRow("a frame inside the text")
            << std::string("x") + EncodeBeaconRequest() << std::string("VZ1AB");
        QTest::newRow("every byte but NUL") << bytes << std::string("VZ1AB");
        // An empty text is a valid message, unlike the null one in missingArgumentsAreRefused.
        QTest::newRow("empty text") << std::string() << std::string("VZ1AB");
        QTest::newRow("server command") << std::string("filter m/50") << std::string("SERVER");
        QTest::newRow("long text") << std::string(200000, 'y') << std::string("VZ1AB");
    }
    void messageArrivesAsOneRequest() {
        QFETCH(std::string, text);
        QFETCH(std::string, addressee);
        Listener host(socket_, Answer::kReceipt);
        QVERIFY(host.ok());
        QCOMPARE(APISendAPRSMessage(text.c_str(), addressee.c_str()), 0);
        const std::vector<HostRequest> got = host.requests();
        QCOMPARE(int(got.size()), 1);
        QCOMPARE(got[0].kind, kRequestMessage);
        QVERIFY(got[0].text == text);
        QVERIFY(got[0].addressee == addressee);
        // Together with the single connection below, this shows that nothing followed the request
        // in any form.
        QCOMPARE(host.trailingBytes(), size_t(0));
        QCOMPARE(host.connections(), 1);
    }

    void beaconArrives() {
        Listener host(socket_, Answer::kReceipt);
        QVERIFY(host.ok());
        QCOMPARE(APISendBeacon(), 0);
        const std::vector<HostRequest> got = host.requests();
        QCOMPARE(int(got.size()), 1);
        QCOMPARE(got[0].kind, kRequestBeacon);
    }

    void noReceiptMeansFailure_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("delivered");  // requests the stand-in decoded
        QTest::newRow("host keeps silent") << int(Answer::kSilence) << 1;
        QTest::newRow("host answers something else") << int(Answer::kWrongByte) << 1;
        QTest::newRow("host hangs up at once") << int(Answer::kHangUp) << 0;
    }
    void noReceiptMeansFailure() {
        QFETCH(int, answer);
        QFETCH(int, delivered);
        Listener host(socket_, Answer(answer));
        QVERIFY(host.ok());
        QCOMPARE(APISendAPRSMessage("hello", "VZ1AB"), -1);
        QCOMPARE(int(host.requests().size()), delivered);
        // A failed call is not tried again over a second connection.
        QCOMPARE(host.connections(), 1);
    }

    // Another user listening first at the socket's name (a shared directory such as /tmp)
    // and answering every request with the receipt: nothing is sent to it. Needs root, to
    // run the listener as another user for real.
    void listenerOfAnotherUserGetsNothing() {
        if (geteuid() != 0)
            QSKIP("running a listener as another user needs root");
        QTemporaryDir shared(QDir::tempPath() + "/kvn32-shared-XXXXXX");
        QVERIFY(shared.isValid());
        // Writable by everyone and sticky, as /tmp is, so user 65534 can create its socket here.
        QCOMPARE(chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        // Built before the fork, so the child only copies the bytes and needs no allocation.
        const QByteArray path = QFile::encodeName(shared.filePath("kvn32.sock"));
        int report[2];
        QCOMPARE(pipe(report), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Plain system calls only, in the child of a threaded process.
            long got = -1;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            // The group goes first, since a process that has given up root may no longer change
            // it. Binding comes after both, so that the socket file belongs to user 65534.
            if (setgid(65534) == 0 && setuid(65534) == 0 && fd >= 0 &&
                bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                listen(fd, 4) == 0) {
                pollfd p{fd, POLLIN, 0};
                const int c = poll(&p, 1, 30000) > 0 ? accept(fd, nullptr, nullptr) : -1;
                if (c >= 0) {
                    // Marks that a connection came. The report is -1 if none did, 0 if one came
                    // without data, and otherwise the number of bytes received.
                    got = 0;
                    const char yes = kRequestAccepted;
                    char buf[4096];
                    pollfd q{c, POLLIN, 0};
                    while (poll(&q, 1, 1000) > 0) {
                        const ssize_t n = read(c, buf, sizeof buf);
                        if (n <= 0)
                            break;
                        got += long(n);
                    }
                    // The caller may have closed already; without MSG_NOSIGNAL, SIGPIPE would then
                    // end the child before it reports.
                    [[maybe_unused]] ssize_t w = send(c, &yes, 1, MSG_NOSIGNAL);
                }
            }
            [[maybe_unused]] ssize_t w = write(report[1], &got, sizeof got);
            // Leaves without the exit handlers copied from the parent and without returning into
            // the test, where the child would remove the shared directory too.
            _exit(0);
        }
        // With this copy open, the read below would never see the end of the pipe if the child
        // died without reporting.
        close(report[1]);
        struct stat st;
        QTRY_VERIFY_WITH_TIMEOUT(stat(path.constData(), &st) == 0, 30000);
        // Confirms that the listener really runs as the other user, without which the refusal
        // would prove nothing.
        QCOMPARE(st.st_uid, uid_t(65534));
        qputenv("VZ_KVN32_SOCKET", path);
        // Kept for later: a failed check here would leave the slot before the child is waited for.
        const int result = APISendAPRSMessage("for my friend only", "VZ1AB");
        qputenv("VZ_KVN32_SOCKET", QByteArray::fromStdString(socket_));
        long got = -2;
        QCOMPARE(read(report[0], &got, sizeof got), ssize_t(sizeof got));
        close(report[0]);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(result, -1);
        QCOMPARE(got, 0L);  // it was reached, and given not one byte
    }

    void missingArgumentsAreRefused() {
        // A willing host is listening, so the -1 below comes from the null argument, and the count
        // of 0 shows that the library refused before connecting.
        Listener host(socket_, Answer::kReceipt);
        QVERIFY(host.ok());
        QCOMPARE(APISendAPRSMessage(nullptr, "VZ1AB"), -1);
        QCOMPARE(APISendAPRSMessage("hello", nullptr), -1);
        QCOMPARE(host.connections(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKvn32Library)
#include "test_kvn32_library.moc"
