// TransferGuard: ends a network transfer that stays below a small rate for a whole window, as download
// tools do with their low-speed limit. Qt's transfer timeout counts only silence, so a server sending a
// byte now and then would hold a request for ever. Silence is the slowest trickle and ends the same
// way, from the moment the request starts, so a server that never answers ends too.
//
// Usage: guardTransfer(reply) right after get() or post(). A reply that trips is aborted, so it finishes
// with QNetworkReply::OperationCanceledError, as after Qt's own timeout; transferStalled(reply) then
// tells it apart from an abort of the caller's own.
//
// collectBody(reply, limit) keeps a reply's body to a cap. Left alone, the network thread reads ahead of
// whatever the caller takes, so an endless answer fills memory long before a check of the received
// count can stop it; here the network layer's own buffer is bounded and the body is taken in as it
// arrives. One byte past the cap aborts the reply (OperationCanceledError too); bodyExceeded(reply)
// says so, and collectedBody(reply) gives the bytes kept.
#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QUrl>
#include <QtGlobal>

class QNetworkReply;

namespace qw {

struct TransferLimits {
    std::chrono::milliseconds window{std::chrono::seconds(30)};
    qint64 bytesPerSecond = 1024;  // up and down together
};

// Watches `reply` until it is destroyed.
void guardTransfer(QNetworkReply* reply, TransferLimits limits = {});
bool transferStalled(const QNetworkReply* reply);

// Call right after get() or post(), before connecting to the reply's finished(): the body is complete
// by then. The caller must not read the reply itself.
void collectBody(QNetworkReply* reply, qint64 limit);
QByteArray collectedBody(const QNetworkReply* reply);
bool bodyExceeded(const QNetworkReply* reply);

// Where a 3xx reply points, resolved against the reply's address (a relative Location too, which Qt's
// parsed header drops); nothing for any other reply.
std::optional<QUrl> redirectTarget(const QNetworkReply* reply);

}  // namespace qw
