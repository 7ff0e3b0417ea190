#include "Quillwick/editing/CalendarIntervalEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "Quillwick/editing/FormBits.h"
#include "Quillwick/editing/model/CalendarFields.h"
#include "Quillwick/ui/Style.h"

namespace qw {

CalendarIntervalEditor::CalendarIntervalEditor(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new QLabel(QStringLiteral("StartCalendarInterval"), this));
    heading->addStretch(1);
    add_ = FormBits::iconButton(QStringLiteral("plus.circle"), QStringLiteral("Add to StartCalendarInterval"), this);
    add_->setObjectName(QStringLiteral("addButton"));
    heading->addWidget(add_);
    stack->addLayout(heading);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    stack->addLayout(rows_);
    connect(add_, &QToolButton::clicked, this, &CalendarIntervalEditor::append);
    rebuild();
}

void CalendarIntervalEditor::setIntervals(const std::vector<CalendarInterval>& intervals) {
    const bool sameCount = intervals.size() == intervals_.size();
    intervals_ = intervals;
    if (sameCount) update();
    else rebuild();
}

void CalendarIntervalEditor::setEditable(bool editable) {
    editable_ = editable;
    setEnabled(editable);
    rebuild();
}

void CalendarIntervalEditor::append() {
    intervals_.push_back(CalendarFields::newInterval());
    rebuild(int(intervals_.size()) - 1);
    emit intervalsEdited(intervals_);
}

void CalendarIntervalEditor::remove(int index) {
    if (index < 0 || index >= int(intervals_.size())) return;
    intervals_.erase(intervals_.begin() + index);
    rebuild();
    emit intervalsEdited(intervals_);
}

void CalendarIntervalEditor::setText(const QString& text, int row, int field) {
    if (row < 0 || row >= int(intervals_.size()) || field < 0 || field >= int(CalendarFields::all.size())) return;
    const auto& f = CalendarFields::all[field];
    auto& slot = intervals_[row].*(f.member);
    slot = CalendarFields::valueFromText(text.toStdString(), f, slot);
    update();
    emit intervalsEdited(intervals_);
}

void CalendarIntervalEditor::typed(QLineEdit* edit, const QString& text, int row, int field) {
    if (row < 0 || row >= int(intervals_.size())) return;
    auto& slot = intervals_[row].*(CalendarFields::all[field].member);
    const auto before = held_.try_emplace(edit, slot).first->second;
    // A value launchd takes counts at once; anything else leaves the field with what it held before the typing.
    const auto value = CalendarFields::valueFromText(text.toStdString(), CalendarFields::all[field], before);
    const bool changed = value != slot;
    slot = value;
    update();
    if (changed) emit intervalsEdited(intervals_);
}

void CalendarIntervalEditor::finished(QLineEdit* edit, int row, int field) {
    // Text not taken stays, marked, for the user to mend.
    if (!held_.contains(edit) || CalendarFields::problem(edit->text().toStdString(), CalendarFields::all[field])) return;
    held_.erase(edit);
    if (row < 0 || row >= int(intervals_.size())) return;
    edit->setText(QString::fromStdString(CalendarFields::text(intervals_[row].*(CalendarFields::all[field].member))));
    update();
}

