#include "app/logging.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    QDir().mkpath(folvane::app_data_dir());
    folvane::install_log_sink(folvane::log_file_path());
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Folvane"));
    return app.exec();
}
