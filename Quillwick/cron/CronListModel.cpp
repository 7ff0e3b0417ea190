#include "Quillwick/cron/CronListModel.h"

#include <algorithm>

#include "Quillwick/cron/CrontabStore.h"
#include "Quillwick/ui/Style.h"

namespace qw {

CronListModel::CronListModel(CrontabStore* store, QObject* parent)
    : QAbstractListModel(parent), store_(store), jobs_(store->crontab().jobs()) {}

int CronListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(jobs_.size() + ahead_.size());
}

const CronJob& CronListModel::job(int row) const {
    const auto at = static_cast<std::size_t>(row);
    return at < jobs_.size() ? jobs_[at] : ahead_[ahead_.size() - 1 - (at - jobs_.size())];
}

QString CronListModel::caption(const CronJob& job) {
    const QString sentence = QString::fromStdString(job.description());
    return job.isDisabled ? QStringLiteral("Commented out — ") + sentence.toLower() : sentence;
}

QVariant CronListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CronJob& job = this->job(index.row());
    switch (role) {
    case Qt::DisplayRole: return QString::fromUtf8(job.command);
    // Both lines, as a sighted user reads them.
    case Qt::AccessibleTextRole: {
        QString text = QString::fromUtf8(job.command) + QStringLiteral(", ") + caption(job);
        if (const auto reason = job.refusal())
            text += QStringLiteral(", ") + severityName(Issue::Severity::error) + QStringLiteral(": ") +
                    QString::fromStdString(*reason);
        return text;
    }
    case Qt::ToolTipRole: return QString::fromUtf8(job.lineText()).toHtmlEscaped();
    case DescriptionRole: return caption(job);
    case DisabledRole: return job.isDisabled;
    case RefusedRole: return job.refusal().has_value();
    case LineRole: return QVariant::fromValue<qint64>(job.line);
    default: return {};
    }
}

int CronListModel::rowOf(std::int64_t line) const {
    const auto found = std::find_if(jobs_.begin(), jobs_.end(), [line](const CronJob& j) { return j.line == line; });
    return found == jobs_.end() ? -1 : static_cast<int>(found - jobs_.begin());
}

void CronListModel::update() {
    std::vector<CronJob> next = store_->crontab().jobs();
    // Both lists are in ascending line order: drop the lines that went, add the ones that came, then
    // refresh the rest, so the view keeps its scroll position.
    for (int row = rowCount() - 1; row >= 0; --row) {
        const auto line = jobs_.back().line;
        const auto kept = std::lower_bound(next.begin(), next.end(), line, [](const CronJob& j, std::int64_t l) { return j.line < l; });
        if (kept == next.end() || kept->line != line) {
            beginRemoveRows({}, row, row);
            jobs_.pop_back();
            endRemoveRows();
        } else {
            ahead_.push_back(std::move(jobs_.back()));
            jobs_.pop_back();
        }
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (!ahead_.empty() && ahead_.back().line == next[i].line) {
            jobs_.push_back(std::move(ahead_.back()));
            ahead_.pop_back();
            continue;
        }
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        jobs_.push_back(next[i]);
        endInsertRows();
    }
    jobs_ = std::move(next);
    if (!jobs_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

}  // namespace qw