void CalendarIntervalEditor::rebuild(int focusRow) {
    const FormBits::FocusKeeper focus(this);
    held_.clear();
    FormBits::clearRows(rows_);
    for (int i = 0; i < int(intervals_.size()); ++i) {
        auto* block = new QWidget(this);
        block->setObjectName(QStringLiteral("interval%1").arg(i));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(4);
        auto* fields = new QHBoxLayout;
        fields->setSpacing(8);
        for (int f = 0; f < int(CalendarFields::all.size()); ++f) {
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            const auto& field = CalendarFields::all[f];
            column->addWidget(FormBits::caption(QString::fromUtf8(field.title.data(), qsizetype(field.title.size())),
                                                secondaryColor(), block));
            auto* edit = new QLineEdit(block);
            edit->setObjectName(QString::fromUtf8(field.title.data(), qsizetype(field.title.size())));
            edit->setPlaceholderText(QStringLiteral("any"));
            edit->setAccessibleName(edit->objectName());
            edit->setFixedWidth(58);
            connect(edit, &QLineEdit::textEdited, this, [this, edit, i, f](const QString& text) { typed(edit, text, i, f); });
            connect(edit, &QLineEdit::editingFinished, this, [this, edit, i, f] { finished(edit, i, f); });
            auto* line = new QHBoxLayout;
            line->setSpacing(2);
            line->addWidget(edit);
            auto* mark = FormBits::warningMark(edit->sizeHint().height() * 2 / 3, block);
            mark->setObjectName(QStringLiteral("invalidMark:") + edit->objectName());
            // The fields stay where they are when a mark comes and goes.
            QSizePolicy keepRoom = mark->sizePolicy();
            keepRoom.setRetainSizeWhenHidden(true);
            mark->setSizePolicy(keepRoom);
            line->addWidget(mark);
            column->addLayout(line);
            fields->addLayout(column);
        }
        if (editable_) {
            auto* minus = FormBits::iconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove"), block);
            minus->setObjectName(QStringLiteral("removeButton"));
            connect(minus, &QToolButton::clicked, this, [this, i] { remove(i); });
            fields->addWidget(minus, 0, Qt::AlignBottom);
        }
        fields->addStretch(1);
        blockLayout->addLayout(fields);
        auto* summary = FormBits::caption(QString(), secondaryColor(), block);
        summary->setObjectName(QStringLiteral("summary"));
        blockLayout->addWidget(summary);
        auto* reason = FormBits::caption(QString(), orangeColor(), block);
        reason->setObjectName(QStringLiteral("invalidReason"));
        reason->hide();
        blockLayout->addWidget(reason);
        rows_->addWidget(block);
    }
    add_->setVisible(editable_);
    update();
    auto* focusBlock = focusRow >= 0 ? findChild<QWidget*>(QStringLiteral("interval%1").arg(focusRow), Qt::FindDirectChildrenOnly) : nullptr;
    focus.restore(focusBlock ? FormBits::firstFocusable(focusBlock) : nullptr);
}

void CalendarIntervalEditor::update() {
    for (int i = 0; i < int(intervals_.size()); ++i) {
        auto* block = findChild<QWidget*>(QStringLiteral("interval%1").arg(i), Qt::FindDirectChildrenOnly);
        if (!block) continue;
        QStringList reasons;
        for (const auto& field : CalendarFields::all) {
            const QString title = QString::fromUtf8(field.title.data(), qsizetype(field.title.size()));
            auto* edit = block->findChild<QLineEdit*>(title);
            if (!edit) continue;
            const auto value = intervals_[i].*(field.member);
            const QString text = QString::fromStdString(CalendarFields::text(value));
            const auto problem = CalendarFields::problem(edit->text().toStdString(), field);
            const auto held = held_.find(edit);
            // Typed text stays while it reads as the value ("05" for 5) or is held back, marked, while the
            // value is still the one from before it.
            const bool heldBack = held != held_.end() && problem && held->second == value && edit->text() != text;
            const bool reads = !problem && CalendarFields::valueFromText(edit->text().toStdString(), field, std::nullopt) == value;
            if (!heldBack && !reads && edit->text() != text) {
                if (held != held_.end()) held_.erase(held);
                edit->setText(text);
            }
            QString reason;
            if (const auto shown = CalendarFields::problem(edit->text().toStdString(), field)) {
                reason = QString::fromStdString(*shown) +
                         (heldBack ? QStringLiteral(", so ") + title + QStringLiteral(" stays as it was.") : FormBits::ignoredValue);
                reasons << title + QStringLiteral(": ") + reason;
            }
            FormBits::setWarning(block->findChild<QLabel*>(QStringLiteral("invalidMark:") + title), reason);
        }
        auto* reason = block->findChild<QLabel*>(QStringLiteral("invalidReason"));
        reason->setText(reasons.join(QLatin1Char('\n')));
        reason->setVisible(!reasons.isEmpty());
        block->findChild<QLabel*>(QStringLiteral("summary"))->setText(QString::fromStdString(intervals_[i].summary()));
    }
}

}  // namespace qw
