#include "dialogs/settings_file_notice.h"

#include <QDir>
#include <QLabel>

namespace folvane {

QString unreadable_settings_notice(const QString& problem) {
    if (problem.isEmpty())
        return {};
    // Concatenated: a "%1" in the problem (a path) must not be taken for a place holder.
    return QStringLiteral("Your settings file could not be read (") + problem +
           QStringLiteral("), so these are the defaults. Saving keeps a copy of the old file.");
}

QString kept_unreadable_sentence(const QString& copy_path) {
    if (copy_path.isEmpty())
        return {};
    return QStringLiteral("The old settings file could not be read; it was kept as ") +
           QDir::toNativeSeparators(copy_path) + QStringLiteral(".");
}

QLabel* make_notice_label(QWidget* parent) {
    auto* notice = new QLabel(parent);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: #f0c36d; background: transparent;"));
    notice->hide();
    return notice;
}

}  // namespace folvane
