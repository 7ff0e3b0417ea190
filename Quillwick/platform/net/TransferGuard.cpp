#include "Quillwick/platform/net/TransferGuard.h"

#include <algorithm>
#include <deque>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTimer>

namespace qw {
namespace {

constexpr const char* stalledProperty = "qwTransferStalled";
constexpr const char* collectorName = "qwBodyCollector";
// What the network layer may hold that has not been taken in yet.
constexpr qint64 readAhead = 64 * 1024;

class Guard : public QObject {
public:
    Guard(QNetworkReply* reply, TransferLimits limits) : QObject(reply), reply_(reply), limits_(limits) {
        clock_.start();
        samples_.push_back({0, 0});
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) { down_ = received; });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) { up_ = sent; });
        connect(reply, &QNetworkReply::finished, &ticks_, &QTimer::stop);
        connect(&ticks_, &QTimer::timeout, this, &Guard::tick);
        // Looked at ten times a window, so that a slow stretch ends within a tenth of a window of its end.
        ticks_.start(std::max<qint64>(10, limits.window.count() / 10));
    }

private:
    struct Sample {
        qint64 at, bytes;
    };

    void tick() {
        const qint64 now = clock_.elapsed(), bytes = down_ + up_;
        samples_.push_back({now, bytes});
        // The newest sample a whole window old is where the window starts.
        const qint64 start = now - limits_.window.count();
        while (samples_.size() > 1 && samples_[1].at <= start)
            samples_.pop_front();
        if (samples_.front().at > start)
            return;
        const qint64 least = limits_.bytesPerSecond * (now - samples_.front().at) / 1000;
        if (bytes - samples_.front().bytes >= least)
            return;
        ticks_.stop();
        reply_->setProperty(stalledProperty, true);
        reply_->abort();
    }

    QNetworkReply* reply_;
    TransferLimits limits_;
    QElapsedTimer clock_;
    QTimer ticks_;
    std::deque<Sample> samples_;
    qint64 down_ = 0, up_ = 0;
};

class Collector : public QObject {
public:
    Collector(QNetworkReply* reply, qint64 limit) : QObject(reply), reply_(reply), limit_(std::max<qint64>(0, limit)) {
        setObjectName(QLatin1String(collectorName));
        reply->setReadBufferSize(readAhead);
        connect(reply, &QNetworkReply::readyRead, this, &Collector::take);
        connect(reply, &QNetworkReply::finished, this, &Collector::take);
    }

    QByteArray body;
    bool exceeded = false;

private:
    void take() {
        while (!exceeded && reply_->isOpen() && reply_->bytesAvailable() > 0) {
            // One byte more than the room left tells an exact fit from an overflow.
            const QByteArray chunk = reply_->read(limit_ - body.size() + 1);
            if (chunk.isEmpty())
                return;
            if (body.size() + chunk.size() > limit_) {
                body += chunk.left(limit_ - body.size());
                exceeded = true;
                reply_->abort();
                return;
            }
            body += chunk;
        }
    }

    QNetworkReply* reply_;
    qint64 limit_;
};

const Collector* collectorOf(const QNetworkReply* reply) {
    return reply ? static_cast<const Collector*>(
                       reply->findChild<QObject*>(QLatin1String(collectorName), Qt::FindDirectChildrenOnly))
                 : nullptr;
}

}  // namespace

void collectBody(QNetworkReply* reply, qint64 limit) {
    if (reply && !collectorOf(reply))
        new Collector(reply, limit);
}

QByteArray collectedBody(const QNetworkReply* reply) {
    const Collector* collector = collectorOf(reply);
    return collector ? collector->body : QByteArray();
}

bool bodyExceeded(const QNetworkReply* reply) {
    const Collector* collector = collectorOf(reply);
    return collector && collector->exceeded;
}

std::optional<QUrl> redirectTarget(const QNetworkReply* reply) {
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QUrl to = status >= 300 && status < 400 ? QUrl::fromEncoded(reply->rawHeader("Location")) : QUrl();
    if (to.isEmpty() || !to.isValid())
        return std::nullopt;
    return reply->url().resolved(to);
}

void guardTransfer(QNetworkReply* reply, TransferLimits limits) {
    if (reply && !reply->isFinished())
        new Guard(reply, limits);
}

bool transferStalled(const QNetworkReply* reply) { return reply && reply->property(stalledProperty).toBool(); }

}  // namespace qw
