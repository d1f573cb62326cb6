// The host's end of the host library's socket: accepts connections, reads one framed request
// from each, hands it on and answers with the receipt byte. It holds at most kMaxConnections
// at a time (more wait in the listen queue), drops a connection whose bytes would take the
// buffered total past kMaxPendingBytes, and keeps listening through failed accepts (out of
// descriptors, say), retrying after a pause; each of these is reported once per episode.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "request_frame.h"

class RequestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HostRequest &)>;
    using Reporter = std::function<void(const QString &)>;

    static constexpr int kMaxConnections = 32;
    static constexpr qint64 kMaxPendingBytes = 8 << 20;
    // After a failed accept, the next try comes this much later.
    static constexpr int kAcceptPauseMs = 200;

    explicit RequestServer(Handler handler, QObject *parent = nullptr);
    ~RequestServer() override;

    // Where the reports go (standard error without one).
    void SetReporter(Reporter report) { report_ = std::move(report); }

    // Listens at path, owner-only (mode 0600). A socket file of this user left by a host that
    // is gone is replaced; one with a live host behind it, one of another user and anything
    // that is not a socket are not. False with *error set on failure.
    bool Listen(const QString &path, QString *error);
    // Stops listening and removes the socket file.
    void Close();

    int Connections() const { return open_; }

private:
    void Accept();
    void Serve(int fd);
    void Report(const QString &text);
    void Resume();

    Handler handler_;
    Reporter report_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer pause_;
    QString path_;
    int open_ = 0;
    qint64 pending_ = 0;
    bool failing_ = false;   // accept failed: pausing
    bool troubled_ = false;  // a full house or a failed accept was reported
    long dropped_ = 0;       // connections dropped over kMaxPendingBytes
};
